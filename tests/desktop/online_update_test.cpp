#include "desktop/online_update.h"

#include "base/date_time.h"
#include "core/lang.h"
#include "tests/desktop/desktop_peers.h"
#include "tests/support/call_pump.h"
#include "tests/support/loopback.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct TShown {
  uint8_t Kind;
  std::string Text;
};

// An updater against the test server, whose results the test's own pump delivers, with every dialog and
// the browser replaced by recorders.
class TUpdateFixture : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(DesktopCerts().Error, "");
    Web = std::make_unique<TWebPeer>("web", /*Tls=*/true);
    ASSERT_TRUE(Web->Ok()) << Web->Output();
  }

  std::unique_ptr<TOnlineUpdate> Make(const std::string& Path) {
    auto u = std::make_unique<TOnlineUpdate>(Web->Url(Path), "https://download.example/page");
    u->SetDispatcher(Pump.Dispatcher());
    u->TrustStore = DesktopCerts().Store();
    u->TimeoutSeconds = 5;
    u->LocalVersion = "2.5.0";
    u->Clock = [this] { return Today; };
    u->OnMessage = [this](uint8_t Kind, const std::string& Text) {
      Shown.push_back({Kind, Text});
      return false;
    };
    u->OnNewVersion = [this](const std::string& Local, const std::string& Remote) {
      NewVersions.push_back(Local + " -> " + Remote);
      return OpenOnNewVersion;
    };
    u->OpenUrl = [this](const std::string& Url) {
      Opened.push_back(Url);
      return true;
    };
    return u;
  }

  // Runs queued results until the check is over.
  void Finish(TOnlineUpdate& U) {
    RunCallsUntil(Pump, [&] { return !U.Checking(); });
    ASSERT_FALSE(U.Checking());
  }

  TScopedEnv NoProxy_{"https_proxy", nullptr};
  std::unique_ptr<TWebPeer> Web;
  TCallPump Pump;
  TDateTime Today = EncodeDateTime(2026, 3, 10, 18);
  std::vector<TShown> Shown;
  std::vector<std::string> NewVersions;
  std::vector<std::string> Opened;
  bool OpenOnNewVersion = false;
};

}  // namespace

TEST_F(TUpdateFixture, OutcomesOfAManualCheck) {
  struct TCase {
    const char* Path;
    const char* LocalVersion;
    const char* NewVersion;  // "" when none is reported
    int Kind;                // -1 when no message is shown
    const char* Message;
    bool Counted;
  } cases[] = {
      {"/v/2.5.0%0D%0A", "2.5.0", "", kUpdateInformation,
       "No new version is available at this time. You are using the latest version.", true},
      {"/v/2.4.9", "2.5.0", "2.5.0 -> 2.4.9", -1, "", true},  // any difference, even an older one
      {"/v/2.6.0", "2.5.0", "2.5.0 -> 2.6.0", -1, "", true},
      {"/status/404", "2.5.0", "", kUpdateError, "Unable to get version information from the server", false},
      {"/short", "2.5.0", "", kUpdateError, "Unable to get version information from the server", false},
      {"/v/%20", "2.5.0", "", kUpdateError, "Unable to get version information from the server", false},
      {"/v/2.6.0", "", "", kUpdateError, "Unable to read local version information", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Path);
    Shown.clear();
    NewVersions.clear();
    auto u = Make(c.Path);
    u->LocalVersion = c.LocalVersion;
    u->LastCheck = 100;
    u->Check(/*Silent=*/false);
    EXPECT_TRUE(u->Checking());
    Finish(*u);
    EXPECT_EQ(NewVersions.empty() ? "" : NewVersions[0], c.NewVersion);
    if (c.Kind < 0) {
      EXPECT_TRUE(Shown.empty());
    } else {
      ASSERT_EQ(Shown.size(), 1u);
      EXPECT_EQ(Shown[0].Kind, c.Kind);
      EXPECT_EQ(Shown[0].Text, c.Message);
    }
    // Only a check that reached the server counts.
    EXPECT_EQ(u->LastCheck, c.Counted ? 46091 : 100);
  }
  // The request names the version and a changing random part.
  EXPECT_TRUE(Web->WaitForOutput("REQUEST GET /v/2.6.0?ver=2.5.0&random="));
}

TEST_F(TUpdateFixture, SilentChecksReportOnlyANewVersion) {
  auto same = Make("/v/2.5.0");
  same->Check(/*Silent=*/true);
  Finish(*same);
  auto failing = Make("/status/500");
  failing->Check(/*Silent=*/true);
  Finish(*failing);
  EXPECT_TRUE(Shown.empty());
  auto newer = Make("/v/3.0.0");
  OpenOnNewVersion = true;
  newer->Check(/*Silent=*/true);
  Finish(*newer);
  EXPECT_EQ(NewVersions, std::vector<std::string>{"2.5.0 -> 3.0.0"});
  EXPECT_EQ(Opened, std::vector<std::string>{"https://download.example/page"});
}

