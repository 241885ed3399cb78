// Tests of the processor feature decoding and the kernel selection.
#include "netlib/crypto/cpu.h"

#include "netlib/crypto/backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

// Feeds the feature decoder made-up processor answers, then checks which crypto kernels the
// backend picks for a given feature record. The fake processor hands its register values to the
// decoder through two callbacks and counts the queries, so a test can also prove that a query was
// not made. The decoded or hand-built record goes to SetBackendFeatures, which the selectors
// consult from then on. That override is shared by the whole process, so a test that sets it ends
// with ResetBackendFeatures. Expectations depend on HaveX86Kernels, because a build without those
// kernels must select nothing whatever the record says.
struct TFakeCpu {
  uint32_t MaxLeaf = 7;
  TCpuIdResult Leaf1{0, 0, 0, 0};
  TCpuIdResult Leaf7{0, 0, 0, 0};
  uint64_t Xcr0 = 0;
  int XGetBVCalls = 0;
  // Counts calls per leaf and accumulates over repeated Decode calls, so a test that decodes twice
  // has to clear it in between.
  std::map<uint32_t, int> Queried;

  // Both callbacks capture this, so changes to the fields between two calls show up in the next
  // decoding. Leaf 0 reports MaxLeaf, and a leaf that is not modelled reads as zeros.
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
  // ThisProcessor compares two records with memcmp, so the bytes that hold no flag need a fixed
  // value as well.
  for (uint8_t B : F.Spare) EXPECT_EQ(B, 0);
}

TEST(CryptoCpu, AvxNeedsTheOperatingSystemsState) {
  TFakeCpu C = Modern();
  C.Xcr0 = 3;  // the AVX state bit is missing
  TCpuFeatures F = C.Decode();
  EXPECT_FALSE(F.AVX2);
  EXPECT_FALSE(F.VAES);
  EXPECT_FALSE(F.VPCLMULQDQ);
  // These two flags also come from leaf 7 but do not depend on the AVX state, so losing that state
  // must not clear them.
  EXPECT_TRUE(F.BMI2);
  EXPECT_TRUE(F.SHA);
  // A fresh object also puts XGetBVCalls back to 0; the count from the first decoding would spoil
  // the check below.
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
    // BMI2 is still set in F, so it is the missing AVX2 alone that rules this kernel out.
    EXPECT_EQ(Sha512Kernel(), nullptr);
    ResetBackendFeatures();
  }
}

TEST(CryptoCpu, MaximumLeafLimitsTheQueries) {
  TFakeCpu C = Modern();
  // Leaf7 keeps its full set of bits, so the flags below can only be false if the decoder respects
  // the maximum: 7 is above 6 and must not be asked for.
  C.MaxLeaf = 6;
  TCpuFeatures F = C.Decode();
  EXPECT_EQ(C.Queried.count(7), 0u);
  EXPECT_FALSE(F.SHA);
  EXPECT_FALSE(F.AVX2);
  EXPECT_TRUE(F.SSE2);
  if (HaveX86Kernels()) {
    SetBackendFeatures(F);
    // The SHA flag comes from leaf 7 and is lost, while SSE2 comes from leaf 1 and still gives
    // level 1.
    EXPECT_EQ(Sha256Kernel(), nullptr);
    EXPECT_EQ(SimdLevel(), 1);
    ResetBackendFeatures();
  }
  C.MaxLeaf = 0;
  // The first decoding has already queried leaf 1; without clearing, the count would not be 0
  // below.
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
  // The trace prints the index, which is the position in Picked: a failure at 3 means
  // AesCtrKernel.
  for (size_t I = 0; I < std::size(Picked); ++I) {
    SCOPED_TRACE(I);
    EXPECT_EQ(Picked[I], HaveX86Kernels());
  }
  EXPECT_EQ(SimdLevel(), HaveX86Kernels() ? 2 : 0);
  EXPECT_EQ(Unit, HaveX86Kernels() ? 8u : 0u);
  ResetBackendFeatures();
}

