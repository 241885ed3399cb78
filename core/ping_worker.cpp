// The per-host ping loop.
#include "core/ping_worker.h"

#include "base/date_time.h"
#include "base/format.h"
#include "base/log.h"
#include "core/host.h"
#include "core/host_manager.h"
#include "core/settings.h"

#include <algorithm>
#include <exception>

int PingTimeoutFor(int Interval, int Timeout) { return std::max(0, std::min(Timeout, Interval)); }

int64_t PingWaitFor(int Interval, uint64_t Start, uint64_t Now) {
  return static_cast<int64_t>(Interval) - static_cast<int64_t>(Now - Start);
}

THostPingThread::THostPingThread(THostManager& Manager, int32_t HostID, std::string Address,
                                 std::unique_ptr<TPingProvider> Provider)
    : TThread(kWorkerStackSize, Format("ping %d", {HostID})),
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

void THostPingThread::Execute() {
  while (!Terminated()) {
    const uint64_t start = GetTickCount64();
    int interval = 1000;
    try {
      if (!Cycle(interval)) return;
    } catch (const std::exception& e) {
      ReportFailure(e.what());
    } catch (...) {
      ReportFailure("unknown exception");
    }
    const int64_t wait = PingWaitFor(interval, start, GetTickCount64());
    if (wait > 0 && WakeEvent_.WaitFor(wait) == wrSignaled) return;
  }
}

void THostPingThread::ReportFailure(const std::string& Text) {
  // Written once per distinct failure, so that a failure repeating every second does not flood the log.
  if (Text != LastReported_) LogError(Format("ping thread of host %d", {HostID_}), Text);
  LastReported_ = Text;
  try {
    TLockGuard g(Manager_.LockObject());
    if (THost* h = Manager_.FindByID(HostID_)) h->LastError = Text;
  } catch (...) {
  }
}

bool THostPingThread::Cycle(int& Interval) {
  std::string target;
  int timeout;
  {
    TLockGuard g(Manager_.LockObject());
    THost* h = Manager_.FindByID(HostID_);
    if (!h || !h->Enabled || h->Paused) return false;
    TSettingsManager& settings = GetSettingsManager();
    Interval = settings.ReadInteger("PING_INTERVAL", 1000);
    timeout = PingTimeoutFor(Interval, settings.ReadInteger("TIMEOUT", 1000));
    target = h->ResolvedAddress;
    Address_ = h->Address;
  }

  bool justResolved = false;
  if (target.empty()) {
    TIPAddr addr;
    if (!Provider_->Resolve(Address_, addr)) {
      Manager_.AddResult(HostID_, TPingResult(-1, false, 0));
      TLockGuard g(Manager_.LockObject());
      if (THost* h = Manager_.FindByID(HostID_)) h->Unresolved = true;
      return true;
    }
    target = IPAddrToStr(addr);
    justResolved = true;
  }

  TPingProviderResult r;
  Provider_->PingHost(r, target, static_cast<uint32_t>(timeout));
  Manager_.AddResult(HostID_, TPingResult(r.Latency, r.Success, r.TTL));

  TLockGuard g(Manager_.LockObject());
  THost* h = Manager_.FindByID(HostID_);
  if (!h) return true;
  if (!LastReported_.empty()) {
    // The failure is over.
    if (h->LastError == LastReported_) h->LastError.clear();
    LastReported_.clear();
  }
  // A host whose address was edited meanwhile keeps an empty resolved address and is resolved again.
  if (justResolved && h->ResolvedAddress.empty() && h->Address == Address_) {
    h->ResolvedAddress = target;
    h->ResolvedAt = Now();
    h->Unresolved = false;
  }
  return true;
}
