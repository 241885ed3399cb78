// The probe scheduler against real peers on loopback: TCP listeners, a scripted python web server, nginx
// and openssl s_server; and the host manager's hand-over with real hosts.
#include "core/check_scheduler.h"

#include "core/host_manager.h"
#include "core/ping_provider.h"
#include "tests/core/db_test_util.h"
#include "tests/core/fake_net.h"
#include "tests/support/display.h"
#include "tests/support/loopback.h"
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certs.h"
#include "tests/support/web_server.h"

#include <gtest/gtest.h>
#include <net/if.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Hands out each queued job once, records the results, and may fail a chosen collection.
class TScriptedHandOver : public TCheckHandOver {
 public:
  void Queue(const TCheckJob& Job) {
    std::lock_guard g(M_);
    Queued_.push_back(Job);
  }
  void CollectDueChecks(uint64_t, const TCheckPending& Pending, std::vector<TCheckJob>& Jobs,
                        int32_t& NextWait) override {
    NextWait = 2147483647;
    std::lock_guard g(M_);
    ++Collections_;
    if (Collections_ == ThrowAt) throw std::runtime_error("the host list is broken");
    for (const TCheckJob& j : Queued_) {
      EXPECT_FALSE(Pending.contains(CheckJobKey(j.HostID, j.CheckID)));
      Jobs.push_back(j);
    }
    Queued_.clear();
  }
  void ApplyCheckResults(const std::vector<TCheckProbeResult>& Results) override {
    std::lock_guard g(M_);
    for (const TCheckProbeResult& r : Results) Results_[r.CheckID] = r;
    Cv_.notify_all();
  }
  // Waits until N results came; the results by probe identifier.
  std::map<int32_t, TCheckProbeResult> WaitForResults(size_t N, int TimeoutMs = kWaitMs) {
    std::unique_lock g(M_);
    Cv_.wait_for(g, std::chrono::milliseconds(TimeoutMs), [&] { return Results_.size() >= N; });
    return Results_;
  }

  int ThrowAt = 0;

 private:
  std::mutex M_;
  std::condition_variable Cv_;
  std::vector<TCheckJob> Queued_;
  std::map<int32_t, TCheckProbeResult> Results_;
  int Collections_ = 0;
};

TCheckJob TcpJob(int32_t ID, const std::string& Address, uint16_t Port, int32_t TimeoutMs = 5000) {
  TCheckJob j;
  j.HostID = 7;
  j.CheckID = ID;
  j.Kind = ckTcp;
  j.Address = Address;
  j.HostName = Address;
  j.Port = Port;
  j.TimeoutMs = TimeoutMs;
  return j;
}

TCheckJob HttpJob(int32_t ID, const std::string& Address, uint16_t Port, const std::string& Path,
                  int32_t Expected = 200, const std::string& Contains = "", TCheckMethod Method = cmGet,
                  const std::string& HostName = "") {
  TCheckJob j;
  j.HostID = 7;
  j.CheckID = ID;
  j.Kind = ckHttp;
  j.Address = Address;
  j.HostName = HostName.empty() ? Address : HostName;
  j.Port = Port;
  j.Scheme = csHttp;
  j.Path = Path;
  j.Method = Method;
  j.ExpectedStatus = Expected;
  j.Contains = Contains;
  j.TimeoutMs = 5000;
  return j;
}

struct TExpect {
  TCheckOutcome Outcome;
  int32_t Status;
};

