// The settings dialog: every key shown and written back, values the controls cannot show kept, the threshold
// order, the alert test, the sub-dialogs on working copies, start at login, the tray check box and the tag
// editor writing straight to the database.
#include "gui/settings.h"

#include "base/strings.h"
#include "core/setting_table.h"
#include "desktop/auto_start.h"
#include "gui/notification.h"
#include "render/view/wx/system_colors.h"
#include "render/view/wx/tag_bar.h"
#include "tests/gui/dialog_fixture.h"
#include "tests/support/display.h"
#include "tests/support/fake_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_fakes.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/clrpicker.h>
#include <wx/filepicker.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <variant>

namespace {

// One key and the control that stands for it: what is stored, what the control then shows, and a new value
// set in the control with what that stores.
struct TKeyCase {
  const char* Key;
  const char* Control;
  // Text as the database holds it, which can differ from what the control shows: PING_INTERVAL is
  // stored as 3000 and shown as 3, and a new 5 in the control is stored as 5000.
  std::string Stored;
  std::string Shown;
  // Goes to SetValueOf in the form ValueOf would give it, so a choice needs the exact item text.
  // The TILE_SIZE row is the exception: its radio is switched off by choosing another one.
  std::string NewShown;
  std::string NewStored;
};

// A control's value as text: spin value, 0/1, selected item, "#RRGGBB".
std::string ValueOf(wxWindow* W) {
  // The control classes tried here do not derive from one another, so at most one cast succeeds
  // and their order does not matter.
  if (auto* s = dynamic_cast<wxSpinCtrl*>(W)) return std::to_string(s->GetValue());
  if (auto* c = dynamic_cast<wxCheckBox*>(W)) return c->GetValue() ? "1" : "0";
  if (auto* c = dynamic_cast<wxChoice*>(W)) return c->GetStringSelection().utf8_string();
  if (auto* r = dynamic_cast<wxRadioButton*>(W)) return r->GetValue() ? "1" : "0";
  if (auto* p = dynamic_cast<wxColourPickerCtrl*>(W))
    return p->GetColour().GetAsString(wxC2S_HTML_SYNTAX).utf8_string();
  // Also reached for a null window, since a dynamic_cast of null gives null. No expected value is
  // "?", so a control that was not found fails the comparison instead of crashing.
  return "?";
}

// The counterpart of ValueOf, taking the same text forms. These wx setters send no change event,
// so handlers that react to the user do not run; a test that needs them clicks, types or sends the
// event itself. A window of another class is left as it is.
void SetValueOf(wxWindow* W, const std::string& V) {
  if (auto* s = dynamic_cast<wxSpinCtrl*>(W)) s->SetValue(std::stoi(V));
  if (auto* c = dynamic_cast<wxCheckBox*>(W)) c->SetValue(V == "1");
  // An item text that is not in the list leaves the selection alone and the false result is
  // dropped, so a mistyped item shows up later as a wrong stored value.
  if (auto* c = dynamic_cast<wxChoice*>(W)) c->SetStringSelection(wxString::FromUTF8(V));
  if (auto* r = dynamic_cast<wxRadioButton*>(W)) r->SetValue(V == "1");
  if (auto* p = dynamic_cast<wxColourPickerCtrl*>(W)) p->SetColour(wxColour(wxString::FromUTF8(V)));
}

// The table for EveryKeyIsShownAndWrittenBack. Both sets of thresholds must rise (40, 150, 400 and
// then 60, 300, 800), or the dialog would refuse the OK. The stored numbers differ from the
// defaults in DefaultsWithAnEmptyDatabase, so a control that ignored its stored value would be
// noticed.
std::vector<TKeyCase> KeyCases() {
  // TColor is $00BBGGRR: 0x0000FF is red (#FF0000).
  return {
      {"START_MINIMISED", "cbStartMinimised", "1", "1", "0", "0"},
      {"MINIMISE_TO_TRAY", "cbMinimiseToTray", "1", "1", "0", "0"},
      {"PING_INTERVAL", "sePingInterval", "3000", "3", "5", "5000"},
      {"TIMEOUT", "seTimeout", "2000", "2", "4", "4000"},
      {"DATA_RETENTION_DAYS", "cmbDataRetention", "30", "30 days", "Forever", "0"},
      {"THRESHOLD_GOOD", "seThresholdGood", "40", "40", "60", "60"},
      {"THRESHOLD_DEGRADED", "seThresholdDegraded", "150", "150", "300", "300"},
      {"THRESHOLD_CRITICAL", "seThresholdCritical", "400", "400", "800", "800"},
      {"ALERT_LAT_ENABLED", "cbAlertLatency", "1", "1", "0", "0"},
      {"ALERT_LAT_MS", "udLatencyMs", "250", "250", "300", "300"},
      {"ALERT_LAT_PCT", "udLatencyPct", "40", "40", "70", "70"},
      {"ALERT_LAT_SECS", "udLatencySecs", "120", "120", "180", "180"},
      {"ALERT_LOSS_ENABLED", "cbAlertLoss", "1", "1", "0", "0"},
      {"ALERT_CHECK_ENABLED", "cbAlertCheck", "1", "1", "0", "0"},
      {"ALERT_LOSS_PCT", "udLossPct", "20", "20", "5", "5"},
      {"ALERT_LOSS_SECS", "udLossSecs", "90", "90", "30", "30"},
      {"ALERT_DESKTOP", "cbAlertDesktop", "0", "0", "1", "1"},
      {"ALERT_EXEC", "cbAlertExec", "1", "1", "0", "0"},
      {"ALERT_EMAIL", "cbAlertEmail", "1", "1", "0", "0"},
      {"ALERT_COOLDOWN_MINS", "udCooldown", "30", "30", "45", "45"},
      {"TILE_SIZE", "rbTileLarge", "2", "1", "0", "1"},  // the large radio: on, then off (medium chosen)
      {"GRAPH_FONT_SCALE", "seGraphFontScale", "150", "150", "200", "200"},
      {"COLOR_SCHEME", "cmbColorScheme", "Ocean", "Ocean", "Retro", "Retro"},
      {"LATENCY_COLOR", "cbLatencyColor", std::to_string(0x0000FF), "#FF0000", "#00FF00",
       std::to_string(0x00FF00)},
      {"JITTER_COLOR", "cbJitterColor", std::to_string(0x010203), "#030201", "#0000FF",
       std::to_string(0xFF0000)},
      {"LOSS_COLOR", "cbLossColor", std::to_string(0x102030), "#302010", "#112233", std::to_string(0x332211)},
      {"BACK_COLOR", "cbBackColor", std::to_string(0x202020), "#202020", "#FFFFFF", std::to_string(0xFFFFFF)},
      {"GRID_COLOR", "cbGridColor", std::to_string(0x404040), "#404040", "#000000", "0"},
      {"TEXT_COLOR", "cbTextColor", std::to_string(0xABCDEF), "#EFCDAB", "#123456", std::to_string(0x563412)},
  };
}

class TSettingsTest : public TDialogTest {
 protected:
  // The stored text of a key as the database has it (empty for none).
  std::string Stored(const char* Key) {
    // Asks the database itself and not the settings manager, so a value that was written but not
    // saved does not count. Tests that use this begin with REQUIRE_SQLITE_TOOL.
    return std::string(Trim(Query(std::string("SELECT VALUE FROM SETTING WHERE NAME = '") + Key + "';")));
  }
  // Writes and saves one key, for values that must be in place before the dialog opens. Tests with
  // many keys call WriteString for each and Save once at the end.
  void Store(const char* Key, const std::string& Value) {
    GetSettingsManager().WriteString(Key, Value);
    GetSettingsManager().Save();
  }
  // Opens the dialog and runs Steps in it; answers ShowSettingsDialog's result.
  bool Run(const std::function<void(wxWindow* Dlg)>& Steps, int Page = spGeneral,
           bool* TagsEdited = nullptr) {
    // Has to be set up before ShowSettingsDialog, which does not return until the dialog closes.
    // Steps must therefore end with Ok or Cancel. Results are best collected in Steps and checked
    // after Run, when an OK has been written.
    RunInModal([&] {
      wxWindow* dlg = WaitForDialog("fmSettings");
      ASSERT_NE(dlg, nullptr);
      Steps(dlg);
    });
    // True after an accepted OK, false after Cancel. TagsEdited stays null unless a test wants to
    // know whether tags were changed.
    return ShowSettingsDialog(nullptr, Page, TagsEdited);
  }
  static void Ok(wxWindow* Dlg) { ClickControl(Child<wxButton>(Dlg, "btOK")); }
  static void Cancel(wxWindow* Dlg) { ClickControl(Child<wxButton>(Dlg, "btCancel")); }
  void ShowPage(wxWindow* Dlg, int Page) {
    // The sp... constants serve directly as notebook positions, so they must keep the order of the
    // pages. The pump lets the new page appear before a step clicks or types in it.
    Child<wxNotebook>(Dlg, "pcSettings")->SetSelection(Page);
    S().Pump(50);
  }
};

}  // namespace

