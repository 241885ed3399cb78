// Arbitrary-precision signed integers: arithmetic, division, Barrett reduction and conversions.
#include "netlib/crypto/big_integer.h"

#include "base/strings.h"
#include "netlib/crypto/bytes.h"
#include "netlib/crypto/support.h"

#include <algorithm>
#include <bit>
#include <cstring>

// Implements signed integers as a sign and a magnitude of 32-bit words, lowest word first. The
// free functions work on magnitudes alone; the arithmetic methods settle the sign and pass results
// through FromMagnitude, which trims leading zero words and keeps zero non-negative. DivModMag
// serves Divide, Modulo and ModInverse, and through Divide the Barrett constant. PrepareBarrett
// caches that constant in the modulus and has to run before BarrettReduce or MulMod; ModPow calls
// it itself. The destructor, the assignments and TScratch wipe their words before letting them go.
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
  for (size_t i = NA; i-- > 0;) {
    if (A[i] != B[i]) return A[i] < B[i] ? -1 : 1;
  }
  return 0;
}

TLongWordArr AddMag(const TLongWordArr& A, const TLongWordArr& B) {
  const TLongWordArr& longer = A.size() >= B.size() ? A : B;
  const TLongWordArr& shorter = A.size() >= B.size() ? B : A;
  // The extra word takes the last carry; FromMagnitude trims it when it stays zero.
  TLongWordArr r(longer.size() + 1, 0);
  uint64_t carry = 0;
  for (size_t i = 0; i < longer.size(); ++i) {
    uint64_t s = uint64_t(longer[i]) + (i < shorter.size() ? shorter[i] : 0) + carry;
    r[i] = static_cast<uint32_t>(s);
    carry = s >> 32;
  }
  r[longer.size()] = static_cast<uint32_t>(carry);
  return r;
}

// A - B for |A| >= |B|.
TLongWordArr SubMag(const TLongWordArr& A, const TLongWordArr& B) {
  TLongWordArr r(A.size(), 0);
  int64_t borrow = 0;
  for (size_t i = 0; i < A.size(); ++i) {
    int64_t d = int64_t(A[i]) - (i < B.size() ? int64_t(B[i]) : 0) - borrow;
    // A negative difference is 2^32 too small; the cast below adds that back and the borrow takes
    // it from the next word. With |A| < |B| the last borrow would be lost.
    borrow = d < 0 ? 1 : 0;
    r[i] = static_cast<uint32_t>(d);
  }
  return r;
}

// R = A x B into NA + NB words, schoolbook on 64-bit digits (pairs of words; an odd top word is paired
// with zero). Zero digits of A are skipped.
void MulMagWide(const uint32_t* A, size_t NA, const uint32_t* B, size_t NB, uint32_t* R) {
  using U128 = unsigned __int128;
  const size_t qa = (NA + 1) / 2, qb = (NB + 1) / 2, qr = qa + qb;
  constexpr size_t kStackDigits = 256;
  uint64_t stack[2 * kStackDigits];
  TLongWordArr heapWords;  // holds the digits as word pairs when the operands are large
  uint64_t* x = stack;
  // Operands and product together need 2 * (qa + qb) digits, so the stack serves operands of up to
  // 256 digits in sum.
  if (qa + qb + qr > 2 * kStackDigits) {
    heapWords.assign(2 * (qa + qb + qr), 0);
    x = reinterpret_cast<uint64_t*>(heapWords.data());
  }
  uint64_t* y = x + qa;
  uint64_t* z = y + qb;
  const auto load = [](const uint32_t* W, size_t N, uint64_t* D, size_t Q) {
    for (size_t i = 0; i < Q; ++i) {
      D[i] = uint64_t(W[2 * i]) | (2 * i + 1 < N ? uint64_t(W[2 * i + 1]) << 32 : 0);
    }
  };
  load(A, NA, x, qa);
  load(B, NB, y, qb);
  std::fill_n(z, qr, uint64_t(0));
  for (size_t i = 0; i < qa; ++i) {
    if (x[i] == 0) continue;
    uint64_t carry = 0;
    const U128 xi = x[i];
    for (size_t j = 0; j < qb; ++j) {
      // Cannot overflow: (2^64 - 1)^2 + 2 * (2^64 - 1) is exactly 2^128 - 1.
      const U128 t = xi * y[j] + z[i + j] + carry;
      z[i + j] = uint64_t(t);
      carry = uint64_t(t >> 64);
    }
    z[i + qb] = carry;
  }
  // The product has at most NA + NB words; the digits' top half beyond that is zero.
  for (size_t i = 0; i < NA + NB; ++i) R[i] = static_cast<uint32_t>(z[i / 2] >> (32 * (i % 2)));
  SecureZero(x, (qa + qb + qr) * sizeof(uint64_t));
}

