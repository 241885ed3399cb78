// The multiply-accumulate row of the Montgomery arithmetic with MULX and two independent carry chains
// (ADCX through the carry flag, ADOX through the overflow flag), so that adding the low halves and the
// high halves of consecutive products does not serialise on one flag. The loops count with LEA and JRCXZ,
// which leave both flags alone.
#include "netlib/crypto/internal/kernels.h"

uint64_t AdxMulAddRow(uint64_t* T, const uint64_t* Y, uint64_t X, size_t Count) {
  uint64_t quads = Count / 4, rest = Count % 4, high;
  __asm__ volatile(
      "xorl %k[high], %k[high]\n\t"  // clears both flags
      "movq %[quads], %%rcx\n\t"
      "jrcxz 2f\n"
      "1:\n\t"
      "mulxq (%[y]), %%r8, %%r9\n\t"
      "adcxq (%[t]), %%r8\n\t"
      "adoxq %[high], %%r8\n\t"
      "movq %%r8, (%[t])\n\t"
      "mulxq 8(%[y]), %%r8, %[high]\n\t"
      "adcxq 8(%[t]), %%r8\n\t"
      "adoxq %%r9, %%r8\n\t"
      "movq %%r8, 8(%[t])\n\t"
      "mulxq 16(%[y]), %%r8, %%r9\n\t"
      "adcxq 16(%[t]), %%r8\n\t"
      "adoxq %[high], %%r8\n\t"
      "movq %%r8, 16(%[t])\n\t"
      "mulxq 24(%[y]), %%r8, %[high]\n\t"
      "adcxq 24(%[t]), %%r8\n\t"
      "adoxq %%r9, %%r8\n\t"
      "movq %%r8, 24(%[t])\n\t"
      "leaq 32(%[y]), %[y]\n\t"
      "leaq 32(%[t]), %[t]\n\t"
      "leaq -1(%%rcx), %%rcx\n\t"
      "jrcxz 2f\n\t"
      "jmp 1b\n"
      "2:\n\t"
      "movq %[rest], %%rcx\n\t"
      "jrcxz 4f\n"
      "3:\n\t"
      "mulxq (%[y]), %%r8, %%r9\n\t"
      "adcxq (%[t]), %%r8\n\t"
      "adoxq %[high], %%r8\n\t"
      "movq %%r8, (%[t])\n\t"
      "movq %%r9, %[high]\n\t"
      "leaq 8(%[y]), %[y]\n\t"
      "leaq 8(%[t]), %[t]\n\t"
      "leaq -1(%%rcx), %%rcx\n\t"
      "jrcxz 4f\n\t"
      "jmp 3b\n"
      "4:\n\t"
      "movl $0, %%r8d\n\t"
      "adcxq %%r8, %[high]\n\t"
      "adoxq %%r8, %[high]\n\t"
      : [high] "=&r"(high), [y] "+r"(Y), [t] "+r"(T)
      : [quads] "r"(quads), [rest] "r"(rest), "d"(X)
      : "rcx", "r8", "r9", "cc", "memory");
  return high;
}
