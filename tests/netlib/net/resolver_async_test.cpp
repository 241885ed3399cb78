#include "netlib/net/resolver_async.h"

#include "base/threads.h"
#include "tests/support/display.h"
#include "tests/support/emulation.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PULSARIN_CLANG_SANITIZER 1
#endif
#endif

namespace {

// A look-up answered from a table, recording the names asked for; "slow" names wait for Gate.
struct TFakeDns {
  std::mutex M;
  std::vector<std::string> Asked;
  TEvent Gate{/*ManualReset=*/true};
  TEvent Entered{/*ManualReset=*/true};

  TVantroAsyncResolver::TLookupFn Fn() {
    return [this](const std::string& Host, uint16_t Port, bool, TEndpointArray& Out) {
      {
        std::lock_guard g(M);
        Asked.push_back(Host);
      }
      if (Host.rfind("slow", 0) == 0) {
        Entered.SetEvent();
        Gate.WaitFor(10000);
      }
      if (Host == "unknown.test") return srError;
      Out = {TEndpoint{false, "192.0.2.1", Port, 0}, TEndpoint{true, "2001:db8::1", Port, 0}};
      return srOk;
    };
  }
  std::vector<std::string> AskedCopy() {
    std::lock_guard g(M);
    return Asked;
  }
};

uint8_t WaitForStatus(TVantroAsyncResolver& R, TVantroResolveHandle* H) {
  for (int i = 0; i < 500 && R.Status(H) == kResolvePending; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return R.Status(H);
}

TEST(TVantroAsyncResolver, LiteralsAreAnsweredAtOnce) {
  TFakeDns dns;
  TVantroAsyncResolver r(1, dns.Fn());
  for (const char* host : {"::1", "127.0.0.1"}) {
    SCOPED_TRACE(host);
    TVantroResolveHandle* h = r.Resolve(host, 8080, false);
    EXPECT_EQ(h->Resolver(), nullptr);
    EXPECT_EQ(r.Status(h), kResolveResolved);
    TEndpointArray eps = r.TakeEndpoints(h);
    ASSERT_EQ(eps.size(), 1u);
    EXPECT_EQ(eps[0].Address, host);
    EXPECT_EQ(eps[0].Port, 8080);
    r.Release(h);
  }
  // A text with a colon that is no address fails without a worker.
  TVantroResolveHandle* bad = r.Resolve("not:an:address", 80, false);
  EXPECT_EQ(r.Status(bad), kResolveFailed);
  r.Release(bad);
  EXPECT_EQ(r.StartedThreads(), 0);
  EXPECT_TRUE(dns.AskedCopy().empty());
}

TEST(TVantroAsyncResolver, NamesGoToAWorker) {
  TFakeDns dns;
  TVantroAsyncResolver r(0, dns.Fn());  // 0 means one worker
  EXPECT_EQ(r.ThreadCount(), 1);
  TVantroResolveHandle* ok = r.Resolve("host.test", 443, false);
  TVantroResolveHandle* bad = r.Resolve("unknown.test", 443, false);
  EXPECT_EQ(r.StartedThreads(), 1);
  EXPECT_EQ(WaitForStatus(r, ok), kResolveResolved);
  EXPECT_EQ(WaitForStatus(r, bad), kResolveFailed);
  TEndpointArray eps = r.TakeEndpoints(ok);
  ASSERT_EQ(eps.size(), 2u);  // in the order the look-up returned them
  EXPECT_EQ(eps[0].Address, "192.0.2.1");
  EXPECT_EQ(eps[1].Address, "2001:db8::1");
  EXPECT_EQ(eps[1].Port, 443);
  EXPECT_TRUE(r.TakeEndpoints(bad).empty());
  EXPECT_EQ(dns.AskedCopy(), (std::vector<std::string>{"host.test", "unknown.test"}));
  r.Release(ok);
  r.Release(bad);
  EXPECT_EQ(r.RegisteredHandles(), 0);
}

TEST(TVantroAsyncResolver, ReleaseWhileQueuedOrBusy) {
  TFakeDns dns;
  TVantroAsyncResolver r(1, dns.Fn());
  TVantroResolveHandle* busy = r.Resolve("slow.test", 80, false);
  ASSERT_EQ(dns.Entered.WaitFor(kWaitMs), wrSignaled);
  TVantroResolveHandle* queued = r.Resolve("queued.test", 80, false);
  EXPECT_EQ(r.RegisteredHandles(), 2);
  r.Release(queued);  // dropped without a look-up
  r.Release(busy);    // left to its worker
  EXPECT_EQ(r.RegisteredHandles(), 1);
  TVantroResolveHandle* after = r.Resolve("after.test", 80, false);
  dns.Gate.SetEvent();
  EXPECT_EQ(WaitForStatus(r, after), kResolveResolved);
  // One worker works in request order: by now the busy handle was finished and freed.
  EXPECT_EQ(r.RegisteredHandles(), 1);
  EXPECT_EQ(dns.AskedCopy(), (std::vector<std::string>{"slow.test", "after.test"}));
  r.Release(after);
}

TEST(TVantroAsyncResolver, DestroyWaitsForBusyWorkerAndWakesIdleOne) {
  TFakeDns dns;
  std::thread opener;
  {
    TVantroAsyncResolver r(2, dns.Fn());
    r.Resolve("slow.test", 80, false);  // never released: the destructor frees it
    ASSERT_EQ(dns.Entered.WaitFor(kWaitMs), wrSignaled);
    opener = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      dns.Gate.SetEvent();
    });
  }  // returns once the slow look-up ended; the idle worker is woken by the event
  opener.join();
  EXPECT_EQ(dns.AskedCopy(), (std::vector<std::string>{"slow.test"}));
}

TEST(TVantroAsyncResolver, RealLookupOfLocalhost) {
  TVantroAsyncResolver r(1);
  TVantroResolveHandle* h = r.Resolve("localhost", 80, false);
  EXPECT_EQ(WaitForStatus(r, h), kResolveResolved);
  EXPECT_FALSE(r.TakeEndpoints(h).empty());
  r.Release(h);
}

TEST(TVantroAsyncResolver, ReleaseOfNullIsIgnored) {
  TVantroAsyncResolver r(1);
  r.Release(nullptr);
  EXPECT_EQ(r.StartedThreads(), 0);
}

}  // namespace

TEST(TVantroAsyncResolver, AThreadTheSystemRefusesIsReportedWithItsCode) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(PULSARIN_CLANG_SANITIZER)
  GTEST_SKIP() << "the sanitizers' own thread set-up ends the process when it cannot map memory";
#endif
  SKIP_UNDER_EMULATION("the emulator maps the program's memory itself");
  // In a child whose address space may grow by only 1 MiB the worker's stack cannot be mapped: the thread
  // start fails with EAGAIN, while errno holds the ENOMEM of the failed mapping.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    TFakeDns dns;
    // More workers than the C library keeps stacks of finished threads for: those are reused without a
    // new mapping.
    TVantroAsyncResolver r(64, dns.Fn());
    unsigned long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(1) << 20);
    const rlimit lim{limit, limit};
    if (pages == 0 || setrlimit(RLIMIT_AS, &lim) != 0) _exit(201);
    try {
      r.Resolve("host.test", 80, false);
    } catch (const EVantroException& e) {
      _exit(e.ErrorCode() > 0 && e.ErrorCode() < 200 ? e.ErrorCode() : 202);
    }
    _exit(200);  // the thread started after all
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), EAGAIN);
}
