// TAppInstance: one running copy of the program per user session and program path, and the hand-over of a
// later start's command line to it.
//
// The first start takes the instance lock and listens for hand-overs; a later start of the same program
// file in the same session finds the lock taken, sends its command line to the running copy and ends
// without a window. A start with the switch "/restart" or "-restart" (the program restarts itself that way
// after a change of language) skips the hand-over: it runs its GUI at once and takes the lock in the
// background as soon as the previous copy has let it go.
//
// The decision is made by StartSingleInstance before the GUI exists, so a second start needs no display.
// When the lock cannot be made at all (no private runtime folder, no permission), the start runs as the
// primary copy without the guard, and GuardErrorText says why.
//
// Wire format of one hand-over (one connection, one message): the sender's program path and then its
// arguments, each followed by CR LF (the last one too), as bytes; no header and no reply.
#pragma once

#include "base/threads.h"
#include "core/call_queue.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class TAppInstance;
class TAppInstanceThread;
class TLockAcquireThread;

using TAppInstanceMessageEvent =
    std::function<void(TAppInstance& Sender, const std::vector<std::string>& Args)>;

// The bytes of a hand-over: every entry followed by CR LF.
std::string HandOverBytes(const std::vector<std::string>& Args);
// The entries of a hand-over: the text split at every line break (CR LF, a lone LF or a lone CR); a final
// line break yields no empty entry. Bytes are kept as they are (file names need not be UTF-8).
std::vector<std::string> HandOverArgs(std::string_view Bytes);
// True when an argument after the program path is the restart switch: "/restart" or "-restart", in
// exactly these lower-case letters.
bool HasRestartSwitch(const std::vector<std::string>& Args);
// The identity of a program file: the lower-case hexadecimal MD5 digest (32 digits) of its full path.
std::string AppInstanceId(std::string_view ProgramPath);
// The full path of the running executable.
std::string ProgramPath();

// States and the functions that change them:
//   secondary (IsPrimary false, no threads) --TryAcquire true--> primary holding the lock (listener runs)
//   secondary --StartLockAcquire--> primary waiting for the lock (lock-acquire thread retries every 50 ms)
//       --TryAcquire true on that thread--> primary holding the lock
//   secondary or waiting --TryAcquire fails with a GuardError--> primary without a guard
// IsPrimary never goes back to false. The listener and lock-acquire threads are stopped and joined by the
// destructor (lock-acquire first), so nothing outlives the object; a hand-over queued to the GUI thread
// after that is dropped.
class TAppInstance {
 public:
  explicit TAppInstance(std::string Id);
  virtual ~TAppInstance();
  TAppInstance(const TAppInstance&) = delete;
  TAppInstance& operator=(const TAppInstance&) = delete;

  const std::string& Id() const { return Id_; }
  bool IsPrimary() const { return IsPrimary_.load(std::memory_order_acquire); }

  // The hand-over handler, run on the GUI thread with the received entries; set once by the program entry
  // right after the main form exists. A message that arrives while it is empty is dropped.
  TAppInstanceMessageEvent OnMessage;
  // How the listener reaches the GUI thread; GuiDispatcher() when none is set. Set before the lock is taken.
  void SetDispatcher(TCallDispatcher Dispatcher);

  // Runs OnMessage with this instance when it is set.
  virtual void DoMessage(const std::vector<std::string>& Args);
  // Stops and joins the listener thread; no more hand-overs are received.
  virtual void StopListener();
  // Takes the instance lock and starts listening. False when another copy holds the lock, or when no lock
  // can be made at all: then GuardError says why and IsPrimary is true, for the program runs unguarded.
  virtual bool TryAcquire() = 0;
  // Hands the entries to the primary copy; false when it could not be reached or did not take them.
  virtual bool SendToPrimary(const std::vector<std::string>& Args) = 0;
  // Shows this process's main window (restored from minimised) and brings it to the front.
  virtual void Activate();
  // The restart path: IsPrimary at once, the lock taken in the background.
  void StartLockAcquire();

  // Empty while the lock guards this copy (or is being waited for); otherwise why it could not be made.
  std::string GuardError() const;
  // GuardError as a sentence for the user, in the current language; empty when there is none.
  std::string GuardErrorText() const;
  // True once this process holds the lock (false on the restart path until it gets it).
  bool HoldsLock() const { return HoldsLock_.load(std::memory_order_acquire); }

 protected:
  friend class TAppInstanceThread;
  friend class TLockAcquireThread;

  void SetPrimary() { IsPrimary_.store(true, std::memory_order_release); }
  void SetHoldsLock() { HoldsLock_.store(true, std::memory_order_release); }
  void SetGuardError(std::string Error);
  // Starts Thread as the listener (owned from now on).
  void StartListener(std::unique_ptr<TAppInstanceThread> Thread);
  // Hands Args to the GUI thread and waits until the handler has run there, the call was dropped, or
  // Stop says to give up. Runs on the listener thread.
  void Deliver(std::vector<std::string> Args, const std::function<bool()>& Stop);
  // Stops the threads; a derived destructor calls it before releasing what the threads use.
  void StopThreads();

 private:
  struct TGate;

  const std::string Id_;
  std::atomic<bool> IsPrimary_{false};
  std::atomic<bool> HoldsLock_{false};
  mutable std::mutex M_;
  std::string GuardError_;
  TCallDispatcher Dispatcher_;
  std::shared_ptr<TGate> Gate_;
  std::unique_ptr<TLockAcquireThread> LockThread_;
  std::unique_ptr<TAppInstanceThread> Listener_;
};

// The listener's thread base: the owner it delivers to. Created and freed by the owner.
class TAppInstanceThread : public TThread {
 public:
  explicit TAppInstanceThread(TAppInstance& Owner)
      : TThread(kWorkerStackSize, "instance-listen"), Owner(Owner) {}

 protected:
  // Hands a received message to the owner's GUI thread and waits for it (see TAppInstance::Deliver).
  void Deliver(std::vector<std::string> Args) {
    Owner.Deliver(std::move(Args), [this] { return Terminated(); });
  }

  TAppInstance& Owner;
};

// The restart path's thread: tries to take the lock every 50 ms until it succeeds, the lock turns out
// impossible to make, or the owner stops it.
class TLockAcquireThread : public TThread {
 public:
  explicit TLockAcquireThread(TAppInstance& Owner)
      : TThread(kWorkerStackSize, "instance-lock"), Owner(Owner) {}
  ~TLockAcquireThread() override;

 protected:
  void Execute() override;
  void TerminateRequested() override { Wake_.SetEvent(); }

 private:
  TAppInstance& Owner;
  TEvent Wake_;
};

// The process-wide instance: made by StartSingleInstance, null before it.
TAppInstance* SingleInstance();
// Makes the process-wide instance and decides, before the GUI starts, whether this process runs the
// program: the restart switch starts the restart path; otherwise the lock is taken, or, when another copy
// holds it, the arguments (with the program path as the first entry) are handed to it and IsPrimary stays
// false. Args are the command-line arguments after the program name.
TAppInstance& StartSingleInstance(const std::vector<std::string>& Args);
// Frees the process-wide instance (the program's end).
void FreeSingleInstance();
