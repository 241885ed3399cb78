// Host-name resolution on worker threads, so that the thread pumping the asynchronous engine never blocks.
//
// Resolve returns a handle at once. IP literals are answered on the spot without a worker; names are queued
// and looked up by worker threads in request order, and the requester polls Status from its steps.
// A queued handle goes pending -> busy (a worker took it) -> resolved or failed. Release hands the handle
// back: a queued one is dropped without a look-up, a busy one is marked released and freed by its worker
// when the look-up returns, any other is freed at once.
//
// Requests, status reads and releases come from one thread; Lock guards the queue, the handle list, the
// stopping flag and every handle's status, endpoints, busy and released flags. It is never held during a
// look-up. Destruction waits for a look-up in progress to return.
#pragma once

#include "base/threads.h"
#include "netlib/net/sys_types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TVantroAsyncResolver;
class TVantroResolverThread;
class TEvent;

constexpr uint8_t kResolvePending = 0;
constexpr uint8_t kResolveResolved = 1;
constexpr uint8_t kResolveFailed = 2;

class TVantroResolveHandle {
 public:
  TVantroResolveHandle(const TVantroResolveHandle&) = delete;
  TVantroResolveHandle& operator=(const TVantroResolveHandle&) = delete;

  // Null for a literal answered at once.
  TVantroAsyncResolver* Resolver() const { return Resolver_; }
  const std::string& Host() const { return Host_; }
  uint16_t Port() const { return Port_; }
  bool Datagram() const { return Datagram_; }

 private:
  friend class TVantroAsyncResolver;
  TVantroResolveHandle(TVantroAsyncResolver* Resolver, std::string Host, uint16_t Port, bool Datagram)
      : Resolver_(Resolver), Host_(std::move(Host)), Port_(Port), Datagram_(Datagram) {}

  TVantroAsyncResolver* Resolver_;
  std::string Host_;
  uint16_t Port_;
  bool Datagram_;
  uint8_t Status_ = kResolvePending;
  TEndpointArray Endpoints_;
  bool Busy_ = false;
  bool Released_ = false;
};

class TVantroAsyncResolver {
 public:
  // The blocking look-up a worker runs: SysResolve unless another is given (tests answer from a table).
  using TLookupFn = std::function<TSocketResult(const std::string& Host, uint16_t Port, bool Datagram,
                                                TEndpointArray& Out)>;

  // ThreadCount below 1 becomes 1. No thread starts before the first name is queued.
  explicit TVantroAsyncResolver(int32_t ThreadCount = 1, TLookupFn Lookup = {});
  TVantroAsyncResolver(const TVantroAsyncResolver&) = delete;
  TVantroAsyncResolver& operator=(const TVantroAsyncResolver&) = delete;
  // Stops the workers (waiting for a look-up in progress) and frees every handle still registered.
  ~TVantroAsyncResolver();

  // A new handle for Host and Port. A literal (an IPv4 or IPv6 address, or any text with ":") is resolved
  // on the calling thread and the handle belongs to nobody until Release. Never raises for network
  // reasons; raises EVantroException when no worker thread can be started.
  TVantroResolveHandle* Resolve(const std::string& Host, uint16_t Port, bool Datagram);
  // kResolvePending, kResolveResolved or kResolveFailed.
  uint8_t Status(const TVantroResolveHandle* Handle);
  // A copy of the addresses, in the order the system returned them.
  TEndpointArray TakeEndpoints(const TVantroResolveHandle* Handle);
  // The owner is done with the handle and must not touch it afterwards. Null is ignored.
  void Release(TVantroResolveHandle* Handle);

  int32_t ThreadCount() const { return ThreadCount_; }
  // Worker threads started so far.
  int StartedThreads();
  // Handles registered with a worker and not yet freed (queued, busy, finished but not released, or
  // released while busy).
  int RegisteredHandles();

 private:
  friend class TVantroResolverThread;
  void WorkerLoop();
  void StartWorkers() REQUIRES(Lock_);
  void FreeHandle(TVantroResolveHandle* Handle) REQUIRES(Lock_);

  // Guards the thread table, the handles and the queue (and the status, addresses and flags of every
  // registered handle, which the analysis cannot name).
  TMutex Lock_;
  std::unique_ptr<TEvent> WakeEvent_;
  std::vector<std::unique_ptr<TVantroResolverThread>> Threads_ GUARDED_BY(Lock_);
  std::vector<std::unique_ptr<TVantroResolveHandle>> Handles_ GUARDED_BY(Lock_);
  std::vector<TVantroResolveHandle*> Queue_ GUARDED_BY(Lock_);
  int32_t ThreadCount_;
  bool Stopping_ GUARDED_BY(Lock_) = false;
  TLookupFn Lookup_;
};
