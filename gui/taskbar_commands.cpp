// The panel widget's commands.
#include "gui/taskbar_commands.h"

#include "base/format.h"
#include "base/log.h"
#include "core/lang.h"
#include "core/settings.h"
#include "desktop/taskbar.h"
#include "desktop/taskbar_form.h"
#include "desktop/taskbar_widget.h"
#include "gui/internal/form_util.h"
#include "render/view/wx/actions.h"

#include <wx/menu.h>

#include <exception>

// Ties the panel widget to its commands, menu items and stored settings. The actions run the
// commands, which write a setting, save it and then create, free or lay out the widget. Whether
// the widget exists is the shared state: Widget_ is a reference to the caller's pointer, and the
// check marks and the tray items follow from it. TaskbarWidgetMenuPopup refreshes hosts, displays
// and items together, both when the tray menu opens and when the widget reports itself ready.
// BuildTaskbarWidgetMenu has to run before the items can be updated.
TTaskbarCommands::TTaskbarCommands(TLumoraActionList& Actions, std::unique_ptr<TTaskbarElement>& Widget,
                                   std::function<void(TTaskbarElement&)> Configure,
                                   std::function<THostSnapshotList()> Snapshots)
    : Actions_(Actions),
      Widget_(Widget),
      Configure_(std::move(Configure)),
      Snapshots_(std::move(Snapshots)) {}

TTaskbarCommands::~TTaskbarCommands() {
  // Items taken out of the tray menu are this object's.
  if (!AnchorsShown_) {
    // The menu deletes the items it still holds, so only those taken out are deleted here. Without
    // a tray menu the pointers are null and delete does nothing.
    delete LeftItem_;
    delete RightItem_;
  }
  if (!MonitorShown_) delete MonitorItem_;
}

void TTaskbarCommands::BuildTaskbarWidgetMenu(wxMenu* Tray, wxMenu* View, size_t ViewPosition) {
  acTaskbarWidget = &Actions_.Add("acTaskbarWidget", LangKey("Taskbar Widget"));
  acTaskbarAnchorLeft = &Actions_.Add("acTaskbarAnchorLeft", LangKey("Anchor Left"));
  acTaskbarAnchorRight = &Actions_.Add("acTaskbarAnchorRight", LangKey("Anchor Right"));
  // The check mark follows whether the widget exists and not the click itself, so the action must
  // not toggle it on its own.
  acTaskbarWidget->SetAutoCheck(false);
  acTaskbarWidget->SetChecked(Widget_ != nullptr);
  for (TLumoraAction* a : {acTaskbarAnchorLeft, acTaskbarAnchorRight}) {
    a->SetAutoCheck(true);
    a->SetGroupIndex(98);
  }
  acTaskbarWidget->OnExecute = [this](TLumoraAction&) { ToggleWidget(); };
  acTaskbarAnchorLeft->OnExecute = [this](TLumoraAction&) { SetAnchor(0); };
  acTaskbarAnchorRight->OnExecute = [this](TLumoraAction&) { SetAnchor(1); };
  acTaskbarWidget->OnUpdate = [this](TLumoraAction& A) { A.SetChecked(Widget_ != nullptr); };
  // Shared by both anchors. They are visible only while the widget's automation is ready, and each
  // is enabled only if the widget can go to that side. With nothing stored, the default of 1
  // checks the right one.
  auto anchorUpdate = [this](TLumoraAction& A, bool Left) {
    const bool visible = Widget_ && Widget_->AutomationReady();
    A.SetVisible(visible);
    A.SetEnabled(visible && (Left ? Widget_->CanAnchorLeft() : Widget_->CanAnchorRight()));
    A.SetChecked(GetSettingsManager().ReadInteger("TASKBAR_ANCHOR", 1) == (Left ? 0 : 1));
  };
  acTaskbarAnchorLeft->OnUpdate = [anchorUpdate](TLumoraAction& A) { anchorUpdate(A, true); };
  acTaskbarAnchorRight->OnUpdate = [anchorUpdate](TLumoraAction& A) { anchorUpdate(A, false); };

  Tray_ = Tray;
  if (Tray_) {
    // Positions 1 to 4 follow the menu's first item, so the tray menu must already hold at least
    // one. ShowTrayItem and UpdateTrayItems put items back by the same positions.
    TrayWidgetItem_ = Tray_->InsertCheckItem(1, acTaskbarWidget->Id(), Translate(acTaskbarWidget->Caption()));
    LeftItem_ =
        Tray_->InsertRadioItem(2, acTaskbarAnchorLeft->Id(), Translate(acTaskbarAnchorLeft->Caption()));
    RightItem_ =
        Tray_->InsertRadioItem(3, acTaskbarAnchorRight->Id(), Translate(acTaskbarAnchorRight->Caption()));
    MonitorMenu_ = new wxMenu();
    MonitorItem_ = Tray_->Insert(4, wxID_ANY, Translate("Monitor"), MonitorMenu_);
    // The tray menu is shown by the tray icon and the widget, outside the main window: its items are
    // handled on the menu itself.
    for (TLumoraAction* a : {acTaskbarWidget, acTaskbarAnchorLeft, acTaskbarAnchorRight})
      Tray_->Bind(
          wxEVT_MENU, [a](wxCommandEvent&) { a->Execute(); }, a->Id());
    Tray_->Bind(wxEVT_MENU_OPEN, [this](wxMenuEvent& E) {
      E.Skip();
      // Refreshes for the tray menu itself and not for a submenu, since the refresh destroys and
      // refills the Monitor submenu.
      if (E.GetMenu() == Tray_) TaskbarWidgetMenuPopup();
    });
    // The place of the identifier in MonitorIds_ is the display's index. Other identifiers are
    // skipped, so that they reach further handlers.
    MonitorMenu_->Bind(wxEVT_MENU, [this](wxCommandEvent& E) {
      for (size_t i = 0; i < MonitorIds_.size(); ++i)
        if (MonitorIds_[i] == E.GetId()) {
          MonitorMenuClick(static_cast<int>(i));
          return;
        }
      E.Skip();
    });
    // The Monitor submenu starts hidden; the anchors show once the widget is placed.
    UpdateTrayItems();
  }
  if (View) {
    ViewWidgetItem_ =
        View->InsertCheckItem(ViewPosition, acTaskbarWidget->Id(), Translate(acTaskbarWidget->Caption()));
  }
}