// Two rounds over the same table: the first OK touches nothing and must leave the stored texts as
// they were, the second follows a change to each control and must store the new ones.
TEST_F(TSettingsTest, EveryKeyIsShownAndWrittenBack) {
  REQUIRE_SQLITE_TOOL();
  const std::vector<TKeyCase> cases = KeyCases();
  for (const TKeyCase& c : cases) GetSettingsManager().WriteString(c.Key, c.Stored);
  GetSettingsManager().Save();
  // Shown as stored; an OK that changed nothing writes nothing different.
  std::map<std::string, std::string> shown;
  ASSERT_TRUE(Run([&](wxWindow* Dlg) {
    // Read while the dialog is open, because the controls are gone once Run returns; the
    // comparison follows below.
    for (const TKeyCase& c : cases) shown[c.Key] = ValueOf(Child<wxWindow>(Dlg, c.Control));
    Ok(Dlg);
  }));
  for (const TKeyCase& c : cases) {
    SCOPED_TRACE(c.Key);
    EXPECT_EQ(shown[c.Key], c.Shown);
    // Catches a conversion that loses something on the way from store to control and back, such as
    // 3000 to 3 to 3000, or a colour with its bytes swapped in one direction.
    EXPECT_EQ(Stored(c.Key), c.Stored);
  }
  // Every control changed: every key takes the control's value.
  ASSERT_TRUE(Run([&](wxWindow* Dlg) {
    // Setting the scheme sends no event, so it does not repaint the colour buttons, and the colour
    // rows set their own values afterwards. The large radio is skipped because a radio button is
    // switched off by switching on another of its group.
    for (const TKeyCase& c : cases)
      if (std::string(c.Key) != "TILE_SIZE") SetValueOf(Child<wxWindow>(Dlg, c.Control), c.NewShown);
    // Turns the large radio off as a side effect; the medium size is stored as 1, the NewStored of
    // the TILE_SIZE row.
    Child<wxRadioButton>(Dlg, "rbTileMedium")->SetValue(true);
    Ok(Dlg);
  }));
  for (const TKeyCase& c : cases) {
    SCOPED_TRACE(c.Key);
    EXPECT_EQ(Stored(c.Key), c.NewStored);
  }
}

