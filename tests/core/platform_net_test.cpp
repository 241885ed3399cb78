// Echo, hop probe and look-ups with real packets: loopback and the A - R - B namespace chain.
#include "core/platform_net.h"

#include "core/net_util.h"
#include "tests/core/ip_text.h"
#include "tests/core/net_chain.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

double MsSince(std::chrono::steady_clock::time_point T) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - T).count();
}

TEST(TPlatformPing, LoopbackIPv4AndIPv6) {
  TPlatformPing ping;
  TPingReply r;
  ASSERT_TRUE(ping.Echo(Addr("127.0.0.1"), 1000, r)) << "status " << int{r.Status};
  EXPECT_EQ(r.Status, kPingReply);
  EXPECT_EQ(r.TTL, 64);
  EXPECT_GE(r.RoundTrip, 0);

  if (!HaveIPv6Loopback()) GTEST_SKIP() << "no IPv6 loopback here";
  int32_t latency = -5, ttl = -5;
  EXPECT_TRUE(ping.Ping(Addr("::1"), 1000, latency, ttl));
  EXPECT_EQ(ttl, 0) << "IPv6 replies carry no TTL";
  EXPECT_GE(latency, 0);
}

TEST(TPing, EchoResetsTheReplyAndPingReportsZeroOnFailure) {
  // An echo that fails before any system call: a zone with no link-local source.
  TPlatformPing ping;
  TPingReply r;
  r.Status = 9;
  r.RoundTrip = 7;
  r.TTL = 5;
  TIPAddr target = Addr("fe80::1");
  target.ScopeID = 0x7FFFFFF0;  // no such interface
  EXPECT_FALSE(ping.Echo(target, 200, r));
  EXPECT_EQ(r.Status, kPingNoResult);
  int32_t latency = -5, ttl = -5;
  EXPECT_FALSE(ping.Ping(target, 200, latency, ttl));
  EXPECT_EQ(latency, 0);
  EXPECT_EQ(ttl, 0);
}

class TChainTest : public ::testing::TestWithParam<platform::TIcmpSocketMode> {
 protected:
  void SetUp() override {
    if (!Chain.Ok()) GTEST_SKIP() << "network namespaces: " << Chain.Error();
    ASSERT_TRUE(TNetChain::AllowPingSockets(Chain.A, GetParam() != platform::smRawOnly));
  }
  // Runs Fn inside A with a ping and a tracer bound to this test's socket kind.
  template <typename F>
  void InA(F Fn) {
    Chain.A.RunInside([&] {
      TPlatformPing ping;
      TPlatformTraceroute trace;
      ping.Requester.SetSocketMode(GetParam());
      trace.Requester.SetSocketMode(GetParam());
      Fn(ping, trace);
      EXPECT_EQ(ping.Requester.LastUsedRaw() || trace.Requester.LastUsedRaw(),
                GetParam() == platform::smRawOnly);
    });
  }
  TNetChain Chain;
};

TEST_P(TChainTest, EchoThroughTheRouter) {
  InA([&](TPlatformPing& ping, TPlatformTraceroute&) {
    TPingReply r;
    ASSERT_TRUE(ping.Echo(Addr("10.201.2.1"), 2000, r)) << "status " << int{r.Status};
    EXPECT_EQ(r.TTL, 63) << "one router on the way";
    ASSERT_TRUE(ping.Echo(Addr("fd01:2::1"), 2000, r)) << "status " << int{r.Status};
    EXPECT_EQ(r.TTL, 0);
  });
}

TEST_P(TChainTest, HopProbes) {
  InA([&](TPlatformPing&, TPlatformTraceroute& trace) {
    struct TCase {
      const char* Target;
      uint8_t TTL;
      bool Any;
      uint8_t Status;
      const char* From;
    } cases[] = {
        {"10.201.2.1", 1, true, kHopTimeExceeded, "10.201.1.254"},
        {"10.201.2.1", 2, true, kHopTarget, "10.201.2.1"},
        {"fd01:2::1", 1, true, kHopTimeExceeded, "fd01:1::fe"},
        {"fd01:2::1", 2, true, kHopTarget, "fd01:2::1"},
        {"10.201.1.254", 1, true, kHopTarget, "10.201.1.254"},
    };
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Target) + " ttl " + std::to_string(c.TTL));
      TTraceHop hop;
      EXPECT_EQ(trace.Probe(Addr(c.Target), c.TTL, 2000, hop), c.Any);
      EXPECT_EQ(hop.TTL, c.TTL);
      EXPECT_EQ(hop.Status, c.Status);
      EXPECT_EQ(IPAddrToStr(hop.Address), IPAddrToStr(Addr(c.From)));
    }
  });
}

