// Byte-order, buffer and wiping helpers.
#include "netlib/crypto/bytes.h"

#include <string.h>

#include <cstring>

// Swaps, XORs and compares caller-owned memory in place, and wipes buffers through SecureZero; the
// wiping functions differ in whether the storage is then released, emptied or left at full size.
void SwapBytes32Array(const uint32_t* Source, uint32_t* Destination, int32_t Count) {
  for (int32_t i = 0; i < Count; ++i) Destination[i] = SwapBytes32(Source[i]);
}

void SwapBytes64Array(const uint64_t* Source, uint64_t* Destination, int32_t Count) {
  for (int32_t i = 0; i < Count; ++i) Destination[i] = SwapBytes64(Source[i]);
}

void XorIntoBuffer(void* Buffer, size_t WordIndex, const void* Data, size_t Count) {
  if (Buffer == nullptr) return;
  uint8_t* dst = static_cast<uint8_t*>(Buffer) + 4 * WordIndex;
  const uint8_t* src = static_cast<const uint8_t*>(Data);
  size_t i = 0;
  // A Count of 13 takes one 8-byte pass and leaves i at 8, so the tail loop handles the last 5
  // bytes.
  for (; i + 8 <= Count; i += 8) {
    uint64_t a, b;
    // memcpy keeps the 8-byte access valid at any alignment.
    std::memcpy(&a, dst + i, 8);
    std::memcpy(&b, src + i, 8);
    a ^= b;
    std::memcpy(dst + i, &a, 8);
  }
  for (; i < Count; ++i) dst[i] ^= src[i];
}

uint8_t ConstantTimeDiff(const void* A, const void* B, size_t Length) {
  // volatile makes the compiler perform each read, so it cannot stop early once diff is nonzero.
  const volatile uint8_t* p = static_cast<const volatile uint8_t*>(A);
  const volatile uint8_t* q = static_cast<const volatile uint8_t*>(B);
  uint8_t diff = 0;
  for (size_t i = 0; i < Length; ++i) diff |= static_cast<uint8_t>(p[i] ^ q[i]);
  return diff;
}

void SecureZero(void* Data, size_t Size) {
  if (Data != nullptr && Size != 0) explicit_bzero(Data, Size);
}

void WipeWords(std::vector<uint32_t>& Words) {
  SecureZero(Words.data(), Words.size() * sizeof(uint32_t));
  // The temporary takes the old storage and frees it; clear() would keep the capacity.
  std::vector<uint32_t>().swap(Words);
}

void WipeBytes(TBytes& Bytes) {
  SecureZero(Bytes.data(), Bytes.size());
  TBytes().swap(Bytes);
}

void ClearBytes(TBytes& Bytes) {
  // Must precede clear(), after which size() is 0 and nothing would be zeroed.
  SecureZero(Bytes.data(), Bytes.size());
  Bytes.clear();
}

void WipeMemoryStream(TBytes* Stream) {
  if (Stream == nullptr || Stream->empty()) return;
  SecureZero(Stream->data(), Stream->size());
}