// Nothing is stored beforehand, so the controls show the dialog's fallbacks. Cancel ends the run,
// hence the expected false.
TEST_F(TSettingsTest, DefaultsWithAnEmptyDatabase) {
  std::map<std::string, std::string> shown;
  EXPECT_FALSE(Run([&](wxWindow* Dlg) {
    for (const char* name :
         {"sePingInterval", "seTimeout", "cmbDataRetention", "seThresholdGood", "seThresholdDegraded",
          "seThresholdCritical", "udLatencyMs", "udLatencyPct", "udLatencySecs", "udLossPct", "udLossSecs",
          "udCooldown", "cbAlertDesktop", "rbTileMedium", "cmbGraphFont", "seGraphFontScale",
          "cbLatencyColor", "cbTextColor"})
      shown[name] = ValueOf(Child<wxWindow>(Dlg, name));
    Cancel(Dlg);
  }));
  const std::map<std::string, std::string> expected = {
      {"sePingInterval", "1"},        {"seTimeout", "1"},
      {"cmbDataRetention", "7 days"}, {"seThresholdGood", "50"},
      {"seThresholdDegraded", "200"}, {"seThresholdCritical", "500"},
      {"udLatencyMs", "200"},         {"udLatencyPct", "50"},
      {"udLatencySecs", "60"},        {"udLossPct", "10"},
      {"udLossSecs", "60"},           {"udCooldown", "15"},
      {"cbAlertDesktop", "1"},        {"rbTileMedium", "1"},
      {"cmbGraphFont", "Default"},    {"seGraphFontScale", "100"},
      {"cbLatencyColor", "#FFA500"},  {"cbTextColor", "#FFFFFF"}};
  // Comparing whole maps means that a control added to one list and not to the other fails too,
  // and the failure prints both sides.
  EXPECT_EQ(shown, expected);
}