// R = A x B into NA + NB zeroed words.
void MulMagInto(const uint32_t* A, size_t NA, const uint32_t* B, size_t NB, uint32_t* R) {
  if (NA >= 8 && NB >= 8) {
    MulMagWide(A, NA, B, NB, R);
    return;
  }
  std::fill_n(R, NA + NB, 0u);
  for (size_t i = 0; i < NA; ++i) {
    if (A[i] == 0) continue;
    uint64_t carry = 0;
    const uint64_t ai = A[i];
    for (size_t j = 0; j < NB; ++j) {
      uint64_t t = ai * B[j] + R[i + j] + carry;
      R[i + j] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    R[i + NB] = static_cast<uint32_t>(carry);
  }
}

TLongWordArr MulMag(const uint32_t* A, size_t NA, const uint32_t* B, size_t NB) {
  TLongWordArr r(NA + NB, 0);
  MulMagInto(A, NA, B, NB, r.data());
  return r;
}

// Quotient and remainder of magnitudes; the divisor is normalised and non-zero.
void DivModMag(const TLongWordArr& U, const TLongWordArr& V, TLongWordArr& Q, TLongWordArr& R) {
  const size_t m = SignificantLength(U.data(), U.size());
  const size_t n = V.size();
  // A dividend below the divisor is its own remainder. Leaving here also guarantees m >= n,
  // without which m - n + 1 below would wrap.
  if (CompareMag(U.data(), m, V.data(), n) < 0) {
    Q.assign(1, 0);
    R.assign(U.begin(), U.begin() + m);
    return;
  }
  if (n == 1) {
    // One-word divisor: 64-bit by 32-bit steps from the top.
    const uint64_t d = V[0];
    Q.assign(m, 0);
    uint64_t rem = 0;
    for (size_t i = m; i-- > 0;) {
      uint64_t cur = (rem << 32) | U[i];
      Q[i] = static_cast<uint32_t>(cur / d);
      rem = cur % d;
    }
    R.assign(1, static_cast<uint32_t>(rem));
    return;
  }
  // Knuth's algorithm D with 32-bit digits: normalise so that the divisor's top bit is set, estimate each
  // quotient digit from the top two dividend words, correct it at most twice, multiply and subtract.
  const int s = std::countl_zero(V[n - 1]);
  TScratch vn(n), un(m + 1);
  for (size_t i = n; i-- > 0;) {
    vn.W[i] = (V[i] << s) | (s != 0 && i > 0 ? V[i - 1] >> (32 - s) : 0);
  }
  // Shifting left may push bits out of the top dividend word, so un has one word more than U.
  un.W[m] = s != 0 ? U[m - 1] >> (32 - s) : 0;
  for (size_t i = m; i-- > 0;) {
    un.W[i] = (U[i] << s) | (s != 0 && i > 0 ? U[i - 1] >> (32 - s) : 0);
  }
  Q.assign(m - n + 1, 0);
  const uint64_t base = uint64_t(1) << 32;
  for (size_t j = m - n + 1; j-- > 0;) {
    const uint64_t num = (uint64_t(un.W[j + n]) << 32) | un.W[j + n - 1];
    uint64_t qHat = num / vn.W[n - 1];
    uint64_t rHat = num % vn.W[n - 1];
    // The second divisor word sharpens the estimate. Once rHat reaches 2^32 the test can no longer
    // hold, and its shift would overflow, so the loop ends.
    while (qHat >= base || qHat * vn.W[n - 2] > ((rHat << 32) | un.W[j + n - 2])) {
      --qHat;
      rHat += vn.W[n - 1];
      if (rHat >= base) break;
    }
    int64_t k = 0;
    int64_t t = 0;
    for (size_t i = 0; i < n; ++i) {
      const uint64_t p = qHat * vn.W[i];
      t = int64_t(un.W[i + j]) - k - int64_t(p & 0xFFFFFFFFu);
      un.W[i + j] = static_cast<uint32_t>(t);
      // k carries the product's high half and the borrow into the next word; t >> 32 is negative
      // when this word went below zero.
      k = int64_t(p >> 32) - (t >> 32);
    }
    t = int64_t(un.W[j + n]) - k;
    un.W[j + n] = static_cast<uint32_t>(t);
    if (t < 0) {
      // The estimate was one too large: add the divisor back.
      --qHat;
      uint64_t c = 0;
      for (size_t i = 0; i < n; ++i) {
        const uint64_t sum = uint64_t(un.W[i + j]) + vn.W[i] + c;
        un.W[i + j] = static_cast<uint32_t>(sum);
        c = sum >> 32;
      }
      // The carry from adding back cancels the borrow left in the top word and is meant to wrap.
      un.W[j + n] += static_cast<uint32_t>(c);
    }
    Q[j] = static_cast<uint32_t>(qHat);
  }
  R.assign(n, 0);
  for (size_t i = 0; i < n; ++i) {
    R[i] = (un.W[i] >> s) | (s != 0 ? un.W[i + 1] << (32 - s) : 0);
  }
}

int DigitValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'Z') return C - 'A' + 10;
  return -1;
}

