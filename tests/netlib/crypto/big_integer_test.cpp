// Tests of TBigInteger against independently computed results and its documented edge cases.
#include "netlib/crypto/big_integer.h"

#include "netlib/crypto/support.h"
#include "tests/netlib/crypto/test_util.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TBigInteger Hex(const char* Text) { return TBigInteger::CreateFromString(Text, 16); }
TBigInteger Int(int64_t V) { return TBigInteger::CreateFromInt64(V); }

using cryptotest::CodeOf;

struct TTableRow {
  const char* Op;
  const char* A;
  const char* B;
  const char* C;
  const char* Expected;
};

const TTableRow kTable[] = {
#include "big_integer_table.inc"
};

}  // namespace

// Every operation against results computed with Python integers (gen_big_integer_table.py) for random
// operands of one to 64 words, both signs, all-ones and single-bit values.
TEST(TBigInteger, MatchesIndependentTable) {
  for (const TTableRow& Row : kTable) {
    SCOPED_TRACE(std::string(Row.Op) + " " + Row.A + " " + Row.B + " " + Row.C);
    const TBigInteger A = Hex(Row.A), B = Hex(Row.B), C = Hex(Row.C);
    const std::string Op = Row.Op;
    if (std::string(Row.Expected) == "ERR") {
      ASSERT_EQ(Op, "modinv");
      EXPECT_EQ(CodeOf([&] { A.ModInverse(B); }), seValueHasNoInverse);
      continue;
    }
    TBigInteger R;
    if (Op == "add")
      R = A.Add(B);
    else if (Op == "sub")
      R = A.Subtract(B);
    else if (Op == "mul")
      R = A.Multiply(B);
    else if (Op == "div")
      R = A.Divide(B);
    else if (Op == "mod")
      R = A.Modulo(B);
    else if (Op == "shl")
      R = A.ShiftLeft(B.LowWord());
    else if (Op == "shr")
      R = A.ShiftRight(B.LowWord());
    else if (Op == "modpow")
      R = A.ModPow(B, C);
    else if (Op == "modinv")
      R = A.ModInverse(B);
    else if (Op == "dec") {
      // Decimal text and back.
      EXPECT_EQ(TBigInteger::CreateFromString(A.ToString(), 10).ToStringRadix(16), Row.Expected);
      continue;
    } else
      FAIL() << "unknown operation";
    EXPECT_EQ(R.ToStringRadix(16), Row.Expected);
    // Operands are left unchanged.
    EXPECT_EQ(A.ToStringRadix(16), Row.A);
    EXPECT_EQ(B.ToStringRadix(16), Row.B);
  }
}

TEST(TBigInteger, TextConversions) {
  EXPECT_EQ(TBigInteger::CreateFromString("ff", 16).ToString(), "255");
  EXPECT_EQ(TBigInteger::CreateFromString(" -10 ", 10).ToString(), "-10");
  EXPECT_EQ(TBigInteger::CreateFromString("00042", 10).ToString(), "42");
  EXPECT_EQ(TBigInteger::CreateFromString("zz", 36).ToString(), "1295");
  EXPECT_EQ(CodeOf([] { TBigInteger::CreateFromString("-0", 10); }), seNegativeUnderflow);
  EXPECT_EQ(CodeOf([] { TBigInteger::CreateFromString("-000", 10); }), seNegativeUnderflow);
  EXPECT_EQ(CodeOf([] { TBigInteger::CreateFromString("12a", 10); }), seInvalidInputArgs);
  EXPECT_EQ(CodeOf([] { TBigInteger::CreateFromString("", 10); }), seInvalidInputArgs);
  EXPECT_EQ(CodeOf([] { TBigInteger::CreateFromString("-", 10); }), seInvalidInputArgs);
  EXPECT_EQ(CodeOf([] { TBigInteger::CreateFromString("1 2", 10); }), seInvalidInputArgs);
  EXPECT_EQ(CodeOf([] { TBigInteger::CreateFromString("1", 1); }), seInvalidIntegerRadix);
  EXPECT_EQ(CodeOf([] { TBigInteger::CreateFromString("1", 37); }), seInvalidIntegerRadix);
  EXPECT_EQ(CodeOf([] { Int(1).ToStringRadix(37); }), seInvalidIntegerRadix);
  EXPECT_EQ(Int(255).ToStringRadix(16), "FF");
  EXPECT_EQ(Int(0).ToStringRadix(16), "0");
  EXPECT_EQ(Int(-255).ToStringRadix(16), "-FF");
  EXPECT_EQ(TBigInteger().ToString(), "");
  EXPECT_EQ(Int(INT64_MIN).ToString(), "-9223372036854775808");
  EXPECT_EQ(TBigInteger::CreateFromInt64Ex(-1, true).ToStringRadix(16), "FFFFFFFFFFFFFFFF");
}

