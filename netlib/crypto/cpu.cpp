// Processor feature detection.
#include "netlib/crypto/cpu.h"

#include <cstring>

TCpuFeatures DecodeCpuFeatures(const std::function<TCpuIdResult(uint32_t, uint32_t)>& CpuIdFn,
                               const std::function<uint64_t(uint32_t)>& XGetBVFn) {
  TCpuFeatures f;
  // Clears the spare bytes too, and a flag whose leaf the processor does not report stays false.
  std::memset(&f, 0, sizeof f);
  auto bit = [](uint32_t Reg, int N) { return ((Reg >> N) & 1u) != 0; };
  const uint32_t maxLeaf = CpuIdFn(0, 0).EAX;
  bool osAvx = false;
  if (maxLeaf >= 1) {
    const TCpuIdResult l1 = CpuIdFn(1, 0);
    f.SSE2 = bit(l1.EDX, 26);
    f.SSSE3 = bit(l1.ECX, 9);
    f.SSE41 = bit(l1.ECX, 19);
    f.AESNI = bit(l1.ECX, 25);
    f.PCLMULQDQ = bit(l1.ECX, 1);
    if (bit(l1.ECX, 27) && bit(l1.ECX, 28)) {
      const uint64_t xcr0 = XGetBVFn(0);
      // Both state bits must be set: an XCR0 of 7 passes, while 3 leaves only 2 after the mask and
      // fails.
      osAvx = (xcr0 & 6) == 6;
    }
  }
  if (maxLeaf >= 7) {
    const TCpuIdResult l7 = CpuIdFn(7, 0);
    f.AVX2 = osAvx && bit(l7.EBX, 5);
    f.VAES = osAvx && bit(l7.ECX, 9);
    f.VPCLMULQDQ = osAvx && bit(l7.ECX, 10);
    // BMI2, ADX and SHA work on general-purpose or XMM registers, so they do not depend on osAvx.
    f.BMI2 = bit(l7.EBX, 8);
    f.ADX = bit(l7.EBX, 19);
    f.SHA = bit(l7.EBX, 29);
  }
  return f;
}

void DetectCpuFeatures(TCpuFeatures& Features) {
  Features = DecodeCpuFeatures([](uint32_t L, uint32_t S) { return CpuId(L, S); },
                               [](uint32_t R) { return XGetBV(R); });
}

TCpuFeatures GetCpuFeatures() {
  // The language runs this initialiser once even when several threads arrive together; later calls
  // only copy the record.
  static const TCpuFeatures detected = [] {
    TCpuFeatures f;
    DetectCpuFeatures(f);
    return f;
  }();
  return detected;
}