TEST_P(TChainTest, SilentHostTimesOut) {
  ASSERT_TRUE(Chain.B.Sysctl("net.ipv4.icmp_echo_ignore_all", "1"));
  ASSERT_TRUE(Chain.B.Sysctl("net.ipv6.icmp.echo_ignore_all", "1"));
  InA([&](TPlatformPing& ping, TPlatformTraceroute& trace) {
    for (const char* target : {"10.201.2.1", "fd01:2::1"}) {
      SCOPED_TRACE(target);
      TPingReply r;
      const auto start = std::chrono::steady_clock::now();
      EXPECT_FALSE(ping.Echo(Addr(target), 300, r));
      EXPECT_EQ(r.Status, kPingNoReply);
      EXPECT_GE(MsSince(start), 250) << "a silent host is waited for until the time-out";
      TTraceHop hop;
      EXPECT_FALSE(trace.Probe(Addr(target), 5, 200, hop));
      EXPECT_EQ(hop.Status, kHopTimedOut);
      EXPECT_TRUE(IsUnspecifiedAddr(hop.Address));
      EXPECT_EQ(hop.Address.Family, Addr(target).Family);
    }
  });
}

// B answers no echo itself; a thread there answers the first request it sees, Delay ms late, with the same
// identifier, sequence number and payload.
void AnswerOneEchoLate(TNetNamespace& B, bool V6, int DelayMs, std::atomic<bool>& Listening,
                       std::atomic<bool>& Answered) {
  B.RunInside([&] {
    const int fd = socket(V6 ? AF_INET6 : AF_INET, SOCK_RAW | SOCK_CLOEXEC,
                          V6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP});
    Listening = true;
    if (fd < 0) return;
    const auto start = std::chrono::steady_clock::now();
    while (MsSince(start) < 5000) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      uint8_t buf[1500];
      sockaddr_storage from{};
      socklen_t fromLen = sizeof from;
      const ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
      if (n <= 0) continue;
      size_t off = V6 ? 0 : static_cast<size_t>(buf[0] & 0x0F) * 4;
      if (static_cast<size_t>(n) < off + 8 || buf[off] != (V6 ? 128 : 8)) continue;
      std::vector<uint8_t> reply(buf + off, buf + n);
      reply[0] = V6 ? 129 : 0;
      reply[2] = reply[3] = 0;
      if (!V6) {  // the kernel makes the ICMPv6 checksum, not the ICMP one
        uint32_t sum = 0;
        for (size_t i = 0; i + 1 < reply.size(); i += 2)
          sum += static_cast<uint32_t>(reply[i] << 8 | reply[i + 1]);
        if (reply.size() & 1) sum += static_cast<uint32_t>(reply.back() << 8);
        while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
        reply[2] = static_cast<uint8_t>(~sum >> 8);
        reply[3] = static_cast<uint8_t>(~sum);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(DelayMs));
      Answered = sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLen) ==
                 static_cast<ssize_t>(reply.size());
      break;
    }
    close(fd);
  });
}

TEST_P(TChainTest, AReplyThatComesWhileTheEchoWaitsEndsTheWait) {
  ASSERT_TRUE(Chain.B.Sysctl("net.ipv4.icmp_echo_ignore_all", "1"));
  ASSERT_TRUE(Chain.B.Sysctl("net.ipv6.icmp.echo_ignore_all", "1"));
  for (const char* target : {"10.201.2.1", "fd01:2::1"}) {
    SCOPED_TRACE(target);
    std::atomic<bool> listening{false}, answered{false};
    std::thread responder(
        [&] { AnswerOneEchoLate(Chain.B, Addr(target).Family == atIPv6, 150, listening, answered); });
    while (!listening) std::this_thread::yield();
    InA([&](TPlatformPing& ping, TPlatformTraceroute&) {
      TPingReply r;
      // The router answers at once: the socket's reader has nobody to wait for when the late echo starts.
      const bool v6 = Addr(target).Family == atIPv6;
      ASSERT_TRUE(ping.Echo(Addr(v6 ? "fd01:1::fe" : "10.201.1.254"), 2000, r));
      EXPECT_TRUE(ping.Echo(Addr(target), 3000, r)) << "status " << int{r.Status};
      EXPECT_GE(r.RoundTrip, 140) << "the reply was sent late";
      EXPECT_LT(r.RoundTrip, 2900);
    });
    responder.join();
    EXPECT_TRUE(answered);
  }
}

