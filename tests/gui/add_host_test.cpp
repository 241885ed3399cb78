// The host dialog: add, duplicate and edit through the host manager, read back from the database; the target
// check, the custom thresholds, the tag limit and the probes button.
#include "gui/add_host.h"

#include "base/strings.h"
#include "core/host_check.h"
#include "render/view/wx/tag_bar.h"
#include "tests/gui/dialog_fixture.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

namespace {

// Each test queues its steps with RunInModal first and only then calls the dialog function, which
// blocks until the dialog closes; the steps run inside that modal loop, fill the named controls
// and click OK. What the steps see goes into captured locals, and most of it is compared after the
// call returns, next to the returned host. HostRow, Checks and Tags read the stored rows straight
// from the database, so a test can tell what was saved from what is merely held in memory.
class TAddHostTest : public TDialogTest {
 protected:
  // The name of the window that has the keyboard focus.
  static std::string Focused() {
    // No window may have the focus at all; that gives an empty name, which fails a comparison
    // instead of crashing the step.
    wxWindow* f = wxWindow::FindFocus();
    return f ? f->GetName().utf8_string() : "";
  }
  // The host's row and tag links as stored.
  std::string HostRow(int32_t ID) {
    // The columns come back joined by "|" in the order of the SELECT: address, name, the custom
    // switch as 0 or 1, then the good, degraded and critical thresholds. An empty name leaves two
    // bars side by side, as in "router||0|0|0|0".
    return std::string(
        Trim(Query("SELECT ADDRESS, DISPLAY_NAME, USE_CUSTOM_SETTINGS, THRESHOLD_GOOD, "
                   "THRESHOLD_DEGRADED, THRESHOLD_CRITICAL FROM HOST WHERE ID = " +
                   std::to_string(ID) + ";")));
  }
  std::string Checks(int32_t ID) {
    return std::string(Trim(Query("SELECT EXTRA_CHECKS FROM HOST WHERE ID = " + std::to_string(ID) + ";")));
  }
  std::string Tags(int32_t ID) {
    // The inner query sorts by name, so the result does not depend on the order in which the links
    // were made: web and prod give "prod,web".
    return std::string(
        Trim(Query("SELECT GROUP_CONCAT(NAME, ',') FROM (SELECT T.NAME FROM HOST_TAG H JOIN TAG T ON T.ID = "
                   "H.TAG_ID WHERE H.HOST_ID = " +
                   std::to_string(ID) + " ORDER BY T.NAME);")));
  }
};

}  // namespace