// Runs the jobs on a scheduler of their own and checks each probe's outcome.
void ExpectOutcomes(const std::vector<std::pair<TCheckJob, TExpect>>& Cases) {
  TScriptedHandOver handOver;
  for (const auto& c : Cases) handOver.Queue(c.first);
  TCheckSchedulerThread scheduler(handOver);
  ASSERT_TRUE(scheduler.Start());
  const auto results = handOver.WaitForResults(Cases.size());
  for (const auto& [job, want] : Cases) {
    SCOPED_TRACE(testing::Message() << "probe " << job.CheckID << " " << job.Address << ":" << job.Port
                                    << job.Path);
    const auto it = results.find(job.CheckID);
    ASSERT_NE(it, results.end()) << "no result";
    EXPECT_EQ(it->second.HostID, job.HostID);
    EXPECT_EQ(it->second.Outcome, want.Outcome);
    EXPECT_EQ(it->second.StatusCode, want.Status);
  }
  EXPECT_EQ(scheduler.LoopErrors(), 0) << scheduler.LastLoopError();
}

TEST(CheckJobKey, HostHighProbeLow) {
  EXPECT_EQ(CheckJobKey(1, 2), 0x100000002u);
  EXPECT_EQ(CheckJobKey(-1, -1), 0xFFFFFFFFFFFFFFFFu) << "both halves as unsigned 32-bit values";
  EXPECT_NE(CheckJobKey(1, 2), CheckJobKey(2, 1));
}

TEST(CheckOutcomeOfErrno, FromTheMeaning) {
  EXPECT_EQ(CheckOutcomeOfErrno(ECONNREFUSED), coRefused);
  EXPECT_EQ(CheckOutcomeOfErrno(ETIMEDOUT), coTimedOut);
  EXPECT_EQ(CheckOutcomeOfErrno(ENETUNREACH), coFailed);
  EXPECT_EQ(CheckOutcomeOfErrno(0), coFailed);
}

TEST(TCheckSchedulerThread, TcpOpenRefusedAndUnanswered) {
  TTestListener open(false);
  TTestListener closed(false, 16, /*Listen=*/false);
  TTestListener full(false, 0);
  TBacklogFiller filler;
  ASSERT_TRUE(filler.Fill(full));
  std::vector<std::pair<TCheckJob, TExpect>> cases = {
      {TcpJob(1, "127.0.0.1", open.Port()), {coOk, 0}},
      {TcpJob(2, "127.0.0.1", closed.Port()), {coRefused, 0}},
      {TcpJob(3, "127.0.0.1", full.Port(), 400), {coTimedOut, 0}},  // the probe's own budget runs out
  };
  std::unique_ptr<TTestListener> open6;
  if (HaveIPv6Loopback()) {
    open6 = std::make_unique<TTestListener>(true);
    cases.push_back({TcpJob(4, "::1", open6->Port()), {coOk, 0}});
  }
  ExpectOutcomes(cases);
}

TEST(TCheckSchedulerThread, TcpWithoutARouteFails) {
  TNetNamespace ns;
  if (!ns.Ok()) GTEST_SKIP() << "network namespaces: " << ns.Error();
  ns.RunInside([&] { ExpectOutcomes({{TcpJob(1, "10.77.0.1", 80), {coFailed, 0}}}); });
}

// The scripted python server on 127.0.0.1 (and ::1 when there is IPv6).
class TProbeServer {
 public:
  TProbeServer()
      : Port_(FreeLoopbackPort()),
        Peer_({SystemTool("python3"), std::string(PULSARIN_SOURCE_DIR) + "/tests/core/probe_server.py",
               std::to_string(Port_), HaveIPv6Loopback() ? "ipv6" : "ipv4"}) {
    Ok_ = Peer_.WaitForOutput("ready") && Peer_.WaitForPort("127.0.0.1", Port_);
  }
  bool Ok() const { return Ok_; }
  uint16_t Port() const { return Port_; }
  std::string Output() const { return Peer_.Output(); }

 private:
  uint16_t Port_;
  TPeerProcess Peer_;
  bool Ok_ = false;
};