// Compares the limits of each spin control with those in the setting table, so that the two cannot
// drift apart unnoticed.
TEST_F(TSettingsTest, TheNumberFieldsAllowWhatTheSettingTableAllows) {
  const struct {
    const char* Control;
    TSettingKey Key;
  } fields[] = {{"sePingInterval", ksPingInterval},
                {"seTimeout", ksTimeout},
                {"seThresholdGood", ksThresholdGood},
                {"seThresholdDegraded", ksThresholdDegraded},
                {"seThresholdCritical", ksThresholdCritical},
                {"udLatencyMs", ksAlertLatMs},
                {"udLatencyPct", ksAlertLatPct},
                {"udLatencySecs", ksAlertLatSecs},
                {"udLossPct", ksAlertLossPct},
                {"udLossSecs", ksAlertLossSecs},
                {"udCooldown", ksAlertCooldownMins},
                {"seGraphFontScale", ksGraphFontScale}};
  std::vector<std::string> ranges, expected;
  EXPECT_FALSE(Run([&](wxWindow* Dlg) {
    for (const auto& f : fields) {
      const wxSpinCtrl* spin = Child<wxSpinCtrl>(Dlg, f.Control);
      ASSERT_NE(spin, nullptr) << f.Control;
      // The control's name is part of the text, so a mismatch in the list says which field it
      // belongs to.
      ranges.push_back(std::string(f.Control) + " " + std::to_string(spin->GetMin()) + ".." +
                       std::to_string(spin->GetMax()));
      // The table's limits are in stored units and the control's in shown ones. An interval of 3
      // is stored as 3000, so Min and Max are divided by Unit before they are compared.
      const TSettingDef& d = SettingDef(f.Key);
      expected.push_back(std::string(f.Control) + " " + std::to_string(d.Min / d.Unit) + ".." +
                         std::to_string(d.Max / d.Unit));
    }
    Cancel(Dlg);
  }));
  EXPECT_EQ(ranges, expected);
  // The dialog's own numbers, as its users know them.
  EXPECT_EQ(ranges.front(), "sePingInterval 1..300");
  // Index 10 is the place of udCooldown in fields; a row inserted above it shifts this. Fixed
  // numbers are needed beside the comparison above, which would still pass if the table and the
  // controls changed together.
  EXPECT_EQ(ranges[10], "udCooldown 1..1440");
}

// An untouched control must not write back its approximation. 1500 appears as 1 second, and
// writing that would turn it into 1000; 14 days has no item and appears as "7 days", which would
// store 7.
TEST_F(TSettingsTest, ValuesTheControlsCannotShowSurviveAnOkThatLeftThemAlone) {
  REQUIRE_SQLITE_TOOL();
  for (const auto& [key, value] :
       std::vector<std::pair<const char*, const char*>>{{"PING_INTERVAL", "1500"},
                                                        {"TIMEOUT", "2500"},
                                                        {"DATA_RETENTION_DAYS", "14"},
                                                        {"GRAPH_FONT_NAME", "No Such Font 123"},
                                                        {"TILE_SIZE", "7"},
                                                        {"THRESHOLD_CRITICAL", "20000"},
                                                        {"COLOR_SCHEME", "Nonexistent"}})
    GetSettingsManager().WriteString(key, value);
  GetSettingsManager().Save();
  std::string retention, font;
  int ping = 0;
  ASSERT_TRUE(Run([&](wxWindow* Dlg) {
    ping = Child<wxSpinCtrl>(Dlg, "sePingInterval")->GetValue();
    retention = ValueOf(Child<wxChoice>(Dlg, "cmbDataRetention"));
    font = ValueOf(Child<wxChoice>(Dlg, "cmbGraphFont"));
    // The one field that is changed. Its 2500 becomes 3000, while the 1500 of the ping interval
    // beside it has to stay: the decision is made per field, not for the dialog as a whole.
    TypeInto(Child<wxSpinCtrl>(Dlg, "seTimeout"), "3");  // changed: written as the control shows it
    Ok(Dlg);
  }));
  EXPECT_EQ(ping, 1);
  EXPECT_EQ(retention, "7 days");
  EXPECT_EQ(font, "Default");
  EXPECT_EQ(Stored("PING_INTERVAL"), "1500");
  EXPECT_EQ(Stored("DATA_RETENTION_DAYS"), "14");
  EXPECT_EQ(Stored("GRAPH_FONT_NAME"), "No Such Font 123");
  EXPECT_EQ(Stored("TILE_SIZE"), "7");
  EXPECT_EQ(Stored("THRESHOLD_CRITICAL"), "20000");
  EXPECT_EQ(Stored("COLOR_SCHEME"), "Nonexistent");
  EXPECT_EQ(Stored("TIMEOUT"), "3000");
  // A changed retention is written by the mapping.
  ASSERT_TRUE(Run([&](wxWindow* Dlg) {
    // The stored 14 is still shown as "7 days" here, so choosing "24 hours" is a real change and
    // replaces it with 1. No change event goes out, so the new value has to be picked up from the
    // control itself.
    SetValueOf(Child<wxWindow>(Dlg, "cmbDataRetention"), "24 hours");
    Ok(Dlg);
  }));
  EXPECT_EQ(Stored("DATA_RETENTION_DAYS"), "1");
}

