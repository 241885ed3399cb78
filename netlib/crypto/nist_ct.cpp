// Constant-time key operations on P-256, P-384 and P-521: public-key derivation, ECDH and ECDSA signing.
//
// The arithmetic is internal/nist_field.h: fixed-size field elements on the stack (4 and 6 64-bit limbs in
// Montgomery form for P-256 and P-384, nine unsaturated 58-bit limbs for P-521's prime), Montgomery
// multiplication for the orders, curve constants made by the compiler. Scalar multiplication
// uses a signed window of five bits: the scalar is recoded into digits -16..16, each digit's multiple is
// read from a table of 16 points by scanning every entry under a mask, negated under a mask, and added; the
// additions have no branch, and only the last one (the only one that can meet the doubling case for a scalar
// below the order) also forms the doubling and selects it. Inversion is a fixed exponentiation by p - 2.
// The checks that refuse a bad key, and the retries of a signature attempt, branch on a one-bit result that
// is public by design; those are the only places marked with CtDeclassify. Secrets are wiped once, when an
// operation ends, also when it raises.
#include "netlib/crypto/backend.h"
#include "netlib/crypto/bytes.h"
#include "netlib/crypto/ec_cryptography.h"
#include "netlib/crypto/internal/ct_check.h"
#include "netlib/crypto/internal/nist_field.h"
#include "netlib/crypto/rng.h"
#include "netlib/crypto/support.h"

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace nistfield;

// Zeroes a record when the scope ends, whichever way it ends.
template <typename T>
struct TWipeOnExit {
  explicit TWipeOnExit(T& Value) : Value(Value) {}
  ~TWipeOnExit() { CtWipe(&Value, sizeof(T)); }
  T& Value;
};

template <class C>
struct TNistCt {
  using F = typename C::F;
  using O = typename C::O;
  using Fe = typename C::Fe;
  using Jac = TJacobian<C>;
  using Ops = TPointOps<C>;
  static constexpr int N = C::N;
  static constexpr int Bytes = C::Bytes;
  // Five-bit windows over all 8 x Bytes bits, plus the carry of the top window.
  static constexpr int Windows = (8 * Bytes + 1 + 4) / 5;

  static constexpr int OrderBitsOf() {
    int bits = 64 * N;
    for (uint64_t top = C::O::Mod::M[N - 1]; (top >> 63) == 0; top <<= 1) --bits;
    return bits;
  }

