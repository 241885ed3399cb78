// TTag and TTagManager: the coloured tags that hosts carry for filtering and display.
//
// The tag manager is the registry of every tag in table TAG. It is changed from the GUI thread only (the
// settings dialog, the host dialogs and the host import), which is also the thread that builds the host
// snapshots; FindByID, FindByName and GetOrCreate therefore read the list without the manager's lock (they
// say so to the thread-safety analysis), while every change and every copy takes it.
//
// Lock order: the tag lock may be held while the database lock is taken; the database lock is released
// before the host-manager lock is taken (Delete); the tag lock and the host-manager lock are never held
// together. Memory follows the database: an operation the database refuses leaves the list as it was.
#pragma once

#include "base/threads.h"
#include "render/graphics/web_color.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TTag {
  TTag() = default;
  TTag(int32_t ID, std::string Name, TColor Color, std::string LeadIcon, std::string TrailIcon,
       int32_t SortOrder)
      : ID(ID),
        Name(std::move(Name)),
        Color(Color),
        LeadIcon(std::move(LeadIcon)),
        TrailIcon(std::move(TrailIcon)),
        SortOrder(SortOrder) {}

  int32_t ID = 0;    // the row of TAG; 0 while not stored
  std::string Name;  // unique, compared exactly
  TColor Color = 0;
  std::string LeadIcon;   // shown before the name; may be empty
  std::string TrailIcon;  // shown after the name; may be empty
  int32_t SortOrder = 0;
};

class TTagManager {
 public:
  TTagManager() = default;
  TTagManager(const TTagManager&) = delete;
  TTagManager& operator=(const TTagManager&) = delete;

  // Replaces the list by the rows of TAG, ordered by SortOrder, then Name. A failed read leaves the list
  // as it was. Raises ESQLiteException.
  void Load();
  // Stores a new tag (its SortOrder is the number of tags so far) and appends it; the tag stays owned by the
  // manager. Raises ESQLiteException (a name that exists already, for one) and then adds nothing.
  TTag* Add(const std::string& Name, TColor Color, const std::string& LeadIcon, const std::string& TrailIcon);
  // Renames and recolours a tag (its SortOrder stays). An unknown ID does nothing. The database is written
  // first: when it refuses (a duplicate name), ESQLiteException is raised and the tag keeps its old values.
  void Update(int32_t ID, const std::string& Name, TColor Color, const std::string& LeadIcon,
              const std::string& TrailIcon);
  // Deletes the tag's row (its host links go with it), the tag, its place in every host's TagIDs and in the
  // views' tag filter. Raises ESQLiteException before anything changed when the row cannot be deleted.
  void Delete(int32_t ID);

  // GUI thread only; the pointers stay valid until the tag is deleted or the list reloaded.
  TTag* FindByID(int32_t ID) const NO_THREAD_SAFETY_ANALYSIS;
  // Exact comparison: "Web" does not find "web".
  TTag* FindByName(const std::string& Name) const NO_THREAD_SAFETY_ANALYSIS;
  // The tag of that name; made with the next colour of the default palette (entry number of tags mod 8) and
  // empty icons when there is none, Created telling which. Raises as Add.
  TTag* GetOrCreate(const std::string& Name, bool& Created) NO_THREAD_SAFETY_ANALYSIS;

  // Copies of all tags in list order.
  std::vector<TTag> GetTags();
  int Count();

 private:
  TReentrantLock Lock_;
  std::vector<std::unique_ptr<TTag>> Tags_ GUARDED_BY(Lock_);
};

// The tag colour as the rendering engine's colour: system colours resolved to their current value, alpha 255.
TLumoraWebColor TagColorToWebColor(TColor Color);
// Red + green * 256 + blue * 65536; alpha is dropped.
TColor WebColorToTagColor(const TLumoraWebColor& Color);

// The process-wide tag manager, made on first use; FreeTagManager frees it with its tags.
TTagManager& GetTagManager();
void FreeTagManager();
