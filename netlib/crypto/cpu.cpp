// Processor feature detection.
#include "netlib/crypto/cpu.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

TCpuIdResult CpuId(uint32_t Leaf, uint32_t SubLeaf) {
  TCpuIdResult R{0, 0, 0, 0};
#if defined(__x86_64__) || defined(__i386__)
  __cpuid_count(Leaf, SubLeaf, R.EAX, R.EBX, R.ECX, R.EDX);
#else
  (void)Leaf;
  (void)SubLeaf;
#endif
  return R;
}

uint64_t XGetBV(uint32_t Register) {
#if defined(__x86_64__) || defined(__i386__)
  uint32_t Lo, Hi;
  __asm__ volatile("xgetbv" : "=a"(Lo), "=d"(Hi) : "c"(Register));
  return (static_cast<uint64_t>(Hi) << 32) | Lo;
#else
  (void)Register;
  return 0;
#endif
}

TCpuFeatures DecodeCpuFeatures(const std::function<TCpuIdResult(uint32_t, uint32_t)>& CpuIdFn,
                               const std::function<uint64_t(uint32_t)>& XGetBVFn) {
  TCpuFeatures F;
  std::memset(&F, 0, sizeof F);
  auto Bit = [](uint32_t Reg, int N) { return ((Reg >> N) & 1u) != 0; };
  const uint32_t MaxLeaf = CpuIdFn(0, 0).EAX;
  bool OsAvx = false;
  if (MaxLeaf >= 1) {
    const TCpuIdResult L1 = CpuIdFn(1, 0);
    F.SSE2 = Bit(L1.EDX, 26);
    F.SSSE3 = Bit(L1.ECX, 9);
    F.SSE41 = Bit(L1.ECX, 19);
    F.AESNI = Bit(L1.ECX, 25);
    F.PCLMULQDQ = Bit(L1.ECX, 1);
    if (Bit(L1.ECX, 27) && Bit(L1.ECX, 28)) {
      const uint64_t Xcr0 = XGetBVFn(0);
      OsAvx = (Xcr0 & 6) == 6;
    }
  }
  if (MaxLeaf >= 7) {
    const TCpuIdResult L7 = CpuIdFn(7, 0);
    F.AVX2 = OsAvx && Bit(L7.EBX, 5);
    F.VAES = OsAvx && Bit(L7.ECX, 9);
    F.VPCLMULQDQ = OsAvx && Bit(L7.ECX, 10);
    F.BMI2 = Bit(L7.EBX, 8);
    F.ADX = Bit(L7.EBX, 19);
    F.SHA = Bit(L7.EBX, 29);
  }
  return F;
}

void DetectCpuFeatures(TCpuFeatures& Features) {
  Features = DecodeCpuFeatures([](uint32_t L, uint32_t S) { return CpuId(L, S); },
                               [](uint32_t R) { return XGetBV(R); });
}

TCpuFeatures GetCpuFeatures() {
  static const TCpuFeatures Detected = [] {
    TCpuFeatures F;
    DetectCpuFeatures(F);
    return F;
  }();
  return Detected;
}
