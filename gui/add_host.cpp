// The host dialog.
#include "gui/add_host.h"

#include "base/format.h"
#include "base/strings.h"
#include "core/host_check.h"
#include "core/host_manager.h"
#include "core/lang.h"
#include "core/settings.h"
#include "core/types.h"
#include "gui/form.h"
#include "gui/host_checks.h"
#include "gui/internal/form_util.h"
#include "gui/message_box.h"
#include "gui/tag_bar_helpers.h"
#include "render/view/wx/queued_calls.h"
#include "render/view/wx/tag_bar.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

// Runs one modal dialog for adding, duplicating and editing a host. The constructor builds the
// controls and fills them with defaults, LoadFrom replaces those with a host's values, and
// btOKClick lets the dialog close with OK once the input passes its checks. The free functions at
// the end then save in a fixed order: StoreInto, the host manager's UpdateHost, then SetHostTags,
// because StoreInto leaves the tags out. Probes are edited in the dialog's own copy, so Cancel
// leaves the host as it was. The assertion ties the dialog's tag limit to the core's.
static_assert(kHostTagLimit == static_cast<int>(kMaxHostTags));

namespace {

// A target is one word: blanks and control characters (a pasted tab or line break) have no place in it.
bool TargetHasBlanks(const std::string& Target) {
  // The cast keeps UTF-8 bytes out of the blanks: where char is signed, the byte 0xC3 is -61 and
  // would pass as below 33, but after the cast it is 195. A space (32) counts as a blank, '!' (33)
  // does not.
  return std::any_of(Target.begin(), Target.end(), [](char C) { return static_cast<unsigned char>(C) < 33; });
}

class TfmAddHost : public TForm<wxDialog> {
 public:
  explicit TfmAddHost(wxWindow* Owner)
      : TForm<wxDialog>(Owner, wxID_ANY, Translate("Add Host"), wxDefaultPosition, wxDefaultSize,
                        wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, "fmAddHost") {
    FormCreate();
  }

  // Edit mode: the caption and the OK button say so.
  void SetEditMode() {
    SetTitle(Translate("Edit Host"));
    btOK->SetLabel(Translate("Save"));
  }

  // The host's values, its probes copied under the host manager's lock.
  void LoadFrom(THost& Host) {
    THostManager& hm = GetHostManager();
    hm.Lock();
    // The dialog works on this copy from here on. The caption update has to follow it, since it
    // shows the copy's count.
    Checks_.AssignKeepingState(Host.Checks);
    hm.Unlock();
    UpdateChecksCaption();
    // ChangeValue sends no text event, unlike SetValue, so the handler bound in FormCreate does
    // not run. That is why leAddressChange is called by hand at the end, once the target is in
    // place.
    leAddress->ChangeValue(ToWx(Host.Address));
    leDisplayName->ChangeValue(ToWx(Host.DisplayName));
    cbUseCustomSettings->SetValue(Host.UseCustomSettings);
    if (Host.UseCustomSettings) {
      // A threshold of 0 means the host has none of its own, and the field then keeps the
      // program-wide value FormCreate put there. With Good 0 and Degraded 300 stored, the dialog
      // shows the general Good value beside 300.
      if (Host.ThresholdGood > 0) seThresholdGood->SetValue(Host.ThresholdGood);
      if (Host.ThresholdDegraded > 0) seThresholdDegraded->SetValue(Host.ThresholdDegraded);
      if (Host.ThresholdCritical > 0) seThresholdCritical->SetValue(Host.ThresholdCritical);
    }
    // Setting a check box from code raises no event, so the panel is brought in line with the box
    // here.
    cbUseCustomSettingsChange();
    FillTagBar(*tgHost, &Host.TagIDs);
    leAddressChange();
  }

  // The dialog's values into the host, under the host manager's lock.
  void StoreInto(THost& Host) {
    THostManager& hm = GetHostManager();
    hm.Lock();
    Host.Checks.AssignKeepingState(Checks_);
    const std::string target = Target();
    // The resolved address belongs to the old target, so it is dropped when the target changes and
    // kept when, say, just the display name was edited. The comparison must come before
    // Host.Address is assigned, or it would find both equal.
    if (target != Host.Address) {
      Host.ResolvedAddress.clear();
      Host.Unresolved = false;
    }
    Host.Address = target;
    Host.DisplayName = DisplayName();
    Host.UseCustomSettings = cbUseCustomSettings->GetValue();
    // Without custom settings all three are stored as 0, the value LoadFrom skips. Numbers left in
    // the disabled fields therefore do not reach the host.
    Host.ThresholdGood = Host.UseCustomSettings ? seThresholdGood->GetValue() : 0;
    Host.ThresholdDegraded = Host.UseCustomSettings ? seThresholdDegraded->GetValue() : 0;
    Host.ThresholdCritical = Host.UseCustomSettings ? seThresholdCritical->GetValue() : 0;
    hm.Unlock();
  }

