// Montgomery exponentiation on 64-bit digits: public exponents (RSA signature checks) and secret ones
// (finite-field Diffie-Hellman).
//
// A product is the full double-length product (for a square, the products below the diagonal once,
// doubled, then the diagonal), then the reduction, one digit at a time. All three are rows of
// multiply-accumulate, T += x Y, which run through the processor's MULX/ADX kernel where it has one. The
// final subtraction of M is done by mask in every product, so the products take the same time whatever
// their operands.
//
// R^2 mod m (R = 2^(64 k)) is computed once per modulus and kept for the last few moduli seen (a TLS client
// checks several signatures under the same keys, and a server keeps its Diffie-Hellman group); -m^-1 mod 2^64
// takes six Newton steps and is worked out each time. R^2 comes without a long division: 2^c R mod m by c
// modular doublings of R mod m, then squared j times in Montgomery form, where 64 k = c 2^j with c odd. The
// modulus is public in both uses.
//
// A public exponent runs left to right bit by bit when short (RSA's 65537) and by sliding windows of five
// bits over the odd powers when long; it may branch on its bits. A secret exponent runs by fixed windows of
// four bits over every bit position of the full length, each window's table entry read by a scan of all
// sixteen entries under a mask.
#include "netlib/crypto/internal/mont_public.h"

#include "base/threads.h"
#include "netlib/crypto/backend.h"
#include "netlib/crypto/big_integer.h"
#include "netlib/crypto/bytes.h"

#include <algorithm>
#include <vector>

namespace {

using U128 = unsigned __int128;
using TDigits = std::vector<uint64_t>;

// T[0 .. Count) += X x Y[0 .. Count); returns the carry word.
uint64_t MulAddRowPortable(uint64_t* T, const uint64_t* Y, uint64_t X, size_t Count) {
  uint64_t carry = 0;
#pragma GCC unroll 4
  for (size_t j = 0; j < Count; ++j) {
    const U128 s = U128(X) * Y[j] + T[j] + carry;
    T[j] = uint64_t(s);
    carry = uint64_t(s >> 64);
  }
  return carry;
}

// The Montgomery arithmetic modulo one modulus, on rows of multiply-accumulate (the processor's kernel when
// it has one). T is scratch of 2 K + 1 digits, D of K + 1.
struct TMontContext {
  size_t K = 0;
  TDigits M;
  uint64_t N0 = 0;
  TDigits T, D;
  TMulAddRowKernel Row = &MulAddRowPortable;

  void Init(size_t Digits) {
    K = Digits;
    T.assign(2 * K + 1, 0);
    D.assign(K + 1, 0);
    if (TMulAddRowKernel kernel = MulAddRowKernel()) Row = kernel;
  }

  // Out = D (K digits plus the carry D[K], below 2 M) reduced once below M, by mask.
  void Finish(uint64_t* Out) {
    uint64_t borrow = 0;
    uint64_t* diff = T.data();
    for (size_t i = 0; i < K; ++i) {
      const U128 d = U128(D[i]) - M[i] - borrow;
      diff[i] = uint64_t(d);
      borrow = uint64_t(d >> 64) & 1;
    }
    // Keep D when it is below M: no carry out of the top and a borrow from the subtraction.
    const uint64_t keep = 0 - (borrow & (D[K] ^ 1));
    for (size_t i = 0; i < K; ++i) Out[i] = (D[i] & keep) | (diff[i] & ~keep);
  }

  // T (2 K digits) times R^-1 mod M into Out.
  void Reduce(uint64_t* Out) {
    uint64_t* t = T.data();
    uint64_t extra = 0;
    for (size_t i = 0; i < K; ++i) {
      const uint64_t carry = Row(t + i, M.data(), t[i] * N0, K);
      const U128 s = U128(t[i + K]) + carry + extra;
      t[i + K] = uint64_t(s);
      extra = uint64_t(s >> 64);
    }
    for (size_t i = 0; i < K; ++i) D[i] = t[K + i];
    D[K] = extra;
    Finish(Out);
  }