TEST_F(TAddHostTest, AddTrimsTheTargetAndStoresEverything) {
  REQUIRE_SQLITE_TOOL();
  const std::vector<int32_t> tags = AddTags({"web", "db", "prod"});
  // The state of OK at three moments: with the empty field, with blanks only, and with a real
  // target. Only the last may enable it, so the check has to look at the trimmed text.
  std::vector<bool> okEnabled;
  std::string caption, okCaption;
  RunInModal([&] {
    wxWindow* dlg = WaitForDialog("fmAddHost");
    ASSERT_NE(dlg, nullptr);
    caption = dlg->GetLabel().utf8_string();
    auto* ok = Child<wxButton>(dlg, "btOK");
    okCaption = ok->GetLabel().utf8_string();
    okEnabled.push_back(ok->IsEnabled());
    TypeInto(Child<wxTextCtrl>(dlg, "leAddress"), "   ");
    okEnabled.push_back(ok->IsEnabled());
    TypeInto(Child<wxTextCtrl>(dlg, "leAddress"), "  host.example.org  ");
    okEnabled.push_back(ok->IsEnabled());
    TypeInto(Child<wxTextCtrl>(dlg, "leDisplayName"), " Web front ");
    auto* bar = Child<TLumoraTagBar>(dlg, "tgHost");
    ClickTagPill(bar, TagPillIndex(bar, "prod"));
    ClickTagPill(bar, TagPillIndex(bar, "web"));
    ClickControl(ok);
  });
  THost* host = AddHostDialog(nullptr);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(caption, "Add Host");
  EXPECT_EQ(okCaption, "Add");
  EXPECT_EQ(okEnabled, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(host->Address, "host.example.org");
  // The pills were clicked prod first, then web, yet the ids are expected as web, prod: the order
  // of the bar, not of the clicks.
  EXPECT_EQ(host->TagIDs, (std::vector<int32_t>{tags[0], tags[2]}));
  EXPECT_EQ(HostRow(host->ID), "host.example.org|Web front|0|0|0|0");
  EXPECT_EQ(Tags(host->ID), "prod,web");
}

TEST_F(TAddHostTest, ABlankOrControlCharacterInsideTheTargetIsRefused) {
  // In "x\x01y" the hex escape ends before the y, since y is no hex digit; the text is three
  // characters with a control character in the middle.
  for (const char* target : {"a b", "a\tb", "10.0.0.1\n10.0.0.2", "x\x01y"}) {
    SCOPED_TRACE(target);
    TBoxAnswerer boxes;
    std::string focus;
    const std::string text = target;
    RunInModal([&] {
      wxWindow* dlg = WaitForDialog("fmAddHost");
      ASSERT_NE(dlg, nullptr);
      auto* edit = Child<wxTextCtrl>(dlg, "leAddress");
      // Only the plain blank goes in as key strokes. A tab or a line break sent as a key could act
      // on the dialog instead of landing in the text.
      if (text == "a b")
        TypeInto(edit, text);
      else
        edit->SetValue(wxString::FromUTF8(text));  // pasted
      ClickControl(Child<wxButton>(dlg, "btOK"));
      ASSERT_TRUE(boxes.WaitForBoxes(1));
      // The answered box has to close and the dialog has to put the focus back before it is read;
      // without this pause the name could still be that of another window.
      S().Pump(30);
      focus = Focused();
      EXPECT_TRUE(ModalOpen("fmAddHost"));
    });
    // The steps end with the dialog still open and no accepted OK, so the result is null.
    EXPECT_EQ(AddHostDialog(nullptr), nullptr);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].Text, "Address cannot contain spaces.");
    EXPECT_EQ(boxes.Boxes()[0].Title, "Validation Error");
    EXPECT_EQ(boxes.Boxes()[0].Icon, "error");
    EXPECT_EQ(focus, "leAddress");
  }
  // Checked after all four targets: a refused one must not leave a host behind in the manager.
  EXPECT_EQ(GetHostManager().Count(), 0);
}

TEST_F(TAddHostTest, CustomThresholdsAreCheckedOnlyWhileTheyAreOn) {
  // Differs from the zeros a host without custom settings stores, so the 70 seen in the spin
  // control can only come from this setting.
  GetSettingsManager().WriteInteger("THRESHOLD_GOOD", 70);
  TBoxAnswerer boxes;
  std::vector<std::string> focus;
  int startGood = 0;
  bool panelOff = false;
  RunInModal([&] {
    wxWindow* dlg = WaitForDialog("fmAddHost");
    ASSERT_NE(dlg, nullptr);
    startGood = Child<wxSpinCtrl>(dlg, "seThresholdGood")->GetValue();
    panelOff = !Child<wxWindow>(dlg, "pnCustomSettings")->IsEnabled();
    TypeInto(Child<wxTextCtrl>(dlg, "leAddress"), "router");
    ClickControl(Child<wxCheckBox>(dlg, "cbUseCustomSettings"));
    // Good equals degraded here, 100 and 100, which shows that the comparison is strict. The
    // critical value of 500 is fine, so only the first message can appear.
    TypeInto(Child<wxSpinCtrl>(dlg, "seThresholdGood"), "100");
    TypeInto(Child<wxSpinCtrl>(dlg, "seThresholdDegraded"), "100");
    TypeInto(Child<wxSpinCtrl>(dlg, "seThresholdCritical"), "500");
    ClickControl(Child<wxButton>(dlg, "btOK"));
    ASSERT_TRUE(boxes.WaitForBoxes(1));
    S().Pump(30);
    focus.push_back(Focused());
    // Now 100 < 600 passes the first check and 600 against 500 fails the second. In both cases the
    // focus goes to the lower field of the failing pair.
    TypeInto(Child<wxSpinCtrl>(dlg, "seThresholdDegraded"), "600");
    ClickControl(Child<wxButton>(dlg, "btOK"));
    ASSERT_TRUE(boxes.WaitForBoxes(2));
    S().Pump(30);
    focus.push_back(Focused());
    // Off: the same values pass and none is stored.
    ClickControl(Child<wxCheckBox>(dlg, "cbUseCustomSettings"));
    ClickControl(Child<wxButton>(dlg, "btOK"));
  });
  THost* host = AddHostDialog(nullptr);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(startGood, 70);
  EXPECT_TRUE(panelOff);
  ASSERT_EQ(boxes.Boxes().size(), 2u);
  EXPECT_EQ(boxes.Boxes()[0].Text, "Good threshold must be less than Degraded threshold.");
  EXPECT_EQ(boxes.Boxes()[1].Text, "Degraded threshold must be less than Critical threshold.");
  EXPECT_EQ(focus, (std::vector<std::string>{"seThresholdGood", "seThresholdDegraded"}));
  EXPECT_FALSE(host->UseCustomSettings);
  // The spin controls still held 100, 600 and 500 when OK was clicked; with the switch off, zeros
  // are stored in their place.
  EXPECT_EQ(HostRow(host->ID), "router||0|0|0|0");
}

