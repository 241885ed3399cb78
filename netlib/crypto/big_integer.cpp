// Arbitrary-precision signed integers: arithmetic, division, Barrett reduction and conversions.
#include "netlib/crypto/big_integer.h"

#include "base/strings.h"
#include "netlib/crypto/bytes.h"
#include "netlib/crypto/support.h"

#include <algorithm>
#include <bit>
#include <cstring>

struct TBigInteger::TBarrettState {
  TBigInteger Mu;  // floor(b^(2k) / m), b = 2^32
  int32_t K = 0;   // the modulus's word count
};

namespace {

[[noreturn]] void Raise(TVantroCryptoErrorCode Code) { throw EVantroCryptoError(Code); }

void WipeWordArray(TLongWordArr& Words) {
  if (!Words.empty()) SecureZero(Words.data(), Words.size() * sizeof(uint32_t));
}

// A word array that wipes itself when it goes away (scratch space of the operations below).
struct TScratch {
  explicit TScratch(size_t N) : W(N, 0) {}
  ~TScratch() { WipeWordArray(W); }
  TLongWordArr W;
};

size_t SignificantLength(const uint32_t* A, size_t N) {
  while (N > 1 && A[N - 1] == 0) --N;
  return N;
}

int CompareMag(const uint32_t* A, size_t NA, const uint32_t* B, size_t NB) {
  NA = NA == 0 ? 0 : SignificantLength(A, NA);
  NB = NB == 0 ? 0 : SignificantLength(B, NB);
  // An empty array reads as zero.
  if (NA == 0 && NB == 0) return 0;
  if (NA == 0) return (NB == 1 && B[0] == 0) ? 0 : -1;
  if (NB == 0) return (NA == 1 && A[0] == 0) ? 0 : 1;
  if (NA != NB) return NA < NB ? -1 : 1;
  for (size_t I = NA; I-- > 0;) {
    if (A[I] != B[I]) return A[I] < B[I] ? -1 : 1;
  }
  return 0;
}

TLongWordArr AddMag(const TLongWordArr& A, const TLongWordArr& B) {
  const TLongWordArr& Long = A.size() >= B.size() ? A : B;
  const TLongWordArr& Short = A.size() >= B.size() ? B : A;
  TLongWordArr R(Long.size() + 1, 0);
  uint64_t Carry = 0;
  for (size_t I = 0; I < Long.size(); ++I) {
    uint64_t S = uint64_t(Long[I]) + (I < Short.size() ? Short[I] : 0) + Carry;
    R[I] = static_cast<uint32_t>(S);
    Carry = S >> 32;
  }
  R[Long.size()] = static_cast<uint32_t>(Carry);
  return R;
}

// A - B for |A| >= |B|.
TLongWordArr SubMag(const TLongWordArr& A, const TLongWordArr& B) {
  TLongWordArr R(A.size(), 0);
  int64_t Borrow = 0;
  for (size_t I = 0; I < A.size(); ++I) {
    int64_t D = int64_t(A[I]) - (I < B.size() ? int64_t(B[I]) : 0) - Borrow;
    Borrow = D < 0 ? 1 : 0;
    R[I] = static_cast<uint32_t>(D);
  }
  return R;
}

// R = A x B into NA + NB words, schoolbook on 64-bit digits (pairs of words; an odd top word is paired
// with zero). Zero digits of A are skipped.
void MulMagWide(const uint32_t* A, size_t NA, const uint32_t* B, size_t NB, uint32_t* R) {
  using U128 = unsigned __int128;
  const size_t QA = (NA + 1) / 2, QB = (NB + 1) / 2, QR = QA + QB;
  constexpr size_t kStackDigits = 256;
  uint64_t Stack[2 * kStackDigits];
  TLongWordArr HeapWords;  // holds the digits as word pairs when the operands are large
  uint64_t* X = Stack;
  if (QA + QB + QR > 2 * kStackDigits) {
    HeapWords.assign(2 * (QA + QB + QR), 0);
    X = reinterpret_cast<uint64_t*>(HeapWords.data());
  }
  uint64_t* Y = X + QA;
  uint64_t* Z = Y + QB;
  const auto Load = [](const uint32_t* W, size_t N, uint64_t* D, size_t Q) {
    for (size_t I = 0; I < Q; ++I) {
      D[I] = uint64_t(W[2 * I]) | (2 * I + 1 < N ? uint64_t(W[2 * I + 1]) << 32 : 0);
    }
  };
  Load(A, NA, X, QA);
  Load(B, NB, Y, QB);
  std::fill_n(Z, QR, uint64_t(0));
  for (size_t I = 0; I < QA; ++I) {
    if (X[I] == 0) continue;
    uint64_t Carry = 0;
    const U128 XI = X[I];
    for (size_t J = 0; J < QB; ++J) {
      const U128 T = XI * Y[J] + Z[I + J] + Carry;
      Z[I + J] = uint64_t(T);
      Carry = uint64_t(T >> 64);
    }
    Z[I + QB] = Carry;
  }
  // The product has at most NA + NB words; the digits' top half beyond that is zero.
  for (size_t I = 0; I < NA + NB; ++I) R[I] = static_cast<uint32_t>(Z[I / 2] >> (32 * (I % 2)));
  SecureZero(X, (QA + QB + QR) * sizeof(uint64_t));
}

// R = A x B into NA + NB zeroed words.
void MulMagInto(const uint32_t* A, size_t NA, const uint32_t* B, size_t NB, uint32_t* R) {
  if (NA >= 8 && NB >= 8) {
    MulMagWide(A, NA, B, NB, R);
    return;
  }
  std::fill_n(R, NA + NB, 0u);
  for (size_t I = 0; I < NA; ++I) {
    if (A[I] == 0) continue;
    uint64_t Carry = 0;
    const uint64_t AI = A[I];
    for (size_t J = 0; J < NB; ++J) {
      uint64_t T = AI * B[J] + R[I + J] + Carry;
      R[I + J] = static_cast<uint32_t>(T);
      Carry = T >> 32;
    }
    R[I + NB] = static_cast<uint32_t>(Carry);
  }
}

TLongWordArr MulMag(const uint32_t* A, size_t NA, const uint32_t* B, size_t NB) {
  TLongWordArr R(NA + NB, 0);
  MulMagInto(A, NA, B, NB, R.data());
  return R;
}

// Quotient and remainder of magnitudes; the divisor is normalised and non-zero.
void DivModMag(const TLongWordArr& U, const TLongWordArr& V, TLongWordArr& Q, TLongWordArr& R) {
  const size_t M = SignificantLength(U.data(), U.size());
  const size_t N = V.size();
  if (CompareMag(U.data(), M, V.data(), N) < 0) {
    Q.assign(1, 0);
    R.assign(U.begin(), U.begin() + M);
    return;
  }
  if (N == 1) {
    // One-word divisor: 64-bit by 32-bit steps from the top.
    const uint64_t D = V[0];
    Q.assign(M, 0);
    uint64_t Rem = 0;
    for (size_t I = M; I-- > 0;) {
      uint64_t Cur = (Rem << 32) | U[I];
      Q[I] = static_cast<uint32_t>(Cur / D);
      Rem = Cur % D;
    }
    R.assign(1, static_cast<uint32_t>(Rem));
    return;
  }
  // Knuth's algorithm D with 32-bit digits: normalise so that the divisor's top bit is set, estimate each
  // quotient digit from the top two dividend words, correct it at most twice, multiply and subtract.
  const int S = std::countl_zero(V[N - 1]);
  TScratch Vn(N), Un(M + 1);
  for (size_t I = N; I-- > 0;) {
    Vn.W[I] = (V[I] << S) | (S != 0 && I > 0 ? V[I - 1] >> (32 - S) : 0);
  }
  Un.W[M] = S != 0 ? U[M - 1] >> (32 - S) : 0;
  for (size_t I = M; I-- > 0;) {
    Un.W[I] = (U[I] << S) | (S != 0 && I > 0 ? U[I - 1] >> (32 - S) : 0);
  }
  Q.assign(M - N + 1, 0);
  const uint64_t Base = uint64_t(1) << 32;
  for (size_t J = M - N + 1; J-- > 0;) {
    const uint64_t Num = (uint64_t(Un.W[J + N]) << 32) | Un.W[J + N - 1];
    uint64_t QHat = Num / Vn.W[N - 1];
    uint64_t RHat = Num % Vn.W[N - 1];
    while (QHat >= Base || QHat * Vn.W[N - 2] > ((RHat << 32) | Un.W[J + N - 2])) {
      --QHat;
      RHat += Vn.W[N - 1];
      if (RHat >= Base) break;
    }
    int64_t K = 0;
    int64_t T = 0;
    for (size_t I = 0; I < N; ++I) {
      const uint64_t P = QHat * Vn.W[I];
      T = int64_t(Un.W[I + J]) - K - int64_t(P & 0xFFFFFFFFu);
      Un.W[I + J] = static_cast<uint32_t>(T);
      K = int64_t(P >> 32) - (T >> 32);
    }
    T = int64_t(Un.W[J + N]) - K;
    Un.W[J + N] = static_cast<uint32_t>(T);
    if (T < 0) {
      // The estimate was one too large: add the divisor back.
      --QHat;
      uint64_t C = 0;
      for (size_t I = 0; I < N; ++I) {
        const uint64_t Sum = uint64_t(Un.W[I + J]) + Vn.W[I] + C;
        Un.W[I + J] = static_cast<uint32_t>(Sum);
        C = Sum >> 32;
      }
      Un.W[J + N] += static_cast<uint32_t>(C);
    }
    Q[J] = static_cast<uint32_t>(QHat);
  }
  R.assign(N, 0);
  for (size_t I = 0; I < N; ++I) {
    R[I] = (Un.W[I] >> S) | (S != 0 ? Un.W[I + 1] << (32 - S) : 0);
  }
}

int DigitValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'Z') return C - 'A' + 10;
  return -1;
}

