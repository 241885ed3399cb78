// Processor feature detection for the accelerated cryptography kernels.
//
// The record is filled once, on first use, from CPUID and XGETBV and is read-only afterwards. On processors
// other than x86-64 every flag is false and the portable code runs.
#pragma once

#include <cstdint>
#include <functional>

struct TCpuFeatures {
  bool SSE2;
  bool SSSE3;
  bool SSE41;
  bool AESNI;
  bool PCLMULQDQ;
  bool SHA;
  bool AVX2;  // only with operating-system support for the AVX state
  bool VAES;
  bool VPCLMULQDQ;
  bool BMI2;
  bool ADX;
  uint8_t Spare[6];
};
static_assert(sizeof(TCpuFeatures) == 17);

struct TCpuIdResult {
  uint32_t EAX, EBX, ECX, EDX;
};

// The instructions themselves; both return zeros where they do not exist.
TCpuIdResult CpuId(uint32_t Leaf, uint32_t SubLeaf);
uint64_t XGetBV(uint32_t Register);

// Decodes the feature flags from a CPUID and an XGETBV source. Leaf 1 is queried only when leaf 0 reports a
// maximum leaf of at least 1, leaf 7 only when at least 7; XGETBV only when OSXSAVE is set. AVX2, VAES and
// VPCLMULQDQ need the operating system's AVX support (OSXSAVE, AVX, and XCR0 bits 1 and 2).
TCpuFeatures DecodeCpuFeatures(const std::function<TCpuIdResult(uint32_t, uint32_t)>& CpuIdFn,
                               const std::function<uint64_t(uint32_t)>& XGetBVFn);

// Fills Features from this processor.
void DetectCpuFeatures(TCpuFeatures& Features);

// A copy of this processor's record (detected on the first call).
TCpuFeatures GetCpuFeatures();