// Relies on the default thresholds 50, 200 and 500. Each refused OK leaves the dialog open, which
// is why one run can try two wrong orders and then needs a Cancel.
TEST_F(TSettingsTest, ThresholdsMustRiseAndTheOffendingFieldGetsTheFocus) {
  TBoxAnswerer boxes;
  std::vector<int> pages;
  std::vector<std::string> focus;
  EXPECT_FALSE(Run([&](wxWindow* Dlg) {
    // A change on another page that is valid in itself. The last check uses it to show that a
    // refused OK saves nothing at all, not merely that it skips the thresholds.
    ClickControl(Child<wxCheckBox>(Dlg, "cbStartMinimised"));
    ShowPage(Dlg, spThresholds);
    // Equal to the default good threshold of 50, so the test pins the strict comparison: equal
    // values are refused as well.
    TypeInto(Child<wxSpinCtrl>(Dlg, "seThresholdDegraded"), "50");
    // Leaves the thresholds page, so finding it selected after the message proves that the check
    // brought it back.
    ShowPage(Dlg, spGeneral);
    Ok(Dlg);
    ASSERT_TRUE(boxes.WaitForBoxes(1));
    S().Pump(30);
    pages.push_back(Child<wxNotebook>(Dlg, "pcSettings")->GetSelection());
    // The empty string stands for no focus, which keeps a missing focus an ordinary mismatch
    // instead of a null access.
    focus.push_back(wxWindow::FindFocus() ? wxWindow::FindFocus()->GetName().utf8_string() : "");
    // Now 50 < 500 satisfies the first rule, and 500 against the default critical threshold of 500
    // breaks the second. The focus is expected on the lower field of the failing pair, so it moves
    // from the good to the degraded one.
    TypeInto(Child<wxSpinCtrl>(Dlg, "seThresholdDegraded"), "500");
    Ok(Dlg);
    // The count runs over the whole test, so the second message is awaited as 2, not as another 1.
    ASSERT_TRUE(boxes.WaitForBoxes(2));
    S().Pump(30);
    pages.push_back(Child<wxNotebook>(Dlg, "pcSettings")->GetSelection());
    focus.push_back(wxWindow::FindFocus() ? wxWindow::FindFocus()->GetName().utf8_string() : "");
    Cancel(Dlg);
  }));
  ASSERT_EQ(boxes.Boxes().size(), 2u);
  EXPECT_EQ(boxes.Boxes()[0].Text, "Good threshold must be less than Degraded threshold.");
  EXPECT_EQ(boxes.Boxes()[1].Text, "Degraded threshold must be less than Critical threshold.");
  EXPECT_EQ(boxes.Boxes()[0].Title, "Validation");
  EXPECT_EQ(boxes.Boxes()[0].Icon, "warning");
  EXPECT_EQ(pages, (std::vector<int>{spThresholds, spThresholds}));
  EXPECT_EQ(focus, (std::vector<std::string>{"seThresholdGood", "seThresholdDegraded"}));
  EXPECT_FALSE(GetSettingsManager().ReadBool("START_MINIMISED", false));  // nothing saved
}

TEST_F(TSettingsTest, AlertControlsFollowTheirCheckBoxes) {
  // One snapshot of the alerts page. LatMs and LossPct each stand for their group of number
  // fields.
  struct TState {
    bool Sound, Email, Exec, LatMs, LossPct, Cooldown;
  };
  std::vector<TState> states;
  Run([&](wxWindow* Dlg) {
    ShowPage(Dlg, spAlerts);
    auto snap = [&] {
      states.push_back({Child<wxButton>(Dlg, "btSoundConfig")->IsEnabled(),
                        Child<wxButton>(Dlg, "btEmailConfig")->IsEnabled(),
                        Child<wxButton>(Dlg, "btExecConfig")->IsEnabled(),
                        Child<wxWindow>(Dlg, "udLatencyMs")->IsEnabled(),
                        Child<wxWindow>(Dlg, "udLossPct")->IsEnabled(),
                        Child<wxWindow>(Dlg, "udCooldown")->IsEnabled()});
    };
    snap();
    // Each box is clicked once, which reverses it: the desktop box goes off, the other four go on.
    // Real clicks are used because SetValue would send no event for the dependent controls to
    // follow.
    for (const char* box : {"cbAlertDesktop", "cbAlertEmail", "cbAlertExec", "cbAlertLatency", "cbAlertLoss"})
      ClickControl(Child<wxCheckBox>(Dlg, box));
    snap();
    Cancel(Dlg);
  });
  // Must stop the test here, since the checks below index both snapshots.
  ASSERT_EQ(states.size(), 2u);
  EXPECT_TRUE(states[0].Sound);  // desktop notification is on by default
  EXPECT_FALSE(states[0].Email || states[0].Exec || states[0].LatMs || states[0].LossPct);
  EXPECT_TRUE(states[0].Cooldown);
  // Sound goes with the desktop box, which is now off, although the other alerts are on. The
  // cooldown is enabled in both snapshots.
  EXPECT_FALSE(states[1].Sound);
  EXPECT_TRUE(states[1].Email && states[1].Exec && states[1].LatMs && states[1].LossPct &&
              states[1].Cooldown);
}

