// Big-integer curve classes: prime-field point arithmetic, SEC 1 point coding, ECDSA verification.
//
// Everything here is variable-time and handles public values only (peer keys, signatures, hashes). Field
// products are reduced with the prime's Barrett constant, prepared once per curve object; arithmetic
// modulo the order uses long division.
#include "netlib/crypto/ec_cryptography.h"

#include "base/format.h"
#include "netlib/crypto/bytes.h"
#include "netlib/crypto/support.h"

#include <typeinfo>

namespace {

[[noreturn]] void Raise(TVantroCryptoErrorCode Code) { throw EVantroCryptoError(Code); }
[[noreturn]] void RaiseText(const std::string& Message) {
  throw EVantroCryptoError(seInternalError, Message);
}

const char* ClassNameOf(const TVantroCryptoCustomECCryptography& C) {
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

bool IsOne(const std::optional<TBigInteger>& V) { return V && V->BitCount() == 1; }

// DER length after the tag at Pos: the short form, or one or two length bytes that are minimal and encode
// at least 128.
bool ReadDerLength(const TBytes& In, size_t& Pos, size_t& Length) {
  if (Pos >= In.size()) return false;
  const uint8_t First = In[Pos++];
  if (First < 0x80) {
    Length = First;
    return true;
  }
  const size_t Count = First & 0x7F;
  if (Count == 0 || Count > 2 || In.size() - Pos < Count || In[Pos] == 0) return false;
  Length = 0;
  for (size_t I = 0; I < Count; ++I) Length = (Length << 8) | In[Pos++];
  return Length >= 128;
}

// A non-negative, minimally encoded INTEGER; Out receives its magnitude without the sign byte.
bool ReadDerInteger(const TBytes& In, size_t& Pos, TBytes& Out) {
  if (Pos >= In.size() || In[Pos++] != 0x02) return false;
  size_t Length = 0;
  if (!ReadDerLength(In, Pos, Length) || Length == 0 || In.size() - Pos < Length) return false;
  const uint8_t* Content = In.data() + Pos;
  if ((Content[0] & 0x80) != 0) return false;
  if (Length > 1 && Content[0] == 0 && Content[1] < 0x80) return false;
  const size_t Skip = Content[0] == 0 ? 1 : 0;
  Out.assign(Content + Skip, Content + Length);
  Pos += Length;
  return true;
}

}  // namespace

// ---- Points ----

void TVantroCryptoECPointBI::CopyFrom(const TVantroCryptoCustomECPoint* Source) {
  if (Source == nullptr) return;
  const auto* S = dynamic_cast<const TVantroCryptoECPointBI*>(Source);
  if (S == nullptr) RaiseCannotAssign(ClassNameOf(*Source), "TVantroCryptoECPointBI");
  if (S == this) return;
  X = S->X;
  Y = S->Y;
  Z = S->Z;
}

bool TVantroCryptoECPointBI::IsEqual(const TVantroCryptoCustomECPoint* Other) const {
  const auto* O = dynamic_cast<const TVantroCryptoECPointBI*>(Other);
  if (O == nullptr) return false;
  const auto Same = [](const std::optional<TBigInteger>& A, const std::optional<TBigInteger>& B) {
    return !A || (B && A->Equals(*B));
  };
  return Same(X, O->X) && Same(Y, O->Y) && Same(Z, O->Z);
}

void TVantroCryptoECPointBI::SetInfinity() { Z = TBigInteger::CreateFromInt64(0); }

// ---- Curve base ----

void TVantroCryptoCustomECCryptography::CopyFrom(const TVantroCryptoCustomECCryptography* Source) {
  if (Source == nullptr) return;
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
  G = std::make_unique<TVantroCryptoECPointBI>(TBigInteger::CreateFromString(Parameters.Gx, 16),
                                               TBigInteger::CreateFromString(Parameters.Gy, 16), One());
  Prepare();
}

void TVantroCryptoECCryptographyBI::CopyFrom(const TVantroCryptoCustomECCryptography* Source) {
  if (Source == nullptr || Source == this) return;
  TVantroCryptoCustomECCryptography::CopyFrom(Source);
  const auto& S = static_cast<const TVantroCryptoECCryptographyBI&>(*Source);
  // Set values only; a missing one leaves the receiver's.
  if (S.P.DataLength() != 0) P = S.P;
  if (S.A.DataLength() != 0) A = S.A;
  if (S.B.DataLength() != 0) B = S.B;
  if (S.N.DataLength() != 0) N = S.N;
  G = std::make_unique<TVantroCryptoECPointBI>();
  if (S.G) G->CopyFrom(S.G.get());
  Prepare();
}

bool TVantroCryptoECCryptographyBI::IsEqual(const TVantroCryptoCustomECCryptography* Other) const {
  if (Other == nullptr || typeid(*Other) != typeid(*this)) return false;
  const auto& O = static_cast<const TVantroCryptoECCryptographyBI&>(*Other);
  if (FieldBytes_ != O.FieldBytes_ || !P.Equals(O.P) || !A.Equals(O.A) || !B.Equals(O.B) || !N.Equals(O.N)) {
    return false;
  }
  if (!G || !O.G) return !G && !O.G;
  return G->IsEqual(O.G.get());
}

TIntArr ComputeWnaf(const TBigInteger& Scalar) {
  const int32_t Sign = Scalar.IsNegative() ? -1 : 1;
  const int32_t Length = Scalar.BitCount();  // raises for a negative scalar
  TIntArr Digits(size_t(Length) + 1, 0);
  int32_t Window = Scalar.LowWord() & 31;
  int32_t J = 0;
  while (Window != 0 || J + 5 < Length) {
    int32_t Digit = 0;
    if ((Window & 1) != 0) {
      if ((Window & 16) != 0) {
        // The top digit stays positive so that the form is no longer than the scalar plus one digit.
        Digit = J + 5 >= Length ? (Window & 15) : Window - 32;
      } else {
        Digit = Window;
      }
      if (Digit <= -16 || Digit >= 16 || (Digit & 1) == 0) Raise(seWnafFailure);
      Window -= Digit;
      if (Window != 0 && Window != 16 && Window != 32) Raise(seWnafFailure);
    }
    if (J >= Length + 1) Raise(seWnafFailure);
    Digits[size_t(J)] = Sign * Digit;
    ++J;
    Window = (Window >> 1) + (Scalar.TestBit(uint32_t(J + 4)) ? 16 : 0);
    if (Window > 32) Raise(seWnafFailure);
  }
  Digits.resize(size_t(J));
  return Digits;
}

std::unique_ptr<TVantroCryptoCustomECPoint> TVantroCryptoECCryptographyBI::MultiplyPoint(
    const TVantroCryptoCustomECPoint* Point, const TBigInteger* Scalar) const {
  const auto* Base = dynamic_cast<const TVantroCryptoECPointBI*>(Point);
  if (Base == nullptr || Scalar == nullptr || !IsOne(Base->Z)) Raise(seInvalidInputArgs);
  if (Scalar->IsNegative()) Raise(seNegativeUnderflow);
  const TIntArr Digits = ComputeWnaf(*Scalar);
  // The odd multiples P, 3P, ..., 15P.
  TVantroCryptoECPointBI Table[8];
  Table[0].CopyFrom(Base);
  TVantroCryptoECPointBI Twice;
  DoublePoint(Table[0], Twice);
  for (int I = 1; I < 8; ++I) {
    AddPoints(Table[I - 1], Twice, Table[I]);
    if (NormalizeTable()) NormalizePoint(Table[I]);
  }
  auto Acc = std::make_unique<TVantroCryptoECPointBI>();
  bool Set = false, Negated = false;
  for (size_t I = Digits.size(); I-- > 0;) {
    if (Set) DoublePoint(*Acc, *Acc);
    const int32_t D = Digits[I];
    if (D == 0) continue;
    if ((D < 0) != Negated) {
      if (Set) NegatePoint(*Acc);
      Negated = !Negated;
    }
    const TVantroCryptoECPointBI& T = Table[(D < 0 ? -D : D) / 2];
    if (!Set) {
      Acc->CopyFrom(&T);
      Set = true;
    } else {
      AddPoints(*Acc, T, *Acc);
    }
  }
  if (!Set) {
    Acc->SetInfinity();
    return Acc;
  }
  if (Negated) NegatePoint(*Acc);
  if (!Acc->IsInfinity()) NormalizePoint(*Acc);
  return Acc;
}

std::unique_ptr<TVantroCryptoCustomECPoint> TVantroCryptoECCryptographyBI::DecodePoint(const TBytes& Bytes,
                                                                                       int32_t Offset,
                                                                                       int32_t Count) const {
  if (Offset < 0 || Count < 0 || size_t(Offset) > Bytes.size() ||
      Bytes.size() - size_t(Offset) < size_t(Count)) {
    Raise(seInvalidEcPointFormat);
  }
  auto Point = std::make_unique<TVantroCryptoECPointBI>();
  if (Count == 1 && Bytes[size_t(Offset)] == 0x00) {
    Point->X = TBigInteger::CreateFromInt64(0);
    Point->Y = TBigInteger::CreateFromInt64(0);
    Point->Z = TBigInteger::CreateFromInt64(0);
    return Point;
  }
  if (size_t(Count) != 2 * size_t(FieldBytes_) + 1 || Bytes[size_t(Offset)] != 0x04)
    Raise(seInvalidEcPointFormat);
  const int32_t Half = int32_t(FieldBytes_);
  Point->X = TBigInteger::CreateFromBytesRange(Bytes, Offset + 1, Half);
  Point->Y = TBigInteger::CreateFromBytesRange(Bytes, Offset + 1 + Half, Half);
  Point->Z = TBigInteger::CreateFromInt64(Point->X->IsZero() && Point->Y->IsZero() ? 0 : 1);
  if (Point->X->GreaterOrEqual(P) || Point->Y->GreaterOrEqual(P) || !IsOnCurve(Point.get())) {
    Raise(seInvalidEcPointFormat);
  }
  return Point;
}

TBytes TVantroCryptoECCryptographyBI::EncodePoint(const TVantroCryptoCustomECPoint* Point) const {
  const auto* Pt = dynamic_cast<const TVantroCryptoECPointBI*>(Point);
  if (Pt == nullptr) Raise(seInvalidInputArgs);
  if (Pt->IsInfinity()) return TBytes{0x00};
  if (!Pt->X || !Pt->Y) Raise(seInvalidInputArgs);
  TBytes Out{0x04};
  for (const TBigInteger* V : {&*Pt->X, &*Pt->Y}) {
    const TBytes Part = V->ToBytes(int32_t(FieldBytes_));
    Out.insert(Out.end(), Part.begin(), Part.end());
  }
  return Out;
}

void TVantroCryptoECCryptographyBI::GenerateKeyPair(TBytes& /*PrivateKey*/, TBytes& /*PublicKey*/) const {
  RaiseText("Use the Vantro.Crypto facade to generate NIST EC keys");
}

void TVantroCryptoECCryptographyBI::SignHash(TBytes& Signature, const TBytes& Hash,
                                             const TBigInteger& PrivateKey) const {
  uint8_t Curve;
  switch (FieldBytes_) {
    case 32:
      Curve = kNistP256;
      break;
    case 48:
      Curve = kNistP384;
      break;
    case 66:
      Curve = kNistP521;
      break;
    default:
      RaiseText("Unsupported ECDSA curve size");
  }
  if (PrivateKey.IsNegative()) Raise(seInvalidInputArgs);
  TBytes Key = PrivateKey.ToBytes(int32_t(FieldBytes_));
  try {
    Signature = NistEcdsaSign(Curve, Hash, Key);
  } catch (...) {
    WipeBytes(Key);
    throw;
  }
  WipeBytes(Key);
}

bool DecodeEcdsaSignature(const TBytes& Signature, TBytes& R, TBytes& S) {
  if (Signature.size() < 2 || Signature[0] != 0x30) return false;
  size_t Pos = 1, Length = 0;
  if (!ReadDerLength(Signature, Pos, Length) || Length != Signature.size() - Pos) return false;
  if (!ReadDerInteger(Signature, Pos, R) || !ReadDerInteger(Signature, Pos, S)) return false;
  return Pos == Signature.size();
}

bool TVantroCryptoECCryptographyBI::VerifyHash(const TBytes& Hash, const TBytes& Signature,
                                               const TVantroCryptoCustomECPoint* PublicPoint) const {
  const auto* Q = dynamic_cast<const TVantroCryptoECPointBI*>(PublicPoint);
  if (Q == nullptr || !IsOne(Q->Z)) return false;
  const int32_t L = int32_t(std::min<size_t>(Hash.size(), FieldBytes_));
  TBigInteger E = TBigInteger::CreateFromBytesRange(Hash, 0, L);
  const int32_t OrderBits = N.BitCount();
  if (8 * L > OrderBits) E = E.ShiftRight(8 * L - OrderBits);
  TBytes RBytes, SBytes;
  if (!DecodeEcdsaSignature(Signature, RBytes, SBytes)) return false;
  const TBigInteger R = TBigInteger::CreateFromBytes(RBytes), S = TBigInteger::CreateFromBytes(SBytes);
  if (R.IsZero() || S.IsZero() || R.GreaterOrEqual(N) || S.GreaterOrEqual(N)) return false;
  const TBigInteger W = S.ModInverse(N);
  const TBigInteger U1 = E.Multiply(W).Modulo(N), U2 = R.Multiply(W).Modulo(N);
  const auto P1 = MultiplyPoint(G.get(), &U1);
  const auto P2 = MultiplyPoint(Q, &U2);
  auto& A1 = static_cast<TVantroCryptoECPointBI&>(*P1);
  auto& A2 = static_cast<TVantroCryptoECPointBI&>(*P2);
  if (A1.IsInfinity() || A2.IsInfinity()) return false;
  TVantroCryptoECPointBI Sum;
  AddPoints(A1, A2, Sum);
  if (Sum.IsInfinity()) return false;
  NormalizePoint(Sum);
  return Sum.X->Modulo(N).Equals(R);
}

// ---- Prime-field curves ----

std::unique_ptr<TVantroCryptoCustomECCryptography> TVantroCryptoECCryptographyFp::CreateFromParameters(
    const TVantroCryptoECParameters& Parameters) {
  auto Curve = std::make_unique<TVantroCryptoECCryptographyFp>();
  Curve->InitFromParameters(Parameters);
  return Curve;
}

namespace {

// Field helpers over a prepared prime.
struct TField {
  const TBigInteger& P;
  TBigInteger Mul(const TBigInteger& A, const TBigInteger& B) const { return TBigInteger::MulMod(A, B, P); }
  TBigInteger Reduce(const TBigInteger& A) const { return TBigInteger::BarrettReduce(A, P); }
  // A sum of two reduced values is below 2P: one subtraction reduces it.
  TBigInteger Add(const TBigInteger& A, const TBigInteger& B) const {
    TBigInteger S = A.Add(B);
    return S.GreaterOrEqual(P) ? S.Subtract(P) : S;
  }
  TBigInteger Sub(const TBigInteger& A, const TBigInteger& B) const {
    TBigInteger D = A.Subtract(B);
    return D.IsNegative() ? D.Add(P) : D;
  }
};

}  // namespace

void TVantroCryptoECCryptographyFp::NegatePoint(TVantroCryptoECPointBI& Point) const {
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
  const TField F{P};
  const TBigInteger& X = *Pt.X;
  const TBigInteger& Y = *Pt.Y;
  const TBigInteger& Z = *Pt.Z;
  const bool ZIsOne = IsOne(Pt.Z);
  const TBigInteger XX = F.Mul(X, X);
  TBigInteger M = F.Add(XX, F.Add(XX, XX));
  if (ZIsOne) {
    M = F.Add(M, A);
  } else {
    const TBigInteger ZZ = F.Mul(Z, Z);
    M = F.Add(M, F.Mul(A, F.Mul(ZZ, ZZ)));
  }
  const TBigInteger Z3 = ZIsOne ? F.Add(Y, Y) : F.Mul(F.Add(Y, Y), Z);
  const TBigInteger YY = F.Mul(Y, Y);
  const TBigInteger S = F.Reduce(F.Mul(X, YY).ShiftLeft(2));
  const TBigInteger X3 = F.Mul(M, M).Subtract(S.ShiftLeft(1)).Modulo(P);
  const TBigInteger T = F.Reduce(F.Mul(YY, YY).ShiftLeft(3));
  const TBigInteger Y3 = F.Sub(F.Mul(M, F.Sub(S, X3)), T);
  Out.X = X3;
  Out.Y = Y3;
  Out.Z = Z3;
}

void TVantroCryptoECCryptographyFp::AddPoints(const TVantroCryptoECPointBI& P1,
                                              const TVantroCryptoECPointBI& P2,
                                              TVantroCryptoECPointBI& Out) const {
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
  const TField F{P};
  const bool Z1One = IsOne(P1.Z), Z2One = IsOne(P2.Z);
  TBigInteger U1 = *P1.X, S1 = *P1.Y, U2 = *P2.X, S2 = *P2.Y;
  if (!Z2One) {
    const TBigInteger ZZ = F.Mul(*P2.Z, *P2.Z);
    U1 = F.Mul(U1, ZZ);
    S1 = F.Mul(S1, F.Mul(ZZ, *P2.Z));
  }
  if (!Z1One) {
    const TBigInteger ZZ = F.Mul(*P1.Z, *P1.Z);
    U2 = F.Mul(U2, ZZ);
    S2 = F.Mul(S2, F.Mul(ZZ, *P1.Z));
  }
  const TBigInteger H = F.Sub(U1, U2), R = F.Sub(S1, S2);
  if (H.IsZero()) {
    if (!R.IsZero()) {
      Out.X = One();
      Out.Y = One();
      Out.SetInfinity();
    } else {
      DoublePoint(P1, Out);
    }
    return;
  }
  TBigInteger Z3 = H;
  if (!Z1One) Z3 = F.Mul(Z3, *P1.Z);
  if (!Z2One) Z3 = F.Mul(Z3, *P2.Z);
  const TBigInteger HH = F.Mul(H, H);
  const TBigInteger V = F.Mul(F.Add(U1, U2), HH);
  const TBigInteger X3 = F.Sub(F.Mul(R, R), V);
  TBigInteger Y3 = F.Sub(F.Mul(R, F.Sub(V, F.Add(X3, X3))), F.Mul(F.Add(S1, S2), F.Mul(HH, H)));
  if (Y3.IsOdd()) Y3 = Y3.Add(P);
  Out.X = X3;
  Out.Y = Y3.ShiftRight(1);
  Out.Z = Z3;
}

void TVantroCryptoECCryptographyFp::NormalizePoint(TVantroCryptoECPointBI& Point) const {
  if (Point.IsInfinity()) Raise(sePointAtInfinity);
  if (IsOne(Point.Z)) return;
  const TField F{P};
  const TBigInteger Zi = Point.Z->ModInverse(P);
  const TBigInteger Zi2 = F.Mul(Zi, Zi);
  Point.X = F.Mul(*Point.X, Zi2);
  Point.Y = F.Mul(*Point.Y, F.Mul(Zi2, Zi));
  Point.Z = One();
}

bool TVantroCryptoECCryptographyFp::IsOnCurve(const TVantroCryptoECPointBI* Point) const {
  if (P.DataLength() == 0 || A.DataLength() == 0 || B.DataLength() == 0) {
    RaiseText("The EC curve is not initialized");
  }
  if (Point == nullptr || !Point->X || !Point->Y) return false;
  const TBigInteger& X = *Point->X;
  const TBigInteger Left = X.ModPow(TBigInteger::CreateFromInt64(3), P).Add(A.Multiply(X)).Add(B).Modulo(P);
  return Left.Equals(Point->Y->Multiply(*Point->Y).Modulo(P));
}

void TVantroCryptoECCryptographyFp::Prepare() {
  if (P.DataLength() == 0) Raise(seEcNotInitialized);
  P.PrepareBarrett();
}