const TLongWordArr& ZeroWords() {
  static const TLongWordArr zero{0};
  return zero;
}

// The magnitude as a non-empty array (an empty value reads as zero).
const TLongWordArr& Mag(const TBigInteger& V) { return V.Data().empty() ? ZeroWords() : V.Data(); }

}  // namespace

// The cached Barrett constant stays behind, so a copy used as modulus needs its own
// PrepareBarrett.
TBigInteger::TBigInteger(const TBigInteger& Other) : Data_(Other.Data_), Negative_(Other.Negative_) {}

TBigInteger::TBigInteger(TBigInteger&& Other) noexcept
    : Data_(std::move(Other.Data_)), Negative_(Other.Negative_) {
  Other.Data_.clear();
  Other.Negative_ = false;
  // The cache moves with the value it was computed from. The source is left as an empty,
  // non-negative value, which Mag reads as zero.
  Barrett_.store(Other.Barrett_.exchange(nullptr));
}

TBigInteger& TBigInteger::operator=(const TBigInteger& Other) {
  if (this != &Other) {
    WipeWordArray(Data_);
    std::unique_ptr<TBarrettState>(Barrett_.exchange(nullptr));  // the cached state is not copied
    Data_ = Other.Data_;
    Negative_ = Other.Negative_;
  }
  return *this;
}

TBigInteger& TBigInteger::operator=(TBigInteger&& Other) noexcept {
  if (this != &Other) {
    WipeWordArray(Data_);
    std::unique_ptr<TBarrettState>(Barrett_.exchange(nullptr));  // the cached state is not copied
    Data_ = std::move(Other.Data_);
    Other.Data_.clear();
    Negative_ = Other.Negative_;
    Other.Negative_ = false;
    // Unlike copying, moving takes the source's cached constant along, as the value is the same.
    Barrett_.store(Other.Barrett_.exchange(nullptr));
  }
  return *this;
}

TBigInteger::~TBigInteger() {
  WipeWordArray(Data_);
  std::unique_ptr<TBarrettState>(Barrett_.load());  // the state published by PrepareBarrett
}

// Brings a result into the stored form: at least one word, no leading zero words, and no sign on
// zero. Equals compares words and sign directly and depends on this form.
TBigInteger TBigInteger::FromMagnitude(TLongWordArr&& Words, bool Negative) {
  TBigInteger r;
  r.Data_ = std::move(Words);
  if (r.Data_.empty()) r.Data_.push_back(0);
  r.TrimWords();
  r.Negative_ = Negative && !r.IsZero();
  return r;
}