const TLongWordArr& ZeroWords() {
  static const TLongWordArr Zero{0};
  return Zero;
}

// The magnitude as a non-empty array (an empty value reads as zero).
const TLongWordArr& Mag(const TBigInteger& V) { return V.Data().empty() ? ZeroWords() : V.Data(); }

}  // namespace

TBigInteger::TBigInteger(const TBigInteger& Other) : Data_(Other.Data_), Negative_(Other.Negative_) {}

TBigInteger::TBigInteger(TBigInteger&& Other) noexcept
    : Data_(std::move(Other.Data_)), Negative_(Other.Negative_) {
  Other.Data_.clear();
  Other.Negative_ = false;
  Barrett_.store(Other.Barrett_.exchange(nullptr));
}

TBigInteger& TBigInteger::operator=(const TBigInteger& Other) {
  if (this != &Other) {
    WipeWordArray(Data_);
    delete Barrett_.exchange(nullptr);
    Data_ = Other.Data_;
    Negative_ = Other.Negative_;
  }
  return *this;
}

TBigInteger& TBigInteger::operator=(TBigInteger&& Other) noexcept {
  if (this != &Other) {
    WipeWordArray(Data_);
    delete Barrett_.exchange(nullptr);
    Data_ = std::move(Other.Data_);
    Other.Data_.clear();
    Negative_ = Other.Negative_;
    Other.Negative_ = false;
    Barrett_.store(Other.Barrett_.exchange(nullptr));
  }
  return *this;
}

