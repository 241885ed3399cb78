// The About box (texts, logo, the web-site link through a recording opener) and the update check's prompts
// against the desktop tests' HTTPS version server.
#include "core/settings.h"
#include "desktop/online_update.h"
#include "gui/about_box.h"
#include "gui/form_html_view.h"
#include "gui/legend.h"
#include "gui/update_prompts.h"
#include "render/view/document.h"
#include "render/view/wx/queued_calls.h"
#include "render/view/wx/svg_view.h"
#include "tests/desktop/desktop_peers.h"
#include "tests/gui/dialog_fixture.h"
#include "tests/gui/gui_text.h"
#include "tests/support/fake_program.h"
#include "tests/support/scoped_env.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/stattext.h>

namespace {

// Drives real dialogs of the widget library and checks what they show. A dialog blocks its caller,
// so each test arranges its reactions first: the About test queues a callback that reads the open
// box and closes it, and the update tests install an answerer that records each message box and
// picks a button. The update fixture starts a local web peer and builds updaters whose opened
// pages land in a list instead of a browser. The tests then compare the recorded texts, geometry,
// opened pages and stored settings.
class TAboutBoxTest : public TDialogTest {};

class TUpdatePromptTest : public TDialogTest {
 protected:
  void SetUp() override {
    TDialogTest::SetUp();
    // A skip in the base SetUp returns only from that function, so it is tested again here before
    // the server is started.
    if (IsSkipped()) return;
    ASSERT_EQ(DesktopCerts().Error, "");
    Web = std::make_unique<TWebPeer>("web", /*Tls=*/true);
    ASSERT_TRUE(Web->Ok()) << Web->Output();
  }
  // Path selects the version the peer answers with, and LocalVersion is fixed at 2.5.0, so
  // "/v/2.6.0" is an update and "/v/2.5.0" is not. OpenUrl is assigned after the prompts are
  // connected, so the recorder is the opener in place. It captures the fixture, which the updater
  // must therefore not outlive.
  std::unique_ptr<TOnlineUpdate> Make(const std::string& Path) {
    auto u = std::make_unique<TOnlineUpdate>(Web->Url(Path), "https://download.example/page");
    u->SetDispatcher(GuiCallDispatcher());
    u->TrustStore = DesktopCerts().Store();
    u->TimeoutSeconds = 5;
    u->LocalVersion = "2.5.0";
    ConnectUpdatePrompts(*u);
    u->OpenUrl = [this](const std::string& Url) {
      Opened.push_back(Url);
      return true;
    };
    return u;
  }
  TScopedEnv NoProxy_{"https_proxy", nullptr};
  std::unique_ptr<TWebPeer> Web;
  std::vector<std::string> Opened;
};

}  // namespace