TEST(TCheckSchedulerThread, HttpAgainstAScriptedServer) {
  if (SystemTool("python3").empty()) GTEST_SKIP() << "python3 is not installed";
  TProbeServer server;
  ASSERT_TRUE(server.Ok()) << server.Output();
  const uint16_t p = server.Port();
  const std::string portText = std::to_string(p);
  const std::string v4 = "127.0.0.1";
  TTestListener closed(false, 16, /*Listen=*/false);
  TCheckJob hang = HttpJob(40, v4, p, "/hang");
  hang.TimeoutMs = 500;
  std::vector<std::pair<TCheckJob, TExpect>> cases = {
      {HttpJob(1, v4, p, "/ok"), {coOk, 200}},
      {HttpJob(2, v4, p, "/missing"), {coBadStatus, 404}},
      {HttpJob(3, v4, p, "/missing", 404), {coOk, 404}},
      {HttpJob(4, v4, p, "/ok", 200, "hello WORLD"), {coOk, 200}},  // letter case does not matter
      {HttpJob(5, v4, p, "/ok", 200, "absent"), {coContentMismatch, 200}},
      // Not only ASCII letters: "köln, été" in a body of "KÖLN, ÉTÉ".
      {HttpJob(6, v4, p, "/unicode", 200, "k\xC3\xB6ln, \xC3\xA9t\xC3\xA9"), {coOk, 200}},
      {HttpJob(7, v4, p, "/unicode", 200, "koln"), {coContentMismatch, 200}},
      // Redirect chains: up to three are followed, a fourth is judged as a status.
      {HttpJob(11, v4, p, "/redir/1"), {coOk, 200}},
      {HttpJob(12, v4, p, "/redir/2"), {coOk, 200}},
      {HttpJob(13, v4, p, "/redir/3"), {coOk, 200}},
      {HttpJob(14, v4, p, "/redir/4"), {coBadStatus, 301}},
      {HttpJob(15, v4, p, "/redir/4", 301), {coOk, 301}},
      // A usable 302 is followed even when 302 is what is expected.
      {HttpJob(16, v4, p, "/found", 302), {coBadStatus, 200}},
      // HEAD only without a body test; a body test needs GET.
      {HttpJob(20, v4, p, "/headonly", 200, "", cmHead), {coOk, 200}},
      {HttpJob(21, v4, p, "/headonly", 200, "", cmGet), {coBadStatus, 400}},
      {HttpJob(22, v4, p, "/method", 200, "method=GET", cmHead), {coOk, 200}},
      // A named host is connected to at its resolved address and named in "Host" (with the port).
      {HttpJob(30, v4, p, "/echo-host", 200, "host=probe.pulsarin.test:" + portText, cmGet,
               "probe.pulsarin.test"),
       {coOk, 200}},
      {HttpJob(31, v4, p, "/echo-host", 200, "host=127.0.0.1:" + portText), {coOk, 200}},
      // An absolute redirect to the same host keeps the address and the name.
      {HttpJob(32, v4, p, "/abs/probe.pulsarin.test", 200, "host=probe.pulsarin.test:" + portText, cmGet,
               "probe.pulsarin.test"),
       {coOk, 200}},
      // One to another host is requested by its URL.
      {HttpJob(33, v4, p, "/abs/localhost", 200, "host=localhost:" + portText, cmGet, "probe.pulsarin.test"),
       {coOk, 200}},
      // After a redirect to another host, a relative one stays on that host.
      {HttpJob(35, v4, p, "/absredir/localhost", 200, "arrived", cmGet, "probe.pulsarin.test"), {coOk, 200}},
      // Over the 1 MiB limit the request fails.
      {HttpJob(34, v4, p, "/big"), {coFailed, 0}},
      {hang, {coFailed, 0}},  // the client's own time-out: no error code
      {HttpJob(41, v4, closed.Port(), "/"), {coRefused, 0}},
  };
  if (HaveIPv6Loopback()) {
    cases.push_back({HttpJob(50, "::1", p, "/echo-host", 200, "host=[::1]:" + portText), {coOk, 200}});
    cases.push_back({HttpJob(51, "::1", p, "/echo-host", 200, "host=v6.pulsarin.test:" + portText, cmGet,
                             "v6.pulsarin.test"),
                     {coOk, 200}});
    cases.push_back({HttpJob(52, "::1", p, "/redir/2"), {coOk, 200}});
  }
  ExpectOutcomes(cases);
}