void TTaskbarCommands::TranslateItems() {
  // The English keys are listed again because SetCaption replaces the caption with translated
  // text, which could not serve as the key for the next language.
  const std::pair<TLumoraAction*, const char*> captions[] = {{acTaskbarWidget, "Taskbar Widget"},
                                                             {acTaskbarAnchorLeft, "Anchor Left"},
                                                             {acTaskbarAnchorRight, "Anchor Right"}};
  for (const auto& [action, english] : captions)
    if (action) action->SetCaption(GetLanguage().Translate(english));
  // Items taken out of the tray menu are relabelled too, so they have the right language when they
  // come back. Without a menu the pointers are null and are passed over.
  if (TrayWidgetItem_) TrayWidgetItem_->SetItemLabel(ToWx(acTaskbarWidget->Caption()));
  if (LeftItem_) LeftItem_->SetItemLabel(ToWx(acTaskbarAnchorLeft->Caption()));
  if (RightItem_) RightItem_->SetItemLabel(ToWx(acTaskbarAnchorRight->Caption()));
  if (MonitorItem_) MonitorItem_->SetItemLabel(Translate("Monitor"));
  if (ViewWidgetItem_) ViewWidgetItem_->SetItemLabel(ToWx(acTaskbarWidget->Caption()));
}

void TTaskbarCommands::SaveSettings() {
  // A failed save is logged and not passed on, so the command that called this still finishes,
  // such as making the widget again on another display.
  try {
    GetSettingsManager().Save();
  } catch (const std::exception& e) {
    LogError("panel widget", e.what());
  }
}

void TTaskbarCommands::CreateTaskbarWidget() {
  try {
    // Once placed, the widget shows the hosts at once (not only from the next refresh) and the Monitor
    // submenu knows the displays.
    auto widget = std::make_unique<TTaskbarElement>([this](TTaskbarElement& Ready) {
      // Compared with Widget_, so a report from an element that is not, or not yet, the current
      // one does nothing.
      if (&Ready == Widget_.get()) TaskbarWidgetMenuPopup();
    });
    // The widget is configured and given its failure handler before Widget_ takes it, so other
    // code sees it only once it is set up.
    if (Configure_) Configure_(*widget);
    widget->OnFailure = [this](TTaskbarElement* Element) { TaskbarWidgetFailed(Element); };
    Widget_ = std::move(widget);
  } catch (const std::exception& e) {
    // The program goes on without the widget and without a message.
    LogError("panel widget", e.what());
    Widget_.reset();
  }
}

void TTaskbarCommands::FreeTaskbarWidget() { Widget_.reset(); }

// The widget goes first: UpdateMonitorMenu then finds none, and takes the anchors and the Monitor
// submenu out of the tray menu.
void TTaskbarCommands::DisableTaskbarWidget() {
  FreeTaskbarWidget();
  GetSettingsManager().WriteInteger("TASKBAR_ENABLED", 0);
  UpdateMonitorMenu();
  SaveSettings();
}

void TTaskbarCommands::TaskbarWidgetFailed(TTaskbarElement* Widget) {
  // A failure reported by an element that is no longer the current one must not switch off its
  // successor.
  if (Widget && Widget == Widget_.get()) DisableTaskbarWidget();
}

void TTaskbarCommands::ToggleWidget() {
  if (Widget_) {
    DisableTaskbarWidget();
    return;
  }
  GetSettingsManager().WriteInteger("TASKBAR_ENABLED", 1);
  CreateTaskbarWidget();
  SaveSettings();
}

