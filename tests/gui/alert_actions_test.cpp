// The alert step of the refresh tick: the settings it reads, the rows it judges, the actions it runs (and in
// which order, with which arguments) and the texts of the alert e-mail and program.
#include "gui/alert_actions.h"

#include "core/host_history.h"
#include "core/lang.h"
#include "core/settings.h"
#include "tests/core/db_test_util.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

const TDateTime kNow = EncodeDateTime(2026, 5, 4, 12, 0, 0);
constexpr double kSecond = 1.0 / 86400;

// A snapshot whose history holds Count samples of Latency, one a second, the newest at Newest.
THostSnapshot HostUntil(TDateTime Newest, int32_t ID, const std::string& Name, int32_t Latency, int Count,
                        THostStatus Status = hsDegraded) {
  THostHistory history;
  for (int i = Count - 1; i >= 0; --i) history.Append(Newest - i * kSecond, Latency, Latency >= 0, 64);
  THostSnapshot s;
  s.ID = ID;
  s.Address = "10.0.0." + std::to_string(ID);
  s.DisplayName = Name;
  s.Status = Status;
  s.History = history.View();
  return s;
}

// The same with the newest sample at kNow.
THostSnapshot Host(int32_t ID, const std::string& Name, int32_t Latency, int Count = 20,
                   THostStatus Status = hsDegraded) {
  return HostUntil(kNow, ID, Name, Latency, Count, Status);
}

std::vector<TStatusChangeInfo> Changes(std::initializer_list<TStatusChangeInfo> List) { return List; }

class TAlertActionsTest : public TCoreDBTest {
 protected:
  void SetUp() override {
    TCoreDBTest::SetUp();
    GetLanguage().SetLanguage("English");
  }
  // A processor whose actions only record what they were asked, in order.
  void Watch(TAlertProcessor& P) {
    P.Clock = [this] { return Now; };
    P.PlaySound = [this](const std::string& File) { Calls.push_back("sound " + File); };
    P.ShowNotification = [this](const std::vector<TStatusChangeInfo>& C) {
      Calls.push_back("desktop " + std::to_string(C.size()));
    };
    P.RunProgram = [this](const std::string& Program, const std::string& Args, const std::string& Hosts,
                          const std::string& Kind, int32_t Count) {
      Calls.push_back("exec " + Program + "|" + Args + "|" + Hosts + "|" + Kind + "|" +
                      std::to_string(Count));
    };
    P.SendEmail = [this](const std::vector<TStatusChangeInfo>& C) {
      Calls.push_back("email " + AlertEmailSubject(C));
    };
  }
  TDateTime Now = kNow;
  std::vector<std::string> Calls;
};

}  // namespace

TEST_F(TAlertActionsTest, SettingsDefaults) {
  TAlertSettings s;
  std::string sound = "x";
  LoadAlertSettings(s, sound);
  EXPECT_TRUE(s.Desktop);
  EXPECT_FALSE(s.Sound);
  EXPECT_EQ(sound, "");
  EXPECT_FALSE(s.Email);
  EXPECT_FALSE(s.Exec);
  EXPECT_FALSE(s.LatEnabled);
  EXPECT_EQ(s.LatMs, 200);
  EXPECT_EQ(s.LatPct, 50);
  EXPECT_EQ(s.LatSecs, 60);
  EXPECT_FALSE(s.LossEnabled);
  EXPECT_EQ(s.LossPct, 10);
  EXPECT_EQ(s.LossSecs, 60);
  EXPECT_FALSE(s.CheckEnabled);
  EXPECT_EQ(s.CooldownMins, 15);
  EXPECT_EQ(s.IntervalSecs, 1);
  EXPECT_FALSE(s.IsActive());
}

