// Windows translated from their English texts, the Language menu and the restart it asks for.
#include "gui/form_translation.h"

#include "core/settings.h"
#include "gui/language_menu.h"
#include "tests/gui/dialog_fixture.h"
#include "tests/gui/gui_text.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

// The request for a restart outlives the window that made it, so it is withdrawn after each test.
// Otherwise the test that agrees to a restart would leave its request behind for whatever comes
// next.
class TFormTranslationTest : public TDialogTest {
 protected:
  void TearDown() override {
    CancelRestartAfterExit();
    TDialogTest::TearDown();
  }
};

// A designed dialog: English texts only.
class TfmSample : public TTranslatedDialog {
 public:
  // Each control covers one kind of text: title, label, hint, list entries, exempt data and
  // button. The window and control names are what the tests use to find them in an open dialog.
  TfmSample()
      : TTranslatedDialog(nullptr, wxID_ANY, "Import Hosts", wxDefaultPosition, wxDefaultSize,
                          wxDEFAULT_DIALOG_STYLE, "fmSample") {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    lbName = new wxStaticText(this, wxID_ANY, "Name", wxDefaultPosition, wxDefaultSize, 0, "lbName");
    // The field has both a value and a hint. Only the hint belongs to the program; the value
    // stands for something the user typed.
    edAddress = new wxTextCtrl(this, wxID_ANY, "host.example", wxDefaultPosition, wxDefaultSize, 0,
                               wxDefaultValidator, "edAddress");
    edAddress->SetHint("Address");
    cmbKind = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                           wxDefaultValidator, "cmbKind");
    cmbKind->Append("Address");
    cmbKind->Append("Target");
    // The second entry is selected so that a translation which rebuilds the list and loses the
    // selection is noticed.
    cmbKind->SetSelection(1);
    // Has the same English text as the second list entry. That entry becomes "Ziel" in German
    // while this label stays "Target", so the difference can only come from the skip mark.
    lbData = new wxStaticText(this, wxID_ANY, "Target", wxDefaultPosition, wxDefaultSize, 0, "lbData");
    SkipTranslation(lbData);  // data, never translated
    btCancel = new wxButton(this, wxID_CANCEL, "Cancel", wxDefaultPosition, wxDefaultSize, 0,
                            wxDefaultValidator, "btCancel");
    for (wxWindow* w : std::initializer_list<wxWindow*>{lbName, edAddress, cmbKind, lbData, btCancel})
      sizer->Add(w, 0, wxALL, 4);
    SetSizerAndFit(sizer);
  }
  // Plain pointers suffice: the controls are children of the dialog, which deletes them with
  // itself.
  wxStaticText *lbName, *lbData;
  wxTextCtrl* edAddress;
  wxChoice* cmbKind;
  wxButton* btCancel;
};

}  // namespace

