// The only source of random bytes in the program: the operating system's generator (getrandom).
//
// A failing system generator is never replaced by another source: the caller gets the exception.
#pragma once

#include "base/bytes.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// Fills Count bytes with random data. Count 0 returns at once, even without a buffer; a negative Count raises
// EVantroCryptoError "Random byte count must not be negative"; a null buffer "Random buffer must not be nil".
// The buffer is filled in chunks of at most 1 MiB, in order; a short read or an interrupted call continues
// where it stopped, any other failure raises "System entropy request failed" (bytes already filled stay).
void FillRandom(void* Buffer, int64_t Count);

// FillRandom on Array[Offset .. Offset + Count); "Random buffer range is out of bounds" when the range does
// not lie inside the array.
void FillRandomRange(TBytes& Array, int64_t Offset, int64_t Count);

// The random source as an object, for code that takes a source as a parameter.
class IRandomSource {
 public:
  virtual ~IRandomSource() = default;
  virtual void GetBytes(TBytes& Array, int64_t Offset, int64_t Count) = 0;
  virtual void GetBytes(void* Buffer, int64_t Count) = 0;
};

class TVantroCryptoSystemRandom : public IRandomSource {
 public:
  void GetBytes(TBytes& Array, int64_t Offset, int64_t Count) override {
    FillRandomRange(Array, Offset, Count);
  }
  void GetBytes(void* Buffer, int64_t Count) override { FillRandom(Buffer, Count); }
};

// The process-wide system random source, created on first use.
IRandomSource& SystemRandomSource();

// The system call behind FillRandom, with getrandom's contract (bytes written, or -1 with errno). Tests swap
// in their own to count calls or inject failures; returns the previous one.
using TRandomSyscall = ssize_t (*)(void* Buffer, size_t Length, unsigned Flags);
TRandomSyscall SetRandomSyscall(TRandomSyscall Syscall);