void TBigInteger::TrimWords() {
  size_t n = Data_.size();
  while (n > 1 && Data_[n - 1] == 0) --n;
  Data_.resize(n);
}

TBigInteger TBigInteger::CreateFromInt64(int64_t Value) { return CreateFromInt64Ex(Value, false); }

TBigInteger TBigInteger::CreateFromInt64Ex(int64_t Value, bool Unsigned) {
  const bool negative = !Unsigned && Value < 0;
  // Negating in unsigned arithmetic also works for the smallest int64_t, whose magnitude 2^63 has
  // no positive counterpart in that type.
  uint64_t magnitude = negative ? uint64_t(0) - uint64_t(Value) : uint64_t(Value);
  return FromMagnitude({static_cast<uint32_t>(magnitude), static_cast<uint32_t>(magnitude >> 32)}, negative);
}

TBigInteger TBigInteger::CreateFromString(std::string_view Text, int32_t Radix) {
  std::string t(::Trim(Text));
  for (char& c : t) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (Radix < 2 || Radix > 36) Raise(seInvalidIntegerRadix);
  if (t.empty() || t == "-") Raise(seInvalidInputArgs);
  size_t pos = 0;
  const bool minus = t[0] == '-';
  if (minus) pos = 1;
  while (pos < t.size() && t[pos] == '0') ++pos;
  TLongWordArr words{0};
  for (; pos < t.size(); ++pos) {
    const int d = DigitValue(t[pos]);
    if (d < 0 || d >= Radix) Raise(seInvalidInputArgs);
    // words = words * Radix + d.
    uint64_t carry = static_cast<uint64_t>(d);
    // The digit enters as the first carry, so multiplying and adding take one pass. "1F" in radix
    // 16 gives 1, then 1 * 16 + 15 = 31.
    for (uint32_t& w : words) {
      const uint64_t p = uint64_t(w) * uint64_t(Radix) + carry;
      w = static_cast<uint32_t>(p);
      carry = p >> 32;
    }
    if (carry != 0) words.push_back(static_cast<uint32_t>(carry));
  }
  TBigInteger r = FromMagnitude(std::move(words), minus);
  // FromMagnitude drops the sign of zero, so this catches "-0" and "-000".
  if (minus && !r.IsNegative()) Raise(seNegativeUnderflow);
  return r;
}

TBigInteger TBigInteger::CreateFromBytes(const TBytes& Bytes) {
  return CreateFromBytesRange(Bytes.data(), Bytes.size(), 0, static_cast<int32_t>(Bytes.size()));
}

TBigInteger TBigInteger::CreateFromBytesRange(const TBytes& Bytes, int32_t Offset, int32_t Count) {
  return CreateFromBytesRange(Bytes.data(), Bytes.size(), Offset, Count);
}

TBigInteger TBigInteger::CreateFromBytesRange(const uint8_t* Bytes, size_t Length, int32_t Offset,
                                              int32_t Count) {
  // The count is compared with what is left after Offset, so no sum of the two can overflow.
  if (Offset < 0 || Count < 0 || size_t(Offset) > Length || Length - size_t(Offset) < size_t(Count)) {
    Raise(seInvalidInputArgs);
  }
  TLongWordArr words(std::max<size_t>(1, (size_t(Count) + 3) / 4), 0);
  for (int32_t i = 0; i < Count; ++i) {
    // Byte i from the end of the range.
    const uint8_t b = Bytes[size_t(Offset) + size_t(Count) - 1 - size_t(i)];
    // Big-endian octets fill the words from the lowest: 01 02 03 04 05 gives 0x02030405 and
    // 0x00000001.
    words[size_t(i) / 4] |= uint32_t(b) << (8 * (i % 4));
  }
  return FromMagnitude(std::move(words), false);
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
  // The low word of the two's complement form: -1 is stored as magnitude 1 and gives 0xFFFFFFFF,
  // which is -1 again.
  const uint32_t w = Negative_ ? uint32_t(0) - Data_[0] : Data_[0];
  return static_cast<int32_t>(w);
}