// A host whose address is link-local, written with its zone as a name or as an interface index, probed from
// another namespace over a veth link: the probes go out through that interface, "Host" never carries the
// zone, and redirects stay on the link.
TEST(TCheckSchedulerThread, HttpToAZonedLinkLocalAddress) {
  std::string why;
  if (!CanUseNetNamespaces(why)) GTEST_SKIP() << why;
  if (SystemTool("python3").empty()) GTEST_SKIP() << "python3 is not installed";
  TNetNamespace client, server;
  ASSERT_TRUE(client.Ok()) << client.Error();
  ASSERT_TRUE(server.Ok()) << server.Error();
  std::string error;
  ASSERT_TRUE(ConnectNamespaces(client, "pc0", {"fe80::c/64"}, server, "ps0", {"fe80::5/64"}, error))
      << error;
  const uint16_t p = 8080;
  const std::string portText = std::to_string(p);
  TPeerProcess peer(
      server.Command({SystemTool("python3"), std::string(PULSARIN_SOURCE_DIR) + "/tests/core/probe_server.py",
                      portText, "fe80::5%ps0"}));
  ASSERT_TRUE(peer.WaitForOutput("ready")) << peer.Output();
  client.RunInside([&] {
    // (From the kernel itself: `ip link show` may put a complaint about another test's namespace, going
    // away at that moment, before its own line.)
    const unsigned int pc0 = if_nametoindex("pc0");
    ASSERT_NE(pc0, 0u);
    const std::string index = std::to_string(pc0);
    const std::string byName = "fe80::5%pc0";
    const std::string byIndex = "fe80::5%" + index;
    const std::string host = "host=[fe80::5]:" + portText;
    ExpectOutcomes({
        {HttpJob(1, byName, p, "/echo-host", 200, host), {coOk, 200}},
        {HttpJob(2, byIndex, p, "/echo-host", 200, host), {coOk, 200}},
        {HttpJob(3, byName, p, "/redir/2"), {coOk, 200}},
        // The server names itself without a zone: still this host on this link.
        {HttpJob(4, byName, p, "/abs/[fe80::5]", 200, host), {coOk, 200}},
        // A redirect to a zoned URL, then a relative one that keeps its zone.
        {HttpJob(5, byName, p, "/absredir/[fe80::5%25pc0]", 200, "arrived"), {coOk, 200}},
    });
  });
}

