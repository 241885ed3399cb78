// Translation of whole windows from their English texts.
#include "gui/form_translation.h"

#include "core/lang.h"

#include <wx/anybutton.h>
#include <wx/bookctrl.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/hyperlink.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/radiobox.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// One text of one object: the English it was designed with, and what was last written over it. A text
// that differs from the last one written was set by the program since: it is the new English.
struct TText {
  wxString English, Written;
};

// Per object and text slot.
struct TSlotKey {
  const void* Object;
  int Slot;  // 0 label, 1 hint, 2 tool tip, 3 title, 100+ items and pages
  bool operator<(const TSlotKey& O) const { return Object != O.Object ? Object < O.Object : Slot < O.Slot; }
};

std::map<TSlotKey, TText>& Texts() {
  static std::map<TSlotKey, TText> texts;
  return texts;
}
std::set<const wxWindow*>& Watched() {
  static std::set<const wxWindow*> watched;
  return watched;
}
std::set<const wxMenu*>& SkippedMenus() {
  static std::set<const wxMenu*> menus;
  return menus;
}
std::set<const wxWindow*>& SkippedWindows() {
  static std::set<const wxWindow*> windows;
  return windows;
}

// Forgets a window's texts when it goes (its address may be reused).
void Watch(wxWindow* Window) {
  if (!Watched().insert(Window).second) return;
  Window->Bind(wxEVT_DESTROY, [Window](wxWindowDestroyEvent& E) {
    E.Skip();
    if (E.GetEventObject() != Window) return;
    auto& texts = Texts();
    texts.erase(texts.lower_bound({Window, 0}), texts.lower_bound({Window, INT32_MAX}));
    Watched().erase(Window);
    SkippedWindows().erase(Window);
  });
}

wxString TranslateWx(const wxString& English) {
  if (English.empty()) return English;
  return wxString::FromUTF8(GetLanguage().Translate(English.utf8_string()));
}

// The translation of a text slot whose current text is Current.
wxString Translated(const void* Object, int Slot, const wxString& Current) {
  TText& t = Texts()[{Object, Slot}];
  if (Current != t.Written) t.English = Current;
  t.Written = TranslateWx(t.English);
  return t.Written;
}

// A label with a mnemonic ("&Save") is looked up without it.
wxString TranslatedLabel(const void* Object, int Slot, const wxString& Current) {
  TText& t = Texts()[{Object, Slot}];
  if (Current != t.Written) t.English = Current;
  const wxString plain = wxControl::RemoveMnemonics(t.English);
  if (plain == t.English)
    t.Written = TranslateWx(t.English);
  else
    t.Written = wxControl::EscapeMnemonics(TranslateWx(plain));
  return t.Written;
}

void TranslateItems(wxItemContainer* Items, const void* Object) {
  for (unsigned i = 0; i < Items->GetCount(); ++i) {
    const wxString s = Translated(Object, 100 + static_cast<int>(i), Items->GetString(i));
    if (s != Items->GetString(i)) Items->SetString(i, s);
  }
}

// A menu label: the accelerator part ("\tCtrl+S") stays, the rest is translated without its mnemonic.
wxString TranslatedMenuLabel(const void* Object, const wxString& Current) {
  TText& t = Texts()[{Object, 0}];
  if (Current != t.Written) t.English = Current;
  const wxString text = t.English.BeforeFirst('\t');
  const wxString accel = t.English.Contains("\t") ? "\t" + t.English.AfterFirst('\t') : wxString();
  t.Written = TranslateWx(wxStripMenuCodes(text, wxStrip_Mnemonics)) + accel;
  return t.Written;
}

}  // namespace

void SkipMenuTranslation(wxMenu* Menu) { SkippedMenus().insert(Menu); }

void SkipTranslation(wxWindow* Window) {
  SkippedWindows().insert(Window);
  Watch(Window);
}