bool TBigInteger::TestBit(uint32_t N) const {
  const size_t wordIndex = N / 32;
  if (wordIndex >= Data_.size()) return false;
  uint32_t w = Data_[wordIndex];
  if (Negative_) {
    // Two's complement of the magnitude: invert, plus the carry that reaches this word when every lower
    // word is zero.
    bool lowerZero = true;
    for (size_t i = 0; i < wordIndex && lowerZero; ++i) lowerZero = Data_[i] == 0;
    w = ~w + (lowerZero ? 1u : 0u);
  }
  return ((w >> (N % 32)) & 1) != 0;
}

int32_t TBigInteger::BitCount() const {
  if (Negative_) Raise(seNegativeUnderflow);
  size_t n = Data_.size();
  while (n > 0 && Data_[n - 1] == 0) --n;
  if (n == 0) return 0;
  return static_cast<int32_t>(32 * (n - 1) + (32 - std::countl_zero(Data_[n - 1])));
}

bool TBigInteger::Equals(const TBigInteger& Other) const {
  return Negative_ == Other.Negative_ && Data_ == Other.Data_;
}

int TBigInteger::Compare(const TBigInteger& A, const TBigInteger& B) {
  const bool na = A.IsNegative(), nb = B.IsNegative();
  if (na != nb) return na ? -1 : 1;
  const int c = CompareMag(Mag(A).data(), Mag(A).size(), Mag(B).data(), Mag(B).size());
  // Of two negatives, the one with the larger magnitude is the smaller number.
  return na ? -c : c;
}

TBigInteger TBigInteger::Add(const TBigInteger& Other) const {
  const TLongWordArr& a = Mag(*this);
  const TLongWordArr& b = Mag(Other);
  if (Negative_ == Other.Negative_) return FromMagnitude(AddMag(a, b), Negative_);
  // Different signs: subtract the smaller magnitude from the larger; the larger one's sign wins.
  if (CompareMag(a.data(), a.size(), b.data(), b.size()) >= 0) return FromMagnitude(SubMag(a, b), Negative_);
  return FromMagnitude(SubMag(b, a), Other.Negative_);
}

TBigInteger TBigInteger::Subtract(const TBigInteger& Other) const { return Add(Other.Negate()); }

TBigInteger TBigInteger::Negate() const {
  TBigInteger r = FromMagnitude(TLongWordArr(Mag(*this)), !Negative_);
  return r;
}

TBigInteger TBigInteger::Multiply(const TBigInteger& Other) const {
  const TLongWordArr& a = Mag(*this);
  const TLongWordArr& b = Mag(Other);
  return FromMagnitude(MulMag(a.data(), a.size(), b.data(), b.size()), Negative_ != Other.Negative_);
}

TBigInteger TBigInteger::Divide(const TBigInteger& Divisor) const {
  if (Divisor.IsZero()) Raise(seInvalidInputArgs);
  TLongWordArr q, r;
  DivModMag(Mag(*this), Mag(Divisor), q, r);
  WipeWordArray(r);
  // The quotient is cut towards zero: -7 / 2 is -3, while ShiftRight by one bit gives -4.
  return FromMagnitude(std::move(q), Negative_ != Divisor.Negative_);
}

TBigInteger TBigInteger::Modulo(const TBigInteger& Divisor) const {
  if (Divisor.IsZero()) Raise(seInvalidInputArgs);
  TLongWordArr q, r;
  DivModMag(Mag(*this), Mag(Divisor), q, r);
  WipeWordArray(q);
  TBigInteger rem = FromMagnitude(std::move(r), false);
  // The result lies in 0 to |Divisor| - 1, also for negative values: -7 mod 3 has the magnitude
  // remainder 1 and becomes 3 - 1 = 2. A zero remainder is left alone, or it would come out as the
  // divisor itself.
  if (Negative_ && !rem.IsZero()) return FromMagnitude(SubMag(Mag(Divisor), rem.Data_), false);
  return rem;
}