TEST_F(TAddHostTest, ANinthTagIsUncheckedWithTheLimitMessage) {
  AddTags({"t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9"});
  TBoxAnswerer boxes;
  size_t checked = 0;
  bool ninth = true;
  RunInModal([&] {
    wxWindow* dlg = WaitForDialog("fmAddHost");
    ASSERT_NE(dlg, nullptr);
    TypeInto(Child<wxTextCtrl>(dlg, "leAddress"), "h");
    auto* bar = Child<TLumoraTagBar>(dlg, "tgHost");
    // The first eight clicks check t1 to t8; the ninth goes over the limit and brings up the box.
    for (int i = 1; i <= 9; ++i) ClickTagPill(bar, TagPillIndex(bar, "t" + std::to_string(i)));
    ASSERT_TRUE(boxes.WaitForBoxes(1));
    std::vector<int32_t> ids;
    bar->GetCheckedIds(ids);
    checked = ids.size();
    // GetTag counts from zero, so 8 is the ninth pill. The bar uses ids of its own, hence the
    // question by the id of the pill and not by the one AddTags returned.
    ninth = bar->Core().IsTagChecked(bar->GetTag(8).Id);
    ClickControl(Child<wxButton>(dlg, "btOK"));
  });
  THost* host = AddHostDialog(nullptr);
  ASSERT_NE(host, nullptr);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].Text, "Maximum 8 tags per host.");
  EXPECT_EQ(boxes.Boxes()[0].Title, "Tag limit");
  EXPECT_EQ(boxes.Boxes()[0].Icon, "information");
  EXPECT_EQ(checked, 8u);
  EXPECT_FALSE(ninth);
  EXPECT_EQ(host->TagIDs.size(), 8u);
}

TEST_F(TAddHostTest, EditKeepsTheResolvedAddressUnlessTheTargetChanged) {
  THostManager& hm = GetHostManager();
  THost* host = hm.AddHost("10.0.0.1", "old name");
  // The fields are written directly on the host the manager holds, so the manager is locked
  // meanwhile.
  hm.Lock();
  host->ResolvedAddress = "10.0.0.1";
  // Set to true so that a reset by the first edit would show; the address alone would not reveal
  // it.
  host->Unresolved = true;
  hm.Unlock();
  std::string caption, okCaption;
  RunInModal([&] {
    wxWindow* dlg = WaitForDialog("fmAddHost");
    ASSERT_NE(dlg, nullptr);
    caption = dlg->GetLabel().utf8_string();
    okCaption = Child<wxButton>(dlg, "btOK")->GetLabel().utf8_string();
    EXPECT_EQ(Child<wxTextCtrl>(dlg, "leAddress")->GetValue(), "10.0.0.1");
    TypeInto(Child<wxTextCtrl>(dlg, "leDisplayName"), "new name");
    ClickControl(Child<wxButton>(dlg, "btOK"));
  });
  ASSERT_TRUE(EditHostDialog(nullptr, host));
  EXPECT_EQ(caption, "Edit Host");
  EXPECT_EQ(okCaption, "Save");
  EXPECT_EQ(host->DisplayName, "new name");
  EXPECT_EQ(host->ResolvedAddress, "10.0.0.1");
  EXPECT_TRUE(host->Unresolved);

  RunInModal([&] {
    wxWindow* dlg = WaitForDialog("fmAddHost");
    ASSERT_NE(dlg, nullptr);
    // A new target makes the old lookup result worthless: both the resolved address and the
    // unresolved mark must be cleared, while the host stays the same object and the count stays 1.
    TypeInto(Child<wxTextCtrl>(dlg, "leAddress"), "10.0.0.2");
    ClickControl(Child<wxButton>(dlg, "btOK"));
  });
  ASSERT_TRUE(EditHostDialog(nullptr, host));
  EXPECT_EQ(host->Address, "10.0.0.2");
  EXPECT_EQ(host->ResolvedAddress, "");
  EXPECT_FALSE(host->Unresolved);
  EXPECT_EQ(hm.Count(), 1);
  // No steps are queued for this call, so it has to return without opening a dialog that nobody
  // would close.
  EXPECT_FALSE(EditHostDialog(nullptr, nullptr));
}

