// The route tracer's discovery, monitoring passes and snapshots.
#include "core/route_tracer.h"

#include "core/dns_cache.h"
#include "core/net_util.h"

#include <stdexcept>
#include <utility>

// Shared between the tracer and its queued deliveries: a delivery runs only while the gate is open. The
// tracer closes it when it is freed; the lock makes a delivery that is running finish first. It is
// re-entrant so that an update handler may free its own tracer.
struct TRouteTracerThread::TDeliveryGate {
  TReentrantLock M;
  bool Open GUARDED_BY(M) = true;
};

TRouteHopState RouteHopStateOf(uint8_t HopStatus) {
  switch (HopStatus) {
    case kHopTarget:
      return rhsTarget;
    case kHopTimeExceeded:
      return rhsRouter;
    case kHopUnreachable:
      return rhsUnreachable;
    default:
      return rhsNoAnswer;
  }
}

TRouteTracerThread::TRouteTracerThread(const TIPAddr& Target, std::string TargetName,
                                       const TTracerouteFactory& Factory)
    : TThread(kWorkerStackSize, "route tracer"),
      Target_(Target),
      TargetName_(std::move(TargetName)),
      Probe_(Factory ? Factory() : NewTraceroute()),
      Gate_(std::make_shared<TDeliveryGate>()) {
  States_.fill(rhsNoAnswer);
}

TRouteTracerThread::~TRouteTracerThread() {
  {
    TLockGuard g(Gate_->M);
    Gate_->Open = false;
  }
  TerminateAndWait();
}

void TRouteTracerThread::SetMaxHops(uint8_t Value) {
  MaxHops_ = Value < 1 ? 1 : Value > kMaxRouteHops ? kMaxRouteHops : Value;
}

void TRouteTracerThread::Retrace() {
  {
    TLockGuard g(Lock_);
    RetraceRequested_ = true;
  }
  WakeEvent_.SetEvent();
}

void TRouteTracerThread::TerminateRequested() {
  // A hop probe can block for ProbeTimeout; a stopping tracer does not wait for it.
  if (Probe_) Probe_->Cancel();
  WakeEvent_.SetEvent();
}

bool TRouteTracerThread::Stopping() {
  if (Terminated()) return true;
  TLockGuard g(Lock_);
  return RetraceRequested_;
}

void TRouteTracerThread::Execute() {
  while (!Terminated()) {
    {
      TLockGuard g(Lock_);
      RetraceRequested_ = false;
    }
    WakeEvent_.ResetEvent();  // a wake left over from the retrace would shorten the next pause
    Discover();
    if (!Stopping()) Monitor();
  }
}

bool TRouteTracerThread::ProbeHop(uint8_t Ttl, TTraceHop& Hop) {
  return Probe_->Probe(Target_, Ttl, ProbeTimeout_, Hop);
}

void TRouteTracerThread::AddLatency(int Hop, int32_t Latency) {
  if (Hop < 1 || Hop > kMaxRouteHops) return;
  std::vector<int32_t>& list = Latencies_[Hop - 1];
  list.push_back(Latency);
  if (list.size() > kRouteLatencyHistory) list.erase(list.begin(), list.end() - kRouteLatencyHistory);
}

void TRouteTracerThread::Discover() {
  {
    TLockGuard g(Lock_);
    for (int i = 0; i < kMaxRouteHops; ++i) {
      Latencies_[i].clear();
      Addresses_[i].clear();
      States_[i] = rhsNoAnswer;
    }
    HopCount_ = 0;
    Complete_ = false;
  }
  for (int ttl = 1; ttl <= MaxHops_ && !Stopping(); ++ttl) {
    TTraceHop hop;
    if (ProbeHop(static_cast<uint8_t>(ttl), hop)) {
      std::string address;
      {
        TLockGuard g(Lock_);
        States_[ttl - 1] = RouteHopStateOf(hop.Status);
        int32_t latency = -1;
        if (!IsUnspecifiedAddr(hop.Address)) {
          address = IPAddrToStr(hop.Address);
          latency = static_cast<int32_t>(hop.RoundTrip);
        }
        Addresses_[ttl - 1] = address;
        AddLatency(ttl, latency);
        HopCount_ = ttl;
        if (hop.Status == kHopTarget) Complete_ = true;
      }
      if (!address.empty()) (NameCache_ ? *NameCache_ : GetDnsCache()).Request(address);
      if (!Terminated()) PostSnapshot();
      if (hop.Status == kHopTarget) break;
    } else {
      {
        TLockGuard g(Lock_);
        Addresses_[ttl - 1].clear();
        States_[ttl - 1] = rhsNoAnswer;
        AddLatency(ttl, -1);
        HopCount_ = ttl;
      }
      if (!Terminated()) PostSnapshot();
    }
  }
}

void TRouteTracerThread::Monitor() {
  while (!Stopping()) {
    int32_t count;
    {
      TLockGuard g(Lock_);
      count = HopCount_;
    }
    for (int n = 1; n <= count && !Stopping(); ++n) {
      TTraceHop hop;
      const bool answered = ProbeHop(static_cast<uint8_t>(n), hop);
      TLockGuard g(Lock_);
      if (answered) {
        States_[n - 1] = RouteHopStateOf(hop.Status);
        AddLatency(n, IsUnspecifiedAddr(hop.Address) ? -1 : static_cast<int32_t>(hop.RoundTrip));
      } else {
        States_[n - 1] = rhsNoAnswer;
        AddLatency(n, -1);
      }
    }
    if (Stopping()) return;
    PostSnapshot();
    Sleep();
  }
}

void TRouteTracerThread::Sleep() {
  // Slices of 100 ms; Terminate and Retrace also wake the wait at once.
  for (uint32_t i = 0; i < Pause_ / 100; ++i) {
    if (Stopping()) return;
    WakeEvent_.WaitFor(100);
  }
}

void TRouteTracerThread::PostSnapshot() {
  if (!OnUpdate) return;
  auto snapshot = std::make_unique<TRouteSnapshot>();
  {
    TLockGuard g(Lock_);
    snapshot->TargetName = TargetName_;
    snapshot->TargetAddress = IPAddrToStr(Target_);
    snapshot->Time = Now();
    snapshot->Complete = Complete_;
    snapshot->Hops.resize(static_cast<size_t>(HopCount_));
    for (int32_t n = 1; n <= HopCount_; ++n) {
      TRouteHopSnapshot& h = snapshot->Hops[static_cast<size_t>(n - 1)];
      h.Hop = n;
      h.Address = Addresses_[n - 1];
      h.State = States_[n - 1];
      h.IsDestination = Complete_ && n == HopCount_;
      h.Latencies = Latencies_[n - 1];
      h.LastLatency = h.Latencies.empty() ? -1 : h.Latencies.back();
    }
  }
  TCallDispatcher dispatcher = Dispatcher_ ? Dispatcher_ : GuiDispatcher();
  if (!dispatcher) throw std::runtime_error("route tracer: there is no queue to the GUI thread");
  // A call that is dropped without running frees the snapshot with itself.
  auto holder = std::make_shared<std::unique_ptr<TRouteSnapshot>>(std::move(snapshot));
  dispatcher([gate = Gate_, self = this, holder] {
    TLockGuard g(gate->M);
    if (!gate->Open || !self->OnUpdate) return;
    // A copy, so that a handler that frees its tracer does not destroy the function it runs in.
    const TUpdateHandler handler = self->OnUpdate;
    handler(*self, std::move(*holder));
  });
}
