// Tests of the processor feature decoding and the kernel selection.
#include "netlib/crypto/cpu.h"

#include "netlib/crypto/backend.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>

namespace {

struct TFakeCpu {
  uint32_t MaxLeaf = 7;
  TCpuIdResult Leaf1{0, 0, 0, 0};
  TCpuIdResult Leaf7{0, 0, 0, 0};
  uint64_t Xcr0 = 0;
  int XGetBVCalls = 0;
  std::map<uint32_t, int> Queried;

  TCpuFeatures Decode() {
    return DecodeCpuFeatures(
        [this](uint32_t Leaf, uint32_t) {
          ++Queried[Leaf];
          if (Leaf == 0) return TCpuIdResult{MaxLeaf, 0, 0, 0};
          if (Leaf == 1) return Leaf1;
          if (Leaf == 7) return Leaf7;
          return TCpuIdResult{0, 0, 0, 0};
        },
        [this](uint32_t) {
          ++XGetBVCalls;
          return Xcr0;
        });
  }
};

// A modern processor: every feature the kernels use, OS support for AVX.
TFakeCpu Modern() {
  TFakeCpu C;
  C.Leaf1.EDX = 1u << 26;
  C.Leaf1.ECX = (1u << 9) | (1u << 19) | (1u << 25) | (1u << 1) | (1u << 27) | (1u << 28);
  C.Leaf7.EBX = (1u << 29) | (1u << 5) | (1u << 8) | (1u << 19);
  C.Leaf7.ECX = (1u << 9) | (1u << 10);
  C.Xcr0 = 7;
  return C;
}

}  // namespace

TEST(CryptoCpu, DecodesEveryFlag) {
  TFakeCpu C = Modern();
  const TCpuFeatures F = C.Decode();
  EXPECT_TRUE(F.SSE2 && F.SSSE3 && F.SSE41 && F.AESNI && F.PCLMULQDQ && F.SHA && F.AVX2 && F.VAES &&
              F.VPCLMULQDQ && F.BMI2 && F.ADX);
  for (uint8_t B : F.Spare) EXPECT_EQ(B, 0);
}

TEST(CryptoCpu, AvxNeedsTheOperatingSystemsState) {
  TFakeCpu C = Modern();
  C.Xcr0 = 3;  // the AVX state bit is missing
  TCpuFeatures F = C.Decode();
  EXPECT_FALSE(F.AVX2);
  EXPECT_FALSE(F.VAES);
  EXPECT_FALSE(F.VPCLMULQDQ);
  EXPECT_TRUE(F.BMI2);
  EXPECT_TRUE(F.SHA);
  C = Modern();
  C.Leaf1.ECX &= ~(1u << 27);  // no OSXSAVE: XGETBV must not even run
  F = C.Decode();
  EXPECT_FALSE(F.AVX2);
  EXPECT_EQ(C.XGetBVCalls, 0);
  // The selection then gives ChaCha20 the SSE2 kernels.
  if (HaveX86Kernels()) {
    SetBackendFeatures(F);
    EXPECT_EQ(SimdLevel(), 1);
    uint32_t Unit = 0;
    ChaCha20MultiBlockKernel(SimdLevel(), Unit);
    EXPECT_EQ(Unit, 4u);
    EXPECT_EQ(Sha512Kernel(), nullptr);
    ResetBackendFeatures();
  }
}

TEST(CryptoCpu, MaximumLeafLimitsTheQueries) {
  TFakeCpu C = Modern();
  C.MaxLeaf = 6;
  TCpuFeatures F = C.Decode();
  EXPECT_EQ(C.Queried.count(7), 0u);
  EXPECT_FALSE(F.SHA);
  EXPECT_FALSE(F.AVX2);
  EXPECT_TRUE(F.SSE2);
  if (HaveX86Kernels()) {
    SetBackendFeatures(F);
    EXPECT_EQ(Sha256Kernel(), nullptr);
    EXPECT_EQ(SimdLevel(), 1);
    ResetBackendFeatures();
  }
  C.MaxLeaf = 0;
  C.Queried.clear();
  F = C.Decode();
  EXPECT_FALSE(F.SSE2);
  EXPECT_EQ(C.Queried.count(1), 0u);
}

TEST(CryptoCpu, ThisProcessor) {
  // Only consistency: the record is stable and the portable override switches every kernel off.
  const TCpuFeatures A = GetCpuFeatures(), B = GetCpuFeatures();
  EXPECT_EQ(0, memcmp(&A, &B, sizeof A));
  SetBackendFeatures(TCpuFeatures{});
  EXPECT_EQ(AesEncryptKernel(), nullptr);
  EXPECT_EQ(GhashKernel(), nullptr);
  EXPECT_EQ(Sha1Kernel(), nullptr);
  EXPECT_EQ(SimdLevel(), 0);
  ResetBackendFeatures();
}

TEST(CryptoCpu, SelectionFollowsTheKernelsOfThisBuild) {
  // Every feature reported: an x86-64 build picks a kernel for every operation; a build without the x86
  // kernels (ARM64) picks none, so the portable code runs whatever the record says.
  SetBackendFeatures(Modern().Decode());
  uint32_t Unit = 0;
  const bool Multi = ChaCha20MultiBlockKernel(SimdLevel(), Unit) != nullptr;
  const bool Picked[] = {AesEncryptKernel() != nullptr,
                         AesDecryptKernel() != nullptr,
                         GhashKernel() != nullptr,
                         AesCtrKernel() != nullptr,
                         GhashBlocksKernel() != nullptr,
                         Sha1Kernel() != nullptr,
                         Sha256Kernel() != nullptr,
                         Sha512Kernel() != nullptr,
                         ChaCha20BlockKernel(SimdLevel()) != nullptr,
                         Multi,
                         Poly1305Kernel(SimdLevel()) != nullptr};
  for (size_t I = 0; I < std::size(Picked); ++I) {
    SCOPED_TRACE(I);
    EXPECT_EQ(Picked[I], HaveX86Kernels());
  }
  EXPECT_EQ(SimdLevel(), HaveX86Kernels() ? 2 : 0);
  EXPECT_EQ(Unit, HaveX86Kernels() ? 8u : 0u);
  ResetBackendFeatures();
}