TEST_F(TAddHostTest, DuplicateCopiesTargetNameThresholdsProbesAndTags) {
  REQUIRE_SQLITE_TOOL();
  const std::vector<int32_t> tags = AddTags({"web", "db", "prod"});
  THostManager& hm = GetHostManager();
  THost* source = hm.AddHost("web.example.org", "Web");
  hm.Lock();
  source->UseCustomSettings = true;
  source->ThresholdGood = 60;
  source->ThresholdDegraded = 250;
  source->ThresholdCritical = 900;
  // The two probes differ in kind and in the fields they fill, a port on one and path and text on
  // the other, so the stored texts compared below cover both.
  source->Checks.Add(ckTcp)->Port = 22;
  THostCheck* http = source->Checks.Add(ckHttp);
  http->Path = "/x";
  http->Contains = "ok";
  hm.Unlock();
  // The lines above changed only the object in memory. This call writes it to the database, which
  // the comparison of the stored rows needs.
  hm.UpdateHost(*source);
  const std::vector<int32_t> sourceTags = {tags[0], tags[2]};
  hm.SetHostTags(source->ID, &sourceTags);
  std::string caption, okCaption, probes;
  RunInModal([&] {
    wxWindow* dlg = WaitForDialog("fmAddHost");
    ASSERT_NE(dlg, nullptr);
    caption = dlg->GetLabel().utf8_string();
    okCaption = Child<wxButton>(dlg, "btOK")->GetLabel().utf8_string();
    probes = Child<wxButton>(dlg, "btChecks")->GetLabel().utf8_string();
    ClickControl(Child<wxButton>(dlg, "btOK"));
  });
  THost* copy = DuplicateHostDialog(nullptr, source);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->ID, source->ID);
  EXPECT_EQ(caption, "Add Host");
  EXPECT_EQ(okCaption, "Add");
  EXPECT_EQ(probes, "Probes (2)");
  EXPECT_EQ(HostRow(copy->ID), "web.example.org|Web|1|60|250|900");
  EXPECT_EQ(HostRow(copy->ID), HostRow(source->ID));
  EXPECT_EQ(Checks(copy->ID), Checks(source->ID));
  // Without this, two empty strings would satisfy the comparison above and a lost probe list would
  // go unnoticed.
  EXPECT_NE(Checks(copy->ID), "");
  EXPECT_EQ(Tags(copy->ID), "prod,web");
  EXPECT_EQ(DuplicateHostDialog(nullptr, nullptr), nullptr);
}

TEST_F(TAddHostTest, TheProbesButtonEditsTheProbesOfTheTypedTarget) {
  std::string probesCaption, buttonAfter;
  RunInModal([&] {
    wxWindow* dlg = WaitForDialog("fmAddHost");
    ASSERT_NE(dlg, nullptr);
    // The blanks around the target must not reach the caption of the probes dialog, which reads
    // "Probes - nas.local".
    TypeInto(Child<wxTextCtrl>(dlg, "leAddress"), " nas.local ");
    // The probes dialog runs a loop of its own, inside these steps.
    TNestedDialog probes("fmHostChecks", [&](wxDialog& D) {
      probesCaption = D.GetLabel().utf8_string();
      return wxID_OK;
    });
    // The answerer above must exist before this click, because the click opens the nested dialog.
    ClickControl(Child<wxButton>(dlg, "btChecks"));
    S().WaitUntil([] { return !ModalOpen("fmHostChecks"); });
    buttonAfter = Child<wxButton>(dlg, "btChecks")->GetLabel().utf8_string();
  });
  EXPECT_EQ(AddHostDialog(nullptr), nullptr);
  EXPECT_EQ(probesCaption, "Probes - nas.local");
  // No probe was added, so the label carries no number; with two probes it would read "Probes
  // (2)".
  EXPECT_EQ(buttonAfter, "Probes");
}