TEST_P(TChainTest, ProhibitedAndUnreachableRoutesAtTheRouter) {
  ASSERT_TRUE(Chain.R.Ip({"route", "add", "prohibit", "10.201.9.0/24"}));
  ASSERT_TRUE(Chain.R.Ip({"-6", "route", "add", "prohibit", "fd01:9::/64"}));
  ASSERT_TRUE(Chain.R.Ip({"-6", "route", "add", "unreachable", "fd01:8::/64"}));
  ASSERT_TRUE(Chain.R.Ip({"route", "add", "unreachable", "10.201.8.0/24"}));
  InA([&](TPlatformPing& ping, TPlatformTraceroute& trace) {
    for (const char* target : {"10.201.9.1", "fd01:9::1", "fd01:8::1", "10.201.8.1"}) {
      SCOPED_TRACE(target);
      // An ICMP error in place of the reply is no reply, reported when it comes rather than at the time-out.
      // The time-outs are long so that a busy machine cannot make either look like the other.
      constexpr int kTimeoutMs = 10000;
      TPingReply r;
      const auto start = std::chrono::steady_clock::now();
      EXPECT_FALSE(ping.Echo(Addr(target), kTimeoutMs, r));
      EXPECT_EQ(r.Status, kPingNoReply);
      EXPECT_LT(MsSince(start), kTimeoutMs / 2) << "the error was not seen";
      TTraceHop hop;
      EXPECT_TRUE(trace.Probe(Addr(target), 30, kTimeoutMs, hop));
      EXPECT_EQ(hop.Status, kHopUnreachable);
      EXPECT_EQ(IPAddrToStr(hop.Address), Addr(target).Family == atIPv4 ? "10.201.1.254" : "FD01:1::FE");
    }
  });
}

TEST_P(TChainTest, ScopedLinkLocalTarget) {
  // d0 is up with a hardware address but without any link-local address.
  ASSERT_TRUE(Chain.A.Ip({"link", "add", "d0", "type", "veth", "peer", "name", "d1"}));
  ASSERT_TRUE(Chain.A.Ip({"link", "set", "d0", "addrgenmode", "none"}));
  ASSERT_TRUE(Chain.A.Ip({"link", "set", "d0", "up"}));
  ASSERT_TRUE(Chain.A.Ip({"link", "set", "d1", "up"}));
  InA([&](TPlatformPing& ping, TPlatformTraceroute&) {
    const uint32_t a0 = if_nametoindex("a0"), d0 = if_nametoindex("d0");
    ASSERT_NE(a0, 0u);
    ASSERT_NE(d0, 0u);
    TIPAddr target = Addr("fe80::fe");
    target.ScopeID = a0;
    TPingReply r;
    EXPECT_TRUE(ping.Echo(target, 2000, r)) << "status " << int{r.Status};
    TIPAddr byName;
    ASSERT_TRUE(TryParseIPAddr("fe80::fe%a0", byName));
    EXPECT_TRUE(ping.Echo(byName, 2000, r)) << "status " << int{r.Status};
    // d0 has no link-local address to send from: nothing is sent at all.
    target.ScopeID = d0;
    EXPECT_FALSE(ping.Echo(target, 2000, r));
    EXPECT_EQ(r.Status, kPingNoResult);
  });
}