  // Out = A B R^-1 mod M for A, B < M; Out may be A or B.
  void Mul(const uint64_t* A, const uint64_t* B, uint64_t* Out) {
    uint64_t* t = T.data();
    for (size_t i = 0; i < 2 * K; ++i) t[i] = 0;
    for (size_t i = 0; i < K; ++i) t[i + K] = Row(t + i, B, A[i], K);
    Reduce(Out);
  }

  // Out = A^2 R^-1 mod M for A < M; Out may be A. The products below the diagonal once, doubled, then the
  // diagonal.
  void Sqr(const uint64_t* A, uint64_t* Out) {
    uint64_t* t = T.data();
    for (size_t i = 0; i < 2 * K; ++i) t[i] = 0;
    for (size_t i = 0; i + 1 < K; ++i) t[i + K] = Row(t + 2 * i + 1, A + i + 1, A[i], K - 1 - i);
    uint64_t top = 0;
    for (size_t i = 0; i < 2 * K; ++i) {
      const uint64_t next = t[i] >> 63;
      t[i] = (t[i] << 1) | top;
      top = next;
    }
    uint64_t carry = 0;
    for (size_t i = 0; i < K; ++i) {
      U128 s = U128(A[i]) * A[i] + t[2 * i] + carry;
      t[2 * i] = uint64_t(s);
      s = U128(t[2 * i + 1]) + uint64_t(s >> 64);
      t[2 * i + 1] = uint64_t(s);
      carry = uint64_t(s >> 64);
    }
    Reduce(Out);
  }

  // X = 2 X mod M for X < M.
  void Double(uint64_t* X) {
    uint64_t top = 0;
    for (size_t i = 0; i < K; ++i) {
      D[i] = (X[i] << 1) | top;
      top = X[i] >> 63;
    }
    D[K] = top;
    Finish(X);
  }

  void Wipe() {
    SecureZero(T.data(), T.size() * sizeof(uint64_t));
    SecureZero(D.data(), D.size() * sizeof(uint64_t));
  }
};

// Big-endian bytes into K little-endian digits (the value must fit). Bytes above the K digits are the
// leading zeros of such a value (one written as long as a modulus that has some) and are left out.
TDigits ToDigits(const TBytes& Bytes, size_t K) {
  TDigits d(K, 0);
  for (size_t j = 0; j < Bytes.size() && j / 8 < K; ++j)
    d[j / 8] |= uint64_t(Bytes[Bytes.size() - 1 - j]) << (8 * (j % 8));
  return d;
}

// The digits as exactly Length big-endian bytes.
void FromDigits(const TDigits& X, size_t Length, TBytes& Out) {
  Out.assign(Length, 0);
  for (size_t j = 0; j < Length && j / 8 < X.size(); ++j)
    Out[Length - 1 - j] = uint8_t(X[j / 8] >> (8 * (j % 8)));
}

// A modulus's constants.
struct TModulusConstants {
  TBytes Modulus;
  TDigits R2;
};

TDigits ComputeR2(TMontContext& C) {
  const size_t k = C.K;
  TDigits r2(k, 0);
  // x = 2^(bits - 1) < M, then doubled up to 2^(64 k) mod M: R mod M, the Montgomery form of 1.
  size_t bits = 64 * (k - 1);
  for (uint64_t top = C.M[k - 1]; top != 0; top >>= 1) ++bits;
  r2[(bits - 1) / 64] = uint64_t(1) << ((bits - 1) % 64);
  for (size_t i = bits - 1; i < 64 * k; ++i) C.Double(r2.data());
  // The Montgomery form of 2^c for the odd part c of 64 k, then squared j times: the Montgomery form of
  // 2^(64 k), which is R^2 mod M.
  size_t odd = 64 * k, squarings = 0;
  while (odd % 2 == 0) {
    odd /= 2;
    ++squarings;
  }
  for (size_t i = 0; i < odd; ++i) C.Double(r2.data());
  for (size_t i = 0; i < squarings; ++i) C.Sqr(r2.data(), r2.data());
  return r2;
}

// The constants of the last few moduli, most recent first.
class TModulusCache {
 public:
  static TModulusCache& Instance() {
    static TModulusCache cache;
    return cache;
  }

