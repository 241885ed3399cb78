// The periphery inside the running main window: a switch to German without restart (new dialogs German at
// once, the window itself once it is shown again), the restart path leaving through Exit with the statistics
// written and the next start in German, and the commands' places in the menus.
#include "base/strings.h"
#include "core/call_queue.h"
#include "core/host_manager.h"
#include "core/ping_provider.h"
#include "core/settings.h"
#include "gui/language_menu.h"
#include "gui/main_form.h"
#include "gui/taskbar_commands.h"
#include "render/svg/svg_renderer_canvas.h"
#include "render/view/wx/actions.h"
#include "render/view/wx/queued_calls.h"
#include "tests/core/fake_net.h"
#include "tests/gui/dialog_fixture.h"
#include "tests/gui/gui_text.h"
#include "tests/gui/main_window_fixture.h"

#include <gtest/gtest.h>
#include <wx/menu.h>

namespace {

class TMainPeripheryTest : public TDialogTest {
 protected:
  void SetUp() override {
    TDialogTest::SetUp();
    if (IsSkipped()) return;
    PrepareMainWindowTest();
    GetLanguage().SetLanguage("English");
    auto net = std::make_shared<TFakeNet>();
    net->Script = [](const TIPAddr&, uint32_t, int) { return TPingReply{kPingReply, 4, 64}; };
    GetHostManager().ProviderFactory = [net] {
      return std::make_unique<TPingProvider>(std::make_unique<TFakePing>(net),
                                             std::make_unique<TFakeHostInfo>(net));
    };
  }
  void TearDown() override {
    Close();
    CancelRestartAfterExit();
    SetGuiDispatcher(nullptr);
    TDialogTest::TearDown();
  }
  TfmMain* Open() {
    GetSettingsManager().Save();
    Form = new TfmMain({});
    Destroyed = false;
    Form->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& E) {
      E.Skip();
      if (E.GetEventObject() == Form) Destroyed = true;
    });
    Form->ShowAtStart();
    EXPECT_TRUE(S().ShowAndWait(Form));
    return Form;
  }
  void Close() {
    if (!Form) return;
    if (!Destroyed) {
      Form->acExitExecute();
      EXPECT_TRUE(S().WaitUntil([&] { return Destroyed; }));
    }
    Form = nullptr;
    S().Pump(50);
  }
  std::string MenuTitle(int Index) { return U(wxStripMenuCodes(Form->GetMenuBar()->GetMenuLabel(Index))); }
  std::string ItemText(int Menu, int Position) {
    return U(Form->GetMenuBar()->GetMenu(Menu)->FindItemByPosition(Position)->GetItemLabelText());
  }

  TfmMain* Form = nullptr;
  bool Destroyed = true;
};

}  // namespace

TEST_F(TMainPeripheryTest, AfterASwitchNewDialogsAndTheReShownWindowSpeakTheNewLanguage) {
  Open();
  EXPECT_EQ(MenuTitle(0), "File");
  {
    TBoxAnswerer boxes([](const TSeenBox&) { return 1; });  // no restart
    Form->LanguageMenu()->LanguageMenuClick("German");
    ASSERT_EQ(boxes.Boxes().size(), 1u);
  }
  // The open window keeps its texts until it is shown again; a new dialog is German at once.
  EXPECT_EQ(MenuTitle(0), "File");
  std::string caption;
  RunInModal([&] {
    wxWindow* dlg = WaitForDialog("fmAbout");
    ASSERT_NE(dlg, nullptr);
    caption = U(dlg->GetLabel());
  });
  Form->Action("acAbout")->Execute();
  EXPECT_EQ(caption, "Über Pulsarin Network Monitor");
  // Hidden to the tray and shown from it.
  Form->Hide();
  S().Pump(50);
  Form->pmiTrayShowClick();
  ASSERT_TRUE(S().WaitUntil([&] { return MenuTitle(0) == "Datei"; }));
  EXPECT_EQ(MenuTitle(1), "Ansicht");
  EXPECT_EQ(U(Form->TrayMenu()->FindItemByPosition(0)->GetItemLabelText()), "Pulsarin anzeigen");
  EXPECT_EQ(U(Form->TrayMenu()->FindItemByPosition(1)->GetItemLabelText()), "Taskleisten-Widget");
  // The language items are names, never translated; German is checked.
  const wxMenu* languages = Form->LanguageMenu()->Menu();
  int checked = 0;
  for (wxMenuItem* item : languages->GetMenuItems())
    if (item->IsChecked()) {
      ++checked;
      EXPECT_EQ(U(item->GetItemLabelText()), "German");
    }
  EXPECT_EQ(checked, 1);
}

