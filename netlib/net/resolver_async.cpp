// Worker threads, queue and release rules of the asynchronous resolver.
#include "netlib/net/resolver_async.h"

#include "base/threads.h"
#include "netlib/net/sys.h"

#include <algorithm>

// Moves blocking host look-ups off the calling thread. Resolve registers a handle and queues a raw
// pointer to it, a worker runs the look-up and writes the outcome back, and Status and
// TakeEndpoints read it under the same lock. Handles_ owns a queued request until FreeHandle,
// while a literal's handle has no resolver and belongs to the caller alone. Busy_ and Released_
// decide whether Release or the worker frees a handle. The thread class only runs WorkerLoop, and
// its destructor waits for that loop to end.
class TVantroResolverThread : public TThread {
 public:
  explicit TVantroResolverThread(TVantroAsyncResolver* Resolver)
      : TThread(kWorkerStackSize, "resolver"), Resolver_(Resolver) {}
  ~TVantroResolverThread() override { WaitFor(); }

 protected:
  void Execute() override { Resolver_->WorkerLoop(); }

 private:
  TVantroAsyncResolver* Resolver_;
};

namespace {

bool IsLiteralHost(const std::string& Host) {
  // The colon test comes first, so "example:80" also counts as a literal and is answered inline,
  // never by a worker.
  return !Host.empty() && (Host.find(':') != std::string::npos || SysIsIPLiteral(Host));
}

}  // namespace

TVantroAsyncResolver::TVantroAsyncResolver(int32_t ThreadCount, TLookupFn Lookup)
    : ThreadCount_(ThreadCount < 1 ? 1 : ThreadCount), Lookup_(std::move(Lookup)) {
  if (!Lookup_) Lookup_ = SysResolve;
}

TVantroAsyncResolver::~TVantroAsyncResolver() {
  {
    TLockGuard g(Lock_);
    Stopping_ = true;
  }
  if (WakeEvent_) WakeEvent_->SetEvent();
  // Wait without holding Lock_: a worker needs it to see Stopping_ and to store its last result,
  // so holding it here would deadlock.
  for (auto& t : Threads_) t->WaitFor();
  Threads_.clear();
  TLockGuard g(Lock_);
  Queue_.clear();
  Handles_.clear();
}

int TVantroAsyncResolver::StartedThreads() {
  TLockGuard g(Lock_);
  return static_cast<int>(Threads_.size());
}

int TVantroAsyncResolver::RegisteredHandles() {
  TLockGuard g(Lock_);
  return static_cast<int>(Handles_.size());
}

void TVantroAsyncResolver::StartWorkers() {
  if (!WakeEvent_) WakeEvent_ = std::make_unique<TEvent>(/*ManualReset=*/true, /*InitialState=*/false);
  while (static_cast<int32_t>(Threads_.size()) < ThreadCount_) {
    auto thread = std::make_unique<TVantroResolverThread>(this);
    // Threads started before a failure stay in the table, and the next call goes on from that
    // count.
    if (const int code = thread->TryStart(); code != 0)
      throw EVantroException("cannot start a name resolver thread (the system refused a new thread)", code);
    Threads_.push_back(std::move(thread));
  }
}

TVantroResolveHandle* TVantroAsyncResolver::Resolve(const std::string& Host, uint16_t Port, bool Datagram) {
  if (IsLiteralHost(Host)) {
    std::unique_ptr<TVantroResolveHandle> handle(new TVantroResolveHandle(nullptr, Host, Port, Datagram));
    TEndpointArray endpoints;
    const bool ok = SysResolve(Host, Port, Datagram, endpoints) == srOk && !endpoints.empty();
    handle->Status_ = ok ? kResolveResolved : kResolveFailed;
    if (ok) handle->Endpoints_ = std::move(endpoints);
    return handle.release();  // the caller's until Release
  }
  TVantroResolveHandle* raw;
  {
    TLockGuard g(Lock_);
    // Start workers before registering anything, so a failed start leaves no handle or queue entry
    // behind.
    StartWorkers();
    auto handle = std::unique_ptr<TVantroResolveHandle>(new TVantroResolveHandle(this, Host, Port, Datagram));
    raw = handle.get();
    Handles_.push_back(std::move(handle));
    Queue_.push_back(raw);
  }
  WakeEvent_->SetEvent();
  return raw;
}

uint8_t TVantroAsyncResolver::Status(const TVantroResolveHandle* Handle) {
  if (Handle == nullptr) return kResolveFailed;
  // No worker ever sees a literal's handle, so it is read without the lock.
  if (Handle->Resolver_ == nullptr) return Handle->Status_;
  TLockGuard g(Lock_);
  return Handle->Status_;
}

TEndpointArray TVantroAsyncResolver::TakeEndpoints(const TVantroResolveHandle* Handle) {
  if (Handle == nullptr) return {};
  if (Handle->Resolver_ == nullptr) return Handle->Endpoints_;
  TLockGuard g(Lock_);
  return Handle->Endpoints_;
}

void TVantroAsyncResolver::FreeHandle(TVantroResolveHandle* Handle) {
  auto it = std::find_if(Handles_.begin(), Handles_.end(), [&](const auto& h) { return h.get() == Handle; });
  if (it != Handles_.end()) Handles_.erase(it);
}

void TVantroAsyncResolver::Release(TVantroResolveHandle* Handle) {
  if (Handle == nullptr) return;
  if (Handle->Resolver_ == nullptr) {
    std::unique_ptr<TVantroResolveHandle>{Handle};  // a literal's handle: ours again, and gone
    return;
  }
  TLockGuard g(Lock_);
  // Drop the queue entry first, since Queue_ holds raw pointers and a worker must not pick up a
  // freed handle.
  auto q = std::find(Queue_.begin(), Queue_.end(), Handle);
  if (q != Queue_.end()) Queue_.erase(q);
  if (Handle->Busy_) {
    Handle->Released_ = true;
    return;
  }
  FreeHandle(Handle);
}

void TVantroAsyncResolver::WorkerLoop() {
  for (;;) {
    TVantroResolveHandle* job = nullptr;
    std::string host;
    uint16_t port = 0;
    bool datagram = false;
    {
      TLockGuard g(Lock_);
      if (Stopping_) return;
      if (Queue_.empty()) {
        // Reset under the lock, after finding the queue empty. Resolve pushes under the same lock
        // and signals afterwards, so a new request's signal cannot be lost to this reset.
        WakeEvent_->ResetEvent();
      } else {
        job = Queue_.front();
        Queue_.erase(Queue_.begin());
        job->Busy_ = true;
        // Copy the request so that the look-up reads nothing from the handle while the lock is
        // free.
        host = job->Host_;
        port = job->Port_;
        datagram = job->Datagram_;
      }
    }
    if (job == nullptr) {
      WakeEvent_->WaitFor(1000);
      continue;
    }
    TEndpointArray endpoints;
    bool ok = false;
    try {
      ok = Lookup_(host, port, datagram, endpoints) == srOk && !endpoints.empty();
    } catch (...) {
      ok = false;  // a failed look-up whatever the reason; the requester reports its own text
    }
    TLockGuard g(Lock_);
    job->Busy_ = false;
    job->Status_ = ok ? kResolveResolved : kResolveFailed;
    if (ok) job->Endpoints_ = std::move(endpoints);
    // Release left this handle to the worker, so job must not be touched after this line.
    if (job->Released_) FreeHandle(job);
  }
}
