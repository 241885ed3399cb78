// The per-host ping loop.
#include "core/ping_worker.h"

#include "base/date_time.h"
#include "base/format.h"
#include "base/log.h"
#include "core/host.h"
#include "core/host_manager.h"
#include "core/settings.h"

#include <sys/prctl.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <unordered_map>

int PingTimeoutFor(int Interval, int Timeout) { return std::max(0, std::min(Timeout, Interval)); }

int64_t PingWaitFor(int Interval, uint64_t Start, uint64_t Now) {
  return static_cast<int64_t>(Interval) - static_cast<int64_t>(Now - Start);
}

THostPingThread::THostPingThread(THostManager& Manager, int32_t HostID, std::string Address,
                                 std::unique_ptr<TPingProvider> Provider)
    : TThread(kPingThreadStackSize, Format("ping %d", {HostID})),
      Manager_(Manager),
      HostID_(HostID),
      Address_(std::move(Address)),
      Provider_(Provider ? std::move(Provider) : std::make_unique<TPingProvider>()) {}

THostPingThread::~THostPingThread() {
  Stop();
  WaitFor();
}

void THostPingThread::Stop() {
  Terminate();
  WakeEvent_.SetEvent();
  Provider_->Cancel();
}

namespace {

constexpr unsigned long kTimerSlackNs = 1000000;

// How many ping threads fail with each text right now: a failure is written to standard error when the
// first thread meets it, not once per host and cycle.
std::mutex gFailuresLock;
std::unordered_map<std::string, int> gFailures;

// Counts a thread's failure text changing from Old to New; true when New was not failing anywhere yet.
bool CountFailure(const std::string& Old, const std::string& New) {
  TLockGuard g(gFailuresLock);
  if (!Old.empty()) {
    const auto it = gFailures.find(Old);
    if (it != gFailures.end() && --it->second <= 0) gFailures.erase(it);
  }
  return !New.empty() && ++gFailures[New] == 1;
}

}  // namespace

void THostPingThread::ReportFailure(const std::string& Text) {
  if (Text == LastReported_) return;
  if (CountFailure(LastReported_, Text)) LogError(Format("ping thread of host %d", {HostID_}), Text);
  LastReported_ = Text;
}

void THostPingThread::Execute() {
  // Every wait of this thread may end up to a millisecond late: the system then wakes the threads whose
  // waits end together with one timer, not one timer each. Nothing here is measured by a wait (latencies
  // come from timestamps) and the waits are counted in whole milliseconds anyway.
  prctl(PR_SET_TIMERSLACK, kTimerSlackNs, 0, 0, 0);
  while (!Terminated()) {
    const uint64_t start = GetTickCount64();
    int interval = 1000;
    try {
      if (!Cycle(interval)) break;
    } catch (const std::exception& e) {
      Failed(e.what());
    } catch (...) {
      Failed("unknown exception");
    }
    const int64_t wait = PingWaitFor(interval, start, GetTickCount64());
    if (wait > 0 && WakeEvent_.WaitFor(wait) == wrSignaled) break;
  }
  // The thread's failure is no longer counted; the host keeps its LastError.
  ReportFailure({});
}

void THostPingThread::Failed(const std::string& Text) {
  ReportFailure(Text);
  try {
    TLockGuard g(Manager_.LockObject());
    if (THost* h = Manager_.FindByID(HostID_)) h->LastError = Text;
  } catch (...) {
  }
}

void THostPingThread::ReadSettings() {
  TSettingsManager& settings = GetSettingsManager();
  const uint64_t changes = settings.Changes();
  if (Settings_.Store == &settings && Settings_.Changes == changes) return;
  Settings_.Store = &settings;
  Settings_.Changes = changes;
  Settings_.Interval = settings.ReadInteger(ksPingInterval);
  Settings_.Timeout = PingTimeoutFor(Settings_.Interval, settings.ReadInteger(ksTimeout));
  Settings_.Thresholds = TThresholdSettings::Read();
}

bool THostPingThread::Cycle(int& Interval) {
  // The settings first, outside the manager lock; read again only when they changed.
  ReadSettings();
  Interval = Settings_.Interval;
  const int timeout = Settings_.Timeout;
  std::string target;
  {
    TLockGuard g(Manager_.LockObject());
    THost* h = Manager_.FindByID(HostID_);
    if (!h || !h->Enabled || h->Paused) return false;
    target = h->ResolvedAddress;
    Address_ = h->Address;
  }

  bool justResolved = false, unresolved = false;
  TPingProviderResult r;
  if (target.empty()) {
    TIPAddr addr;
    if (Provider_->Resolve(Address_, addr)) {
      target = IPAddrToStr(addr);
      justResolved = true;
    } else {
      unresolved = true;
    }
  }
  if (!unresolved) Provider_->PingHost(r, target, static_cast<uint32_t>(timeout));
  // An echo that could not be sent for a reason on this machine says why; anything else ends a failure.
  const std::string previous = LastReported_;
  ReportFailure(r.LocalError);

  // The result and everything that goes with it under one taking of the lock.
  TLockGuard g(Manager_.LockObject());
  THost* h = Manager_.FindByID(HostID_);
  if (!h) return true;  // deleted meanwhile: the result is dropped
  // An echo that never left says nothing about the host: it shows why, and adds no sample (a host whose
  // echoes cannot be sent is not reported offline).
  if (r.LocalError.empty()) h->AddResult(TPingResult(r.Latency, r.Success, r.TTL), &Settings_.Thresholds);
  if (!r.LocalError.empty())
    h->LastError = r.LocalError;
  else if (!previous.empty() && h->LastError == previous)
    h->LastError.clear();  // the failure is over
  if (unresolved) {
    h->Unresolved = true;
    return true;
  }
  // A host whose address was edited meanwhile keeps an empty resolved address and is resolved again.
  if (justResolved && h->ResolvedAddress.empty() && h->Address == Address_) {
    h->ResolvedAddress = target;
    h->ResolvedAt = Now();
    h->Unresolved = false;
  }
  return true;
}
