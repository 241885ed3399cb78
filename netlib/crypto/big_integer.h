// Arbitrary-precision signed integers for the public-key code.
//
// TBigInteger serves RSA (modular exponentiation of big-endian byte strings) and the big-integer curve
// classes (point decoding and ECDSA verification). It is plain and variable-time: schoolbook multiplication,
// long division, Barrett reduction cached per modulus, binary exponentiation. Secret-key work on curves
// never goes through it.
//
// Representation: sign and magnitude. The magnitude is a little-endian array of 32-bit words without leading
// zero words (zero is the single word 0); DataLength is the number of words. A value made by the default
// constructor has no words at all and reads as zero (BitCount 0, IsNegativeOrZero true, empty text).
// Every operation returns a new value and leaves its operands alone; read-only queries never change the
// receiver, so a value may be read by several threads at once.
//
// Barrett state: a value used as a modulus carries its Barrett constant once PrepareBarrett has run. The
// constant is published atomically and never changes afterwards; reductions keep their scratch values on
// their own stack, so one prepared modulus serves any number of threads at the same time without a lock.
#pragma once

#include "base/bytes.h"
#include "netlib/crypto/types.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TBigInteger {
 public:
  // The empty value (no words).
  TBigInteger() = default;
  TBigInteger(const TBigInteger& Other);
  TBigInteger(TBigInteger&& Other) noexcept;
  TBigInteger& operator=(const TBigInteger& Other);
  TBigInteger& operator=(TBigInteger&& Other) noexcept;
  // Wipes the words.
  ~TBigInteger();

  static TBigInteger CreateFromInt64(int64_t Value);
  // With Unsigned set the 64 bits are read as an unsigned number.
  static TBigInteger CreateFromInt64Ex(int64_t Value, bool Unsigned);
  static TBigInteger CreateCopy(const TBigInteger& Source) { return TBigInteger(Source); }
  // Digits of the radix (2..36, letters in either case), an optional leading '-', blanks and control
  // characters at either end ignored. A minus sign before zero is refused.
  static TBigInteger CreateFromString(std::string_view Text, int32_t Radix);
  // The non-negative value of the bytes read big-endian (an empty array gives 0).
  static TBigInteger CreateFromBytes(const TBytes& Bytes);
  static TBigInteger CreateFromBytesRange(const TBytes& Bytes, int32_t Offset, int32_t Count);
  static TBigInteger CreateFromBytesRange(const uint8_t* Bytes, size_t Length, int32_t Offset, int32_t Count);

  // Copies the value (not the Barrett state) into the receiver.
  void Assign(const TBigInteger& Source) { *this = Source; }
  void SetZero();
  // Drops leading zero words; kept for callers that build values word by word (operations always return
  // normalised values).
  void Normalize();

  int32_t DataLength() const { return static_cast<int32_t>(Data_.size()); }
  // The magnitude's words, least significant first.
  const TLongWordArr& Data() const { return Data_; }

  bool IsNegative() const { return Negative_; }
  bool IsNegativeOrZero() const { return Negative_ || IsZero(); }
  bool IsZero() const { return Data_.empty() || (Data_.size() == 1 && Data_[0] == 0); }
  bool IsOdd() const;
  // Word 0 of the two's complement form as a signed value (0 for an empty value).
  int32_t LowWord() const;
  // Bit N of the two's complement form, within the significant words only (no sign extension).
  bool TestBit(uint32_t N) const;
  // Bit length of a non-negative value (0 for zero); raises seNegativeUnderflow for a negative one.
  int32_t BitCount() const;

  bool Equals(const TBigInteger* Other) const { return Other != nullptr && Equals(*Other); }
  bool Equals(const TBigInteger& Other) const;
  bool GreaterThan(const TBigInteger& Other) const { return Compare(*this, Other) > 0; }
  bool LessThan(const TBigInteger& Other) const { return Compare(*this, Other) < 0; }
  bool GreaterOrEqual(const TBigInteger& Other) const { return Compare(*this, Other) >= 0; }

  TBigInteger Add(const TBigInteger& Other) const;
  TBigInteger Subtract(const TBigInteger& Other) const;
  TBigInteger Negate() const;
  TBigInteger Multiply(const TBigInteger& Other) const;
  TBigInteger MultiplyInt(int64_t Value) const { return Multiply(CreateFromInt64(Value)); }
  // Quotient truncated toward zero. A zero divisor raises seInvalidInputArgs.
  TBigInteger Divide(const TBigInteger& Divisor) const;
  // The least non-negative residue modulo the divisor's magnitude. A zero divisor raises seInvalidInputArgs.
  TBigInteger Modulo(const TBigInteger& Divisor) const;
  TBigInteger ShiftLeft(int32_t Bits) const;
  // Arithmetic shift: a negative value rounds toward minus infinity.
  TBigInteger ShiftRight(int32_t Bits) const;
  // Receiver^Exponent mod |Modulus|, in [0, |Modulus|). A negative receiver or exponent raises
  // seNegativeExponent; the modulus is prepared for Barrett reduction.
  TBigInteger ModPow(const TBigInteger& Exponent, const TBigInteger& Modulus) const;
  // The inverse modulo Modulus, in [0, Modulus); seValueHasNoInverse when none exists (0 included).
  TBigInteger ModInverse(const TBigInteger& Modulus) const;

  // Computes this modulus's Barrett constant once; later calls return at once. Thread-safe.
  void PrepareBarrett() const;
  bool BarrettReady() const { return Barrett_.load(std::memory_order_acquire) != nullptr; }
  // X mod Modulus; Modulus must be prepared (else seInvalidInputArgs). Values outside [0, b^(2k)) are
  // reduced by long division instead.
  static TBigInteger BarrettReduce(const TBigInteger& X, const TBigInteger& Modulus);
  static TBigInteger MulMod(const TBigInteger& A, const TBigInteger& B, const TBigInteger& Modulus);

  std::string ToString() const { return ToStringRadix(10); }
  // Upper-case digits, a leading '-' for a negative value, "0" for zero, "" for the empty value.
  std::string ToStringRadix(int32_t Radix) const;
  // Big-endian bytes of a non-negative value; Length -1 gives the minimal length (at least one byte),
  // otherwise exactly Length bytes with leading zeros. Too small a length raises seInvalidInputArgs.
  void ToBytes(TBytes& Out, int32_t Length) const;
  TBytes ToBytes(int32_t Length = -1) const {
    TBytes out;
    ToBytes(out, Length);
    return out;
  }

  // -1, 0 or 1 for the signed comparison.
  static int Compare(const TBigInteger& A, const TBigInteger& B);

 private:
  struct TBarrettState;
  static TBigInteger FromMagnitude(TLongWordArr&& Words, bool Negative);
  void TrimWords();

  TLongWordArr Data_;
  bool Negative_ = false;
  mutable std::atomic<TBarrettState*> Barrett_{nullptr};
};