TEST_F(TMainPeripheryTest, TheRestartLeavesThroughExitAndTheNextStartIsGerman) {
  const int32_t id = GetHostManager().AddHost("10.1.0.1", "Router")->ID;
  Open();
  ASSERT_TRUE(S().WaitUntil([&] {
    GetHostManager().Lock();
    const THost* h = GetHostManager().FindByID(id);
    const bool pinged = h && h->ResultCount() > 0;
    GetHostManager().Unlock();
    return pinged;
  }));
  {
    TBoxAnswerer boxes;  // Yes: restart now
    Form->LanguageMenu()->LanguageMenuClick("German");
    ASSERT_EQ(boxes.Boxes().size(), 1u);
  }
  ASSERT_TRUE(S().WaitUntil([&] { return Destroyed; }));
  Form = nullptr;
  EXPECT_TRUE(RestartAfterExitRequested());
  // The ordinary end ran: monitoring stopped and this minute's results written.
  EXPECT_FALSE(GetHostManager().Running());
  EXPECT_NE(Trim(Query("SELECT COUNT(*) FROM PING_STATS_MINUTE WHERE HOST_ID = " + std::to_string(id) + ";")),
            "0");

  // The new copy: its settings select the stored language before any window exists.
  FreeSettingsManager();
  FreeLocalSettings();
  GetLanguage().SetLanguage("English");
  GetSettingsManager();
  EXPECT_EQ(GetLanguage().CurrentLanguage(), "German");
  Open();
  EXPECT_EQ(MenuTitle(0), "Datei");
  EXPECT_EQ(MenuTitle(2), "Hilfe");
  GetHostManager().Lock();
  EXPECT_NE(GetHostManager().FindByID(id), nullptr);
  GetHostManager().Unlock();
}

TEST_F(TMainPeripheryTest, ThePeripheryCommandsAreInTheirMenus) {
  Open();
  // File: Add Host, Add Sample Hosts, Import Hosts, -, Export, Import Configuration, (recent files), ...
  EXPECT_EQ(ItemText(0, 2), "Import Hosts...");
  EXPECT_EQ(ItemText(0, 4), "Export Configuration...");
  EXPECT_EQ(ItemText(0, 5), "Import Configuration...");
  // View: the widget switch right after Charts.
  wxMenu* view = Form->GetMenuBar()->GetMenu(1);
  for (size_t i = 0; i + 1 < view->GetMenuItemCount(); ++i)
    if (view->FindItemByPosition(i)->GetId() == Form->Action("acShowDetailPanel")->Id()) {
      EXPECT_EQ(U(view->FindItemByPosition(i + 1)->GetItemLabelText()), "Taskbar Widget");
    }
  EXPECT_EQ(U(Form->TrayMenu()->FindItemByPosition(1)->GetItemLabelText()), "Taskbar Widget");
  for (const char* name : {"acImportHosts", "acExportConfig", "acImportConfig", "acAbout"}) {
    SCOPED_TRACE(name);
    TLumoraAction* a = Form->Action(name);
    ASSERT_NE(a, nullptr);
    a->Update();
    EXPECT_TRUE(a->Enabled());
  }
}
