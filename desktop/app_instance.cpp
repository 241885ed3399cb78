// The single-instance gate: start-up decision, hand-over delivery and the restart path.
#include "desktop/app_instance.h"

#include "base/format.h"
#include "base/hex.h"
#include "base/log.h"
#include "core/lang.h"
#include "desktop/app_instance_unix.h"
#include "netlib/crypto/crypto.h"

#include <unistd.h>
#include <wx/app.h>
#include <wx/toplevel.h>

#include <condition_variable>
#include <utility>

// What a queued delivery reaches: the instance while it lives. The lock is held while the handler runs, so
// the instance cannot be freed on another thread in the middle of it; it is recursive because the handler
// may free the instance itself.
struct TAppInstance::TGate {
  std::recursive_mutex M;
  TAppInstance* Owner = nullptr;
};

namespace {

// The hand-over a listener waits for: done once the queued call has run or was dropped unrun.
struct TDelivery {
  std::mutex M;
  std::condition_variable Cv;
  bool Done = false;
  void Finish() {
    {
      // Done changes under the mutex, so a waiter cannot miss the change between testing the flag
      // and going to sleep.
      std::lock_guard<std::mutex> lock(M);
      Done = true;
    }
    Cv.notify_all();
  }
};

// Finishes the delivery when the queued call is destroyed, whether it ran or the dispatcher dropped it.
struct TFinishOnRelease {
  std::shared_ptr<TDelivery> Delivery;
  ~TFinishOnRelease() { Delivery->Finish(); }
};

std::unique_ptr<TAppInstance>& Instance() {
  static std::unique_ptr<TAppInstance> instance;
  return instance;
}

}  // namespace

std::string HandOverBytes(const std::vector<std::string>& Args) {
  std::string bytes;
  // HandOverArgs gives back the same entries only if none contains a CR or LF, since such an entry
  // would be split there.
  for (const std::string& a : Args) {
    bytes += a;
    bytes += "\r\n";
  }
  return bytes;
}

