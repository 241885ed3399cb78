// ECDSA signature checks on P-256, P-384 and P-521 with the fixed-size arithmetic of internal/nist_field.h.
//
// Everything here handles public values (keys, signatures, hashes) and may branch on them. u1 G + u2 Q is
// formed in one shared doubling chain (Straus): u1 in width-7 non-adjacent form against a table of 32 odd
// multiples of G, made once per process, and u2 in width-5 form against 8 odd multiples of Q; both tables
// are affine (the multiples of Q are brought to Z = 1 together with one inversion), so every addition is a
// mixed one. The x-coordinate check needs no inversion: x = X / Z^2 reduced modulo n equals r exactly when
// X = r Z^2 or (r + n < p and X = (r + n) Z^2).
#include "netlib/crypto/internal/nist_verify.h"

#include "netlib/crypto/backend.h"
#include "netlib/crypto/ec_cryptography.h"
#include "netlib/crypto/internal/nist_field.h"

#include <algorithm>
#include <array>

namespace {

using namespace nistfield;

template <class C>
struct TNistVerify {
  using F = typename C::F;
  using O = typename C::O;
  using Fe = typename C::Fe;
  using Jac = TJacobian<C>;
  using Aff = TAffine<C>;
  using Ops = TPointOps<C>;
  static constexpr int N = C::N;
  static constexpr int Bytes = C::Bytes;
  static constexpr int GWidth = 7, QWidth = 5;
  static constexpr int GCount = 1 << (GWidth - 2), QCount = 1 << (QWidth - 2);
  static constexpr int MaxDigits = 64 * N + 1;

  // Zero tests of scalars (fully reduced limbs) and of field elements (in the field's own form).
  static bool IsZero(const Fe& X) { return IsZeroMask<N>(X) != 0; }
  static bool IsZeroField(const Fe& X) { return F::ZeroMask(X) != 0; }

  static void SetInfinity(Jac& P) {
    P.X = Fe{};
    P.Y = F::One;
    P.Z = Fe{};
  }

  // Acc += (X2, Y2), every case included.
  static void AddAffine(Jac& Acc, const Fe& X2, const Fe& Y2) {
    if (IsZeroField(Acc.Z)) {
      Acc = Jac{X2, Y2, F::One};
      return;
    }
    Jac sum;
    Fe h, r;
    Ops::AddMixedGeneric(Acc, X2, Y2, sum, h, r);
    if (IsZeroField(h)) {
      if (IsZeroField(r)) {
        Ops::Double(Acc, Acc);
      } else {
        SetInfinity(Acc);
      }
      return;
    }
    Acc = sum;
  }

  // Points (none at infinity) to Z = 1 with one inversion (Montgomery's trick).
  static void BatchToAffine(const Jac* P, int Count, Aff* Out) {
    std::array<Fe, 64> prefix;
    prefix[0] = P[0].Z;
    for (int i = 1; i < Count; ++i) F::Mul(prefix[i - 1], P[i].Z, prefix[i]);
    Fe inv, zi, zi2;
    F::Invert(prefix[Count - 1], inv);
    for (int i = Count - 1; i >= 0; --i) {
      if (i > 0) {
        F::Mul(inv, prefix[i - 1], zi);
        F::Mul(inv, P[i].Z, inv);
      } else {
        zi = inv;
      }
      F::Sqr(zi, zi2);
      F::Mul(P[i].X, zi2, Out[i].X);
      F::Mul(zi2, zi, zi2);
      F::Mul(P[i].Y, zi2, Out[i].Y);
    }
  }

  // P, 3P, 5P, ... (Count of them), affine.
  static void OddMultiples(const Fe& X, const Fe& Y, int Count, Aff* Out) {
    std::array<Jac, 64> j;
    j[0] = Jac{X, Y, F::One};
    Jac twice;
    Ops::Double(j[0], twice);
    Fe h, r;
    for (int i = 1; i < Count; ++i) Ops::AddGeneric(j[i - 1], twice, j[i], h, r);
    BatchToAffine(j.data(), Count, Out);
  }