  // Trimmed on each call, so the OK button, the checks and the stored value agree: a field holding
  // nothing but blanks counts as empty.
  std::string Target() const { return std::string(Trim(FromWx(leAddress->GetValue()))); }
  std::string DisplayName() const { return std::string(Trim(FromWx(leDisplayName->GetValue()))); }
  std::vector<int32_t> CheckedTagIDs() const { return GetCheckedTagIDs(*tgHost); }

 private:
  // Builds the controls first, then sets the starting state by calling the update methods
  // directly, and binds the handlers last. The update methods use btOK, btChecks and
  // pnCustomSettings, so they cannot run before those exist.
  void FormCreate() {
    auto* top = new wxBoxSizer(wxVERTICAL);
    const int gap = FromDIP(12);
    top->Add(MakeLabel(this, "lbAddress", Translate("Target")), 0, wxLEFT | wxRIGHT | wxTOP, gap);
    leAddress = new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, FromDIP(wxSize(420, -1)), 0,
                               wxDefaultValidator, "leAddress");
    leAddress->SetHint(Translate("IP address or hostname"));
    leAddress->SetMaxLength(static_cast<unsigned long>(kMaxHostAddressLength));
    top->Add(leAddress, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(4));
    top->Add(MakeLabel(this, "lbDisplayName", Translate("Display name")), 0, wxLEFT | wxRIGHT | wxTOP, gap);
    leDisplayName = new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0,
                                   wxDefaultValidator, "leDisplayName");
    leDisplayName->SetHint(Translate("Optional"));
    leDisplayName->SetMaxLength(static_cast<unsigned long>(kMaxHostNameLength));
    top->Add(leDisplayName, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(4));

