// The reverse-name cache: order, repeats and stopping with a scripted look-up, then the system's look-up
// against a hosts file of the test's own.
#include "core/dns_cache.h"

#include "core/net_util.h"
#include "tests/support/display.h"
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Names by address text; the look-up of Gate blocks until Open() is called.
struct TNameScript {
  std::map<std::string, std::string> Names;
  std::string Gate;
  std::string Throws;  // the look-up of this address raises

  std::mutex M;
  std::condition_variable Cv;
  std::vector<std::string> Asked;
  std::vector<bool> ShortNames;
  bool Opened = false;

  void Open() {
    std::lock_guard g(M);
    Opened = true;
    Cv.notify_all();
  }
  bool WaitForAsked(size_t N) {
    std::unique_lock g(M);
    return Cv.wait_for(g, std::chrono::milliseconds(kWaitMs), [&] { return Asked.size() >= N; });
  }
  std::vector<std::string> AskedSoFar() {
    std::lock_guard g(M);
    return Asked;
  }
};

class TScriptedHostInfo : public THostInfo {
 public:
  explicit TScriptedHostInfo(std::shared_ptr<TNameScript> S) : S_(std::move(S)) {}
  bool ReverseLookup(const TIPAddr& Addr, std::string& Name, bool ShortName) override {
    const std::string text = IPAddrToStr(Addr);
    std::unique_lock g(S_->M);
    S_->Asked.push_back(text);
    S_->ShortNames.push_back(ShortName);
    S_->Cv.notify_all();
    if (text == S_->Gate) S_->Cv.wait_for(g, std::chrono::milliseconds(kWaitMs), [&] { return S_->Opened; });
    if (text == S_->Throws) throw std::runtime_error("look-up failed");
    const auto it = S_->Names.find(text);
    Name = it == S_->Names.end() ? "" : it->second;
    return it != S_->Names.end();
  }
  bool Resolve(const std::string&, TAddrType, TIPAddrList& List) override {
    List.clear();
    return false;
  }

 private:
  std::shared_ptr<TNameScript> S_;
};

THostInfoFactory FactoryFor(std::shared_ptr<TNameScript> S) {
  return [S] { return std::make_unique<TScriptedHostInfo>(S); };
}

// Waits until Lookup(Address) gives a non-empty name.
std::string WaitForName(TDnsCache& Cache, const std::string& Address) {
  std::string name;
  PollUntil([&] { return !(name = Cache.Lookup(Address)).empty(); });
  return name;
}

TEST(TDnsCache, LooksUpInRequestOrderOncePerAddress) {
  auto s = std::make_shared<TNameScript>();
  s->Names = {{"10.0.0.1", "one.example"}, {"10.0.0.2", "two.example"}, {"FD00::3", "three.example"}};
  s->Gate = "10.0.0.1";
  TDnsCache cache(FactoryFor(s));
  EXPECT_EQ(cache.Lookup("10.0.0.1"), "") << "never requested";
  cache.Request("10.0.0.1");
  ASSERT_TRUE(s->WaitForAsked(1));  // the first look-up is running (and held)
  // Queued while the resolver is busy: repeats of an address pending or running cost nothing.
  for (const char* a : {"10.0.0.2", "10.0.0.1", "FD00::3", "10.0.0.2", "10.0.0.4"}) cache.Request(a);
  EXPECT_EQ(cache.Lookup("10.0.0.2"), "") << "not resolved yet";
  s->Open();
  EXPECT_EQ(WaitForName(cache, "10.0.0.1"), "one.example");
  EXPECT_EQ(WaitForName(cache, "FD00::3"), "three.example");
  EXPECT_EQ(WaitForName(cache, "10.0.0.2"), "two.example");
  ASSERT_TRUE(s->WaitForAsked(4));
  EXPECT_EQ(s->AskedSoFar(), (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "FD00::3", "10.0.0.4"}));
  for (bool shortName : s->ShortNames) EXPECT_FALSE(shortName) << "full names are wanted";

  // Answered requests are not queued again; an address without a name stays empty and is not retried.
  cache.Request("10.0.0.2");
  cache.Request("10.0.0.4");
  cache.Request("10.0.0.5");
  ASSERT_TRUE(s->WaitForAsked(5));
  EXPECT_EQ(s->AskedSoFar().back(), "10.0.0.5");
  EXPECT_EQ(cache.Lookup("10.0.0.4"), "");
  EXPECT_EQ(s->AskedSoFar().size(), 5u);
}