TEST_F(TAboutBoxTest, ShowsTheProductInTheUsersLanguageAndOpensTheWebSite) {
  TFakeProgramDir bin;
  TFakeProgram& open = bin.Add("xdg-open");
  const struct {
    const char* Language;
    std::string Caption, Version;
  } cases[] = {
      {"English", "About Pulsarin Network Monitor", "Version " + ProductVersion()},
      {"German", "Über Pulsarin Network Monitor", "Version " + ProductVersion()},
      {"French", "À propos de Pulsarin Network Monitor", "Version " + ProductVersion()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Language);
    GetLanguage().SetLanguage(c.Language);
    std::string caption, name, version, feedback, ok;
    bool logo = false, painted = false;
    wxSize client;
    wxRect text, button;
    float pageHeight = 0;
    // Queued before ShowAboutBox blocks and run while the box is open. It copies what it reads
    // into the locals above, so that the checks after the call need no window.
    RunInModal([&] {
      wxWindow* dlg = WaitForDialog("fmAbout");
      ASSERT_NE(dlg, nullptr);
      caption = U(dlg->GetLabel());
      // Sizes are converted to device-independent pixels, so the fixed numbers below hold on a
      // scaled display too.
      client = dlg->ToDIP(dlg->GetClientSize());
      name = U(Child<wxStaticText>(dlg, "lbAppName")->GetLabel());
      version = U(Child<wxStaticText>(dlg, "lbVersion")->GetLabel());
      auto* view = Child<TFormHtmlView>(dlg, "hvFeedback");
      ASSERT_NE(view, nullptr);
      ASSERT_NE(view->GetDocument(), nullptr);
      feedback = view->Core().Text();
      pageHeight = view->GetDocument()->GetHeight();
      text = wxRect(dlg->ToDIP(view->GetPosition()), dlg->ToDIP(view->GetClientSize()));
      button = wxRect(dlg->ToDIP(Child<wxButton>(dlg, "btOK")->GetPosition()),
                      dlg->ToDIP(Child<wxButton>(dlg, "btOK")->GetSize()));
      painted = S().WaitUntil([&] { return view->PaintCount() > 0; });
      logo = !Child<TLumoraSvgView>(dlg, "pbLogo")->Lines().empty();
      ok = U(Child<wxButton>(dlg, "btOK")->GetLabel());
      // The link is clicked in one of the three passes, so a single call to the fake opener is
      // awaited after the loop.
      if (std::string(c.Language) == "English") ClickControl(Child<wxHyperlinkCtrl>(dlg, "lbWebsite"));
      // Closing the box lets ShowAboutBox return, so this click comes after everything has been
      // read.
      ClickControl(Child<wxButton>(dlg, "btOK"));
    });
    ShowAboutBox(nullptr);
    EXPECT_EQ(caption, c.Caption);
    EXPECT_EQ(name, "Pulsarin Network Monitor");
    EXPECT_EQ(version, c.Version);
    // The translated text, escaped, in the view; the view is as tall as its page and ends at least 12 pixels
    // above the buttons, inside the box.
    const std::string said = GetLanguage().Translate(
        "💬 Questions? 💡 Ideas? 🐛 Bugs? Your feedback shapes this app — we read every message and love "
        "hearing "
        "from you.");
    EXPECT_THAT(feedback, testing::HasSubstr("<div class=\"text\">" + HtmlEscape(said) + "</div>"));
    EXPECT_THAT(feedback, testing::HasSubstr(".text{margin:0;padding-top:3px;line-height:1.4}"));
    EXPECT_TRUE(painted);
    EXPECT_GT(pageHeight, 30);  // more than one line: the text wraps at the column's width
    // The extra 1 absorbs rounding in the pixel conversion: a page 61.6 high is cut to 61, and a
    // view of 60 still passes.
    EXPECT_GE(text.GetHeight() + 1, static_cast<int>(pageHeight));
    // The box width less two margins, the logo column and the gap beside it: 450 - 30 - 64 - 15 =
    // 341.
    EXPECT_EQ(text.GetWidth(), 450 - 2 * 15 - 64 - 15);
    // GetBottom is the last row inside the rectangle: a view at 100 with height 50 ends at 149, so
    // the button must start at 161 or lower.
    EXPECT_LE(text.GetBottom() + 12, button.GetTop());
    EXPECT_LE(button.GetBottom(), client.GetHeight());
    EXPECT_TRUE(logo);
    EXPECT_EQ(ok, GetLanguage().Translate("OK"));
    EXPECT_GE(client.GetWidth(), 450);
    EXPECT_GE(client.GetHeight(), 220);
  }
  ASSERT_TRUE(open.WaitForCalls(1));
  EXPECT_EQ(open.Calls()[0], std::vector<std::string>{kProductWebsite});
}