  bool Find(const TBytes& Modulus, TDigits& R2) {
    TLockGuard lock(Lock_);
    const auto it = std::find_if(Entries_.begin(), Entries_.end(),
                                 [&](const TModulusConstants& E) { return E.Modulus == Modulus; });
    if (it == Entries_.end()) return false;
    std::rotate(Entries_.begin(), it, it + 1);
    R2 = Entries_.front().R2;
    return true;
  }

  void Add(const TBytes& Modulus, const TDigits& R2) {
    TLockGuard lock(Lock_);
    Entries_.insert(Entries_.begin(), TModulusConstants{Modulus, R2});
    if (Entries_.size() > kEntries) Entries_.pop_back();
  }

 private:
  static constexpr size_t kEntries = 8;
  TMutex Lock_;
  std::vector<TModulusConstants> Entries_ GUARDED_BY(Lock_);
};

// Sets up C for an odd Modulus with leading zero digits dropped, and returns R^2 mod M from the cache or
// computed. False for a modulus of 1.
bool Prepare(const TBytes& Modulus, TMontContext& C, TDigits& R2) {
  size_t k = (Modulus.size() + 7) / 8;
  C.M = ToDigits(Modulus, k);
  while (k > 1 && C.M[k - 1] == 0) --k;  // leading zero bytes of the modulus
  C.M.resize(k);
  if (k == 1 && C.M[0] == 1) return false;
  C.Init(k);
  uint64_t inv = 1;
  for (int i = 0; i < 6; ++i) inv *= 2 - C.M[0] * inv;
  C.N0 = 0 - inv;
  if (!TModulusCache::Instance().Find(Modulus, R2)) {
    R2 = ComputeR2(C);
    TModulusCache::Instance().Add(Modulus, R2);
  }
  return true;
}

}  // namespace

bool MontgomeryModPowPublic(const TBytes& Base, const TBytes& Exponent, const TBytes& Modulus, TBytes& Out) {
  if (Modulus.empty() || Exponent.empty() || (Modulus.back() & 1) == 0) return false;
  TMontContext c;
  TDigits r2;
  if (!Prepare(Modulus, c, r2)) {
    Out.assign(Modulus.size(), 0);  // everything is 0 modulo 1
    return true;
  }
  const size_t k = c.K;

  // The base below M: a longer or larger base is reduced by a long division (never for a signature, which
  // RsaVerify has checked to be below the modulus).
  TDigits b;
  {
    bool below = Base.size() <= 8 * k;
    if (below) {
      b = ToDigits(Base, k);
      for (size_t i = k; i-- > 0;) {
        if (b[i] != c.M[i]) {
          below = b[i] < c.M[i];
          break;
        }
        if (i == 0) below = false;  // equal
      }
    }
    if (!below) {
      const TBigInteger reduced =
          TBigInteger::CreateFromBytes(Base).Modulo(TBigInteger::CreateFromBytes(Modulus));
      b = ToDigits(reduced.ToBytes(-1), k);
    }
  }

  TDigits x(k, 0), bm(k), one(k, 0);
  one[0] = 1;
  c.Mul(b.data(), r2.data(), bm.data());
  // The exponent's bits from the top, leading zeros skipped.
  size_t first = 0;
  while (first < Exponent.size() && Exponent[first] == 0) ++first;
  if (first == Exponent.size()) {
    x = one;  // x^0 = 1
  } else {
    const size_t totalBits = 8 * (Exponent.size() - first);
    auto bit = [&](size_t I) -> unsigned {  // bit I counted from the least significant
      return (Exponent[Exponent.size() - 1 - I / 8] >> (I % 8)) & 1;
    };
    size_t top = totalBits - 1;
    while (bit(top) == 0) --top;
    bool montgomery = true;  // whether x is still in Montgomery form
    if (top < 64) {
      x = bm;
      for (size_t i = top; i-- > 0;) {
        c.Sqr(x.data(), x.data());
        if (bit(i) == 0) continue;
        // The last multiplication of an odd exponent (RSA's) takes the base as it is, which leaves the
        // result in plain form: x R times b times R^-1.
        const bool last = i == 0;
        c.Mul(x.data(), last ? b.data() : bm.data(), x.data());
        montgomery = !last;
      }
    } else {
      // Sliding windows of up to five bits over the odd powers b, b^3, .., b^31.
      constexpr size_t kWidth = 5;
      std::vector<TDigits> odd(size_t(1) << (kWidth - 1), TDigits(k));
      TDigits b2(k);
      odd[0] = bm;
      c.Sqr(bm.data(), b2.data());
      for (size_t i = 1; i < odd.size(); ++i) c.Mul(odd[i - 1].data(), b2.data(), odd[i].data());
      bool started = false;
      size_t i = top + 1;  // bits above i are done
      while (i > 0) {
        if (bit(i - 1) == 0) {
          c.Sqr(x.data(), x.data());
          --i;
          continue;
        }
        // The longest window of at most kWidth bits from bit i - 1 down that ends in a one.
        size_t low = i >= kWidth ? i - kWidth : 0;
        while (bit(low) == 0) ++low;
        unsigned value = 0;
        for (size_t j = i; j-- > low;) value = (value << 1) | bit(j);
        if (started) {
          for (size_t s = low; s < i; ++s) c.Sqr(x.data(), x.data());
          c.Mul(x.data(), odd[value >> 1].data(), x.data());
        } else {
          x = odd[value >> 1];
          started = true;
        }
        i = low;
      }
    }
    if (montgomery) c.Mul(x.data(), one.data(), x.data());
  }
  FromDigits(x, Modulus.size(), Out);
  return true;
}

