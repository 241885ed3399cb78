// Tags: the registry, its rows in table TAG, and the tag colours.
#include "core/tag_manager.h"

#include "core/host_manager.h"
#include "core/storage.h"
#include "render/graphics/default_tag_palette.h"

#include <algorithm>
#include <mutex>

// Reads the rows into a local list and swaps it in only after the last one, so an exception on the
// way leaves Tags_ untouched. The local list is declared before the lock guard, so the old tags
// are destroyed after the lock is released. Every TTag pointer handed out earlier dangles from
// then on.
void TTagManager::Load() {
  std::vector<std::unique_ptr<TTag>> tags;
  TLockGuard g(Lock_);
  {
    TPulsarinDB& db = GetDatabase();
    TSQLiteLockGuard dbLock(db);
    db.Prepare(
        "SELECT ID, NAME, COLOR, LEAD_ICON, TRAIL_ICON, SORT_ORDER FROM TAG ORDER BY SORT_ORDER, NAME");
    TSQLiteQueryGuard query(db);
    while (db.Step())
      tags.push_back(std::make_unique<TTag>(db.GetInt("ID"), db.GetString("NAME"), db.GetInt("COLOR"),
                                            db.GetString("LEAD_ICON"), db.GetString("TRAIL_ICON"),
                                            db.GetInt("SORT_ORDER")));
  }
  Tags_.swap(tags);
}

TTag* TTagManager::Add(const std::string& Name, TColor Color, const std::string& LeadIcon,
                       const std::string& TrailIcon) {
  // The tag lock is held across the insert so that two additions cannot take the same sort order.
  TLockGuard g(Lock_);
  const auto order = static_cast<int32_t>(Tags_.size());
  auto tag = std::make_unique<TTag>(0, Name, Color, LeadIcon, TrailIcon, order);
  {
    TPulsarinDB& db = GetDatabase();
    TSQLiteLockGuard dbLock(db);
    db.Prepare(
        "INSERT INTO TAG (NAME, COLOR, LEAD_ICON, TRAIL_ICON, SORT_ORDER) VALUES (:NAME, :COLOR, :LEAD_ICON, "
        ":TRAIL_ICON, :SORT_ORDER)");
    TSQLiteQueryGuard query(db);
    db.BindText("NAME", Name);
    db.BindInt("COLOR", Color);
    db.BindText("LEAD_ICON", LeadIcon);
    db.BindText("TRAIL_ICON", TrailIcon);
    db.BindInt("SORT_ORDER", order);
    db.Execute();
    // Read while the database lock is still held; a later insert on the same connection would
    // replace the value.
    tag->ID = static_cast<int32_t>(db.LastInsertRowID());
  }
  // The vector holds pointers, so its growth moves no TTag and pointers returned earlier stay
  // valid.
  Tags_.push_back(std::move(tag));
  return Tags_.back().get();
}

void TTagManager::Update(int32_t ID, const std::string& Name, TColor Color, const std::string& LeadIcon,
                         const std::string& TrailIcon) {
  TLockGuard g(Lock_);
  // An unknown ID returns here, before the database is touched.
  TTag* tag = FindByID(ID);
  if (!tag) return;
  {
    TPulsarinDB& db = GetDatabase();
    TSQLiteLockGuard dbLock(db);
    db.Prepare(
        "UPDATE TAG SET NAME = :NAME, COLOR = :COLOR, LEAD_ICON = :LEAD_ICON, TRAIL_ICON = :TRAIL_ICON WHERE "
        "ID = :ID");
    TSQLiteQueryGuard query(db);
    db.BindText("NAME", Name);
    db.BindInt("COLOR", Color);
    db.BindText("LEAD_ICON", LeadIcon);
    db.BindText("TRAIL_ICON", TrailIcon);
    db.BindInt("ID", ID);
    db.Execute();
  }
  // Only what the database took reaches memory.
  tag->Name = Name;
  tag->Color = Color;
  tag->LeadIcon = LeadIcon;
  tag->TrailIcon = TrailIcon;
}

