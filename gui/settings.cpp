// The settings dialog.
#include "gui/settings.h"

#include "base/strings.h"
#include "core/alert_engine.h"
#include "core/lang.h"
#include "core/settings.h"
#include "core/tag_manager.h"
#include "core/types.h"
#include "desktop/auto_start.h"
#include "desktop/os_util.h"
#include "desktop/secret_store.h"
#include "desktop/tray_icon.h"
#include "gui/color_schemes.h"
#include "gui/email_settings.h"
#include "gui/exec_settings.h"
#include "gui/form.h"
#include "gui/internal/form_util.h"
#include "gui/message_box.h"
#include "gui/notification.h"
#include "gui/sound_settings.h"
#include "gui/tag_bar_helpers.h"
#include "render/view/wx/system_colors.h"
#include "render/view/wx/tag_bar.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/clrpicker.h>
#include <wx/dialog.h>
#include <wx/fontenum.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace {

// Shows the modal settings dialog, a notebook of five pages, and writes back what the user
// changed. FormCreate builds the pages and fills the lists, then LoadSettings sets the controls
// and records in Shown_ what they show. On OK the thresholds are checked, and SaveSettings
// compares the controls with that record, so a value that was rounded or replaced for display is
// not written back by accident. The sound, program and e-mail dialogs edit working copies that are
// stored on OK too. Tag edits take another path: they go to the tag manager at once and remain
// after Cancel, which is why they are reported separately to the caller.
bool SameEmailSettings(const TEmailSettings& A, const TEmailSettings& B) {
  return A.UseCloud == B.UseCloud && A.Host == B.Host && A.Port == B.Port && A.SmtpType == B.SmtpType &&
         A.User == B.User && A.Password == B.Password;
}

// DATA_RETENTION_DAYS by item: "24 hours", "7 days", "30 days", "Forever".
constexpr int kRetentionDays[] = {1, 7, 30, 0};

// Finds the list item for a stored number of days: 30 gives item 2 and 0 gives item 3, "Forever".
int RetentionItem(int Days) {
  for (int i = 0; i < 4; ++i)
    if (kRetentionDays[i] == Days) return i;
  // An unlisted number such as 14 is shown as "7 days". The stored 14 stays until the user picks
  // another item, since Shown_ records the item and not the days.
  return 1;
}

// Ties a colour setting to its picker: Setting is used for reading, Key for writing and as the key
// in Shown_, Name is the name of the control and Caption its label before translation.
struct TColorKey {
  TSettingKey Setting;
  const char* Key;
  const char* Name;
  const char* Caption;
};
// The position counts: Colors_[i] is the picker of entry i, and cmbColorSchemeChange lists a
// scheme's colours in this same order. A new entry must be added there too.
const TColorKey kColorKeys[] = {
    {ksLatencyColor, "LATENCY_COLOR", "cbLatencyColor", LangKey("Latency")},
    {ksJitterColor, "JITTER_COLOR", "cbJitterColor", LangKey("Jitter")},
    {ksLossColor, "LOSS_COLOR", "cbLossColor", LangKey("Loss")},
    {ksBackColor, "BACK_COLOR", "cbBackColor", LangKey("Background")},
    {ksGridColor, "GRID_COLOR", "cbGridColor", LangKey("Grid")},
    {ksTextColor, "TEXT_COLOR", "cbTextColor", LangKey("Text")},
};

// The dialog. Working state besides the controls: the changed flag, whether a tag edit was made, the working
// copies the three alert-action dialogs edit (sound file, program and arguments, e-mail settings and
// recipients), and what each control showed right after loading (Shown_), so that saving leaves a setting
// alone whose control the user did not change.
class TfmSettings : public TForm<wxDialog> {
 public:
  explicit TfmSettings(wxWindow* Owner)
      : TForm<wxDialog>(Owner, wxID_ANY, Translate("Settings"), wxDefaultPosition, wxDefaultSize,
                        wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, "fmSettings") {
    // Builds and loads everything before the dialog is shown, so SelectPage can be called right
    // after construction.
    FormCreate();
  }

  // An index out of range is ignored and leaves the page that is open.
  void SelectPage(int Index) {
    if (Index >= 0 && Index < static_cast<int>(pcSettings->GetPageCount())) pcSettings->SetSelection(Index);
  }
  // True after a completed save, even if no value differed, and after an accepted tag edit.
  bool Changed() const { return Changed_; }
  bool TagsEdited() const { return TagsEdited_; }

 private:
  // ---- Building.

  // A number field for a setting, with the range and step the settings table gives (in shown units).
  wxSpinCtrl* Spin(wxWindow* Parent, const char* Name, TSettingKey Key) {
    // The table holds limits in stored units and the field shows them divided by Unit: with a Unit
    // of 1000, limits of 1000 and 60000 become 1 and 60. LoadSettings divides in the same way, and
    // SaveSettings multiplies back. Step is used as it is, being in shown units already.
    const TSettingDef& d = SettingDef(Key);
    auto* s = new wxSpinCtrl(Parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                             wxSP_ARROW_KEYS, d.Min / d.Unit, d.Max / d.Unit, d.Min / d.Unit, Name);
    s->SetIncrement(d.Step);
    // 110 pixels at least, wider where the toolkit's field and buttons need more in the current font.
    s->SetMinSize(wxSize(std::max(FromDIP(110), s->GetBestSize().x), -1));
    return s;
  }

  wxCheckBox* Check(wxWindow* Parent, const char* Name, const wxString& Caption) {
    return new wxCheckBox(Parent, wxID_ANY, Caption, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                          Name);
  }

  // A group box with a vertical sizer for its controls; the controls are children of the box.
  std::pair<wxStaticBox*, wxStaticBoxSizer*> Group(wxWindow* Page, const char* Name,
                                                   const wxString& Caption) {
    // The caller must make its controls children of the returned box, not of the page, and add
    // them to the returned sizer.
    auto* box = new wxStaticBox(Page, wxID_ANY, Caption, wxDefaultPosition, wxDefaultSize, 0, Name);
    return {box, new wxStaticBoxSizer(box, wxVERTICAL)};
  }

