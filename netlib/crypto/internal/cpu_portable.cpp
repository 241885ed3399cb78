// Other processors have no CPUID or XGETBV: both read as zeros, so every feature flag stays false.
#include "netlib/crypto/cpu.h"

TCpuIdResult CpuId(uint32_t, uint32_t) { return TCpuIdResult{0, 0, 0, 0}; }

uint64_t XGetBV(uint32_t) { return 0; }