    top->Add(MakeLabel(this, "lbTags", Translate("Tags")), 0, wxLEFT | wxRIGHT | wxTOP, gap);
    tgHost = new TLumoraTagBar(this, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(420, 40)), "tgHost");
    tgHost->SetTagShape(tsRoundedRect);
    tgHost->SetScrollMode(smHorizontal);
    tgHost->SetShowBorder(true);
    tgHost->SetOptions(TLumoraTagBarOptions{tboShowAll, tboAllowCheck});
    // The bar keeps its fixed height and scrolls sideways, so a long list of tags does not stretch
    // the dialog.
    tgHost->SetAutoHeight(false);
    tgHost->SetMinSize(FromDIP(wxSize(420, 40)));
    tgHost->SetEmptyMessage(GetLanguage().Translate("No tags defined - add them in Settings"));
    top->Add(tgHost, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(4));

    cbUseCustomSettings =
        new wxCheckBox(this, wxID_ANY, Translate("Use custom latency thresholds"), wxDefaultPosition,
                       wxDefaultSize, 0, wxDefaultValidator, "cbUseCustomSettings");
    top->Add(cbUseCustomSettings, 0, wxLEFT | wxRIGHT | wxTOP, gap);
    // The threshold fields sit on a panel of their own because disabling a wx window disables its
    // children too: one Enable call switches the whole group.
    pnCustomSettings =
        new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "pnCustomSettings");
    auto* box = new wxStaticBox(pnCustomSettings, wxID_ANY, Translate("Latency Thresholds"),
                                wxDefaultPosition, wxDefaultSize, 0, "gbLatencyThresholds");
    auto* group = new wxStaticBoxSizer(box, wxVERTICAL);
    auto* grid = new wxFlexGridSizer(3, FromDIP(6), FromDIP(8));
    const TSettingsManager& settings = GetSettingsManager();
    // Adds one row of three cells (label, field, unit), matching the grid's three columns, and
    // returns the field. It starts at the program-wide setting, or at Default when none is stored.
    // The range begins at 1, which leaves 0 free to mean "no threshold" in the host.
    auto threshold = [&](const char* Label, const wxString& Caption, THostStatus Status, const char* Name,
                         const char* Key, int Default) {
      grid->Add(ThresholdLabel(box, Label, Caption, StatusColor(Status)), 0, wxALIGN_CENTER_VERTICAL);
      auto* spin = new wxSpinCtrl(box, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                  wxSP_ARROW_KEYS, 1, 10000, settings.ReadInteger(Key, Default), Name);
      spin->SetIncrement(10);
      grid->Add(spin);
      grid->Add(new wxStaticText(box, wxID_ANY, Translate("ms")), 0, wxALIGN_CENTER_VERTICAL);
      return spin;
    };
    seThresholdGood =
        threshold("lbThresholdGood", Translate("Good:"), hsOnline, "seThresholdGood", "THRESHOLD_GOOD", 50);
    seThresholdDegraded = threshold("lbThresholdDegraded", Translate("Degraded:"), hsDegraded,
                                    "seThresholdDegraded", "THRESHOLD_DEGRADED", 200);
    seThresholdCritical = threshold("lbThresholdCritical", Translate("Critical:"), hsOffline,
                                    "seThresholdCritical", "THRESHOLD_CRITICAL", 500);
    group->Add(grid, 0, wxALL, FromDIP(4));
    auto* panelSizer = new wxBoxSizer(wxVERTICAL);
    panelSizer->Add(group, 0, wxEXPAND);
    pnCustomSettings->SetSizer(panelSizer);
    top->Add(pnCustomSettings, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(4));

    btChecks = MakeButton(this, "btChecks", Translate("Probes"));
    btOK = MakeButton(this, "btOK", Translate("Add"));
    // wxDialog itself ends the modal loop for wxID_CANCEL, so this button needs no handler. OK has
    // one because its input must be checked first.
    btCancel = new wxButton(this, wxID_CANCEL, Translate("Cancel"), wxDefaultPosition, wxDefaultSize, 0,
                            wxDefaultValidator, "btCancel");
    btOK->SetDefault();
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(btChecks);
    row->AddStretchSpacer();
    row->Add(ButtonRow({btOK, btCancel}, this));
    top->Add(row, 0, wxEXPAND | wxALL, gap);
    SetSizerAndFit(top);

    UpdateChecksCaption();
    cbUseCustomSettingsChange();
    FillTagBar(*tgHost);
    leAddressChange();

    leAddress->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { leAddressChange(); });
    cbUseCustomSettings->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { cbUseCustomSettingsChange(); });
    tgHost->OnTagChecked = [this](TLumoraTagBarCore*, int32_t ID, bool Checked) {
      TagBarTagChecked(ID, Checked);
    };
    btChecks->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { btChecksClick(); });
    btOK->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { btOKClick(); });
    CentreOnParent();
  }

  void UpdateChecksCaption() {
    // With no probes the plain caption is used, with three it reads "Probes (3)". The label's
    // width changes with it, hence the new layout.
    btChecks->SetLabel(Checks_.Count() == 0
                           ? Translate("Probes")
                           : ToWx(Format(GetLanguage().Translate("Probes (%d)"), {Checks_.Count()})));
    Layout();
  }

  void leAddressChange() { btOK->Enable(!Target().empty()); }

  void cbUseCustomSettingsChange() { pnCustomSettings->Enable(cbUseCustomSettings->GetValue()); }

  void TagBarTagChecked(int32_t ID, bool Checked) {
    // Unticking cannot exceed the limit. It also ends the matter at once should the SetTagChecked
    // call below come back here.
    if (!Checked) return;
    std::vector<int32_t> checked;
    tgHost->GetCheckedIds(checked);
    // Eight ticked tags pass. At nine the tick just made is taken back and the earlier eight stay.
    if (static_cast<int>(checked.size()) <= kHostTagLimit) return;
    tgHost->SetTagChecked(ID, false);
    // Shown once the tag bar has finished with the click.
    Calls_.Queue([] {
      ShowInfoBox(Format(GetLanguage().Translate("Maximum %d tags per host."), {kHostTagLimit}),
                  GetLanguage().Translate("Tag limit"));
    });
  }

  void btChecksClick() {
    // The probes dialog works on Checks_, not on a host. Its changes reach the host in StoreInto,
    // after OK.
    if (HostChecksDialog(this, Checks_, Target())) UpdateChecksCaption();
  }

  void btOKClick() {
    const std::string target = Target();
    const std::string title = GetLanguage().Translate("Validation Error");
    // Reports one problem and puts the focus on its field. Returning through it skips EndModal, so
    // the dialog stays open with the input intact.
    auto fail = [&](wxWindow* Field, const char* Text) {
      ShowErrorBox(GetLanguage().Translate(Text), title);
      Field->SetFocus();
    };
    if (target.empty()) return fail(leAddress, LangKey("Please enter an address or hostname."));
    if (TargetHasBlanks(target)) return fail(leAddress, LangKey("Address cannot contain spaces."));
    // The thresholds must rise strictly: 50, 200, 500 pass, while 200, 200, 500 stop at the first
    // comparison. With the box unticked they are not looked at, since StoreInto writes zeros then.
    if (cbUseCustomSettings->GetValue()) {
      if (seThresholdGood->GetValue() >= seThresholdDegraded->GetValue())
        return fail(seThresholdGood, LangKey("Good threshold must be less than Degraded threshold."));
      if (seThresholdDegraded->GetValue() >= seThresholdCritical->GetValue())
        return fail(seThresholdDegraded, LangKey("Degraded threshold must be less than Critical threshold."));
    }
    EndModal(wxID_OK);
  }

  THostChecks Checks_;
  TLumoraQueuedCalls Calls_;
  // The controls are children of the dialog and wx deletes them with it, so these pointers own
  // nothing.
  wxTextCtrl* leAddress = nullptr;
  wxTextCtrl* leDisplayName = nullptr;
  TLumoraTagBar* tgHost = nullptr;
  wxCheckBox* cbUseCustomSettings = nullptr;
  wxPanel* pnCustomSettings = nullptr;
  wxSpinCtrl* seThresholdGood = nullptr;
  wxSpinCtrl* seThresholdDegraded = nullptr;
  wxSpinCtrl* seThresholdCritical = nullptr;
  wxButton* btChecks = nullptr;
  wxButton* btOK = nullptr;
  wxButton* btCancel = nullptr;
};