  static const Aff* GTable() {
    static const std::array<Aff, GCount> table = [] {
      std::array<Aff, GCount> t;
      OddMultiples(TCurveConstants<C>::Gx, TCurveConstants<C>::Gy, GCount, t.data());
      return t;
    }();
    return table.data();
  }

  // The width-W non-adjacent form of K, least significant digit first; returns the digit count.
  static int Wnaf(const Fe& K, int W, int8_t* Out) {
    uint64_t d[N + 1];
    for (int i = 0; i < N; ++i) d[i] = K[i];
    d[N] = 0;
    const int64_t full = int64_t(1) << W, half = full >> 1;
    int count = 0;
    auto nonZero = [&] {
      for (uint64_t v : d)
        if (v != 0) return true;
      return false;
    };
    while (nonZero()) {
      int64_t z = 0;
      if (d[0] & 1) {
        z = int64_t(d[0] & uint64_t(full - 1));
        if (z >= half) z -= full;
        // d -= z (d's low bits equal z modulo 2^W, so no borrow past the value).
        if (z > 0) {
          uint64_t borrow = uint64_t(z);
          for (int i = 0; i <= N && borrow != 0; ++i) {
            const uint64_t before = d[i];
            d[i] -= borrow;
            borrow = d[i] > before ? 1 : 0;
          }
        } else {
          uint64_t carry = uint64_t(-z);
          for (int i = 0; i <= N && carry != 0; ++i) {
            d[i] += carry;
            carry = d[i] < carry ? 1 : 0;
          }
        }
      }
      Out[count++] = int8_t(z);
      for (int i = 0; i < N; ++i) d[i] = (d[i] >> 1) | (d[i + 1] << 63);
      d[N] >>= 1;
    }
    return count;
  }

  static constexpr int OrderBits() {
    int bits = 64 * N;
    for (uint64_t top = O::Mod::M[N - 1]; (top >> 63) == 0; top <<= 1) --bits;
    return bits;
  }

  static void AddDigit(Jac& Acc, const Aff* Table, int Digit) {
    if (Digit > 0) {
      AddAffine(Acc, Table[Digit / 2].X, Table[Digit / 2].Y);
    } else if (Digit < 0) {
      Fe negY;
      F::Neg(Table[-Digit / 2].Y, negY);
      AddAffine(Acc, Table[-Digit / 2].X, negY);
    }
  }

  static bool PointOnCurve(const uint8_t* X, const uint8_t* Y) {
    Fe x, y;
    FromBytes<N>(X, Bytes, x);
    FromBytes<N>(Y, Bytes, y);
    if (!Less<N>(x, F::Mod::M) || !Less<N>(y, F::Mod::M)) return false;
    F::ToMont(x, x);
    F::ToMont(y, y);
    return Ops::OnCurveMask(x, y) != 0;
  }

