// THostPingThread: the thread that pings one host once per interval and hands the results to the manager.
//
// The cycle: read the host's address, the interval and the time-out under the manager lock; resolve the
// address once (the resolved address is kept in the host); send one echo with no lock held; add the result
// under the lock; sleep for what is left of the interval. The loop ends by itself when its host is gone,
// disabled or paused, and at once when Stop is called, even while an echo is blocked. A failure inside a
// cycle is reported (standard error and the host's LastError) and the loop goes on.
#pragma once

#include "base/threads.h"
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
  void ReportFailure(const std::string& Text);

  THostManager& Manager_;
  const int32_t HostID_;
  std::string Address_;  // the host's address as last read; only the thread touches it
  std::unique_ptr<TPingProvider> Provider_;
  TEvent WakeEvent_{/*ManualReset=*/true, /*InitialState=*/false};
  std::string LastReported_;
};

// The echo time-out of a cycle: the TIMEOUT setting, at most the interval, never negative.
int PingTimeoutFor(int Interval, int Timeout);
// How long a cycle that started at Start sleeps at Now: what is left of the interval (0 or less: none).
int64_t PingWaitFor(int Interval, uint64_t Start, uint64_t Now);