TEST_P(TChainTest, EchoersComingAndGoingWhileRepliesArrive) {
  // Every echo gives up before its reply can come, and its sender is freed at once: the shared socket's
  // reader meets replies for senders that are leaving or gone (a sanitizer build sees any touch of one).
  Chain.A.RunInside([&] {
    // Holds both families' hubs for the whole test.
    TPlatformPing keeper;
    keeper.Requester.SetSocketMode(GetParam());
    TPingReply k;
    ASSERT_TRUE(keeper.Echo(Addr("10.201.1.1"), 2000, k));
    ASSERT_TRUE(keeper.Echo(Addr("fd01:1::1"), 2000, k));
    std::vector<std::thread> threads;
    std::atomic<int> replies{0}, others{0};
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&] {
        for (int i = 0; i < 300; ++i) {
          TPlatformPing ping;
          ping.Requester.SetSocketMode(GetParam());
          TPingReply r;
          ping.Echo(Addr(i % 2 ? "10.201.1.1" : "fd01:1::1"), 0, r);
          (r.Status == kPingReply ? replies : others) += r.Status == kPingReply || r.Status == kPingNoReply;
        }
      });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(replies + others, 8 * 300) << "every echo either came back or timed out";
    // The hubs still serve a sender that waits.
    EXPECT_TRUE(keeper.Echo(Addr("10.201.2.1"), 2000, k)) << "status " << int{k.Status};
    EXPECT_TRUE(keeper.Echo(Addr("fd01:2::1"), 2000, k)) << "status " << int{k.Status};
  });
}

