// TCommonStringTree: the program's variant of the tree control's string tree, used by every grid of the
// windows (the host table, the route grid, the probe list).
//
// It adds to the control: one object reference of user data per row (the view owns the objects elsewhere,
// the tree never frees them), a set of feature switches a view turns on with one call, a default popup menu
// that copies rows to the clipboard or saves them to a text file, a case-insensitive text comparison for
// views that do not compare rows themselves, and stretching of the visible columns to the window's width.
//
// States: the default popup menu and its actions do not exist until a right click first needs them
// (DefaultPopup); from then on they live as long as the tree, and the menu is filled only once, so its
// column items keep the captions and the set of columns of that moment.
#pragma once

#include "base/enum_set.h"
#include "treeview/string_tree.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TArborixWxMenu;
class TLumoraAction;
class TLumoraActionList;
class wxMenu;
class wxWindow;

enum TTreeFeature : uint8_t {
  tfDragReorder,       // rows can be dragged (full-row drag; moved rows are not deleted)
  tfHeaderClickSort,   // a header click sorts; the header shows
  tfDefaultPopupMenu,  // the copy/save popup menu when no other menu applies
  tfShowRoot,          // without it the root's lines are not painted
  tfCheckBoxes,        // check boxes are supported
  tfMultiSelect,       // several rows can be selected; a right click does not select
  tfHeaderVisible,     // the header shows
};
using TTreeFeatures = TEnumSet<TTreeFeature, 8>;

class TCommonStringTree : public TArborixStringTree {
 public:
  TCommonStringTree();
  // Clears the rows first (their objects are the views'; the tree's handlers may still read them).
  ~TCommonStringTree() override;

  // Rows carry one object reference; a double click on a column divider fits the column.
  void AfterConstruction() override;

  TTreeFeatures Features() const { return Features_; }
  // Stores the set and adds (or, for tfShowRoot and tfMultiSelect, removes) the options each feature
  // names. It never undoes options that an earlier call set.
  void SetFeatures(TTreeFeatures Value);

  // The object reference of a row; nullptr for the root or a tree without user data.
  void* GetNodeObject(PArborixNode Node);
  template <typename T>
  T* GetNodeObjectAs(PArborixNode Node) {
    return static_cast<T*>(GetNodeObject(Node));
  }
  // Nothing for the root or a tree without user data.
  void SetNodeObject(PArborixNode Node, const void* Object);

  // Appends one line per row: the selected rows (in the selection's order) or every visible row from the
  // top (rows hidden by the text filter are skipped). Column -1: every column's text joined by TAB (column
  // 0 alone when the header has fewer than two columns); otherwise that column's text, hidden or not.
  void CollectLines(bool SelectedOnly, std::vector<std::string>& Lines, TColumnIndex Column);
  // Spreads the difference between the visible columns' widths and the window's client width less one
  // vertical scroll bar over the visible columns, within their limits. Nothing without columns.
  void StretchColumns();

  // ---- The default popup menu.
  // The menu, made and filled on the first call; nullptr while the feature is off.
  TArborixPopupMenu* DefaultPopup();
  bool PopupBuilt() const { return PopupBuilt_; }
  // The menu and its actions once DefaultPopup made them (else nullptr).
  wxMenu* DefaultPopupMenu() const { return DefaultPopup_.get(); }
  TLumoraActionList* PopupActions() const { return PopupActions_.get(); }
  // The commands behind the menu. Copying puts the collected lines, joined by line feeds and trimmed of
  // blanks and control characters at both ends, on the clipboard; false when the clipboard refused.
  bool CopyToClipboard(bool SelectedOnly, TColumnIndex Column);
  // Writes every visible row (all columns) to FileName as UTF-8 lines ended by line feeds. A file that
  // cannot be written is reported to the user (ShowViewMessage) and false returned.
  bool SaveToFile(const std::string& FileName);
  // Asks for a file name (a save dialog of text files, ".txt" added to a name without extension) and saves;
  // nothing when the user cancels.
  void SaveToFileAsk();
  // Replaces the save dialog (tests, tools): answers the chosen file name, or empty for a cancel.
  std::function<std::string()> OnChooseSaveFile;

  // The window that shows the tree (nullptr while it has none).
  wxWindow* HostWindow() const;

 protected:
  void DoOnResize() override;
  int32_t DoCompare(PArborixNode Node1, PArborixNode Node2, TColumnIndex Column) override;
  TArborixPopupMenu* DoGetPopupMenu(PArborixNode Node, TColumnIndex Column, TPoint Position) override;
  // Ctrl+C copies the selected rows while the default popup menu is on.
  bool DoKeyAction(uint16_t& CharCode, TShiftState& Shift) override;

 private:
  void BuildDefaultPopup();

  TTreeFeatures Features_;
  bool PopupBuilt_ = false;
  std::unique_ptr<TLumoraActionList> PopupActions_;
  std::unique_ptr<wxMenu> DefaultPopup_;
  std::unique_ptr<TArborixWxMenu> DefaultPopupHandle_;
};

// ASCII case-insensitive order: bytes one by one with a to z folded to upper case, the first difference
// deciding by byte value; a text before every longer text that begins with it. Negative, 0 or positive.
int32_t CompareTextFolded(std::string_view A, std::string_view B);

// The width Text needs on one line in Tree's font, in the tree's pixels.
int32_t TreeTextWidth(TArborixBaseTree& Tree, std::string_view Text);
// The least width of the tree's window (Window, whose tree is Tree) in which the tree's empty-list message
// is drawn whole, with Margin pixels on either side.
int32_t EmptyMessageWindowWidth(wxWindow& Window, TArborixBaseTree& Tree, int32_t Margin);
// Makes the tree's window (Window) no smaller, now and in any layout, than its scroll bars need when both
// show: the toolkit cannot fit a bar into less than its least length and complains on stderr.
void KeepRoomForScrollBars(wxWindow& Window);
