// TMRUFiles: the recently used files, newest first, mirrored as items of a menu right after an anchor item.
//
// The main window anchors it at its File menu item "Import Configuration...", keeps 9 configuration files
// exported or imported, shows their names without folders, fills it at start from the local settings file
// and stores Files() there again. Clicking one of the items reports its file to OnClick.
//
// Every change of the list rebuilds the menu items (once for changes made between BeginUpdate and
// EndUpdate); without an anchor the list still works and nothing is inserted. GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class wxCommandEvent;
class wxMenu;
class wxMenuItem;

class TMRUFiles {
 public:
  // Sender, and the clicked file's name, which the handler may change.
  using TMRUClickEvent = std::function<void(TMRUFiles& Sender, std::string& FileName)>;
  // Sender, the entry's index and the new menu item, before it is inserted.
  using TMRUMenuItemEvent = std::function<void(TMRUFiles& Sender, int Index, wxMenuItem* MenuItem)>;

  TMRUFiles();
  // Takes its items out of the anchor's menu (destroy it before that menu).
  virtual ~TMRUFiles();
  TMRUFiles(const TMRUFiles&) = delete;
  TMRUFiles& operator=(const TMRUFiles&) = delete;

  const std::vector<std::string>& Files() const { return Files_; }
  // Puts FileName first: an entry naming the same file goes (names compare exactly: two names that differ
  // in letter case are two files here), entries beyond MaxEntries go. An empty name does nothing.
  void AddFile(const std::string& FileName);
  // Removes the first entry that names FileName; an empty name does nothing.
  void RemoveFile(const std::string& FileName);
  void Clear();
  // Changes between the two rebuild the menu once, at the last EndUpdate.
  void BeginUpdate();
  void EndUpdate();

  int MaxEntries() const { return MaxEntries_; }
  // At least 1 (smaller values count as 1); drops entries from the end until at most that many remain.
  void SetMaxEntries(int Value);
  wxMenuItem* MenuItem() const { return MenuItem_; }
  // Moves the items to a new anchor (nullptr: none).
  void SetMenuItem(wxMenuItem* Value);
  bool Numbered() const { return Numbered_; }
  void SetNumbered(bool Value);
  bool FullPath() const { return FullPath_; }
  void SetFullPath(bool Value);
  const std::string& Hint() const { return Hint_; }
  // The items' help text, with the full file name for "%s".
  void SetHint(const std::string& Value);
  std::string Prefix = "File";

  // How many menu items the component has inserted (the entries and their separator).
  int ItemCount() const { return static_cast<int>(Ids_.size()) + (HasSeparator_ ? 1 : 0); }

  TMRUClickEvent OnClick;
  std::function<void(TMRUFiles& Sender)> OnChanged;
  TMRUMenuItemEvent OnMenuItem;

  // The caption of entry Index for a file name: the name (or its last part), "&" doubled, after "&<n> " for
  // the first ten when numbered, after two spaces from the eleventh on.
  static std::string Caption(const std::string& FileName, int Index, bool Numbered, bool FullPath);

 protected:
  // OnClick with the file of entry Index.
  virtual void DoClick(int Index);
  virtual void DoMenuItem(int Index, wxMenuItem* MenuItem);

 private:
  void Changed();
  void Rebuild();
  void ClearItems();
  void ItemClicked(wxCommandEvent& Event);

  std::vector<std::string> Files_;
  int MaxEntries_ = 9;
  wxMenuItem* MenuItem_ = nullptr;
  wxMenu* Menu_ = nullptr;  // the anchor's menu, where the items are
  bool Numbered_ = true;
  bool FullPath_ = true;
  std::string Hint_ = "Opens %s";
  std::vector<int> Ids_;  // menu ids of the entries' items, entry 0 first
  bool HasSeparator_ = false;
  int UpdateCount_ = 0;
  bool ChangedInUpdate_ = false;
};
