// The reverse-name cache and its resolver thread.
#include "core/dns_cache.h"

#include "base/log.h"
#include "core/ip_addr.h"
#include "core/net_util.h"

#include <exception>
#include <utility>

// Resolves addresses to names away from the caller's thread and remembers each answer, empty ones
// included. A request passes from the cache's table check to the thread's queue, then through a
// look-up, and its answer lands in the table that Lookup reads. The thread works on that table and
// its lock by reference, so it has to be stopped before they are destroyed.
TDnsResolverThread::TDnsResolverThread(std::unordered_map<std::string, std::string>& Names, TMutex& Lock,
                                       THostInfoFactory Factory)
    : TWaitableThread("dns resolver"), Names_(Names), Lock_(Lock), Factory_(std::move(Factory)) {
  if (!Factory_) Factory_ = NewHostInfo;
}

TDnsResolverThread::~TDnsResolverThread() { TerminateAndWait(); }

void TDnsResolverThread::Enqueue(const std::string& Address) {
  {
    TLockGuard g(QueueLock_);
    Queue_.push_back(Address);
  }
  WakeEvent.SetEvent();
}

bool TDnsResolverThread::Known(const std::string& Address) {
  TLockGuard g(Lock_);
  return Names_.contains(Address);
}

void TDnsResolverThread::Run() {
  const std::unique_ptr<THostInfo> info = Factory_();
  while (!Terminated()) {
    WakeEvent.WaitFor();
    if (Terminated()) break;
    // One wake can stand for several queued addresses, so the queue is drained completely before
    // the next wait.
    while (!Terminated()) {
      std::string address;
      {
        TLockGuard g(QueueLock_);
        if (Queue_.empty()) break;
        address = std::move(Queue_.front());
        Queue_.pop_front();
      }
      // Request checks the table but not the queue, so an address can be queued twice; the second
      // copy ends here.
      if (Known(address)) continue;
      // No lock is held here: the look-up may take seconds.
      std::string name;
      TIPAddr addr;
      try {
        // A text that does not parse as an address skips the look-up and is stored with an empty
        // name.
        if (TryParseIPAddr(address, addr) && !info->ReverseLookup(addr, name, /*ShortName=*/false))
          name.clear();
      } catch (const std::exception& e) {
        // A broken look-up counts as one without a name; the next address still gets its turn.
        LogError("dns resolver", e.what());
        name.clear();
      }
      TLockGuard g(Lock_);
      Names_[address] = std::move(name);
    }
  }
}

TDnsCache::TDnsCache(THostInfoFactory Factory)
    : Resolver_(std::make_unique<TDnsResolverThread>(Names_, Lock_, std::move(Factory))) {
  Resolver_->Start();
}

TDnsCache::~TDnsCache() { Resolver_.reset(); }

std::string TDnsCache::Lookup(const std::string& Address) {
  TLockGuard g(Lock_);
  const auto it = Names_.find(Address);
  return it == Names_.end() ? std::string() : it->second;
}

void TDnsCache::Request(const std::string& Address) {
  {
    TLockGuard g(Lock_);
    if (Names_.contains(Address)) return;
  }
  Resolver_->Enqueue(Address);
}

TDnsCache& GetDnsCache() {
  static TDnsCache cache;
  return cache;
}