std::vector<std::string> HandOverArgs(std::string_view Bytes) {
  std::vector<std::string> args;
  size_t start = 0;
  for (size_t i = 0; i < Bytes.size(); ++i) {
    if (Bytes[i] != '\r' && Bytes[i] != '\n') continue;
    args.emplace_back(Bytes.substr(start, i - start));
    // Skips the LF of a CR LF pair so that it counts as one break. Breaks in a row do yield empty
    // entries: "a\r\n\r\nb" gives "a", "" and "b".
    if (Bytes[i] == '\r' && i + 1 < Bytes.size() && Bytes[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < Bytes.size()) args.emplace_back(Bytes.substr(start));
  return args;
}

bool HasRestartSwitch(const std::vector<std::string>& Args) {
  for (const std::string& a : Args)
    if (a == "/restart" || a == "-restart") return true;
  return false;
}

std::string AppInstanceId(std::string_view ProgramPath) {
  return HexText(HashBytes(haMd5, TBytes(ProgramPath.begin(), ProgramPath.end())), /*Lower=*/true);
}

std::string ProgramPath() {
  std::string path(4096, '\0');
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return {};
    // readlink cuts a long path without an error, so a result that fills the buffer may be
    // incomplete. Only a shorter one is accepted; otherwise the buffer doubles, from 4096 to 8192
    // and so on, and the link is read again.
    if (static_cast<size_t>(n) < path.size()) {
      path.resize(static_cast<size_t>(n));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

TAppInstance::TAppInstance(std::string Id) : Id_(std::move(Id)), Gate_(std::make_shared<TGate>()) {
  Gate_->Owner = this;
}

TAppInstance::~TAppInstance() {
  // Here StopListener resolves to this class's version, as the derived part is already gone. Once
  // the threads have ended, clearing Owner under the gate's lock waits for a handler running on
  // another thread and turns calls still queued into no-ops.
  StopThreads();
  std::lock_guard<std::recursive_mutex> lock(Gate_->M);
  Gate_->Owner = nullptr;
}

void TAppInstance::StopThreads() {
  // The lock thread goes first because its TryAcquire may start a listener; in the other order a
  // new listener could appear after the old one was stopped. Both pointers are reset, so a second
  // call does nothing.
  if (LockThread_) {
    LockThread_->TerminateAndWait();
    LockThread_.reset();
  }
  StopListener();
}

void TAppInstance::SetDispatcher(TCallDispatcher Dispatcher) {
  std::lock_guard<std::mutex> lock(M_);
  Dispatcher_ = std::move(Dispatcher);
}

void TAppInstance::DoMessage(const std::vector<std::string>& Args) {
  if (OnMessage) OnMessage(*this, Args);
}

void TAppInstance::StopListener() {
  if (!Listener_) return;
  Listener_->TerminateAndWait();
  Listener_.reset();
}

void TAppInstance::StartListener(std::unique_ptr<TAppInstanceThread> Thread) {
  Listener_ = std::move(Thread);
  if (!Listener_->Start()) LogError("single instance", "the hand-over listener could not be started");
}

void TAppInstance::Activate() {
  if (!wxTheApp) return;
  wxWindow* top = wxTheApp->GetTopWindow();
  if (!top) return;
  if (auto* frame = dynamic_cast<wxTopLevelWindow*>(top); frame && frame->IsIconized()) frame->Iconize(false);
  top->Show();
  top->Raise();
}

void TAppInstance::StartLockAcquire() {
  // Set before the thread starts, so the caller sees a primary copy at once, whether or not the
  // lock is ever obtained.
  SetPrimary();
  LockThread_ = std::make_unique<TLockAcquireThread>(*this);
  if (!LockThread_->Start()) {
    LockThread_.reset();
    SetGuardError("the thread that waits for the instance lock could not be started");
  }
}

std::string TAppInstance::GuardError() const {
  std::lock_guard<std::mutex> lock(M_);
  return GuardError_;
}

void TAppInstance::SetGuardError(std::string Error) {
  std::lock_guard<std::mutex> lock(M_);
  GuardError_ = std::move(Error);
}

std::string TAppInstance::GuardErrorText() const {
  const std::string error = GuardError();
  if (error.empty()) return {};
  return Format(
      GetLanguage().Translate("The program cannot make sure that only one copy of it runs (%s). Starting "
                              "it again may open a second copy."),
      {error});
}

void TAppInstance::Deliver(std::vector<std::string> Args, const std::function<bool()>& Stop) {
  TCallDispatcher dispatcher;
  {
    // The dispatcher is copied under the lock but called outside it, so code it runs can take M_
    // itself, as GuardError does.
    std::lock_guard<std::mutex> lock(M_);
    dispatcher = Dispatcher_;
  }
  if (!dispatcher) dispatcher = GuiDispatcher();
  if (!dispatcher) {
    LogError("single instance", "a hand-over arrived before the GUI could take it; dropped");
    return;
  }
  auto delivery = std::make_shared<TDelivery>();
  {
    // The queued call must hold the last reference to this object, because its release is what
    // marks the delivery done. The enclosing block drops the local reference before the wait
    // below; without it, Done would stay false and the wait would last until Stop.
    auto release = std::make_shared<TFinishOnRelease>(TFinishOnRelease{delivery});
    std::shared_ptr<TGate> gate = Gate_;
    try {
      dispatcher([gate, release, args = std::move(Args)] {
        std::lock_guard<std::recursive_mutex> lock(gate->M);
        // The call owns a share of the gate, not of the instance, so it can run after the instance
        // is freed and then finds Owner null.
        if (gate->Owner) gate->Owner->DoMessage(args);
      });
    } catch (const std::exception& e) {
      LogError("single instance", std::string("a hand-over could not be queued: ") + e.what());
      return;
    }
  }
  // One message at a time: the next connection is taken once the GUI thread has handled this one.
  std::unique_lock<std::mutex> lock(delivery->M);
  while (!delivery->Done && !Stop()) delivery->Cv.wait_for(lock, std::chrono::milliseconds(50));
}

// Joined here, while Wake_ and this class's TerminateRequested still exist; the base destructor
// would come too late for both.
TLockAcquireThread::~TLockAcquireThread() { TerminateAndWait(); }

void TLockAcquireThread::Execute() {
  while (!Terminated()) {
    if (Owner.TryAcquire()) return;
    // TryAcquire returns false both for a lock held elsewhere and for one that cannot be made; the
    // error text tells them apart, and only the first is worth another try.
    if (!Owner.GuardError().empty()) return;  // no lock can ever be made here
    // Terminating sets the event, so a stop request does not have to sit out the 50 ms.
    Wake_.WaitFor(50);
  }
}

TAppInstance* SingleInstance() { return Instance().get(); }

TAppInstance& StartSingleInstance(const std::vector<std::string>& Args) {
  const std::string path = ProgramPath();
  Instance() = std::make_unique<TPlatformAppInstance>(AppInstanceId(path));
  TAppInstance& instance = *Instance();
  // Handled before the ordinary path, which could find the previous copy still holding the lock
  // and hand the arguments to it.
  if (HasRestartSwitch(Args)) {
    instance.StartLockAcquire();
    return instance;
  }
  // With a guard error no other copy is known to run, so there is nobody to hand over to and this
  // process goes on as primary.
  if (!instance.TryAcquire() && instance.GuardError().empty()) {
    std::vector<std::string> all{path};
    all.insert(all.end(), Args.begin(), Args.end());
    instance.SendToPrimary(all);
  }
  return instance;
}

// Joins the threads through the destructor. The pointer is cleared before the object is destroyed,
// so SingleInstance already returns null while that happens.
void FreeSingleInstance() { Instance().reset(); }
