// Poly1305 over several blocks at once, one block per vector lane, in 26-bit limbs. Included by the SSE2
// (two lanes) and AVX2 (four lanes) kernel files after their target pragmas; V supplies the vector type and
// its operations. Lane i starts with block i (lane 0 also with the accumulator), every further step
// multiplies all lanes by r^N and adds the next N blocks, and the last step multiplies lane i by r^(N-i), so
// the lanes sum to exactly what block-by-block processing gives. Longer inputs run two such accumulators
// side by side over alternate groups of N blocks, with r^(2N). Powers holds r, r^2, .., r^(2N).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace {

constexpr uint64_t kPolyMask26 = 0x3FFFFFF;

template <class V>
struct TPolyLanes {
  using T = typename V::T;
  static constexpr int N = V::kLanes;

  // N blocks as five limb vectors: the low and high 64-bit halves of each block gathered per lane, then cut
  // into 26-bit limbs with the 2^128 bit added.
  __attribute__((always_inline)) static void Load(const uint8_t* Data, T* M) {
    T lo, hi;
    V::Halves(Data, lo, hi);
    const T mask = V::Broadcast(kPolyMask26);
    M[0] = V::And(lo, mask);
    M[1] = V::And(V::Shr(lo, 26), mask);
    M[2] = V::And(V::Or(V::Shr(lo, 52), V::Shl(hi, 12)), mask);
    M[3] = V::And(V::Shr(hi, 14), mask);
    M[4] = V::Or(V::Shr(hi, 40), V::Broadcast(1u << 24));
  }

  // A becomes A * R (per lane) with S = 5 R, then a carry pass that leaves every limb below 2^26 + small.
  __attribute__((always_inline)) static void Mul(T* A, const T* R, const T* S) {
    T d0 = V::Add(V::Add(V::Add(V::Add(V::Mul(A[0], R[0]), V::Mul(A[1], S[4])), V::Mul(A[2], S[3])),
                         V::Mul(A[3], S[2])),
                  V::Mul(A[4], S[1]));
    T d1 = V::Add(V::Add(V::Add(V::Add(V::Mul(A[0], R[1]), V::Mul(A[1], R[0])), V::Mul(A[2], S[4])),
                         V::Mul(A[3], S[3])),
                  V::Mul(A[4], S[2]));
    T d2 = V::Add(V::Add(V::Add(V::Add(V::Mul(A[0], R[2]), V::Mul(A[1], R[1])), V::Mul(A[2], R[0])),
                         V::Mul(A[3], S[4])),
                  V::Mul(A[4], S[3]));
    T d3 = V::Add(V::Add(V::Add(V::Add(V::Mul(A[0], R[3]), V::Mul(A[1], R[2])), V::Mul(A[2], R[1])),
                         V::Mul(A[3], R[0])),
                  V::Mul(A[4], S[4]));
    T d4 = V::Add(V::Add(V::Add(V::Add(V::Mul(A[0], R[4]), V::Mul(A[1], R[3])), V::Mul(A[2], R[2])),
                         V::Mul(A[3], R[1])),
                  V::Mul(A[4], R[0]));
    // Two carry chains side by side (0 -> 1 -> 2 -> 3 -> 4 and 3 -> 4 -> 0 -> 1), so that the next
    // multiplication waits for four steps instead of seven. Every limb ends below 2^26 but limbs 1 and 4,
    // which stay a little above.
    const T mask = V::Broadcast(kPolyMask26);
    T c0 = V::Shr26(d0), c3 = V::Shr26(d3);
    d0 = V::And(d0, mask);
    d3 = V::And(d3, mask);
    d1 = V::Add(d1, c0);
    d4 = V::Add(d4, c3);
    c0 = V::Shr26(d1);
    c3 = V::Shr26(d4);
    d1 = V::And(d1, mask);
    d4 = V::And(d4, mask);
    d2 = V::Add(d2, c0);
    d0 = V::Add(d0, V::Add(c3, V::Shl2(c3)));
    c0 = V::Shr26(d2);
    c3 = V::Shr26(d0);
    d2 = V::And(d2, mask);
    d0 = V::And(d0, mask);
    d3 = V::Add(d3, c0);
    d1 = V::Add(d1, c3);
    c0 = V::Shr26(d3);
    d3 = V::And(d3, mask);
    d4 = V::Add(d4, c0);
    A[0] = d0;
    A[1] = d1;
    A[2] = d2;
    A[3] = d3;
    A[4] = d4;
  }

  // r^Power and 5 r^Power in every lane.
  __attribute__((always_inline)) static void PowerInLanes(const uint32_t* Powers, int Power, T* R, T* S) {
    for (int j = 0; j < 5; ++j) {
      R[j] = V::Broadcast(Powers[5 * (Power - 1) + j]);
      S[j] = V::Broadcast(5ull * Powers[5 * (Power - 1) + j]);
    }
  }

