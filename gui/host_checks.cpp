// The probes dialog.
#include "gui/host_checks.h"

#include "base/format.h"
#include "core/host_check.h"
#include "core/lang.h"
#include "gui/common_tree.h"
#include "gui/form.h"
#include "gui/internal/form_util.h"
#include "gui/message_box.h"
#include "treeview/string_tree.h"
#include "treeview/wx/tree_window.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

namespace {

// A path goes into the request line as it is: a blank or a control character would end it early and let the
// rest be read as more of the request.
bool PathIsSafe(const std::string& Path) {
  // The cast matters where char is signed: the bytes of a UTF-8 letter such as é would be negative
  // there, fall below 33 and make the path fail. 32 is the blank and is refused, 33 is "!" and
  // passes. An empty path passes too.
  return std::none_of(Path.begin(), Path.end(), [](char C) { return static_cast<unsigned char>(C) < 33; });
}

// The dialog. Working state: its own copy of the probes, the host address for the targets, and Updating_
// while the detail fields are being filled (their change handlers then do nothing).
class TfmHostChecks : public TForm<wxDialog> {
 public:
  // FormCreate has to run first, because everything after it writes to the controls and to Tree_.
  // The list is built only once Checks_ is filled, since RebuildList takes the number of rows from
  // it.
  TfmHostChecks(wxWindow* Owner, const THostChecks& Checks, const std::string& HostAddress)
      : TForm<wxDialog>(Owner, wxID_ANY, Translate("Probes"), wxDefaultPosition, wxDefaultSize,
                        wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, "fmHostChecks") {
    FormCreate();
    Checks_.AssignKeepingState(Checks);
    // An event raised by this fill ends in IntervalChange, which returns while the flag is set, so
    // showing the interval cannot write it back into the copy.
    Updating_ = true;
    seInterval->SetValue(Checks_.Interval);
    Updating_ = false;
    HostAddress_ = HostAddress;
    std::string caption = GetLanguage().Translate("Probes");
    if (!HostAddress.empty()) caption += " - " + HostAddress;
    SetTitle(ToWx(caption));
    RebuildList();
    // With no probes there is no row 0; SelectRow then selects nothing and its call of
    // stChecksChange disables the detail fields.
    SelectRow(0);
    CentreOnParent();
  }

  const THostChecks& Checks() const { return Checks_; }

 private:
  void FormCreate() {
    auto* top = new wxBoxSizer(wxVERTICAL);
    const int gap = FromDIP(12);
    auto tree = std::make_unique<TCommonStringTree>();
    // The plain pointer is taken before the move, which hands the tree to the window and leaves
    // the local pointer null.
    Tree_ = tree.get();
    stChecks =
        new TArborixTreeWindow(this, std::move(tree), wxID_ANY, wxDefaultPosition, FromDIP(wxSize(420, 150)));
    stChecks->SetName("stChecks");
    TArborixHeader& header = Tree_->Header();
    // The order of the two Add calls fixes the column numbers that stChecksGetText tests: 0 is the
    // type, anything else the target.
    TArborixColumn* type = header.Columns().Add();
    type->SetText(GetLanguage().Translate("Type"));
    type->SetWidth(FromDIP(90));
    TArborixColumn* target = header.Columns().Add();
    target->SetText(GetLanguage().Translate("Target"));
    target->SetWidth(FromDIP(300));
    header.SetAutoSizeIndex(1);
    // The visible header and nothing else of the shared features; the columns fill the width as in every
    // other list.
    Tree_->SetFeatures({tfHeaderVisible});
    auto& o = Tree_->StringTreeOptions();
    o.SetPaintOptions(o.PaintOptions() - toShowTreeLines - toShowButtons - toShowRootTreeLines);
    o.SetSelectionOptions(o.SelectionOptions() + toFullRowSelect);
    Tree_->SetEmptyListMessage(
        GetLanguage().Translate("Add an optional TCP or HTTP/S probe to test this host"));
    // The dialog grows for the hint where its translation is longer than the list is wide.
    stChecks->SetMinSize(wxSize(
        std::max(FromDIP(420), EmptyMessageWindowWidth(*stChecks, *Tree_, FromDIP(12))), FromDIP(150)));
    Tree_->OnGetText = [this](TArborixBaseTree*, PArborixNode Node, TColumnIndex Column, TArborixTextType,
                              std::string& Text) { stChecksGetText(Node, Column, Text); };
    // The detail fields follow the focused row, and the selection event is bound as well. One
    // click may raise both; the second run only fills the fields again from the same probe.
    Tree_->OnFocusChanged = [this](TArborixBaseTree*, PArborixNode, TColumnIndex) { stChecksChange(); };
    Tree_->OnChange = [this](TArborixBaseTree*, PArborixNode) { stChecksChange(); };
    top->Add(stChecks, 1, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, gap);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    btAdd = MakeButton(this, "btAdd", Translate("Add"));
    btRemove = MakeButton(this, "btRemove", Translate("Remove"));
    row->Add(btAdd);
    row->Add(btRemove, 0, wxLEFT, FromDIP(8));
    row->AddStretchSpacer();
    row->Add(MakeLabel(this, "lbInterval", Translate("Interval (sec)")), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT,
             FromDIP(8));
    // The limits are one second and one day (86400 s). The 30 is only a start value; the
    // constructor replaces it with the interval of the probes.
    seInterval = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                wxSP_ARROW_KEYS, 1, 86400, 30, "seInterval");
    row->Add(seInterval);
    top->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(8));