TEST(TCheckSchedulerThread, HttpAndHttpsAgainstNginx) {
  if (SystemTool("openssl").empty()) GTEST_SKIP() << "openssl is not installed";
  TTempDir dir;
  ASSERT_TRUE(MakeSelfSignedCertificate(dir.Path(), "probe",
                                        {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1"},
                                        "/CN=probe.pulsarin.test"));
  const std::string cert = dir.File("probe.pem"), key = dir.File("probe.key");
  const std::string locations =
      "location = /r1 { return 301 /index.html; }\n"
      "location = /r2 { return 301 /r1; }\n"
      "location = /r3 { return 301 /r2; }\n"
      "location = /r4 { return 301 /r3; }\n";
  TNginxPeer plain(locations);
  if (!plain.Ok()) GTEST_SKIP() << plain.Error();
  TNginxPeer tls(locations, cert, key);
  ASSERT_TRUE(tls.Ok()) << tls.Error();
  for (const TNginxPeer* peer : {&plain, &tls}) {
    WriteFileText(peer->Root() + "/index.html", "<p>Pulsarin probe page</p>");
    WriteFileText(peer->Root() + "/big.bin", std::string(1048576 + 10, 'b'));
  }
  std::vector<std::pair<TCheckJob, TExpect>> cases;
  for (int s = 0; s < 2; ++s) {
    const TNginxPeer& peer = s == 0 ? plain : tls;
    auto job = [&](int32_t ID, const std::string& Path, int32_t Expected = 200,
                   const std::string& Contains = "") {
      TCheckJob j = HttpJob(s * 100 + ID, "127.0.0.1", peer.Port(), Path, Expected, Contains, cmGet,
                            "probe.pulsarin.test");
      j.Scheme = s == 0 ? csHttp : csHttps;
      return j;
    };
    cases.push_back({job(1, "/index.html"), {coOk, 200}});
    cases.push_back({job(2, "/nothing-here"), {coBadStatus, 404}});
    cases.push_back({job(3, "/index.html", 200, "PULSARIN probe"), {coOk, 200}});
    cases.push_back({job(4, "/index.html", 200, "something else"), {coContentMismatch, 200}});
    cases.push_back({job(5, "/r1"), {coOk, 200}});
    cases.push_back({job(6, "/r3"), {coOk, 200}});
    cases.push_back({job(7, "/r4"), {coBadStatus, 301}});
    cases.push_back({job(8, "/big.bin"), {coFailed, 0}});
  }
  ExpectOutcomes(cases);
}

TEST(TCheckSchedulerThread, HttpsTls13AndTls12AgainstOpensslServer) {
  if (SystemTool("openssl").empty()) GTEST_SKIP() << "openssl is not installed";
  TTempDir dir;
  ASSERT_TRUE(MakeSelfSignedCertificate(dir.Path(), "server", {"-newkey", "rsa:2048"}, "/CN=localhost"));
  for (const char* version : {"-tls1_3", "-tls1_2"}) {
    SCOPED_TRACE(version);
    const TSServer server =
        StartSServerWith(dir.File("server.pem"), dir.File("server.key"), {"-www", version},
                         /*KeepStdin=*/true, {}, "127.0.0.1", /*Accepts=*/1000);
    ASSERT_TRUE(server.Ok()) << server.Error;
    const uint16_t port = server.Port;
    // s_server takes one connection at a time and only after the previous client hung up: many probes in
    // one round all finish in time only when each finished probe's connection is closed at once.
    std::vector<std::pair<TCheckJob, TExpect>> cases;
    for (int32_t id = 1; id <= 40; ++id) {
      TCheckJob j = HttpJob(id, "127.0.0.1", port, "/", 200, version[5] == '3' ? "TLSv1.3" : "TLSv1.2");
      j.Scheme = csHttps;
      cases.push_back({j, {coOk, 200}});
    }
    ExpectOutcomes(cases);
  }
}

TEST(TCheckSchedulerThread, AFailingTurnIsReportedAndTheLoopGoesOn) {
  TTestListener open(false);
  TScriptedHandOver handOver;
  handOver.ThrowAt = 1;
  handOver.Queue(TcpJob(1, "127.0.0.1", open.Port()));
  TCheckSchedulerThread scheduler(handOver);
  ASSERT_TRUE(scheduler.Start());
  const auto results = handOver.WaitForResults(1);
  ASSERT_EQ(results.size(), 1u) << "the probe ran after the failed turn";
  EXPECT_EQ(results.at(1).Outcome, coOk);
  EXPECT_EQ(scheduler.LoopErrors(), 1);
  EXPECT_EQ(scheduler.LastLoopError(), "the host list is broken");
}

TEST(TCheckSchedulerThread, StopsAtOnceWhenIdleAndWhileProbing) {
  TTestListener full(false, 0);
  TBacklogFiller filler;
  ASSERT_TRUE(filler.Fill(full));
  TScriptedHandOver handOver;
  handOver.Queue(TcpJob(1, "127.0.0.1", full.Port(), 60000));
  auto scheduler = std::make_unique<TCheckSchedulerThread>(handOver);
  ASSERT_TRUE(scheduler->Start());
  const auto start = std::chrono::steady_clock::now();
  scheduler.reset();  // the probe in flight is dropped without a result
  // Well short of the probe's minute, with room for a busy machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

// The hand-over with real hosts of the host manager.
class TCheckHandOverTest : public TCoreDBTest {
 protected:
  void SetUp() override {
    TCoreDBTest::SetUp();
    GetSettingsManager().WriteInteger("PING_INTERVAL", 100);
    Manager = std::make_unique<THostManager>();
    Manager->ProviderFactory = [this] {
      return std::make_unique<TPingProvider>(std::make_unique<TFakePing>(Net),
                                             std::make_unique<TFakeHostInfo>(Net));
    };
  }
  void TearDown() override {
    Manager.reset();
    TCoreDBTest::TearDown();
  }
  THost* Add(const std::string& Address, const std::string& ChecksJson) {
    THost* h = Manager->AddHost(Address, "");
    std::lock_guard g(Manager->LockObject());
    h->Checks.LoadFromJson(ChecksJson);
    return h;
  }
  std::vector<TCheckJob> Collect(uint64_t Now, const TCheckPending& Pending = {}, int32_t* Wait = nullptr) {
    std::vector<TCheckJob> jobs;
    int32_t wait = 5;
    Manager->CollectDueChecks(Now, Pending, jobs, wait);
    if (Wait) *Wait = wait;
    return jobs;
  }

  std::shared_ptr<TFakeNet> Net = std::make_shared<TFakeNet>();
  std::unique_ptr<THostManager> Manager;
};

TEST_F(TCheckHandOverTest, CollectsDueProbesAndMovesTheirDueTimes) {
  THost* ready = Add("router.test", R"({"interval":10,"checks":[{"id":1,"kind":"tcp","port":22},)"
                                    R"({"id":2,"kind":"http","scheme":"https","path":"/s","status":204}]})");
  THost* paused = Add("10.0.0.2", R"({"checks":[{"id":1,"kind":"tcp"}]})");
  THost* waiting = Add("10.0.0.3", R"({"checks":[{"id":1,"kind":"tcp"}]})");
  THost* unresolved = Add("nowhere.invalid", R"({"interval":60,"checks":[{"id":3,"kind":"tcp"}]})");
  {
    std::lock_guard g(Manager->LockObject());
    ready->ResolvedAddress = "10.0.0.1";
    paused->ResolvedAddress = "10.0.0.2";
    paused->Paused = true;
    unresolved->Unresolved = true;
  }
  int32_t wait = 0;
  const std::vector<TCheckJob> jobs = Collect(1000000, {}, &wait);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].HostID, ready->ID);
  EXPECT_EQ(jobs[0].CheckID, 1);
  EXPECT_EQ(jobs[0].Kind, ckTcp);
  EXPECT_EQ(jobs[0].Address, "10.0.0.1");
  EXPECT_EQ(jobs[0].HostName, "router.test");
  EXPECT_EQ(jobs[0].Port, 22);
  EXPECT_EQ(jobs[0].TimeoutMs, 5000);
  EXPECT_EQ(jobs[1].Kind, ckHttp);
  EXPECT_EQ(jobs[1].Scheme, csHttps);
  EXPECT_EQ(jobs[1].Port, 443);
  EXPECT_EQ(jobs[1].Path, "/s");
  EXPECT_EQ(jobs[1].ExpectedStatus, 204);
  EXPECT_EQ(jobs[1].TimeoutMs, 10000);
  EXPECT_EQ(wait, 2147483647) << "every probe was due";
  {
    std::lock_guard g(Manager->LockObject());
    EXPECT_EQ(ready->Checks.Find(1)->NextDue, 1000000u + 10000);
    EXPECT_EQ(paused->Checks.Find(1)->NextDue, 0u) << "a paused host's probes never move";
    EXPECT_EQ(waiting->Checks.Find(1)->NextDue, 1000000u + 1000) << "retried a second later";
    EXPECT_EQ(unresolved->Checks.Find(3)->LastOutcome, coUnresolved);
    EXPECT_EQ(unresolved->Checks.Find(3)->NextDue, 1000000u + 60000);
  }
  // Nothing is due a moment later; the wait is the time to the earliest due probe.
  EXPECT_TRUE(Collect(1000400, {}, &wait).empty());
  EXPECT_EQ(wait, 600);
}