TEST_F(TSettingsTest, TestUsesTheDialogsStateNotTheStoredOne) {
  TTempDir dir;
  const std::string script = dir.File("alert.sh");
  // Appends one line per run to a file beside the script: the first argument, then three
  // environment variables. The file thus tells both how often the program ran and what it was
  // given.
  WriteFileText(
      script,
      "#!/bin/sh\nprintf '%s|%s|%s|%s\\n' \"$1\" \"$PULSAR_HOSTS\" \"$PULSAR_KIND\" \"$PULSAR_COUNT\" "
      ">> \"$0.out\"\n");
  chmod(script.c_str(), 0755);
  const std::string wav = dir.File("bell.wav");
  // Not a playable sound, which is enough here: the player is a fake that records its arguments.
  WriteFileText(wav, "RIFF");
  TFakeProgramDir bin(/*OnlyThis=*/false);
  TFakeProgram& player = bin.Add("paplay");
  Store("EXEC_PROGRAM", script);
  Store("EXEC_ARGS", "--alert");
  Store("ALERT_SOUND_FILE", wav);
  // Stored as off and then ticked in the dialog without an OK. The script can run only if the test
  // button goes by the dialog's state.
  Store("ALERT_EXEC", "0");
  std::string message;
  EXPECT_FALSE(Run([&](wxWindow* Dlg) {
    ShowPage(Dlg, spAlerts);
    ClickControl(Child<wxCheckBox>(Dlg, "cbAlertExec"));  // on in the dialog only
    ClickControl(Child<wxButton>(Dlg, "btTestAlert"));
    // Without a notification the message stays empty and the comparison after the run fails, with
    // no null access on the way.
    if (CurrentNotification) message = CurrentNotification->MessageLabel()->GetLabelText().utf8_string();
    ASSERT_TRUE(player.WaitForCalls(1));
    // Closes the first notification so that the null check further down speaks for the second
    // click alone.
    if (CurrentNotification) CurrentNotification->ClickClose();
    // Without the desktop notification: no sound, no notification.
    ClickControl(Child<wxCheckBox>(Dlg, "cbAlertDesktop"));
    ClickControl(Child<wxButton>(Dlg, "btTestAlert"));
    // Something that must not happen cannot be waited for, so a fixed time is given for a
    // notification to turn up.
    S().Pump(300);
    EXPECT_EQ(CurrentNotification, nullptr);
    Cancel(Dlg);
  }));
  EXPECT_EQ(message, "Test host: high latency");
  // A single call after two clicks: the second one, with the desktop notification off, played
  // nothing.
  EXPECT_EQ(player.Calls(), std::vector<std::vector<std::string>>{{wav}});
  ASSERT_TRUE(WaitUntil([&] {
    std::error_code ec;
    return std::filesystem::file_size(script + ".out", ec) >=
           2 * std::string("--alert|Test host|latency|1\n").size();
  }));
  // Two lines, unlike the single sound, because cbAlertExec stayed ticked for both clicks.
  EXPECT_EQ(ReadFileText(script + ".out"), "--alert|Test host|latency|1\n--alert|Test host|latency|1\n");
}

// The sub-dialogs are accepted in both passes, so the settings dialog's own button alone decides
// whether their values are stored.
TEST_F(TSettingsTest, SubDialogsEditWorkingCopiesStoredOnlyOnOk) {
  TNestedDialog sound("fmSoundSettings", [](wxDialog& D) {
    Child<wxFilePickerCtrl>(&D, "feFile")->GetTextCtrl()->SetValue("/sounds/ding.wav");
    return wxID_OK;
  });
  TNestedDialog exec("fmExecSettings", [](wxDialog& D) {
    Child<wxFilePickerCtrl>(&D, "feProgram")->GetTextCtrl()->SetValue("/usr/local/bin/page-me");
    Child<wxTextCtrl>(&D, "leArgs")->SetValue("--urgent");
    return wxID_OK;
  });
  // Cancel has to come first: after the pass with OK the values are stored, and a later Cancel
  // could no longer show empty settings.
  for (const bool ok : {false, true}) {
    SCOPED_TRACE(ok);
    Run([&](wxWindow* Dlg) {
      ShowPage(Dlg, spAlerts);
      // The program button is disabled until this box is ticked. The sound button needs no such
      // step, as the desktop notification is on by default.
      ClickControl(Child<wxCheckBox>(Dlg, "cbAlertExec"));
      ClickControl(Child<wxButton>(Dlg, "btSoundConfig"));
      ClickControl(Child<wxButton>(Dlg, "btExecConfig"));
      ok ? Ok(Dlg) : Cancel(Dlg);
    });
    const TSettingsManager& s = GetSettingsManager();
    EXPECT_EQ(s.ReadString("ALERT_SOUND_FILE", ""), ok ? "/sounds/ding.wav" : "");
    EXPECT_EQ(s.ReadString("EXEC_PROGRAM", ""), ok ? "/usr/local/bin/page-me" : "");
    EXPECT_EQ(s.ReadString("EXEC_ARGS", ""), ok ? "--urgent" : "");
  }
  // Both passes must really have opened the sub-dialogs, otherwise the empty settings after Cancel
  // would prove nothing.
  EXPECT_EQ(sound.Seen(), 2);
  EXPECT_EQ(exec.Seen(), 2);
}

