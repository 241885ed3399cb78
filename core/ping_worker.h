// THostPingThread: the thread that pings one host once per interval and hands the results to the manager.
//
// The cycle: read the interval and the time-out from the settings, then the host's address under the manager
// lock; resolve the address once (the resolved address is kept in the host); send one echo with no lock held;
// add the result, the resolved address and the host's error under one taking of the lock; sleep for what is
// left of the interval. The loop ends by itself when its host is gone, disabled or paused, and at once when
// Stop is called, even while an echo is blocked. A failure inside a cycle, and an echo that could not be sent
// for a reason on this machine (no descriptor, no permission, no route, a link-local address without a zone),
// is kept in the host's LastError (cleared by the next cycle that gets past it) and written to standard error
// once, when the first thread meets it; the loop goes on. An echo that could not be sent adds no result.
#pragma once

#include "base/threads.h"
#include "core/host.h"
#include "core/ping_provider.h"

#include <cstdint>
#include <memory>
#include <string>

class THostManager;

class THostPingThread : public TThread {
 public:
  THostPingThread(THostManager& Manager, int32_t HostID, std::string Address,
                  std::unique_ptr<TPingProvider> Provider);
  ~THostPingThread() override;

  // Raises the terminated flag, wakes the sleep and cancels a blocked echo. Safe from any thread.
  void Stop();
  int32_t HostID() const { return HostID_; }

 protected:
  void Execute() override;

 private:
  // One cycle; false when the loop must end (host gone, disabled or paused). Interval receives the ping
  // interval in force.
  bool Cycle(int& Interval);
  // Writes a new failure text to standard error unless another ping thread already meets it (empty: the
  // thread's failure is over).
  void ReportFailure(const std::string& Text);
  // A cycle that raised: reported, and kept in the host's LastError.
  void Failed(const std::string& Text);

  THostManager& Manager_;
  const int32_t HostID_;
  std::string Address_;  // the host's address as last read; only the thread touches it
  std::unique_ptr<TPingProvider> Provider_;
  TEvent WakeEvent_{/*ManualReset=*/true, /*InitialState=*/false};
  // The settings as the thread last read them, kept while the store reports no change.
  struct TSettingsCache {
    const void* Store = nullptr;
    uint64_t Changes = 0;
    int Interval = 1000;
    int Timeout = 1000;
    TThresholdSettings Thresholds;
  };
  void ReadSettings();
  TSettingsCache Settings_;
  std::string LastReported_;  // the thread's failure in force; empty when none
};

// The stack of a ping thread. The deepest cycle (a name resolved through the system's resolver, an echo,
// the result added, a failure logged) touches about 16 KiB (bench/core measures it); the size leaves a wide
// margin for resolver modules, where a thread of the worker size would reserve 4 MiB of address space, 40
// GiB at ten thousand hosts.
constexpr size_t kPingThreadStackSize = 256 * 1024;

// The echo time-out of a cycle: the TIMEOUT setting, at most the interval, never negative.
int PingTimeoutFor(int Interval, int Timeout);
// How long a cycle that started at Start sleeps at Now: what is left of the interval (0 or less: none).
int64_t PingWaitFor(int Interval, uint64_t Start, uint64_t Now);