TEST(TDnsCache, TextsThatAreNotAddressesAreCachedWithoutALookUp) {
  auto s = std::make_shared<TNameScript>();
  s->Names = {{"10.0.0.7", "seven"}};
  TDnsCache cache(FactoryFor(s));
  cache.Request("not an address");
  cache.Request("");
  cache.Request("10.0.0.7");
  EXPECT_EQ(WaitForName(cache, "10.0.0.7"), "seven");
  EXPECT_EQ(s->AskedSoFar(), std::vector<std::string>{"10.0.0.7"});
  EXPECT_EQ(cache.Lookup("not an address"), "");
}

TEST(TDnsCache, AFailingLookUpCountsAsNoName) {
  auto s = std::make_shared<TNameScript>();
  s->Names = {{"10.0.0.2", "two"}};
  s->Throws = "10.0.0.1";
  TDnsCache cache(FactoryFor(s));
  cache.Request("10.0.0.1");
  cache.Request("10.0.0.2");
  EXPECT_EQ(WaitForName(cache, "10.0.0.2"), "two") << "the resolver goes on after a failure";
  cache.Request("10.0.0.1");
  cache.Request("10.0.0.2");
  cache.Request("10.0.0.3");
  ASSERT_TRUE(s->WaitForAsked(3));
  EXPECT_EQ(s->AskedSoFar(), (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.3"}));
}

TEST(TDnsCache, FreeingWaitsForTheLookUpInProgressAndSkipsTheRest) {
  auto s = std::make_shared<TNameScript>();
  s->Gate = "10.0.0.1";
  auto cache = std::make_unique<TDnsCache>(FactoryFor(s));
  cache->Request("10.0.0.1");
  cache->Request("10.0.0.2");
  ASSERT_TRUE(s->WaitForAsked(1));
  auto freed = std::async(std::launch::async, [&] { cache.reset(); });
  EXPECT_EQ(freed.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
      << "the cache waits for the look-up to return";
  s->Open();
  freed.get();
  EXPECT_EQ(s->AskedSoFar(), std::vector<std::string>{"10.0.0.1"}) << "the queue is not drained after a stop";
}

TEST(TDnsCache, TheProcessWideCacheIsOne) { EXPECT_EQ(&GetDnsCache(), &GetDnsCache()); }

// The system's look-up, in a network namespace (so that no query can leave the machine) and a mount
// namespace whose /etc/hosts and /etc/resolv.conf are files of this test.
TEST(TDnsCache, SystemLookUpsAgainstAPrivateHostsFile) {
  TNetNamespace ns;
  if (!ns.Ok()) GTEST_SKIP() << "network namespaces: " << ns.Error();
  TTempDir dir;
  const std::string hosts = dir.File("hosts"), resolv = dir.File("resolv.conf");
  std::ofstream(hosts) << "127.0.0.1 localhost\n"
                          "10.203.0.7 seven.pulsarin.test seven\n"
                          "fd03::7 seven6.pulsarin.test\n";
  std::ofstream(resolv) << "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n";
  std::string skip;
  ns.RunInside([&] {
    // This thread gets a mount namespace of its own; the cache's resolver thread, started from here,
    // inherits both namespaces.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      skip = std::string("no private mount namespace: ") + std::strerror(errno);
      return;
    }
    if (mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0 ||
        mount(resolv.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
      skip = std::string("cannot bind-mount over /etc: ") + std::strerror(errno);
      return;
    }
    TDnsCache cache;
    cache.Request("10.203.0.7");
    cache.Request("FD03::7");
    cache.Request("10.203.0.8");
    cache.Request("127.0.0.1");
    EXPECT_EQ(WaitForName(cache, "10.203.0.7"), "seven.pulsarin.test");
    EXPECT_EQ(WaitForName(cache, "FD03::7"), "seven6.pulsarin.test");
    // Answers come in request order: once 127.0.0.1 has its name, 10.203.0.8 was looked up too.
    EXPECT_EQ(WaitForName(cache, "127.0.0.1"), "localhost");
    EXPECT_EQ(cache.Lookup("10.203.0.8"), "") << "no name, never the address text";
  });
  if (!skip.empty()) GTEST_SKIP() << skip;
}

}  // namespace