  // The first N blocks, with the accumulator H added to lane 0.
  __attribute__((always_inline)) static void LoadFirst(const uint8_t* Data, const uint32_t* H, T* A) {
    Load(Data, A);
    for (int j = 0; j < 5; ++j) A[j] = V::Add(A[j], V::Low(H[j]));
  }

  // A += the next N blocks (M is scratch).
  __attribute__((always_inline)) static void AddBlocks(T* A, const uint8_t* Data, T* M) {
    Load(Data, M);
    for (int j = 0; j < 5; ++j) A[j] = V::Add(A[j], M[j]);
  }

  // Every vector and word a run keeps on the stack, wiped once when the run ends (a wipe is a call; one per
  // run keeps short inputs cheap).
  struct TScratch {
    T A[5], B[5], M[5], RN[5], SN[5], RL[5], SL[5];
    uint64_t L[5];
  };

  // Lane i of A times r^(Power - i), for the last step. The lanes are built in registers: a vector loaded
  // from words just stored one by one would wait for the stores to drain.
  __attribute__((always_inline)) static void MulLast(T* A, const uint32_t* Powers, int Power, TScratch& S) {
    for (int j = 0; j < 5; ++j) {
      S.RL[j] = V::PowerLanes(Powers + 5 * (Power - 1) + j);
      S.SL[j] = V::Add(S.RL[j], V::Shl2(S.RL[j]));
    }
    Mul(A, S.RL, S.SL);
  }

  // The largest multiple of 16 N bytes of Data: whole pairs of chunks with two accumulators, then the rest
  // as single chunks. Returns the bytes consumed.
  static size_t Run(uint32_t* H, const uint32_t* Powers, const uint8_t* Data, size_t Length) {
    TScratch s;
    const size_t pairs = RunPairs(H, Powers, Data, Length, s);
    const size_t done = pairs + RunSingle(H, Powers, Data + pairs, Length - pairs, s);
    WipeKernelStack(&s, sizeof s);
    return done;
  }

  // Whole pairs of chunks with two accumulators, so that one's multiplication runs while the other's
  // waits: A takes the first N blocks of every 32 N bytes and B the next N, each step multiplies both by
  // r^(2N), and at the end lane i of A is multiplied by r^(2N - i) and lane i of B by r^(N - i). Only with
  // two pairs or more; returns the bytes consumed.
  static size_t RunPairs(uint32_t* H, const uint32_t* Powers, const uint8_t* Data, size_t Length,
                         TScratch& S) {
    const size_t pair = 32 * N;
    const size_t pairs = Length / pair;
    if (pairs < 2) return 0;
    PowerInLanes(Powers, 2 * N, S.RN, S.SN);
    LoadFirst(Data, H, S.A);
    Load(Data + 16 * N, S.B);
    for (size_t p = 1; p < pairs; ++p) {
      Mul(S.A, S.RN, S.SN);
      Mul(S.B, S.RN, S.SN);
      AddBlocks(S.A, Data + p * pair, S.M);
      AddBlocks(S.B, Data + p * pair + 16 * N, S.M);
    }
    MulLast(S.A, Powers, 2 * N, S);
    MulLast(S.B, Powers, N, S);
    for (int j = 0; j < 5; ++j) S.A[j] = V::Add(S.A[j], S.B[j]);
    Fold(S.A, H, S.L);
    return pairs * pair;
  }

  // The lanes summed into H, carried so that every limb is below 2^26 but limb 1.
  __attribute__((always_inline)) static void Fold(const T* A, uint32_t* H, uint64_t* L) {
    for (int j = 0; j < 5; ++j) L[j] = V::Sum(A[j]);
    for (int j = 0; j < 4; ++j) {
      L[j + 1] += L[j] >> 26;
      L[j] &= kPolyMask26;
    }
    L[0] += (L[4] >> 26) * 5;
    L[4] &= kPolyMask26;
    L[1] += L[0] >> 26;
    L[0] &= kPolyMask26;
    for (int j = 0; j < 5; ++j) H[j] = static_cast<uint32_t>(L[j]);
  }

  static size_t RunSingle(uint32_t* H, const uint32_t* Powers, const uint8_t* Data, size_t Length,
                          TScratch& S) {
    const size_t chunk = 16 * N;
    const size_t chunks = Length / chunk;
    if (chunks == 0) return 0;
    PowerInLanes(Powers, N, S.RN, S.SN);
    LoadFirst(Data, H, S.A);
    for (size_t c = 1; c < chunks; ++c) {
      Mul(S.A, S.RN, S.SN);
      AddBlocks(S.A, Data + c * chunk, S.M);
    }
    MulLast(S.A, Powers, N, S);
    Fold(S.A, H, S.L);
    return chunks * chunk;
  }
};

}  // namespace