TEST(TBigInteger, BytesConversions) {
  const TBigInteger V = TBigInteger::CreateFromBytes({0x00, 0x01, 0x00, 0x00, 0x00, 0x00});
  EXPECT_EQ(V.ToStringRadix(16), "100000000");
  EXPECT_EQ(V.DataLength(), 2);
  EXPECT_TRUE(TBigInteger::CreateFromBytes({}).IsZero());
  EXPECT_EQ(V.ToBytes(-1), (TBytes{1, 0, 0, 0, 0}));
  EXPECT_EQ(V.ToBytes(8), (TBytes{0, 0, 0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(CodeOf([&] { V.ToBytes(4); }), seInvalidInputArgs);
  EXPECT_EQ(Int(0).ToBytes(-1), (TBytes{0}));
  EXPECT_EQ(Int(0).ToBytes(3), (TBytes{0, 0, 0}));
  EXPECT_EQ(CodeOf([] { Int(0).ToBytes(0); }), seInvalidInputArgs);
  EXPECT_EQ(CodeOf([] { Int(-1).ToBytes(-1); }), seNegativeUnderflow);
  const TBytes Raw{9, 1, 2, 3, 4, 5, 9};
  EXPECT_EQ(TBigInteger::CreateFromBytesRange(Raw, 1, 5).ToStringRadix(16), "102030405");
  EXPECT_EQ(TBigInteger::CreateFromBytesRange(Raw, 7, 0).ToString(), "0");
  EXPECT_EQ(CodeOf([&] { TBigInteger::CreateFromBytesRange(Raw, 3, 5); }), seInvalidInputArgs);
  EXPECT_EQ(CodeOf([&] { TBigInteger::CreateFromBytesRange(Raw, 8, 0); }), seInvalidInputArgs);
  EXPECT_EQ(CodeOf([&] { TBigInteger::CreateFromBytesRange(Raw, -1, 1); }), seInvalidInputArgs);
  EXPECT_EQ(CodeOf([&] { TBigInteger::CreateFromBytesRange(Raw, 0, -1); }), seInvalidInputArgs);
}

TEST(TBigInteger, DocumentedArithmeticCases) {
  EXPECT_EQ(Int(-7).Modulo(Int(3)).ToString(), "2");
  EXPECT_EQ(Int(7).Modulo(Int(-3)).ToString(), "1");
  EXPECT_EQ(Int(-6).Modulo(Int(3)).ToString(), "0");
  EXPECT_EQ(Int(-7).Divide(Int(2)).ToString(), "-3");
  EXPECT_EQ(Int(4).ModPow(Int(13), Int(497)).ToString(), "445");
  EXPECT_EQ(Int(12345).ModPow(Int(0), Int(497)).ToString(), "1");
  EXPECT_EQ(Int(12345).ModPow(Int(0), Int(1)).ToString(), "0");
  EXPECT_EQ(Int(0).ModPow(Int(5), Int(497)).ToString(), "0");
  EXPECT_EQ(Int(3).ModPow(Int(5), Int(-7)).ToString(), "5");
  EXPECT_EQ(CodeOf([] { Int(-2).ModPow(Int(3), Int(7)); }), seNegativeExponent);
  EXPECT_EQ(CodeOf([] { Int(2).ModPow(Int(-3), Int(7)); }), seNegativeExponent);
  EXPECT_EQ(Int(3).ModInverse(Int(11)).ToString(), "4");
  EXPECT_EQ(Int(1).ModInverse(Int(12345)).ToString(), "1");
  EXPECT_EQ(CodeOf([] { Int(6).ModInverse(Int(9)); }), seValueHasNoInverse);
  EXPECT_EQ(CodeOf([] { Int(0).ModInverse(Int(9)); }), seValueHasNoInverse);
  EXPECT_EQ(CodeOf([] { Int(5).Divide(Int(0)); }), seInvalidInputArgs);
  EXPECT_EQ(CodeOf([] { Int(5).Modulo(Int(0)); }), seInvalidInputArgs);
  EXPECT_EQ(Int(-1).ShiftRight(1).ToString(), "-1");
  EXPECT_EQ(Int(-1).ShiftRight(100).ToString(), "-1");
  EXPECT_EQ(Int(-4).ShiftRight(1).ToString(), "-2");
  EXPECT_EQ(Int(0xFFFFFFFF).Add(Int(1)).ToStringRadix(16), "100000000");
  EXPECT_EQ(Int(0).Subtract(Int(1)).ToString(), "-1");
  EXPECT_TRUE(Int(-1).Add(Int(1)).IsZero());
  EXPECT_FALSE(Int(-1).Add(Int(1)).IsNegative());
  EXPECT_EQ(Int(-(int64_t(1) << 32)).Negate().ToStringRadix(16), "100000000");
  EXPECT_TRUE(Int(0).Negate().Equals(Int(0)));
}

TEST(TBigInteger, QueriesAndComparisons) {
  EXPECT_EQ(Int(0).BitCount(), 0);
  EXPECT_EQ(TBigInteger().BitCount(), 0);
  EXPECT_EQ(Int(1).BitCount(), 1);
  EXPECT_EQ(Int(int64_t(1) << 32).BitCount(), 33);
  EXPECT_EQ(CodeOf([] { Int(-1).BitCount(); }), seNegativeUnderflow);
  EXPECT_TRUE(TBigInteger().IsNegativeOrZero());
  EXPECT_FALSE(TBigInteger().IsOdd());
  EXPECT_EQ(TBigInteger().LowWord(), 0);
  EXPECT_EQ(Int(-1).LowWord(), -1);
  EXPECT_EQ(Int(-5).LowWord() & 31, 27);
  EXPECT_TRUE(Int(-1).TestBit(0));
  EXPECT_FALSE(Int(-2).TestBit(0));
  EXPECT_TRUE(Int(-2).TestBit(1));
  EXPECT_FALSE(Int(5).TestBit(64));
  EXPECT_TRUE(Int(5).TestBit(2));
  EXPECT_FALSE(Int(5).Equals(nullptr));
  EXPECT_TRUE(Int(-3).LessThan(Int(2)));
  EXPECT_TRUE(Int(-3).GreaterThan(Int(-4)));
  EXPECT_TRUE(Int(7).GreaterOrEqual(Int(7)));
  EXPECT_FALSE(Int(-7).Equals(Int(7)));
  TBigInteger Z = Int(99);
  Z.SetZero();
  EXPECT_TRUE(Z.IsZero());
  EXPECT_EQ(Z.DataLength(), 1);
}

// A read-only query never changes its receiver: BitCount on a shared value from many threads is a plain
// read (ThreadSanitizer runs this test too).
TEST(TBigInteger, SharedPreparedModulusServesThreads) {
  const TBigInteger M = Hex("FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF");
  const TBigInteger A = Hex("6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296");
  const TBigInteger B = Hex("4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5");
  const std::string Expected = A.Multiply(B).Modulo(M).ToStringRadix(16);
  std::vector<std::thread> Threads;
  std::vector<int> Failures(4, 0);
  for (int T = 0; T < 4; ++T) {
    Threads.emplace_back([&, T] {
      M.PrepareBarrett();
      for (int I = 0; I < 200; ++I) {
        if (TBigInteger::MulMod(A, B, M).ToStringRadix(16) != Expected || M.BitCount() != 256) ++Failures[T];
      }
    });
  }
  for (auto& T : Threads) T.join();
  for (int F : Failures) EXPECT_EQ(F, 0);
  EXPECT_TRUE(M.BarrettReady());
  EXPECT_EQ(CodeOf([&] { TBigInteger::BarrettReduce(A, B); }), seInvalidInputArgs);
}

TEST(TBigInteger, CopyAndMoveKeepTheValue) {
  TBigInteger A = Hex("-123456789ABCDEF0123456789");
  TBigInteger B = TBigInteger::CreateCopy(A);
  EXPECT_TRUE(B.Equals(A));
  TBigInteger C = std::move(B);
  EXPECT_TRUE(C.Equals(A));
  TBigInteger D;
  D.Assign(C);
  EXPECT_EQ(D.ToStringRadix(16), "-123456789ABCDEF0123456789");
}
