// Thread bases for loops that sleep between rounds and must wake at once when asked to stop.
#pragma once

#include "base/threads.h"

#include <string>

// A thread whose loop (Run) waits on WakeEvent between rounds; Terminate sets the event, so the loop wakes
// at once and sees Terminated(). An exception that escapes Run is written to standard error and ends the
// thread. A derived class must call TerminateAndWait() in its destructor (its members die before this base).
class TWaitableThread : public TThread {
 public:
  explicit TWaitableThread(std::string Name = {}) : TThread(kWorkerStackSize, std::move(Name)) {}

 protected:
  void TerminateRequested() override { WakeEvent.SetEvent(); }
  void Execute() override;
  virtual void Run() = 0;

  TEvent WakeEvent{/*ManualReset=*/false, /*InitialState=*/false};
};

// The same base under the name the desktop services' threads derive from.
class TSignalledThread : public TWaitableThread {
 public:
  using TWaitableThread::TWaitableThread;
};
