// The panel widget's commands on the test desktop's fake panels: switching the widget on and off, the
// tray menu's items following it, the Monitor submenu with one and with two displays, and a failed widget.
#include "gui/taskbar_commands.h"

#include "core/settings.h"
#include "desktop/taskbar_automation.h"
#include "desktop/taskbar_form.h"
#include "desktop/taskbar_widget.h"
#include "render/view/wx/actions.h"
#include "tests/gui/dialog_fixture.h"
#include "tests/gui/gui_text.h"
#include "tests/support/x_client.h"
#include "tests/support/x_fakes.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/menu.h>

namespace {

class TTaskbarCommandsTest : public TDialogTest {
 protected:
  void SetUp() override {
    TDialogTest::SetUp();
    if (IsSkipped()) return;
    TAutomation::PanelWaitSteps = 30;
    Owner = new wxFrame(nullptr, wxID_ANY, "owner");
    Actions = std::make_unique<TLumoraActionList>(Owner);
    Tray = std::make_unique<wxMenu>();
    Tray->Append(wxID_ANY, "Show Pulsarin");
    Tray->AppendSeparator();
    Tray->Append(wxID_ANY, "Exit");
    View = std::make_unique<wxMenu>();
    View->Append(wxID_ANY, "Table");
    View->Append(wxID_ANY, "Charts");
    View->Append(wxID_ANY, "Refresh");
    Commands = std::make_unique<TTaskbarCommands>(
        *Actions, Widget, [this](TTaskbarElement&) { ++Configured; },
        [this] {
          ++SnapshotLists;
          THostSnapshot host;
          host.DisplayName = "router";
          return THostSnapshotList{host};
        });
    Commands->BuildTaskbarWidgetMenu(Tray.get(), View.get(), 2);
  }
  void TearDown() override {
    Commands.reset();
    Widget.reset();
    Tray.reset();
    View.reset();
    Actions.reset();
    if (Owner) Owner->Destroy();
    GetSettingsManager().WriteString("TASKBAR_MONITOR", "");
    TDialogTest::TearDown();
  }
  std::vector<std::string> Labels(wxMenu* Menu) {
    std::vector<std::string> labels;
    for (wxMenuItem* item : Menu->GetMenuItems())
      labels.push_back(item->IsSeparator() ? "-"
                                           : U(item->GetItemLabelText()) +
                                                 (item->IsCheckable() && item->IsChecked() ? "*" : ""));
    return labels;
  }
  int StoredInt(const char* Key, int Default) {
    GetSettingsManager().Load();
    return GetSettingsManager().ReadInteger(Key, Default);
  }
  // Placed: the widget's window exists.
  bool WaitPlaced() {
    return S().WaitUntil([&] { return Widget && Widget->Form() != nullptr; }, 10000);
  }

  wxFrame* Owner = nullptr;
  std::unique_ptr<TLumoraActionList> Actions;
  std::unique_ptr<wxMenu> Tray, View;
  std::unique_ptr<TTaskbarElement> Widget;
  std::unique_ptr<TTaskbarCommands> Commands;
  int Configured = 0;
  int SnapshotLists = 0;  // lists handed out
};

}  // namespace

TEST_F(TTaskbarCommandsTest, TheWidgetAndItsMenuOnTwoDisplays) {
  TXClient x;
  ASSERT_TRUE(x.SetMonitors({{0, 0, 640, 1024}, {640, 0, 640, 1024}}));
  struct TReset {
    TXClient& X;
    ~TReset() { X.ResetMonitors(); }
  } reset{x};
  TFakePanel left({.Rect = {0, 994, 640, 30}});
  TFakeTray tray(TFakeTray::InPanel(left, 96));
  TFakePanel right({.Rect = {640, 994, 640, 30}});
  ASSERT_TRUE(left.Ok() && tray.Ok() && right.Ok());

  // No widget: only the switch, in both menus.
  EXPECT_EQ(Labels(Tray.get()), (std::vector<std::string>{"Show Pulsarin", "Taskbar Widget", "-", "Exit"}));
  EXPECT_EQ(Labels(View.get()), (std::vector<std::string>{"Table", "Charts", "Taskbar Widget", "Refresh"}));

  Commands->ToggleWidget();
  ASSERT_NE(Widget, nullptr);
  EXPECT_EQ(Configured, 1);
  EXPECT_EQ(StoredInt("TASKBAR_ENABLED", 0), 1);
  ASSERT_TRUE(WaitPlaced());
  Commands->TaskbarWidgetMenuPopup();
  // The anchors need the panel's button layout, which this desktop does not tell: they stay hidden.
  EXPECT_EQ(Labels(Tray.get()),
            (std::vector<std::string>{"Show Pulsarin", "Taskbar Widget*", "Monitor", "-", "Exit"}));
  EXPECT_FALSE(Commands->AnchorItemsVisible());
  EXPECT_TRUE(Commands->MonitorMenuVisible());
  EXPECT_EQ(Labels(Commands->MonitorMenu()), (std::vector<std::string>{"Display 1*", "Display 2"}));

  // The second display: stored, and the widget made again there.
  Commands->MonitorMenuClick(1);
  EXPECT_EQ(GetSettingsManager().ReadString("TASKBAR_MONITOR", ""), "PULSARIN-2");
  ASSERT_NE(Widget, nullptr);
  EXPECT_EQ(Configured, 2);  // a new widget
  ASSERT_TRUE(WaitPlaced());
  EXPECT_FALSE(Widget->IsPrimary());
  Commands->TaskbarWidgetMenuPopup();
  EXPECT_EQ(Labels(Commands->MonitorMenu()), (std::vector<std::string>{"Display 1", "Display 2*"}));

  // The anchor is stored at once.
  Commands->SetAnchor(0);
  EXPECT_EQ(StoredInt("TASKBAR_ANCHOR", 1), 0);
  Commands->SetAnchor(1);

  // Off: the widget goes and the items with it.
  Commands->ToggleWidget();
  EXPECT_EQ(Widget, nullptr);
  EXPECT_EQ(StoredInt("TASKBAR_ENABLED", 1), 0);
  Commands->TaskbarWidgetMenuPopup();
  EXPECT_EQ(Labels(Tray.get()), (std::vector<std::string>{"Show Pulsarin", "Taskbar Widget", "-", "Exit"}));
}