// Works in three steps: the row, the list, then the hosts and the filter. A refused delete raises
// in the first step, with memory still unchanged. Each lock sits in its own scope so that no two
// are held together.
void TTagManager::Delete(int32_t ID) {
  {
    TPulsarinDB& db = GetDatabase();
    TSQLiteLockGuard dbLock(db);
    db.Prepare("DELETE FROM TAG WHERE ID = :ID");
    TSQLiteQueryGuard query(db);
    db.BindInt("ID", ID);
    db.Execute();
  }
  {
    TLockGuard g(Lock_);
    // Counts down so that an erase does not shift entries still to be visited. Testing before
    // decrementing keeps the unsigned index from wrapping: size 3 visits 2, 1, 0 and size 0 visits
    // nothing.
    for (size_t i = Tags_.size(); i-- > 0;)
      if (Tags_[i]->ID == ID) Tags_.erase(Tags_.begin() + static_cast<std::ptrdiff_t>(i));
  }
  THostManager& hosts = GetHostManager();
  TLockGuard g(hosts.LockObject());
  for (int i = 0; i < hosts.Count(); ++i) {
    std::vector<int32_t>& ids = hosts.GetHost(i)->TagIDs;
    ids.erase(std::remove(ids.begin(), ids.end(), ID), ids.end());
  }
  // A filter on a tag that no longer exists would hide every host, with no tag left to untick.
  std::vector<int32_t> filter = hosts.GetTagFilter();
  const auto kept = std::remove(filter.begin(), filter.end(), ID);
  // The filter is set again only when the ID was in it: {3, 5} without 3 becomes {5}, while {5} is
  // left alone.
  if (kept != filter.end()) {
    filter.erase(kept, filter.end());
    hosts.SetTagFilter(&filter);
  }
}

TTag* TTagManager::FindByID(int32_t ID) const {
  for (const auto& t : Tags_)
    if (t->ID == ID) return t.get();
  return nullptr;
}

TTag* TTagManager::FindByName(const std::string& Name) const {
  for (const auto& t : Tags_)
    if (t->Name == Name) return t.get();
  return nullptr;
}

TTag* TTagManager::GetOrCreate(const std::string& Name, bool& Created) {
  Created = false;
  if (TTag* t = FindByName(Name)) return t;
  const TLumoraTagPaletteArray palette = DefaultTagPalette();
  // The remainder starts the palette over when it is used up: with 8 colours and 9 tags, entry 1
  // is taken.
  const TLumoraWebColor& c = palette[Tags_.size() % palette.size()];
  TTag* t = Add(Name, WebColorToTagColor(c), "", "");
  // Reached only when Add succeeded; if it raises, Created stays false.
  Created = true;
  return t;
}

// Hands out copies, so a caller can read them without the lock while tags are changed or deleted.
std::vector<TTag> TTagManager::GetTags() {
  TLockGuard g(Lock_);
  std::vector<TTag> copies;
  copies.reserve(Tags_.size());
  for (const auto& t : Tags_) copies.push_back(*t);
  return copies;
}

int TTagManager::Count() {
  TLockGuard g(Lock_);
  return static_cast<int>(Tags_.size());
}

TLumoraWebColor TagColorToWebColor(TColor Color) {
  // Red is in the lowest byte: 0x0080FF gives red 255, green 128, blue 0.
  const uint32_t rgb = ColorToRGB(Color);
  return TLumoraWebColor::Create(static_cast<uint8_t>(rgb & 0xFF), static_cast<uint8_t>((rgb >> 8) & 0xFF),
                                 static_cast<uint8_t>((rgb >> 16) & 0xFF), 255);
}

TColor WebColorToTagColor(const TLumoraWebColor& Color) {
  // Red 255, green 128, blue 0 gives 255 + 32768 = 33023 (0x0080FF). The largest result is
  // 0xFFFFFF, so the top byte stays zero.
  return static_cast<TColor>(Color.R + Color.G * 256 + Color.B * 65536);
}

namespace {
std::unique_ptr<TTagManager>& TagManagerSlot() {
  static std::unique_ptr<TTagManager> slot;
  return slot;
}
}  // namespace

// A new manager starts empty, also after FreeTagManager; its list is filled only by Load or Add.
TTagManager& GetTagManager() {
  auto& slot = TagManagerSlot();
  if (!slot) slot = std::make_unique<TTagManager>();
  return *slot;
}

// Ends the life of every TTag pointer and manager reference still held; does nothing when no
// manager exists.
void FreeTagManager() { TagManagerSlot().reset(); }