TBigInteger::~TBigInteger() {
  WipeWordArray(Data_);
  delete Barrett_.load();
}

TBigInteger TBigInteger::FromMagnitude(TLongWordArr&& Words, bool Negative) {
  TBigInteger R;
  R.Data_ = std::move(Words);
  if (R.Data_.empty()) R.Data_.push_back(0);
  R.TrimWords();
  R.Negative_ = Negative && !R.IsZero();
  return R;
}

void TBigInteger::TrimWords() {
  size_t N = Data_.size();
  while (N > 1 && Data_[N - 1] == 0) --N;
  Data_.resize(N);
}

TBigInteger TBigInteger::CreateFromInt64(int64_t Value) { return CreateFromInt64Ex(Value, false); }

TBigInteger TBigInteger::CreateFromInt64Ex(int64_t Value, bool Unsigned) {
  const bool Negative = !Unsigned && Value < 0;
  uint64_t Magnitude = Negative ? uint64_t(0) - uint64_t(Value) : uint64_t(Value);
  return FromMagnitude({static_cast<uint32_t>(Magnitude), static_cast<uint32_t>(Magnitude >> 32)}, Negative);
}

TBigInteger TBigInteger::CreateFromString(std::string_view Text, int32_t Radix) {
  std::string T(::Trim(Text));
  for (char& C : T) {
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
  }
  if (Radix < 2 || Radix > 36) Raise(seInvalidIntegerRadix);
  if (T.empty() || T == "-") Raise(seInvalidInputArgs);
  size_t Pos = 0;
  const bool Minus = T[0] == '-';
  if (Minus) Pos = 1;
  while (Pos < T.size() && T[Pos] == '0') ++Pos;
  TLongWordArr Words{0};
  for (; Pos < T.size(); ++Pos) {
    const int D = DigitValue(T[Pos]);
    if (D < 0 || D >= Radix) Raise(seInvalidInputArgs);
    // Words = Words * Radix + D.
    uint64_t Carry = static_cast<uint64_t>(D);
    for (uint32_t& W : Words) {
      const uint64_t P = uint64_t(W) * uint64_t(Radix) + Carry;
      W = static_cast<uint32_t>(P);
      Carry = P >> 32;
    }
    if (Carry != 0) Words.push_back(static_cast<uint32_t>(Carry));
  }
  TBigInteger R = FromMagnitude(std::move(Words), Minus);
  if (Minus && !R.IsNegative()) Raise(seNegativeUnderflow);
  return R;
}