TEST_F(TSettingsTest, StartWithSystemWritesAndRemovesTheAutostartEntry) {
  const std::string entry = TAutoStart::EntryPath();
  // With an entry already there, the first click would clear the box instead of ticking it, and
  // the checks would run the wrong way round.
  ASSERT_FALSE(std::filesystem::exists(entry));
  ASSERT_TRUE(Run([&](wxWindow* Dlg) {
    ClickControl(Child<wxCheckBox>(Dlg, "cbStartWithSystem"));
    Ok(Dlg);
  }));
  EXPECT_TRUE(std::filesystem::exists(entry));
  bool shown = false;
  ASSERT_TRUE(Run([&](wxWindow* Dlg) {
    // Read before the click that clears it: a newly opened dialog has to find the entry that the
    // first one wrote.
    shown = Child<wxCheckBox>(Dlg, "cbStartWithSystem")->GetValue();
    ClickControl(Child<wxCheckBox>(Dlg, "cbStartWithSystem"));
    Ok(Dlg);
  }));
  EXPECT_TRUE(shown);
  EXPECT_FALSE(std::filesystem::exists(entry));
}

TEST_F(TSettingsTest, MinimiseToTrayNeedsATray) {
  // Both start with the opposite of what is expected, so the test also fails if the steps never
  // ran.
  bool withoutTray = true, withTray = false;
  Run([&](wxWindow* Dlg) {
    withoutTray = Child<wxCheckBox>(Dlg, "cbMinimiseToTray")->IsEnabled();
    Cancel(Dlg);
  });
  // Created after the first dialog has closed and kept to the end of the test, so the first run
  // goes without this tray and the second has it.
  TFakeTray tray;
  ASSERT_TRUE(tray.Ok()) << tray.Error();
  Run([&](wxWindow* Dlg) {
    withTray = Child<wxCheckBox>(Dlg, "cbMinimiseToTray")->IsEnabled();
    Cancel(Dlg);
  });
  EXPECT_FALSE(withoutTray);
  EXPECT_TRUE(withTray);
}

TEST_F(TSettingsTest, ASchemePutsItsColoursOnTheButtons) {
  std::vector<std::string> colors;
  Run([&](wxWindow* Dlg) {
    ShowPage(Dlg, spAppearance);
    auto* scheme = Child<wxChoice>(Dlg, "cmbColorScheme");
    scheme->SetStringSelection("Ocean");
    // SetStringSelection changes the item silently, so the event a user's choice would cause is
    // built and delivered by hand. Without it the colour buttons would keep their old values.
    wxCommandEvent e(wxEVT_CHOICE, scheme->GetId());
    e.SetEventObject(scheme);
    scheme->GetEventHandler()->ProcessEvent(e);
    for (const char* name :
         {"cbLatencyColor", "cbJitterColor", "cbLossColor", "cbBackColor", "cbGridColor", "cbTextColor"})
      colors.push_back(ValueOf(Child<wxWindow>(Dlg, name)));
    Cancel(Dlg);
  });
  // Ocean: latency $C4BE19, jitter $7BD4CB, loss $7171F8, back $6C403F, grid $AA5555, text $CCBBAA.
  EXPECT_EQ(colors,
            (std::vector<std::string>{"#19BEC4", "#CBD47B", "#F87171", "#3F406C", "#5555AA", "#AABBCC"}));
}

