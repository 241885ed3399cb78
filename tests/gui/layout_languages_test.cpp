// The windows in every shipped language: the main window (table, tiles and detail panel), every page of the
// settings dialog, the host, probe, e-mail, program and sound dialogs and the update prompt are laid out in
// each language on the test desktop, and no caption is cut (a control narrower than its texts need in its
// font, a list narrower than the hint it shows while empty) and no control reaches out of its parent.
#include "core/host_check.h"
#include "core/lang.h"
#include "desktop/email.h"
#include "gui/add_host.h"
#include "gui/common_tree.h"
#include "gui/email_settings.h"
#include "gui/exec_settings.h"
#include "gui/host_checks.h"
#include "gui/main_form.h"
#include "gui/settings.h"
#include "gui/sound_settings.h"
#include "gui/state_switch.h"
#include "gui/update_prompts.h"
#include "render/graphics/canvas.h"
#include "render/view/wx/tag_bar.h"
#include "tests/gui/dialog_fixture.h"
#include "tests/gui/main_window_fixture.h"
#include "treeview/wx/tree_window.h"

#include <gtest/gtest.h>
#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/scrolwin.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/toolbar.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// Controls whose best size is what their captions (or values) need in their font.
bool HoldsText(wxWindow* W) {
  if (auto* t = dynamic_cast<wxStaticText*>(W)) return !t->GetLabel().empty();
  return dynamic_cast<wxCheckBox*>(W) || dynamic_cast<wxRadioButton*>(W) || dynamic_cast<wxButton*>(W) ||
         dynamic_cast<wxSpinCtrl*>(W) || dynamic_cast<wxChoice*>(W) || dynamic_cast<TStateSwitch*>(W);
}

// Appends a line to Faults for each shown control below Parent whose text does not fit or that leaves its
// parent's client area (1 pixel of slack for rounding).
void CheckChildren(wxWindow* Parent, const std::string& Where, std::vector<std::string>& Faults) {
  const wxSize room = Parent->GetClientSize();
  // Children of scrolled areas, a book's pages and the frame's bars live in coordinates of their own.
  const bool scrolled =
      dynamic_cast<wxScrolledWindow*>(Parent) != nullptr || dynamic_cast<wxBookCtrlBase*>(Parent) != nullptr;
  for (wxWindow* c : Parent->GetChildren()) {
    if (!c->IsShown() || c->IsTopLevel()) continue;
    const std::string name = Where + "/" + c->GetName().utf8_string();
    const wxSize size = c->GetSize();
    if (HoldsText(c)) {
      const wxSize best = c->GetBestSize();
      if (size.x + 1 < best.x || size.y + 1 < best.y)
        Faults.push_back(name + " \"" + c->GetLabel().utf8_string() + "\": " + std::to_string(size.x) + "x" +
                         std::to_string(size.y) + ", needs " + std::to_string(best.x) + "x" +
                         std::to_string(best.y));
    }
    // A list's hint while it shows no row is drawn on one line across the list.
    if (auto* list = dynamic_cast<TArborixTreeWindow*>(c)) {
      TArborixBaseTree& tree = list->Tree();
      if (!tree.EmptyListMessage().empty() && !tree.GetFirstVisibleNoInit(nullptr, true) &&
          TreeTextWidth(tree, tree.EmptyListMessage()) > tree.ClientWidth())
        Faults.push_back(name + " \"" + tree.EmptyListMessage() +
                         "\": " + std::to_string(tree.ClientWidth()) + " wide, needs " +
                         std::to_string(TreeTextWidth(tree, tree.EmptyListMessage())));
    }
    // So is a tag bar's message while it has no tags.
    if (auto* bar = dynamic_cast<TLumoraTagBar*>(c)) {
      TLumoraTagBarCore& core = bar->Core();
      if (core.GetCount() == 0 && core.EditMode() != 1 && !core.EmptyMessage().empty() && core.Font()) {
        const int need = static_cast<int>(std::ceil(
            bar->Canvas()->CachedTextWidth(core.Font(), core.EmptyMessage()) + 4 * bar->GetScaleFactor()));
        if (need > bar->GetClientSize().x)
          Faults.push_back(name + " \"" + core.EmptyMessage() + "\": " +
                           std::to_string(bar->GetClientSize().x) + " wide, needs " + std::to_string(need));
      }
    }
    const wxPoint at = c->GetPosition();
    if (!scrolled && !dynamic_cast<wxToolBar*>(c) &&
        (at.x < -1 || at.y < -1 || at.x + size.x > room.x + 1 || at.y + size.y > room.y + 1))
      Faults.push_back(name + " at " + std::to_string(at.x) + "," + std::to_string(at.y) + " " +
                       std::to_string(size.x) + "x" + std::to_string(size.y) + " leaves its parent of " +
                       std::to_string(room.x) + "x" + std::to_string(room.y));
    CheckChildren(c, name, Faults);
  }
}

