// The program's string tree: user objects, feature switches, the copy/save popup, text order, stretching.
#include "gui/common_tree.h"

#include "base/format.h"
#include "base/log.h"
#include "base/strings.h"
#include "core/lang.h"
#include "gui/view_messages.h"
#include "render/graphics/drawing_canvas.h"
#include "render/graphics/engine.h"
#include "render/view/wx/actions.h"
#include "render/view/wx/system_colors.h"
#include "treeview/painting.h"
#include "treeview/wx/tree_window.h"

#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/scrolbar.h>
#include <wx/settings.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

// Adds copying, saving, sorting by text and column stretching to the tree control. Copy commands
// and file saving share one path: CollectLines gathers the rows' texts and JoinLines ends each
// with a line feed, after which the clipboard text is trimmed and the file text is not.
// SetFeatures turns most switches into control options at once, while the popup menu switch is
// looked up whenever a menu or Ctrl+C is asked for. The resize, popup and key overrides let the
// base class act first. The free functions at the end work out widths and minimum sizes for the
// windows around a tree.
std::string JoinLines(const std::vector<std::string>& Lines) {
  std::string text;
  for (const std::string& line : Lines) {
    text += line;
    text += '\n';
  }
  return text;
}

}  // namespace

int32_t CompareTextFolded(std::string_view A, std::string_view B) {
  const size_t n = std::min(A.size(), B.size());
  for (size_t i = 0; i < n; ++i) {
    // Plain char may be signed, which would sort bytes from 0x80 up before the ASCII ones.
    auto a = static_cast<unsigned char>(A[i]);
    auto b = static_cast<unsigned char>(B[i]);
    // Folding to upper case decides where the characters between the two letter ranges go: "_"
    // (95) sorts after "a", which counts as 65.
    if (a >= 'a' && a <= 'z') a = static_cast<unsigned char>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 32);
    if (a != b) return a < b ? -1 : 1;
  }
  // Reached when the common part is equal, so the length decides: "ab" against "AB1" gives -1.
  return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

// During construction the call reaches this class's AfterConstruction, not an override in a
// derived class.
TCommonStringTree::TCommonStringTree() : TArborixStringTree(/*OwnedByForm=*/true) { AfterConstruction(); }

TCommonStringTree::~TCommonStringTree() {
  // The rows go while this object is whole: handlers that read row objects still find a living tree.
  Clear();
}

void TCommonStringTree::AfterConstruction() {
  TArborixStringTree::AfterConstruction();
  // Each row's data is exactly one pointer, the layout GetNodeObject and SetNodeObject rely on. It
  // is set here, before a view can add rows.
  SetNodeDataSize(static_cast<int32_t>(sizeof(void*)));
  Header().SetOptions(Header().Options() + TArborixHeaderOptions{hoDblClickResize});
}

void TCommonStringTree::SetFeatures(TTreeFeatures Value) {
  // A later call with a smaller set leaves earlier options on: {tfCheckBoxes} and then an empty
  // set keeps toCheckSupport. The default popup menu does go off, because its switch is read from
  // Features_ at the time of use. Likewise, once a call without tfShowRoot has removed toShowRoot,
  // a call with it does not bring the option back.
  Features_ = Value;
  TCustomStringTreeOptions& options = StringTreeOptions();
  if (Value.Contains(tfDragReorder)) {
    DragMode = dmAutomatic;
    options.SetAutoOptions(options.AutoOptions() - TArborixAutoOptions{toAutoDeleteMovedNodes});
    options.SetMiscOptions(options.MiscOptions() + TArborixMiscOptions{toFullRowDrag});
  }
  if (Value.Contains(tfHeaderClickSort))
    Header().SetOptions(Header().Options() + TArborixHeaderOptions{hoHeaderClickAutoSort, hoVisible});
  // tfDefaultPopupMenu is read when a popup menu is asked for.
  if (!Value.Contains(tfShowRoot))
    options.SetPaintOptions(options.PaintOptions() - TArborixPaintOptions{toShowRoot});
  if (Value.Contains(tfCheckBoxes))
    options.SetMiscOptions(options.MiscOptions() + TArborixMiscOptions{toCheckSupport});
  if (Value.Contains(tfMultiSelect))
    options.SetSelectionOptions(options.SelectionOptions() + TArborixSelectionOptions{toMultiSelect} -
                                TArborixSelectionOptions{toRightClickSelect});
  if (Value.Contains(tfHeaderVisible))
    Header().SetOptions(Header().Options() + TArborixHeaderOptions{hoVisible});
}