TEST_F(TSettingsTest, TagEditsGoStraightToTheDatabaseAndSurviveCancel) {
  REQUIRE_SQLITE_TOOL();
  AddTags({"web", "db", "prod"});
  // The recolouring below is checked by difference, so no particular new colour is assumed.
  const std::string dbColorBefore = std::string(Trim(Query("SELECT COLOR FROM TAG WHERE NAME = 'db';")));
  bool edited = false;
  std::vector<std::string> tagsAfterEach;
  // The names are sorted before they are joined, so each step can be compared as plain text
  // whatever order the tags were added in.
  auto tags = [&] {
    return std::string(
        Trim(Query("SELECT GROUP_CONCAT(NAME, ',') FROM (SELECT NAME FROM TAG ORDER BY NAME);")));
  };
  EXPECT_FALSE(Run(
      [&](wxWindow* Dlg) {
        auto* bar = Child<TLumoraTagBar>(Dlg, "tgEditor");
        ASSERT_NE(bar, nullptr);
        // The clicks below go to positions on the screen, so the bar must be visible first.
        ASSERT_TRUE(S().WaitUntil([&] { return bar->IsShownOnScreen(); }));
        // Add: the "+" pill, a name, Enter.
        ClickTagPill(bar, AddPillIndex(bar));
        S().TypeText("backup");
        S().Key(XK_Return);
        S().WaitUntil([&] { return bar->GetCount() == 4; });
        // Recorded while the dialog is still open, which shows that the edit reached the database
        // without an OK. The same is done after each name edit and the deletion.
        tagsAfterEach.push_back(tags());
        // Rename "web" to "frontend": a double click opens the editor on the name.
        const wxPoint at = [&] {
          // Aims a little inside the name, 4 past its left edge and at half the pill's height,
          // away from the swatch and the dismiss cross. The layout is looked up again for each
          // edit, since adding or renaming a tag moves the pills.
          const TLumoraTagPillLayout& l = TagPill(bar, TagPillIndex(bar, "web"));
          return wxPoint(static_cast<int>(l.X + l.Metrics.TextX + 4),
                         static_cast<int>(l.Y + l.Metrics.Height / 2));
        }();
        S().DoubleClick(bar, at.x, at.y);
        S().Pump(100);
        // One backspace for each letter of "web"; the same is done with four for "prod" below.
        for (int i = 0; i < 3; ++i) S().Key(XK_BackSpace);
        S().TypeText("frontend");
        S().Key(XK_Return);
        S().WaitUntil([&] { return TagPillIndex(bar, "frontend") >= 0; });
        tagsAfterEach.push_back(tags());
        // Renaming "prod" to "db" clashes and is refused.
        const TLumoraTagPillLayout& prod = TagPill(bar, TagPillIndex(bar, "prod"));
        S().DoubleClick(bar, static_cast<int>(prod.X + prod.Metrics.TextX + 4),
                        static_cast<int>(prod.Y + prod.Metrics.Height / 2));
        S().Pump(100);
        for (int i = 0; i < 4; ++i) S().Key(XK_BackSpace);
        S().TypeText("db");
        S().Key(XK_Return);
        // A refused rename changes nothing that could be waited for, so a fixed time passes before
        // the list is read. It must equal the list before it.
        S().Pump(100);
        tagsAfterEach.push_back(tags());
        // Recolour "db" with a click on its swatch.
        const int db = TagPillIndex(bar, "db");
        const TLumoraTagPillLayout& dbPill = TagPill(bar, db);
        ClickTagPillBox(bar, db, dbPill.Metrics.LeadBox.X, dbPill.Metrics.LeadBox.Y,
                        dbPill.Metrics.LeadBox.Width, dbPill.Metrics.LeadBox.Height);
        S().Pump(600);  // past the delayed-click time
        // Delete "prod" with its dismiss cross.
        const int p = TagPillIndex(bar, "prod");
        const TLumoraTagPillLayout& pPill = TagPill(bar, p);
        ClickTagPillBox(bar, p, pPill.Metrics.DismissBox.X, pPill.Metrics.DismissBox.Y,
                        pPill.Metrics.DismissBox.Width, pPill.Metrics.DismissBox.Height);
        // Waits for the pill to go before the database is read; if it stayed, the recorded list
        // would still contain "prod".
        S().WaitUntil([&] { return TagPillIndex(bar, "prod") < 0; });
        tagsAfterEach.push_back(tags());
        // The edits are already stored, so Cancel does not undo them; edited reports them to the
        // caller even though the dialog answers false.
        Cancel(Dlg);
      },
      spTags, &edited));
  EXPECT_TRUE(edited);
  EXPECT_EQ(tagsAfterEach, (std::vector<std::string>{"backup,db,prod,web", "backup,db,frontend,prod",
                                                     "backup,db,frontend,prod", "backup,db,frontend"}));
  EXPECT_NE(std::string(Trim(Query("SELECT COLOR FROM TAG WHERE NAME = 'db';"))), dbColorBefore);
  // The tag manager (and so the views) know the same.
  EXPECT_EQ(GetTagManager().Count(), 3);
  // The count of 3 is backup, db and frontend: three to begin with, one added, one deleted, and
  // the rename leaves the number alone.
  EXPECT_NE(GetTagManager().FindByName("frontend"), nullptr);
}

TEST_F(TSettingsTest, NoTagEditNoReport) {
  // Starts as true so that the dialog has to write false itself; a variable it left untouched
  // would fail the check.
  bool edited = true;
  EXPECT_TRUE(Run([&](wxWindow* Dlg) { Ok(Dlg); }, spGeneral, &edited));
  EXPECT_FALSE(edited);
}
