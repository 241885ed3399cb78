// TDnsCache: reverse names of addresses, looked up once on a background thread and kept for the run.
//
// The route tracer asks for the name of every hop address it finds (Request) and the route view reads the
// names whenever it paints (Lookup). A look-up may take seconds, so it never runs on the caller's thread:
// Request only queues the address for the resolver thread and returns. Lookup gives an empty text until the
// answer is in, and also for an address that has no name; a failed look-up is cached like a found one and
// never retried.
//
// Locks: Lock guards the name table, the resolver's QueueLock guards its queue. The two are never held
// together and neither is held during a look-up, so Lookup never waits for the network.
#pragma once

#include "core/thread.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

class THostInfo;

// Makes the name look-up the resolver thread uses (NewHostInfo in the program; tests give their own).
using THostInfoFactory = std::function<std::unique_ptr<THostInfo>()>;

// The thread that drains the queue of addresses, one look-up at a time, in request order. Its table and its
// lock belong to the cache.
class TDnsResolverThread : public TWaitableThread {
 public:
  TDnsResolverThread(std::unordered_map<std::string, std::string>& Names, TMutex& Lock,
                     THostInfoFactory Factory);
  ~TDnsResolverThread() override;

  // Appends Address to the queue and wakes the thread.
  void Enqueue(const std::string& Address);

 protected:
  void Run() override;

 private:
  bool Known(const std::string& Address) EXCLUDES(Lock_);

  std::unordered_map<std::string, std::string>& Names_ GUARDED_BY(Lock_);
  TMutex& Lock_;
  THostInfoFactory Factory_;
  TMutex QueueLock_;
  std::deque<std::string> Queue_ GUARDED_BY(QueueLock_);
};

class TDnsCache {
 public:
  // Creates the table and starts the resolver thread.
  explicit TDnsCache(THostInfoFactory Factory = {});
  // Stops the resolver, waiting for a look-up in progress to return.
  ~TDnsCache();
  TDnsCache(const TDnsCache&) = delete;
  TDnsCache& operator=(const TDnsCache&) = delete;

  // The cached name of Address (an IPAddrToStr text); empty when it is not resolved yet, has no name, or was
  // never requested. Never queues a look-up.
  std::string Lookup(const std::string& Address) EXCLUDES(Lock_);
  // Queues Address for a look-up unless its answer is already cached. Returns at once. Requests made again
  // before the answer arrives cost no second look-up.
  void Request(const std::string& Address) EXCLUDES(Lock_);

 private:
  std::unordered_map<std::string, std::string> Names_ GUARDED_BY(Lock_);
  TMutex Lock_;
  std::unique_ptr<TDnsResolverThread> Resolver_;
};

// The process-wide cache, created (and its resolver started) on first use and freed when the program ends.
TDnsCache& GetDnsCache();
