// Poly1305 over several blocks at once, one block per vector lane, in 26-bit limbs. Included by the SSE2
// (two lanes) and AVX2 (four lanes) kernel files after their target pragmas; V supplies the vector type and
// its operations. Lane i starts with block i (lane 0 also with the accumulator), every further step
// multiplies all lanes by r^N and adds the next N blocks, and the last step multiplies lane i by r^(N-i), so
// the lanes sum to exactly what block-by-block processing gives.
#pragma once

#include <cstddef>
#include <cstdint>

namespace {

constexpr uint64_t kPolyMask26 = 0x3FFFFFF;

template <class V>
struct TPolyLanes {
  using T = typename V::T;
  static constexpr int N = V::kLanes;

  // N blocks as five limb vectors: the low and high 64-bit halves of each block gathered per lane, then cut
  // into 26-bit limbs with the 2^128 bit added.
  static void Load(const uint8_t* Data, T* M) {
    T Lo, Hi;
    V::Halves(Data, Lo, Hi);
    const T Mask = V::Broadcast(kPolyMask26);
    M[0] = V::And(Lo, Mask);
    M[1] = V::And(V::Shr(Lo, 26), Mask);
    M[2] = V::And(V::Or(V::Shr(Lo, 52), V::Shl(Hi, 12)), Mask);
    M[3] = V::And(V::Shr(Hi, 14), Mask);
    M[4] = V::Or(V::Shr(Hi, 40), V::Broadcast(1u << 24));
  }

  // A := A * R (per lane) with S = 5 R, then a carry pass that leaves every limb below 2^26 + small.
  static void Mul(T* A, const T* R, const T* S) {
    T D0 = V::Add(V::Add(V::Add(V::Add(V::Mul(A[0], R[0]), V::Mul(A[1], S[4])), V::Mul(A[2], S[3])),
                         V::Mul(A[3], S[2])),
                  V::Mul(A[4], S[1]));
    T D1 = V::Add(V::Add(V::Add(V::Add(V::Mul(A[0], R[1]), V::Mul(A[1], R[0])), V::Mul(A[2], S[4])),
                         V::Mul(A[3], S[3])),
                  V::Mul(A[4], S[2]));
    T D2 = V::Add(V::Add(V::Add(V::Add(V::Mul(A[0], R[2]), V::Mul(A[1], R[1])), V::Mul(A[2], R[0])),
                         V::Mul(A[3], S[4])),
                  V::Mul(A[4], S[3]));
    T D3 = V::Add(V::Add(V::Add(V::Add(V::Mul(A[0], R[3]), V::Mul(A[1], R[2])), V::Mul(A[2], R[1])),
                         V::Mul(A[3], R[0])),
                  V::Mul(A[4], S[4]));
    T D4 = V::Add(V::Add(V::Add(V::Add(V::Mul(A[0], R[4]), V::Mul(A[1], R[3])), V::Mul(A[2], R[2])),
                         V::Mul(A[3], R[1])),
                  V::Mul(A[4], R[0]));
    const T Mask = V::Broadcast(kPolyMask26);
    D1 = V::Add(D1, V::Shr26(D0));
    D0 = V::And(D0, Mask);
    D2 = V::Add(D2, V::Shr26(D1));
    D1 = V::And(D1, Mask);
    D3 = V::Add(D3, V::Shr26(D2));
    D2 = V::And(D2, Mask);
    D4 = V::Add(D4, V::Shr26(D3));
    D3 = V::And(D3, Mask);
    const T C = V::Shr26(D4);
    D4 = V::And(D4, Mask);
    D0 = V::Add(D0, V::Add(C, V::Shl2(C)));
    D1 = V::Add(D1, V::Shr26(D0));
    D0 = V::And(D0, Mask);
    A[0] = D0;
    A[1] = D1;
    A[2] = D2;
    A[3] = D3;
    A[4] = D4;
  }

  static size_t Run(uint32_t* H, const uint32_t* Powers, const uint8_t* Data, size_t Length) {
    const size_t Chunk = 16 * N;
    const size_t Chunks = Length / Chunk;
    if (Chunks == 0) return 0;
    T Acc[5], M[5], RN[5], SN[5];
    for (int J = 0; J < 5; ++J) {
      RN[J] = V::Broadcast(Powers[5 * (N - 1) + J]);
      SN[J] = V::Broadcast(5ull * Powers[5 * (N - 1) + J]);
    }
    Load(Data, Acc);
    {
      uint64_t Lane0[N] = {};
      for (int J = 0; J < 5; ++J) {
        Lane0[0] = H[J];
        Acc[J] = V::Add(Acc[J], V::Set(Lane0));
      }
    }
    for (size_t C = 1; C < Chunks; ++C) {
      Mul(Acc, RN, SN);
      Load(Data + C * Chunk, M);
      for (int J = 0; J < 5; ++J) Acc[J] = V::Add(Acc[J], M[J]);
    }
    T RL[5], SL[5];
    for (int J = 0; J < 5; ++J) {
      uint64_t R[N], S[N];
      for (int I = 0; I < N; ++I) {
        R[I] = Powers[5 * (N - 1 - I) + J];
        S[I] = 5 * R[I];
      }
      RL[J] = V::Set(R);
      SL[J] = V::Set(S);
    }
    Mul(Acc, RL, SL);
    uint64_t L[5];
    for (int J = 0; J < 5; ++J) L[J] = V::Sum(Acc[J]);
    for (int J = 0; J < 4; ++J) {
      L[J + 1] += L[J] >> 26;
      L[J] &= kPolyMask26;
    }
    L[0] += (L[4] >> 26) * 5;
    L[4] &= kPolyMask26;
    L[1] += L[0] >> 26;
    L[0] &= kPolyMask26;
    for (int J = 0; J < 5; ++J) H[J] = static_cast<uint32_t>(L[J]);
    WipeKernelStack(Acc, sizeof Acc);
    WipeKernelStack(M, sizeof M);
    WipeKernelStack(RN, sizeof RN);
    WipeKernelStack(SN, sizeof SN);
    WipeKernelStack(RL, sizeof RL);
    WipeKernelStack(SL, sizeof SL);
    return Chunks * Chunk;
  }
};

}  // namespace