  static bool Verify(const TBytes& Hash, const TBytes& RBytes, const TBytes& SBytes, const uint8_t* X,
                     const uint8_t* Y) {
    if (RBytes.size() > size_t(8 * N) || SBytes.size() > size_t(8 * N)) return false;
    Fe r, s, e;
    FromBytes<N>(RBytes.data(), RBytes.size(), r);
    FromBytes<N>(SBytes.data(), SBytes.size(), s);
    if (IsZero(r) || IsZero(s) || !Less<N>(r, O::Mod::M) || !Less<N>(s, O::Mod::M)) return false;
    // e: the hash cut to the field size, then to the order's bit length.
    const size_t l = std::min(Hash.size(), size_t(Bytes));
    FromBytes<N>(Hash.data(), l, e);
    const int excess = int(8 * l) - OrderBits();
    for (int k = 0; k < excess; ++k) {
      for (int i = 0; i < N; ++i) e[i] = (e[i] >> 1) | (i + 1 < N ? e[i + 1] << 63 : 0);
    }
    Fe d;
    if (SubBorrow<N>(e, O::Mod::M, d) == 0) e = d;
    // u1 = e / s = 0 would put u1 G at infinity, which the check refuses.
    if (IsZero(e)) return false;
    Fe w, u1, u2;
    O::ToMont(s, w);
    O::Invert(w, w);
    O::Mul(e, w, u1);  // a plain value times a Montgomery one is plain
    O::Mul(r, w, u2);
    Aff q[QCount];
    Fe qx, qy;
    FromBytes<N>(X, Bytes, qx);
    FromBytes<N>(Y, Bytes, qy);
    F::ToMont(qx, qx);
    F::ToMont(qy, qy);
    OddMultiples(qx, qy, QCount, q);
    const Aff* g = GTable();
    int8_t naf1[MaxDigits], naf2[MaxDigits];
    const int n1 = Wnaf(u1, GWidth, naf1), n2 = Wnaf(u2, QWidth, naf2);
    Jac acc;
    SetInfinity(acc);
    for (int i = std::max(n1, n2) - 1; i >= 0; --i) {
      if (!IsZeroField(acc.Z)) Ops::Double(acc, acc);
      if (i < n1) AddDigit(acc, g, naf1[i]);
      if (i < n2) AddDigit(acc, q, naf2[i]);
    }
    if (IsZeroField(acc.Z)) return false;
    Fe z2, t;
    F::Sqr(acc.Z, z2);
    F::ToMont(r, t);
    F::Mul(t, z2, t);
    if (F::SameMask(t, acc.X) != 0) return true;
    Fe rn;
    if (AddCarry<N>(r, O::Mod::M, rn) != 0 || !Less<N>(rn, F::Mod::M)) return false;
    F::ToMont(rn, t);
    F::Mul(t, z2, t);
    return F::SameMask(t, acc.X) != 0;
  }
};

}  // namespace

bool NistPointOnCurve(uint8_t Curve, const uint8_t* X, const uint8_t* Y) {
  switch (Curve) {
    case kNistP256:
      return P256AdxKernel() ? TNistVerify<TP256Adx>::PointOnCurve(X, Y)
                             : TNistVerify<TP256>::PointOnCurve(X, Y);
    case kNistP384:
      return TNistVerify<TP384>::PointOnCurve(X, Y);
    case kNistP521:
      return TNistVerify<TP521Unsaturated>::PointOnCurve(X, Y);
    default:
      return false;
  }
}

bool NistEcdsaVerifyPoint(uint8_t Curve, const TBytes& Hash, const TBytes& R, const TBytes& S,
                          const uint8_t* X, const uint8_t* Y) {
  switch (Curve) {
    case kNistP256:
      return P256AdxKernel() ? TNistVerify<TP256Adx>::Verify(Hash, R, S, X, Y)
                             : TNistVerify<TP256>::Verify(Hash, R, S, X, Y);
    case kNistP384:
      return TNistVerify<TP384>::Verify(Hash, R, S, X, Y);
    case kNistP521:
      return TNistVerify<TP521Unsaturated>::Verify(Hash, R, S, X, Y);
    default:
      return false;
  }
}

namespace {

template <class C>
TNistParameterBytes MakeParameterBytes() {
  using Fe = typename C::Fe;
  constexpr int n = C::N;
  auto bytes = [](const Fe& X) {
    TBytes out(size_t(C::Bytes), 0);
    ToBytes<n>(X, C::Bytes, out.data());
    size_t first = 0;
    while (first + 1 < out.size() && out[first] == 0) ++first;
    return TBytes(out.begin() + std::ptrdiff_t(first), out.end());
  };
  Fe a, three{};
  three[0] = 3;
  SubBorrow<n>(C::F::Mod::M, three, a);
  return TNistParameterBytes{bytes(C::F::Mod::M), bytes(a),          bytes(C::BPlain),
                             bytes(C::O::Mod::M), bytes(C::GxPlain), bytes(C::GyPlain)};
}

}  // namespace

const TNistParameterBytes& NistParameterBytes(uint8_t Curve) {
  static const TNistParameterBytes kCurves[3] = {MakeParameterBytes<TP256>(), MakeParameterBytes<TP384>(),
                                                 MakeParameterBytes<TP521>()};
  return kCurves[Curve > kNistP521 ? kNistP256 : Curve];
}
