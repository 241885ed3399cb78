// Actions and their bindings to menus, buttons and shortcuts.
#include "render/view/wx/actions.h"

#include "base/log.h"

#include <wx/accel.h>
#include <wx/anybutton.h>
#include <wx/menu.h>
#include <wx/window.h>

#include <exception>
#include <stdexcept>

namespace {

constexpr int kIdBlock = 1000;  // identifiers reserved per list

void RunLogged(const std::function<void(TLumoraAction&)>& Fn, TLumoraAction& A, const char* What) {
  // Calling an empty std::function would throw, and a missing handler would then be logged as an
  // error; it is simply skipped.
  if (!Fn) return;
  try {
    Fn(A);
  } catch (const std::exception& e) {
    LogError(std::string("action ") + What + " " + A.Name(), e.what());
  } catch (...) {
    LogError(std::string("action ") + What + " " + A.Name(), "unknown exception");
  }
}

wxString MenuLabel(const TLumoraAction& A) {
  wxString label = wxString::FromUTF8(A.Caption());
  const std::string shortcut = ShortCutToText(A.ShortCut());
  // wxWidgets reads the text after a tab in a menu label as the item's accelerator, so the tab is
  // added only when there is a shortcut.
  if (!shortcut.empty()) label += "\t" + wxString::FromUTF8(shortcut);
  return label;
}

}  // namespace

// Siblings are cleared through Checked_ directly, so no further group handling is triggered. Group
// 0 means no group. Unchecking touches only this action, which can leave a group with nothing
// checked.
void TLumoraAction::SetChecked(bool Value) {
  if (Value && GroupIndex_ != 0 && List_)
    for (const auto& other : List_->Actions_)
      if (other.get() != this && other->GroupIndex_ == GroupIndex_) other->Checked_ = false;
  Checked_ = Value;
}

bool TLumoraAction::Execute() {
  if (!Enabled_) return false;
  // The state changes before the handler runs, so OnExecute sees the new Checked value. It also
  // changes when there is no handler and the result is false. A group member is always set to
  // true, so executing it again keeps it checked.
  if (AutoCheck_) SetChecked(GroupIndex_ != 0 ? true : !Checked_);
  if (!OnExecute) return false;
  RunLogged(OnExecute, *this, "execute");
  // Also reached when the handler threw, because RunLogged swallows the exception; true means the
  // handler was called, not that it succeeded.
  return true;
}

void TLumoraAction::Update() { RunLogged(OnUpdate, *this, "update"); }

TLumoraActionList::TLumoraActionList(wxWindow* Owner) : Owner_(Owner) {
  // Reserving one consecutive block lets three range bindings cover actions added later, with no
  // binding per action.
  FirstId_ = wxWindow::NewControlId(kIdBlock);
  LastId_ = FirstId_ + kIdBlock - 1;
  if (Owner_) {
    Owner_->Bind(wxEVT_MENU, &TLumoraActionList::OnCommand, this, FirstId_, LastId_);
    Owner_->Bind(wxEVT_BUTTON, &TLumoraActionList::OnCommand, this, FirstId_, LastId_);
    Owner_->Bind(wxEVT_UPDATE_UI, &TLumoraActionList::OnUpdateUI, this, FirstId_, LastId_);
  }
}

// The bindings hold a pointer to this list, so they are removed with the same arguments as in the
// constructor, and before the identifiers are released for reuse.
TLumoraActionList::~TLumoraActionList() {
  if (Owner_) {
    Owner_->Unbind(wxEVT_MENU, &TLumoraActionList::OnCommand, this, FirstId_, LastId_);
    Owner_->Unbind(wxEVT_BUTTON, &TLumoraActionList::OnCommand, this, FirstId_, LastId_);
    Owner_->Unbind(wxEVT_UPDATE_UI, &TLumoraActionList::OnUpdateUI, this, FirstId_, LastId_);
  }
  wxWindow::UnreserveControlId(FirstId_, kIdBlock);
}

TLumoraAction& TLumoraActionList::Add(std::string_view Name, std::string_view Caption,
                                      const TLumoraShortCut& ShortCut) {
  // For a known name, the new caption and shortcut are ignored and the existing action is returned
  // unchanged.
  if (TLumoraAction* existing = Find(Name)) return *existing;
  if (static_cast<int>(Actions_.size()) >= kIdBlock) throw std::length_error("too many actions in one list");
  // The identifier is the first one plus the index in Actions_. FindById relies on this, so
  // actions must not be removed or reordered.
  const int id = FirstId_ + static_cast<int>(Actions_.size());
  // Each action is allocated separately, so references handed out stay valid when the vector
  // grows. The private constructor rules out std::make_unique.
  Actions_.push_back(std::unique_ptr<TLumoraAction>(new TLumoraAction(this, std::string(Name), id)));
  TLumoraAction& a = *Actions_.back();
  a.SetCaption(Caption);
  a.SetShortCut(ShortCut);
  return a;
}