void TranslateComponent(wxWindow* W) {
  if (!W || SkippedWindows().count(W)) return;
  Watch(W);
  if (auto* tlw = dynamic_cast<wxTopLevelWindow*>(W)) {
    const wxString title = Translated(W, 3, tlw->GetTitle());
    if (title != tlw->GetTitle()) tlw->SetTitle(title);
  } else if (dynamic_cast<wxStaticText*>(W) || dynamic_cast<wxAnyButton*>(W) ||
             dynamic_cast<wxCheckBox*>(W) || dynamic_cast<wxRadioButton*>(W) ||
             dynamic_cast<wxStaticBox*>(W) || dynamic_cast<wxHyperlinkCtrl*>(W)) {
    const wxString label = TranslatedLabel(W, 0, W->GetLabel());
    if (label != W->GetLabel()) W->SetLabel(label);
  }
  if (auto* combo = dynamic_cast<wxComboBox*>(W)) {
    const int selection = combo->GetSelection();
    TranslateItems(combo, W);
    if (selection != wxNOT_FOUND) combo->SetSelection(selection);
  } else if (auto* choice = dynamic_cast<wxChoice*>(W)) {
    const int selection = choice->GetSelection();
    TranslateItems(choice, W);
    if (selection != wxNOT_FOUND) choice->SetSelection(selection);
  } else if (auto* list = dynamic_cast<wxListBox*>(W)) {
    wxArrayInt selections;
    list->GetSelections(selections);
    TranslateItems(list, W);
    for (int s : selections) list->SetSelection(s);
  } else if (auto* radio = dynamic_cast<wxRadioBox*>(W)) {
    const int selection = radio->GetSelection();
    for (unsigned i = 0; i < radio->GetCount(); ++i)
      radio->SetString(i, Translated(W, 100 + static_cast<int>(i), radio->GetString(i)));
    if (selection != wxNOT_FOUND) radio->SetSelection(selection);
  } else if (auto* book = dynamic_cast<wxBookCtrlBase*>(W)) {
    for (size_t i = 0; i < book->GetPageCount(); ++i)
      book->SetPageText(i, Translated(W, 100 + static_cast<int>(i), book->GetPageText(i)));
  }
  if (auto* text = dynamic_cast<wxTextCtrl*>(W)) {
    const wxString hint = Translated(W, 1, text->GetHint());
    if (hint != text->GetHint()) text->SetHint(hint);
  }
  if (!W->GetToolTipText().empty()) {
    const wxString tip = Translated(W, 2, W->GetToolTipText());
    if (tip != W->GetToolTipText()) W->SetToolTip(tip);
  }
}

void TranslateComponentTree(wxWindow* Root) {
  if (!Root || SkippedWindows().count(Root)) return;
  TranslateComponent(Root);
  if (auto* frame = dynamic_cast<wxFrame*>(Root)) TranslateMenuBar(frame->GetMenuBar());
  // A copy: translating may not change the children, but a control may make helpers on the way.
  const wxWindowList children = Root->GetChildren();
  for (wxWindow* child : children)
    if (!child->IsTopLevel()) TranslateComponentTree(child);
}

void TranslateMenu(wxMenu* Menu) {
  if (!Menu || SkippedMenus().count(Menu)) return;
  for (wxMenuItem* item : Menu->GetMenuItems()) {
    if (item->IsSeparator()) continue;
    if (item->IsSubMenu() && SkippedMenus().count(item->GetSubMenu())) {
      // The item that opens a skipped menu is translated; what is inside is not.
    } else if (item->IsSubMenu()) {
      TranslateMenu(item->GetSubMenu());
    }
    const wxString label = TranslatedMenuLabel(item, item->GetItemLabel());
    if (label != item->GetItemLabel()) item->SetItemLabel(label);
    if (!item->GetHelp().empty()) {
      TText& t = Texts()[{item, 1}];
      if (item->GetHelp() != t.Written) t.English = item->GetHelp();
      t.Written = TranslateWx(t.English);
      item->SetHelp(t.Written);
    }
  }
}

void TranslateMenuBar(wxMenuBar* Bar) {
  if (!Bar) return;
  for (size_t i = 0; i < Bar->GetMenuCount(); ++i) {
    wxMenu* menu = Bar->GetMenu(i);
    const wxString label = TranslatedMenuLabel(menu, Bar->GetMenuLabel(i));
    if (label != Bar->GetMenuLabel(i)) Bar->SetMenuLabel(i, label);
    TranslateMenu(menu);
  }
}

void TranslateForm(wxWindow* Form) { TranslateComponentTree(Form); }

bool TTranslatedDialog::Show(bool show) {
  // Before every change of visibility, as the window becomes visible and as it hides.
  TranslateForm(this);
  return wxDialog::Show(show);
}

int TTranslatedDialog::ShowModal() {
  TranslateForm(this);
  return wxDialog::ShowModal();
}