TEST_F(TCheckHandOverTest, APendingProbeKeepsItsDueTimeAndResultsOfGoneHostsAreDropped) {
  THost* h = Add("10.0.0.1", R"({"checks":[{"id":1,"kind":"tcp"},{"id":2,"kind":"tcp"}]})");
  const int32_t id = h->ID;
  {
    std::lock_guard g(Manager->LockObject());
    h->ResolvedAddress = "10.0.0.1";
  }
  const std::vector<TCheckJob> jobs = Collect(5000, {{CheckJobKey(id, 1), true}});
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].CheckID, 2);
  {
    std::lock_guard g(Manager->LockObject());
    EXPECT_EQ(h->Checks.Find(1)->NextDue, 0u);
  }
  Manager->ApplyCheckResults({{id, 1, coRefused, 0}, {id, 1, coRefused, 0}, {id, 9, coOk, 0}});
  {
    std::lock_guard g(Manager->LockObject());
    EXPECT_EQ(h->Checks.Find(1)->LastOutcome, coRefused);
    EXPECT_EQ(h->Checks.Find(1)->ConsecutiveFailures, 2);
    EXPECT_EQ(h->Status, hsDegraded) << "a confirmed failing probe";
  }
  // The host is gone: its result changes nothing, and no other host takes it (another host has a probe of
  // the same number, and takes the next identifier's place in the list).
  THost* other = Add("10.0.0.2", R"({"checks":[{"id":1,"kind":"tcp"}]})");
  const int32_t otherId = other->ID;
  Manager->DeleteHost(id);
  Manager->ApplyCheckResults({{id, 1, coOk, 0}});
  std::lock_guard g(Manager->LockObject());
  EXPECT_EQ(Manager->FindByID(id), nullptr);
  ASSERT_EQ(Manager->Count(), 1);
  ASSERT_EQ(Manager->FindByID(otherId), other);
  EXPECT_EQ(other->Checks.Find(1)->LastOutcome, coNone);
  EXPECT_EQ(other->Checks.Find(1)->ConsecutiveFailures, 0);
  EXPECT_EQ(other->Status, hsUnknown);
}