TEST_F(TFormTranslationTest, AWindowIsTranslatedFromItsEnglishTextsEveryTime) {
  TfmSample dlg;
  // The same window goes through all the languages in turn. After German it shows "Hosts
  // importieren", which is no English key, so French can only come out right if the English texts
  // are remembered. The last case shows that the way back works too.
  const struct {
    const char* Language;
    std::vector<std::string> Texts;  // title, label, hint, items, data, button
  } cases[] = {
      {"German", {"Hosts importieren", "Name", "Adresse", "Adresse", "Ziel", "Target", "Abbrechen"}},
      {"French", {"Importer des hôtes", "Nom", "Adresse", "Adresse", "Cible", "Target", "Annuler"}},
      {"English", {"Import Hosts", "Name", "Address", "Address", "Target", "Target", "Cancel"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Language);
    GetLanguage().SetLanguage(c.Language);
    TranslateForm(&dlg);
    EXPECT_EQ(
        (std::vector<std::string>{U(dlg.GetTitle()), U(dlg.lbName->GetLabel()), U(dlg.edAddress->GetHint()),
                                  U(dlg.cmbKind->GetString(0)), U(dlg.cmbKind->GetString(1)),
                                  U(dlg.lbData->GetLabel()), U(dlg.btCancel->GetLabel())}),
        c.Texts);
    // Replacing the entries' texts must not change which one is selected.
    EXPECT_EQ(dlg.cmbKind->GetSelection(), 1);
    EXPECT_EQ(U(dlg.edAddress->GetValue()), "host.example");  // the user's text is no key
  }
}

TEST_F(TFormTranslationTest, ATextTheProgramSetsLaterIsTheNewEnglish) {
  TfmSample dlg;
  GetLanguage().SetLanguage("German");
  TranslateForm(&dlg);
  // Set while German is active and after a translation, when the window already remembers "Name"
  // for this label. The new text has to replace that memory and be translated itself, to "Ziel".
  dlg.lbName->SetLabel("Target");
  TranslateForm(&dlg);
  EXPECT_EQ(U(dlg.lbName->GetLabel()), "Ziel");
  GetLanguage().SetLanguage("English");
  TranslateForm(&dlg);
  // Going back to English gives "Target", not the "Name" the label was designed with.
  EXPECT_EQ(U(dlg.lbName->GetLabel()), "Target");
}

TEST_F(TFormTranslationTest, ADialogShowsInTheLanguageChosenBeforeIt) {
  GetLanguage().SetLanguage("German");
  std::string title, button;
  // Reads the texts while the dialog is open. The test never calls TranslateForm itself, so the
  // German texts must come from showing the dialog.
  RunInModal([&] {
    wxWindow* dlg = WaitForDialog("fmSample");
    ASSERT_NE(dlg, nullptr);
    title = U(dlg->GetLabel());
    button = U(Child<wxButton>(dlg, "btCancel")->GetLabel());
  });
  TfmSample dlg;
  dlg.ShowModal();
  EXPECT_EQ(title, "Hosts importieren");
  EXPECT_EQ(button, "Abbrechen");
}

TEST_F(TFormTranslationTest, MenusKeepTheirShortcutsAndTheLanguageMenuStaysAsItIs) {
  wxMenu file;
  // The label has a mnemonic mark and, after the tab, a shortcut. The lookup must ignore both; the
  // shortcut is put back after the translated text, while the mark is absent from the result, even
  // when the language returns to English.
  file.Append(wxID_ANY, "&Import\tCtrl+I");
  // The three dots are not part of the translated text "Import Hosts" and must still follow it
  // afterwards.
  file.Append(wxID_ANY, "Import Hosts...");
  wxMenu* languages = new wxMenu();
  languages->AppendRadioItem(wxID_ANY, "Deutsch");
  // "Import" is a text with a translation, as the first entry shows, so this item would change if
  // the submenu were not skipped.
  languages->AppendRadioItem(wxID_ANY, "Import");
  file.AppendSubMenu(languages, "Language");
  SkipMenuTranslation(languages);
  GetLanguage().SetLanguage("German");
  TranslateMenu(&file);
  EXPECT_EQ(U(file.FindItemByPosition(0)->GetItemLabel()), "Importieren\tCtrl+I");
  EXPECT_EQ(U(file.FindItemByPosition(1)->GetItemLabel()), "Hosts importieren...");
  EXPECT_EQ(U(languages->FindItemByPosition(1)->GetItemLabel()), "Import");
  GetLanguage().SetLanguage("English");
  TranslateMenu(&file);
  EXPECT_EQ(U(file.FindItemByPosition(0)->GetItemLabel()), "Import\tCtrl+I");
}

TEST_F(TFormTranslationTest, TheLanguageMenuSwitchesStoresAndOffersARestart) {
  wxMenu* menu = new wxMenu();
  // Takes ownership of the language menu through AppendSubMenu and frees it at the end of the
  // test.
  wxMenu owner;
  owner.AppendSubMenu(menu, "Language");
  // Counts the calls of the exit action handed to the menu, so that agreeing to a restart does not
  // end the test program.
  int exits = 0;
  TLanguageMenu languages(menu, [&] { ++exits; });
  GetLanguage().SetLanguage("English");
  languages.BuildLanguageMenu();
  ASSERT_EQ(menu->GetMenuItemCount(), 26u);
  // Gives the label of the first checked item, or an empty text if none is checked.
  auto checked = [&] {
    for (wxMenuItem* item : menu->GetMenuItems())
      if (item->IsChecked()) return U(item->GetItemLabelText());
    return std::string();
  };
  EXPECT_EQ(checked(), "English");
  const std::vector<std::string> names = GetLanguage().GetLanguageNames();
  // The menu must list the languages in the order of GetLanguageNames, so a position in one is
  // valid in the other.
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(U(menu->FindItemByPosition(i)->GetItemLabelText()), names[i]);

  {
    // The current language: nothing happens.
    TBoxAnswerer boxes;
    languages.LanguageMenuClick("English");
    EXPECT_TRUE(boxes.Boxes().empty());
  }
  {
    // Declined: the menu checks the new language; nothing restarts.
    TBoxAnswerer boxes([](const TSeenBox&) { return 1; });
    languages.LanguageMenuClick("German");
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].Title, "Pulsarin");
    // The question is already in German, so the language has to be switched before the box is
    // built, not after it is answered.
    EXPECT_EQ(Unwrapped(boxes.Boxes()[0].Text),
              "Die Änderungen werden nach einem Neustart wirksam. Jetzt neu starten?");
    EXPECT_EQ(boxes.Boxes()[0].Buttons, (std::vector<std::string>{"Ja", "Nein"}));
    EXPECT_EQ(GetLanguage().CurrentLanguage(), "German");
    EXPECT_EQ(checked(), "German");
    // The choice is stored although the restart was declined; it then counts from the next
    // ordinary start.
    EXPECT_EQ(GetLocalSettings().ReadString("General", "Language", ""), "German");
    EXPECT_EQ(exits, 0);
    EXPECT_FALSE(RestartAfterExitRequested());
  }
  {
    // Agreed: the program leaves through Exit and asks for the new copy.
    TBoxAnswerer boxes;
    languages.LanguageMenuClick("French");
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(RestartAfterExitRequested());
    EXPECT_EQ(GetLocalSettings().ReadString("General", "Language", ""), "French");
  }
  // The stored language is the one the next start selects.
  GetLanguage().SetLanguage("English");
  GetSettingsManager().Load();
  EXPECT_EQ(GetLanguage().CurrentLanguage(), "French");
}