TBigInteger TBigInteger::CreateFromBytes(const TBytes& Bytes) {
  return CreateFromBytesRange(Bytes.data(), Bytes.size(), 0, static_cast<int32_t>(Bytes.size()));
}

TBigInteger TBigInteger::CreateFromBytesRange(const TBytes& Bytes, int32_t Offset, int32_t Count) {
  return CreateFromBytesRange(Bytes.data(), Bytes.size(), Offset, Count);
}

TBigInteger TBigInteger::CreateFromBytesRange(const uint8_t* Bytes, size_t Length, int32_t Offset,
                                              int32_t Count) {
  if (Offset < 0 || Count < 0 || size_t(Offset) > Length || Length - size_t(Offset) < size_t(Count)) {
    Raise(seInvalidInputArgs);
  }
  TLongWordArr Words(std::max<size_t>(1, (size_t(Count) + 3) / 4), 0);
  for (int32_t I = 0; I < Count; ++I) {
    // Byte I from the end of the range.
    const uint8_t B = Bytes[size_t(Offset) + size_t(Count) - 1 - size_t(I)];
    Words[size_t(I) / 4] |= uint32_t(B) << (8 * (I % 4));
  }
  return FromMagnitude(std::move(Words), false);
}

void TBigInteger::SetZero() {
  WipeWordArray(Data_);
  Data_.assign(1, 0);
  Negative_ = false;
}

void TBigInteger::Normalize() {
  if (Data_.empty()) return;
  TrimWords();
  if (IsZero()) Negative_ = false;
}

bool TBigInteger::IsOdd() const { return !Data_.empty() && (Data_[0] & 1) != 0; }

int32_t TBigInteger::LowWord() const {
  if (Data_.empty()) return 0;
  const uint32_t W = Negative_ ? uint32_t(0) - Data_[0] : Data_[0];
  return static_cast<int32_t>(W);
}

bool TBigInteger::TestBit(uint32_t N) const {
  const size_t WordIndex = N / 32;
  if (WordIndex >= Data_.size()) return false;
  uint32_t W = Data_[WordIndex];
  if (Negative_) {
    // Two's complement of the magnitude: invert, plus the carry that reaches this word when every lower
    // word is zero.
    bool LowerZero = true;
    for (size_t I = 0; I < WordIndex && LowerZero; ++I) LowerZero = Data_[I] == 0;
    W = ~W + (LowerZero ? 1u : 0u);
  }
  return ((W >> (N % 32)) & 1) != 0;
}

int32_t TBigInteger::BitCount() const {
  if (Negative_) Raise(seNegativeUnderflow);
  size_t N = Data_.size();
  while (N > 0 && Data_[N - 1] == 0) --N;
  if (N == 0) return 0;
  return static_cast<int32_t>(32 * (N - 1) + (32 - std::countl_zero(Data_[N - 1])));
}

bool TBigInteger::Equals(const TBigInteger& Other) const {
  return Negative_ == Other.Negative_ && Data_ == Other.Data_;
}