TEST_F(TTaskbarCommandsTest, APlacedWidgetShowsTheHostsBeforeTheFirstRefresh) {
  TFakePanel panel;
  TFakeTray tray(TFakeTray::InPanel(panel, 96));
  ASSERT_TRUE(panel.Ok() && tray.Ok());
  Commands->CreateTaskbarWidget();
  EXPECT_EQ(SnapshotLists, 0);  // nothing to show them on yet
  ASSERT_TRUE(WaitPlaced());
  // Placed, and given its first list as it became ready: no refresh tick or menu was needed for it.
  ASSERT_TRUE(S().WaitUntil([&] { return Widget->Form()->Snapshots() != nullptr; }));
  EXPECT_EQ(SnapshotLists, 1);
  ASSERT_EQ(Widget->Form()->Snapshots()->size(), 1u);
  EXPECT_EQ(Widget->Form()->Snapshots()->front().DisplayName, "router");
  // The Monitor submenu was filled for the one display as well.
  EXPECT_EQ(Labels(Commands->MonitorMenu()), (std::vector<std::string>{"Display 1*"}));
}

TEST_F(TTaskbarCommandsTest, WithOneDisplayTheMonitorSubmenuStaysHidden) {
  TFakePanel panel;
  TFakeTray tray(TFakeTray::InPanel(panel, 96));
  ASSERT_TRUE(panel.Ok() && tray.Ok());
  Commands->CreateTaskbarWidget();
  ASSERT_TRUE(WaitPlaced());
  Commands->TaskbarWidgetMenuPopup();
  EXPECT_FALSE(Commands->MonitorMenuVisible());
  EXPECT_EQ(Commands->MonitorMenu()->GetMenuItemCount(), 1u);
}

TEST_F(TTaskbarCommandsTest, OnlyAFailureOfTheCurrentWidgetSwitchesItOffForGood) {
  GetSettingsManager().WriteInteger("TASKBAR_ENABLED", 1);
  GetSettingsManager().Save();
  Commands->CreateTaskbarWidget();
  ASSERT_NE(Widget, nullptr);
  TTaskbarElement* current = Widget.get();
  Commands->TaskbarWidgetFailed(reinterpret_cast<TTaskbarElement*>(0x10));
  EXPECT_EQ(Widget.get(), current);
  EXPECT_EQ(StoredInt("TASKBAR_ENABLED", 0), 1);
  Commands->TaskbarWidgetFailed(current);
  EXPECT_EQ(Widget, nullptr);
  EXPECT_EQ(StoredInt("TASKBAR_ENABLED", 1), 0);
}

TEST_F(TTaskbarCommandsTest, APanelWithoutRoomFailsTheWidgetThroughItsOwnReport) {
  TFakePanel panel({.Rect = {0, 994, 200, 30}});
  ASSERT_TRUE(panel.Ok());
  TFakeTray tray({.Parent = panel.Window(), .Rect = {40, 0, 160, 30}});
  ASSERT_TRUE(tray.Ok());
  Commands->ToggleWidget();
  ASSERT_NE(Widget, nullptr);
  ASSERT_TRUE(S().WaitUntil([&] { return Widget == nullptr; }));
  EXPECT_EQ(StoredInt("TASKBAR_ENABLED", 1), 0);
}