void* TCommonStringTree::GetNodeObject(PArborixNode Node) {
  // The row's data holds the reference itself, so this is a pointer to a pointer and needs a
  // second step to reach the object.
  void* const* data = GetNodeData<void*>(Node);
  return data ? *data : nullptr;
}

void TCommonStringTree::SetNodeObject(PArborixNode Node, const void* Object) {
  // The slot has no room for const, so whoever stored a const object must treat what GetNodeObject
  // returns as read-only.
  if (void** data = GetNodeData<void*>(Node)) *data = const_cast<void*>(Object);
}

void TCommonStringTree::CollectLines(bool SelectedOnly, std::vector<std::string>& Lines,
                                     TColumnIndex Column) {
  const int32_t columns = Header().Columns().Count();
  auto lineOf = [&](PArborixNode Node) {
    if (Column >= 0) return GetText(Node, Column);
    if (columns < 2) return GetText(Node, 0);
    std::string line;
    // Hidden columns are included, and an empty cell still gets its TAB, so the fields of all
    // lines stay aligned.
    for (TColumnIndex c = 0; c < columns; ++c) {
      if (c > 0) line += '\t';
      line += GetText(Node, c);
    }
    return line;
  };
  if (SelectedOnly) {
    for (PArborixNode n : SelectedNodes()) Lines.push_back(lineOf(n));
  } else {
    for (PArborixNode n : VisibleNodes()) Lines.push_back(lineOf(n));
  }
}

// The cast also gives nullptr when the host is not a wxWindow, so callers must be ready for that.
wxWindow* TCommonStringTree::HostWindow() const { return dynamic_cast<wxWindow*>(Host()); }

// With a client width of 600, a bar of 15 and visible columns of 200 and 300, 585 is available and
// the columns share out 85 more. Had they summed to 620, they would share a reduction of 35.
void TCommonStringTree::StretchColumns() {
  TArborixColumns& columns = Header().Columns();
  if (columns.Count() == 0) return;
  int32_t sum = 0;
  for (TColumnIndex c = 0; c < columns.Count(); ++c)
    if (columns[c]->Options().Contains(coVisible)) sum += columns[c]->Width();
  // The width under the rows whether or not the vertical bar shows, less the room of one bar: the columns
  // never need the horizontal bar, and they do not jump when the vertical one comes and goes.
  wxWindow* window = HostWindow();
  // Without a wx window the tree's own client width and its host's metric stand in; with no host
  // the bar counts as 0.
  const int32_t client = window ? window->GetClientSize().GetWidth() : ClientWidth();
  const int32_t bar = window ? wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, window)
                             : (Host() ? Host()->SystemMetric(amVScrollWidth) : 0);
  const int32_t available = client - bar;
  if (sum != available) Header().ResizeColumns(available - sum, 0, columns.Count() - 1, {coVisible});
}

void TCommonStringTree::DoOnResize() {
  TArborixStringTree::DoOnResize();
  StretchColumns();
}

int32_t TCommonStringTree::DoCompare(PArborixNode Node1, PArborixNode Node2, TColumnIndex Column) {
  if (OnCompareNodes) {
    // A handler that leaves the result alone makes the two rows equal; the texts are not compared
    // once a handler is set.
    int32_t result = 0;
    OnCompareNodes(this, Node1, Node2, Column, result);
    return result;
  }
  return CompareTextFolded(GetText(Node1, Column), GetText(Node2, Column));
}

TArborixPopupMenu* TCommonStringTree::DoGetPopupMenu(PArborixNode Node, TColumnIndex Column,
                                                     TPoint Position) {
  // A menu found by the base class wins; the default one is the fallback.
  if (TArborixPopupMenu* menu = TArborixStringTree::DoGetPopupMenu(Node, Column, Position)) return menu;
  return DefaultPopup();
}

bool TCommonStringTree::DoKeyAction(uint16_t& CharCode, TShiftState& Shift) {
  if (!TArborixStringTree::DoKeyAction(CharCode, Shift)) return false;
  // Shift must be exactly Ctrl, so Ctrl+Shift+C passes on. With nothing selected the key is still
  // consumed, but the clipboard keeps its content.
  if (Features_.Contains(tfDefaultPopupMenu) && CharCode == 'C' && Shift == TShiftState{ssCtrl}) {
    if (SelectedCount() > 0) CopyToClipboard(/*SelectedOnly=*/true, NoColumn);
    return false;
  }
  return true;
}

