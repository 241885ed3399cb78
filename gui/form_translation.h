// Windows designed with English texts, shown in the user's language.
//
// TranslateComponentTree walks a window and everything in it and gives each text its translation: control
// labels, the items of choices, combo and list boxes (the selection is kept), the hints of edits, tool tips,
// notebook page captions, a frame's menu bar and the window's own title. The English text of each is kept
// the first time it is seen, and every later translation starts from it, so a window translated again after
// a language change shows the new language and never an old translation taken for English. Menus marked
// with SkipMenuTranslation (the Language menu, whose items are language names) are left as they are, and so
// are windows marked with SkipTranslation (texts that are data, such as host names).
//
// TTranslatedDialog is the base of the program's dialogs: it translates itself each time before it shows.
// Menu labels are translated without their accelerator part ("&File\tCtrl+F" looks up "File").
//
// GUI thread only.
#pragma once

#include <wx/dialog.h>

class wxMenu;
class wxMenuBar;
class wxWindow;

// The window, then its children in creation order.
void TranslateComponentTree(wxWindow* Root);
// One window's own texts.
void TranslateComponent(wxWindow* Window);
// Every item of the menu and its submenus.
void TranslateMenu(wxMenu* Menu);
void TranslateMenuBar(wxMenuBar* Bar);
// A top-level window before it shows: the whole tree.
void TranslateForm(wxWindow* Form);

void SkipMenuTranslation(wxMenu* Menu);
void SkipTranslation(wxWindow* Window);

class TTranslatedDialog : public wxDialog {
 public:
  using wxDialog::wxDialog;
  bool Show(bool show = true) override;
  int ShowModal() override;
};