namespace {

using TFeatureField = bool TCpuFeatures::*;

// Pointers to members let the tests switch one flag at a time. A flag left out of this table stays
// false in the leave-one-out test.
const struct {
  const char* Name;
  TFeatureField Field;
} kFeatureFields[] = {{"SSE2", &TCpuFeatures::SSE2},
                      {"SSSE3", &TCpuFeatures::SSSE3},
                      {"SSE41", &TCpuFeatures::SSE41},
                      {"AESNI", &TCpuFeatures::AESNI},
                      {"PCLMULQDQ", &TCpuFeatures::PCLMULQDQ},
                      {"SHA", &TCpuFeatures::SHA},
                      {"AVX2", &TCpuFeatures::AVX2},
                      {"VAES", &TCpuFeatures::VAES},
                      {"VPCLMULQDQ", &TCpuFeatures::VPCLMULQDQ},
                      {"BMI2", &TCpuFeatures::BMI2},
                      {"ADX", &TCpuFeatures::ADX}};

// Each selector that takes one kernel or none, with every feature its kernel needs.
const struct {
  const char* Name;
  // Runs the selector at the time of the call, so the answer follows the features set last.
  bool (*Picked)();
  // Must be exact on x86 builds: the leave-one-out test fails for a feature that is missing here
  // and for one that is listed but not needed.
  std::vector<TFeatureField> Needs;
} kSelectors[] = {
    {"AES encryption", [] { return AesEncryptKernel() != nullptr; }, {&TCpuFeatures::AESNI}},
    {"AES decryption", [] { return AesDecryptKernel() != nullptr; }, {&TCpuFeatures::AESNI}},
    {"AES counter", [] { return AesCtrKernel() != nullptr; }, {&TCpuFeatures::AESNI}},
    {"GHASH", [] { return GhashKernel() != nullptr; }, {&TCpuFeatures::PCLMULQDQ}},
    {"GHASH blocks", [] { return GhashBlocksKernel() != nullptr; }, {&TCpuFeatures::PCLMULQDQ}},
    {"AES-GCM",
     [] { return AesGcmKernel() != nullptr; },
     {&TCpuFeatures::AESNI, &TCpuFeatures::PCLMULQDQ, &TCpuFeatures::SSSE3}},
    {"SHA-1",
     [] { return Sha1Kernel() != nullptr; },
     {&TCpuFeatures::SHA, &TCpuFeatures::SSSE3, &TCpuFeatures::SSE41}},
    {"SHA-256",
     [] { return Sha256Kernel() != nullptr; },
     {&TCpuFeatures::SHA, &TCpuFeatures::SSSE3, &TCpuFeatures::SSE41}},
    {"SHA-512", [] { return Sha512Kernel() != nullptr; }, {&TCpuFeatures::AVX2, &TCpuFeatures::BMI2}},
    {"ChaCha20-Poly1305",
     [] { return ChaCha20Poly1305Kernel(SimdLevel()) != nullptr; },
     {&TCpuFeatures::AVX2, &TCpuFeatures::BMI2}},
    {"multiply-add row",
     [] { return MulAddRowKernel() != nullptr; },
     {&TCpuFeatures::BMI2, &TCpuFeatures::ADX}},
    {"P-256 MULX/ADX", [] { return P256AdxKernel(); }, {&TCpuFeatures::BMI2, &TCpuFeatures::ADX}},
};

bool NeedsFeature(const std::vector<TFeatureField>& Needs, TFeatureField F) {
  return std::find(Needs.begin(), Needs.end(), F) != Needs.end();
}

TCpuFeatures FeaturesWith(const std::vector<TFeatureField>& Fields) {
  TCpuFeatures F{};
  // F starts with every flag false, so only the listed ones are on.
  for (TFeatureField f : Fields) F.*f = true;
  return F;
}

// The ChaCha20 and Poly1305 kernels follow the SIMD level alone.
void ExpectSimdKernels(uint8_t Level) {
  EXPECT_EQ(SimdLevel(), HaveX86Kernels() ? Level : 0);
  // The remaining checks use the level actually in force, so without x86 kernels they all turn
  // into the level 0 expectations.
  const uint8_t Got = SimdLevel();
  // Starts at a value that no level yields, which shows that the call writes Unit even when it
  // returns no kernel.
  uint32_t Unit = 99;
  const bool Multi = ChaCha20MultiBlockKernel(Got, Unit) != nullptr;
  EXPECT_EQ(Multi, Got != 0);
  EXPECT_EQ(Unit, Got == 2 ? 8u : Got == 1 ? 4u : 0u);
  EXPECT_EQ(ChaCha20BlockKernel(Got) != nullptr, Got != 0);
  EXPECT_EQ(Poly1305Kernel(Got) != nullptr, Got != 0);
  if (HaveX86Kernels()) {
    // The levels are passed directly, so this must hold for every feature set, including those
    // that give level 0.
    EXPECT_NE(Poly1305Kernel(1), Poly1305Kernel(2));
  }
}

}  // namespace