    pmAdd = std::make_unique<wxMenu>();
    pmiAddTcp = pmAdd->Append(wxID_ANY, Translate("TCP port"));
    pmiAddHttp = pmAdd->Append(wxID_ANY, Translate("HTTP/S"));

    gbDetail =
        new wxStaticBox(this, wxID_ANY, Translate("HTTP/S"), wxDefaultPosition, wxDefaultSize, 0, "gbDetail");
    auto* detail = new wxStaticBoxSizer(gbDetail, wxVERTICAL);
    // Both panels sit in the same box sizer and are both visible when SetSizerAndFit measures the
    // dialog, so its first size has room for either. Later stChecksChange shows one and hides the
    // other.
    pnTcp = new wxPanel(gbDetail, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "pnTcp");
    auto* tcp = new wxFlexGridSizer(2, FromDIP(6), FromDIP(8));
    tcp->Add(MakeLabel(pnTcp, "lbTcpPort", Translate("Port")), 0, wxALIGN_CENTER_VERTICAL);
    seTcpPort = new wxSpinCtrl(pnTcp, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxSP_ARROW_KEYS, 1, 65535, 443, "seTcpPort");
    tcp->Add(seTcpPort);
    pnTcp->SetSizer(tcp);
    pnHttp = new wxPanel(gbDetail, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "pnHttp");
    auto* http = new wxFlexGridSizer(4, FromDIP(6), FromDIP(8));
    // The grid is filled row by row as label, field, label, field: protocol and path, port and
    // method, status and contained text. Column 3, counted from 0, therefore holds the two long
    // text fields and takes the spare width.
    http->AddGrowableCol(3);
    cmbScheme = new wxChoice(pnHttp, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                             wxDefaultValidator, "cmbScheme");
    // The position of an entry is its meaning: stChecksChange and DetailChange treat index 1 as
    // HTTPS and anything else as HTTP, so a new or moved entry needs changes in both.
    cmbScheme->Append("HTTP");
    cmbScheme->Append("HTTPS");
    seHttpPort = new wxSpinCtrl(pnHttp, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                wxSP_ARROW_KEYS, 1, 65535, 80, "seHttpPort");
    lePath = new wxTextCtrl(pnHttp, wxID_ANY, "/", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                            "lePath");
    cmbMethod = new wxChoice(pnHttp, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                             wxDefaultValidator, "cmbMethod");
    // As with the scheme, the index is what counts: 1 is HEAD, anything else GET.
    cmbMethod->Append("GET");
    cmbMethod->Append("HEAD");
    seStatus = new wxSpinCtrl(pnHttp, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                              wxSP_ARROW_KEYS, 100, 599, 200, "seStatus");
    leContains = new wxTextCtrl(pnHttp, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0,
                                wxDefaultValidator, "leContains");
    leContains->SetHint(Translate("Optional"));
    http->Add(MakeLabel(pnHttp, "lbScheme", Translate("Protocol")), 0, wxALIGN_CENTER_VERTICAL);
    http->Add(cmbScheme);
    http->Add(MakeLabel(pnHttp, "lbPath", Translate("Path")), 0, wxALIGN_CENTER_VERTICAL);
    http->Add(lePath, 1, wxEXPAND);
    http->Add(MakeLabel(pnHttp, "lbHttpPort", Translate("Port")), 0, wxALIGN_CENTER_VERTICAL);
    http->Add(seHttpPort);
    http->Add(MakeLabel(pnHttp, "lbMethod", Translate("Method")), 0, wxALIGN_CENTER_VERTICAL);
    http->Add(cmbMethod);
    http->Add(MakeLabel(pnHttp, "lbStatus", Translate("Status")), 0, wxALIGN_CENTER_VERTICAL);
    http->Add(seStatus);
    http->Add(MakeLabel(pnHttp, "lbContains", Translate("Contains")), 0, wxALIGN_CENTER_VERTICAL);
    http->Add(leContains, 1, wxEXPAND);
    pnHttp->SetSizer(http);
    detail->Add(pnTcp, 0, wxEXPAND | wxALL, FromDIP(4));
    detail->Add(pnHttp, 0, wxEXPAND | wxALL, FromDIP(4));
    top->Add(detail, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, gap);