TEST_F(TAlertActionsTest, ChannelsNeedTheirConfiguration) {
  struct TCase {
    const char* Name;
    std::vector<std::pair<const char*, const char*>> Keys;
    bool Sound, Email, Exec;
  };
  const TCase cases[] = {
      {"e-mail on without recipients", {{"ALERT_EMAIL", "1"}}, false, false, false},
      {"recipients without @", {{"ALERT_EMAIL", "1"}, {"EMAIL_TO", "nobody"}}, false, false, false},
      {"recipients, automatic sending",
       {{"ALERT_EMAIL", "1"}, {"EMAIL_TO", "ops@example.org"}},
       false,
       true,
       false},
      {"recipients, no server, no automatic sending",
       {{"ALERT_EMAIL", "1"}, {"EMAIL_TO", "ops@example.org"}, {"EMAIL_USE_CLOUD", "0"}},
       false,
       false,
       false},
      {"recipients and a server",
       {{"ALERT_EMAIL", "1"},
        {"EMAIL_TO", "ops@example.org"},
        {"EMAIL_USE_CLOUD", "0"},
        {"EMAIL_SMTP_HOST", "mail.example.org"}},
       false,
       true,
       false},
      {"usable e-mail but the key off",
       {{"ALERT_EMAIL", "0"}, {"EMAIL_TO", "ops@example.org"}},
       false,
       false,
       false},
      {"program on without a program", {{"ALERT_EXEC", "1"}}, false, false, false},
      {"program on", {{"ALERT_EXEC", "1"}, {"EXEC_PROGRAM", "/bin/true"}}, false, false, true},
      {"program set, key off", {{"EXEC_PROGRAM", "/bin/true"}}, false, false, false},
      // The name counts, whether the file exists or not.
      {"sound file", {{"ALERT_SOUND_FILE", "/nonexistent.wav"}}, true, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSettingsManager& m = GetSettingsManager();
    for (const char* key : {"ALERT_EMAIL", "EMAIL_TO", "EMAIL_USE_CLOUD", "EMAIL_SMTP_HOST", "ALERT_EXEC",
                            "EXEC_PROGRAM", "ALERT_SOUND_FILE"})
      m.WriteString(key, "");
    for (const auto& [key, value] : c.Keys) m.WriteString(key, value);
    TAlertSettings s;
    std::string sound;
    LoadAlertSettings(s, sound);
    EXPECT_EQ(s.Sound, c.Sound);
    EXPECT_EQ(s.Email, c.Email);
    EXPECT_EQ(s.Exec, c.Exec);
  }
}

TEST_F(TAlertActionsTest, IntervalInWholeSeconds) {
  for (const auto& [stored, secs] : std::vector<std::pair<int, int>>{{1000, 1}, {2500, 2}, {500, 0}}) {
    GetSettingsManager().WriteInteger("PING_INTERVAL", stored);
    TAlertSettings s;
    std::string sound;
    LoadAlertSettings(s, sound);
    EXPECT_EQ(s.IntervalSecs, secs) << stored;
  }
}

TEST_F(TAlertActionsTest, KindText) {
  const TStatusChangeInfo lat{"a", sckHighLatency, ""}, loss{"b", sckPacketLoss, ""},
      check{"c", sckCheckFailed, "HTTP 503"};
  EXPECT_EQ(AlertKindText({}), "");
  EXPECT_EQ(AlertKindText({lat}), "latency");
  EXPECT_EQ(AlertKindText({lat, lat}), "latency");
  EXPECT_EQ(AlertKindText({loss}), "loss");
  EXPECT_EQ(AlertKindText({check}), "check");
  EXPECT_EQ(AlertKindText({lat, check}), "mixed");
  EXPECT_EQ(AlertKindText({loss, check, lat}), "mixed");
}

TEST_F(TAlertActionsTest, HostsCountOnceInFirstSeenOrder) {
  const auto c = Changes({{"web", sckHighLatency, ""},
                          {"router", sckPacketLoss, ""},
                          {"web", sckCheckFailed, "HTTP 503"},
                          {"dns", sckHighLatency, ""}});
  EXPECT_EQ(ChangeHostNames(c), (std::vector<std::string>{"web", "router", "dns"}));
  EXPECT_EQ(JoinChangeHosts(c), "web, router, dns");
  EXPECT_EQ(CountChangeHosts(c), 3);
  EXPECT_EQ(JoinChangeHosts({}), "");
  EXPECT_EQ(CountChangeHosts({}), 0);
}

TEST_F(TAlertActionsTest, EmailTexts) {
  const auto c = Changes({{"router", sckHighLatency, ""},
                          {"web", sckCheckFailed, "HTTP 503"},
                          {"web", sckPacketLoss, ""},
                          {"db", sckCheckFailed, ""}});
  EXPECT_EQ(AlertEmailBody(c),
            "router - High latency\r\nweb - HTTP 503\r\nweb - Packet loss\r\ndb - Probe failed\r\n");
  EXPECT_EQ(AlertEmailSubject(c), "Pulsarin: 3 hosts");
  EXPECT_EQ(AlertEmailSubject(Changes({{"router", sckHighLatency, ""}, {"router", sckPacketLoss, ""}})),
            "Pulsarin: 1 host");
  GetLanguage().SetLanguage("German");
  const std::string body = AlertEmailBody(Changes({{"router", sckHighLatency, ""}}));
  const std::string subject = AlertEmailSubject(Changes({{"router", sckHighLatency, ""}}));
  GetLanguage().SetLanguage("English");
  EXPECT_EQ(body.find("High latency"), std::string::npos) << body;
  EXPECT_NE(subject.find("1"), std::string::npos) << subject;
}

TEST_F(TAlertActionsTest, WindowSamplesStartOneBeforeTheWindow) {
  THostHistory h;
  for (int i = 0; i < 300; ++i) h.Append(kNow - (299 - i) * kSecond, i, true, 64);
  const THistoryView v = h.View();
  std::vector<int32_t> lat;
  std::vector<TDateTime> times;
  AlertWindowSamples(v, kNow - 60 * kSecond, lat, times);
  ASSERT_EQ(lat.size(), 62u);  // the 61 samples of [now-60 s, now] and the one before them
  EXPECT_EQ(lat.front(), 238);
  EXPECT_EQ(lat.back(), 299);
  EXPECT_EQ(times.size(), lat.size());
  AlertWindowSamples(v, kNow - 10000 * kSecond, lat, times);
  EXPECT_EQ(lat.size(), 300u);
  AlertWindowSamples(v, kNow + kSecond, lat, times);
  ASSERT_EQ(lat.size(), 1u);
  EXPECT_EQ(lat[0], 299);
  AlertWindowSamples(THistoryView(), kNow, lat, times);
  EXPECT_TRUE(lat.empty());
}

TEST_F(TAlertActionsTest, ActionsRunInOrderWithTheirArguments) {
  const std::string sound = Home_->Home() + "/alert.wav";
  std::ofstream(sound) << "RIFF";
  TSettingsManager& m = GetSettingsManager();
  m.WriteBool("ALERT_LAT_ENABLED", true);
  m.WriteString("ALERT_SOUND_FILE", sound);
  m.WriteBool("ALERT_EXEC", true);
  m.WriteString("EXEC_PROGRAM", "/bin/true");
  m.WriteString("EXEC_ARGS", "--from pulsarin");
  m.WriteBool("ALERT_EMAIL", true);
  m.WriteString("EMAIL_TO", "ops@example.org");
  TAlertProcessor p;
  Watch(p);
  const THostSnapshotList hosts = {Host(1, "router", 300), Host(2, "", 250), Host(3, "fine", 10)};
  const std::vector<TStatusChangeInfo> changes = p.Process(hosts);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(Calls, (std::vector<std::string>{"sound " + sound, "desktop 2",
                                             "exec /bin/true|--from pulsarin|router, 10.0.0.2|latency|2",
                                             "email Pulsarin: 2 hosts"}));
  // The rule stays active: nothing new at the next tick.
  Calls.clear();
  Now += kSecond;
  EXPECT_TRUE(p.Process(hosts).empty());
  EXPECT_TRUE(Calls.empty());
  EXPECT_EQ(p.Engine.LastAlertTime(), kNow);
}

TEST_F(TAlertActionsTest, AMissingSoundFilePlaysNothing) {
  GetSettingsManager().WriteBool("ALERT_LAT_ENABLED", true);
  GetSettingsManager().WriteString("ALERT_SOUND_FILE", Home_->Home() + "/deleted.wav");
  TAlertProcessor p;
  Watch(p);
  p.Process({Host(1, "router", 300)});
  EXPECT_TRUE(p.Settings.Sound);
  EXPECT_EQ(Calls, (std::vector<std::string>{"desktop 1"}));
}

TEST_F(TAlertActionsTest, PausedAndUnknownHostsAreForgotten) {
  TSettingsManager& m = GetSettingsManager();
  m.WriteBool("ALERT_LAT_ENABLED", true);
  const TScopedSettingRange noCooldown(ksAlertCooldownMins, 0, 1440);  // the dialog allows 1 at least
  m.WriteInteger("ALERT_COOLDOWN_MINS", 0);
  TAlertProcessor p;
  Watch(p);
  EXPECT_EQ(p.Process({Host(1, "router", 300)}).size(), 1u);
  Now += kSecond;
  EXPECT_TRUE(p.Process({Host(1, "router", 300)}).empty());
  // Paused: forgotten; resumed with the same latency: a new alert.
  THostSnapshot paused = Host(1, "router", 300);
  paused.Paused = true;
  Now += kSecond;
  EXPECT_TRUE(p.Process({paused}).empty());
  Now += kSecond;
  EXPECT_EQ(p.Process({Host(1, "router", 300)}).size(), 1u);
  // Without a result yet the host is not judged (and forgotten).
  Now += kSecond;
  EXPECT_TRUE(p.Process({Host(1, "router", 300, 20, hsUnknown)}).empty());
  Now += kSecond;
  EXPECT_EQ(p.Process({Host(1, "router", 300)}).size(), 1u);
}

TEST_F(TAlertActionsTest, NoHostsNoAction) {
  GetSettingsManager().WriteBool("ALERT_LAT_ENABLED", true);
  TAlertProcessor p;
  Watch(p);
  EXPECT_TRUE(p.Process({}).empty());
  EXPECT_TRUE(Calls.empty());
}

TEST_F(TAlertActionsTest, SettingsAreReadAtEveryTick) {
  TAlertProcessor p;
  Watch(p);
  EXPECT_TRUE(p.Process({Host(1, "router", 300)}).empty());
  EXPECT_FALSE(p.Settings.LatEnabled);
  GetSettingsManager().WriteBool("ALERT_LAT_ENABLED", true);
  Now += kSecond;
  EXPECT_TRUE(p.Process({Host(1, "router", 10)}).empty());
  EXPECT_TRUE(p.Settings.LatEnabled);
  Now += kSecond;
  EXPECT_EQ(p.Process({Host(1, "router", 300)}).size(), 1u);
}

// ---- The hand-over to the copy a language change starts.

namespace {

// The latency rule over a 10 s window, no cooldown unless a test sets one.
void SlowRule(int32_t CooldownMins = 0) {
  TSettingsManager& m = GetSettingsManager();
  m.WriteBool("ALERT_LAT_ENABLED", true);
  m.WriteInteger("ALERT_LAT_SECS", 10);
  m.WriteInteger("ALERT_COOLDOWN_MINS", CooldownMins);
}

}  // namespace

TEST_F(TAlertActionsTest, ARuleHandedOverAsActiveRaisesNothingWhileItStaysActive) {
  const TScopedSettingRange noCooldown(ksAlertCooldownMins, 0, 1440);  // the dialog allows 1 at least
  SlowRule();
  TAlertProcessor before;
  Watch(before);
  ASSERT_EQ(before.Process({Host(1, "router", 300)}).size(), 1u);
  const std::string handed = before.HandOverText();

  TAlertProcessor after;
  Watch(after);
  ASSERT_TRUE(after.TakeOver(handed));
  Calls.clear();
  // The new copy starts without samples: the router has none yet, then one more each second, slow from the
  // first; the switch was fine before and is slow now, which is news.
  Now += 5 * kSecond;
  EXPECT_TRUE(after.Process({HostUntil(Now, 1, "router", 300, 1, hsUnknown)}).empty());
  std::vector<std::string> raised;
  for (int samples = 1; samples <= 15; ++samples) {
    Now += kSecond;
    for (const TStatusChangeInfo& c : after.Process(
             {HostUntil(Now, 1, "router", 300, samples), HostUntil(Now, 2, "switch", 300, samples)}))
      raised.push_back(c.HostName);
  }
  EXPECT_EQ(raised, std::vector<std::string>{"switch"});
  // The router's rule was active again: the engine goes on from there, nothing is carried any more.
  EXPECT_EQ(after.CarriedHosts(), 0u);
  // A start by the user hands nothing over: the rule is new to it.
  TAlertProcessor fresh;
  Watch(fresh);
  EXPECT_EQ(fresh.Process({HostUntil(Now, 1, "router", 300, 3)}).size(), 1u);
}

TEST_F(TAlertActionsTest, AHandedOverRuleEndsOnceTheHostsOwnSamplesCoverItsWindow) {
  const TScopedSettingRange noCooldown(ksAlertCooldownMins, 0, 1440);  // the dialog allows 1 at least
  SlowRule();
  TAlertProcessor before;
  Watch(before);
  ASSERT_EQ(before.Process({Host(1, "router", 300)}).size(), 1u);
  TAlertProcessor after;
  Watch(after);
  ASSERT_TRUE(after.TakeOver(before.HandOverText()));
  // The router has recovered: its first samples are fast, and while they cover less than the 10 s window
  // the rule stays carried.
  int samples = 1;
  for (; samples < 10; ++samples) {
    Now += kSecond;
    EXPECT_TRUE(after.Process({HostUntil(Now, 1, "router", 10, samples)}).empty());
    EXPECT_EQ(after.CarriedHosts(), 1u) << samples;
  }
  Now += kSecond;
  EXPECT_TRUE(after.Process({HostUntil(Now, 1, "router", 10, ++samples)}).empty());
  EXPECT_EQ(after.CarriedHosts(), 0u);
  // From then on a slow router is news again.
  std::vector<std::string> raised;
  for (int slow = 1; slow <= 10 && raised.empty(); ++slow) {
    Now += kSecond;
    for (const TStatusChangeInfo& c : after.Process({HostUntil(Now, 1, "router", 300, slow)}))
      raised.push_back(c.HostName);
  }
  EXPECT_EQ(raised, std::vector<std::string>{"router"});
}

TEST_F(TAlertActionsTest, AHandedOverProbeRuleEndsWhenEveryProbeAnswers) {
  const TScopedSettingRange noCooldown(ksAlertCooldownMins, 0, 1440);  // the dialog allows 1 at least
  GetSettingsManager().WriteBool("ALERT_CHECK_ENABLED", true);
  GetSettingsManager().WriteInteger("ALERT_COOLDOWN_MINS", 0);
  auto probed = [](int32_t Ok, int32_t Failing, bool Confirmed) {
    THostSnapshot s = Host(1, "web", 10);
    s.CheckSummary.Count = 2;
    s.CheckSummary.OkCount = Ok;
    s.CheckSummary.FailingCount = Failing;
    s.CheckSummary.ConfirmedFailing = Confirmed;
    return s;
  };
  TAlertProcessor before;
  Watch(before);
  ASSERT_EQ(before.Process({probed(1, 1, true)}).size(), 1u);
  const std::string handed = before.HandOverText();
  struct TCase {
    const char* What;
    THostSnapshot Then;
    size_t Carried;  // hosts still carried after that tick
  };
  const TCase cases[] = {
      {"no probe has run", probed(0, 0, false), 1},
      {"one failure, not yet confirmed", probed(1, 1, false), 1},
      {"a probe not yet run", probed(1, 0, false), 1},
      {"confirmed failing again: known, no event", probed(1, 1, true), 0},
      {"every probe answers", probed(2, 0, false), 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TAlertProcessor after;
    Watch(after);
    ASSERT_TRUE(after.TakeOver(handed));
    Now += kSecond;
    EXPECT_TRUE(after.Process({c.Then}).empty());
    EXPECT_EQ(after.CarriedHosts(), c.Carried);
  }
  // Once every probe has answered, a probe failing again is news.
  TAlertProcessor after;
  Watch(after);
  ASSERT_TRUE(after.TakeOver(handed));
  Now += kSecond;
  EXPECT_TRUE(after.Process({probed(2, 0, false)}).empty());
  Now += kSecond;
  EXPECT_EQ(after.Process({probed(1, 1, true)}).size(), 1u);
}

TEST_F(TAlertActionsTest, TheCooldownAndItsPendingRulesGoOnAfterTheHandOver) {
  SlowRule(/*CooldownMins=*/15);
  TAlertProcessor before;
  Watch(before);
  ASSERT_EQ(before.Process({Host(1, "router", 300), Host(2, "switch", 10)}).size(), 1u);
  // The switch turns slow during the cooldown: pending.
  Now += kSecond;
  EXPECT_TRUE(
      before.Process({HostUntil(Now, 1, "router", 300, 20), HostUntil(Now, 2, "switch", 300, 20)}).empty());
  TAlertProcessor after;
  Watch(after);
  ASSERT_TRUE(after.TakeOver(before.HandOverText()));
  EXPECT_EQ(after.Engine.LastAlertTime(), kNow);
  // Still in the cooldown: nothing, and the status line's end of it is the same.
  Now += 10 * kSecond;
  EXPECT_TRUE(
      after.Process({HostUntil(Now, 1, "router", 300, 5), HostUntil(Now, 2, "switch", 300, 5)}).empty());
  EXPECT_DOUBLE_EQ(after.Engine.CooldownEnd(Now, after.Settings), kNow + 15.0 / 1440);
  // After it the switch, still slow, is raised; the router's rule never stopped.
  Now = kNow + 16.0 / 1440;
  const std::vector<TStatusChangeInfo> raised =
      after.Process({HostUntil(Now, 1, "router", 300, 20), HostUntil(Now, 2, "switch", 300, 20)});
  ASSERT_EQ(raised.size(), 1u);
  EXPECT_EQ(raised[0].HostName, "switch");
}

TEST_F(TAlertActionsTest, AHandOverThatCannotBeReadIsIgnored) {
  SlowRule();
  const char* texts[] = {
      "",            // nothing
      "2 0 1:1:0",   // another version
      "1",           // no time
      "1 x 1:1:0",   // a time that is no number
      "1 -5 1:1:0",  // a time before any
      "1 0 1:1",     // a host without its pending kinds
      "1 0 1:8:0",   // a kind this version does not know
      "1 0 1;1;0",   // other separators
      "1 0 1:1:0 ",  // a trailing blank
      "1 0 x:1:0",   // a host that is no number
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    TAlertProcessor p;
    Watch(p);
    EXPECT_FALSE(p.TakeOver(text));
    EXPECT_EQ(p.CarriedHosts(), 0u);
    EXPECT_EQ(p.Engine.LastAlertTime(), 0);
    EXPECT_EQ(p.Process({Host(1, "router", 300)}).size(), 1u);
  }
  TAlertProcessor p;
  EXPECT_TRUE(p.TakeOver("1 0"));  // nothing active before: nothing carried
  EXPECT_EQ(p.CarriedHosts(), 0u);
}
