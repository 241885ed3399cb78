// Montgomery exponentiation of public values on 64-bit digits, with a dedicated squaring.
//
// The per-modulus constants (-m^-1 mod 2^64 and R^2 mod m, R = 2^(64 k)) are computed once per key and kept
// for the last few moduli seen (a TLS client checks several signatures under the same keys), R^2 without a
// long division: 2^c R mod m by c modular doublings of R mod m, then squared j times in Montgomery form,
// where 64 k = c 2^j with c odd. A short exponent (RSA's 65537) runs left to right bit by
// bit; a long one by a fixed window of four bits. Everything here may branch on its inputs: they are public.
#include "netlib/crypto/internal/mont_public.h"

#include "base/threads.h"
#include "netlib/crypto/big_integer.h"
#include "netlib/crypto/bytes.h"

#include <algorithm>
#include <vector>

namespace {

using U128 = unsigned __int128;
using TDigits = std::vector<uint64_t>;

struct TMontContext {
  size_t K = 0;
  TDigits M;
  uint64_t N0 = 0;
  TDigits T;  // 2k + 1 digits of scratch

  // Out = T[k .. 2k) (plus the carry Top) reduced once below M.
  void Finish(uint64_t Top, uint64_t* Out) const {
    const uint64_t* r = T.data() + K;
    bool subtract = Top != 0;
    if (!subtract) {
      subtract = true;  // r >= M unless a digit from the top is smaller
      for (size_t i = K; i-- > 0;) {
        if (r[i] != M[i]) {
          subtract = r[i] > M[i];
          break;
        }
      }
    }
    if (subtract) {
      uint64_t borrow = 0;
      for (size_t i = 0; i < K; ++i) {
        const U128 d = U128(r[i]) - M[i] - borrow;
        Out[i] = uint64_t(d);
        borrow = uint64_t(d >> 64) & 1;
      }
    } else {
      for (size_t i = 0; i < K; ++i) Out[i] = r[i];
    }
  }

  // T (2k digits) times R^-1 mod M into Out.
  void Reduce(uint64_t* Out) {
    uint64_t extra = 0;
    uint64_t* t = T.data();
    const uint64_t* m = M.data();
    for (size_t i = 0; i < K; ++i) {
      const uint64_t q = t[i] * N0;
      uint64_t carry = 0;
#pragma GCC unroll 4
      for (size_t j = 0; j < K; ++j) {
        const U128 s = U128(q) * m[j] + t[i + j] + carry;
        t[i + j] = uint64_t(s);
        carry = uint64_t(s >> 64);
      }
      const U128 s = U128(t[i + K]) + carry + extra;
      t[i + K] = uint64_t(s);
      extra = uint64_t(s >> 64);
    }
    Finish(extra, Out);
  }

  void Mul(const uint64_t* A, const uint64_t* B, uint64_t* Out) {
    uint64_t* t = T.data();
    for (size_t i = 0; i < 2 * K; ++i) t[i] = 0;
    for (size_t i = 0; i < K; ++i) {
      const uint64_t ai = A[i];
      uint64_t carry = 0;
#pragma GCC unroll 4
      for (size_t j = 0; j < K; ++j) {
        const U128 s = U128(ai) * B[j] + t[i + j] + carry;
        t[i + j] = uint64_t(s);
        carry = uint64_t(s >> 64);
      }
      t[i + K] = carry;
    }
    Reduce(Out);
  }

  // The square: the products below the diagonal once, doubled, then the diagonal.
  void Sqr(const uint64_t* A, uint64_t* Out) {
    uint64_t* t = T.data();
    for (size_t i = 0; i < 2 * K; ++i) t[i] = 0;
    for (size_t i = 0; i + 1 < K; ++i) {
      const uint64_t ai = A[i];
      uint64_t carry = 0;
#pragma GCC unroll 4
      for (size_t j = i + 1; j < K; ++j) {
        const U128 s = U128(ai) * A[j] + t[i + j] + carry;
        t[i + j] = uint64_t(s);
        carry = uint64_t(s >> 64);
      }
      t[i + K] = carry;
    }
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
  void Double(uint64_t* X) const {
    uint64_t top = 0;
    for (size_t i = 0; i < K; ++i) {
      const uint64_t next = X[i] >> 63;
      X[i] = (X[i] << 1) | top;
      top = next;
    }
    bool subtract = top != 0;
    if (!subtract) {
      subtract = true;
      for (size_t i = K; i-- > 0;) {
        if (X[i] != M[i]) {
          subtract = X[i] > M[i];
          break;
        }
      }
    }
    if (subtract) {
      uint64_t borrow = 0;
      for (size_t i = 0; i < K; ++i) {
        const U128 d = U128(X[i]) - M[i] - borrow;
        X[i] = uint64_t(d);
        borrow = uint64_t(d >> 64) & 1;
      }
    }
  }
};

// Big-endian bytes into K little-endian digits (the value must fit).
TDigits ToDigits(const TBytes& Bytes, size_t K) {
  TDigits d(K, 0);
  for (size_t j = 0; j < Bytes.size(); ++j)
    d[j / 8] |= uint64_t(Bytes[Bytes.size() - 1 - j]) << (8 * (j % 8));
  return d;
}

// A modulus's constants.
struct TModulusConstants {
  TBytes Modulus;
  TDigits M;
  uint64_t N0 = 0;
  TDigits R2;
};

TModulusConstants ComputeConstants(const TBytes& Modulus, TMontContext& C) {
  TModulusConstants out;
  out.Modulus = Modulus;
  out.M = C.M;
  out.N0 = C.N0;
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
  out.R2 = std::move(r2);
  return out;
}

// The constants of the last few moduli, most recent first.
class TModulusCache {
 public:
  static TModulusCache& Instance() {
    static TModulusCache cache;
    return cache;
  }

