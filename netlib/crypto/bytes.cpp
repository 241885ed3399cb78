// Byte-order, buffer and wiping helpers.
#include "netlib/crypto/bytes.h"

#include <string.h>

#include <cstring>

void SwapBytes32Array(const uint32_t* Source, uint32_t* Destination, int32_t Count) {
  for (int32_t I = 0; I < Count; ++I) Destination[I] = SwapBytes32(Source[I]);
}

void SwapBytes64Array(const uint64_t* Source, uint64_t* Destination, int32_t Count) {
  for (int32_t I = 0; I < Count; ++I) Destination[I] = SwapBytes64(Source[I]);
}

void XorIntoBuffer(void* Buffer, size_t WordIndex, const void* Data, size_t Count) {
  if (Buffer == nullptr) return;
  uint8_t* Dst = static_cast<uint8_t*>(Buffer) + 4 * WordIndex;
  const uint8_t* Src = static_cast<const uint8_t*>(Data);
  size_t I = 0;
  for (; I + 8 <= Count; I += 8) {
    uint64_t A, B;
    std::memcpy(&A, Dst + I, 8);
    std::memcpy(&B, Src + I, 8);
    A ^= B;
    std::memcpy(Dst + I, &A, 8);
  }
  for (; I < Count; ++I) Dst[I] ^= Src[I];
}

uint8_t ConstantTimeDiff(const void* A, const void* B, size_t Length) {
  const volatile uint8_t* P = static_cast<const volatile uint8_t*>(A);
  const volatile uint8_t* Q = static_cast<const volatile uint8_t*>(B);
  uint8_t Diff = 0;
  for (size_t I = 0; I < Length; ++I) Diff |= static_cast<uint8_t>(P[I] ^ Q[I]);
  return Diff;
}

void SecureZero(void* Data, size_t Size) {
  if (Data != nullptr && Size != 0) explicit_bzero(Data, Size);
}

void WipeWords(std::vector<uint32_t>& Words) {
  SecureZero(Words.data(), Words.size() * sizeof(uint32_t));
  std::vector<uint32_t>().swap(Words);
}

void WipeBytes(TBytes& Bytes) {
  SecureZero(Bytes.data(), Bytes.size());
  TBytes().swap(Bytes);
}

void WipeMemoryStream(TBytes* Stream) {
  if (Stream == nullptr || Stream->empty()) return;
  SecureZero(Stream->data(), Stream->size());
}