TEST_F(TUpdatePromptTest, ANewVersionIsOfferedAndDownloadNowOpensThePage) {
  // The answer is an index into the box's buttons: 0 is "Download Now", 1 is "Later".
  for (int answer : {0, 1}) {
    SCOPED_TRACE(answer);
    // The list belongs to the fixture, so the page opened in the first pass would otherwise still
    // be there in the second.
    Opened.clear();
    auto u = Make("/v/2.6.0");
    TBoxAnswerer boxes([answer](const TSeenBox&) { return answer; });
    CheckForUpdatesNow(*u);
    ASSERT_TRUE(S().WaitUntil([&] { return !u->Checking(); }));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    const TSeenBox& box = boxes.Boxes()[0];
    EXPECT_EQ(box.Title, "Pulsarin");
    EXPECT_EQ(box.Buttons, (std::vector<std::string>{"Download Now", "Later"}));
    EXPECT_THAT(box.Text, testing::StartsWith("New version of Pulsarin is available!"));
    EXPECT_THAT(Unwrapped(box.Text), testing::HasSubstr("Your version: 2.5.0 New version: 2.6.0"));
    EXPECT_EQ(Opened, answer == 0 ? std::vector<std::string>{"https://download.example/page"}
                                  : std::vector<std::string>{});
  }
}

TEST(UpdatePromptHtml, TheNameIsBoldAndTheServersVersionStaysText) {
  // The new version comes from the update server: it never becomes markup.
  EXPECT_EQ(UpdateAvailableHtml("2.5 & co", "<img src=x>\"2.6\""),
            "New version of <b>Pulsarin</b> is available!<div class=\"detail\">Your version: 2.5 &amp; co<br>"
            "New version: <b>&lt;img src=x&gt;&quot;2.6&quot;</b></div>");
}

TEST_F(TUpdatePromptTest, TheSameVersionIsReportedAndACountedCheckIsStored) {
  GetSettingsManager();  // (made first: it selects the stored language)
  GetLanguage().SetLanguage("German");
  auto u = Make("/v/2.5.0");
  SetAutoUpdate(*u, true);
  EXPECT_TRUE(u->AutoCheck);
  TBoxAnswerer boxes;
  CheckForUpdatesNow(*u);
  ASSERT_TRUE(S().WaitUntil([&] { return !u->Checking(); }));
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].Icon, "information");
  EXPECT_EQ(Unwrapped(boxes.Boxes()[0].Text),
            u->Translate("No new version is available at this time. You are using the latest version."));
  EXPECT_EQ(u->Language, "German");
  // What was stored reaches the database.
  GetSettingsManager().Load();
  EXPECT_EQ(GetSettingsManager().ReadInteger("AUTO_UPDATE", 0), 1);
  EXPECT_EQ(GetSettingsManager().ReadInteger("UPDATE_CHECKED", 0), u->LastCheck);
  // Without this, a check time that was never set would pass the line above, as the default read
  // there is 0 too.
  EXPECT_GT(u->LastCheck, 0);
}

TEST_F(TUpdatePromptTest, MessagesOfEachKind) {
  const struct {
    uint8_t Kind;
    int Answer;
    bool Result;
    const char* Icon;  // "" when no box shows
  } cases[] = {
      {kUpdateInformation, 0, true, "information"},
      {kUpdateError, 0, true, "error"},
      {kUpdateQuestion, 0, true, "question"},
      {kUpdateQuestion, 1, false, "question"},
      {7, 0, true, ""},
  };
  for (const auto& c : cases) {
    // The kind is a uint8_t, which a stream would print as a character; the cast shows it as a
    // number.
    SCOPED_TRACE(testing::Message() << int(c.Kind) << "/" << c.Answer);
    TBoxAnswerer boxes([&](const TSeenBox&) { return c.Answer; });
    EXPECT_EQ(UpdateMessage(c.Kind, "Text"), c.Result);
    // An empty icon marks a kind that shows no box: kind 7 must return true without asking.
    ASSERT_EQ(boxes.Boxes().size(), std::string(c.Icon).empty() ? 0u : 1u);
    if (!boxes.Boxes().empty()) {
      EXPECT_EQ(boxes.Boxes()[0].Icon, c.Icon);
    }
  }
}
