// Open-file limit and futex hash size of the process.
#include "core/process_limits.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <algorithm>
#include <bit>
#include <mutex>

// The per-process futex hash of newer kernels (the constants of linux/prctl.h, which older headers lack).
#ifndef PR_FUTEX_HASH
#define PR_FUTEX_HASH 78
#define PR_FUTEX_HASH_SET_SLOTS 1
#define PR_FUTEX_HASH_GET_SLOTS 2
#endif

size_t RaiseOpenFileLimit() {
  static std::once_flag once;
  std::call_once(once, [] {
    rlimit l{};
    if (getrlimit(RLIMIT_NOFILE, &l) == 0 && l.rlim_cur < l.rlim_max) {
      l.rlim_cur = l.rlim_max;
      setrlimit(RLIMIT_NOFILE, &l);
    }
  });
  rlimit l{};
  if (getrlimit(RLIMIT_NOFILE, &l) != 0) return 0;
  return l.rlim_cur == RLIM_INFINITY ? SIZE_MAX : static_cast<size_t>(l.rlim_cur);
}

bool SizeFutexHash(size_t Threads) {
  // Four slots per thread, as the kernel's own sizing gives small processes, in a power of two; the
  // kernel caps what it cannot give.
  const size_t slots = std::bit_ceil(std::clamp<size_t>(Threads * 4, 16, size_t{1} << 20));
  const int current = prctl(PR_FUTEX_HASH, PR_FUTEX_HASH_GET_SLOTS, 0, 0, 0);
  if (current < 0) return false;  // no per-process hash here
  if (static_cast<size_t>(current) >= slots) return true;
  return prctl(PR_FUTEX_HASH, PR_FUTEX_HASH_SET_SLOTS, slots, 0, 0) == 0;
}