// Adds a host from a closed dialog; a refusal of the database is shown and gives null.
THost* AddFromDialog(TfmAddHost& Form) {
  try {
    THostManager& hm = GetHostManager();
    // The host has to be created first: StoreInto needs an object to fill and SetHostTags needs
    // its ID. UpdateHost then passes on what AddHost was not given, such as thresholds and probes.
    THost* host = hm.AddHost(Form.Target(), Form.DisplayName());
    Form.StoreInto(*host);
    hm.UpdateHost(*host);
    const std::vector<int32_t> tags = Form.CheckedTagIDs();
    hm.SetHostTags(host->ID, &tags);
    return host;
  } catch (const std::exception& e) {
    ShowErrorBox(e.what());
    return nullptr;
  }
}

}  // namespace

THost* AddHostDialog(wxWindow* Owner) {
  // The dialog lives on the stack, so its controls still exist after ShowModal returns and
  // AddFromDialog can read them.
  TfmAddHost form(Owner);
  if (form.ShowModal() != wxID_OK) return nullptr;
  return AddFromDialog(form);
}

THost* DuplicateHostDialog(wxWindow* Owner, THost* Source) {
  if (!Source) return nullptr;
  TfmAddHost form(Owner);
  // Source just supplies starting values. The result goes into a host newly made by AddFromDialog,
  // and Source itself is not written to.
  form.LoadFrom(*Source);
  if (form.ShowModal() != wxID_OK) return nullptr;
  return AddFromDialog(form);
}

bool EditHostDialog(wxWindow* Owner, THost* Host) {
  if (!Host) return false;
  TfmAddHost form(Owner);
  form.SetEditMode();
  form.LoadFrom(*Host);
  if (form.ShowModal() != wxID_OK) return false;
  try {
    // Unlike adding, this writes straight into the caller's host, and does so after OK, so a
    // cancelled edit has changed nothing.
    form.StoreInto(*Host);
    THostManager& hm = GetHostManager();
    hm.UpdateHost(*Host);
    const std::vector<int32_t> tags = form.CheckedTagIDs();
    hm.SetHostTags(Host->ID, &tags);
    return true;
  } catch (const std::exception& e) {
    ShowErrorBox(e.what());
    return false;
  }
}