int TBigInteger::Compare(const TBigInteger& A, const TBigInteger& B) {
  const bool NA = A.IsNegative(), NB = B.IsNegative();
  if (NA != NB) return NA ? -1 : 1;
  const int C = CompareMag(Mag(A).data(), Mag(A).size(), Mag(B).data(), Mag(B).size());
  return NA ? -C : C;
}

TBigInteger TBigInteger::Add(const TBigInteger& Other) const {
  const TLongWordArr& A = Mag(*this);
  const TLongWordArr& B = Mag(Other);
  if (Negative_ == Other.Negative_) return FromMagnitude(AddMag(A, B), Negative_);
  // Different signs: subtract the smaller magnitude from the larger; the larger one's sign wins.
  if (CompareMag(A.data(), A.size(), B.data(), B.size()) >= 0) return FromMagnitude(SubMag(A, B), Negative_);
  return FromMagnitude(SubMag(B, A), Other.Negative_);
}

TBigInteger TBigInteger::Subtract(const TBigInteger& Other) const { return Add(Other.Negate()); }

TBigInteger TBigInteger::Negate() const {
  TBigInteger R = FromMagnitude(TLongWordArr(Mag(*this)), !Negative_);
  return R;
}

TBigInteger TBigInteger::Multiply(const TBigInteger& Other) const {
  const TLongWordArr& A = Mag(*this);
  const TLongWordArr& B = Mag(Other);
  return FromMagnitude(MulMag(A.data(), A.size(), B.data(), B.size()), Negative_ != Other.Negative_);
}

TBigInteger TBigInteger::Divide(const TBigInteger& Divisor) const {
  if (Divisor.IsZero()) Raise(seInvalidInputArgs);
  TLongWordArr Q, R;
  DivModMag(Mag(*this), Mag(Divisor), Q, R);
  WipeWordArray(R);
  return FromMagnitude(std::move(Q), Negative_ != Divisor.Negative_);
}

TBigInteger TBigInteger::Modulo(const TBigInteger& Divisor) const {
  if (Divisor.IsZero()) Raise(seInvalidInputArgs);
  TLongWordArr Q, R;
  DivModMag(Mag(*this), Mag(Divisor), Q, R);
  WipeWordArray(Q);
  TBigInteger Rem = FromMagnitude(std::move(R), false);
  if (Negative_ && !Rem.IsZero()) return FromMagnitude(SubMag(Mag(Divisor), Rem.Data_), false);
  return Rem;
}

TBigInteger TBigInteger::ShiftLeft(int32_t Bits) const {
  if (Bits < 0) return ShiftRight(-Bits);
  const TLongWordArr& A = Mag(*this);
  const size_t WordShift = size_t(Bits) / 32;
  const int BitShift = Bits % 32;
  TLongWordArr R(A.size() + WordShift + 1, 0);
  for (size_t I = 0; I < A.size(); ++I) {
    const uint64_t W = uint64_t(A[I]) << BitShift;
    R[I + WordShift] |= static_cast<uint32_t>(W);
    R[I + WordShift + 1] |= static_cast<uint32_t>(W >> 32);
  }
  return FromMagnitude(std::move(R), Negative_);
}

TBigInteger TBigInteger::ShiftRight(int32_t Bits) const {
  if (Bits < 0) return ShiftLeft(-Bits);
  if (Negative_) {
    // floor(-a / 2^n) = -(((a - 1) >> n) + 1)
    TBigInteger A = Negate();
    TBigInteger T = A.Subtract(CreateFromInt64(1)).ShiftRight(Bits).Add(CreateFromInt64(1));
    return T.Negate();
  }
  const TLongWordArr& A = Mag(*this);
  const size_t WordShift = size_t(Bits) / 32;
  const int BitShift = Bits % 32;
  if (WordShift >= A.size()) return CreateFromInt64(0);
  TLongWordArr R(A.size() - WordShift, 0);
  for (size_t I = 0; I < R.size(); ++I) {
    const uint32_t Lo = A[I + WordShift];
    const uint32_t Hi = I + WordShift + 1 < A.size() ? A[I + WordShift + 1] : 0;
    R[I] = BitShift == 0 ? Lo : (Lo >> BitShift) | (Hi << (32 - BitShift));
  }
  return FromMagnitude(std::move(R), false);
}