TEST(CryptoCpu, EachKernelNeedsEveryOneOfItsFeatures) {
  // Every feature but one: a kernel that needs the missing one is not taken, every other kernel is.
  for (const auto& Missing : kFeatureFields) {
    SCOPED_TRACE(std::string("without ") + Missing.Name);
    TCpuFeatures F{};
    for (const auto& f : kFeatureFields) F.*f.Field = true;
    F.*Missing.Field = false;
    SetBackendFeatures(F);
    for (const auto& S : kSelectors) {
      SCOPED_TRACE(S.Name);
      EXPECT_EQ(S.Picked(), HaveX86Kernels() && !NeedsFeature(S.Needs, Missing.Field));
    }
    // Without AVX2 the level falls back to 1 through SSE2; without SSE2 it stays 2, since AVX2 is
    // enough.
    ExpectSimdKernels(Missing.Field == &TCpuFeatures::AVX2 ? 1 : 2);
  }
  // Exactly the features a kernel needs are enough for it.
  for (const auto& S : kSelectors) {
    SCOPED_TRACE(std::string("only what ") + S.Name + " needs");
    SetBackendFeatures(FeaturesWith(S.Needs));
    EXPECT_EQ(S.Picked(), HaveX86Kernels());
    for (const auto& Other : kSelectors) {
      // Skips selectors whose needs are all covered by those of S, S itself included. With the
      // AES-GCM features, AES encryption is skipped because AESNI is present, but SHA-1 is checked
      // and must give nothing.
      if (std::all_of(Other.Needs.begin(), Other.Needs.end(),
                      [&](TFeatureField f) { return NeedsFeature(S.Needs, f); }))
        continue;
      SCOPED_TRACE(Other.Name);
      EXPECT_FALSE(Other.Picked());
    }
  }
  // The SIMD level: AVX2 is preferred to SSE2, and either alone is enough.
  const struct {
    std::vector<TFeatureField> Fields;
    uint8_t Level;
  } kLevels[] = {{{}, 0},
                 {{&TCpuFeatures::SSE2}, 1},
                 {{&TCpuFeatures::AVX2}, 2},
                 {{&TCpuFeatures::SSE2, &TCpuFeatures::AVX2}, 2},
                 {{&TCpuFeatures::SSE2, &TCpuFeatures::SSSE3, &TCpuFeatures::SSE41, &TCpuFeatures::BMI2}, 1}};
  for (const auto& L : kLevels) {
    SCOPED_TRACE(int(L.Level));
    SetBackendFeatures(FeaturesWith(L.Fields));
    ExpectSimdKernels(L.Level);
  }
  // ChaCha20-Poly1305 in one pass takes its level from the caller and needs BMI2 besides.
  SetBackendFeatures(FeaturesWith({&TCpuFeatures::BMI2}));
  // With BMI2 alone SimdLevel() would be 0, yet the kernel is given because the caller passes 2.
  EXPECT_EQ(ChaCha20Poly1305Kernel(2) != nullptr, HaveX86Kernels());
  EXPECT_EQ(ChaCha20Poly1305Kernel(1), nullptr);
  SetBackendFeatures(FeaturesWith({&TCpuFeatures::AVX2}));
  EXPECT_EQ(ChaCha20Poly1305Kernel(2), nullptr);
  ResetBackendFeatures();
}
