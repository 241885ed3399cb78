// Big-integer curve classes: prime-field point arithmetic, SEC 1 point coding, ECDSA verification.
//
// Everything here is variable-time and handles public values only (peer keys, signatures, hashes). Field
// products are reduced with the prime's Barrett constant, prepared once per curve object; arithmetic
// modulo the order uses long division. A curve object that holds the parameters of a stored NIST curve
// checks signatures with the fixed-size arithmetic of nist_verify.cpp instead, which gives the same answers.
#include "netlib/crypto/ec_cryptography.h"

#include "base/format.h"
#include "netlib/crypto/bytes.h"
#include "netlib/crypto/internal/nist_verify.h"
#include "netlib/crypto/support.h"

#include <typeinfo>

namespace {

[[noreturn]] void Raise(TVantroCryptoErrorCode Code) { throw EVantroCryptoError(Code); }

const char* ClassNameOf(const TVantroCryptoCustomECCryptography& C) {
  // The derived class is tested first, because an Fp object would also pass the cast to the BI
  // class.
  if (dynamic_cast<const TVantroCryptoECCryptographyFp*>(&C)) return "TVantroCryptoECCryptographyFp";
  if (dynamic_cast<const TVantroCryptoECCryptographyBI*>(&C)) return "TVantroCryptoECCryptographyBI";
  return "TVantroCryptoCustomECCryptography";
}

const char* ClassNameOf(const TVantroCryptoCustomECPoint& P) {
  if (dynamic_cast<const TVantroCryptoECPointBI*>(&P)) return "TVantroCryptoECPointBI";
  return "TVantroCryptoCustomECPoint";
}

[[noreturn]] void RaiseCannotAssign(const char* Source, const char* Target) {
  throw EVantroCryptoError(seCannotConvert, Format("Cannot assign %s to %s", {Source, Target}));
}

TBigInteger One() { return TBigInteger::CreateFromInt64(1); }

// One is the only non-negative number with a bit length of 1. An unset value gives false.
bool IsOne(const std::optional<TBigInteger>& V) { return V && V->BitCount() == 1; }

// DER length after the tag at Pos: the short form, or one or two length bytes that are minimal and encode
// at least 128.
bool ReadDerLength(const TBytes& In, size_t& Pos, size_t& Length) {
  if (Pos >= In.size()) return false;
  const uint8_t first = In[Pos++];
  if (first < 0x80) {
    Length = first;
    return true;
  }
  const size_t count = first & 0x7F;
  // The byte count is checked before In[Pos] is read. The bytes 81 C8 give 200; 80, the indefinite
  // form, has a count of 0 and fails, as does 82 00 C8 for its leading zero.
  if (count == 0 || count > 2 || In.size() - Pos < count || In[Pos] == 0) return false;
  Length = 0;
  for (size_t i = 0; i < count; ++i) Length = (Length << 8) | In[Pos++];
  // A smaller value belongs in the short form, so 81 7F is refused.
  return Length >= 128;
}

// A non-negative, minimally encoded INTEGER; Out receives its magnitude without the sign byte.
bool ReadDerInteger(const TBytes& In, size_t& Pos, TBytes& Out) {
  if (Pos >= In.size() || In[Pos++] != 0x02) return false;
  size_t length = 0;
  if (!ReadDerLength(In, Pos, length) || length == 0 || In.size() - Pos < length) return false;
  const uint8_t* content = In.data() + Pos;
  // A set top bit would make the number negative.
  if ((content[0] & 0x80) != 0) return false;
  // A leading zero is allowed only where it keeps the number positive: 00 80 is accepted and
  // yields 80, while 00 7F is refused. A lone 00 is the number zero and leaves Out empty.
  if (length > 1 && content[0] == 0 && content[1] < 0x80) return false;
  const size_t skip = content[0] == 0 ? 1 : 0;
  Out.assign(content + skip, content + length);
  Pos += length;
  return true;
}

// The stored NIST curve (kNistP256, kNistP384, kNistP521) whose field elements are FieldBytes long; -1
// for any other size.
int NistCurveOfFieldBytes(uint32_t FieldBytes) {
  switch (FieldBytes) {
    case 32:
      return kNistP256;
    case 48:
      return kNistP384;
    // 521 bits need 66 bytes, the top one holding a single bit.
    case 66:
      return kNistP521;
    default:
      return -1;
  }
}

}  // namespace

