// Byte-order, buffer and wiping helpers shared by the hashes, ciphers, big integers and DER code.
//
// All helpers are stateless and allocate nothing; the wiping helpers release what they wipe. Stores that
// clear secrets go through SecureZero, which the optimiser may not remove.
#pragma once

#include "base/bytes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// x rotated left by n bits (n taken modulo 32); n = 0 gives x.
constexpr uint32_t RotateLeft32(uint32_t X, unsigned N) { return (X << (N & 31)) | (X >> ((0u - N) & 31)); }
constexpr uint32_t SwapBytes32(uint32_t X) {
  return (X >> 24) | ((X >> 8) & 0xFF00u) | ((X << 8) & 0xFF0000u) | (X << 24);
}
constexpr uint64_t SwapBytes64(uint64_t X) {
  return (static_cast<uint64_t>(SwapBytes32(static_cast<uint32_t>(X))) << 32) |
         SwapBytes32(static_cast<uint32_t>(X >> 32));
}

// Destination[i] = SwapBytesNN(Source[i]) for i < Count; Source and Destination may be the same array.
// A Count of 0 or less does nothing.
void SwapBytes32Array(const uint32_t* Source, uint32_t* Destination, int32_t Count);
void SwapBytes64Array(const uint64_t* Source, uint64_t* Destination, int32_t Count);

// XORs Count data bytes into Buffer starting at byte 4 * WordIndex: whole 32-bit words first, then the
// remaining Count mod 4 bytes into the bytes that follow. A null Buffer does nothing.
void XorIntoBuffer(void* Buffer, size_t WordIndex, const void* Data, size_t Count);

// The OR over all positions of A[i] ^ B[i]: 0 exactly when the blocks are equal. Always reads all Length
// bytes, so the time taken does not depend on where the first difference lies.
uint8_t ConstantTimeDiff(const void* A, const void* B, size_t Length);

// Word stores, most significant byte first, at Buffer[Position ...].
inline void PutUInt32BE(uint32_t Value, uint8_t* Buffer, size_t Position) {
  Buffer[Position] = static_cast<uint8_t>(Value >> 24);
  Buffer[Position + 1] = static_cast<uint8_t>(Value >> 16);
  Buffer[Position + 2] = static_cast<uint8_t>(Value >> 8);
  Buffer[Position + 3] = static_cast<uint8_t>(Value);
}
inline void PutUInt64BE(uint64_t Value, uint8_t* Buffer, size_t Position) {
  PutUInt32BE(static_cast<uint32_t>(Value >> 32), Buffer, Position);
  PutUInt32BE(static_cast<uint32_t>(Value), Buffer, Position + 4);
}
inline uint32_t GetUInt32BE(const uint8_t* P) {
  return (static_cast<uint32_t>(P[0]) << 24) | (static_cast<uint32_t>(P[1]) << 16) |
         (static_cast<uint32_t>(P[2]) << 8) | P[3];
}
inline uint64_t GetUInt64BE(const uint8_t* P) {
  return (static_cast<uint64_t>(GetUInt32BE(P)) << 32) | GetUInt32BE(P + 4);
}
inline uint32_t GetUInt32LE(const uint8_t* P) {
  return P[0] | (static_cast<uint32_t>(P[1]) << 8) | (static_cast<uint32_t>(P[2]) << 16) |
         (static_cast<uint32_t>(P[3]) << 24);
}
inline void PutUInt32LE(uint32_t Value, uint8_t* Buffer, size_t Position) {
  Buffer[Position] = static_cast<uint8_t>(Value);
  Buffer[Position + 1] = static_cast<uint8_t>(Value >> 8);
  Buffer[Position + 2] = static_cast<uint8_t>(Value >> 16);
  Buffer[Position + 3] = static_cast<uint8_t>(Value >> 24);
}
inline void PutUInt64LE(uint64_t Value, uint8_t* Buffer, size_t Position) {
  PutUInt32LE(static_cast<uint32_t>(Value), Buffer, Position);
  PutUInt32LE(static_cast<uint32_t>(Value >> 32), Buffer, Position + 4);
}

// Zeroes Size bytes in a way the optimiser cannot drop.
void SecureZero(void* Data, size_t Size);

// Zero every element, then release the array (it becomes empty with no storage).
void WipeWords(std::vector<uint32_t>& Words);
void WipeBytes(TBytes& Bytes);
// Zero every element and empty the array, keeping its storage for the next use.
void ClearBytes(TBytes& Bytes);

// A growable in-memory byte buffer used where a stream collects secret bytes: zeroes its content but keeps
// its size. A null or empty buffer is left alone.
void WipeMemoryStream(TBytes* Stream);
