// The CPUID and XGETBV instructions, in builds for x86-64.
#include "netlib/crypto/cpu.h"

#include <cpuid.h>

TCpuIdResult CpuId(uint32_t Leaf, uint32_t SubLeaf) {
  TCpuIdResult r{0, 0, 0, 0};
  __cpuid_count(Leaf, SubLeaf, r.EAX, r.EBX, r.ECX, r.EDX);
  return r;
}

uint64_t XGetBV(uint32_t Register) {
  uint32_t lo, hi;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(Register));
  return (static_cast<uint64_t>(hi) << 32) | lo;
}