// ---- Points ----

void TVantroCryptoECPointBI::CopyFrom(const TVantroCryptoCustomECPoint* Source) {
  // A null source changes nothing, and a point of another class raises. Unset coordinates are
  // copied as unset.
  if (Source == nullptr) return;
  const auto* s = dynamic_cast<const TVantroCryptoECPointBI*>(Source);
  if (s == nullptr) RaiseCannotAssign(ClassNameOf(*Source), "TVantroCryptoECPointBI");
  if (s == this) return;
  X = s->X;
  Y = s->Y;
  Z = s->Z;
}

bool TVantroCryptoECPointBI::IsEqual(const TVantroCryptoCustomECPoint* Other) const {
  const auto* o = dynamic_cast<const TVantroCryptoECPointBI*>(Other);
  if (o == nullptr) return false;
  // A coordinate unset in this point matches whatever the other holds, so swapping the operands
  // can change the answer. Stored coordinates are compared, not the points they stand for: one
  // point written with two different Z values is unequal here, a case AddPoints handles
  // separately.
  const auto same = [](const std::optional<TBigInteger>& A, const std::optional<TBigInteger>& B) {
    return !A || (B && A->Equals(*B));
  };
  return same(X, o->X) && same(Y, o->Y) && same(Z, o->Z);
}

// Only Z changes; X and Y keep whatever they held.
void TVantroCryptoECPointBI::SetInfinity() { Z = TBigInteger::CreateFromInt64(0); }

// ---- Curve base ----

void TVantroCryptoCustomECCryptography::CopyFrom(const TVantroCryptoCustomECCryptography* Source) {
  if (Source == nullptr) return;
  // The types must be exactly the same, and the derived CopyFrom relies on this for its
  // static_cast.
  if (typeid(*Source) != typeid(*this)) RaiseCannotAssign(ClassNameOf(*Source), ClassNameOf(*this));
  Initialized_ = Source->Initialized_;
  FieldBytes_ = Source->FieldBytes_;
}

// ---- Big-integer curves ----

void TVantroCryptoECCryptographyBI::InitFromParameters(const TVantroCryptoECParameters& Parameters) {
  Initialized_ = true;
  FieldBytes_ = Parameters.FieldBytes;
  P = TBigInteger::CreateFromString(Parameters.P, 16);
  A = TBigInteger::CreateFromString(Parameters.A, 16);
  B = TBigInteger::CreateFromString(Parameters.B, 16);
  N = TBigInteger::CreateFromString(Parameters.N, 16);
  // Z is 1 because MultiplyPoint accepts only a base point in affine form.
  G = std::make_unique<TVantroCryptoECPointBI>(TBigInteger::CreateFromString(Parameters.Gx, 16),
                                               TBigInteger::CreateFromString(Parameters.Gy, 16), One());
  Prepare();
}

void TVantroCryptoECCryptographyBI::CopyFrom(const TVantroCryptoCustomECCryptography* Source) {
  if (Source == nullptr || Source == this) return;
  TVantroCryptoCustomECCryptography::CopyFrom(Source);
  const auto& s = static_cast<const TVantroCryptoECCryptographyBI&>(*Source);
  // Set values only; a missing one leaves the receiver's.
  if (s.P.DataLength() != 0) P = s.P;
  if (s.A.DataLength() != 0) A = s.A;
  if (s.B.DataLength() != 0) B = s.B;
  if (s.N.DataLength() != 0) N = s.N;
  // Unlike the numbers above, the generator is replaced in any case; a source without one leaves a
  // point with no coordinates set.
  G = std::make_unique<TVantroCryptoECPointBI>();
  if (s.G) G->CopyFrom(s.G.get());
  // P may have changed, so its Barrett constant has to be prepared again.
  Prepare();
}