// 0 is left and 1 is right, as the anchor actions compare them. A widget created later is not laid
// out here, but the choice is already stored.
void TTaskbarCommands::SetAnchor(int Anchor) {
  GetSettingsManager().WriteInteger("TASKBAR_ANCHOR", Anchor);
  SaveSettings();
  if (Widget_) Widget_->UpdateLayout();
}

void TTaskbarCommands::TaskbarWidgetMenuPopup() {
  if (Widget_ && Snapshots_) Widget_->UpdateSnapshots(Snapshots_());
  if (MonitorMenu_) {
    while (MonitorMenu_->GetMenuItemCount() > 0) MonitorMenu_->Destroy(MonitorMenu_->FindItemByPosition(0));
    // MonitorIds_ is emptied and refilled together with the submenu, so that entry i stays the
    // item of display i.
    MonitorIds_.clear();
    TMultimonTray& tray = MultimonTray();
    tray.Refresh();
    const std::string stored = GetSettingsManager().ReadString("TASKBAR_MONITOR", "");
    // Held until the items are made, because current points into the display list and is compared
    // with its entries.
    TMultimonTrayReadLock lock(tray);
    const TTaskbarLayoutItem* current = tray.FindByName(stored);
    for (int i = 0; i < tray.Count(); ++i) {
      wxMenuItem* item = MonitorMenu_->AppendRadioItem(
          wxID_ANY, ToWx(Format(GetLanguage().Translate("Display %d"), {i + 1})));
      item->Check(tray.GetItem(i) == current);
      MonitorIds_.push_back(item->GetId());
    }
  }
  // Comes after the submenu is filled, as its number of items decides whether it is shown.
  UpdateMonitorMenu();
}

void TTaskbarCommands::UpdateMonitorMenu() { UpdateTrayItems(); }

void TTaskbarCommands::MonitorMenuClick(int Index) {
  // The name is copied out in a block of its own, so the read lock is released before the settings
  // are saved and the widget is made again.
  std::string name;
  {
    TMultimonTray& tray = MultimonTray();
    TMultimonTrayReadLock lock(tray);
    // The displays may have changed since the menu was filled, so the index is checked again under
    // the lock.
    if (Index < 0 || Index >= tray.Count()) return;
    name = tray.GetItem(Index)->DeviceName;
  }
  GetSettingsManager().WriteString("TASKBAR_MONITOR", name);
  SaveSettings();
  // The widget moves by being made again on that display.
  FreeTaskbarWidget();
  CreateTaskbarWidget();
}

// Remove takes the item out without deleting it, so the same item can be inserted again later.
// Shown records which of the two holds; inserting an item twice is prevented by the early return.
void TTaskbarCommands::ShowTrayItem(wxMenuItem* Item, bool Show, bool& Shown) {
  if (!Tray_ || !Item || Show == Shown) return;
  if (Show)
    // The Monitor submenu's place: after "Show Pulsarin", the widget command and the anchors when shown.
    Tray_->Insert(AnchorsShown_ ? 4 : 2, Item);
  else
    Tray_->Remove(Item);
  Shown = Show;
}

void TTaskbarCommands::UpdateTrayItems() {
  if (!Tray_) return;
  const bool ready = Widget_ && Widget_->AutomationReady();
  // The anchors come and go together.
  if (ready != AnchorsShown_) {
    // The anchors are settled before the Monitor item, whose position depends on AnchorsShown_. If
    // Monitor stands at 2 when the anchors arrive, they take 2 and 3 and it moves to 4.
    if (ready) {
      Tray_->Insert(2, LeftItem_);
      Tray_->Insert(3, RightItem_);
      AnchorsShown_ = true;
    } else {
      Tray_->Remove(LeftItem_);
      Tray_->Remove(RightItem_);
      AnchorsShown_ = false;
    }
  }
  // The display can be chosen once the widget is placed: the desktop's automation never reports a layout
  // of the panel's own buttons here (see TAutomation), the widget's window is what tells that it is placed.
  const bool placed = Widget_ && Widget_->Form() != nullptr;
  // With a single display there is nothing to choose, so the submenu needs at least two items to
  // be shown.
  const bool monitors = placed && MonitorMenu_ && MonitorMenu_->GetMenuItemCount() > 1;
  ShowTrayItem(MonitorItem_, monitors, MonitorShown_);
  // The states as the actions say.
  for (TLumoraAction* a : {acTaskbarWidget, acTaskbarAnchorLeft, acTaskbarAnchorRight}) a->Update();
  TrayWidgetItem_->Check(acTaskbarWidget->Checked());
  // The anchor items are touched only while they are in the menu; checking one radio item clears
  // the other.
  if (AnchorsShown_) {
    LeftItem_->Enable(acTaskbarAnchorLeft->Enabled());
    RightItem_->Enable(acTaskbarAnchorRight->Enabled());
    if (acTaskbarAnchorLeft->Checked())
      LeftItem_->Check(true);
    else
      RightItem_->Check(true);
  }
}