  // Out = Table[Index - 1] for Index in 1 .. Count, all zeros for Index 0. Every entry is read, and kept or
  // dropped under a mask, so the memory touched does not depend on Index. The words of an entry go through
  // one flat loop, which the compiler turns into vector operations.
  template <class T>
  static void CtLookup(const T* Table, int Count, uint64_t Index, T& Out) {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % 8 == 0);
    constexpr int kWords = int(sizeof(T) / 8);
    uint64_t acc[kWords] = {};
    for (int j = 0; j < Count; ++j) {
      const uint64_t mask = 0 - (((uint64_t(j + 1) ^ Index) - 1) >> 63);
      const uint64_t* words = reinterpret_cast<const uint64_t*>(&Table[j]);
      NIST_UNROLL
      for (int l = 0; l < kWords; ++l) acc[l] |= words[l] & mask;
    }
    std::memcpy(&Out, acc, sizeof(T));
    CtWipe(acc, sizeof acc);
  }

  // Bits [Pos, Pos + 6) of K (bit -1 and bits past the top read as 0). Pos is public.
  static uint64_t Bits6(const Fe& K, int Pos) {
    if (Pos < 0) return (K[0] << 1) & 63;
    const int limb = Pos / 64, shift = Pos % 64;
    uint64_t v = limb < N ? K[limb] >> shift : 0;
    if (shift > 58 && limb + 1 < N) v |= K[limb + 1] << (64 - shift);
    return v & 63;
  }

  // P .. 16P (the signed window wants all of them) for an affine P (Z = 1): the even multiples by doubling
  // half their size, the odd ones by a mixed addition of P to the multiple below.
  static void BuildTable(const Jac& P, Jac (&Table)[16]) {
    Table[0] = P;
    Fe h, r;
    for (int i = 2; i <= 16; ++i) {
      if (i % 2 == 0) {
        Ops::Double(Table[i / 2 - 1], Table[i - 1]);
      } else {
        Ops::AddMixedGeneric(Table[i - 2], P.X, P.Y, Table[i - 1], h, r);
      }
    }
  }

  // Scalar x P for 0 < Scalar < n and an affine P (Z = 1) in constant time (Scalar as limbs).
  static void ScalarMultiply(const Jac& P, const Fe& Scalar, Jac& Out) {
    Jac table[16], acc, t;
    TWipeOnExit<Jac[16]> wipeTable(table);
    TWipeOnExit<Jac> wipeAcc(acc), wipeT(t);
    BuildTable(P, table);
    acc.X = Fe{};
    acc.Y = F::One;
    acc.Z = Fe{};
    for (int w = Windows - 1; w >= 0; --w) {
      if (w != Windows - 1) {
        for (int k = 0; k < 5; ++k) Ops::Double(acc, acc);
      }
      // Booth digit: bits b(5w-1) + b(5w) + 2 b(5w+1) + 4 b(5w+2) + 8 b(5w+3) - 16 b(5w+4).
      const uint64_t bits = Bits6(Scalar, 5 * w - 1);
      const uint64_t low = (bits & 1) + ((bits >> 1) & 15);
      const uint64_t neg = bits >> 5;
      const uint64_t magnitude = low + neg * (16 - 2 * low);  // 16 - low when negative
      CtLookup(table, 16, magnitude, t);
      Fe negY;
      F::Neg(t.Y, negY);
      Select<N>(t.Y, negY, 0 - neg, t.Y);
      CtWipe(&negY, sizeof negY);
      if (w == 0) {
        Ops::AddCompleteCt(acc, t, acc);
      } else {
        Ops::AddNoDoubleCt(acc, t, acc);
      }
    }
    Out = acc;
  }

  static Jac BasePoint() { return Jac{TCurveConstants<C>::Gx, TCurveConstants<C>::Gy, F::One}; }

  // The base point's table for fixed-base multiplication: for every five-bit window w, the affine points
  // (j + 1) 2^(5 w) G for j = 0..15. Made once per process from public values (the first call makes it).
  // A scalar below n has no digit past window BaseWindows - 1.
  static constexpr int BaseWindows = OrderBitsOf() / 5 + 1;
  using Aff = TAffine<C>;
  using TBaseTable = std::vector<Aff>;  // BaseWindows x 16 entries

  static const TBaseTable& BaseTable() {
    static const TBaseTable table = [] {
      TBaseTable t;
      const size_t count = static_cast<size_t>(BaseWindows) * 16;
      std::vector<Jac> points(count);
      Jac base = BasePoint();
      Fe h, r;
      for (int w = 0; w < BaseWindows; ++w) {
        Jac* row = &points[static_cast<size_t>(w) * 16];
        row[0] = base;
        Ops::Double(base, row[1]);
        for (int j = 2; j < 16; ++j) Ops::AddGeneric(row[j - 1], base, row[j], h, r);
        for (int k = 0; k < 5; ++k) Ops::Double(base, base);
      }
      // All to Z = 1 with one inversion (Montgomery's trick).
      std::vector<Fe> prefix(count);
      prefix[0] = points[0].Z;
      for (size_t k = 1; k < count; ++k) F::Mul(prefix[k - 1], points[k].Z, prefix[k]);
      Fe inv, zi, zi2;
      F::Invert(prefix[count - 1], inv);
      t.resize(count);
      for (size_t k = count; k-- > 0;) {
        if (k > 0) {
          F::Mul(inv, prefix[k - 1], zi);
          F::Mul(inv, points[k].Z, inv);
        } else {
          zi = inv;
        }
        F::Sqr(zi, zi2);
        F::Mul(points[k].X, zi2, t[k].X);
        F::Mul(zi2, zi, zi2);
        F::Mul(points[k].Y, zi2, t[k].Y);
      }
      return t;
    }();
    return table;
  }

  // Scalar x G for 0 < Scalar < n in constant time: one mixed addition per window from the base table, no
  // doublings. Every window's entry is read by scanning all sixteen under a mask; a zero digit adds nothing
  // (chosen by mask). Below the last window the sum so far is smaller than the multiple added, both far below
  // n, so only the last window's addition can meet the doubling case, and only it forms the doubling too.
  static void BaseMultiply(const Fe& Scalar, Jac& Out) {
    const TBaseTable& table = BaseTable();
    Jac acc, sum, twice;
    Fe x, y, negY, h, r;
    TWipeOnExit<Jac> wipeAcc(acc), wipeSum(sum), wipeTwice(twice);
    TWipeOnExit<Fe> wipeX(x), wipeY(y), wipeNeg(negY), wipeH(h), wipeR(r);
    acc.X = Fe{};
    acc.Y = F::One;
    acc.Z = Fe{};
    for (int w = 0; w < BaseWindows; ++w) {
      const uint64_t bits = Bits6(Scalar, 5 * w - 1);
      const uint64_t low = (bits & 1) + ((bits >> 1) & 15);
      const uint64_t neg = bits >> 5;
      const uint64_t magnitude = low + neg * (16 - 2 * low);
      Aff entry;
      CtLookup(&table[static_cast<size_t>(w) * 16], 16, magnitude, entry);
      x = entry.X;
      y = entry.Y;
      CtWipe(&entry, sizeof entry);
      F::Neg(y, negY);
      Select<N>(y, negY, 0 - neg, y);
      Ops::AddMixedGeneric(acc, x, y, sum, h, r);
      const uint64_t accAtInfinity = F::ZeroMask(acc.Z);
      const uint64_t digitZero = 0 - (((magnitude ^ 0) - 1) >> 63);
      if (w == BaseWindows - 1) {
        Ops::Double(acc, twice);
        const uint64_t same = F::ZeroMask(h) & F::ZeroMask(r) & ~accAtInfinity & ~digitZero;
        Ops::SelectPoint(sum, twice, same, sum);
      }
      const Jac point{x, y, F::One};
      Ops::SelectPoint(sum, point, accAtInfinity, sum);
      Ops::SelectPoint(sum, acc, digitZero, acc);
    }
    Out = acc;
  }

  // Checks the private key's length and range; D receives it as limbs.
  static void ParsePrivateKey(const TBytes& Key, Fe& D) {
    if (int32_t(Key.size()) != Bytes)
      RaiseInternal("EC private key must be " + std::to_string(Bytes) + " bytes");
    FromBytes<N>(Key.data(), Key.size(), D);
    uint64_t valid = ~IsZeroMask<N>(D) & (0 - Less<N>(D, C::O::Mod::M));
    CtDeclassify(valid);
    if (valid == 0) RaiseInternal("EC private key is outside the valid range");
  }

  // The peer's uncompressed point, checked and in Montgomery form.
  static void ParsePublicKey(const TBytes& Key, Jac& Q) {
    if (int32_t(Key.size()) != 2 * Bytes + 1 || Key[0] != 0x04)
      RaiseInternal("EC public key must be an uncompressed point");
    Fe x, y;
    FromBytes<N>(Key.data() + 1, Bytes, x);
    FromBytes<N>(Key.data() + 1 + Bytes, Bytes, y);
    if (!Less<N>(x, C::F::Mod::M) || !Less<N>(y, C::F::Mod::M)) {
      RaiseInternal("EC public key coordinates are outside the field");
    }
    F::ToMont(x, Q.X);
    F::ToMont(y, Q.Y);
    Q.Z = F::One;
    if (Ops::OnCurveMask(Q.X, Q.Y) == 0) RaiseInternal("EC public key is not on the selected curve");
  }

  // Scalar x P as plain affine coordinates; raises Message at infinity.
  static void MultiplyToAffine(const Jac& P, const Fe& Scalar, Fe& X, Fe& Y, const char* Message) {
    Jac q;
    TWipeOnExit<Jac> wipeQ(q);
    ScalarMultiply(P, Scalar, q);
    uint64_t atInfinity = F::ZeroMask(q.Z);
    CtDeclassify(atInfinity);
    if (atInfinity != 0) RaiseInternal(Message);
    Fe mx, my;
    TWipeOnExit<Fe> wipeX(mx), wipeY(my);
    Ops::ToAffine(q, mx, my);
    F::FromMont(mx, X);
    F::FromMont(my, Y);
  }

  static void MultiplyBaseToAffine(const Fe& Scalar, Fe& X, Fe& Y, const char* Message) {
    Jac q;
    TWipeOnExit<Jac> wipeQ(q);
    BaseMultiply(Scalar, q);
    uint64_t atInfinity = F::ZeroMask(q.Z);
    CtDeclassify(atInfinity);
    if (atInfinity != 0) RaiseInternal(Message);
    Fe mx, my;
    TWipeOnExit<Fe> wipeX(mx), wipeY(my);
    Ops::ToAffine(q, mx, my);
    F::FromMont(mx, X);
    F::FromMont(my, Y);
  }

  static TBytes DerivePublicKey(const TBytes& PrivateKey) {
    Fe d, x, y;
    TWipeOnExit<Fe> wipeD(d), wipeX(x), wipeY(y);
    ParsePrivateKey(PrivateKey, d);
    MultiplyBaseToAffine(d, x, y, "EC public-key derivation produced the point at infinity");
    TBytes out(size_t(2 * Bytes + 1), 0);
    out[0] = 0x04;
    ToBytes<N>(x, Bytes, out.data() + 1);
    ToBytes<N>(y, Bytes, out.data() + 1 + Bytes);
    return out;
  }

  static TBytes Ecdh(const TBytes& PrivateKey, const TBytes& PeerPublic) {
    Fe d, x, y;
    TWipeOnExit<Fe> wipeD(d), wipeX(x), wipeY(y);
    ParsePrivateKey(PrivateKey, d);
    Jac q;
    ParsePublicKey(PeerPublic, q);
    MultiplyToAffine(q, d, x, y, "ECDH produced the point at infinity");
    TBytes out(size_t(Bytes), 0);
    ToBytes<N>(x, Bytes, out.data());
    return out;
  }

  static constexpr int OrderBits() {
    int bits = 64 * N;
    for (uint64_t top = C::O::Mod::M[N - 1]; (top >> 63) == 0; top <<= 1) --bits;
    return bits;
  }

  // X mod n for X < 2n.
  static void ReduceOnceOrder(const Fe& X, Fe& Out) {
    Fe d;
    const uint64_t borrow = SubBorrow<N>(X, C::O::Mod::M, d);
    Select<N>(d, X, 0 - borrow, Out);
    CtWipe(&d, sizeof d);
  }

  // The ECDSA hash conversion: the leftmost bits of the hash, as many as the order has, reduced once.
  static void HashToScalar(const TBytes& Hash, Fe& E) {
    TBytes h(Hash.begin(), Hash.begin() + std::min<size_t>(Hash.size(), size_t(Bytes)));
    const int excess = int(8 * h.size()) - OrderBits();
    for (int s = 0; s < excess; ++s) {
      for (size_t i = h.size(); i-- > 0;) {
        h[i] = static_cast<uint8_t>((h[i] >> 1) | (i > 0 ? h[i - 1] << 7 : 0));
      }
    }
    FromBytes<N>(h.data(), h.size(), E);
    ReduceOnceOrder(E, E);
    WipeBytes(h);
  }

  // The value's bytes without leading zeros (at least one), with a 00 in front when the top bit is set.
  static TBytes IntegerBytesForDer(const Fe& V) {
    TBytes raw(size_t(Bytes), 0);
    ToBytes<N>(V, Bytes, raw.data());
    size_t first = 0;
    while (first + 1 < raw.size() && raw[first] == 0) ++first;
    const size_t pad = raw[first] >= 0x80 ? 1 : 0;
    TBytes out(pad + raw.size() - first, 0);
    std::memcpy(out.data() + pad, raw.data() + first, raw.size() - first);
    return out;
  }

  static TBytes EncodeEcdsaSignature(const Fe& R, const Fe& S) {
    const TBytes rb = IntegerBytesForDer(R), sb = IntegerBytesForDer(S);
    const size_t l = rb.size() + sb.size() + 4;
    TBytes out;
    out.reserve(l + 3);
    out.push_back(0x30);
    if (l >= 128) out.push_back(0x81);
    out.push_back(static_cast<uint8_t>(l));
    for (const TBytes* v : {&rb, &sb}) {
      out.push_back(0x02);
      out.push_back(static_cast<uint8_t>(v->size()));
      for (uint8_t b : *v) out.push_back(b);
    }
    return out;
  }

  static TBytes Sign(const TBytes& Hash, const TBytes& PrivateKey) {
    Fe d, e, k, r, s, x, y, t;
    TWipeOnExit<Fe> w1(d), w2(e), w3(k), w4(r), w5(s), w6(x), w7(y), w8(t);
    ParsePrivateKey(PrivateKey, d);
    HashToScalar(Hash, e);
    O::ToMont(d, d);
    O::ToMont(e, e);
    const uint8_t topMask = static_cast<uint8_t>(0xFF >> (8 * Bytes - OrderBits()));
    TBytes nonce(size_t(Bytes), 0);
    struct TNonceWipe {
      TBytes& B;
      ~TNonceWipe() { WipeBytes(B); }
    } wipeNonce{nonce};
    for (int attempt = 0; attempt < 128; ++attempt) {
      FillRandom(nonce.data(), int64_t(nonce.size()));
      nonce[0] &= topMask;
      FromBytes<N>(nonce.data(), nonce.size(), k);
      uint64_t usable = ~IsZeroMask<N>(k) & (0 - Less<N>(k, C::O::Mod::M));
      CtDeclassify(usable);
      if (usable == 0) continue;
      Jac q;
      TWipeOnExit<Jac> wipeQ(q);
      BaseMultiply(k, q);
      Ops::ToAffine(q, x, y);
      F::FromMont(x, t);
      ReduceOnceOrder(t, r);
      // r is part of the signature.
      CtDeclassify(r);
      if (IsZeroMask<N>(r) != 0) continue;
      // s = k^-1 (e + r d) mod n, in Montgomery form modulo n.
      O::ToMont(r, t);
      O::Mul(t, d, t);
      O::Add(e, t, s);
      O::ToMont(k, t);
      O::Invert(t, t);
      O::Mul(t, s, s);
      O::FromMont(s, s);
      CtDeclassify(s);
      if (IsZeroMask<N>(s) != 0) continue;
      return EncodeEcdsaSignature(r, s);
    }
    RaiseInternal("Unable to generate an ECDSA nonce");
  }
};

