// System randomness through getrandom.
#include "netlib/crypto/rng.h"

#include "netlib/crypto/support.h"

#include <sys/random.h>

#include <atomic>
#include <cerrno>

namespace {

// Fills memory with bytes from getrandom, called through an atomic pointer that SetRandomSyscall
// can swap. FillRandomRange checks its bounds and ends in FillRandom, which loops in chunks until
// the count is met or throws.
constexpr size_t kMaxChunk = 1048576;

std::atomic<TRandomSyscall> g_Syscall{&getrandom};

}  // namespace

TRandomSyscall SetRandomSyscall(TRandomSyscall Syscall) {
  // Null puts getrandom back, so the stored pointer is never null.
  return g_Syscall.exchange(Syscall != nullptr ? Syscall : &getrandom);
}

void FillRandom(void* Buffer, int64_t Count) {
  if (Count < 0) throw EVantroCryptoError(seInternalError, "Random byte count must not be negative");
  if (Count == 0) return;
  if (Buffer == nullptr) throw EVantroCryptoError(seInternalError, "Random buffer must not be nil");
  // Read once, so a swap during the loop affects only later calls.
  const TRandomSyscall syscall = g_Syscall.load();
  uint8_t* p = static_cast<uint8_t*>(Buffer);
  uint64_t left = static_cast<uint64_t>(Count);
  while (left > 0) {
    const size_t chunk = left < kMaxChunk ? static_cast<size_t>(left) : kMaxChunk;
    const ssize_t got = syscall(p, chunk, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw EVantroCryptoError(seInternalError, "System entropy request failed");
    }
    // Zero would loop forever, and more than chunk would move p and left past the end.
    if (got == 0 || static_cast<size_t>(got) > chunk)
      throw EVantroCryptoError(seInternalError, "System entropy request failed");
    p += got;
    left -= static_cast<uint64_t>(got);
  }
}

void FillRandomRange(TBytes& Array, int64_t Offset, int64_t Count) {
  // Both values are non-negative by now, so their unsigned sum cannot wrap.
  if (Offset < 0 || Count < 0 || static_cast<uint64_t>(Offset) + static_cast<uint64_t>(Count) > Array.size())
    throw EVantroCryptoError(seInternalError, "Random buffer range is out of bounds");
  if (Count == 0) return;
  FillRandom(Array.data() + Offset, Count);
}

IRandomSource& SystemRandomSource() {
  static TVantroCryptoSystemRandom source;
  return source;
}