void TBigInteger::PrepareBarrett() const {
  if (Barrett_.load(std::memory_order_acquire) != nullptr) return;
  if (IsZero()) Raise(seInvalidInputArgs);
  auto State = std::make_unique<TBarrettState>();
  State->K = DataLength();
  TLongWordArr Power(size_t(2 * State->K + 1), 0);
  Power.back() = 1;
  TBigInteger M = FromMagnitude(TLongWordArr(Data_), false);
  State->Mu = FromMagnitude(std::move(Power), false).Divide(M);
  // The first thread to finish publishes its constant; a racing thread's identical one is dropped.
  TBarrettState* Expected = nullptr;
  if (Barrett_.compare_exchange_strong(Expected, State.get(), std::memory_order_acq_rel)) State.release();
}

TBigInteger TBigInteger::BarrettReduce(const TBigInteger& X, const TBigInteger& Modulus) {
  const TBarrettState* State = Modulus.Barrett_.load(std::memory_order_acquire);
  if (State == nullptr) Raise(seInvalidInputArgs);
  const size_t K = size_t(State->K);
  const TLongWordArr& XW = Mag(X);
  if (X.IsNegative() || Modulus.IsNegative() || XW.size() > 2 * K) return X.Modulo(Modulus);
  const TLongWordArr& M = Modulus.Data_;
  const TLongWordArr& Mu = State->Mu.Data_;
  // Scratch: q2 (at most 2k + 2 words) and r2 (k + 1 words), on the stack for moduli up to 1024 bits.
  constexpr size_t kStackK = 32;
  uint32_t StackScratch[4 * kStackK + 3];
  TScratch HeapScratch(K <= kStackK ? 0 : (K + 1) + (XW.size() + Mu.size()));
  uint32_t* R2 = K <= kStackK ? StackScratch : HeapScratch.W.data();
  uint32_t* Q2 = R2 + (K + 1);
  std::fill_n(R2, K + 1, 0u);
  // q1 = x div b^(k-1); q2 = q1 * mu; q3 = q2 div b^(k+1) (the words of q2 from k + 1 up).
  size_t Q2Size = 0;
  if (XW.size() >= K) {
    Q2Size = XW.size() - (K - 1) + Mu.size();
    MulMagInto(XW.data() + (K - 1), XW.size() - (K - 1), Mu.data(), Mu.size(), Q2);
  }
  const uint32_t* Q3 = Q2 + (K + 1);
  const size_t Q3Size = Q2Size > K + 1 ? Q2Size - (K + 1) : 0;
  // r1 = x mod b^(k+1); r2 = (q3 * m) mod b^(k+1); r = r1 - r2 mod b^(k+1).
  TLongWordArr R(K + 1, 0);
  std::copy_n(XW.begin(), std::min(K + 1, XW.size()), R.begin());
  for (size_t I = 0; I < Q3Size && I < K + 1; ++I) {
    if (Q3[I] == 0) continue;
    uint64_t Carry = 0;
    for (size_t J = 0; J < M.size() && I + J < K + 1; ++J) {
      const uint64_t T = uint64_t(Q3[I]) * M[J] + R2[I + J] + Carry;
      R2[I + J] = static_cast<uint32_t>(T);
      Carry = T >> 32;
    }
    if (I + M.size() < K + 1) R2[I + M.size()] = static_cast<uint32_t>(Carry);
  }
  int64_t Borrow = 0;
  for (size_t I = 0; I <= K; ++I) {
    const int64_t D = int64_t(R[I]) - int64_t(R2[I]) - Borrow;
    Borrow = D < 0 ? 1 : 0;
    R[I] = static_cast<uint32_t>(D);
  }
  if (K <= kStackK) SecureZero(StackScratch, sizeof StackScratch);
  // At most two subtractions of m remain.
  while (CompareMag(R.data(), R.size(), M.data(), M.size()) >= 0) {
    Borrow = 0;
    for (size_t I = 0; I <= K; ++I) {
      const int64_t D = int64_t(R[I]) - (I < M.size() ? int64_t(M[I]) : 0) - Borrow;
      Borrow = D < 0 ? 1 : 0;
      R[I] = static_cast<uint32_t>(D);
    }
  }
  return FromMagnitude(std::move(R), false);
}