    btOK = MakeButton(this, "btOK", Translate("OK"));
    // The standard id lets wxDialog end the modal loop itself, for Escape too, so no handler is
    // bound for this button.
    btCancel = new wxButton(this, wxID_CANCEL, Translate("Cancel"), wxDefaultPosition, wxDefaultSize, 0,
                            wxDefaultValidator, "btCancel");
    btOK->SetDefault();
    top->Add(ButtonRow({btOK, btCancel}, this), 0, wxEXPAND | wxALL, gap);
    SetSizerAndFit(top);

    cmbScheme->SetSelection(0);
    cmbMethod->SetSelection(0);

    // The handlers are bound after the controls have their start values. Arrow clicks and typed
    // text arrive as different events, so both are bound; when both come for one change, the same
    // value is just stored twice.
    seInterval->Bind(wxEVT_SPINCTRL, [this](wxCommandEvent&) { IntervalChange(); });
    seInterval->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { IntervalChange(); });
    for (wxSpinCtrl* s : {seTcpPort, seHttpPort, seStatus}) {
      s->Bind(wxEVT_SPINCTRL, [this](wxCommandEvent&) { DetailChange(); });
      s->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { DetailChange(); });
    }
    lePath->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { DetailChange(); });
    leContains->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { DetailChange(); });
    cmbMethod->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { DetailChange(); });
    cmbScheme->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { SchemeChange(); });
    btAdd->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { btAddClick(); });
    // The menu is popped up on the dialog, so its command events arrive here; the generated item
    // ids tell the two kinds apart.
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { AddProbe(ckTcp); }, pmiAddTcp->GetId());
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { AddProbe(ckHttp); }, pmiAddHttp->GetId());
    btRemove->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { btRemoveClick(); });
    btOK->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { btOKClick(); });
  }

  // The probe of the focused row, or null.
  THostCheck* Selected() const {
    const PArborixNode node = Tree_->FocusedNode();
    // Root nodes are numbered in the order of Items, so the node index is the probe index. The
    // bound check covers the moment in btRemoveClick when a probe is already erased but the tree
    // still has its row.
    if (!node || node->Index >= static_cast<uint32_t>(Checks_.Count())) return nullptr;
    return Checks_.Items[node->Index].get();
  }

  // Walks from the first node, which gives the right row because the list has no child nodes. The
  // result is null when Index is past the end.
  PArborixNode Row(int Index) {
    PArborixNode node = Tree_->GetFirst();
    for (int i = 0; node && i < Index; ++i) node = Tree_->GetNext(node);
    return node;
  }

  // Call this after Checks_ has changed. Going through 0 drops the old nodes, so a node pointer
  // taken before is no longer valid, and callers follow with SelectRow to choose a row again.
  void RebuildList() {
    Tree_->SetRootNodeCount(0);
    Tree_->SetRootNodeCount(static_cast<uint32_t>(Checks_.Count()));
  }

  // An Index of -1, or one past the end, leaves nothing selected. The closing call updates the
  // detail fields even when the tree raises no event, as may happen with an empty list.
  void SelectRow(int Index) {
    Tree_->ClearSelection();
    if (PArborixNode node = Index >= 0 ? Row(Index) : nullptr) {
      Tree_->SetSelected(node, true);
      Tree_->SetFocusedNode(node);
      Tree_->ScrollIntoView(node, false);
    }
    stChecksChange();
  }

  void stChecksGetText(PArborixNode Node, TColumnIndex Column, std::string& Text) {
    if (!Node || Node->Index >= static_cast<uint32_t>(Checks_.Count())) return;
    const THostCheck& c = *Checks_.Items[Node->Index];
    if (Column == 0)
      Text = c.Kind == ckTcp ? "TCP" : c.Scheme == csHttps ? "HTTPS" : "HTTP";
    else
      Text = c.TargetText(HostAddress_.empty() ? GetLanguage().Translate("this host") : HostAddress_);
  }

  // Copies the focused probe into the fields, the opposite direction of DetailChange. Without a
  // probe the fields are disabled and keep their last contents.
  void stChecksChange() {
    const THostCheck* c = Selected();
    gbDetail->Enable(c != nullptr);
    pnTcp->Enable(c != nullptr);
    pnHttp->Enable(c != nullptr);
    btRemove->Enable(c != nullptr);
    if (!c) return;
    // DetailChange stores all fields of the probe at once. Without the flag, an event from setting
    // the port could run it while the path field still shows the previous probe's path, and that
    // path would end up in this probe.
    Updating_ = true;
    if (c->Kind == ckHttp) {
      gbDetail->SetLabel(Translate("HTTP/S"));
      pnTcp->Hide();
      pnHttp->Show();
      cmbScheme->SetSelection(c->Scheme == csHttps ? 1 : 0);
      seHttpPort->SetValue(c->Port);
      // ChangeValue, unlike SetValue, sends no text event.
      lePath->ChangeValue(ToWx(c->Path));
      cmbMethod->SetSelection(c->Method == cmHead ? 1 : 0);
      seStatus->SetValue(c->ExpectedStatus);
      leContains->ChangeValue(ToWx(c->Contains));
    } else {
      gbDetail->SetLabel(Translate("TCP port"));
      pnHttp->Hide();
      pnTcp->Show();
      seTcpPort->SetValue(c->Port);
    }
    Updating_ = false;
    // The swapped panels differ in size, so the sizers have to place the contents again.
    Layout();
  }

  void DetailChange() {
    if (Updating_) return;
    THostCheck* c = Selected();
    if (!c) return;
    if (c->Kind == ckTcp) {
      c->Port = seTcpPort->GetValue();
    } else {
      c->Scheme = cmbScheme->GetSelection() == 1 ? csHttps : csHttp;
      c->Port = seHttpPort->GetValue();
      c->Path = FromWx(lePath->GetValue());
      c->Method = cmbMethod->GetSelection() == 1 ? cmHead : cmGet;
      c->ExpectedStatus = seStatus->GetValue();
      c->Contains = FromWx(leContains->GetValue());
    }
    // The row's text is not stored in the tree; repainting the node asks stChecksGetText again,
    // which reads the changed probe.
    Tree_->InvalidateNode(Tree_->FocusedNode());
  }

  // A port left at the old scheme's default follows the scheme; a port the user chose stays.
  void SchemeChange() {
    if (Updating_) return;
    const THostCheck* c = Selected();
    if (!c) return;
    // Must be read before DetailChange, which overwrites the probe's scheme. With defaults of 80
    // for HTTP and 443 for HTTPS, switching a probe at 80 to HTTPS gives 443, while one at 8080
    // keeps 8080.
    const bool wasDefault = seHttpPort->GetValue() == DefaultSchemePort(c->Scheme);
    DetailChange();
    if (wasDefault) {
      // The flag mutes events from the new port value; the explicit DetailChange after it then
      // stores the port once.
      Updating_ = true;
      seHttpPort->SetValue(DefaultSchemePort(Selected()->Scheme));
      Updating_ = false;
      DetailChange();
    }
  }

  void IntervalChange() {
    if (Updating_) return;
    Checks_.Interval = seInterval->GetValue();
  }

  void btAddClick() {
    // The button is a direct child of the dialog, so its rectangle is already in the coordinates
    // that PopupMenu expects; the menu opens just below it.
    const wxRect r = btAdd->GetRect();
    PopupMenu(pmAdd.get(), r.GetLeft(), r.GetBottom() + 1);
  }

  // The focus is set last because SelectRow makes the panel for this kind visible, and a field in
  // a hidden panel cannot take the focus.
  void AddProbe(TCheckKind Kind) {
    Checks_.Add(Kind);
    RebuildList();
    SelectRow(Checks_.Count() - 1);
    if (Kind == ckHttp)
      lePath->SetFocus();
    else
      seTcpPort->SetFocus();
  }

  void btRemoveClick() {
    const PArborixNode node = Tree_->FocusedNode();
    if (!node || !Selected()) return;
    // The index is copied because RebuildList destroys the node. Of three probes, removing index 0
    // selects the new row 0, and removing index 2 selects row 1; removing the only probe gives -1,
    // so nothing is selected.
    const int index = static_cast<int>(node->Index);
    Checks_.Items.erase(Checks_.Items.begin() + index);
    RebuildList();
    SelectRow(std::min(index, Checks_.Count() - 1));
  }

  // Stops at the first probe that fails, selects its row so that its fields are visible behind the
  // message, and keeps the dialog open.
  void btOKClick() {
    for (int i = 0; i < Checks_.Count(); ++i) {
      const THostCheck& c = *Checks_.Items[static_cast<size_t>(i)];
      std::string error;
      // The path and text rules concern HTTP probes only; a HEAD response has no body in which
      // text could be found. A probe that passes them is compared with the earlier ones, so each
      // pair is tested once and the later one is reported: if 0 and 2 are equal, row 2 is
      // selected.
      if (c.Kind == ckHttp && !PathIsSafe(c.Path))
        error = GetLanguage().Translate("The path cannot contain blanks or control characters.");
      else if (c.Kind == ckHttp && !c.Contains.empty() && c.Method == cmHead)
        error = GetLanguage().Translate("Response text needs GET.");
      else
        for (int j = 0; j < i && error.empty(); ++j)
          if (c.SameConfig(*Checks_.Items[static_cast<size_t>(j)]))
            error = GetLanguage().Translate("Duplicate probe.");
      if (!error.empty()) {
        SelectRow(i);
        ShowErrorBox(error, GetLanguage().Translate("Validation Error"));
        return;
      }
    }
    EndModal(wxID_OK);
  }

  THostChecks Checks_;
  std::string HostAddress_;
  bool Updating_ = false;
  TCommonStringTree* Tree_ = nullptr;
  TArborixTreeWindow* stChecks = nullptr;
  wxButton* btAdd = nullptr;
  wxButton* btRemove = nullptr;
  wxSpinCtrl* seInterval = nullptr;
  // A popup menu has no parent window that would delete it, so the dialog owns it; the two items
  // belong to the menu.
  std::unique_ptr<wxMenu> pmAdd;
  wxMenuItem* pmiAddTcp = nullptr;
  wxMenuItem* pmiAddHttp = nullptr;
  wxStaticBox* gbDetail = nullptr;
  wxPanel* pnTcp = nullptr;
  wxPanel* pnHttp = nullptr;
  wxSpinCtrl* seTcpPort = nullptr;
  wxChoice* cmbScheme = nullptr;
  wxSpinCtrl* seHttpPort = nullptr;
  wxTextCtrl* lePath = nullptr;
  wxChoice* cmbMethod = nullptr;
  wxSpinCtrl* seStatus = nullptr;
  wxTextCtrl* leContains = nullptr;
  wxButton* btOK = nullptr;
  wxButton* btCancel = nullptr;
};

}  // namespace

// The caller's probes change only after OK, when every probe has passed the checks in btOKClick.
// On any other result the edits vanish with the form and the return value is false.
bool HostChecksDialog(wxWindow* Owner, THostChecks& Checks, const std::string& HostAddress) {
  TfmHostChecks form(Owner, Checks, HostAddress);
  if (form.ShowModal() != wxID_OK) return false;
  Checks.AssignKeepingState(form.Checks());
  return true;
}