TBigInteger TBigInteger::ShiftLeft(int32_t Bits) const {
  if (Bits < 0) return ShiftRight(-Bits);
  const TLongWordArr& a = Mag(*this);
  const size_t wordShift = size_t(Bits) / 32;
  const int bitShift = Bits % 32;
  TLongWordArr r(a.size() + wordShift + 1, 0);
  for (size_t i = 0; i < a.size(); ++i) {
    const uint64_t w = uint64_t(a[i]) << bitShift;
    r[i + wordShift] |= static_cast<uint32_t>(w);
    // The 64-bit shift keeps the bits that leave the word; they go to the next one, which exists
    // even for the top word thanks to the extra word in r.
    r[i + wordShift + 1] |= static_cast<uint32_t>(w >> 32);
  }
  return FromMagnitude(std::move(r), Negative_);
}

TBigInteger TBigInteger::ShiftRight(int32_t Bits) const {
  if (Bits < 0) return ShiftLeft(-Bits);
  if (Negative_) {
    // floor(-a / 2^n) = -(((a - 1) >> n) + 1)
    TBigInteger a = Negate();
    // For -7 and one bit: 7 - 1 = 6, shifted to 3, plus 1 is 4, so -4.
    TBigInteger t = a.Subtract(CreateFromInt64(1)).ShiftRight(Bits).Add(CreateFromInt64(1));
    return t.Negate();
  }
  const TLongWordArr& a = Mag(*this);
  const size_t wordShift = size_t(Bits) / 32;
  const int bitShift = Bits % 32;
  if (wordShift >= a.size()) return CreateFromInt64(0);
  TLongWordArr r(a.size() - wordShift, 0);
  for (size_t i = 0; i < r.size(); ++i) {
    const uint32_t lo = a[i + wordShift];
    const uint32_t hi = i + wordShift + 1 < a.size() ? a[i + wordShift + 1] : 0;
    // Shifting hi by 32 would be undefined, hence the separate case for whole words.
    r[i] = bitShift == 0 ? lo : (lo >> bitShift) | (hi << (32 - bitShift));
  }
  return FromMagnitude(std::move(r), false);
}

// Computes floor(b^(2k) / |m|) once and keeps it for later reductions by the same modulus. The
// method is const and may run on several threads at once: the release on publishing pairs with the
// acquire on loading, so a reader that sees the pointer also sees the finished state.
void TBigInteger::PrepareBarrett() const {
  if (Barrett_.load(std::memory_order_acquire) != nullptr) return;
  if (IsZero()) Raise(seInvalidInputArgs);
  auto state = std::make_unique<TBarrettState>();
  state->K = DataLength();
  TLongWordArr power(size_t(2 * state->K + 1), 0);
  power.back() = 1;
  TBigInteger m = FromMagnitude(TLongWordArr(Data_), false);
  state->Mu = FromMagnitude(std::move(power), false).Divide(m);
  // The first thread to finish publishes its constant; a racing thread's identical one is dropped.
  TBarrettState* expected = nullptr;
  if (Barrett_.compare_exchange_strong(expected, state.get(), std::memory_order_acq_rel)) state.release();
}