TArborixPopupMenu* TCommonStringTree::DefaultPopup() {
  if (!Features_.Contains(tfDefaultPopupMenu)) return nullptr;
  // The three objects are made together, since the handle wraps the menu's raw pointer. The handle
  // is declared after the menu, so it is destroyed before it.
  if (!DefaultPopup_) {
    DefaultPopup_ = std::make_unique<wxMenu>();
    DefaultPopupHandle_ = std::make_unique<TArborixWxMenu>(DefaultPopup_.get());
    PopupActions_ = std::make_unique<TLumoraActionList>(HostWindow());
  }
  // Turning the feature off and on again brings back the same filled menu.
  if (!PopupBuilt_) {
    BuildDefaultPopup();
    PopupBuilt_ = true;
  }
  return DefaultPopupHandle_.get();
}

void TCommonStringTree::BuildDefaultPopup() {
  TLanguage& lang = GetLanguage();
  wxMenu& menu = *DefaultPopup_;
  TLumoraActionList& actions = *PopupActions_;
  if (menu.GetMenuItemCount() > 0) menu.AppendSeparator();
  // The two update handlers compute the enabled state from the tree when they are called, not when
  // the menu is built. They are copied into the actions, so they outlive this method.
  auto anySelected = [this](TLumoraAction& A) { A.SetEnabled(SelectedCount() > 0); };
  // This looks for a first top-level row, whether or not the text filter hides it.
  auto anyRow = [this](TLumoraAction& A) { A.SetEnabled(RootNode()->FirstChild != nullptr); };

  TLumoraAction& copy = actions.Add("Copy", lang.Translate("Copy"));
  copy.OnExecute = [this](TLumoraAction&) { CopyToClipboard(true, NoColumn); };
  copy.OnUpdate = anySelected;
  // The submenu belongs to the main menu once Append below has taken it, so nothing here deletes
  // it.
  auto* submenu = new wxMenu();
  TLumoraAction& copyLine =
      actions.Add("CopyLine", lang.Translate("Copy Line"), TLumoraShortCut{'C', TShiftState{ssCtrl}});
  copyLine.OnExecute = [this](TLumoraAction&) { CopyToClipboard(true, NoColumn); };
  copyLine.OnUpdate = anySelected;
  actions.AppendMenuItem(submenu, copyLine);
  const TArborixColumns& columns = Header().Columns();
  // With a single column, its item would copy the same text as "Copy Line".
  if (columns.Count() >= 2) {
    submenu->AppendSeparator();
    for (TColumnIndex c = 0; c < columns.Count(); ++c) {
      // Names are built from the index ("CopyColumn0", "CopyColumn1"), so they stay distinct even
      // when two columns share a caption.
      TLumoraAction& column = actions.Add("CopyColumn" + std::to_string(c), columns[c]->GetText());
      // The index is captured by value because the loop variable is gone by the time the action
      // runs.
      column.OnExecute = [this, c](TLumoraAction&) { CopyToClipboard(true, c); };
      column.OnUpdate = anySelected;
      actions.AppendMenuItem(submenu, column);
    }
  }
  menu.Append(copy.Id(), wxString::FromUTF8(copy.Caption()), submenu);

  TLumoraAction& copyAll = actions.Add("CopyAll", lang.Translate("Copy All"));
  copyAll.OnExecute = [this](TLumoraAction&) { CopyToClipboard(false, NoColumn); };
  copyAll.OnUpdate = anyRow;
  actions.AppendMenuItem(&menu, copyAll);

  // The dots are added outside the translation, so the file dialog's title can use the same
  // translated text.
  TLumoraAction& save = actions.Add("SaveToFile", lang.Translate("Save to File") + "...");
  save.OnExecute = [this](TLumoraAction&) { SaveToFileAsk(); };
  save.OnUpdate = anyRow;
  actions.AppendMenuItem(&menu, save);
}

bool TCommonStringTree::CopyToClipboard(bool SelectedOnly, TColumnIndex Column) {
  std::vector<std::string> lines;
  CollectLines(SelectedOnly, lines, Column);
  // Trimming also takes off the line feed JoinLines puts after the last line, so a single copied
  // cell pastes without a line break.
  return SetClipboardText(Trim(JoinLines(lines)));
}