class TLayoutLanguagesTest : public TDialogTest, public testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    TDialogTest::SetUp();
    if (IsSkipped()) return;
    PrepareMainWindowTest();
  }
  void TearDown() override {
    SetGuiDispatcher(nullptr);
    TDialogTest::TearDown();
  }
  // Checks the shown window, after the layout has settled.
  void Check(wxWindow* W, const std::string& Where) {
    S().Pump(30);
    std::vector<std::string> faults;
    CheckChildren(W, Where, faults);
    for (const std::string& f : faults) ADD_FAILURE() << f;
  }
  // Opens a modal dialog through Open and checks it (every page of a book in it) before cancelling it.
  void CheckDialog(const std::string& Name, const std::function<void()>& Open) {
    RunInModal([&] {
      wxWindow* dlg = WaitForDialog(Name);
      ASSERT_NE(dlg, nullptr) << Name;
      if (auto* book = Child<wxNotebook>(dlg, "pcSettings")) {
        for (size_t page = 0; page < book->GetPageCount(); ++page) {
          book->SetSelection(page);
          Check(dlg, Name + "[" + std::to_string(page) + "]");
        }
      } else {
        Check(dlg, Name);
      }
    });
    Open();
  }
};

// A language's name as a test name: each run of other characters than ASCII letters and digits becomes one
// underscore ("Chinese (Simplified)" -> "Chinese_Simplified").
std::string LanguageTestName(const testing::TestParamInfo<std::string>& Info) {
  std::string name;
  for (const char c : Info.param) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
      name += c;
    else if (!name.empty() && name.back() != '_')
      name += '_';
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

}  // namespace

// Each language below is a test of its own; this one makes sure they are all there.
TEST(TLayoutLanguages, EveryShippedLanguageIsLaidOut) {
  EXPECT_GE(GetLanguage().GetLanguageNames().size(), 20u);
}

TEST_P(TLayoutLanguagesTest, NoCaptionIsCutAndNoControlLeavesItsParent) {
  const std::string& language = GetParam();
  GetLanguage().SetLanguage(language);
  ASSERT_EQ(GetLanguage().CurrentLanguage(), language);

  // The main window: the table page with the detail panel, then the tiles page.
  auto* form = new TfmMain({});
  form->ShowAtStart();
  ASSERT_TRUE(S().ShowAndWait(form));
  Check(form, "fmMain");
  if (auto* views = dynamic_cast<wxBookCtrlBase*>(TGuiSession::FindByName("nbViews", form))) {
    views->ChangeSelection(1);
    Check(form, "fmMain(tiles)");
  }
  bool gone = false;
  form->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& E) {
    E.Skip();
    if (E.GetEventObject() == form) gone = true;
  });
  form->acExitExecute();
  ASSERT_TRUE(S().WaitUntil([&] { return gone; }));

  CheckDialog("fmSettings", [] { ShowSettingsDialog(nullptr, spGeneral); });
  CheckDialog("fmAddHost", [] { AddHostDialog(nullptr); });
  CheckDialog("fmHostChecks", [] {
    THostChecks checks;
    HostChecksDialog(nullptr, checks, "192.0.2.1");
  });
  CheckDialog("fmEmailSettings", [] {
    TEmailSettings mail;
    std::string recipients;
    EmailSettingsDialog(nullptr, mail, recipients);
  });
  CheckDialog("fmExecSettings", [] {
    std::string program, args;
    ExecSettingsDialog(nullptr, program, args);
  });
  CheckDialog("fmSoundSettings", [] {
    std::string path;
    SoundSettingsDialog(nullptr, path);
  });
  // The update prompt, as the automatic check at start shows it.
  CheckDialog("fmDialog", [] { UpdateAvailablePrompt("1.0.0", "1.1.0"); });
}

// Every shipped language, as the resource lists them.
INSTANTIATE_TEST_SUITE_P(EveryLanguage, TLayoutLanguagesTest,
                         testing::ValuesIn(GetLanguage().GetLanguageNames()), LanguageTestName);
