// TLS versions and the byte queue.
#include "netlib/tls/types.h"

#include "netlib/crypto/bytes.h"
#include "netlib/tls/messages.h"
#include "netlib/tls/protocol_numbers.h"

#include <algorithm>
#include <cstring>

namespace {
// Maps version bytes to wire values and implements a byte queue over one contiguous buffer that
// wipes what leaves it. Appends make room first and then copy in at the tail. Reads copy out from
// the head and go through Discard, which zeroes the bytes and advances the head. Room is found in
// the free tail, then by sliding queued bytes to the front, and last by reallocating through
// GrowSecretStorage.
constexpr int64_t kMaxSize = 2147483647;
}  // namespace

uint16_t TlsVersionWire(TVantroTlsVersion Version) {
  switch (Version) {
    case tvTls12:
      return pvTls12;
    case tvTls13:
      return pvTls13;
    case tvTls11:
      return pvTls11;
    case tvTls10:
      return pvTls10;
    default:
      return 0;
  }
}

void GrowSecretStorage(TBytes& Storage, int64_t Used, int64_t Needed, int64_t Minimum,
                       int64_t DoublingLimit) {
  const int64_t capacity = static_cast<int64_t>(Storage.size());
  if (capacity >= Needed) return;
  int64_t target = capacity < Minimum ? Minimum : capacity;
  while (target < Needed) {
    if (target > DoublingLimit) {
      target = Needed;
      break;
    }
    target *= 2;
  }
  TBytes grown(static_cast<size_t>(target), 0);
  if (Used > 0) std::memcpy(grown.data(), Storage.data(), static_cast<size_t>(Used));
  // The wipe has to follow the copy, and it precedes the move so that the old block does not go
  // back to the allocator with its contents.
  WipeBytes(Storage);
  Storage = std::move(grown);
}

TVantroTlsByteQueue::~TVantroTlsByteQueue() { Clear(); }

void TVantroTlsByteQueue::EnsureRoom(int64_t N) {
  if (N < 0) RaiseTls("Negative TLS buffer growth", adInternalError);
  const int64_t count = Count();
  // Keeping the total within 2147483647 lets Head_ and Tail_ stay int32_t.
  if (count + N > kMaxSize) RaiseTls("TLS buffer size overflow", adInternalError);
  const int64_t capacity = static_cast<int64_t>(Data_.size());
  if (capacity - Tail_ >= N) return;
  // Compacting can avoid an allocation: with capacity 256, Head_ 200, Tail_ 250 and N 100, the 50
  // queued bytes move to the front, bytes 50 to 249 are zeroed, and 206 bytes are free.
  if (Head_ > 0) {
    std::memmove(Data_.data(), Data_.data() + Head_, static_cast<size_t>(count));
    SecureZero(Data_.data() + count, static_cast<size_t>(Tail_ - count));
    Head_ = 0;
    Tail_ = static_cast<int32_t>(count);
    if (capacity - Tail_ >= N) return;
  }
  // A minimum of 256 gives doubling a nonzero start; needing 1000 bytes goes 256, 512, 1024. The
  // limit stops a doubling that would pass kMaxSize.
  GrowSecretStorage(Data_, Tail_, count + N, /*Minimum=*/256, /*DoublingLimit=*/1073741823);
}

void TVantroTlsByteQueue::Append(const TBytes& Data, int64_t Offset, int64_t Count) {
  const int64_t len = static_cast<int64_t>(Data.size());
  // Comparing Count with len - Offset avoids the overflow that Offset + Count could cause.
  if (Offset < 0 || Count < 0 || Offset > len || Count > len - Offset)
    RaiseTls("TLS input range is out of bounds", adInternalError);
  if (Count == 0) return;
  Append(Data.data() + Offset, static_cast<size_t>(Count));
}

void TVantroTlsByteQueue::Append(const uint8_t* Data, size_t Count) {
  if (Count == 0) return;
  EnsureRoom(static_cast<int64_t>(Count));
  // Data must not point into this queue's own storage, because EnsureRoom may have moved or wiped
  // it.
  std::memcpy(Data_.data() + Tail_, Data, Count);
  Tail_ += static_cast<int32_t>(Count);
}

int32_t TVantroTlsByteQueue::Read(TBytes& Buf, int64_t Offset, int64_t Count) {
  const int64_t len = static_cast<int64_t>(Buf.size());
  if (Offset < 0 || Count < 0 || Offset > len || Count > len - Offset)
    RaiseTls("TLS output range is out of bounds", adInternalError);
  return Read(Buf.data() + Offset, static_cast<size_t>(Count));
}

int32_t TVantroTlsByteQueue::Read(uint8_t* Buf, size_t Count) {
  // A request larger than the queue gives a short read, and an empty queue gives 0 rather than an
  // error.
  const int32_t n = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(Count), this->Count()));
  if (n <= 0) return 0;
  std::memcpy(Buf, Data_.data() + Head_, static_cast<size_t>(n));
  Discard(n);
  return n;
}

TBytes TVantroTlsByteQueue::Peek(int64_t Offset, int64_t Count) const {
  const int64_t queued = this->Count();
  if (Offset < 0 || Count < 0 || Offset > queued || Count > queued - Offset)
    RaiseTls("TLS buffer range is out of bounds", adInternalError);
  const auto from = Data_.begin() + Head_ + static_cast<std::ptrdiff_t>(Offset);
  return TBytes(from, from + static_cast<std::ptrdiff_t>(Count));
}

uint8_t TVantroTlsByteQueue::PeekByte(int64_t Offset) const {
  if (Offset < 0 || Offset >= Count()) RaiseTls("TLS buffer offset is out of bounds", adInternalError);
  return Data_[static_cast<size_t>(Head_ + Offset)];
}

void TVantroTlsByteQueue::Discard(int64_t Count) {
  if (Count < 0 || Count > this->Count()) RaiseTls("TLS discard range is out of bounds", adInternalError);
  if (Count == 0) return;
  SecureZero(Data_.data() + Head_, static_cast<size_t>(Count));
  Head_ += static_cast<int32_t>(Count);
  // Rewinding an emptied queue makes the whole capacity available again without a move.
  if (Head_ == Tail_) Head_ = Tail_ = 0;
}

void TVantroTlsByteQueue::Clear() {
  WipeBytes(Data_);
  Head_ = Tail_ = 0;
}