// Replaces the division by m with two multiplications: Mu gives an estimate q3 of the quotient,
// and x - q3 * m is then close to the remainder. For m = 7 and x = 100, k is 1, q3 is 14 and 100 -
// 98 = 2 is the result. The modulus must have been prepared.
TBigInteger TBigInteger::BarrettReduce(const TBigInteger& X, const TBigInteger& Modulus) {
  const TBarrettState* state = Modulus.Barrett_.load(std::memory_order_acquire);
  if (state == nullptr) Raise(seInvalidInputArgs);
  const size_t k = size_t(state->K);
  const TLongWordArr& xw = Mag(X);
  // The estimate holds only for 0 <= x < b^(2k), which covers products of two reduced values;
  // anything else takes the plain division.
  if (X.IsNegative() || Modulus.IsNegative() || xw.size() > 2 * k) return X.Modulo(Modulus);
  const TLongWordArr& m = Modulus.Data_;
  const TLongWordArr& mu = state->Mu.Data_;
  // Scratch: q2 (at most 2k + 2 words) and r2 (k + 1 words), on the stack for moduli up to 1024 bits.
  constexpr size_t kStackK = 32;
  uint32_t stackScratch[4 * kStackK + 3];
  TScratch heapScratch(k <= kStackK ? 0 : (k + 1) + (xw.size() + mu.size()));
  uint32_t* r2 = k <= kStackK ? stackScratch : heapScratch.W.data();
  uint32_t* q2 = r2 + (k + 1);
  std::fill_n(r2, k + 1, 0u);
  // q1 = floor(x / b^(k-1)); q2 = q1 * mu; q3 = floor(q2 / b^(k+1)) (the words of q2 from k + 1 up).
  size_t q2Size = 0;
  // With fewer than k words x is already below m, so q3 stays empty and the words are copied
  // through.
  if (xw.size() >= k) {
    q2Size = xw.size() - (k - 1) + mu.size();
    MulMagInto(xw.data() + (k - 1), xw.size() - (k - 1), mu.data(), mu.size(), q2);
  }
  const uint32_t* q3 = q2 + (k + 1);
  const size_t q3Size = q2Size > k + 1 ? q2Size - (k + 1) : 0;
  // r1 = x mod b^(k+1); r2 = (q3 * m) mod b^(k+1); r = r1 - r2 mod b^(k+1).
  TLongWordArr r(k + 1, 0);
  std::copy_n(xw.begin(), std::min(k + 1, xw.size()), r.begin());
  // Columns from k + 1 up are not formed, because they vanish modulo b^(k+1).
  for (size_t i = 0; i < q3Size && i < k + 1; ++i) {
    if (q3[i] == 0) continue;
    uint64_t carry = 0;
    for (size_t j = 0; j < m.size() && i + j < k + 1; ++j) {
      const uint64_t t = uint64_t(q3[i]) * m[j] + r2[i + j] + carry;
      r2[i + j] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    if (i + m.size() < k + 1) r2[i + m.size()] = static_cast<uint32_t>(carry);
  }
  int64_t borrow = 0;
  // A borrow left at the end is dropped, which is the reduction modulo b^(k+1).
  for (size_t i = 0; i <= k; ++i) {
    const int64_t d = int64_t(r[i]) - int64_t(r2[i]) - borrow;
    borrow = d < 0 ? 1 : 0;
    r[i] = static_cast<uint32_t>(d);
  }
  // heapScratch wipes itself; the stack buffer has to be cleared here.
  if (k <= kStackK) SecureZero(stackScratch, sizeof stackScratch);
  // At most two subtractions of m remain.
  while (CompareMag(r.data(), r.size(), m.data(), m.size()) >= 0) {
    borrow = 0;
    for (size_t i = 0; i <= k; ++i) {
      const int64_t d = int64_t(r[i]) - (i < m.size() ? int64_t(m[i]) : 0) - borrow;
      borrow = d < 0 ? 1 : 0;
      r[i] = static_cast<uint32_t>(d);
    }
  }
  return FromMagnitude(std::move(r), false);
}

TBigInteger TBigInteger::MulMod(const TBigInteger& A, const TBigInteger& B, const TBigInteger& Modulus) {
  return BarrettReduce(A.Multiply(B), Modulus);
}

TBigInteger TBigInteger::ModPow(const TBigInteger& Exponent, const TBigInteger& Modulus) const {
  if (Exponent.IsNegative() || IsNegative()) Raise(seNegativeExponent);
  if (Modulus.IsZero()) Raise(seInvalidInputArgs);
  // A negative modulus works on a local positive copy, whose constant dies with the call; a
  // positive one keeps the constant for the next call.
  const TBigInteger positiveModulus = Modulus.IsNegative() ? Modulus.Negate() : TBigInteger();
  const TBigInteger& m = Modulus.IsNegative() ? positiveModulus : Modulus;
  m.PrepareBarrett();
  const int32_t total = Exponent.BitCount();
  TBigInteger base = Modulo(m);
  TBigInteger result = CreateFromInt64(1).Modulo(m);
  const auto reduce = [&m](TBigInteger&& Product) {
    // A product with fewer words than m is already below m, so it needs no reduction.
    return Product.DataLength() < m.DataLength() ? std::move(Product) : BarrettReduce(Product, m);
  };
  const TBigInteger one = CreateFromInt64(1);
  // Takes the exponent's bits from the lowest and multiplies base^(2^bit) into the result for each
  // set bit. For 3^5 mod 7 the base runs 3, 2, 4 and the result is 3, then 3 * 4 = 12, reduced to
  // 5.
  for (int32_t bit = 0; bit < total; ++bit) {
    if (Exponent.TestBit(uint32_t(bit))) result = reduce(result.Multiply(base));
    if (bit + 1 == total) break;
    base = reduce(base.Multiply(base));
    // Once the base is 1 the result cannot change any more.
    if (base.Equals(one)) break;
  }
  return result;
}

TBigInteger TBigInteger::ModInverse(const TBigInteger& Modulus) const {
  const TBigInteger one = CreateFromInt64(1);
  if (Equals(one)) return one;
  if (Modulus.IsZero()) Raise(seInvalidInputArgs);
  const TBigInteger m = Modulus.IsNegative() ? Modulus.Negate() : Modulus;
  // Extended Euclid on (m, a mod m); t0 and t1 follow the coefficients of a.
  TBigInteger r0 = m, r1 = Modulo(m);
  // Each r stays congruent to its t times a modulo m. For 3 modulo 7 the remainders run 7, 3, 1, 0
  // and t0 ends at -2, which the last Modulo turns into 5; 3 * 5 = 15 leaves 1.
  TBigInteger t0 = CreateFromInt64(0), t1 = one;
  while (!r1.IsZero()) {
    TLongWordArr q, r;
    DivModMag(r0.Data_, r1.Data_, q, r);
    TBigInteger quotient = FromMagnitude(std::move(q), false);
    TBigInteger next = t0.Subtract(quotient.Multiply(t1));
    t0 = std::move(t1);
    t1 = std::move(next);
    r0 = std::move(r1);
    r1 = FromMagnitude(std::move(r), false);
  }
  // r0 is now the greatest common divisor; only 1 allows an inverse.
  if (!r0.Equals(one)) Raise(seValueHasNoInverse);
  return t0.Modulo(m);
}

std::string TBigInteger::ToStringRadix(int32_t Radix) const {
  if (Radix < 2 || Radix > 36) Raise(seInvalidIntegerRadix);
  // An empty array gives empty text, a stored zero gives "0".
  if (Data_.empty()) return {};
  static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  if (IsZero()) return "0";
  TScratch work(0);
  work.W = Data_;
  std::string out;
  size_t n = work.W.size();
  // Dividing by the radix yields the lowest digit first, so the text and its sign are built
  // backwards and reversed at the end.
  while (n > 0) {
    uint64_t rem = 0;
    for (size_t i = n; i-- > 0;) {
      const uint64_t cur = (rem << 32) | work.W[i];
      work.W[i] = static_cast<uint32_t>(cur / uint64_t(Radix));
      rem = cur % uint64_t(Radix);
    }
    out.push_back(kDigits[rem]);
    while (n > 0 && work.W[n - 1] == 0) --n;
  }
  if (Negative_) out.push_back('-');
  std::reverse(out.begin(), out.end());
  return out;
}

void TBigInteger::ToBytes(TBytes& Out, int32_t Length) const {
  if (Length < 1 && Length != -1) Raise(seInvalidInputArgs);
  // BitCount raises for a negative value, so Out is still untouched then.
  const int32_t bits = BitCount();
  const int32_t needed = std::max<int32_t>(1, (bits + 7) / 8);
  if (Length == -1) Length = needed;
  if (Length < needed && bits != 0) Raise(seInvalidInputArgs);
  // Old contents are wiped first, since assign may move to a new buffer and free the old one as it
  // is.
  if (!Out.empty()) SecureZero(Out.data(), Out.size());
  Out.assign(size_t(Length), 0);
  for (int32_t i = 0; i < needed && bits != 0; ++i) {
    // Big-endian, padded with zeros on the left: 0x1234 with Length 4 gives 00 00 12 34.
    Out[size_t(Length - 1 - i)] = static_cast<uint8_t>(Data_[size_t(i) / 4] >> (8 * (i % 4)));
  }
}