TBigInteger TBigInteger::MulMod(const TBigInteger& A, const TBigInteger& B, const TBigInteger& Modulus) {
  return BarrettReduce(A.Multiply(B), Modulus);
}

TBigInteger TBigInteger::ModPow(const TBigInteger& Exponent, const TBigInteger& Modulus) const {
  if (Exponent.IsNegative() || IsNegative()) Raise(seNegativeExponent);
  if (Modulus.IsZero()) Raise(seInvalidInputArgs);
  const TBigInteger PositiveModulus = Modulus.IsNegative() ? Modulus.Negate() : TBigInteger();
  const TBigInteger& M = Modulus.IsNegative() ? PositiveModulus : Modulus;
  M.PrepareBarrett();
  const int32_t Total = Exponent.BitCount();
  TBigInteger Base = Modulo(M);
  TBigInteger Result = CreateFromInt64(1).Modulo(M);
  const auto Reduce = [&M](TBigInteger&& Product) {
    return Product.DataLength() < M.DataLength() ? std::move(Product) : BarrettReduce(Product, M);
  };
  const TBigInteger One = CreateFromInt64(1);
  for (int32_t Bit = 0; Bit < Total; ++Bit) {
    if (Exponent.TestBit(uint32_t(Bit))) Result = Reduce(Result.Multiply(Base));
    if (Bit + 1 == Total) break;
    Base = Reduce(Base.Multiply(Base));
    // Once the base is 1 the result cannot change any more.
    if (Base.Equals(One)) break;
  }
  return Result;
}

TBigInteger TBigInteger::ModInverse(const TBigInteger& Modulus) const {
  const TBigInteger One = CreateFromInt64(1);
  if (Equals(One)) return One;
  if (Modulus.IsZero()) Raise(seInvalidInputArgs);
  const TBigInteger M = Modulus.IsNegative() ? Modulus.Negate() : Modulus;
  // Extended Euclid on (m, a mod m); T0 and T1 follow the coefficients of a.
  TBigInteger R0 = M, R1 = Modulo(M);
  TBigInteger T0 = CreateFromInt64(0), T1 = One;
  while (!R1.IsZero()) {
    TLongWordArr Q, R;
    DivModMag(R0.Data_, R1.Data_, Q, R);
    TBigInteger Quotient = FromMagnitude(std::move(Q), false);
    TBigInteger Next = T0.Subtract(Quotient.Multiply(T1));
    T0 = std::move(T1);
    T1 = std::move(Next);
    R0 = std::move(R1);
    R1 = FromMagnitude(std::move(R), false);
  }
  if (!R0.Equals(One)) Raise(seValueHasNoInverse);
  return T0.Modulo(M);
}

std::string TBigInteger::ToStringRadix(int32_t Radix) const {
  if (Radix < 2 || Radix > 36) Raise(seInvalidIntegerRadix);
  if (Data_.empty()) return {};
  static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  if (IsZero()) return "0";
  TScratch Work(0);
  Work.W = Data_;
  std::string Out;
  size_t N = Work.W.size();
  while (N > 0) {
    uint64_t Rem = 0;
    for (size_t I = N; I-- > 0;) {
      const uint64_t Cur = (Rem << 32) | Work.W[I];
      Work.W[I] = static_cast<uint32_t>(Cur / uint64_t(Radix));
      Rem = Cur % uint64_t(Radix);
    }
    Out.push_back(kDigits[Rem]);
    while (N > 0 && Work.W[N - 1] == 0) --N;
  }
  if (Negative_) Out.push_back('-');
  std::reverse(Out.begin(), Out.end());
  return Out;
}

void TBigInteger::ToBytes(TBytes& Out, int32_t Length) const {
  if (Length < 1 && Length != -1) Raise(seInvalidInputArgs);
  const int32_t Bits = BitCount();
  const int32_t Needed = std::max<int32_t>(1, (Bits + 7) / 8);
  if (Length == -1) Length = Needed;
  if (Length < Needed && Bits != 0) Raise(seInvalidInputArgs);
  if (!Out.empty()) SecureZero(Out.data(), Out.size());
  Out.assign(size_t(Length), 0);
  for (int32_t I = 0; I < Needed && Bits != 0; ++I) {
    Out[size_t(Length - 1 - I)] = static_cast<uint8_t>(Data_[size_t(I) / 4] >> (8 * (I % 4)));
  }
}