bool TVantroCryptoECCryptographyBI::IsEqual(const TVantroCryptoCustomECCryptography* Other) const {
  if (Other == nullptr || typeid(*Other) != typeid(*this)) return false;
  const auto& o = static_cast<const TVantroCryptoECCryptographyBI&>(*Other);
  if (FieldBytes_ != o.FieldBytes_ || !P.Equals(o.P) || !A.Equals(o.A) || !B.Equals(o.B) || !N.Equals(o.N)) {
    return false;
  }
  if (!G || !o.G) return !G && !o.G;
  return G->IsEqual(o.G.get());
}

// Recodes the scalar into signed digits, lowest first, each zero or odd between -15 and 15, so
// that MultiplyPoint needs only eight table entries and few additions. The window holds the five
// bits from position j plus a carry. For 59 (111011) it starts at 27, giving digit -5 and leaving
// 32; the carry moves up until digit 1 appears at position 6, and 64 - 5 = 59. A zero scalar gives
// no digits.
TIntArr ComputeWnaf(const TBigInteger& Scalar) {
  const int32_t sign = Scalar.IsNegative() ? -1 : 1;
  const int32_t length = Scalar.BitCount();  // raises for a negative scalar
  // A carry can add one position: the 6-bit number 59 needs 7 digits.
  TIntArr digits(size_t(length) + 1, 0);
  int32_t window = Scalar.LowWord() & 31;
  int32_t j = 0;
  while (window != 0 || j + 5 < length) {
    int32_t digit = 0;
    if ((window & 1) != 0) {
      if ((window & 16) != 0) {
        // The top digit stays positive so that the form is no longer than the scalar plus one digit.
        digit = j + 5 >= length ? (window & 15) : window - 32;
      } else {
        digit = window;
      }
      if (digit <= -16 || digit >= 16 || (digit & 1) == 0) Raise(seWnafFailure);
      window -= digit;
      // What remains after a digit is taken has its low four bits clear, so at least four zero
      // digits follow each nonzero one.
      if (window != 0 && window != 16 && window != 32) Raise(seWnafFailure);
    }
    if (j >= length + 1) Raise(seWnafFailure);
    digits[size_t(j)] = sign * digit;
    ++j;
    // Slides up one position: the lowest bit is dropped and scalar bit j + 4 enters at the top.
    window = (window >> 1) + (Scalar.TestBit(uint32_t(j + 4)) ? 16 : 0);
    if (window > 32) Raise(seWnafFailure);
  }
  digits.resize(size_t(j));
  return digits;
}

// Walks the signed digits from the top, doubling at each step and adding an odd multiple at each
// nonzero digit. The base must have Z equal to 1; the result is in affine form too, or the point
// at infinity.
std::unique_ptr<TVantroCryptoCustomECPoint> TVantroCryptoECCryptographyBI::MultiplyPoint(
    const TVantroCryptoCustomECPoint* Point, const TBigInteger* Scalar) const {
  const auto* base = dynamic_cast<const TVantroCryptoECPointBI*>(Point);
  if (base == nullptr || Scalar == nullptr || !IsOne(base->Z)) Raise(seInvalidInputArgs);
  if (Scalar->IsNegative()) Raise(seNegativeUnderflow);
  const TIntArr digits = ComputeWnaf(*Scalar);
  // The odd multiples P, 3P, ..., 15P.
  TVantroCryptoECPointBI table[8];
  table[0].CopyFrom(base);
  TVantroCryptoECPointBI twice;
  DoublePoint(table[0], twice);
  for (int i = 1; i < 8; ++i) {
    AddPoints(table[i - 1], twice, table[i]);
    // With Z brought to 1, each later AddPoints skips the multiplications for that operand, at the
    // price of one inversion per entry here.
    if (NormalizeTable()) NormalizePoint(table[i]);
  }
  auto acc = std::make_unique<TVantroCryptoECPointBI>();
  // When negated is true, acc holds the negative of the real partial sum. Flipping acc avoids
  // negating a copy of a table entry. For the digits of 59, P is doubled to 64P, flipped to -64P,
  // and 5P is added to make -59P; the final flip gives 59P.
  bool set = false, negated = false;
  for (size_t i = digits.size(); i-- > 0;) {
    // Doubling starts only once a first digit has been loaded.
    if (set) DoublePoint(*acc, *acc);
    const int32_t d = digits[i];
    if (d == 0) continue;
    if ((d < 0) != negated) {
      if (set) NegatePoint(*acc);
      negated = !negated;
    }
    // Entry i holds (2i + 1)P, so digit 15 selects entry 7 and digit -5 selects entry 2, which is
    // 5P.
    const TVantroCryptoECPointBI& t = table[(d < 0 ? -d : d) / 2];
    if (!set) {
      acc->CopyFrom(&t);
      set = true;
    } else {
      AddPoints(*acc, t, *acc);
    }
  }
  if (!set) {
    acc->SetInfinity();
    return acc;
  }
  if (negated) NegatePoint(*acc);
  // NormalizePoint raises for infinity, which is a valid result here and is returned as it is.
  if (!acc->IsInfinity()) NormalizePoint(*acc);
  return acc;
}

