// The update dialog of the online update check, shown by the widget library under Xvfb.
#include "desktop/online_update.h"
#include "tests/desktop/desktop_peers.h"
#include "tests/support/call_pump.h"
#include "tests/support/wx_app.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/stattext.h>

#include <functional>
#include <string>
#include <vector>

namespace {

void CollectTexts(wxWindow* W, std::vector<std::string>& Texts, wxButton*& Button) {
  for (wxWindow* child : W->GetChildren()) {
    if (auto* text = dynamic_cast<wxStaticText*>(child)) {
      std::string label = text->GetLabel().utf8_string();  // word-wrapped: lines joined again
      for (char& c : label)
        if (c == '\n') c = ' ';
      Texts.push_back(label);
    }
    if (auto* button = dynamic_cast<wxButton*>(child)) Button = button;
    CollectTexts(child, Texts, Button);
  }
}

}  // namespace

TEST(TOnlineUpdateDialog, ShowsBothVersionsAndOpensTheDownloadPage) {
  ASSERT_EQ(DesktopCerts().Error, "");
  REQUIRE_TEST_WX_APP();
  TWebPeer web("web", /*Tls=*/true);
  ASSERT_TRUE(web.Ok());
  wxTheApp->SetAppDisplayName("Pulsarin");
  {
    TCallPump pump;
    TOnlineUpdate update(web.Url("/v/3.1.0"), "https://download.example/page");
    update.SetDispatcher(pump.Dispatcher());
    update.TrustStore = DesktopCerts().Store();
    update.LocalVersion = "3.0.0";
    update.Language = "German";
    std::vector<std::string> opened;
    update.OpenUrl = [&](const std::string& Url) {
      opened.push_back(Url);
      return true;
    };
    // Once the dialog runs its own loop: read it, then press its button.
    std::string title;
    std::vector<std::string> texts;
    int tries = 0;
    std::function<void()> inspect = [&] {
      wxDialog* dialog = nullptr;
      for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal()) dialog = d;
      if (!dialog) {
        if (++tries < 500) wxTheApp->CallAfter(inspect);
        return;
      }
      title = dialog->GetTitle().utf8_string();
      wxButton* button = nullptr;
      CollectTexts(dialog, texts, button);
      if (!button) {
        dialog->EndModal(wxID_CANCEL);
        return;
      }
      texts.push_back(button->GetLabel().utf8_string());
      wxCommandEvent click(wxEVT_BUTTON, button->GetId());
      click.SetEventObject(button);
      button->GetEventHandler()->ProcessEvent(click);
    };
    wxTheApp->CallAfter(inspect);
    update.Check(/*Silent=*/true);
    RunCallsUntil(pump, [&] { return !update.Checking(); });
    EXPECT_EQ(title, "Update verfügbar");
    EXPECT_EQ(texts, (std::vector<std::string>{"Eine neue Version von Pulsarin ist verfügbar!",
                                               "Neue Version: 3.1.0", "Ihre Version: 3.0.0",
                                               "Jetzt herunterladen"}));
    EXPECT_EQ(opened, std::vector<std::string>{"https://download.example/page"});
  }
}
