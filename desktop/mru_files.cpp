// The recent-files list and its menu items.
#include "desktop/mru_files.h"

#include "base/format.h"

#include <wx/menu.h>
#include <wx/window.h>

#include <algorithm>
#include <filesystem>

// Keeps a list of file names and mirrors it as menu items behind an anchor item. Changes to the
// list go through Changed, which rebuilds at once or, inside an update, leaves a mark for the last
// EndUpdate; the display setters rebuild directly. Rebuild removes the old items, inserts new ones
// and fires OnChanged. Ids_ runs parallel to Files_, which is how a clicked menu id leads back to
// its file.
TMRUFiles::TMRUFiles() = default;

TMRUFiles::~TMRUFiles() { ClearItems(); }

std::string TMRUFiles::Caption(const std::string& FileName, int Index, bool Numbered, bool FullPath) {
  const std::string name = FullPath ? FileName : std::filesystem::path(FileName).filename().string();
  std::string text;
  // Doubling keeps a "&" in the name from being read as a mnemonic mark: "a&b.cfg" as entry 0,
  // numbered, becomes "&1 a&&b.cfg".
  for (char c : name) {
    if (c == '&') text += '&';
    text += c;
  }
  if (!Numbered) return text;
  if (Index < 10) return "&" + std::to_string(Index + 1) + " " + text;
  return "  " + text;
}

void TMRUFiles::BeginUpdate() { ++UpdateCount_; }

void TMRUFiles::EndUpdate() {
  // Updates nest, and only the outermost end rebuilds. A surplus EndUpdate does nothing, so the
  // count never goes below zero.
  if (UpdateCount_ > 0 && --UpdateCount_ == 0 && ChangedInUpdate_) {
    ChangedInUpdate_ = false;
    Rebuild();
  }
}

void TMRUFiles::Changed() {
  if (UpdateCount_ > 0)
    ChangedInUpdate_ = true;
  else
    Rebuild();
}

void TMRUFiles::AddFile(const std::string& FileName) {
  if (FileName.empty()) return;
  BeginUpdate();
  const auto same = std::find(Files_.begin(), Files_.end(), FileName);
  if (same != Files_.end()) Files_.erase(same);
  // Makes room for the new entry: with a maximum of 9 and 9 files, 8 stay and the insert brings
  // back 9. The duplicate is erased first, so adding a listed file again does not push out the
  // oldest.
  if (static_cast<int>(Files_.size()) >= MaxEntries_) Files_.resize(MaxEntries_ - 1);
  Files_.insert(Files_.begin(), FileName);
  Changed();
  EndUpdate();
}

void TMRUFiles::RemoveFile(const std::string& FileName) {
  if (FileName.empty()) return;
  const auto it = std::find(Files_.begin(), Files_.end(), FileName);
  if (it == Files_.end()) return;
  Files_.erase(it);
  Changed();
}

void TMRUFiles::Clear() {
  if (Files_.empty()) return;
  Files_.clear();
  Changed();
}

void TMRUFiles::SetMaxEntries(int Value) {
  Value = std::max(Value, 1);
  if (Value == MaxEntries_) return;
  MaxEntries_ = Value;
  if (static_cast<int>(Files_.size()) > MaxEntries_) {
    BeginUpdate();
    Files_.resize(MaxEntries_);
    Changed();
    EndUpdate();
  }
}

void TMRUFiles::SetMenuItem(wxMenuItem* Value) {
  if (Value == MenuItem_) return;
  // Must run while MenuItem_ is still the old anchor, since the separator is found by its place
  // after it.
  ClearItems();
  MenuItem_ = Value;
  Rebuild();
}

void TMRUFiles::SetNumbered(bool Value) {
  if (Value == Numbered_) return;
  Numbered_ = Value;
  Rebuild();
}

void TMRUFiles::SetFullPath(bool Value) {
  if (Value == FullPath_) return;
  FullPath_ = Value;
  Rebuild();
}

void TMRUFiles::SetHint(const std::string& Value) {
  if (Value == Hint_) return;
  Hint_ = Value;
  Rebuild();
}

void TMRUFiles::ClearItems() {
  if (Menu_) {
    for (int id : Ids_) {
      Menu_->Unbind(wxEVT_MENU, &TMRUFiles::ItemClicked, this, id);
      Menu_->Destroy(id);
      wxWindow::UnreserveControlId(id);
    }
    // The separator sits right after the anchor.
    if (HasSeparator_ && MenuItem_) {
      const wxMenuItemList& items = Menu_->GetMenuItems();
      const int anchor = items.IndexOf(MenuItem_);
      if (anchor >= 0 && static_cast<size_t>(anchor + 1) < items.GetCount())
        Menu_->Destroy(Menu_->FindItemByPosition(anchor + 1));
    }
  }
  Ids_.clear();
  HasSeparator_ = false;
  Menu_ = nullptr;
}

void TMRUFiles::Rebuild() {
  // Without an anchor in a menu this ends here, so OnChanged is not called either.
  if (!MenuItem_ || !MenuItem_->GetMenu()) return;
  ClearItems();
  Menu_ = MenuItem_->GetMenu();
  const size_t position = static_cast<size_t>(Menu_->GetMenuItems().IndexOf(MenuItem_)) + 1;
  Ids_.assign(Files_.size(), wxID_NONE);
  // Each item goes in at the same position and pushes the earlier ones down, so going backwards
  // leaves entry 0 on top. The separator, inserted last, lands between the anchor and entry 0.
  for (int n = static_cast<int>(Files_.size()) - 1; n >= 0; --n) {
    const int id = wxWindow::NewControlId();
    auto* item = new wxMenuItem(Menu_, id, wxString::FromUTF8(Caption(Files_[n], n, Numbered_, FullPath_)),
                                wxString::FromUTF8(Format(Hint_, {Files_[n]})));
    DoMenuItem(n, item);
    Menu_->Insert(position, item);
    Menu_->Bind(wxEVT_MENU, &TMRUFiles::ItemClicked, this, id);
    Ids_[n] = id;
  }
  if (!Files_.empty()) {
    Menu_->Insert(position, wxID_SEPARATOR);
    HasSeparator_ = true;
  }
  if (OnChanged) OnChanged(*this);
}

void TMRUFiles::ItemClicked(wxCommandEvent& Event) {
  const auto it = std::find(Ids_.begin(), Ids_.end(), Event.GetId());
  if (it == Ids_.end()) {
    // Lets other handlers see a menu event that is not for one of these items.
    Event.Skip();
    return;
  }
  DoClick(static_cast<int>(it - Ids_.begin()));
}

void TMRUFiles::DoClick(int Index) {
  if (!OnClick || Index < 0 || Index >= static_cast<int>(Files_.size())) return;
  // A copy, so the handler may change the name, or the list itself, without disturbing the entry
  // it was given.
  std::string name = Files_[Index];
  OnClick(*this, name);
}

void TMRUFiles::DoMenuItem(int Index, wxMenuItem* MenuItem) {
  if (OnMenuItem) OnMenuItem(*this, Index, MenuItem);
}