void MontgomeryModPowSecret(const TBytes& Base, const TBytes& Exponent, const TBytes& Modulus,
                            size_t ExponentBits, TBytes& Out) {
  TMontContext c;
  TDigits r2;
  if (!Prepare(Modulus, c, r2)) {
    Out.assign(Modulus.size(), 0);
    return;
  }
  const size_t k = c.K;
  constexpr size_t kEntries = 16;
  // The table of B^0 .. B^15 in Montgomery form, one block; acc and the entry read from the table.
  TDigits table(kEntries * k, 0), acc(k, 0), entry(k, 0), one(k, 0);
  one[0] = 1;
  {
    TDigits b = ToDigits(Base, k);
    c.Mul(one.data(), r2.data(), table.data());
    c.Mul(b.data(), r2.data(), table.data() + k);
    SecureZero(b.data(), b.size() * sizeof(uint64_t));
  }
  for (size_t i = 2; i < kEntries; ++i) {
    uint64_t* t = table.data() + i * k;
    if (i % 2 == 0)
      c.Sqr(table.data() + (i / 2) * k, t);
    else
      c.Mul(t - k, table.data() + k, t);
  }
  // Window W holds exponent bits 4 W .. 4 W + 3; its position in the bytes depends on W alone.
  auto window = [&](size_t W) -> uint64_t {
    const size_t byte = W / 2;
    if (byte >= Exponent.size()) return 0;
    return (Exponent[Exponent.size() - 1 - byte] >> (4 * (W % 2))) & 0xF;
  };
  // Every entry is read, the wanted one kept by mask.
  auto select = [&](uint64_t Index, uint64_t* To) {
    for (size_t j = 0; j < k; ++j) To[j] = 0;
    for (size_t i = 0; i < kEntries; ++i) {
      const uint64_t diff = uint64_t(i) ^ Index;
      const uint64_t mask = ((diff | (0 - diff)) >> 63) - 1;  // all ones when i == Index
      const uint64_t* t = table.data() + i * k;
      for (size_t j = 0; j < k; ++j) To[j] |= t[j] & mask;
    }
  };
  const size_t windows = (ExponentBits + 3) / 4;
  select(window(windows - 1), acc.data());
  for (size_t w = windows - 1; w-- > 0;) {
    for (int s = 0; s < 4; ++s) c.Sqr(acc.data(), acc.data());
    select(window(w), entry.data());
    c.Mul(acc.data(), entry.data(), acc.data());
  }
  c.Mul(acc.data(), one.data(), acc.data());
  FromDigits(acc, Modulus.size(), Out);
  for (TDigits* d : {&table, &acc, &entry}) SecureZero(d->data(), d->size() * sizeof(uint64_t));
  c.Wipe();
}