bool TCommonStringTree::SaveToFile(const std::string& FileName) {
  std::vector<std::string> lines;
  CollectLines(/*SelectedOnly=*/false, lines, NoColumn);
  const std::string text = JoinLines(lines);
  std::string reason;
  // Binary mode keeps the line feeds as they are. An existing file is emptied on opening, so its
  // old content is gone even if writing then fails.
  if (FILE* f = std::fopen(FileName.c_str(), "wb")) {
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // The write's error is saved now because fclose may change errno.
    const int writeError = errno;
    // Buffered data may reach the disk only on closing, so a full disk can show up here although
    // fwrite succeeded. The file is closed after a failed write too.
    const bool closed = std::fclose(f) == 0;
    if (written && closed) return true;
    reason = std::strerror(written ? errno : writeError);
  } else {
    reason = std::strerror(errno);
  }
  ShowViewMessage(vmkError,
                  Format(GetLanguage().Translate("Could not save the file %s: %s"), {FileName, reason}),
                  HostWindow());
  return false;
}

void TCommonStringTree::SaveToFileAsk() {
  std::string name;
  // A name from the hook is used as given; the default extension is added only to names from the
  // dialog.
  if (OnChooseSaveFile) {
    name = OnChooseSaveFile();
  } else {
    wxFileDialog dialog(
        HostWindow(), wxString::FromUTF8(GetLanguage().Translate("Save to File")), wxString(), wxString(),
        wxString::FromUTF8(GetLanguage().Translate("Text files (*.txt)|*.txt|All files (*.*)|*.*")),
        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK) return;
    name = dialog.GetPath().utf8_string();
    // The default extension, as the dialog of text files promises it.
    if (dialog.GetFilterIndex() == 0 && std::filesystem::path(name).extension().empty()) name += ".txt";
  }
  if (name.empty()) return;
  // The result can be dropped, since SaveToFile reports its own failure to the user.
  SaveToFile(name);
}

int32_t TreeTextWidth(TArborixBaseTree& Tree, std::string_view Text) {
  TLumoraDrawingCanvas canvas;
  canvas.Attach(GetThreadCanvas());
  FontToLumora(canvas, Tree.Font());
  // Rounded up so that the text fits: 41.2 becomes 42, where cutting off the fraction would leave
  // the last part without room.
  return static_cast<int32_t>(std::ceil(canvas.TextWidth(Text)));
}

int32_t EmptyMessageWindowWidth(wxWindow& Window, TArborixBaseTree& Tree, int32_t Margin) {
  // The message is drawn across the tree's client area, which the window's border makes narrower.
  const int32_t border = std::max(0, Window.GetSize().x - Tree.ClientWidth());
  // A message 180 wide with a margin of 8, in a window 310 wide whose tree has 300, needs 180 + 16
  // + 10 = 206.
  return TreeTextWidth(Tree, Tree.EmptyListMessage()) + 2 * Margin + border;
}

void KeepRoomForScrollBars(wxWindow& Window) {
  // The bars are the window's own children; each needs its best length beside the other's thickness.
  int along = 0;
  for (wxWindow* child : Window.GetChildren())
    if (auto* bar = dynamic_cast<wxScrollBar*>(child)) {
      // A vertical bar's length is its height and a horizontal one's its width; the longest found
      // is used for both directions.
      const wxSize best = bar->GetBestSize();
      along = std::max(along, bar->IsVertical() ? best.y : best.x);
    }
  const wxSize border = Window.GetSize() - Window.GetClientSize();
  // With bars 15 thick, a best length of 40 and borders adding 2, each side needs 15 + 40 + 2 =
  // 57.
  const wxSize least(wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, &Window) + along + border.x,
                     wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y, &Window) + along + border.y);
  const wxSize minimum = Window.GetMinSize();
  // Taking the larger value only ever raises the minimum, and it also copes with an unset one,
  // which wx reports as -1.
  Window.SetMinSize(wxSize(std::max(minimum.x, least.x), std::max(minimum.y, least.y)));
  // The minimum guides later layouts but does not resize the window, so one that is too small now
  // is enlarged here, leaving a side that is already long enough as it is.
  const wxSize size = Window.GetSize();
  if (size.x < least.x || size.y < least.y)
    Window.SetSize(wxSize(std::max(size.x, least.x), std::max(size.y, least.y)));
}
