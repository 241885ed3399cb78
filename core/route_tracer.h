// TRouteTracerThread: a live route to one target, discovered hop by hop and then watched.
//
// The route view starts one tracer per target. The thread first discovers the route with hop probes of
// growing time to live (up to MaxHops, at most 30), then probes the hops it found once per pass, a pass every
// Pause milliseconds, until it is stopped or asked to start over (Retrace). After every change it builds an
// immutable TRouteSnapshot and posts it to the GUI thread through its dispatcher; OnUpdate receives it there.
// Every hop address it finds is also handed to the reverse-name cache, where the view reads the names.
//
// States: created (not started; the owner sets the limits, OnUpdate and the dispatcher) -> Start() ->
// discovering -> monitoring (a pass every Pause) -> discovering again after Retrace() -> finished after
// Terminate(). Terminate() also cancels a probe in flight, so the thread ends promptly; Retrace() lets the
// probe in flight finish. The owner frees the tracer (which terminates and waits); deliveries still waiting
// in the dispatcher's queue for a freed tracer are dropped and their snapshots freed. A new target is always
// a new tracer.
//
// Invariants (under Lock_): 0 <= HopCount <= MaxHops; every latency list holds at most 30 entries, oldest
// first; hops above HopCount are in their reset state. Snapshots are built under the lock, so each is one
// consistent moment; the lock is never held while probing, requesting a name or posting.
#pragma once

#include "base/date_time.h"
#include "base/threads.h"
#include "core/call_queue.h"
#include "core/ip_addr.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TDnsCache;
class TTraceroute;
struct TTraceHop;

// 0 the target answered, 1 a router on the way answered (time to live exceeded), 2 no answer (also the
// state of a hop not probed yet and of any other probe result), 3 destination unreachable reported.
using TRouteHopState = uint8_t;
constexpr TRouteHopState rhsTarget = 0;
constexpr TRouteHopState rhsRouter = 1;
constexpr TRouteHopState rhsNoAnswer = 2;
constexpr TRouteHopState rhsUnreachable = 3;

// The hop tables have room for this many hops.
constexpr int kMaxRouteHops = 30;
// Each hop keeps this many of its newest latencies.
constexpr size_t kRouteLatencyHistory = 30;

struct TRouteHopSnapshot {
  int32_t Hop = 0;      // 1-based, the time to live of its probes
  std::string Address;  // IPAddrToStr of the router or target that answered in discovery; empty if none
  TRouteHopState State = rhsNoAnswer;
  int32_t LastLatency = -1;        // the newest latency, -1 when there is none
  std::vector<int32_t> Latencies;  // oldest first, at most 30; -1 for a probe without a usable answer
  bool IsDestination = false;      // the last hop of a complete route
};

struct TRouteSnapshot {
  std::string TargetName;               // what the user gave (a name or an address)
  std::string TargetAddress;            // IPAddrToStr of the target
  std::vector<TRouteHopSnapshot> Hops;  // hop 1 first, HopCount of them
  bool Complete = false;                // the target answered during discovery
  TDateTime Time = 0;                   // local time the snapshot was taken
};

using TTracerouteFactory = std::function<std::unique_ptr<TTraceroute>()>;

class TRouteTracerThread : public TThread {
 public:
  // Receives each snapshot on the dispatcher's thread and owns it from then on.
  using TUpdateHandler =
      std::function<void(TRouteTracerThread& Sender, std::unique_ptr<TRouteSnapshot> Snapshot)>;

  // Created not started, with MaxHops 30, ProbeTimeout 3000 ms and Pause 2000 ms. Factory makes the hop
  // probe (NewTraceroute when empty).
  TRouteTracerThread(const TIPAddr& Target, std::string TargetName, const TTracerouteFactory& Factory = {});
  // Terminates the thread, waits for it, and drops every delivery of it still queued.
  ~TRouteTracerThread() override;

  // Set before Start, only read afterwards.
  uint8_t MaxHops() const { return MaxHops_; }
  void SetMaxHops(uint8_t Value);  // clamped to 1..30
  uint32_t ProbeTimeout() const { return ProbeTimeout_; }
  void SetProbeTimeout(uint32_t Ms) { ProbeTimeout_ = Ms; }
  uint32_t Pause() const { return Pause_; }
  void SetPause(uint32_t Ms) { Pause_ = Ms; }
  // Where snapshots are posted; the process-wide GUI dispatcher when not set.
  void SetDispatcher(TCallDispatcher Dispatcher) { Dispatcher_ = std::move(Dispatcher); }
  // Where hop names are requested; the process-wide cache when not set.
  void SetNameCache(TDnsCache* Cache) { NameCache_ = Cache; }
  const TIPAddr& Target() const { return Target_; }
  const std::string& TargetName() const { return TargetName_; }

  // Unset: no snapshot is built at all.
  TUpdateHandler OnUpdate;

  // Asks for a fresh discovery: the current pass stops at its next check (a probe in flight finishes).
  // Safe from any thread.
  void Retrace();

 protected:
  void Execute() override;
  void TerminateRequested() override;

 private:
  struct TDeliveryGate;

  bool Stopping() EXCLUDES(Lock_);  // terminated or a retrace requested
  void Discover();
  void Monitor();
  void Sleep();
  // Probes hop Ttl; false when nothing answered.
  bool ProbeHop(uint8_t Ttl, TTraceHop& Hop);
  void AddLatency(int Hop, int32_t Latency) REQUIRES(Lock_);
  void PostSnapshot();

  const TIPAddr Target_;
  const std::string TargetName_;
  uint8_t MaxHops_ = kMaxRouteHops;
  uint32_t ProbeTimeout_ = 3000;
  uint32_t Pause_ = 2000;
  TCallDispatcher Dispatcher_;
  TDnsCache* NameCache_ = nullptr;
  const std::unique_ptr<TTraceroute> Probe_;
  TEvent WakeEvent_{/*ManualReset=*/false, /*InitialState=*/false};
  const std::shared_ptr<TDeliveryGate> Gate_;

  TReentrantLock Lock_;
  std::array<std::vector<int32_t>, kMaxRouteHops> Latencies_ GUARDED_BY(Lock_);
  std::array<std::string, kMaxRouteHops> Addresses_ GUARDED_BY(Lock_);
  std::array<TRouteHopState, kMaxRouteHops> States_ GUARDED_BY(Lock_);
  int32_t HopCount_ GUARDED_BY(Lock_) = 0;
  bool Complete_ GUARDED_BY(Lock_) = false;
  bool RetraceRequested_ GUARDED_BY(Lock_) = false;
};

// The hop state a probe's hop status gives.
TRouteHopState RouteHopStateOf(uint8_t HopStatus);
