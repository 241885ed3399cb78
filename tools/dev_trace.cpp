// pulsarin-dev trace: the route tracer on the command line; hops are printed as they are found, then the
// monitoring passes, then the hops' reverse names.
#include "base/strings.h"
#include "core/call_queue.h"
#include "core/dns_cache.h"
#include "core/ip_addr.h"
#include "core/net_util.h"
#include "core/ping_provider.h"
#include "core/route_tracer.h"
#include "tools/commands.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <thread>

namespace {

// Resolves a target, runs a tracer thread against it and prints the snapshots it delivers. The
// tracer hands its updates to a call pump, and DevTrace runs them from its own loop, so the
// callback and the loop share their counters without a lock. The first updates belong to the
// discovery and later ones count as monitoring passes. Once enough passes are seen the thread is
// stopped, and the last snapshot supplies the addresses for the name lookups and the exit code.
constexpr const char* kTraceUsage =
    "usage: pulsarin-dev trace ADDR [--max-hops N] [--timeout MS] [--passes N] [--pause MS] [--name-wait "
    "MS]\n";

const char* StateText(TRouteHopState S) {
  switch (S) {
    case rhsTarget:
      return "target";
    case rhsRouter:
      return "router";
    case rhsUnreachable:
      return "unreachable";
    default:
      return "no answer";
  }
}

// A negative latency marks a hop without a reply; 0 is a real measurement and prints as "0 ms".
std::string LatencyText(int32_t Ms) { return Ms < 0 ? "*" : std::to_string(Ms) + " ms"; }

}  // namespace

int DevTrace(std::span<char*> Args) {
  std::string target;
  int64_t maxHops = kMaxRouteHops, timeout = 3000, passes = 0, pause = 2000, nameWait = 2000;
  for (size_t i = 0; i < Args.size(); ++i) {
    const std::string a = Args[i];
    // Each option points at the variable it sets, with its inclusive limits. The limits also
    // protect the narrowing casts further down, so kMaxRouteHops must fit in a uint8_t.
    struct {
      const char* Name;
      int64_t* Value;
      int64_t Lo, Hi;
    } const options[] = {{"--max-hops", &maxHops, 1, kMaxRouteHops},
                         {"--timeout", &timeout, 1, 600000},
                         {"--passes", &passes, 0, 100000},
                         {"--pause", &pause, 0, 600000},
                         {"--name-wait", &nameWait, 0, 600000}};
    bool matched = false;
    for (const auto& o : options) {
      if (a != o.Name) continue;
      // The value is consumed here by advancing i. An option at the end of the line has no value
      // and gets the same message as a malformed one.
      const auto v = i + 1 < Args.size() ? TryStrToInt64(Args[++i]) : std::nullopt;
      if (!v || *v < o.Lo || *v > o.Hi) {
        std::fprintf(stderr, "trace: bad value for %s\n", o.Name);
        return 2;
      }
      *o.Value = *v;
      matched = true;
    }
    if (matched) continue;
    // Reached only by arguments that match no option: a second target or an unknown "--" word is
    // refused.
    if (!target.empty() || a.starts_with("--")) {
      std::fputs(kTraceUsage, stderr);
      return 2;
    }
    target = a;
  }
  if (target.empty()) {
    std::fputs(kTraceUsage, stderr);
    return 2;
  }
  TIPAddr addr;
  if (!TPingProvider().Resolve(target, addr)) {
    std::fprintf(stderr, "trace: could not resolve %s\n", target.c_str());
    return 1;
  }
  std::printf("route to %s (%s), at most %d hops\n", target.c_str(), IPAddrToStr(addr).c_str(),
              static_cast<int>(maxHops));
  std::fflush(stdout);

  TCallPump pump;
  TRouteTracerThread tracer(addr, target);
  tracer.SetMaxHops(static_cast<uint8_t>(maxHops));
  tracer.SetProbeTimeout(static_cast<uint32_t>(timeout));
  tracer.SetPause(static_cast<uint32_t>(pause));
  tracer.SetDispatcher(pump.Dispatcher());

  size_t printed = 0;       // hops printed during the discovery
  bool discovered = false;  // the discovery's last snapshot has been seen
  int64_t passesSeen = 0;
  std::unique_ptr<TRouteSnapshot> last;
  tracer.OnUpdate = [&](TRouteTracerThread&, std::unique_ptr<TRouteSnapshot> S) {
    if (!discovered) {
      // Snapshots repeat the hops already found, so printing resumes at the count kept from the
      // previous update: with 2 printed and 3 in the snapshot, only the third appears.
      for (; printed < S->Hops.size(); ++printed) {
        const TRouteHopSnapshot& h = S->Hops[printed];
        std::printf("%2d  %s  %s  %s\n", h.Hop, h.Address.empty() ? "*" : h.Address.c_str(),
                    LatencyText(h.LastLatency).c_str(), StateText(h.State));
      }
      // The discovery ends at the target or at the hop limit. The snapshot that ends it is not
      // counted as a pass.
      if (S->Complete || S->Hops.size() >= static_cast<size_t>(maxHops)) {
        discovered = true;
        std::printf("target %s in %zu hop%s\n", S->Complete ? "reached" : "not reached", S->Hops.size(),
                    S->Hops.size() == 1 ? "" : "s");
      }
    } else {
      ++passesSeen;
      std::printf("pass %lld:", static_cast<long long>(passesSeen));
      for (const TRouteHopSnapshot& h : S->Hops) std::printf("  %s", LatencyText(h.LastLatency).c_str());
      std::printf("\n");
    }
    std::fflush(stdout);
    last = std::move(S);
  };
  if (!tracer.Start()) {
    std::fprintf(stderr, "trace: could not start the tracer thread\n");
    return 1;
  }
  // With the default of 0 passes the loop ends as soon as the discovery is done. The Finished
  // check keeps it from waiting forever on a thread that will send no more updates.
  while (!(discovered && passesSeen >= passes)) {
    pump.RunPending(100);
    if (tracer.Finished()) {
      std::fprintf(stderr, "trace: the tracer stopped unexpectedly\n");
      return 1;
    }
  }
  // From here last cannot be null, since the callback that sets discovered also stores its
  // snapshot.
  tracer.TerminateAndWait();

  // The names arrive from the cache's resolver thread; give them a moment.
  TDnsCache& names = GetDnsCache();
  // The hops share this one deadline. If the first uses up all 2000 ms, each later one still gets
  // a single lookup but no waiting.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nameWait);
  for (const TRouteHopSnapshot& h : last->Hops) {
    if (h.Address.empty()) continue;
    std::string name = names.Lookup(h.Address);
    while (name.empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      name = names.Lookup(h.Address);
    }
    std::printf("%2d  %s  name: %s\n", h.Hop, h.Address.c_str(), name.empty() ? "(none)" : name.c_str());
  }
  // The exit code is 0 only if the latest snapshot reached the target.
  return last->Complete ? 0 : 1;
}