std::unique_ptr<TVantroCryptoCustomECPoint> TVantroCryptoECCryptographyBI::DecodePoint(const TBytes& Bytes,
                                                                                       int32_t Offset,
                                                                                       int32_t Count) const {
  // The casts to size_t come after the sign tests, and the subtraction cannot wrap once Offset is
  // known to lie within the array.
  if (Offset < 0 || Count < 0 || size_t(Offset) > Bytes.size() ||
      Bytes.size() - size_t(Offset) < size_t(Count)) {
    Raise(seInvalidEcPointFormat);
  }
  auto point = std::make_unique<TVantroCryptoECPointBI>();
  // The single byte 00 is the encoding of the point at infinity, the reverse of what EncodePoint
  // writes.
  if (Count == 1 && Bytes[size_t(Offset)] == 0x00) {
    point->X = TBigInteger::CreateFromInt64(0);
    point->Y = TBigInteger::CreateFromInt64(0);
    point->Z = TBigInteger::CreateFromInt64(0);
    return point;
  }
  // Only the uncompressed form is read: the byte 04, then X and Y at full field width, 65 bytes
  // for a 32-byte field.
  if (size_t(Count) != 2 * size_t(FieldBytes_) + 1 || Bytes[size_t(Offset)] != 0x04)
    Raise(seInvalidEcPointFormat);
  const int32_t half = int32_t(FieldBytes_);
  point->X = TBigInteger::CreateFromBytesRange(Bytes, Offset + 1, half);
  point->Y = TBigInteger::CreateFromBytesRange(Bytes, Offset + 1 + half, half);
  point->Z = TBigInteger::CreateFromInt64(point->X->IsZero() && point->Y->IsZero() ? 0 : 1);
  // A coordinate of P or more is refused rather than reduced, so a point has one accepted
  // encoding. The curve equation is tested last, on values already in range.
  if (point->X->GreaterOrEqual(P) || point->Y->GreaterOrEqual(P) || !IsOnCurve(point.get())) {
    Raise(seInvalidEcPointFormat);
  }
  return point;
}