void CheckNistCurve(uint8_t Curve) {
  if (Curve > kNistP521) RaiseInternal("Unsupported NIST elliptic curve");
}

}  // namespace

TBytes NistDerivePublicKey(uint8_t Curve, const TBytes& PrivateKey) {
  CheckNistCurve(Curve);
  switch (Curve) {
    case kNistP256:
      return P256AdxKernel() ? TNistCt<TP256Adx>::DerivePublicKey(PrivateKey)
                             : TNistCt<TP256>::DerivePublicKey(PrivateKey);
    case kNistP384:
      return TNistCt<TP384>::DerivePublicKey(PrivateKey);
    default:
      return TNistCt<TP521Unsaturated>::DerivePublicKey(PrivateKey);
  }
}

TBytes NistEcdh(uint8_t Curve, const TBytes& PrivateKey, const TBytes& PeerPublic) {
  CheckNistCurve(Curve);
  switch (Curve) {
    case kNistP256:
      return P256AdxKernel() ? TNistCt<TP256Adx>::Ecdh(PrivateKey, PeerPublic)
                             : TNistCt<TP256>::Ecdh(PrivateKey, PeerPublic);
    case kNistP384:
      return TNistCt<TP384>::Ecdh(PrivateKey, PeerPublic);
    default:
      return TNistCt<TP521Unsaturated>::Ecdh(PrivateKey, PeerPublic);
  }
}

TBytes NistEcdsaSign(uint8_t Curve, const TBytes& Hash, const TBytes& PrivateKey) {
  CheckNistCurve(Curve);
  switch (Curve) {
    case kNistP256:
      return P256AdxKernel() ? TNistCt<TP256Adx>::Sign(Hash, PrivateKey)
                             : TNistCt<TP256>::Sign(Hash, PrivateKey);
    case kNistP384:
      return TNistCt<TP384>::Sign(Hash, PrivateKey);
    default:
      return TNistCt<TP521Unsaturated>::Sign(Hash, PrivateKey);
  }
}
