// Actions: named commands with a caption, a hint, a shortcut, checked and enabled states and a radio group,
// that menu items, popup items, buttons and shortcuts bind to, so that a command is written once and every
// place that offers it shows the same state.
//
// A TLumoraActionList belongs to one owner window (a form). Each action gets a window identifier of its own;
// the owner receives the menu, button and accelerator events of that identifier and runs the action, and
// answers the widget library's update-UI requests of that identifier with the action's state after calling
// its OnUpdate. So menu items, popup menus shown on the owner, buttons and tools follow the action's caption,
// enabled and checked states without being kept in lists here (nothing dangles when a menu is destroyed).
//
// Radio groups: actions with the same non-zero GroupIndex in one list are exclusive; checking one unchecks
// the others. AutoCheck actions toggle (or, in a group, check) themselves when executed.
#pragma once

#include "render/view/wx/key_table.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class wxAnyButton;
class wxCommandEvent;
class wxMenu;
class wxMenuItem;
class wxUpdateUIEvent;
class wxWindow;
class TLumoraActionList;

class TLumoraAction {
 public:
  std::function<void(TLumoraAction& Sender)> OnExecute;
  // Called before the action's state is shown (menus opening, idle update of buttons): set Enabled, Checked.
  std::function<void(TLumoraAction& Sender)> OnUpdate;

  const std::string& Name() const { return Name_; }
  // The widget-library identifier bound to this action.
  int Id() const { return Id_; }
  const std::string& Caption() const { return Caption_; }
  void SetCaption(std::string_view Value) { Caption_ = Value; }
  const std::string& Hint() const { return Hint_; }
  void SetHint(std::string_view Value) { Hint_ = Value; }
  const TLumoraShortCut& ShortCut() const { return ShortCut_; }
  void SetShortCut(const TLumoraShortCut& Value) { ShortCut_ = Value; }
  bool Enabled() const { return Enabled_; }
  void SetEnabled(bool Value) { Enabled_ = Value; }
  bool Visible() const { return Visible_; }
  void SetVisible(bool Value) { Visible_ = Value; }
  bool Checked() const { return Checked_; }
  // In a radio group, checking unchecks the group's other actions.
  void SetChecked(bool Value);
  int GroupIndex() const { return GroupIndex_; }
  void SetGroupIndex(int Value) { GroupIndex_ = Value; }
  bool AutoCheck() const { return AutoCheck_; }
  void SetAutoCheck(bool Value) { AutoCheck_ = Value; }

  // Runs OnExecute when enabled (after AutoCheck's toggle); false when disabled or without a handler.
  // Exceptions from the handler are logged, never passed on.
  bool Execute();
  // Runs OnUpdate (exceptions logged).
  void Update();

 private:
  friend class TLumoraActionList;
  TLumoraAction(TLumoraActionList* List, std::string Name, int Id)
      : List_(List), Name_(std::move(Name)), Id_(Id) {}

  TLumoraActionList* List_;
  std::string Name_;
  int Id_;
  std::string Caption_;
  std::string Hint_;
  TLumoraShortCut ShortCut_;
  bool Enabled_ = true;
  bool Visible_ = true;
  bool Checked_ = false;
  int GroupIndex_ = 0;
  bool AutoCheck_ = false;
};

class TLumoraActionList {
 public:
  // Owner receives the actions' events; it must outlive the list or be destroyed with it.
  explicit TLumoraActionList(wxWindow* Owner);
  ~TLumoraActionList();
  TLumoraActionList(const TLumoraActionList&) = delete;
  TLumoraActionList& operator=(const TLumoraActionList&) = delete;

  // A new action; names are unique within the list (a second Add of a name answers the existing action).
  TLumoraAction& Add(std::string_view Name, std::string_view Caption, const TLumoraShortCut& ShortCut = {});
  TLumoraAction* Find(std::string_view Name);
  TLumoraAction* FindById(int Id);
  const std::vector<std::unique_ptr<TLumoraAction>>& Actions() const { return Actions_; }
  // Runs every action's OnUpdate.
  void UpdateAll();

  // A menu item for the action (check or radio item when it can be checked), captioned with its shortcut.
  wxMenuItem* AppendMenuItem(wxMenu* Menu, TLumoraAction& Action);
  // A button (a child of the owner) runs the action and follows its caption and enabled state.
  void BindButton(wxAnyButton* Button, TLumoraAction& Action);
  // The shortcuts of every action as the owner's accelerator table (for windows without a menu bar, and
  // actions offered only in popup menus).
  void InstallShortcuts();

 private:
  friend class TLumoraAction;
  void OnCommand(wxCommandEvent& Event);
  void OnUpdateUI(wxUpdateUIEvent& Event);

  wxWindow* Owner_;
  std::vector<std::unique_ptr<TLumoraAction>> Actions_;
  int FirstId_ = 0;
  int LastId_ = -1;
};