TLumoraAction* TLumoraActionList::Find(std::string_view Name) {
  for (const auto& a : Actions_)
    if (a->Name() == Name) return a.get();
  return nullptr;
}

TLumoraAction* TLumoraActionList::FindById(int Id) {
  // Reserved identifiers that have no action yet fall outside the vector and give null, and the
  // event handlers then skip the event.
  const int i = Id - FirstId_;
  return i >= 0 && i < static_cast<int>(Actions_.size()) ? Actions_[i].get() : nullptr;
}

void TLumoraActionList::UpdateAll() {
  for (const auto& a : Actions_) a->Update();
}

// The kind is fixed when the item is created, so set GroupIndex and AutoCheck before calling this.
// A plain item cannot be checked, hence the test before Check.
wxMenuItem* TLumoraActionList::AppendMenuItem(wxMenu* Menu, TLumoraAction& Action) {
  const wxItemKind kind = Action.GroupIndex() != 0
                              ? wxITEM_RADIO
                              : (Action.AutoCheck() || Action.Checked() ? wxITEM_CHECK : wxITEM_NORMAL);
  wxMenuItem* item = Menu->Append(Action.Id(), MenuLabel(Action), wxString::FromUTF8(Action.Hint()), kind);
  item->Enable(Action.Enabled());
  if (kind != wxITEM_NORMAL) item->Check(Action.Checked());
  return item;
}

void TLumoraActionList::BindButton(wxAnyButton* Button, TLumoraAction& Action) {
  // Taking over the action's identifier brings the button's click and update-UI events into the
  // range bound on the owner. For a button with another parent, OnCommand is bound directly and
  // doesn't skip a known action's event, so the owner can't run it a second time. That binding
  // captures the list, which must outlive the button's last click.
  Button->SetId(Action.Id());
  Button->SetLabel(wxString::FromUTF8(Action.Caption()));
  Button->SetToolTip(wxString::FromUTF8(Action.Hint()));
  Button->Enable(Action.Enabled());
  Button->SetInitialSize();  // sized for the caption
  // A button that is not a child of the owner sends its click to its own parent chain: pass it on.
  if (Button->GetParent() != Owner_) Button->Bind(wxEVT_BUTTON, [this](wxCommandEvent& E) { OnCommand(E); });
}

// Takes a snapshot that replaces the owner's previous table; call it again after adding actions or
// changing shortcuts.
void TLumoraActionList::InstallShortcuts() {
  if (!Owner_) return;
  std::vector<wxAcceleratorEntry> entries;
  for (const auto& a : Actions_) {
    const TLumoraShortCut& s = a->ShortCut();
    const int code = WxCodeFromKey(s.Key);
    // Actions without a key, or whose key has no wxWidgets code, get no entry.
    if (s.Key == 0 || code == 0) continue;
    int flags = wxACCEL_NORMAL;
    if (s.Shift.Contains(ssCtrl)) flags |= wxACCEL_CTRL;
    if (s.Shift.Contains(ssAlt)) flags |= wxACCEL_ALT;
    if (s.Shift.Contains(ssShift)) flags |= wxACCEL_SHIFT;
    entries.emplace_back(flags, code, a->Id());
  }
  Owner_->SetAcceleratorTable(wxAcceleratorTable(static_cast<int>(entries.size()), entries.data()));
}

void TLumoraActionList::OnCommand(wxCommandEvent& Event) {
  TLumoraAction* a = FindById(Event.GetId());
  if (!a) {
    Event.Skip();
    return;
  }
  // OnUpdate may disable the action, so it has to run before Execute tests Enabled_. The event
  // counts as handled even if Execute declines.
  a->Update();  // a shortcut may fire without a menu having asked first
  a->Execute();
}

void TLumoraActionList::OnUpdateUI(wxUpdateUIEvent& Event) {
  TLumoraAction* a = FindById(Event.GetId());
  if (!a) {
    Event.Skip();
    return;
  }
  // OnUpdate must run before the state is copied into the event, or the controls would show the
  // values from the previous round.
  a->Update();
  Event.Enable(a->Enabled());
  Event.Show(a->Visible());
  if (a->AutoCheck() || a->GroupIndex() != 0 || a->Checked()) Event.Check(a->Checked());
  // Menus show the shortcut beside the caption; buttons only the caption.
  Event.SetText(dynamic_cast<wxAnyButton*>(Event.GetEventObject()) ? wxString::FromUTF8(a->Caption())
                                                                   : MenuLabel(*a));
}