TBytes TVantroCryptoECCryptographyBI::EncodePoint(const TVantroCryptoCustomECPoint* Point) const {
  const auto* pt = dynamic_cast<const TVantroCryptoECPointBI*>(Point);
  if (pt == nullptr) Raise(seInvalidInputArgs);
  // Apart from this test Z is ignored, so the caller must pass a normalized point, such as the
  // result of MultiplyPoint.
  if (pt->IsInfinity()) return TBytes{0x00};
  if (!pt->X || !pt->Y) Raise(seInvalidInputArgs);
  TBytes out{0x04};
  for (const TBigInteger* v : {&*pt->X, &*pt->Y}) {
    const TBytes part = v->ToBytes(int32_t(FieldBytes_));
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

void TVantroCryptoECCryptographyBI::GenerateKeyPair(TBytes& /*PrivateKey*/, TBytes& /*PublicKey*/) const {
  RaiseInternal("Use the Vantro.Crypto facade to generate NIST EC keys");
}

void TVantroCryptoECCryptographyBI::SignHash(TBytes& Signature, const TBytes& Hash,
                                             const TBigInteger& PrivateKey) const {
  // The field size alone picks the curve here; the object's own parameters are not consulted.
  const int curve = NistCurveOfFieldBytes(FieldBytes_);
  if (curve < 0) RaiseInternal("Unsupported ECDSA curve size");
  if (PrivateKey.IsNegative()) Raise(seInvalidInputArgs);
  // This copy holds the private key, so it is wiped both after signing and when signing raises.
  TBytes key = PrivateKey.ToBytes(int32_t(FieldBytes_));
  try {
    Signature = NistEcdsaSign(uint8_t(curve), Hash, key);
  } catch (...) {
    WipeBytes(key);
    throw;
  }
  WipeBytes(key);
}

bool DecodeEcdsaSignature(const TBytes& Signature, TBytes& R, TBytes& S) {
  if (Signature.size() < 2 || Signature[0] != 0x30) return false;
  size_t pos = 1, length = 0;
  // The outer length must cover exactly what is left. In 30 06 02 01 05 02 01 07 it is 6 of 8
  // bytes, and R becomes 05 and S 07. When false is returned, R and S may already have been
  // written.
  if (!ReadDerLength(Signature, pos, length) || length != Signature.size() - pos) return false;
  if (!ReadDerInteger(Signature, pos, R) || !ReadDerInteger(Signature, pos, S)) return false;
  // Refuses extra bytes after the second integer, even when the outer length counts them.
  return pos == Signature.size();
}

// The field size only suggests a candidate; all six parameters must then equal the stored ones. A
// single difference gives -1, and VerifyHashWith uses the big-integer path.
int TVantroCryptoECCryptographyBI::StoredNistCurve() const {
  const int curve = NistCurveOfFieldBytes(FieldBytes_);
  if (curve < 0) return -1;
  const TNistParameterBytes& stored = NistParameterBytes(uint8_t(curve));
  const auto same = [](const TBigInteger& Value, const TBytes& Bytes) {
    // The order matters: BitCount raises for a negative number, and ToBytes is asked only for a
    // width the value fits.
    return !Value.IsNegative() && Value.BitCount() <= int32_t(8 * Bytes.size()) &&
           Value.ToBytes(int32_t(Bytes.size())) == Bytes;
  };
  if (!G || !G->X || !G->Y || !IsOne(G->Z)) return -1;
  if (!same(P, stored.P) || !same(A, stored.A) || !same(B, stored.B) || !same(N, stored.N) ||
      !same(*G->X, stored.Gx) || !same(*G->Y, stored.Gy)) {
    return -1;
  }
  return curve;
}

bool TVantroCryptoECCryptographyBI::VerifyHash(const TBytes& Hash, const TBytes& Signature,
                                               const TVantroCryptoCustomECPoint* PublicPoint) const {
  return VerifyHashWith(Hash, Signature, PublicPoint, /*StoredCurve=*/true);
}

bool TVantroCryptoECCryptographyBI::VerifyHashBigInteger(
    const TBytes& Hash, const TBytes& Signature, const TVantroCryptoCustomECPoint* PublicPoint) const {
  // Takes the same checks as VerifyHash but keeps to the big-integer arithmetic, so the two can be
  // compared.
  return VerifyHashWith(Hash, Signature, PublicPoint, /*StoredCurve=*/false);
}

bool TVantroCryptoECCryptographyBI::VerifyHashWith(const TBytes& Hash, const TBytes& Signature,
                                                   const TVantroCryptoCustomECPoint* PublicPoint,
                                                   bool StoredCurve) const {
  const auto* q = dynamic_cast<const TVantroCryptoECPointBI*>(PublicPoint);
  // The key must be normalized; the point at infinity has a Z of 0 and fails here.
  if (q == nullptr || !IsOne(q->Z)) return false;
  const int32_t l = int32_t(std::min<size_t>(Hash.size(), FieldBytes_));
  TBigInteger e = TBigInteger::CreateFromBytesRange(Hash, 0, l);
  const int32_t orderBits = N.BitCount();
  // ECDSA uses only the leftmost bits of the hash, as many as the order has. With a 521-bit order,
  // 66 hash bytes are 528 bits and lose 7; a 64-byte hash is 512 bits and is not shifted.
  if (8 * l > orderBits) e = e.ShiftRight(8 * l - orderBits);
  TBytes rBytes, sBytes;
  if (!DecodeEcdsaSignature(Signature, rBytes, sBytes)) return false;
  const TBigInteger r = TBigInteger::CreateFromBytes(rBytes), s = TBigInteger::CreateFromBytes(sBytes);
  // Both numbers must lie from 1 to N - 1; an s of zero would have no inverse in VerifyDecoded.
  if (r.IsZero() || s.IsZero() || r.GreaterOrEqual(N) || s.GreaterOrEqual(N)) return false;
  const int curve = StoredCurve ? StoredNistCurve() : -1;
  // The widths are checked before the fixed-size conversion. A point that does not fit or is not
  // on the stored curve goes on to the big-integer path instead.
  if (curve >= 0 && q->X && q->Y && q->X->BitCount() <= int32_t(8 * FieldBytes_) &&
      q->Y->BitCount() <= int32_t(8 * FieldBytes_)) {
    const TBytes x = q->X->ToBytes(int32_t(FieldBytes_)), y = q->Y->ToBytes(int32_t(FieldBytes_));
    if (NistPointOnCurve(uint8_t(curve), x.data(), y.data()))
      return NistEcdsaVerifyPoint(uint8_t(curve), Hash, rBytes, sBytes, x.data(), y.data());
  }
  return VerifyDecoded(e, r, s, *q);
}

// Computes the point (e / s)G + (r / s)Q modulo the order and accepts when its affine x, reduced
// modulo N, equals r. The caller has already checked the ranges of r and s.
bool TVantroCryptoECCryptographyBI::VerifyDecoded(const TBigInteger& e, const TBigInteger& r,
                                                  const TBigInteger& s,
                                                  const TVantroCryptoECPointBI& Q) const {
  const auto* q = &Q;
  const TBigInteger w = s.ModInverse(N);
  const TBigInteger u1 = e.Multiply(w).Modulo(N), u2 = r.Multiply(w).Modulo(N);
  const auto p1 = MultiplyPoint(G.get(), &u1);
  const auto p2 = MultiplyPoint(q, &u2);
  auto& a1 = static_cast<TVantroCryptoECPointBI&>(*p1);
  auto& a2 = static_cast<TVantroCryptoECPointBI&>(*p2);
  if (a1.IsInfinity() || a2.IsInfinity()) return false;
  TVantroCryptoECPointBI sum;
  AddPoints(a1, a2, sum);
  if (sum.IsInfinity()) return false;
  // The sum has a Z of its own, so its X is not yet the affine x that r is compared with.
  NormalizePoint(sum);
  // The x coordinate is reduced modulo P, which can exceed N, hence the second reduction.
  return sum.X->Modulo(N).Equals(r);
}

// ---- Prime-field curves ----

std::unique_ptr<TVantroCryptoCustomECCryptography> TVantroCryptoECCryptographyFp::CreateFromParameters(
    const TVantroCryptoECParameters& Parameters) {
  auto curve = std::make_unique<TVantroCryptoECCryptographyFp>();
  curve->InitFromParameters(Parameters);
  return curve;
}

namespace {

// Field helpers over a prepared prime.
struct TField {
  // Only a reference, to a prime that Prepare has already processed. Add and Sub expect operands
  // from 0 to P - 1: with P = 13, 9 + 7 = 16 becomes 3, and 4 - 9 = -5 becomes 8.
  const TBigInteger& P;
  TBigInteger Mul(const TBigInteger& A, const TBigInteger& B) const { return TBigInteger::MulMod(A, B, P); }
  TBigInteger Reduce(const TBigInteger& A) const { return TBigInteger::BarrettReduce(A, P); }
  // A sum of two reduced values is below 2P: one subtraction reduces it.
  TBigInteger Add(const TBigInteger& A, const TBigInteger& B) const {
    TBigInteger s = A.Add(B);
    return s.GreaterOrEqual(P) ? s.Subtract(P) : s;
  }
  TBigInteger Sub(const TBigInteger& A, const TBigInteger& B) const {
    TBigInteger d = A.Subtract(B);
    return d.IsNegative() ? d.Add(P) : d;
  }
};

}  // namespace

void TVantroCryptoECCryptographyFp::NegatePoint(TVantroCryptoECPointBI& Point) const {
  // A zero Y is its own negative; subtracting it would store P itself, which is not a reduced
  // value.
  if (!Point.Y || Point.Y->IsZero() || Point.IsInfinity()) return;
  Point.Y = P.Subtract(*Point.Y);
}

void TVantroCryptoECCryptographyFp::DoublePoint(const TVantroCryptoECPointBI& Pt,
                                                TVantroCryptoECPointBI& Out) const {
  if (Pt.IsInfinity()) {
    Out.CopyFrom(&Pt);
    Out.SetInfinity();
    return;
  }
  // Coordinates are Jacobian: the affine point is X / Z^2, Y / Z^3. Out may be Pt itself, as in
  // MultiplyPoint, because x, y and z refer into Pt and Out is written only after their last use.
  const TField f{P};
  const TBigInteger& x = *Pt.X;
  const TBigInteger& y = *Pt.Y;
  const TBigInteger& z = *Pt.Z;
  const bool zIsOne = IsOne(Pt.Z);
  const TBigInteger xx = f.Mul(x, x);
  // The tangent's numerator, 3x^2 + A z^4; with Z equal to 1 the power of z drops out.
  TBigInteger m = f.Add(xx, f.Add(xx, xx));
  if (zIsOne) {
    m = f.Add(m, A);
  } else {
    const TBigInteger zz = f.Mul(z, z);
    m = f.Add(m, f.Mul(A, f.Mul(zz, zz)));
  }
  // A point with Y of zero gets a Z of zero here and so becomes infinity without a special case.
  const TBigInteger z3 = zIsOne ? f.Add(y, y) : f.Mul(f.Add(y, y), z);
  const TBigInteger yy = f.Mul(y, y);
  const TBigInteger s = f.Reduce(f.Mul(x, yy).ShiftLeft(2));
  // The difference can fall almost to -2P, more than the single correction in Sub covers, so it
  // takes a full Modulo. On y^2 = x^3 + 2x + 3 modulo 97, the point (3, 6) has m = 29 and s = 44,
  // so x3 = 841 - 88 = 753, which is 74; y3 is 14 and z3 is 12.
  const TBigInteger x3 = f.Mul(m, m).Subtract(s.ShiftLeft(1)).Modulo(P);
  const TBigInteger t = f.Reduce(f.Mul(yy, yy).ShiftLeft(3));
  const TBigInteger y3 = f.Sub(f.Mul(m, f.Sub(s, x3)), t);
  Out.X = x3;
  Out.Y = y3;
  Out.Z = z3;
}

void TVantroCryptoECCryptographyFp::AddPoints(const TVantroCryptoECPointBI& P1,
                                              const TVantroCryptoECPointBI& P2,
                                              TVantroCryptoECPointBI& Out) const {
  // The addition formula breaks down for equal points, as both differences would be zero.
  if (&P1 == &P2 || P1.IsEqual(&P2)) {
    DoublePoint(P1, Out);
    return;
  }
  if (P1.IsInfinity()) {
    Out.CopyFrom(&P2);
    return;
  }
  if (P2.IsInfinity()) {
    Out.CopyFrom(&P1);
    return;
  }
  const TField f{P};
  const bool z1One = IsOne(P1.Z), z2One = IsOne(P2.Z);
  // Copies, since Out may be P1 or P2. Each point's X and Y are scaled by the other's Z^2 and Z^3,
  // which puts both over a common denominator.
  TBigInteger u1 = *P1.X, s1 = *P1.Y, u2 = *P2.X, s2 = *P2.Y;
  if (!z2One) {
    const TBigInteger zz = f.Mul(*P2.Z, *P2.Z);
    u1 = f.Mul(u1, zz);
    s1 = f.Mul(s1, f.Mul(zz, *P2.Z));
  }
  if (!z1One) {
    const TBigInteger zz = f.Mul(*P1.Z, *P1.Z);
    u2 = f.Mul(u2, zz);
    s2 = f.Mul(s2, f.Mul(zz, *P1.Z));
  }
  const TBigInteger h = f.Sub(u1, u2), r = f.Sub(s1, s2);
  // Equal x leaves two cases: different y means opposite points, whose sum is infinity, and equal
  // y means the same point under another Z, which has to be doubled.
  if (h.IsZero()) {
    if (!r.IsZero()) {
      Out.X = One();
      Out.Y = One();
      Out.SetInfinity();
    } else {
      DoublePoint(P1, Out);
    }
    return;
  }
  TBigInteger z3 = h;
  if (!z1One) z3 = f.Mul(z3, *P1.Z);
  if (!z2One) z3 = f.Mul(z3, *P2.Z);
  const TBigInteger hh = f.Mul(h, h);
  const TBigInteger v = f.Mul(f.Add(u1, u2), hh);
  const TBigInteger x3 = f.Sub(f.Mul(r, r), v);
  TBigInteger y3 = f.Sub(f.Mul(r, f.Sub(v, f.Add(x3, x3))), f.Mul(f.Add(s1, s2), f.Mul(hh, h)));
  // The formula yields twice the wanted y. P is odd, so adding it to an odd value allows an exact
  // halving: with P = 13, 5 becomes 18 and then 9, and 2 * 9 is again 5 modulo 13.
  if (y3.IsOdd()) y3 = y3.Add(P);
  Out.X = x3;
  Out.Y = y3.ShiftRight(1);
  Out.Z = z3;
}

void TVantroCryptoECCryptographyFp::NormalizePoint(TVantroCryptoECPointBI& Point) const {
  if (Point.IsInfinity()) Raise(sePointAtInfinity);
  if (IsOne(Point.Z)) return;
  const TField f{P};
  // One inversion serves both coordinates. Modulo 97, (74, 14, 12) has the inverse 89 for Z, whose
  // square is 64, and the result is (80, 10).
  const TBigInteger zi = Point.Z->ModInverse(P);
  const TBigInteger zi2 = f.Mul(zi, zi);
  Point.X = f.Mul(*Point.X, zi2);
  Point.Y = f.Mul(*Point.Y, f.Mul(zi2, zi));
  Point.Z = One();
}

bool TVantroCryptoECCryptographyFp::IsOnCurve(const TVantroCryptoECPointBI* Point) const {
  if (P.DataLength() == 0 || A.DataLength() == 0 || B.DataLength() == 0) {
    RaiseInternal("The EC curve is not initialized");
  }
  // Z is not looked at: X and Y are taken as affine, so a point with another Z must be normalized
  // first.
  if (Point == nullptr || !Point->X || !Point->Y) return false;
  const TBigInteger& x = *Point->X;
  const TBigInteger left = x.ModPow(TBigInteger::CreateFromInt64(3), P).Add(A.Multiply(x)).Add(B).Modulo(P);
  return left.Equals(Point->Y->Multiply(*Point->Y).Modulo(P));
}

// Must run whenever P is set or replaced, as InitFromParameters and CopyFrom do, because the field
// products and reductions depend on the constant prepared here.
void TVantroCryptoECCryptographyFp::Prepare() {
  if (P.DataLength() == 0) Raise(seEcNotInitialized);
  P.PrepareBarrett();
}