  // The steps depend on each other: the pages create the controls, the scheme and font lists must
  // be filled before LoadSettings selects in them and records the selection, and the OK handler
  // reads that record.
  void FormCreate() {
    auto* top = new wxBoxSizer(wxVERTICAL);
    pcSettings = new wxNotebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "pcSettings");
    // The order of these calls fixes the page numbers, from General at 0 to Tags at 4.
    // SelectPage's callers and btOKClick, with spThresholds, address pages by number.
    BuildGeneral();
    BuildThresholds();
    BuildAlerts();
    BuildAppearance();
    BuildTags();
    top->Add(pcSettings, 1, wxEXPAND | wxALL, FromDIP(8));
    btOK = MakeButton(this, "btOK", Translate("OK"));
    // The standard identifier lets wxDialog close the dialog by itself, so Cancel needs no handler
    // here.
    btCancel = new wxButton(this, wxID_CANCEL, Translate("Cancel"), wxDefaultPosition, wxDefaultSize, 0,
                            wxDefaultValidator, "btCancel");
    btOK->SetDefault();
    top->Add(ButtonRow({btOK, btCancel}, this), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(8));
    SetSizerAndFit(top);

    // Creation: the schemes, the fonts, the settings, then the tags.
    for (const TGraphColorScheme& s : GraphColorSchemes()) cmbColorScheme->Append(ToWx(s.Name));
    const TGraphColorScheme* stored =
        FindColorScheme(GetSettingsManager().ReadString("COLOR_SCHEME", DefaultColorSchemeName()));
    // A stored name that matches no scheme shows the first one instead. LoadSettings records that
    // item as shown, so the stored name is kept unless the user picks another.
    if (stored)
      cmbColorScheme->SetStringSelection(ToWx(stored->Name));
    else if (!cmbColorScheme->IsEmpty())
      cmbColorScheme->SetSelection(0);
    // Must stay the first item: loading falls back to index 0 for an empty or missing font, and
    // saving writes an empty name for it.
    cmbGraphFont->Append(Translate("Default"));
    wxArrayString fonts = wxFontEnumerator::GetFacenames();
    // Sorting puts equal names side by side, so comparing with the last name added is enough to
    // drop duplicates. Names that begin with "@" are left out; on Windows they are the variants
    // for vertical text.
    fonts.Sort();
    wxString last;
    for (const wxString& f : fonts)
      if (f != last && !f.StartsWith("@")) cmbGraphFont->Append(last = f);
    // Comes after the lists are filled, because the stored font is searched among the items and
    // the scheme's selection goes into Shown_.
    LoadSettings();
    FillTagBar(*tgEditor);