// An echo reply from R in place of the silent target B: R sees the request pass on r0 and answers it with its
// identifier, sequence number and payload, from its own address.
class TReplyForger {
 public:
  // Opens the sockets inside R: they stay there whichever thread uses them.
  explicit TReplyForger(TNetNamespace& R) {
    R.RunInside([&] {
      Capture_ = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ALL));
      sockaddr_ll ll{};
      ll.sll_family = AF_PACKET;
      ll.sll_protocol = htons(ETH_P_ALL);
      ll.sll_ifindex = static_cast<int>(if_nametoindex("r0"));
      if (Capture_ >= 0 && bind(Capture_, reinterpret_cast<sockaddr*>(&ll), sizeof ll) != 0) {
        close(Capture_);
        Capture_ = -1;
      }
      Send4_ = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
      Send6_ = socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6);
    });
    if (Ok()) Thread_ = std::thread([this] { Run(); });
  }
  ~TReplyForger() {
    Stop_ = true;
    if (Thread_.joinable()) Thread_.join();
    for (int fd : {Capture_, Send4_, Send6_})
      if (fd >= 0) close(fd);
  }
  bool Ok() const { return Capture_ >= 0 && Send4_ >= 0 && Send6_ >= 0; }
  int Forged() const { return Forged_.load(); }

 private:
  static uint16_t Checksum(const uint8_t* P, size_t Len) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < Len; i += 2) sum += static_cast<uint32_t>(P[i] << 8 | P[i + 1]);
    if (Len & 1) sum += static_cast<uint32_t>(P[Len - 1] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
  }
  void Run() {
    uint8_t buf[1600];
    while (!Stop_) {
      pollfd pf{Capture_, POLLIN, 0};
      if (poll(&pf, 1, 20) <= 0) continue;
      sockaddr_ll from{};
      socklen_t fl = sizeof from;
      const ssize_t n =
          recvfrom(Capture_, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fl);
      if (n <= 0 || from.sll_pkttype == PACKET_OUTGOING) continue;
      const size_t len = static_cast<size_t>(n);
      if (len >= 28 && buf[0] >> 4 == 4 && buf[9] == IPPROTO_ICMP) {
        const size_t ihl = (buf[0] & 0x0Fu) * 4;
        if (ihl + 8 > len || buf[ihl] != 8) continue;  // echo requests only
        std::vector<uint8_t> reply(buf + ihl, buf + len);
        reply[0] = 0;  // echo reply
        reply[2] = reply[3] = 0;
        const uint16_t sum = Checksum(reply.data(), reply.size());
        reply[2] = static_cast<uint8_t>(sum >> 8);
        reply[3] = static_cast<uint8_t>(sum);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        std::memcpy(&to.sin_addr, buf + 12, 4);  // back to the request's source
        if (sendto(Send4_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0)
          ++Forged_;
      } else if (len >= 48 && buf[0] >> 4 == 6 && buf[6] == IPPROTO_ICMPV6 && buf[40] == 128) {
        std::vector<uint8_t> reply(buf + 40, buf + len);
        reply[0] = 129;  // echo reply; the kernel makes the checksum
        reply[2] = reply[3] = 0;
        sockaddr_in6 to{};
        to.sin6_family = AF_INET6;
        std::memcpy(&to.sin6_addr, buf + 8, 16);
        if (sendto(Send6_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0)
          ++Forged_;
      }
    }
  }
  int Capture_ = -1, Send4_ = -1, Send6_ = -1;
  std::atomic<bool> Stop_{false};
  std::atomic<int> Forged_{0};
  std::thread Thread_;
};

TEST_P(TChainTest, AReplyFromAnotherAddressIsNoReplyOfTheTarget) {
  ASSERT_TRUE(Chain.B.Sysctl("net.ipv4.icmp_echo_ignore_all", "1"));
  ASSERT_TRUE(Chain.B.Sysctl("net.ipv6.icmp.echo_ignore_all", "1"));
  TReplyForger forger(Chain.R);
  ASSERT_TRUE(forger.Ok()) << "packet and raw sockets in R";
  InA([&](TPlatformPing& ping, TPlatformTraceroute&) {
    for (const char* target : {"10.201.2.1", "fd01:2::1"}) {
      SCOPED_TRACE(target);
      const int before = forger.Forged();
      TPingReply r;
      EXPECT_FALSE(ping.Echo(Addr(target), 1500, r)) << "R's reply was taken for " << target << "'s";
      EXPECT_EQ(r.Status, kPingNoReply);
      EXPECT_GT(forger.Forged(), before) << "R answered no request";
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Sockets, TChainTest,
                         ::testing::Values(platform::smDatagramOnly, platform::smRawOnly),
                         [](const auto& Info) {
                           return std::string(Info.param == platform::smRawOnly ? "Raw" : "Datagram");
                         });

TEST(TPlatformPing, AutomaticModePrefersDatagramSocketsAndFallsBackToRaw) {
  TNetChain chain;
  PULSARIN_REQUIRE_CHAIN(chain);
  for (bool allow : {true, false}) {
    SCOPED_TRACE(allow ? "datagram sockets allowed" : "datagram sockets forbidden");
    ASSERT_TRUE(TNetChain::AllowPingSockets(chain.A, allow));
    chain.A.RunInside([&] {
      TPlatformPing ping;
      TPingReply r;
      EXPECT_TRUE(ping.Echo(Addr("10.201.1.254"), 2000, r));
      EXPECT_EQ(ping.Requester.LastUsedRaw(), !allow);
      EXPECT_TRUE(ping.Echo(Addr("fd01:1::fe"), 2000, r));
      EXPECT_EQ(ping.Requester.LastUsedRaw(), !allow);
    });
  }
}

// Runs one echo in a forked child that has entered Ns and given up root (and with it CAP_NET_RAW); returns
// the echo's status, or -1 when the child could not be set up.
int EchoStatusWithoutPrivileges(TNetNamespace& Ns, const char* Target) {
  const std::string path = "/var/run/netns/" + Ns.Name();
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) _exit(100);
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(101);
    TPlatformPing ping;
    TPingReply r;
    TIPAddr a;
    TryParseIPAddr(Target, a);
    ping.Echo(a, 2000, r);
    _exit(r.Status);
  }
  if (pid < 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  const int code = WEXITSTATUS(status);
  return code >= 100 ? -1 : code;
}

TEST(TPlatformPing, AccessDeniedWithoutRawOrDatagramPermission) {
  TNetChain chain;
  PULSARIN_REQUIRE_CHAIN(chain);
  ASSERT_TRUE(TNetChain::AllowPingSockets(chain.A, false));
  EXPECT_EQ(EchoStatusWithoutPrivileges(chain.A, "10.201.1.254"), kPingAccessDenied);
  EXPECT_EQ(EchoStatusWithoutPrivileges(chain.A, "fd01:1::fe"), kPingAccessDenied);
  // The same process may ping once its group is allowed datagram sockets.
  ASSERT_TRUE(TNetChain::AllowPingSockets(chain.A, true));
  EXPECT_EQ(EchoStatusWithoutPrivileges(chain.A, "10.201.1.254"), kPingReply);
}

TEST(TPlatformPing, NoFreeDescriptorIsSaidAndTheNextEchoOpensTheSocket) {
  TNetChain chain;
  PULSARIN_REQUIRE_CHAIN(chain);
  TPlatformPing ping;
  TPingReply tight, again;
  bool tightAnswered = true, againAnswered = false;
  // A namespace of its own, so the echo has to open the namespace's socket.
  chain.A.RunInside([&] {
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    int lowestFree = 0;
    while (fcntl(lowestFree, F_GETFD) != -1) ++lowestFree;
    rlimit none = old;
    none.rlim_cur = static_cast<rlim_t>(lowestFree);  // the next descriptor is beyond the limit
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    tightAnswered = ping.Echo(Addr("10.201.1.254"), 1000, tight);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
    againAnswered = ping.Echo(Addr("10.201.1.254"), 2000, again);
  });
  EXPECT_FALSE(tightAnswered);
  EXPECT_EQ(tight.Status, kPingNoResult);
  EXPECT_EQ(tight.Error,
            "No ICMP socket could be opened: Too many open files (the open-file limit is reached)");
  EXPECT_TRUE(againAnswered) << again.Error;
}

TEST(TPlatformPing, CancelReleasesABlockedEchoAtOnce) {
  TNetChain chain;
  PULSARIN_REQUIRE_CHAIN(chain);
  ASSERT_TRUE(chain.B.Sysctl("net.ipv4.icmp_echo_ignore_all", "1"));
  TPlatformPing ping;
  std::atomic<bool> entered{false};
  TPingReply r;
  std::chrono::steady_clock::time_point returned;
  std::thread t([&] {
    chain.A.RunInside([&] {
      entered = true;
      ping.Echo(Addr("10.201.2.1"), 60000, r);
      returned = std::chrono::steady_clock::now();
    });
  });
  while (!entered) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let the echo block in its wait
  const auto cancelled = std::chrono::steady_clock::now();
  ping.Cancel();
  t.join();
  EXPECT_EQ(r.Status, kPingNoReply);
  const double waited = std::chrono::duration<double, std::milli>(returned - cancelled).count();
  // Well short of the minute, with room for a busy machine to schedule the thread.
  EXPECT_LT(waited, 30000) << "the minute-long echo is cut short";
  // Cancelling is sticky until reset: a later echo does not wait either.
  TPingReply again;
  EXPECT_FALSE(ping.Echo(Addr("127.0.0.1"), 1000, again));
  ping.ResetCancel();
  EXPECT_TRUE(ping.Echo(Addr("127.0.0.1"), 1000, again));
}

TEST(TPlatformHostInfo, ForwardAndReverseLookups) {
  TPlatformHostInfo info;
  TIPAddrList list = {MakeIPv4Addr(1, 2, 3, 4)};
  ASSERT_TRUE(info.Resolve("localhost", atIPv4, list));
  EXPECT_EQ(IPAddrToStr(list.front()), "127.0.0.1");
  for (const TIPAddr& a : list) EXPECT_EQ(a.Family, atIPv4);
  // A literal resolves to itself, in its own family only.
  ASSERT_TRUE(info.Resolve("fd01:2::1", atIPv6, list));
  EXPECT_EQ(IPAddrToStr(list.front()), "FD01:2::1");
  EXPECT_FALSE(info.Resolve("fd01:2::1", atIPv4, list));
  EXPECT_TRUE(list.empty());

  std::string name = "x";
  ASSERT_TRUE(info.ReverseLookup(Addr("127.0.0.1"), name, false));
  EXPECT_EQ(name, "localhost");

  // Names the system cannot answer are looked up inside a namespace, where no query leaves the machine.
  TNetChain chain;
  PULSARIN_REQUIRE_CHAIN(chain);
  chain.A.RunInside([&] {
    TPlatformHostInfo inner;
    std::string n = "x";
    EXPECT_FALSE(inner.ReverseLookup(Addr("10.201.2.1"), n, true));
    EXPECT_EQ(n, "") << "never the address text";
    TIPAddrList l;
    EXPECT_FALSE(inner.Resolve("no-such-host.invalid", atIPv4, l));
    EXPECT_TRUE(l.empty());
  });
}

}  // namespace