TEST_F(TCheckHandOverTest, OutcomesReachTheHostsWhileMonitoring) {
  TTestListener open(false);
  TTestListener closed(false, 16, /*Listen=*/false);
  THost* h = Add("127.0.0.1", R"({"interval":1,"checks":[{"id":1,"kind":"tcp","port":)" +
                                  std::to_string(open.Port()) + R"(},{"id":2,"kind":"tcp","port":)" +
                                  std::to_string(closed.Port()) + "}]}");
  THost* u = Add("nowhere.invalid", R"({"checks":[{"id":1,"kind":"tcp"}]})");
  Manager->Start();
  ASSERT_NE(Manager->Scheduler(), nullptr);
  bool done = false;
  for (int i = 0; i < 200 && !done; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard g(Manager->LockObject());
    done = h->Checks.Find(2)->ConsecutiveFailures >= 2 && h->Checks.Find(1)->LastOutcome == coOk &&
           u->Checks.Find(1)->LastOutcome == coUnresolved;
  }
  {
    std::lock_guard g(Manager->LockObject());
    EXPECT_EQ(h->Checks.Find(1)->LastOutcome, coOk);
    EXPECT_EQ(h->Checks.Find(2)->LastOutcome, coRefused);
    EXPECT_GE(h->Checks.Find(2)->ConsecutiveFailures, 2);
    EXPECT_EQ(h->Status, hsDegraded) << "pings answer, but a probe is confirmed failing";
    EXPECT_EQ(u->Checks.Find(1)->LastOutcome, coUnresolved);
  }
  Manager->Stop();
  EXPECT_EQ(Manager->Scheduler(), nullptr);
}

}  // namespace