    btOK->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { btOKClick(); });
    CentreOnParent();
  }

  void BuildGeneral() {
    auto* page =
        new wxPanel(pcSettings, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "tsGeneral");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    const int gap = FromDIP(8);
    wxStaticBox* startup = nullptr;
    wxStaticBoxSizer* startupSizer = nullptr;
    std::tie(startup, startupSizer) = Group(page, "gbStartup", Translate("Startup"));
    cbStartWithSystem = Check(startup, "cbStartWithSystem", Translate("Start with system"));
    cbStartMinimised = Check(startup, "cbStartMinimised", Translate("Start minimised to system tray"));
    cbMinimiseToTray = Check(startup, "cbMinimiseToTray", Translate("Minimise to system tray on close"));
    // The three check boxes share one layout; a further one for this group needs to be added here
    // as well.
    for (wxWindow* w : {cbStartWithSystem, cbStartMinimised, cbMinimiseToTray})
      startupSizer->Add(w, 0, wxALL, 4);
    sizer->Add(startupSizer, 0, wxEXPAND | wxALL, gap);

    wxStaticBox* ping = nullptr;
    wxStaticBoxSizer* pingSizer = nullptr;
    std::tie(ping, pingSizer) = Group(page, "gbPing", Translate("Ping Settings"));
    // Three columns per row: label, number field and unit.
    auto* grid = new wxFlexGridSizer(3, FromDIP(6), FromDIP(8));
    sePingInterval = Spin(ping, "sePingInterval", ksPingInterval);
    seTimeout = Spin(ping, "seTimeout", ksTimeout);
    grid->Add(MakeLabel(ping, "lbPingInterval", Translate("Ping interval:")), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(sePingInterval);
    grid->Add(new wxStaticText(ping, wxID_ANY, Translate("seconds")), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(MakeLabel(ping, "lbTimeout", Translate("Timeout:")), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(seTimeout);
    grid->Add(new wxStaticText(ping, wxID_ANY, Translate("seconds")), 0, wxALIGN_CENTER_VERTICAL);
    pingSizer->Add(grid, 0, wxALL, 4);
    sizer->Add(pingSizer, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);

    wxStaticBox* data = nullptr;
    wxStaticBoxSizer* dataSizer = nullptr;
    std::tie(data, dataSizer) = Group(page, "gbData", Translate("Data"));
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(MakeLabel(data, "lbDataRetention", Translate("Keep history for:")), 0,
             wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(8));
    cmbDataRetention = new wxChoice(data, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                                    wxDefaultValidator, "cmbDataRetention");
    // The items stand in the order of kRetentionDays, which turns the selected index into days and
    // back. Changing one list means changing the other.
    for (const char* item : {LangKey("24 hours"), LangKey("7 days"), LangKey("30 days"), LangKey("Forever")})
      cmbDataRetention->Append(ToWx(GetLanguage().Translate(item)));
    row->Add(cmbDataRetention);
    dataSizer->Add(row, 0, wxALL, 4);
    sizer->Add(dataSizer, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);
    page->SetSizer(sizer);
    pcSettings->AddPage(page, Translate("General"));
  }

  void BuildThresholds() {
    auto* page =
        new wxPanel(pcSettings, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "tsThresholds");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    wxStaticBox* box = nullptr;
    wxStaticBoxSizer* boxSizer = nullptr;
    std::tie(box, boxSizer) = Group(page, "gbLatencyThresholds", Translate("Latency Thresholds"));
    auto* grid = new wxFlexGridSizer(3, FromDIP(6), FromDIP(8));
    // Adds one row (a label in the colour of the status, the field, the unit) and hands the field
    // back, so the caller can store it in its member.
    auto row = [&](const char* Label, const wxString& Caption, THostStatus Status, const char* Name,
                   TSettingKey Key) {
      grid->Add(ThresholdLabel(box, Label, Caption, StatusColor(Status)), 0, wxALIGN_CENTER_VERTICAL);
      wxSpinCtrl* spin = Spin(box, Name, Key);
      grid->Add(spin);
      grid->Add(new wxStaticText(box, wxID_ANY, Translate("ms")), 0, wxALIGN_CENTER_VERTICAL);
      return spin;
    };
    seThresholdGood =
        row("lbThresholdGood", Translate("Good:"), hsOnline, "seThresholdGood", ksThresholdGood);
    seThresholdDegraded = row("lbThresholdDegraded", Translate("Degraded:"), hsDegraded,
                              "seThresholdDegraded", ksThresholdDegraded);
    seThresholdCritical = row("lbThresholdCritical", Translate("Critical:"), hsOffline, "seThresholdCritical",
                              ksThresholdCritical);
    boxSizer->Add(grid, 0, wxALL, 4);
    auto* note =
        MakeLabel(box, "lbThresholdNote", Translate("Individual hosts can override these in Edit Host."));
    // Wrapped at a fixed width, so a long translation grows downwards and does not widen the
    // dialog.
    note->Wrap(FromDIP(360));
    boxSizer->Add(note, 0, wxALL, 4);
    sizer->Add(boxSizer, 0, wxEXPAND | wxALL, FromDIP(8));
    page->SetSizer(sizer);
    pcSettings->AddPage(page, Translate("Thresholds"));
  }

  void BuildAlerts() {
    auto* page =
        new wxPanel(pcSettings, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "tsAlerts");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    wxStaticBox* box = nullptr;
    wxStaticBoxSizer* boxSizer = nullptr;
    std::tie(box, boxSizer) = Group(page, "gbConditions", Translate("Conditions"));
    // The latency and loss rows share their columns: a number field with its label above it per column.
    auto* rules = new wxFlexGridSizer(4, FromDIP(4), FromDIP(16));
    // Adds one grid cell with a label above its number field and stores the field through Spin_.
    // The cells fill the grid from left to right, so the order of the calls is the layout.
    auto field = [&](const char* Label, const wxString& Caption, const char* Name, TSettingKey Key,
                     wxSpinCtrl*& Spin_) {
      auto* cell = new wxBoxSizer(wxVERTICAL);
      cell->Add(MakeLabel(box, Label, Caption));
      Spin_ = Spin(box, Name, Key);
      cell->Add(Spin_, 0, wxTOP, FromDIP(2));
      rules->Add(cell);
    };
    cbAlertLatency = Check(box, "cbAlertLatency", Translate("High latency"));
    // Aligned to the bottom, so the check box stands beside the number fields and not beside the
    // labels above them.
    rules->Add(cbAlertLatency, 0, wxALIGN_BOTTOM | wxBOTTOM, FromDIP(6));
    field("lbLatencyPct", Translate("Share of samples, %"), "udLatencyPct", ksAlertLatPct, udLatencyPct);
    field("lbLatencySecs", Translate("Time window, sec"), "udLatencySecs", ksAlertLatSecs, udLatencySecs);
    field("lbLatencyMs", Translate("Latency above, ms"), "udLatencyMs", ksAlertLatMs, udLatencyMs);
    cbAlertLoss = Check(box, "cbAlertLoss", Translate("Packet loss"));
    rules->Add(cbAlertLoss, 0, wxALIGN_BOTTOM | wxBOTTOM, FromDIP(6));
    field("lbLossPct", Translate("Share of samples, %"), "udLossPct", ksAlertLossPct, udLossPct);
    field("lbLossSecs", Translate("Time window, sec"), "udLossSecs", ksAlertLossSecs, udLossSecs);
    // The loss row has no fourth field. Without this blank cell the "Failed probes" box would move
    // up into the fourth column of the loss row.
    rules->AddSpacer(0);
    cbAlertCheck = Check(box, "cbAlertCheck", Translate("Failed probes"));
    rules->Add(cbAlertCheck);
    boxSizer->Add(rules, 0, wxALL, 4);
    boxSizer->Add(
        new wxStaticLine(box, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL, "bvNotifyDivider"),
        0, wxEXPAND | wxTOP | wxBOTTOM, FromDIP(8));
    auto* actions = new wxFlexGridSizer(2, FromDIP(4), FromDIP(16));
    // Adds a row for one alert action: its check box and the button that opens its dialog. Both
    // are stored through the reference parameters, because the bindings below and
    // AlertToggleChange need them.
    auto action = [&](const char* CheckName, const wxString& Caption, const char* ButtonName,
                      wxCheckBox*& Box, wxButton*& Button) {
      Box = Check(box, CheckName, Caption);
      Button = MakeButton(box, ButtonName, Translate("Configure..."));
      actions->Add(Box, 0, wxALIGN_CENTER_VERTICAL);
      actions->Add(Button);
    };
    action("cbAlertDesktop", Translate("Show desktop notification"), "btSoundConfig", cbAlertDesktop,
           btSoundConfig);
    action("cbAlertEmail", Translate("Send email"), "btEmailConfig", cbAlertEmail, btEmailConfig);
    action("cbAlertExec", Translate("Execute program"), "btExecConfig", cbAlertExec, btExecConfig);
    boxSizer->Add(actions, 0, wxALL, 4);
    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    btTestAlert = MakeButton(box, "btTestAlert", Translate("Test"));
    bottom->Add(btTestAlert);
    bottom->AddStretchSpacer();
    bottom->Add(MakeLabel(box, "lbCooldown", Translate("Cooldown period (min)")), 0,
                wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(8));
    udCooldown = Spin(box, "udCooldown", ksAlertCooldownMins);
    bottom->Add(udCooldown);
    boxSizer->Add(bottom, 0, wxEXPAND | wxALL, 4);
    sizer->Add(boxSizer, 0, wxEXPAND | wxALL, FromDIP(8));
    page->SetSizer(sizer);
    pcSettings->AddPage(page, Translate("Alerts"));

    // One handler serves all six boxes; it works the state out afresh from the controls, so it
    // does not matter which box was clicked.
    for (wxCheckBox* c :
         {cbAlertLatency, cbAlertLoss, cbAlertCheck, cbAlertDesktop, cbAlertEmail, cbAlertExec})
      c->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { AlertToggleChange(); });
    // The three dialogs work on the members of this dialog and not on the stored settings, so
    // cancelling the settings dialog discards what they changed.
    btSoundConfig->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { SoundSettingsDialog(this, SoundFile_); });
    btExecConfig->Bind(wxEVT_BUTTON,
                       [this](wxCommandEvent&) { ExecSettingsDialog(this, ExecProgram_, ExecArgs_); });
    btEmailConfig->Bind(wxEVT_BUTTON,
                        [this](wxCommandEvent&) { EmailSettingsDialog(this, Email_, Recipients_); });
    btTestAlert->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { btTestAlertClick(); });
  }

  void BuildAppearance() {
    auto* page =
        new wxPanel(pcSettings, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "tsAppearance");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    const int gap = FromDIP(8);
    wxStaticBox* tiles = nullptr;
    wxStaticBoxSizer* tilesSizer = nullptr;
    std::tie(tiles, tilesSizer) = Group(page, "gbTileView", Translate("Tile View"));
    auto* radios = new wxBoxSizer(wxHORIZONTAL);
    // wxRB_GROUP starts the group, and the next two buttons join it because they lack the flag.
    // Their order of creation therefore matters.
    rbTileSmall = new wxRadioButton(tiles, wxID_ANY, Translate("Small"), wxDefaultPosition, wxDefaultSize,
                                    wxRB_GROUP, wxDefaultValidator, "rbTileSmall");
    rbTileMedium = new wxRadioButton(tiles, wxID_ANY, Translate("Medium"), wxDefaultPosition, wxDefaultSize,
                                     0, wxDefaultValidator, "rbTileMedium");
    rbTileLarge = new wxRadioButton(tiles, wxID_ANY, Translate("Large"), wxDefaultPosition, wxDefaultSize, 0,
                                    wxDefaultValidator, "rbTileLarge");
    // The choice that stays when LoadSettings finds a tile size other than 0, 1 or 2.
    rbTileMedium->SetValue(true);
    for (wxWindow* r : {rbTileSmall, rbTileMedium, rbTileLarge}) radios->Add(r, 0, wxRIGHT, FromDIP(16));
    tilesSizer->Add(radios, 0, wxALL, 4);
    auto* fontRow = new wxFlexGridSizer(2, FromDIP(6), FromDIP(8));
    cmbGraphFont = new wxChoice(tiles, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(220, -1)), 0, nullptr, 0,
                                wxDefaultValidator, "cmbGraphFont");
    seGraphFontScale = Spin(tiles, "seGraphFontScale", ksGraphFontScale);
    fontRow->Add(MakeLabel(tiles, "lbGraphFont", Translate("Font:")), 0, wxALIGN_CENTER_VERTICAL);
    fontRow->Add(cmbGraphFont);
    fontRow->Add(MakeLabel(tiles, "lbGraphFontScale", Translate("Size, %:")), 0, wxALIGN_CENTER_VERTICAL);
    fontRow->Add(seGraphFontScale);
    tilesSizer->Add(fontRow, 0, wxALL, 4);
    sizer->Add(tilesSizer, 0, wxEXPAND | wxALL, gap);

    wxStaticBox* colors = nullptr;
    wxStaticBoxSizer* colorsSizer = nullptr;
    std::tie(colors, colorsSizer) = Group(page, "gbGraphColours", Translate("Graph Colours"));
    auto* schemeRow = new wxBoxSizer(wxHORIZONTAL);
    schemeRow->Add(MakeLabel(colors, "lbColorScheme", Translate("Theme:")), 0,
                   wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(8));
    cmbColorScheme = new wxChoice(colors, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                                  wxDefaultValidator, "cmbColorScheme");
    schemeRow->Add(cmbColorScheme);
    colorsSizer->Add(schemeRow, 0, wxALL, 4);
    auto* grid = new wxFlexGridSizer(4, FromDIP(6), FromDIP(8));
    for (size_t i = 0; i < std::size(kColorKeys); ++i) {
      const TColorKey& k = kColorKeys[i];
      grid->Add(new wxStaticText(colors, wxID_ANY, ToWx(GetLanguage().Translate(k.Caption))), 0,
                wxALIGN_CENTER_VERTICAL);
      // Black is a starting value; LoadSettings sets the stored colour before the dialog is shown.
      Colors_[i] = new wxColourPickerCtrl(colors, wxID_ANY, *wxBLACK, wxDefaultPosition, wxDefaultSize,
                                          wxCLRP_DEFAULT_STYLE, wxDefaultValidator, k.Name);
      grid->Add(Colors_[i]);
    }
    colorsSizer->Add(grid, 0, wxALL, 4);
    sizer->Add(colorsSizer, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);
    page->SetSizer(sizer);
    pcSettings->AddPage(page, Translate("Appearance"));
    // Picking a theme copies its colours into the six pickers, where they can still be changed one
    // by one.
    cmbColorScheme->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { cmbColorSchemeChange(); });
  }

  void BuildTags() {
    auto* page =
        new wxPanel(pcSettings, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "tsTags");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    tgEditor = new TLumoraTagBar(page, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(400, 200)), "tgEditor");
    tgEditor->SetOptions(TLumoraTagBarOptions{tboShowAll, tboShowDismiss, tboAllowCreate, tboAllowEdit,
                                              tboAlwaysChecked, tboShowColorSwatch});
    tgEditor->SetTagShape(tsRoundedRect);
    tgEditor->SetScrollMode(smVertical);
    tgEditor->SetShowBorder(true);
    tgEditor->SetFontSize(13);
    // The bar fills the page and scrolls, so its height must not follow the number of tags.
    tgEditor->SetAutoHeight(false);
    sizer->Add(tgEditor, 1, wxEXPAND | wxALL, FromDIP(12));
    page->SetSizer(sizer);
    pcSettings->AddPage(page, Translate("Tags"));
    // The bar asks before it applies an edit. The handlers carry the edit out in the tag manager
    // first and answer through Allow, which keeps the bar and the manager in step.
    tgEditor->OnTagAdding = [this](TLumoraTagBarCore*, const std::string& Name, const TLumoraWebColor& Color,
                                   bool& Allow) { TagBarTagAdding(Name, Color, Allow); };
    tgEditor->OnTagChanging = [this](TLumoraTagBarCore*, int32_t ID, const std::string& Name,
                                     const TLumoraWebColor& Color,
                                     bool& Allow) { TagBarTagChanging(ID, Name, Color, Allow); };
    tgEditor->OnTagDeleting = [this](TLumoraTagBarCore*, int32_t ID, bool& Allow) {
      TagBarTagDeleting(ID, Allow);
    };
  }

  // ---- Loading and saving.

  // What a control shows, as text (the unit of Shown_).
  static std::string Shows(wxSpinCtrl* S) { return std::to_string(S->GetValue()); }
  // Written as "1" or "0"; the text serves for comparison alone and is not what gets stored.
  static std::string Shows(wxCheckBox* C) { return C->GetValue() ? "1" : "0"; }
  // A list is compared by the index of its item, so the items must not be changed between loading
  // and saving.
  static std::string Shows(wxChoice* C) { return std::to_string(C->GetSelection()); }
  static std::string Shows(wxColourPickerCtrl* C) { return std::to_string(FromWxColour(C->GetColour())); }
  // Sums up the three radio buttons as one value. The digits are also the stored values of
  // TILE_SIZE, which SaveSettings converts back to a number; the text is empty when no button is
  // set.
  std::string ShowsTile() const {
    return rbTileSmall->GetValue()    ? "0"
           : rbTileMedium->GetValue() ? "1"
           : rbTileLarge->GetValue()  ? "2"
                                      : "";
  }

  // Every control that stands for a key, with the key; filled once, used for Shown_ and on saving.
  template <typename T>
  bool ControlChanged(const std::string& Key, T* Control) const {
    // Compares what the control shows now with what it showed after loading: changing 5 to 7 and
    // back to 5 counts as no change. A key missing from Shown_ counts as changed, so a setting
    // left out of the record would be written at every OK.
    const auto it = Shown_.find(Key);
    return it == Shown_.end() || it->second != Shows(Control);
  }

  // Sets the controls and working copies from the stored settings, then records the result. The
  // record must come last, because it is taken from the controls, which may show something other
  // than the stored value.
  void LoadSettings() {
    const TSettingsManager& s = GetSettingsManager();
    cbStartMinimised->SetValue(s.ReadBool(ksStartMinimised));
    // Asked from the auto-start service and not from the settings, which is why it has no entry in
    // Shown_.
    cbStartWithSystem->SetValue(AutoStart().GetEnabled());
    cbMinimiseToTray->SetValue(s.ReadBool(ksMinimiseToTray));
    // Without a tray the box is greyed but still shows the stored choice, which is then kept on
    // saving.
    cbMinimiseToTray->Enable(TCustomTrayIcon::IsSupported());
    // The division drops a remainder: with a Unit of 1000, a stored 5500 shows as 5. It stays 5500
    // if the field is left alone, because the shown "5" has not changed.
    sePingInterval->SetValue(s.ReadInteger(ksPingInterval) / SettingDef(ksPingInterval).Unit);
    seTimeout->SetValue(s.ReadInteger(ksTimeout) / SettingDef(ksTimeout).Unit);
    cmbDataRetention->SetSelection(RetentionItem(s.ReadInteger(ksDataRetentionDays)));
    seThresholdGood->SetValue(s.ReadInteger(ksThresholdGood));
    seThresholdDegraded->SetValue(s.ReadInteger(ksThresholdDegraded));
    seThresholdCritical->SetValue(s.ReadInteger(ksThresholdCritical));
    cbAlertLatency->SetValue(s.ReadBool(ksAlertLatEnabled));
    udLatencyMs->SetValue(s.ReadInteger(ksAlertLatMs));
    udLatencyPct->SetValue(s.ReadInteger(ksAlertLatPct));
    udLatencySecs->SetValue(s.ReadInteger(ksAlertLatSecs));
    cbAlertLoss->SetValue(s.ReadBool(ksAlertLossEnabled));
    cbAlertCheck->SetValue(s.ReadBool(ksAlertCheckEnabled));
    udLossPct->SetValue(s.ReadInteger(ksAlertLossPct));
    udLossSecs->SetValue(s.ReadInteger(ksAlertLossSecs));
    cbAlertDesktop->SetValue(s.ReadBool(ksAlertDesktop));
    cbAlertExec->SetValue(s.ReadBool(ksAlertExec));
    cbAlertEmail->SetValue(s.ReadBool(ksAlertEmail));
    udCooldown->SetValue(s.ReadInteger(ksAlertCooldownMins));
    SoundFile_ = s.ReadString(ksAlertSoundFile);
    ExecProgram_ = s.ReadString(ksExecProgram);
    ExecArgs_ = s.ReadString(ksExecArgs);
    LoadEmailSettings(Email_, Recipients_);
    // Setting a check box from code raises no click event, so the enabled states have to be
    // brought up to date by hand.
    AlertToggleChange();
    // The radio buttons exclude each other, so setting one clears the default made in
    // BuildAppearance.
    switch (s.ReadInteger(ksTileSize)) {
      case 0:
        rbTileSmall->SetValue(true);
        break;
      case 1:
        rbTileMedium->SetValue(true);
        break;
      case 2:
        rbTileLarge->SetValue(true);
        break;
      default:
        break;
    }
    // A stored font that is not installed here shows as "Default". Its name is kept as long as the
    // user leaves the list alone, for example when the font is missing on this system only for a
    // while.
    const std::string font = s.ReadString(ksGraphFontName);
    const int fontItem =
        font.empty() ? wxNOT_FOUND : cmbGraphFont->FindString(ToWx(font), /*caseSensitive=*/true);
    // Covers both a font that was not found (a negative index) and no stored font; either selects
    // item 0.
    cmbGraphFont->SetSelection(fontItem > 0 ? fontItem : 0);
    seGraphFontScale->SetValue(s.ReadInteger(ksGraphFontScale));
    for (size_t i = 0; i < std::size(kColorKeys); ++i)
      Colors_[i]->SetColour(ToWxColour(s.ReadColor(kColorKeys[i].Setting)));

    // What each control shows now: a control still showing it at OK leaves its setting as stored.
    Shown_ = {{"START_MINIMISED", Shows(cbStartMinimised)},
              {"MINIMISE_TO_TRAY", Shows(cbMinimiseToTray)},
              {"PING_INTERVAL", Shows(sePingInterval)},
              {"TIMEOUT", Shows(seTimeout)},
              {"DATA_RETENTION_DAYS", Shows(cmbDataRetention)},
              {"THRESHOLD_GOOD", Shows(seThresholdGood)},
              {"THRESHOLD_DEGRADED", Shows(seThresholdDegraded)},
              {"THRESHOLD_CRITICAL", Shows(seThresholdCritical)},
              {"ALERT_LAT_ENABLED", Shows(cbAlertLatency)},
              {"ALERT_LAT_MS", Shows(udLatencyMs)},
              {"ALERT_LAT_PCT", Shows(udLatencyPct)},
              {"ALERT_LAT_SECS", Shows(udLatencySecs)},
              {"ALERT_LOSS_ENABLED", Shows(cbAlertLoss)},
              {"ALERT_CHECK_ENABLED", Shows(cbAlertCheck)},
              {"ALERT_LOSS_PCT", Shows(udLossPct)},
              {"ALERT_LOSS_SECS", Shows(udLossSecs)},
              {"ALERT_DESKTOP", Shows(cbAlertDesktop)},
              {"ALERT_EXEC", Shows(cbAlertExec)},
              {"ALERT_EMAIL", Shows(cbAlertEmail)},
              {"ALERT_COOLDOWN_MINS", Shows(udCooldown)},
              {"TILE_SIZE", ShowsTile()},
              {"GRAPH_FONT_NAME", Shows(cmbGraphFont)},
              {"GRAPH_FONT_SCALE", Shows(seGraphFontScale)},
              {"COLOR_SCHEME", Shows(cmbColorScheme)}};
    // Added in a loop under the same keys that SaveSettings uses for the pickers.
    for (size_t i = 0; i < std::size(kColorKeys); ++i) Shown_[kColorKeys[i].Key] = Shows(Colors_[i]);
    // The starting point for the values without a control on these pages; SaveSettings compares
    // the working copies with it.
    LoadedEmail_ = Email_;
    LoadedRecipients_ = Recipients_;
    LoadedSoundFile_ = SoundFile_;
    LoadedExecProgram_ = ExecProgram_;
    LoadedExecArgs_ = ExecArgs_;
  }

  // Writes the changed values and then saves once. An exception passes to btOKClick, which shows
  // it and keeps the dialog open.
  void SaveSettings() {
    TSettingsManager& s = GetSettingsManager();
    // The key must be spelt as in Shown_; under another spelling the value would count as changed
    // at every save.
    auto putBool = [&](const char* Key, wxCheckBox* C) {
      if (ControlChanged(Key, C)) s.WriteBool(Key, C->GetValue());
    };
    // Factor turns the shown unit back into the stored one: 7 with a factor of 1000 is written as
    // 7000. It must be the Unit by which LoadSettings divided.
    auto putInt = [&](const char* Key, wxSpinCtrl* C, int Factor = 1) {
      if (ControlChanged(Key, C)) s.WriteInteger(Key, C->GetValue() * Factor);
    };
    putBool("START_MINIMISED", cbStartMinimised);
    // Handled on its own, so a failure to change the auto-start entry is shown to the user while
    // the other settings are still saved.
    try {
      AutoStart().UpdateEnabled(cbStartWithSystem->GetValue());
    } catch (const std::exception& e) {
      ShowErrorBox(e.what());
    }
    putBool("MINIMISE_TO_TRAY", cbMinimiseToTray);
    putInt("PING_INTERVAL", sePingInterval, SettingDef(ksPingInterval).Unit);
    putInt("TIMEOUT", seTimeout, SettingDef(ksTimeout).Unit);
    if (ControlChanged("DATA_RETENTION_DAYS", cmbDataRetention)) {
      const int item = cmbDataRetention->GetSelection();
      // Guards the array access: with no item selected, 7 days are written.
      s.WriteInteger("DATA_RETENTION_DAYS", item >= 0 && item < 4 ? kRetentionDays[item] : 7);
    }
    putInt("THRESHOLD_GOOD", seThresholdGood);
    putInt("THRESHOLD_DEGRADED", seThresholdDegraded);
    putInt("THRESHOLD_CRITICAL", seThresholdCritical);
    putBool("ALERT_LAT_ENABLED", cbAlertLatency);
    putInt("ALERT_LAT_MS", udLatencyMs);
    putInt("ALERT_LAT_PCT", udLatencyPct);
    putInt("ALERT_LAT_SECS", udLatencySecs);
    putBool("ALERT_LOSS_ENABLED", cbAlertLoss);
    putBool("ALERT_CHECK_ENABLED", cbAlertCheck);
    putInt("ALERT_LOSS_PCT", udLossPct);
    putInt("ALERT_LOSS_SECS", udLossSecs);
    putBool("ALERT_DESKTOP", cbAlertDesktop);
    putBool("ALERT_EXEC", cbAlertExec);
    putBool("ALERT_EMAIL", cbAlertEmail);
    putInt("ALERT_COOLDOWN_MINS", udCooldown);
    // These texts are edited in dialogs of their own and have no entry in Shown_, so they are
    // compared with the copies taken at loading.
    if (SoundFile_ != LoadedSoundFile_) s.WriteString("ALERT_SOUND_FILE", SoundFile_);
    if (ExecProgram_ != LoadedExecProgram_) s.WriteString("EXEC_PROGRAM", ExecProgram_);
    if (ExecArgs_ != LoadedExecArgs_) s.WriteString("EXEC_ARGS", ExecArgs_);
    // The whole set, recipients included, is saved when one part of it differs.
    const bool emailChanged = !SameEmailSettings(Email_, LoadedEmail_) || Recipients_ != LoadedRecipients_;
    // Unchanged e-mail settings are not saved again and count as a success, so the warning at the
    // end cannot appear for them.
    const bool keyringTookIt = !emailChanged || SaveEmailSettings(Email_, Recipients_);
    const std::string tile = ShowsTile();
    if (tile != Shown_["TILE_SIZE"]) s.WriteInteger("TILE_SIZE", tile.empty() ? 2 : std::stoi(tile));
    if (ControlChanged("GRAPH_FONT_NAME", cmbGraphFont)) {
      const int item = cmbGraphFont->GetSelection();
      // Item 0, "Default", is stored as an empty name and not as its translated caption, so the
      // setting does not depend on the language.
      s.WriteString("GRAPH_FONT_NAME", item > 0 ? FromWx(cmbGraphFont->GetString(item)) : std::string());
    }
    putInt("GRAPH_FONT_SCALE", seGraphFontScale);
    // The selection is negative when there are no schemes; nothing is written then.
    if (cmbColorScheme->GetSelection() >= 0 && ControlChanged("COLOR_SCHEME", cmbColorScheme))
      s.WriteString("COLOR_SCHEME", FromWx(cmbColorScheme->GetStringSelection()));
    // The colours are stored beside the scheme name. Picking a theme therefore writes its name and
    // those colours that differ from the ones loaded; changing one picker by hand writes that
    // colour and leaves the name alone.
    for (size_t i = 0; i < std::size(kColorKeys); ++i)
      if (ControlChanged(kColorKeys[i].Key, Colors_[i]))
        s.WriteColor(kColorKeys[i].Key, FromWxColour(Colors_[i]->GetColour()));
    s.Save();
    // Reached when nothing above has thrown. ShowSettingsDialog then reports a change to its
    // caller, even if no value was different.
    Changed_ = true;
    // Comes after the save, so the message does not hold it up. Without a password there is
    // nothing the secret store could have failed to keep, and no warning is shown.
    if (!keyringTookIt && !Email_.Password.empty())
      ShowWarningBox(GetSecretStore().SessionOnlyText(), GetLanguage().Translate("Email Settings"));
  }

  // ---- Handlers.

  void AlertToggleChange() {
    // Greys what belongs to a switched-off condition or action. The values stay in the greyed
    // controls and are still saved if they were changed before.
    btSoundConfig->Enable(cbAlertDesktop->GetValue());
    btEmailConfig->Enable(cbAlertEmail->GetValue());
    btExecConfig->Enable(cbAlertExec->GetValue());
    for (wxWindow* w : {udLatencyPct, udLatencySecs, udLatencyMs}) w->Enable(cbAlertLatency->GetValue());
    for (wxWindow* w : {udLossPct, udLossSecs}) w->Enable(cbAlertLoss->GetValue());
  }

  void cmbColorSchemeChange() {
    if (cmbColorScheme->GetSelection() < 0) return;
    const TGraphColorScheme* scheme = FindColorScheme(FromWx(cmbColorScheme->GetStringSelection()));
    if (!scheme) return;
    // In the order of kColorKeys, since colour i goes to picker i. Swapping two entries would put,
    // say, the jitter colour into the loss picker.
    const TColor colors[] = {scheme->LatencyColor, scheme->JitterColor, scheme->LossColor,
                             scheme->BackColor,    scheme->GridColor,   scheme->TextColor};
    // Changes the pickers alone; the settings follow on OK, and Cancel leaves the stored colours
    // as they were.
    for (size_t i = 0; i < std::size(colors); ++i) Colors_[i]->SetColour(ToWxColour(colors[i]));
  }

  // The alert actions as the dialog shows them now, not as stored.
  void btTestAlertClick() {
    const std::string host = GetLanguage().Translate("Test host");
    // The test covers the desktop notification with its sound and the program. It sends no e-mail,
    // even when that box is ticked.
    if (cbAlertDesktop->GetValue()) {
      // A sound file that is not found is passed over, and the notification still appears.
      if (SoundFileExists(SoundFile_)) GetOSUtil().PlaySoundFile(SoundFile_);
      TfmNotification::ShowNotification({{host, sckHighLatency, ""}});
    }
    // An action that is ticked but has no program yet is skipped.
    if (cbAlertExec->GetValue() && !ExecProgram_.empty())
      RunAlertProgram(ExecProgram_, ExecArgs_, host, "latency", 1);
  }

  void btOKClick() {
    // Opens the page with the faulty field and puts the focus there before the message, so the
    // user returns to the field once the box is closed.
    auto fail = [&](wxSpinCtrl* Field, const char* Text) {
      pcSettings->SetSelection(spThresholds);
      Field->SetFocus();
      ShowWarningBox(GetLanguage().Translate(Text), GetLanguage().Translate("Validation"));
    };
    // The three limits must rise strictly: 50, 200, 500 passes, while 200, 200, 500 is refused
    // because equal values would leave no range between the two. The first pair that fails is
    // reported, and nothing has been saved by then.
    if (seThresholdGood->GetValue() >= seThresholdDegraded->GetValue())
      return fail(seThresholdGood, LangKey("Good threshold must be less than Degraded threshold."));
    if (seThresholdDegraded->GetValue() >= seThresholdCritical->GetValue())
      return fail(seThresholdDegraded, LangKey("Degraded threshold must be less than Critical threshold."));
    try {
      SaveSettings();
    } catch (const std::exception& e) {
      // The dialog stays open after a failed save, so the user's entries are not lost and OK can
      // be tried again.
      ShowErrorBox(e.what());
      return;
    }
    EndModal(wxID_OK);
  }

  // Tag edits go to the tag manager at once; a refused edit leaves the bar as it was.
  void TagBarTagAdding(const std::string& Name, const TLumoraWebColor& Color, bool& Allow) {
    TTagManager& tm = GetTagManager();
    // Refusal is the starting point, so the early return below needs no assignment of its own.
    Allow = false;
    // A blank name is refused, and so is one the manager already finds; the other handlers look
    // tags up by name, which needs distinct names.
    if (Trim(Name).empty() || tm.FindByName(Name)) return;
    try {
      // The bar may show the tag only if the manager really made it; a null result or an exception
      // refuses the edit.
      Allow = tm.Add(Name, WebColorToTagColor(Color), "", "") != nullptr;
    } catch (const std::exception&) {
      Allow = false;
    }
    if (Allow) Changed_ = TagsEdited_ = true;
  }

  void TagBarTagChanging(int32_t ID, const std::string& Name, const TLumoraWebColor& Color, bool& Allow) {
    TTagManager& tm = GetTagManager();
    Allow = false;
    TLumoraTagDef def;
    // The bar has not applied the edit yet, so def still holds the old name, and that name finds
    // the tag in the manager. The bar's ID is used for the bar alone, while the manager is given
    // tag->ID.
    if (!tgEditor->FindTag(ID, def) || Trim(Name).empty()) return;
    TTag* tag = tm.FindByName(def.Name);
    if (!tag) return;
    // Another tag with the new name blocks the edit. Finding the same tag is fine, as when just
    // the colour is changed.
    if (const TTag* other = tm.FindByName(Name); other && other != tag) return;
    try {
      // The bar does not edit the icons, so they are passed on unchanged. They are copied first,
      // because tag points at the very object that is being updated.
      const std::string lead = tag->LeadIcon, trail = tag->TrailIcon;
      tm.Update(tag->ID, Name, WebColorToTagColor(Color), lead, trail);
      Allow = true;
      // Set after Update has returned, so a failed edit is not reported as a change.
      Changed_ = TagsEdited_ = true;
    } catch (const std::exception&) {
      Allow = false;
    }
  }

  void TagBarTagDeleting(int32_t ID, bool& Allow) {
    TLumoraTagDef def;
    Allow = tgEditor->FindTag(ID, def);
    if (!Allow) return;
    TTagManager& tm = GetTagManager();
    try {
      // A tag the manager does not know has nothing to delete there, and the bar may still remove
      // it.
      if (const TTag* tag = tm.FindByName(def.Name)) tm.Delete(tag->ID);
    } catch (const std::exception&) {
      // If the manager could not delete the tag, it stays in the bar as well.
      Allow = false;
      return;
    }
    Changed_ = TagsEdited_ = true;
  }

  // Set by SaveSettings and by accepted tag edits; ShowSettingsDialog passes it on only after OK.
  bool Changed_ = false;
  // Kept apart from Changed_, because tag edits are already in the manager and matter to the
  // caller even after Cancel.
  bool TagsEdited_ = false;
  // Working copies, edited by the sound and program dialogs and also used by the Test button, so a
  // new sound or program can be tried before OK.
  std::string SoundFile_, ExecProgram_, ExecArgs_;
  // The same values as they were at loading; they are not touched afterwards.
  std::string LoadedSoundFile_, LoadedExecProgram_, LoadedExecArgs_;
  TEmailSettings Email_, LoadedEmail_;
  std::string Recipients_, LoadedRecipients_;
  // Maps a setting's key to the text its control showed after loading. A new control saved through
  // ControlChanged needs an entry in LoadSettings under the same key.
  std::map<std::string, std::string> Shown_;

  wxNotebook* pcSettings = nullptr;
  wxButton* btOK = nullptr;
  wxButton* btCancel = nullptr;
  wxCheckBox* cbStartWithSystem = nullptr;
  wxCheckBox* cbStartMinimised = nullptr;
  wxCheckBox* cbMinimiseToTray = nullptr;
  wxSpinCtrl* sePingInterval = nullptr;
  wxSpinCtrl* seTimeout = nullptr;
  wxChoice* cmbDataRetention = nullptr;
  wxSpinCtrl* seThresholdGood = nullptr;
  wxSpinCtrl* seThresholdDegraded = nullptr;
  wxSpinCtrl* seThresholdCritical = nullptr;
  wxCheckBox* cbAlertLatency = nullptr;
  wxSpinCtrl* udLatencyPct = nullptr;
  wxSpinCtrl* udLatencySecs = nullptr;
  wxSpinCtrl* udLatencyMs = nullptr;
  wxCheckBox* cbAlertLoss = nullptr;
  wxSpinCtrl* udLossPct = nullptr;
  wxSpinCtrl* udLossSecs = nullptr;
  wxCheckBox* cbAlertCheck = nullptr;
  wxCheckBox* cbAlertDesktop = nullptr;
  wxButton* btSoundConfig = nullptr;
  wxCheckBox* cbAlertEmail = nullptr;
  wxButton* btEmailConfig = nullptr;
  wxCheckBox* cbAlertExec = nullptr;
  wxButton* btExecConfig = nullptr;
  wxButton* btTestAlert = nullptr;
  wxSpinCtrl* udCooldown = nullptr;
  wxRadioButton* rbTileSmall = nullptr;
  wxRadioButton* rbTileMedium = nullptr;
  wxRadioButton* rbTileLarge = nullptr;
  wxChoice* cmbGraphFont = nullptr;
  wxSpinCtrl* seGraphFontScale = nullptr;
  wxChoice* cmbColorScheme = nullptr;
  // As long as kColorKeys, with the picker of entry i at index i; filled in BuildAppearance.
  wxColourPickerCtrl* Colors_[std::size(kColorKeys)] = {};
  TLumoraTagBar* tgEditor = nullptr;
};

}  // namespace

// Runs the dialog and returns true if OK closed it and something was saved or edited. TagsEdited,
// which may be null, is filled after Cancel too: a user who adds a tag and then cancels gives
// false here but true there, and the caller must still refresh its tags.
bool ShowSettingsDialog(wxWindow* Owner, int PageIndex, bool* TagsEdited) {
  TfmSettings form(Owner);
  form.SelectPage(PageIndex);
  const bool ok = form.ShowModal() == wxID_OK;
  if (TagsEdited) *TagsEdited = form.TagsEdited();
  return ok && form.Changed();
}
