// pulsarin-dev tree-demo OUT.png: a populated host tree with a header, drawn by the tree control, for a
// person to look at. With --window the same tree runs in a live window of the widget library.
#include "tools/commands.h"
#include "treeview/image_host.h"
#include "treeview/string_tree.h"

#ifdef PULSARIN_HAVE_WX
#include "treeview/wx/tree_window.h"

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/sizer.h>
#endif

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds a sample host tree from a fixed table and either renders it to a PNG or shows it in a
// window. FillDemo does the shared work for both routes: it sets up columns and options, installs
// the callbacks and adds one node per table row. A node stores only its row's index in kRows, and
// the text, paint and compare callbacks go back to the table through that index. The tree
// therefore holds no copy of the data, and reordering its nodes does not disturb the link.
struct TDemoRow {
  int Parent;  // index of the group row, -1 for a group
  const char* Host;
  const char* Address;
  const char* Status;
  int Latency;  // -1 none
  const char* Loss;
};

// A group must stand before its hosts, because FillDemo looks up the parent's node while adding
// the child. Parent counts from 0 over the whole table, so inserting a row means adjusting the
// indexes after it: the groups are at 0, 6 and 10.
const TDemoRow kRows[] = {
    {-1, "Servers", "", "", -1, ""},
    {0, "web-frontend-01.example.test", "192.0.2.10", "Online", 12, "0%"},
    {0, "web-frontend-02.example.test", "192.0.2.11", "Online", 14, "0%"},
    {0, "database-primary", "192.0.2.20", "Degraded", 187, "<1%"},
    {0, "database-replica", "192.0.2.21", "Online", 9, "0%"},
    {0, "backup-storage-with-a-very-long-host-name.example.test", "192.0.2.30", "Offline", -1, "100%"},
    {-1, "Network", "", "", -1, ""},
    {6, "core-router", "198.51.100.1", "Online", 1, "0%"},
    {6, "branch-office-gateway", "198.51.100.2", "Online", 38, "2%"},
    {6, "wifi-controller", "2001:db8::1", "Online", 4, "0%"},
    {-1, "Cloud", "", "", -1, ""},
    {10, "cdn-edge-eu", "203.0.113.5", "Online", 22, "0%"},
    {10, "cdn-edge-us", "203.0.113.6", "Degraded", 140, "3%"},
    {10, "dns-resolver", "203.0.113.53", "Online", 17, "0%"},
};
const char* kColumns[] = {"Host", "Address", "Status", "Latency", "Loss"};
// Runs parallel to kColumns: FillDemo indexes both with the same counter, so a new column needs an
// entry in each.
const int32_t kWidths[] = {300, 170, 120, 100, 80};