TEST_F(TUpdateFixture, ManualCheckDuringASilentOneReportsOnce) {
  auto u = Make("/hang");
  u->TimeoutSeconds = 1;
  u->Check(/*Silent=*/true);
  u->Check(/*Silent=*/false);  // joins the running check and makes it report
  u->Check(/*Silent=*/true);   // changes nothing
  Finish(*u);
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0].Kind, kUpdateError);
}

TEST_F(TUpdateFixture, AutomaticChecksAfterMoreThanSevenDays) {
  struct TCase {
    bool AutoCheck;
    int32_t DaysAgo;  // -1: never checked (LastCheck 0)
    bool Checks;
  } cases[] = {
      {true, -1, true},   {true, 7, false}, {true, 8, true}, {true, 0, false},
      {false, 30, false}, {true, -9, true},  // a last check in the future (a clock set back) counts by its
                                             // distance
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.DaysAgo));
    auto u = Make("/v/2.5.0");
    u->AutoCheck = c.AutoCheck;
    u->LastCheck = c.DaysAgo == -1 ? 0 : static_cast<int32_t>(Today) - c.DaysAgo;
    u->CheckAutomatically();
    EXPECT_EQ(u->Checking(), c.Checks);
    Finish(*u);
  }
}

TEST_F(TUpdateFixture, CountedChecksAreReportedForStoring) {
  auto u = Make("/v/2.5.0");
  u->AutoCheck = true;
  std::vector<int32_t> stored;
  u->OnChecked = [&](TOnlineUpdate& Sender) { stored.push_back(Sender.LastCheck); };
  u->CheckAutomatically();
  Finish(*u);
  EXPECT_EQ(stored, std::vector<int32_t>{46091});
  auto failing = Make("/status/503");
  failing->AutoCheck = true;
  failing->OnChecked = u->OnChecked;
  failing->Check(/*Silent=*/true);
  Finish(*failing);
  EXPECT_EQ(stored.size(), 1u);  // a failed check is not stored
}

TEST_F(TUpdateFixture, MessagesInTheChosenLanguage) {
  auto u = Make("/v/2.5.0");
  u->Language = "German";
  u->Check(/*Silent=*/false);
  Finish(*u);
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0].Text, "Derzeit ist keine neue Version verfügbar. Sie verwenden die neueste Version.");
  EXPECT_EQ(u->Translate("Download Now"), "Jetzt herunterladen");
  u->Language = "Klingon";
  EXPECT_EQ(u->Translate("Download Now"), "Download Now");
  EXPECT_EQ(u->Translate("Not a text of the update check"), "Not a text of the update check");
  // Every language of the translations has every text of the table.
  for (const std::string& name : GetLanguage().GetLanguageNames()) {
    if (name == "English") continue;
    u->Language = name;
    for (const char* text : TOnlineUpdate::kTexts)
      EXPECT_NE(u->Translate(text), text) << name << ": " << text;
  }
}

TEST_F(TUpdateFixture, FreeingTheUpdaterDuringACheckDropsTheResult) {
  auto u = Make("/hang");
  u->TimeoutSeconds = 1;
  u->Check(/*Silent=*/false);
  u.reset();  // waits for the thread; its posted result finds no updater
  Pump.RunPending(100);
  EXPECT_TRUE(Shown.empty());
}

TEST(TOnlineUpdate, ClosingTheWindowCancelsARunningCheck) {
  TScopedEnv noProxy("http_proxy", nullptr);
  TTestListener silent(/*IPv6=*/false);  // takes the request and never answers
  TCallPump pump;
  auto updater = std::make_unique<TOnlineUpdate>(
      "http://127.0.0.1:" + std::to_string(silent.Port()) + "/version.txt", "https://download.example/page");
  updater->SetDispatcher(pump.Dispatcher());
  updater->TimeoutSeconds = 3600;
  updater->LocalVersion = "2.5.0";
  int messages = 0;
  updater->OnMessage = [&](uint8_t, const std::string&) { return ++messages, false; };
  updater->Check(/*Silent=*/false);
  TTestFd peer = silent.Accept();
  ASSERT_TRUE(peer.Valid());
  ASSERT_EQ(ReadSome(peer.Get(), 4), "GET ");
  // The window goes while the check waits for the server: the updater's end does not wait for the time-out.
  std::atomic<bool> freed{false};
  std::thread closing([&] {
    updater.reset();
    freed = true;
  });
  const bool ended = PollUntil([&] { return freed.load(); });
  if (!ended) peer.Reset();  // lets the check end, so that the test can
  closing.join();
  EXPECT_TRUE(ended);
  pump.RunPending();
  EXPECT_EQ(messages, 0);  // the result of a check whose updater is gone is dropped
}
