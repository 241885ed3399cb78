// TCheckSchedulerThread: the one thread that runs every host's extra probes (TCP connects, HTTP and HTTPS
// requests) on the asynchronous engine and hands their outcomes back to the hosts.
//
// The thread never touches hosts. Each turn of its loop it asks its hand-over (the host manager) for the
// probes that are due, starts them as requests on its own engine, services its two request managers, hands
// finished outcomes back and sleeps until the next due probe, deadline or poll event. The engine, the
// managers and every probe record belong to this thread; the only lock it ever takes is the one inside the
// hand-over's two calls.
//
// A probe's key (CheckJobKey) stays in Pending from its start until its result is handed over, so a probe
// still running is never started twice. Every failure of a probe becomes an outcome; a failure of the loop
// itself (a manager's service, the hand-over) is written to standard error, counted, and the loop goes on
// after a second's pause, so probes never stop silently.
//
// States: created (not started) -> Start() -> running (the loop) -> Terminate() wakes it -> finished; the
// engine, the managers and the probe records are freed when the loop ends (unfinished probes lose their
// results).
#pragma once

#include "core/host_check.h"
#include "core/thread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class TVantroAsyncEngine;
class TVantroAsyncRequestManager;
class TVantroHttpAsyncRequest;
class TVantroHttpsAsync;

// The key of a probe under way: the host identifier in the high 32 bits, the probe identifier (as an
// unsigned 32-bit value) in the low ones.
constexpr uint64_t CheckJobKey(int32_t HostID, int32_t CheckID) {
  return static_cast<uint64_t>(static_cast<uint32_t>(HostID)) << 32 | static_cast<uint32_t>(CheckID);
}

using TCheckPending = std::unordered_map<uint64_t, bool>;

// What the scheduler needs of the host manager. Both calls take the manager's lock themselves and do no
// input or output.
class TCheckHandOver {
 public:
  virtual ~TCheckHandOver() = default;
  // Appends one job per due probe whose key is not in Pending, moves the due times on, and lowers NextWait
  // (set to 2147483647 first) to the milliseconds until the earliest probe that is not due yet.
  virtual void CollectDueChecks(uint64_t NowTick, const TCheckPending& Pending, std::vector<TCheckJob>& Jobs,
                                int32_t& NextWait) = 0;
  // Stores each result in its probe; results of hosts or probes that no longer exist are dropped.
  virtual void ApplyCheckResults(const std::vector<TCheckProbeResult>& Results) = 0;
};

// The outcome of a failed connection, from the errno meaning: refused, timed out, anything else failed.
TCheckOutcome CheckOutcomeOfErrno(int32_t Code);

class TCheckSchedulerThread : public TWaitableThread {
 public:
  explicit TCheckSchedulerThread(TCheckHandOver& HandOver);
  ~TCheckSchedulerThread() override;

  // How many turns of the loop failed so far, and the last failure's text (diagnosis and tests).
  int LoopErrors() const { return LoopErrors_.load(); }
  std::string LastLoopError() const EXCLUDES(ErrorLock_);

  // Used by the probe records.
  struct THttpProbeState;
  void AddResult(const TCheckJob& Job, TCheckOutcome Outcome, int32_t StatusCode);

 protected:
  void Run() override;

 private:
  // One turn without the sleep; returns how long the loop may sleep.
  int32_t Turn(uint64_t& NextCollect);
  void StartJob(const TCheckJob& Job, uint64_t Now);
  void StartHttpProbe(const TCheckJob& Job, int32_t RedirectCount, uint64_t Deadline, const std::string& Url);
  std::unique_ptr<THttpProbeState> TakeState(TVantroHttpAsyncRequest* Request);
  void HttpProbeDone(TVantroHttpAsyncRequest* Request);
  void HttpProbeFailed(TVantroHttpAsyncRequest* Request);
  // The next URL of a redirect ("" for the same host, built from the job again); false when the response
  // gives no usable target.
  bool FollowLocation(TVantroHttpAsyncRequest* Request, THttpProbeState& State, std::string& NewUrl);
  void ReportLoopError(const std::string& Text) EXCLUDES(ErrorLock_);
  void FreeEngine();

  TCheckHandOver& HandOver_;
  std::unique_ptr<TVantroAsyncEngine> Engine_;
  std::unique_ptr<TVantroHttpsAsync> Http_;
  std::unique_ptr<TVantroAsyncRequestManager> TcpManager_;
  TCheckPending Pending_;
  std::vector<std::unique_ptr<THttpProbeState>> HttpStates_;
  std::vector<TCheckProbeResult> Results_;
  std::vector<TCheckJob> Jobs_;

  std::atomic<int> LoopErrors_{0};
  mutable TMutex ErrorLock_;
  std::string LastLoopError_ GUARDED_BY(ErrorLock_);
};