  bool Find(const TBytes& Modulus, TModulusConstants& Out) {
    TLockGuard lock(Lock_);
    const auto it = std::find_if(Entries_.begin(), Entries_.end(),
                                 [&](const TModulusConstants& E) { return E.Modulus == Modulus; });
    if (it == Entries_.end()) return false;
    std::rotate(Entries_.begin(), it, it + 1);
    Out = Entries_.front();
    return true;
  }

  void Add(const TModulusConstants& Constants) {
    TLockGuard lock(Lock_);
    Entries_.insert(Entries_.begin(), Constants);
    if (Entries_.size() > kEntries) Entries_.pop_back();
  }

 private:
  static constexpr size_t kEntries = 8;
  TMutex Lock_;
  std::vector<TModulusConstants> Entries_ GUARDED_BY(Lock_);
};

}  // namespace

bool MontgomeryModPowPublic(const TBytes& Base, const TBytes& Exponent, const TBytes& Modulus, TBytes& Out) {
  if (Modulus.empty() || Exponent.empty() || (Modulus.back() & 1) == 0) return false;
  TMontContext c;
  c.K = (Modulus.size() + 7) / 8;
  c.M = ToDigits(Modulus, c.K);
  while (c.K > 1 && c.M[c.K - 1] == 0) --c.K;  // leading zero bytes of the modulus
  c.M.resize(c.K);
  if (c.K == 1 && c.M[0] == 1) {
    Out.assign(Modulus.size(), 0);  // everything is 0 modulo 1
    return true;
  }
  c.T.assign(2 * c.K + 1, 0);
  const size_t k = c.K;
  uint64_t inv = 1;
  for (int i = 0; i < 6; ++i) inv *= 2 - c.M[0] * inv;
  c.N0 = 0 - inv;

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

  TModulusConstants constants;
  if (!TModulusCache::Instance().Find(Modulus, constants)) {
    constants = ComputeConstants(Modulus, c);
    TModulusCache::Instance().Add(constants);
  }
  const TDigits& r2 = constants.R2;

  TDigits x(k), bm(k);
  c.Mul(b.data(), r2.data(), bm.data());
  // The exponent's bits from the top, leading zeros skipped.
  size_t first = 0;
  while (first < Exponent.size() && Exponent[first] == 0) ++first;
  if (first == Exponent.size()) {
    // x^0 = 1 (0 for a modulus of 1).
    TDigits one(k, 0);
    one[0] = 1;
    x = one;
    if (k == 1 && c.M[0] == 1) x[0] = 0;
  } else {
    const size_t totalBits = 8 * (Exponent.size() - first);
    auto bit = [&](size_t I) {  // bit I counted from the least significant
      return (Exponent[Exponent.size() - 1 - I / 8] >> (I % 8)) & 1;
    };
    size_t top = totalBits - 1;
    while (bit(top) == 0) --top;
    if (top < 64) {
      x = bm;
      for (size_t i = top; i-- > 0;) {
        c.Sqr(x.data(), x.data());
        if (bit(i)) c.Mul(x.data(), bm.data(), x.data());
      }
    } else {
      // Fixed window of four bits over a long exponent.
      std::vector<TDigits> table(16, TDigits(k));
      table[1] = bm;
      for (int i = 2; i < 16; ++i) c.Mul(table[i - 1].data(), bm.data(), table[i].data());
      const size_t windows = top / 4 + 1;
      bool started = false;
      for (size_t w = windows; w-- > 0;) {
        unsigned nibble = 0;
        for (int j = 3; j >= 0; --j) nibble = (nibble << 1) | (4 * w + size_t(j) <= top ? bit(4 * w + j) : 0);
        if (started) {
          for (int s = 0; s < 4; ++s) c.Sqr(x.data(), x.data());
          if (nibble != 0) c.Mul(x.data(), table[nibble].data(), x.data());
        } else if (nibble != 0) {
          x = table[nibble];
          started = true;
        }
      }
    }
    TDigits one(k, 0);
    one[0] = 1;
    c.Mul(x.data(), one.data(), x.data());
  }
  Out.assign(Modulus.size(), 0);
  for (size_t j = 0; j < Modulus.size() && j / 8 < k; ++j)
    Out[Modulus.size() - 1 - j] = uint8_t(x[j / 8] >> (8 * (j % 8)));
  return true;
}
