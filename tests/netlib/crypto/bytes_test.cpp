// Tests of the byte-order, buffer and wiping helpers.
#include "netlib/crypto/bytes.h"

#include <gtest/gtest.h>

// Feeds small fixed inputs to each helper and compares the results with literal bytes, so the
// expectations hold whatever the byte order of the host. Each test builds its own buffers, so
// order between tests does not matter.
TEST(CryptoBytes, RotateAndSwap) {
  // The top bit wraps round to bit 0: 2 from the shifted low bit plus 1 gives 3.
  EXPECT_EQ(RotateLeft32(0x80000001u, 1), 3u);
  // A plain 32-bit shift by 32 is undefined in C++, so full and zero counts are pinned here.
  EXPECT_EQ(RotateLeft32(0x12345678u, 32), 0x12345678u);
  EXPECT_EQ(RotateLeft32(0x12345678u, 0), 0x12345678u);
  EXPECT_EQ(RotateLeft32(0x12345678u, 8), 0x34567812u);
  EXPECT_EQ(SwapBytes32(0x11223344u), 0x44332211u);
  EXPECT_EQ(SwapBytes64(0x1122334455667788ull), 0x8877665544332211ull);
  uint32_t W[3] = {0x11223344u, 0xAABBCCDDu, 0x01020304u};
  SwapBytes32Array(W, W, 3);  // in place
  EXPECT_EQ(W[0], 0x44332211u);
  EXPECT_EQ(W[2], 0x04030201u);
  uint64_t Q[2] = {0x1122334455667788ull, 1};
  uint64_t R[2] = {};
  SwapBytes64Array(Q, R, 2);
  EXPECT_EQ(R[0], 0x8877665544332211ull);
  EXPECT_EQ(R[1], 0x0100000000000000ull);
}

TEST(CryptoBytes, XorIntoBufferTouchesOnlyItsRange) {
  uint8_t Buf[16] = {};
  const uint8_t Data[6] = {1, 2, 3, 4, 5, 6};
  // The offset counts 4-byte words, so 1 starts at byte 4 and six bytes end at byte 9.
  XorIntoBuffer(Buf, 1, Data, 6);
  for (int I = 0; I < 16; ++I) EXPECT_EQ(Buf[I], (I >= 4 && I <= 9) ? Data[I - 4] : 0) << I;
  XorIntoBuffer(nullptr, 0, Data, 6);  // nothing happens
  // XOR with the same data again cancels the first pass.
  XorIntoBuffer(Buf, 1, Data, 6);
  for (int I = 0; I < 16; ++I) EXPECT_EQ(Buf[I], 0);
}

TEST(CryptoBytes, ConstantTimeDiffAndStores) {
  EXPECT_EQ(ConstantTimeDiff(nullptr, nullptr, 0), 0);
  const uint8_t A[4] = {1, 2, 3, 4}, B[4] = {1, 2, 3, 5};
  EXPECT_EQ(ConstantTimeDiff(A, A, 4), 0);
  EXPECT_NE(ConstantTimeDiff(A, B, 4), 0);
  uint8_t Out[12] = {};
  PutUInt32BE(0x11223344u, Out, 0);
  // Here the offset is in bytes.
  PutUInt64BE(0x5566778899AABBCCull, Out, 4);
  const uint8_t Want[12] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC};
  EXPECT_EQ(0, memcmp(Out, Want, 12));
  EXPECT_EQ(GetUInt64BE(Out + 4), 0x5566778899AABBCCull);
}

TEST(CryptoBytes, WipingHelpers) {
  std::vector<uint32_t> W = {1, 2, 3};
  WipeWords(W);
  EXPECT_TRUE(W.empty());
  // Zero capacity shows the storage was released, not merely cleared.
  EXPECT_EQ(W.capacity(), 0u);
  TBytes B = {9, 9};
  WipeBytes(B);
  EXPECT_TRUE(B.empty());
  TBytes S = {1, 2, 3};
  WipeMemoryStream(&S);
  EXPECT_EQ(S, TBytes({0, 0, 0}));  // keeps its size
  TBytes Empty;
  WipeMemoryStream(&Empty);
  WipeMemoryStream(nullptr);
  EXPECT_TRUE(Empty.empty());
}