// Fills a tree with the demo rows: groups expanded, two rows selected, sorted by latency.
void FillDemo(TArborixStringTree& Tree) {
  // Reserves room in each node for the row index that the callbacks read back; it must be set
  // before nodes are added.
  Tree.SetNodeDataSize(sizeof(intptr_t));
  auto& header = Tree.Header();
  for (size_t i = 0; i < std::size(kColumns); ++i) {
    TArborixColumn* c = header.Columns().Add();
    c->SetText(kColumns[i]);
    c->SetWidth(kWidths[i]);
    if (i == 3 || i == 4) c->SetAlignment(taRightJustify);
  }
  header.SetOptions(header.Options() + hoVisible + hoHeaderClickAutoSort);
  auto& o = Tree.StringTreeOptions();
  o.SetSelectionOptions(o.SelectionOptions() + toMultiSelect);
  o.SetPaintOptions(o.PaintOptions() + toShowHorzGridLines + toShowVertGridLines + toHotTrack);
  Tree.Colors().SetColor(ciOddRowColor, 0xF7F4F2);
  Tree.EmptyListMessage();
  Tree.SetEmptyListMessage("No hosts match the filter.");
  Tree.OnGetText = [](TArborixBaseTree* T, PArborixNode Node, TColumnIndex Column, TArborixTextType,
                      std::string& S) {
    const TDemoRow& r = kRows[*T->GetNodeData<intptr_t>(Node)];
    switch (Column) {
      case 0:
        S = r.Host;
        break;
      case 1:
        S = r.Address;
        break;
      case 2:
        S = r.Status;
        break;
      case 3:
        // Group rows also carry -1, so they are tested first and stay blank; a host without a
        // measurement shows a dash.
        S = r.Parent < 0 ? "" : r.Latency < 0 ? "\xE2\x80\x94" : std::to_string(r.Latency) + " ms";
        break;
      case 4:
        S = r.Loss;
        break;
      default:
        S.clear();
    }
  };
  Tree.OnPaintText = [](TArborixBaseTree* T, TLumoraDrawingCanvas& C, PArborixNode Node, TColumnIndex Column,
                        TArborixTextType) {
    const TDemoRow& r = kRows[*T->GetNodeData<intptr_t>(Node)];
    if (r.Parent < 0) C.Font().Style |= dfsBold;
    // Selected rows are left out, so the status colours are not drawn on top of the selection's
    // background.
    if (Column == 2 && !Node->Has(vsSelected)) {
      if (std::strcmp(r.Status, "Offline") == 0) C.Font().Color = TLumoraWebColor::Create(0xE7, 0x53, 0x29);
      if (std::strcmp(r.Status, "Degraded") == 0) C.Font().Color = TLumoraWebColor::Create(0xC6, 0x8A, 0x00);
      if (std::strcmp(r.Status, "Online") == 0) C.Font().Color = TLumoraWebColor::Create(0x1E, 0x9E, 0x53);
    }
  };
  Tree.OnCompareNodes = [](TArborixBaseTree* T, PArborixNode A, PArborixNode B, TColumnIndex Column,
                           int32_t& R) {
    const TDemoRow& a = kRows[*T->GetNodeData<intptr_t>(A)];
    const TDemoRow& b = kRows[*T->GetNodeData<intptr_t>(B)];
    // Latencies compare as numbers, since as text "9" would come after "187". The unmeasured -1
    // ranks below every real value, so in descending order the Servers group reads 187, 14, 12, 9
    // and then the offline host.
    if (Column == 3)
      R = a.Latency - b.Latency;
    else
      R = std::strcmp(Column == 1   ? a.Address
                      : Column == 2 ? a.Status
                                    : a.Host,
                      Column == 1   ? b.Address
                      : Column == 2 ? b.Status
                                    : b.Host);
  };
  Tree.BeginUpdate();
  std::vector<PArborixNode> nodes;
  for (size_t i = 0; i < std::size(kRows); ++i) {
    PArborixNode parent = kRows[i].Parent < 0 ? nullptr : nodes[static_cast<size_t>(kRows[i].Parent)];
    // The index travels in the pointer argument and is never dereferenced; the callbacks read the
    // same bits back as an intptr_t.
    PArborixNode n = Tree.AddChild(parent, reinterpret_cast<void*>(static_cast<intptr_t>(i)));
    nodes.push_back(n);
  }
  Tree.EndUpdate();
  // Runs after the children exist, because ChildCount is what tells groups from hosts here.
  for (PArborixNode n : nodes)
    if (n->ChildCount > 0) Tree.SetExpanded(n, true);
  // Positions in nodes equal positions in kRows, so 3 is database-primary and 8 is
  // branch-office-gateway. Changing the table's order changes which rows are selected.
  Tree.SetSelected(nodes[3], true);
  Tree.SetSelected(nodes[8], true);
  Tree.SetFocusedNode(nodes[8]);
  header.SetSortColumn(3);
  header.SetSortDirection(sdDescending);
}

#ifdef PULSARIN_HAVE_WX
// Starts the widget library by hand, since this program has its own main, and blocks until the
// window is closed. Returns 1 if the library cannot start, for instance without a display.
int RunWindow() {
  int argc = 1;
  char name[] = "pulsarin-dev";
  char* argv[] = {name, nullptr};
  // The application object must be in place before wxEntryStart, which uses it; the library
  // deletes it during cleanup.
  wxApp::SetInstance(new wxApp());
  if (!wxEntryStart(argc, argv)) {
    std::fprintf(stderr, "cannot start the widget library (is there a display?)\n");
    return 1;
  }
  {
    // The frame and its children are created with new and never deleted here, because the library
    // destroys a window's children with it and a closed frame destroys itself.
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Pulsarin tree demo", wxDefaultPosition, wxSize(920, 480));
    auto* window = new TArborixTreeWindow(frame, std::make_unique<TArborixStringTree>());
    FillDemo(static_cast<TArborixStringTree&>(window->Tree()));
    window->Tree().ChangeDelay = 0;
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(window, 1, wxEXPAND);
    frame->SetSizer(sizer);
    frame->Show();
    window->SetFocus();
    wxTheApp->SetTopWindow(frame);
    // Deleting the top window ends the event loop, which lets OnRun return and the cleanup below
    // run.
    wxTheApp->SetExitOnFrameDelete(true);
    wxTheApp->OnRun();
  }
  wxEntryCleanup();
  return 0;
}
#endif

}  // namespace

int DevTreeDemo(std::span<char*> Args) {
  if (Args.size() == 1 && std::strcmp(Args[0], "--window") == 0) {
#ifdef PULSARIN_HAVE_WX
    return RunWindow();
#else
    std::fprintf(stderr, "this build has no widget library: no window\n");
    return 1;
#endif
  }
  // The size is checked first, so Args[0] exists when its first character is read. Refusing a
  // leading dash keeps a mistyped option from becoming the name of the output file.
  if (Args.size() != 1 || Args[0][0] == '-') {
    std::fprintf(stderr, "usage: pulsarin-dev tree-demo OUT.png | --window\n");
    return 2;
  }
  // Declared before the host so that it is destroyed after it; the host is attached to this tree
  // until its own end.
  TArborixStringTree tree;
  TArborixImageHost host(900, 420);
  host.Attach(tree);
  FillDemo(tree);
  if (!host.SavePng(Args[0])) {
    std::fprintf(stderr, "cannot write %s\n", Args[0]);
    return 1;
  }
  return 0;
}
