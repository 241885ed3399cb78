// Fixed-size arithmetic modulo the NIST primes and group orders, and Jacobian point formulas on the curves.
//
// A field element is N 64-bit limbs, least significant first (4 for P-256, 6 for P-384, 9 for P-521), held
// on the stack. Every modulus uses Montgomery multiplication with R = 2^(64 N); its constants (R^2 mod m,
// -m^-1 mod 2^64, the curve's b and base point in Montgomery form) are computed by the compiler. All
// operations here run in constant time: fixed loop counts, no branch or memory index on a value, choices by
// masks. Values are kept fully reduced (below m) between operations. Nothing here wipes its temporaries:
// the callers wipe their own secrets once, when an operation ends.
//
// Both the secret-key code (constant time, nist_ct.cpp) and the signature check (public values,
// nist_verify.cpp) use these templates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// Loops over the limbs are unrolled: their counts are compile-time constants and the limbs then stay in
// registers.
#define NIST_UNROLL _Pragma("GCC unroll 16")
#define NIST_INLINE __attribute__((always_inline)) inline

namespace nistfield {

using U128 = unsigned __int128;

template <int N>
using TLimbs = std::array<uint64_t, N>;

// All ones for 1, 0 for 0.
constexpr uint64_t MaskOf(uint64_t Bit) { return 0 - Bit; }

// Out = A - B; returns the borrow (0 or 1).
template <int N>
constexpr uint64_t SubBorrow(const TLimbs<N>& A, const TLimbs<N>& B, TLimbs<N>& Out) {
  uint64_t borrow = 0;
  NIST_UNROLL
  for (int i = 0; i < N; ++i) {
    const U128 d = U128(A[i]) - B[i] - borrow;
    Out[i] = uint64_t(d);
    borrow = uint64_t(d >> 64) & 1;
  }
  return borrow;
}

// Out = A + B; returns the carry.
template <int N>
constexpr uint64_t AddCarry(const TLimbs<N>& A, const TLimbs<N>& B, TLimbs<N>& Out) {
  uint64_t carry = 0;
  NIST_UNROLL
  for (int i = 0; i < N; ++i) {
    const U128 s = U128(A[i]) + B[i] + carry;
    Out[i] = uint64_t(s);
    carry = uint64_t(s >> 64);
  }
  return carry;
}

// Out = Mask ? B : A.
template <int N>
constexpr void Select(const TLimbs<N>& A, const TLimbs<N>& B, uint64_t Mask, TLimbs<N>& Out) {
  NIST_UNROLL
  for (int i = 0; i < N; ++i) Out[i] = (A[i] & ~Mask) | (B[i] & Mask);
}

// All ones when X is zero, else 0.
template <int N>
constexpr uint64_t IsZeroMask(const TLimbs<N>& X) {
  uint64_t acc = 0;
  NIST_UNROLL
  for (int i = 0; i < N; ++i) acc |= X[i];
  return ((acc | (0 - acc)) >> 63) - 1;
}

template <int N>
constexpr uint64_t EqualMask(const TLimbs<N>& A, const TLimbs<N>& B) {
  uint64_t acc = 0;
  NIST_UNROLL
  for (int i = 0; i < N; ++i) acc |= A[i] ^ B[i];
  return ((acc | (0 - acc)) >> 63) - 1;
}

// 1 when A < B.
template <int N>
constexpr uint64_t Less(const TLimbs<N>& A, const TLimbs<N>& B) {
  TLimbs<N> d{};
  return SubBorrow<N>(A, B, d);
}

// Big-endian bytes (at most 8 N) into limbs.
template <int N>
constexpr void FromBytes(const uint8_t* Bytes, size_t Count, TLimbs<N>& Out) {
  Out.fill(0);
  for (size_t i = 0; i < Count; ++i) Out[i / 8] |= uint64_t(Bytes[Count - 1 - i]) << (8 * (i % 8));
}

// The low Count bytes, big-endian.
template <int N>
constexpr void ToBytes(const TLimbs<N>& X, size_t Count, uint8_t* Out) {
  for (size_t i = 0; i < Count; ++i) Out[Count - 1 - i] = uint8_t(X[i / 8] >> (8 * (i % 8)));
}

#if defined(__x86_64__)
// The Montgomery product modulo the P-256 prime p = 2^256 - 2^224 + 2^192 + 2^96 - 1 on the processor's
// add-with-carry instructions, which the compiler keeps in registers where its 128-bit arithmetic over limb
// arrays goes through the stack. Rows of products, each added as a chain of low halves and a chain of high
// halves; then four reduction steps: -p^-1 mod 2^64 is 1, so the multiple of p that clears the lowest limb q
// is q itself, and q p + q = q 2^96 + q K 2^192 with K = 2^64 - 2^32 + 1 adds q 2^32 one limb up and q K
// three limbs up. Branch-free, the final subtraction by mask.
namespace p256detail {

using ull = unsigned long long;

NIST_INLINE ull MulHalves(ull A, ull B, ull& Hi) {
  const U128 p = U128(A) * B;
  Hi = ull(p >> 64);
  return ull(p);
}

// (U0 .. U4) += A x B, U4 receiving the top (it holds 0 on entry).
NIST_INLINE void MulRow(ull A, const uint64_t* B, ull& U0, ull& U1, ull& U2, ull& U3, ull& U4) {
  ull h0, h1, h2, h3;
  const ull l0 = MulHalves(A, B[0], h0), l1 = MulHalves(A, B[1], h1), l2 = MulHalves(A, B[2], h2),
            l3 = MulHalves(A, B[3], h3);
  unsigned char c = _addcarry_u64(0, U0, l0, &U0);
  c = _addcarry_u64(c, U1, l1, &U1);
  c = _addcarry_u64(c, U2, l2, &U2);
  c = _addcarry_u64(c, U3, l3, &U3);
  _addcarry_u64(c, h3, 0, &U4);
  c = _addcarry_u64(0, U1, h0, &U1);
  c = _addcarry_u64(c, U2, h1, &U2);
  c = _addcarry_u64(c, U3, h2, &U3);
  _addcarry_u64(c, U4, 0, &U4);
}

// One reduction step for the lowest limb Q: (U1 .. U4) += q 2^32 + q K 2^128 plus the previous step's
// carry Extra, which becomes this step's.
NIST_INLINE void ReduceStep(ull Q, ull& U1, ull& U2, ull& U3, ull& U4, ull& Extra) {
  ull mh;
  const ull ml = MulHalves(Q, 0xFFFFFFFF00000001ull, mh);
  unsigned char c = _addcarry_u64(0, U1, Q << 32, &U1);
  c = _addcarry_u64(c, U2, Q >> 32, &U2);
  c = _addcarry_u64(c, U3, ml, &U3);
  c = _addcarry_u64(c, U4, mh, &U4);
  ull carry;
  _addcarry_u64(c, 0, 0, &carry);
  c = _addcarry_u64(0, U4, Extra, &U4);
  _addcarry_u64(c, carry, 0, &Extra);
}

// The product T (eight limbs) times 2^-256 mod p into Out.
NIST_INLINE void Reduce(ull t0, ull t1, ull t2, ull t3, ull t4, ull t5, ull t6, ull t7, uint64_t* Out) {
  ull extra = 0;
  ReduceStep(t0, t1, t2, t3, t4, extra);
  ReduceStep(t1, t2, t3, t4, t5, extra);
  ReduceStep(t2, t3, t4, t5, t6, extra);
  ReduceStep(t3, t4, t5, t6, t7, extra);
  // Below 2p: subtract p unless (extra, t7 .. t4) is already below it.
  ull d0, d1, d2, d3;
  unsigned char c = _subborrow_u64(0, t4, ~0ull, &d0);
  c = _subborrow_u64(c, t5, 0xFFFFFFFFull, &d1);
  c = _subborrow_u64(c, t6, 0, &d2);
  c = _subborrow_u64(c, t7, 0xFFFFFFFF00000001ull, &d3);
  const ull keep = 0 - (ull(c) & (extra ^ 1));
  Out[0] = (t4 & keep) | (d0 & ~keep);
  Out[1] = (t5 & keep) | (d1 & ~keep);
  Out[2] = (t6 & keep) | (d2 & ~keep);
  Out[3] = (t7 & keep) | (d3 & ~keep);
}

NIST_INLINE void Mul(const uint64_t* A, const uint64_t* B, uint64_t* Out) {
  ull t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0, t5 = 0, t6 = 0, t7 = 0;
  MulRow(A[0], B, t0, t1, t2, t3, t4);
  MulRow(A[1], B, t1, t2, t3, t4, t5);
  MulRow(A[2], B, t2, t3, t4, t5, t6);
  MulRow(A[3], B, t3, t4, t5, t6, t7);
  Reduce(t0, t1, t2, t3, t4, t5, t6, t7, Out);
}

// The square: the six products below the diagonal once, doubled, then the four on it.
NIST_INLINE void Sqr(const uint64_t* A, uint64_t* Out) {
  const ull a0 = A[0], a1 = A[1], a2 = A[2], a3 = A[3];
  ull t0, t1, t2, t3, t4, t5, t6, t7, h1, h2, h3, g2, g3, f3;
  t1 = MulHalves(a0, a1, h1);
  const ull l2 = MulHalves(a0, a2, h2), l3 = MulHalves(a0, a3, h3);
  unsigned char c = _addcarry_u64(0, h1, l2, &t2);
  c = _addcarry_u64(c, h2, l3, &t3);
  _addcarry_u64(c, h3, 0, &t4);
  const ull m2 = MulHalves(a1, a2, g2), m3 = MulHalves(a1, a3, g3);
  c = _addcarry_u64(0, t3, m2, &t3);
  c = _addcarry_u64(c, t4, m3, &t4);
  _addcarry_u64(c, g3, 0, &t5);
  c = _addcarry_u64(0, t4, g2, &t4);
  _addcarry_u64(c, t5, 0, &t5);
  const ull n3 = MulHalves(a2, a3, f3);
  c = _addcarry_u64(0, t5, n3, &t5);
  _addcarry_u64(c, f3, 0, &t6);
  t7 = t6 >> 63;
  t6 = (t6 << 1) | (t5 >> 63);
  t5 = (t5 << 1) | (t4 >> 63);
  t4 = (t4 << 1) | (t3 >> 63);
  t3 = (t3 << 1) | (t2 >> 63);
  t2 = (t2 << 1) | (t1 >> 63);
  t1 <<= 1;
  ull d0, d1, d2, d3;
  t0 = MulHalves(a0, a0, d0);
  const ull e1 = MulHalves(a1, a1, d1), e2 = MulHalves(a2, a2, d2), e3 = MulHalves(a3, a3, d3);
  c = _addcarry_u64(0, t1, d0, &t1);
  c = _addcarry_u64(c, t2, e1, &t2);
  c = _addcarry_u64(c, t3, d1, &t3);
  c = _addcarry_u64(c, t4, e2, &t4);
  c = _addcarry_u64(c, t5, d2, &t5);
  c = _addcarry_u64(c, t6, e3, &t6);
  _addcarry_u64(c, t7, d3, &t7);
  Reduce(t0, t1, t2, t3, t4, t5, t6, t7, Out);
}

// Out = A + B mod p for A, B < p.
NIST_INLINE void Add(const uint64_t* A, const uint64_t* B, uint64_t* Out) {
  ull s0, s1, s2, s3, d0, d1, d2, d3;
  unsigned char c = _addcarry_u64(0, A[0], B[0], &s0);
  c = _addcarry_u64(c, A[1], B[1], &s1);
  c = _addcarry_u64(c, A[2], B[2], &s2);
  c = _addcarry_u64(c, A[3], B[3], &s3);
  const ull carry = c;
  c = _subborrow_u64(0, s0, ~0ull, &d0);
  c = _subborrow_u64(c, s1, 0xFFFFFFFFull, &d1);
  c = _subborrow_u64(c, s2, 0, &d2);
  c = _subborrow_u64(c, s3, 0xFFFFFFFF00000001ull, &d3);
  const ull top = 0 - (ull(c) & (carry ^ 1));  // all ones when the sum is below p
  Out[0] = (s0 & top) | (d0 & ~top);
  Out[1] = (s1 & top) | (d1 & ~top);
  Out[2] = (s2 & top) | (d2 & ~top);
  Out[3] = (s3 & top) | (d3 & ~top);
}

// Out = A - B mod p for A, B < p.
NIST_INLINE void Sub(const uint64_t* A, const uint64_t* B, uint64_t* Out) {
  ull d0, d1, d2, d3, o0, o1, o2, o3;
  unsigned char c = _subborrow_u64(0, A[0], B[0], &d0);
  c = _subborrow_u64(c, A[1], B[1], &d1);
  c = _subborrow_u64(c, A[2], B[2], &d2);
  c = _subborrow_u64(c, A[3], B[3], &d3);
  const ull mask = 0 - ull(c);  // p added back after a borrow
  c = _addcarry_u64(0, d0, mask, &o0);
  c = _addcarry_u64(c, d1, mask & 0xFFFFFFFFull, &o1);
  c = _addcarry_u64(c, d2, 0, &o2);
  _addcarry_u64(c, d3, mask & 0xFFFFFFFF00000001ull, &o3);
  Out[0] = o0;
  Out[1] = o1;
  Out[2] = o2;
  Out[3] = o3;
}

}  // namespace p256detail

// The same routines on MULX (a product that leaves the flags alone) and ADCX/ADOX (two carry chains, one
// through the carry flag and one through the overflow flag), for processors with BMI2 and ADX; the caller
// chooses them at run time. A row of the product adds its low halves on one chain and its high halves on
// the other, so consecutive products do not wait for each other's carries. The results stay in registers
// until the final subtraction, which picks the reduced value with conditional moves (no branch, no index).
// The group order gets a Montgomery product of the same shape with the general reduction (q = t x -n^-1).
// clang-format off
namespace p256adx {

using ull = unsigned long long;

// The 512-bit product of the four limbs at %[a] and %[b] into r8 .. r15, least significant first; rax, rbx
// and rdx are scratch.
#define NIST_ADX_ROW(OFF, T0, T1, T2, T3, T4)       \
  "movq " #OFF "(%[a]), %%rdx\n\t"                  \
  "xorl %%eax, %%eax\n\t"                           \
  "mulxq (%[b]), %%rax, %%rbx\n\t"                  \
  "adcxq %%rax, %%" #T0 "\n\t"                      \
  "adoxq %%rbx, %%" #T1 "\n\t"                      \
  "mulxq 8(%[b]), %%rax, %%rbx\n\t"                 \
  "adcxq %%rax, %%" #T1 "\n\t"                      \
  "adoxq %%rbx, %%" #T2 "\n\t"                      \
  "mulxq 16(%[b]), %%rax, %%rbx\n\t"                \
  "adcxq %%rax, %%" #T2 "\n\t"                      \
  "adoxq %%rbx, %%" #T3 "\n\t"                      \
  "mulxq 24(%[b]), %%rax, %%" #T4 "\n\t"            \
  "adcxq %%rax, %%" #T3 "\n\t"                      \
  "movl $0, %%eax\n\t"                              \
  "adoxq %%rax, %%" #T4 "\n\t"                      \
  "adcxq %%rax, %%" #T4 "\n\t"
#define NIST_ADX_PRODUCT                            \
  "movq (%[a]), %%rdx\n\t"                          \
  "mulxq (%[b]), %%r8, %%r9\n\t"                    \
  "mulxq 8(%[b]), %%rax, %%r10\n\t"                 \
  "addq %%rax, %%r9\n\t"                            \
  "mulxq 16(%[b]), %%rax, %%r11\n\t"                \
  "adcq %%rax, %%r10\n\t"                           \
  "mulxq 24(%[b]), %%rax, %%r12\n\t"                \
  "adcq %%rax, %%r11\n\t"                           \
  "adcq $0, %%r12\n\t"                              \
  NIST_ADX_ROW(8, r9, r10, r11, r12, r13)           \
  NIST_ADX_ROW(16, r10, r11, r12, r13, r14)         \
  NIST_ADX_ROW(24, r11, r12, r13, r14, r15)

// One reduction step of the prime for the lowest limb q = T0 (rdx holds K = 2^64 - 2^32 + 1): q 2^32 and
// q K two limbs higher are added, the carry runs through the limbs above (TAIL) into %[b].
#define NIST_ADX_P256_STEP(T0, T1, T2, T3, T4, TAIL) \
  "mulxq %%" #T0 ", %%rax, %%rbx\n\t"                \
  "movq %%" #T0 ", %[a]\n\t"                         \
  "shlq $32, %%" #T0 "\n\t"                          \
  "shrq $32, %[a]\n\t"                               \
  "addq %%" #T0 ", %%" #T1 "\n\t"                    \
  "adcq %[a], %%" #T2 "\n\t"                         \
  "adcq %%rax, %%" #T3 "\n\t"                        \
  "adcq %%rbx, %%" #T4 "\n\t" TAIL

// (%[b], r15 .. r12) minus the modulus in r8 .. r11 (the first sub/sbb chain is passed in), the difference
// kept unless it borrowed, stored at the register OUT.
#define NIST_ADX_FINAL(SUBTRACT, OUT)               \
  "movq %%r12, %%r8\n\t"                            \
  "movq %%r13, %%r9\n\t"                            \
  "movq %%r14, %%r10\n\t"                           \
  "movq %%r15, %%r11\n\t" SUBTRACT                  \
  "sbbq $0, %[b]\n\t"                               \
  "cmovcq %%r12, %%r8\n\t"                          \
  "cmovcq %%r13, %%r9\n\t"                          \
  "cmovcq %%r14, %%r10\n\t"                         \
  "cmovcq %%r15, %%r11\n\t"                         \
  "movq %%r8, (" OUT ")\n\t"                        \
  "movq %%r9, 8(" OUT ")\n\t"                       \
  "movq %%r10, 16(" OUT ")\n\t"                     \
  "movq %%r11, 24(" OUT ")\n\t"

// The 512-bit value in r8 .. r15 times 2^-256 mod p, stored at %[out]; %[a] and %[b] are scratch.
#define NIST_ADX_P256_REDUCE \
          "movabsq $0xFFFFFFFF00000001, %%rdx\n\t" \
          "xorl %k[b], %k[b]\n\t" \
          NIST_ADX_P256_STEP(r8, r9, r10, r11, r12, "adcq $0, %%r13\n\tadcq $0, %%r14\n\tadcq $0, %%r15\n\tadcq $0, %[b]\n\t") \
          NIST_ADX_P256_STEP(r9, r10, r11, r12, r13, "adcq $0, %%r14\n\tadcq $0, %%r15\n\tadcq $0, %[b]\n\t") \
          NIST_ADX_P256_STEP(r10, r11, r12, r13, r14, "adcq $0, %%r15\n\tadcq $0, %[b]\n\t") \
          NIST_ADX_P256_STEP(r11, r12, r13, r14, r15, "adcq $0, %[b]\n\t") \
          NIST_ADX_FINAL("movl $0xFFFFFFFF, %%eax\n\t" \
                         "subq $-1, %%r8\n\t" \
                         "sbbq %%rax, %%r9\n\t" \
                         "sbbq $0, %%r10\n\t" \
                         "sbbq %%rdx, %%r11\n\t", "%[out]")

// The 512-bit square of the four limbs at %[a] into r8 .. r15: the six products below the diagonal once,
// doubled, then the four on it; rax, rbx and rdx are scratch.
#define NIST_ADX_SQUARE \
  "movq (%[a]), %%rdx\n\t" \
  "mulxq 8(%[a]), %%r9, %%r10\n\t" \
  "mulxq 16(%[a]), %%rax, %%r11\n\t" \
  "addq %%rax, %%r10\n\t" \
  "mulxq 24(%[a]), %%rax, %%r12\n\t" \
  "adcq %%rax, %%r11\n\t" \
  "adcq $0, %%r12\n\t" \
  "movq 8(%[a]), %%rdx\n\t" \
  "xorl %%r13d, %%r13d\n\t" \
  "mulxq 16(%[a]), %%rax, %%rbx\n\t" \
  "adcxq %%rax, %%r11\n\t" \
  "adoxq %%rbx, %%r12\n\t" \
  "mulxq 24(%[a]), %%rax, %%rbx\n\t" \
  "adcxq %%rax, %%r12\n\t" \
  "adoxq %%rbx, %%r13\n\t" \
  "movl $0, %%eax\n\t" \
  "adcxq %%rax, %%r13\n\t" \
  "movq 16(%[a]), %%rdx\n\t" \
  "mulxq 24(%[a]), %%rax, %%r14\n\t" \
  "addq %%rax, %%r13\n\t" \
  "adcq $0, %%r14\n\t" \
  "xorl %%r15d, %%r15d\n\t" \
  "addq %%r9, %%r9\n\t" \
  "adcq %%r10, %%r10\n\t" \
  "adcq %%r11, %%r11\n\t" \
  "adcq %%r12, %%r12\n\t" \
  "adcq %%r13, %%r13\n\t" \
  "adcq %%r14, %%r14\n\t" \
  "adcq $0, %%r15\n\t" \
  "movq (%[a]), %%rdx\n\t" \
  "mulxq %%rdx, %%r8, %%rax\n\t" \
  "addq %%rax, %%r9\n\t" \
  "movq 8(%[a]), %%rdx\n\t" \
  "mulxq %%rdx, %%rax, %%rbx\n\t" \
  "adcq %%rax, %%r10\n\t" \
  "adcq %%rbx, %%r11\n\t" \
  "movq 16(%[a]), %%rdx\n\t" \
  "mulxq %%rdx, %%rax, %%rbx\n\t" \
  "adcq %%rax, %%r12\n\t" \
  "adcq %%rbx, %%r13\n\t" \
  "movq 24(%[a]), %%rdx\n\t" \
  "mulxq %%rdx, %%rax, %%rbx\n\t" \
  "adcq %%rax, %%r14\n\t" \
  "adcq %%rbx, %%r15\n\t"

using TFour = ull[4];
// The prime's limbs 1 and 3, as memory operands.
inline constexpr ull kP1 = 0xFFFFFFFF, kP3 = 0xFFFFFFFF00000001;

// A x B x 2^-256 mod p (Out may be A or B).
NIST_INLINE void Mul(const uint64_t* A, const uint64_t* B, uint64_t* Out) {
  ull a = ull(reinterpret_cast<uintptr_t>(A)), b = ull(reinterpret_cast<uintptr_t>(B));
  __asm__ volatile(NIST_ADX_PRODUCT NIST_ADX_P256_REDUCE
          : [a] "+&r"(a), [b] "+&r"(b)
          : [out] "r"(Out)
          : "rax", "rbx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "cc", "memory");
}

// A^2 x 2^-256 mod p.
NIST_INLINE void Sqr(const uint64_t* A, uint64_t* Out) {
  ull a = ull(reinterpret_cast<uintptr_t>(A)), e;
  __asm__ volatile(NIST_ADX_SQUARE NIST_ADX_P256_REDUCE
          : [a] "+&r"(a), [b] "=&r"(e)
          : [out] "r"(Out)
          : "rax", "rbx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "cc", "memory");
}

// A x B x 2^-256 mod M for any odd four-limb modulus M < 2^256 with N0 = -M^-1 mod 2^64.
#define NIST_ADX_MONT_STEP(T0, T1, T2, T3, T4, TAIL) \
  "movabsq %[n0], %%rdx\n\t"                         \
  "imulq %%" #T0 ", %%rdx\n\t"                       \
  "xorl %k[a], %k[a]\n\t"                            \
  "mulxq (%[m]), %%rax, %%rbx\n\t"                    \
  "adcxq %%rax, %%" #T0 "\n\t"                       \
  "adoxq %%rbx, %%" #T1 "\n\t"                       \
  "mulxq 8(%[m]), %%rax, %%rbx\n\t"                    \
  "adcxq %%rax, %%" #T1 "\n\t"                       \
  "adoxq %%rbx, %%" #T2 "\n\t"                       \
  "mulxq 16(%[m]), %%rax, %%rbx\n\t"                    \
  "adcxq %%rax, %%" #T2 "\n\t"                       \
  "adoxq %%rbx, %%" #T3 "\n\t"                       \
  "mulxq 24(%[m]), %%rax, %%rbx\n\t"                    \
  "adcxq %%rax, %%" #T3 "\n\t"                       \
  "adoxq %%rbx, %%" #T4 "\n\t"                       \
  "adcxq %[a], %%" #T4 "\n\t" TAIL
#define NIST_ADX_CARRY2(T) "adcxq %[a], %" T "\n\tadoxq %[a], %" T "\n\t"

// The 512-bit value in r8 .. r15 times 2^-256 mod M (N0 = -M^-1 mod 2^64 in %[n0], the limbs of M at %[m]),
// stored where the pointer at %[outp] says; %[a] and %[b] are scratch. The result's address is read from
// memory, which leaves enough registers for compilers that keep a frame pointer.
#define NIST_ADX_MONT_REDUCE \
          "xorl %k[b], %k[b]\n\t" \
          NIST_ADX_MONT_STEP(r8, r9, r10, r11, r12, \
                             NIST_ADX_CARRY2("%r13") NIST_ADX_CARRY2("%r14") NIST_ADX_CARRY2("%r15") \
                             NIST_ADX_CARRY2("[b]")) \
          NIST_ADX_MONT_STEP(r9, r10, r11, r12, r13, \
                             NIST_ADX_CARRY2("%r14") NIST_ADX_CARRY2("%r15") NIST_ADX_CARRY2("[b]")) \
          NIST_ADX_MONT_STEP(r10, r11, r12, r13, r14, NIST_ADX_CARRY2("%r15") NIST_ADX_CARRY2("[b]")) \
          NIST_ADX_MONT_STEP(r11, r12, r13, r14, r15, NIST_ADX_CARRY2("[b]")) \
          NIST_ADX_FINAL("subq (%[m]), %%r8\n\t" \
                         "sbbq 8(%[m]), %%r9\n\t" \
                         "sbbq 16(%[m]), %%r10\n\t" \
                         "sbbq 24(%[m]), %%r11\n\t" \
                         "movq %[outp], %[a]\n\t", "%[a]")
#define NIST_ADX_MONT_OPERANDS \
  [outp] "m"(Out), [n0] "i"(N0), [m] "r"(TModulus::M.data())

template <class TModulus, uint64_t N0>
NIST_INLINE void MontMul(const uint64_t* A, const uint64_t* B, uint64_t* Out) {
  ull a = ull(reinterpret_cast<uintptr_t>(A)), b = ull(reinterpret_cast<uintptr_t>(B));
  __asm__ volatile(NIST_ADX_PRODUCT NIST_ADX_MONT_REDUCE
          : [a] "+&r"(a), [b] "+&r"(b)
          : NIST_ADX_MONT_OPERANDS
          : "rax", "rbx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "cc", "memory");
}

// A^2 x 2^-256 mod M, M as for MontMul.
template <class TModulus, uint64_t N0>
NIST_INLINE void MontSqr(const uint64_t* A, uint64_t* Out) {
  ull a = ull(reinterpret_cast<uintptr_t>(A)), e;
  __asm__ volatile(NIST_ADX_SQUARE NIST_ADX_MONT_REDUCE
          : [a] "+&r"(a), [b] "=&r"(e)
          : NIST_ADX_MONT_OPERANDS
          : "rax", "rbx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "cc", "memory");
}

// A + B mod p for A, B < p: the sum over five limbs minus p, the sum kept when that borrows.
NIST_INLINE void Add(const uint64_t* A, const uint64_t* B, uint64_t* Out) {
  ull s0, s1, s2, s3, d0, d1, d2, d3, c = 0;
  __asm__("movq (%[a]), %[s0]\n\t"
          "movq 8(%[a]), %[s1]\n\t"
          "movq 16(%[a]), %[s2]\n\t"
          "movq 24(%[a]), %[s3]\n\t"
          "addq (%[b]), %[s0]\n\t"
          "adcq 8(%[b]), %[s1]\n\t"
          "adcq 16(%[b]), %[s2]\n\t"
          "adcq 24(%[b]), %[s3]\n\t"
          "adcq $0, %[c]\n\t"
          "movq %[s0], %[d0]\n\t"
          "movq %[s1], %[d1]\n\t"
          "movq %[s2], %[d2]\n\t"
          "movq %[s3], %[d3]\n\t"
          "subq $-1, %[d0]\n\t"
          "sbbq %[p1], %[d1]\n\t"
          "sbbq $0, %[d2]\n\t"
          "sbbq %[p3], %[d3]\n\t"
          "sbbq $0, %[c]\n\t"
          "cmovcq %[s0], %[d0]\n\t"
          "cmovcq %[s1], %[d1]\n\t"
          "cmovcq %[s2], %[d2]\n\t"
          "cmovcq %[s3], %[d3]\n\t"
          : [s0] "=&r"(s0), [s1] "=&r"(s1), [s2] "=&r"(s2), [s3] "=&r"(s3), [d0] "=&r"(d0), [d1] "=&r"(d1),
            [d2] "=&r"(d2), [d3] "=&r"(d3), [c] "+&r"(c)
          : [a] "r"(A), [b] "r"(B), "m"(*reinterpret_cast<const TFour*>(A)),
            "m"(*reinterpret_cast<const TFour*>(B)), [p1] "m"(kP1), [p3] "m"(kP3)
          : "cc");
  Out[0] = d0;
  Out[1] = d1;
  Out[2] = d2;
  Out[3] = d3;
}

// A - B mod p for A, B < p: p added back under the mask of the borrow.
NIST_INLINE void Sub(const uint64_t* A, const uint64_t* B, uint64_t* Out) {
  ull d0, d1, d2, d3, m, m1, m3;
  __asm__("movq (%[a]), %[d0]\n\t"
          "movq 8(%[a]), %[d1]\n\t"
          "movq 16(%[a]), %[d2]\n\t"
          "movq 24(%[a]), %[d3]\n\t"
          "subq (%[b]), %[d0]\n\t"
          "sbbq 8(%[b]), %[d1]\n\t"
          "sbbq 16(%[b]), %[d2]\n\t"
          "sbbq 24(%[b]), %[d3]\n\t"
          "sbbq %[m], %[m]\n\t"
          "movl %k[m], %k[m1]\n\t"
          "movq %[p3], %[m3]\n\t"
          "andq %[m], %[m3]\n\t"
          "addq %[m], %[d0]\n\t"
          "adcq %[m1], %[d1]\n\t"
          "adcq $0, %[d2]\n\t"
          "adcq %[m3], %[d3]\n\t"
          : [d0] "=&r"(d0), [d1] "=&r"(d1), [d2] "=&r"(d2), [d3] "=&r"(d3), [m] "=&r"(m), [m1] "=&r"(m1),
            [m3] "=&r"(m3)
          : [a] "r"(A), [b] "r"(B), "m"(*reinterpret_cast<const TFour*>(A)),
            "m"(*reinterpret_cast<const TFour*>(B)), [p3] "m"(kP3)
          : "cc");
  Out[0] = d0;
  Out[1] = d1;
  Out[2] = d2;
  Out[3] = d3;
}

#undef NIST_ADX_ROW
#undef NIST_ADX_PRODUCT
#undef NIST_ADX_P256_STEP
#undef NIST_ADX_P256_REDUCE
#undef NIST_ADX_FINAL
#undef NIST_ADX_MONT_STEP
#undef NIST_ADX_MONT_REDUCE
#undef NIST_ADX_MONT_OPERANDS
#undef NIST_ADX_SQUARE
#undef NIST_ADX_CARRY2

}  // namespace p256adx
// clang-format on
#endif

// A modulus may ask for the MULX/ADX routines (kAdx: the caller has checked the processor) or for the generic
// code even where a routine of its own exists (kGeneric: the tests compare the two).
template <class M>
constexpr bool AdxOf() {
  return requires { requires M::kAdx; };
}
template <class M>
constexpr bool GenericOf() {
  return requires { requires M::kGeneric; };
}

// Arithmetic modulo Mod::M (odd, N limbs, top limb non-zero) in Montgomery form.
template <class TModulus>
struct TMont {
  using Mod = TModulus;
  static constexpr int N = Mod::N;
  using Fe = TLimbs<N>;

  static constexpr uint64_t ComputeN0() {
    uint64_t x = 1;  // Newton: each step doubles the correct low bits of M^-1
    for (int i = 0; i < 6; ++i) x *= 2 - Mod::M[0] * x;
    return 0 - x;
  }
  static constexpr uint64_t N0 = ComputeN0();
  // The P-256 prime, which has a product of its own on x86-64 (unless the modulus asks for the generic code).
  static constexpr bool kP256Prime = N == 4 && Mod::M[0] == ~uint64_t(0) && Mod::M[1] == 0xFFFFFFFF &&
                                     Mod::M[2] == 0 && Mod::M[3] == 0xFFFFFFFF00000001;
  static constexpr bool kP256Shape = kP256Prime && !GenericOf<Mod>();
#if defined(__x86_64__)
  // Whether the P-256 routines serve this call: at run time only, the compiler's own evaluation of the
  // constants takes the generic code.
  NIST_INLINE static constexpr bool P256Kernel() { return kP256Shape && !std::is_constant_evaluated(); }
  // Whether the MULX/ADX routines serve this call: the P-256 prime's own, or the four-limb Montgomery
  // product for another modulus of that size (the group order).
  NIST_INLINE static constexpr bool AdxKernel() { return AdxOf<Mod>() && !std::is_constant_evaluated(); }
#if defined(__SANITIZE_ADDRESS__)
  // The general four-limb routine needs every register but one, and AddressSanitizer's instrumentation wants
  // one more for the stack; the generic code serves the group order in those builds.
  static constexpr bool kAdxMontgomery = false;
#else
  static constexpr bool kAdxMontgomery = true;
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(__OPTIMIZE__)
  // Unoptimised, an AddressSanitizer build gives each memory operand's address a register of its own, and
  // the MULX/ADX sum then asks for more than there are; the other P-256 sum serves those builds.
  static constexpr bool kAdxAdd = false;
#else
  static constexpr bool kAdxAdd = true;
#endif
#endif

  // A + B mod M for A, B < M.
  NIST_INLINE static constexpr void Add(const Fe& A, const Fe& B, Fe& Out) {
#if defined(__x86_64__)
    if (P256Kernel()) {
      if constexpr (AdxOf<Mod>() && kAdxAdd) return p256adx::Add(A.data(), B.data(), Out.data());
      return p256detail::Add(A.data(), B.data(), Out.data());
    }
#endif
    Fe s{}, d{};
    const uint64_t carry = AddCarry<N>(A, B, s);
    const uint64_t borrow = SubBorrow<N>(s, Mod::M, d);
    Select<N>(s, d, MaskOf(carry | (borrow ^ 1)), Out);
  }

  NIST_INLINE static constexpr void Sub(const Fe& A, const Fe& B, Fe& Out) {
#if defined(__x86_64__)
    if (P256Kernel()) {
      if constexpr (AdxOf<Mod>()) return p256adx::Sub(A.data(), B.data(), Out.data());
      return p256detail::Sub(A.data(), B.data(), Out.data());
    }
#endif
    Fe d{}, m{};
    const uint64_t mask = MaskOf(SubBorrow<N>(A, B, d));
    NIST_UNROLL
    for (int i = 0; i < N; ++i) m[i] = Mod::M[i] & mask;
    AddCarry<N>(d, m, Out);
  }

  static constexpr void Neg(const Fe& A, Fe& Out) { Sub(Fe{}, A, Out); }

  // A x B x R^-1 mod M: the full product, then Reduce; the result is below M.
  NIST_INLINE static constexpr void Mul(const Fe& A, const Fe& B, Fe& Out) {
#if defined(__x86_64__)
    if (P256Kernel()) {
      if constexpr (AdxOf<Mod>()) return p256adx::Mul(A.data(), B.data(), Out.data());
      return p256detail::Mul(A.data(), B.data(), Out.data());
    }
    if constexpr (N == 4 && !kP256Shape && kAdxMontgomery) {
      if (AdxKernel()) return p256adx::MontMul<Mod, N0>(A.data(), B.data(), Out.data());
    }
#endif
    uint64_t t[2 * N + 1] = {};
    NIST_UNROLL
    for (int i = 0; i < N; ++i) {
      uint64_t carry = 0;
      const uint64_t ai = A[i];
      NIST_UNROLL
      for (int j = 0; j < N; ++j) {
        const U128 s = U128(ai) * B[j] + t[i + j] + carry;
        t[i + j] = uint64_t(s);
        carry = uint64_t(s >> 64);
      }
      t[i + N] = carry;
    }
    Reduce(t, Out);
  }

  // The square, with each cross product formed once and doubled, then a separate Montgomery reduction.
  NIST_INLINE static constexpr void Sqr(const Fe& A, Fe& Out) {
#if defined(__x86_64__)
    if (P256Kernel()) {
      if constexpr (AdxOf<Mod>()) return p256adx::Sqr(A.data(), Out.data());
      return p256detail::Sqr(A.data(), Out.data());
    }
    if constexpr (N == 4 && !kP256Shape && kAdxMontgomery) {
      if (AdxKernel()) return p256adx::MontSqr<Mod, N0>(A.data(), Out.data());
    }
#endif
    uint64_t t[2 * N + 1] = {};
    NIST_UNROLL
    for (int i = 0; i < N; ++i) {
      uint64_t carry = 0;
      NIST_UNROLL
      for (int j = i + 1; j < N; ++j) {
        const U128 s = U128(A[i]) * A[j] + t[i + j] + carry;
        t[i + j] = uint64_t(s);
        carry = uint64_t(s >> 64);
      }
      t[i + N] = carry;
    }
    uint64_t top = 0;
    NIST_UNROLL
    for (int i = 0; i < 2 * N; ++i) {
      const uint64_t next = t[i] >> 63;
      t[i] = (t[i] << 1) | top;
      top = next;
    }
    uint64_t carry = 0;
    NIST_UNROLL
    for (int i = 0; i < N; ++i) {
      U128 s = U128(A[i]) * A[i] + t[2 * i] + carry;
      t[2 * i] = uint64_t(s);
      s = U128(t[2 * i + 1]) + uint64_t(s >> 64);
      t[2 * i + 1] = uint64_t(s);
      carry = uint64_t(s >> 64);
    }
    Reduce(t, Out);
  }

  // M + 1, for the moduli whose lowest limb is all ones (P-256's and P-521's primes): for them -M^-1 mod 2^64
  // is 1, so the multiple of M that clears a limb is that limb itself, and adding q M clears the limb and
  // adds q (M + 1) above it, a number with few non-zero limbs (2^521 for P-521; 2^96 + (2^64 - 2^32 + 1)
  // 2^192 for P-256), which the compiler turns into shifts and at most one product per limb.
  static constexpr bool kLowLimbAllOnes = Mod::M[0] == ~uint64_t(0);
  static constexpr Fe MPlusOne = [] {
    Fe one{}, r{};
    one[0] = 1;
    AddCarry<N>(Mod::M, one, r);
    return r;
  }();

  // T (2N words, T[2N] spare) times R^-1 mod M.
  NIST_INLINE static constexpr void Reduce(uint64_t* T, Fe& Out) {
    T[2 * N] = 0;
    uint64_t extra = 0;
    NIST_UNROLL
    for (int i = 0; i < N; ++i) {
      uint64_t carry = 0;
      if constexpr (kLowLimbAllOnes) {
        const uint64_t q = T[i];
        NIST_UNROLL
        for (int j = 1; j < N; ++j) {
          const U128 s = (MPlusOne[j] == 0 ? U128(0) : U128(q) * MPlusOne[j]) + T[i + j] + carry;
          T[i + j] = uint64_t(s);
          carry = uint64_t(s >> 64);
        }
      } else {
        const uint64_t q = T[i] * N0;
        NIST_UNROLL
        for (int j = 0; j < N; ++j) {
          const U128 s = U128(q) * Mod::M[j] + T[i + j] + carry;
          T[i + j] = uint64_t(s);
          carry = uint64_t(s >> 64);
        }
      }
      const U128 s = U128(T[i + N]) + carry + extra;
      T[i + N] = uint64_t(s);
      extra = uint64_t(s >> 64);
    }
    Fe r{}, d{};
    NIST_UNROLL
    for (int i = 0; i < N; ++i) r[i] = T[N + i];
    const uint64_t borrow = SubBorrow<N>(r, Mod::M, d);
    Select<N>(r, d, MaskOf(extra | (borrow ^ 1)), Out);
  }

  static constexpr Fe ComputeR2() {
    // R mod M by doubling 1 64N times, then R^2 mod M by doubling 64N times more.
    Fe x{};
    x[0] = 1;
    for (int i = 0; i < 128 * N; ++i) Add(x, x, x);
    return x;
  }
  static constexpr Fe R2 = ComputeR2();
  static constexpr Fe One = [] {
    Fe one{}, r{};
    one[0] = 1;
    Mul(one, R2, r);
    return r;
  }();

  static constexpr void ToMont(const Fe& X, Fe& Out) { Mul(X, R2, Out); }
  static constexpr void FromMont(const Fe& X, Fe& Out) {
    Fe one{};
    one[0] = 1;
    Mul(X, one, Out);
  }

  // X^E for a public exponent E (Montgomery form in and out), by sliding windows of up to five bits over a
  // table of the odd powers X, X^3, .., X^31: the steps depend only on E.
  static constexpr void PowPublic(const Fe& X, const Fe& E, Fe& Out) {
    Fe table[16] = {}, x2{};
    table[0] = X;
    Sqr(X, x2);
    for (int i = 1; i < 16; ++i) Mul(table[i - 1], x2, table[i]);
    auto bit = [&](int I) { return unsigned(E[I / 64] >> (I % 64)) & 1; };
    Fe acc = One;
    bool started = false;
    for (int i = 64 * N - 1; i >= 0;) {
      if (bit(i) == 0) {
        if (started) Sqr(acc, acc);
        --i;
        continue;
      }
      // The window [j, i]: at most five bits, ending on a set bit.
      int j = i - 4 < 0 ? 0 : i - 4;
      while (bit(j) == 0) ++j;
      unsigned value = 0;
      for (int k = i; k >= j; --k) value = (value << 1) | bit(k);
      if (started) {
        for (int k = i; k >= j; --k) Sqr(acc, acc);
        Mul(acc, table[value >> 1], acc);
      } else {
        acc = table[value >> 1];
        started = true;
      }
      i = j - 1;
    }
    Out = acc;
  }

  static constexpr Fe MinusTwo = [] {
    Fe two{}, e{};
    two[0] = 2;
    SubBorrow<N>(Mod::M, two, e);
    return e;
  }();

  // X squared Count times, times Y.
  static constexpr void SqrTimesMul(const Fe& X, int Count, const Fe& Y, Fe& Out) {
    Fe t = X;
    for (int i = 0; i < Count; ++i) Sqr(t, t);
    Mul(t, Y, Out);
  }

  // X^-1 (X^(M - 2), M prime); 0 stays 0. The P-256 prime's exponent, ffffffff 00000001 0^96 ffffffff
  // ffffffff fffffffd in hexadecimal, is built from runs of ones (x_k = X^(2^k - 1)): 255 squares and 12
  // products.
  static constexpr void Invert(const Fe& X, Fe& Out) {
    if constexpr (kP256Prime) {
      Fe x2, x3, x6, x12, x15, x30, x32, t;
      SqrTimesMul(X, 1, X, x2);
      SqrTimesMul(x2, 1, X, x3);
      SqrTimesMul(x3, 3, x3, x6);
      SqrTimesMul(x6, 6, x6, x12);
      SqrTimesMul(x12, 3, x3, x15);
      SqrTimesMul(x15, 15, x15, x30);
      SqrTimesMul(x30, 2, x2, x32);
      SqrTimesMul(x32, 32, X, t);   // ffffffff 00000001
      SqrTimesMul(t, 128, x32, t);  // ... 0^96 ffffffff
      SqrTimesMul(t, 32, x32, t);   // ... ffffffff
      SqrTimesMul(t, 30, x30, t);   // ... 3fffffff
      SqrTimesMul(t, 2, X, Out);    // ... fffffffd
    } else {
      PowPublic(X, MinusTwo, Out);
    }
  }

  // All ones when X is 0 mod M (resp. A = B mod M), else 0. Values here are always fully reduced.
  static constexpr uint64_t ZeroMask(const Fe& X) { return IsZeroMask<N>(X); }
  static constexpr uint64_t SameMask(const Fe& A, const Fe& B) { return EqualMask<N>(A, B); }
};

// ---- The moduli ----

struct TP256P {
  static constexpr int N = 4;
  static constexpr TLimbs<4> M = {0xFFFFFFFFFFFFFFFF, 0x00000000FFFFFFFF, 0x0000000000000000,
                                  0xFFFFFFFF00000001};
};
struct TP256N {
  static constexpr int N = 4;
  static constexpr TLimbs<4> M = {0xF3B9CAC2FC632551, 0xBCE6FAADA7179E84, 0xFFFFFFFFFFFFFFFF,
                                  0xFFFFFFFF00000000};
};
// The same moduli with the MULX/ADX routines, and the P-256 prime on the generic code (for the tests).
struct TP256PAdx : TP256P {
  static constexpr bool kAdx = true;
};
struct TP256NAdx : TP256N {
  static constexpr bool kAdx = true;
};
struct TP256PGeneric : TP256P {
  static constexpr bool kGeneric = true;
};
struct TP384P {
  static constexpr int N = 6;
  static constexpr TLimbs<6> M = {0x00000000FFFFFFFF, 0xFFFFFFFF00000000, 0xFFFFFFFFFFFFFFFE,
                                  0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF};
};
struct TP384N {
  static constexpr int N = 6;
  static constexpr TLimbs<6> M = {0xECEC196ACCC52973, 0x581A0DB248B0A77A, 0xC7634D81F4372DDF,
                                  0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF};
};
struct TP521P {
  static constexpr int N = 9;
  static constexpr TLimbs<9> M = {0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF,
                                  0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF,
                                  0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF, 0x00000000000001FF};
};
struct TP521N {
  static constexpr int N = 9;
  static constexpr TLimbs<9> M = {0xBB6FB71E91386409, 0x3BB5C9B8899C47AE, 0x7FCC0148F709A5D0,
                                  0x51868783BF2F966B, 0xFFFFFFFFFFFFFFFA, 0xFFFFFFFFFFFFFFFF,
                                  0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF, 0x00000000000001FF};
};

// Arithmetic modulo p = 2^521 - 1 in nine unsaturated limbs of 58 bits (limb i weighs 2^(58 i)), for the
// constant-time P-521 code. A value is any nine limbs, each below 2^59, read modulo p: it is not kept fully
// reduced, so zero tests and comparisons go through Canonical. A product is summed column by column in
// 128 bits without carry chains (each column at most nine products below 2^119), and the columns past the
// ninth fold back doubled, since 2^522 = 2 mod p; one carry pass then brings every limb below 2^58 + 2^10.
// Sums and differences carry every limb in parallel (no chain). The interface is TMont's: "Montgomery form"
// here is this limb form, ToMont/FromMont convert from/to fully reduced 64-bit limbs.
struct TP521Field {
  using Mod = TP521P;
  static constexpr int N = 9;
  using Fe = TLimbs<9>;
  static constexpr uint64_t kMask = (uint64_t(1) << 58) - 1;

  // Every limb's carry moved up at once; the top limb's carry comes back doubled into limb 0. Limbs below
  // 2^62 come out below 2^58 + 2^5.
  NIST_INLINE static constexpr void CarryParallel(Fe& R) {
    uint64_t c[9] = {};
    NIST_UNROLL
    for (int i = 0; i < 9; ++i) {
      c[i] = R[i] >> 58;
      R[i] &= kMask;
    }
    R[0] += 2 * c[8];
    NIST_UNROLL
    for (int i = 1; i < 9; ++i) R[i] += c[i - 1];
  }

  NIST_INLINE static constexpr void Add(const Fe& A, const Fe& B, Fe& Out) {
    NIST_UNROLL
    for (int i = 0; i < 9; ++i) Out[i] = A[i] + B[i];
    CarryParallel(Out);
  }

  // A - B + 4p, limb by limb: 4p's limbs (2^60 - 4, ..., 2^59 - 4 on top) exceed any limb of B.
  NIST_INLINE static constexpr void Sub(const Fe& A, const Fe& B, Fe& Out) {
    NIST_UNROLL
    for (int i = 0; i < 8; ++i) Out[i] = A[i] + ((uint64_t(1) << 60) - 4) - B[i];
    Out[8] = A[8] + ((uint64_t(1) << 59) - 4) - B[8];
    CarryParallel(Out);
  }

  static constexpr void Neg(const Fe& A, Fe& Out) { Sub(Fe{}, A, Out); }

  // Columns C (128 bits each) into limbs: one carry pass up, the carry out of the top folded back doubled.
  NIST_INLINE static constexpr void CarryColumns(U128 (&C)[9], Fe& Out) {
    NIST_UNROLL
    for (int k = 0; k < 8; ++k) {
      C[k + 1] += C[k] >> 58;
      Out[k] = uint64_t(C[k]) & kMask;
    }
    Out[8] = uint64_t(C[8]) & kMask;
    const U128 low = U128(Out[0]) + 2 * (C[8] >> 58);
    Out[0] = uint64_t(low) & kMask;
    Out[1] += uint64_t(low >> 58);
  }

  NIST_INLINE static constexpr void Mul(const Fe& A, const Fe& B, Fe& Out) {
    uint64_t b2[9] = {};
    NIST_UNROLL
    for (int j = 0; j < 9; ++j) b2[j] = 2 * B[j];
    U128 c[9] = {};
    NIST_UNROLL
    for (int k = 0; k < 9; ++k) {
      U128 s = 0;
      NIST_UNROLL
      for (int i = 0; i <= k; ++i) s += U128(A[i]) * B[k - i];
      NIST_UNROLL
      for (int i = k + 1; i < 9; ++i) s += U128(A[i]) * b2[9 + k - i];
      c[k] = s;
    }
    CarryColumns(c, Out);
  }

  NIST_INLINE static constexpr void Sqr(const Fe& A, Fe& Out) {
    uint64_t a2[9] = {}, a4[9] = {};
    NIST_UNROLL
    for (int j = 0; j < 9; ++j) {
      a2[j] = 2 * A[j];
      a4[j] = 4 * A[j];
    }
    U128 c[9] = {};
    NIST_UNROLL
    for (int k = 0; k < 9; ++k) {
      U128 s = 0;
      // Pairs i <= j with i + j = k (cross products twice), then i + j = k + 9 (folded back, twice more).
      NIST_UNROLL
      for (int i = 0; 2 * i <= k; ++i) s += 2 * i == k ? U128(A[i]) * A[i] : U128(a2[i]) * A[k - i];
      NIST_UNROLL
      for (int i = k + 1; i < 9; ++i) {
        const int j = 9 + k - i;
        if (j < i) continue;
        s += i == j ? U128(a2[i]) * A[i] : U128(a4[i]) * A[j];
      }
      c[k] = s;
    }
    CarryColumns(c, Out);
  }

  // X squared Count times, times Y.
  static constexpr void SqrTimesMul(const Fe& X, int Count, const Fe& Y, Fe& Out) {
    Fe t = X;
    for (int i = 0; i < Count; ++i) Sqr(t, t);
    Mul(t, Y, Out);
  }

  // X^(p - 2) = X^(2^521 - 3): X^(2^519 - 1) by doubling runs of ones, squared twice, times X.
  static constexpr void Invert(const Fe& X, Fe& Out) {
    Fe t2{}, t3{}, t4{}, t7{}, run{};
    SqrTimesMul(X, 1, X, t2);    // 2^2 - 1
    SqrTimesMul(t2, 1, X, t3);   // 2^3 - 1
    SqrTimesMul(t2, 2, t2, t4);  // 2^4 - 1
    SqrTimesMul(t4, 3, t3, t7);  // 2^7 - 1
    run = t4;
    for (int ones = 4; ones < 512; ones *= 2) SqrTimesMul(run, ones, run, run);  // 2^(2 ones) - 1
    SqrTimesMul(run, 7, t7, run);                                                // 2^519 - 1
    SqrTimesMul(run, 2, X, Out);
  }

  // The value as fully reduced 64-bit limbs.
  static constexpr void FromMont(const Fe& X, Fe& Out) {
    // Exact 58-bit limbs (one carry chain, nothing folded), packed into 64-bit limbs: a value below 2^523.
    Fe r = X;
    uint64_t top = 0;
    NIST_UNROLL
    for (int i = 0; i < 9; ++i) {
      if (i < 8) {
        r[i + 1] += r[i] >> 58;
      } else {
        top = r[i] >> 58;
      }
      r[i] &= kMask;
    }
    Fe v{};
    NIST_UNROLL
    for (int i = 0; i < 9; ++i) {
      const int bit = 58 * i, limb = bit / 64, shift = bit % 64;
      v[limb] |= r[i] << shift;
      if (shift > 6 && limb + 1 < 9) v[limb + 1] |= r[i] >> (64 - shift);
    }
    v[8] |= top << 10;
    // 2^521 = 1: add the bits above 521 to the rest, then subtract p once if the sum reached it.
    Fe high{}, sum{}, reduced{};
    high[0] = v[8] >> 9;
    v[8] &= 0x1FF;
    AddCarry<9>(v, high, sum);
    const uint64_t borrow = SubBorrow<9>(sum, Mod::M, reduced);
    Select<9>(reduced, sum, MaskOf(borrow), Out);
  }

  // Fully reduced 64-bit limbs (below 2^521) into 58-bit limbs.
  static constexpr void ToMont(const Fe& X, Fe& Out) {
    Fe r{};
    for (int i = 0; i < 9; ++i) {
      const int bit = 58 * i, limb = bit / 64, shift = bit % 64;
      uint64_t v = X[limb] >> shift;
      if (shift > 6 && limb + 1 < 9) v |= X[limb + 1] << (64 - shift);
      r[i] = v & kMask;
    }
    Out = r;
  }

  static constexpr Fe One = {1, 0, 0, 0, 0, 0, 0, 0, 0};

  static constexpr uint64_t ZeroMask(const Fe& X) {
    Fe v{};
    FromMont(X, v);
    return IsZeroMask<9>(v);
  }
  static constexpr uint64_t SameMask(const Fe& A, const Fe& B) {
    Fe d{};
    Sub(A, B, d);
    return ZeroMask(d);
  }
};

// ---- The curves (all with a = -3) ----

template <class PMod, class NMod, int BytesV>
struct TCurveBase {
  using F = TMont<PMod>;
  using O = TMont<NMod>;
  using Fe = typename F::Fe;
  static constexpr int N = PMod::N;
  static constexpr int Bytes = BytesV;
};

struct TP256 : TCurveBase<TP256P, TP256N, 32> {
  static constexpr Fe BPlain = {0x3BCE3C3E27D2604B, 0x651D06B0CC53B0F6, 0xB3EBBD55769886BC,
                                0x5AC635D8AA3A93E7};
  static constexpr Fe GxPlain = {0xF4A13945D898C296, 0x77037D812DEB33A0, 0xF8BCE6E563A440F2,
                                 0x6B17D1F2E12C4247};
  static constexpr Fe GyPlain = {0xCBB6406837BF51F5, 0x2BCE33576B315ECE, 0x8EE7EB4A7C0F9E16,
                                 0x4FE342E2FE1A7F9B};
};

// P-256 on the MULX/ADX routines, for processors with BMI2 and ADX.
struct TP256Adx : TP256 {
  using F = TMont<TP256PAdx>;
  using O = TMont<TP256NAdx>;
};

struct TP384 : TCurveBase<TP384P, TP384N, 48> {
  static constexpr Fe BPlain = {0x2A85C8EDD3EC2AEF, 0xC656398D8A2ED19D, 0x0314088F5013875A,
                                0x181D9C6EFE814112, 0x988E056BE3F82D19, 0xB3312FA7E23EE7E4};
  static constexpr Fe GxPlain = {0x3A545E3872760AB7, 0x5502F25DBF55296C, 0x59F741E082542A38,
                                 0x6E1D3B628BA79B98, 0x8EB1C71EF320AD74, 0xAA87CA22BE8B0537};
  static constexpr Fe GyPlain = {0x7A431D7C90EA0E5F, 0x0A60B1CE1D7E819D, 0xE9DA3113B5F0B8C0,
                                 0xF8F41DBD289A147C, 0x5D9E98BF9292DC29, 0x3617DE4A96262C6F};
};

struct TP521 : TCurveBase<TP521P, TP521N, 66> {
  static constexpr Fe BPlain = {0xEF451FD46B503F00, 0x3573DF883D2C34F1, 0x1652C0BD3BB1BF07,
                                0x56193951EC7E937B, 0xB8B489918EF109E1, 0xA2DA725B99B315F3,
                                0x929A21A0B68540EE, 0x953EB9618E1C9A1F, 0x0000000000000051};
  static constexpr Fe GxPlain = {0xF97E7E31C2E5BD66, 0x3348B3C1856A429B, 0xFE1DC127A2FFA8DE,
                                 0xA14B5E77EFE75928, 0xF828AF606B4D3DBA, 0x9C648139053FB521,
                                 0x9E3ECB662395B442, 0x858E06B70404E9CD, 0x00000000000000C6};
  static constexpr Fe GyPlain = {0x88BE94769FD16650, 0x353C7086A272C240, 0xC550B9013FAD0761,
                                 0x97EE72995EF42640, 0x17AFBD17273E662C, 0x98F54449579B4468,
                                 0x5C8A5FB42C7D1BD9, 0x39296A789A3BC004, 0x0000000000000118};
};

// P-521 over the unsaturated field above (the constant-time code); the order keeps Montgomery limbs.
struct TP521Unsaturated {
  using F = TP521Field;
  using O = TMont<TP521N>;
  using Fe = TLimbs<9>;
  static constexpr int N = 9;
  static constexpr int Bytes = 66;
  static constexpr Fe BPlain = TP521::BPlain;
  static constexpr Fe GxPlain = TP521::GxPlain;
  static constexpr Fe GyPlain = TP521::GyPlain;
};

// The curve's b and base point in Montgomery form.
template <class C>
struct TCurveConstants {
  using Fe = typename C::Fe;
  static constexpr Fe Mont(const Fe& X) {
    Fe r{};
    C::F::ToMont(X, r);
    return r;
  }
  static constexpr Fe B = Mont(C::BPlain);
  static constexpr Fe Gx = Mont(C::GxPlain);
  static constexpr Fe Gy = Mont(C::GyPlain);
};

// ---- Points: Jacobian coordinates in Montgomery form, (X/Z^2, Y/Z^3); Z = 0 is the point at infinity ----

template <class C>
struct TJacobian {
  typename C::Fe X, Y, Z;
};

template <class C>
struct TAffine {
  typename C::Fe X, Y;
};

template <class C>
struct TPointOps {
  using F = typename C::F;
  using Fe = typename C::Fe;
  using Jac = TJacobian<C>;
  static constexpr int N = C::N;

  // 2P for a = -3; a point at infinity stays there. With gamma = Y^2, delta = Z^2, alpha = 3 (X - delta)
  // (X + delta) and 4 beta = 4 X gamma: X3 = alpha^2 - 8 beta, Y3 = alpha (4 beta - X3) - 8 gamma^2,
  // Z3 = 2 Y Z; four products, four squares. Out may be P: each coordinate of P is read before the same
  // coordinate of Out is written.
  static void Double(const Jac& P, Jac& Out) {
    Fe gamma, delta, t, u, alpha, gamma2, beta4;
    F::Sqr(P.Y, gamma);
    F::Sqr(P.Z, delta);
    F::Mul(P.Y, P.Z, t);
    F::Add(t, t, Out.Z);
    F::Sub(P.X, delta, t);
    F::Add(P.X, delta, u);
    F::Mul(t, u, t);
    F::Add(t, t, alpha);
    F::Add(alpha, t, alpha);
    F::Add(gamma, gamma, gamma2);
    F::Mul(P.X, gamma2, beta4);
    F::Add(beta4, beta4, beta4);
    F::Sqr(alpha, t);
    F::Sub(t, beta4, t);
    F::Sub(t, beta4, Out.X);
    F::Sub(beta4, Out.X, u);
    F::Mul(alpha, u, u);
    F::Sqr(gamma2, t);  // 4 gamma^2
    F::Add(t, t, t);
    F::Sub(u, t, Out.Y);
  }

  // The general sum of P1 and P2 without the special cases: correct unless P1 = P2 (then all zero), and
  // infinity (Z = 0) when P1 = -P2. H and R are returned for the callers that select on them.
  static void AddGeneric(const Jac& P1, const Jac& P2, Jac& Out, Fe& H, Fe& R) {
    Fe z1z1, z2z2, u1, u2, s1, s2, hh, hhh, v, t;
    F::Sqr(P1.Z, z1z1);
    F::Sqr(P2.Z, z2z2);
    F::Mul(P1.X, z2z2, u1);
    F::Mul(P2.X, z1z1, u2);
    F::Mul(P1.Y, z2z2, s1);
    F::Mul(s1, P2.Z, s1);
    F::Mul(P2.Y, z1z1, s2);
    F::Mul(s2, P1.Z, s2);
    F::Sub(u2, u1, H);
    F::Sub(s2, s1, R);
    F::Sqr(H, hh);
    F::Mul(hh, H, hhh);
    F::Mul(u1, hh, v);
    Jac sum;
    F::Sqr(R, sum.X);
    F::Sub(sum.X, hhh, sum.X);
    F::Add(v, v, t);
    F::Sub(sum.X, t, sum.X);
    F::Sub(v, sum.X, t);
    F::Mul(R, t, sum.Y);
    F::Mul(s1, hhh, t);
    F::Sub(sum.Y, t, sum.Y);
    F::Mul(P1.Z, P2.Z, t);
    F::Mul(t, H, sum.Z);
    Out = sum;
  }

  // P1 + P2 with an affine P2 (Z2 = 1) and the same reservation: wrong only for P1 = P2.
  static void AddMixedGeneric(const Jac& P1, const Fe& X2, const Fe& Y2, Jac& Out, Fe& H, Fe& R) {
    Fe z1z1, u2, s2, hh, hhh, v, t;
    F::Sqr(P1.Z, z1z1);
    F::Mul(X2, z1z1, u2);
    F::Mul(Y2, z1z1, s2);
    F::Mul(s2, P1.Z, s2);
    F::Sub(u2, P1.X, H);
    F::Sub(s2, P1.Y, R);
    F::Sqr(H, hh);
    F::Mul(hh, H, hhh);
    F::Mul(P1.X, hh, v);
    Jac sum;
    F::Sqr(R, sum.X);
    F::Sub(sum.X, hhh, sum.X);
    F::Add(v, v, t);
    F::Sub(sum.X, t, sum.X);
    F::Sub(v, sum.X, t);
    F::Mul(R, t, sum.Y);
    F::Mul(P1.Y, hhh, t);
    F::Sub(sum.Y, t, sum.Y);
    F::Mul(P1.Z, H, sum.Z);
    Out = sum;
  }

  static void SelectPoint(const Jac& A, const Jac& B, uint64_t Mask, Jac& Out) {
    Select<N>(A.X, B.X, Mask, Out.X);
    Select<N>(A.Y, B.Y, Mask, Out.Y);
    Select<N>(A.Z, B.Z, Mask, Out.Z);
  }

  // P1 + P2 in constant time for every pair except P1 = P2 (both not at infinity): either may be at
  // infinity.
  static void AddNoDoubleCt(const Jac& P1, const Jac& P2, Jac& Out) {
    Jac sum;
    Fe h, r;
    AddGeneric(P1, P2, sum, h, r);
    const uint64_t inf1 = F::ZeroMask(P1.Z), inf2 = F::ZeroMask(P2.Z);
    SelectPoint(sum, P2, inf1, sum);
    SelectPoint(sum, P1, inf2, sum);
    Out = sum;
  }

  // P1 + P2 in constant time for every pair: the doubling is formed as well and chosen by mask.
  static void AddCompleteCt(const Jac& P1, const Jac& P2, Jac& Out) {
    Jac sum, d;
    Fe h, r;
    AddGeneric(P1, P2, sum, h, r);
    Double(P1, d);
    const uint64_t inf1 = F::ZeroMask(P1.Z), inf2 = F::ZeroMask(P2.Z);
    const uint64_t same = F::ZeroMask(h) & F::ZeroMask(r) & ~inf1 & ~inf2;
    SelectPoint(sum, d, same, sum);
    SelectPoint(sum, P2, inf1, sum);
    SelectPoint(sum, P1, inf2, sum);
    Out = sum;
  }

  // y^2 = x^3 - 3x + b for affine Montgomery coordinates; all ones when it holds.
  static uint64_t OnCurveMask(const Fe& X, const Fe& Y) {
    Fe l, r, t;
    F::Sqr(Y, l);
    F::Sqr(X, r);
    F::Mul(r, X, r);
    F::Add(X, X, t);
    F::Add(t, X, t);
    F::Sub(r, t, r);
    F::Add(r, TCurveConstants<C>::B, r);
    return F::SameMask(l, r);
  }

  // Affine coordinates (Montgomery form) of a point not at infinity.
  static void ToAffine(const Jac& P, Fe& X, Fe& Y) {
    Fe zi, zi2, zi3;
    F::Invert(P.Z, zi);
    F::Sqr(zi, zi2);
    F::Mul(zi2, zi, zi3);
    F::Mul(P.X, zi2, X);
    F::Mul(P.Y, zi3, Y);
  }
};

}  // namespace nistfield
