// Tests of the object list, system randomness, hex conversions and buffer checks.
#include "netlib/crypto/support.h"

#include "netlib/crypto/buffer.h"
#include "netlib/crypto/functions.h"
#include "netlib/crypto/rng.h"
#include "netlib/crypto/types.h"
#include "tests/netlib/crypto/test_util.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

using cryptotest::ExpectCryptoError;

namespace {

std::vector<size_t> g_Calls;
int g_FailAt = -1;     // call number that fails with EIO
int g_Interrupts = 0;  // calls that fail with EINTR before any success
size_t g_ShortBy = 0;  // each call delivers this many bytes less (at least one)

ssize_t FakeGetrandom(void* Buffer, size_t Length, unsigned) {
  g_Calls.push_back(Length);
  if (g_Interrupts > 0) {
    --g_Interrupts;
    errno = EINTR;
    return -1;
  }
  if (g_FailAt >= 0 && static_cast<int>(g_Calls.size()) - 1 == g_FailAt) {
    errno = EIO;
    return -1;
  }
  size_t N = Length > g_ShortBy ? Length - g_ShortBy : 1;
  memset(Buffer, 0xA5, N);
  return static_cast<ssize_t>(N);
}

class FakeRandom : public testing::Test {
 protected:
  void SetUp() override {
    g_Calls.clear();
    g_FailAt = -1;
    g_Interrupts = 0;
    g_ShortBy = 0;
    Previous_ = SetRandomSyscall(&FakeGetrandom);
  }
  void TearDown() override { SetRandomSyscall(Previous_); }
  TRandomSyscall Previous_ = nullptr;
};

}  // namespace

TEST(CryptoRandom, RealSourceFillsBytes) {
  TBytes A(64), B(64);
  FillRandom(A.data(), 64);
  SystemRandomSource().GetBytes(B, 0, 64);
  EXPECT_NE(A, B);
  EXPECT_NE(A, TBytes(64));
}

TEST_F(FakeRandom, ArgumentChecks) {
  FillRandom(nullptr, 0);
  ExpectCryptoError([] { FillRandom(nullptr, -1); }, "Random byte count must not be negative");
  ExpectCryptoError([] { FillRandom(nullptr, 1); }, "Random buffer must not be nil");
  TBytes A(16);
  FillRandomRange(A, 10, 6);
  ExpectCryptoError([&] { FillRandomRange(A, 10, 7); }, "Random buffer range is out of bounds");
  ExpectCryptoError([&] { FillRandomRange(A, -1, 1); }, "Random buffer range is out of bounds");
  EXPECT_EQ(g_Calls.size(), 1u);
}

TEST_F(FakeRandom, ChunksOfOneMebibyte) {
  std::vector<uint8_t> Buf(3 * 1048576 + 5);
  FillRandom(Buf.data(), static_cast<int64_t>(Buf.size()));
  EXPECT_EQ(g_Calls, (std::vector<size_t>{1048576, 1048576, 1048576, 5}));
  EXPECT_EQ(Buf.back(), 0xA5);
}

TEST_F(FakeRandom, ShortReadsAndInterruptsContinue) {
  g_Interrupts = 2;
  g_ShortBy = 3;
  TBytes Buf(10);
  FillRandom(Buf.data(), 10);
  // two interrupted calls, then 7 bytes, then 1 (3 asked, one at least), then 1 and 1.
  EXPECT_EQ(g_Calls, (std::vector<size_t>{10, 10, 10, 3, 2, 1}));
  EXPECT_EQ(Buf, TBytes(10, 0xA5));
}

TEST_F(FakeRandom, FailureRaisesAndKeepsWhatWasFilled) {
  g_FailAt = 1;
  std::vector<uint8_t> Buf(1048576 + 10, 0);
  ExpectCryptoError([&] { FillRandom(Buf.data(), static_cast<int64_t>(Buf.size())); },
                    "System entropy request failed");
  EXPECT_EQ(Buf[0], 0xA5);
  EXPECT_EQ(Buf[1048576], 0);
}

TEST(CryptoFunctions, Hex) {
  EXPECT_EQ(BytesToHex({0x00, 0x0F, 0xA0}, ":"), "00:0F:A0");
  EXPECT_EQ(BytesToHex({0xAB}, ":"), "AB");
  EXPECT_EQ(BytesToHex({}, ":"), "");
  EXPECT_EQ(BytesToHex({1, 2}, "\xC2\xB7"),
            "01\xC2\xB7"
            "02");  // one non-ASCII character
  EXPECT_THROW(BytesToHex({1}, ""), std::invalid_argument);
  EXPECT_THROW(BytesToHex({1}, "::"), std::invalid_argument);
  EXPECT_EQ(HexToBytes("abc"), TBytes({0x0A, 0xBC}));
  EXPECT_EQ(HexToBytes(""), TBytes());
  EXPECT_EQ(HexToBytes("00fF"), TBytes({0x00, 0xFF}));
  try {
    HexToBytes("0g");
    ADD_FAILURE();
  } catch (const std::invalid_argument& E) {
    EXPECT_STREQ(E.what(), "Invalid hexadecimal character: g");
  }
  EXPECT_THROW(HexToBytes("0 1"), std::invalid_argument);
}

TEST(CryptoFunctions, Utf16Bytes) {
  EXPECT_EQ(Utf16Bytes("A\xC3\xA9"), TBytes({0x41, 0, 0xE9, 0}));
  EXPECT_EQ(Utf16Bytes("\xF0\x9F\x98\x80"), TBytes({0x3D, 0xD8, 0x00, 0xDE}));  // surrogate pair
  EXPECT_EQ(Utf16Bytes("\xFF"), TBytes({0xFD, 0xFF}));
}

TEST(CryptoBuffer, BlockCopyChecksBothRanges) {
  TLongWordArr Src = {0x04030201u, 0x08070605u, 0x0C0B0A09u};
  TLongWordArr Dst(2, 0);
  try {
    TVantroCryptoBuffer::BlockCopy(Src, 0, Dst, 4, 5);
    ADD_FAILURE();
  } catch (const std::out_of_range& E) {
    EXPECT_STREQ(E.what(), "Destination buffer range is out of bounds");
  }
  EXPECT_THROW(TVantroCryptoBuffer::BlockCopy(Src, 9, Dst, 0, 4), std::out_of_range);
  EXPECT_THROW(TVantroCryptoBuffer::CheckRange(4, -1, 0, "X"), std::out_of_range);
  TVantroCryptoBuffer::BlockCopy(Src, 1, Dst, 2, 5);
  EXPECT_EQ(Dst[0], 0x03020000u);
  EXPECT_EQ(Dst[1], 0x00060504u);
  TVantroCryptoBuffer::BlockCopy(Src, 12, Dst, 8, 0);  // empty ranges at the ends are fine
}

TEST(CryptoObjectList, OwnsItsItems) {
  static int Alive = 0;
  struct TItem {
    TItem() { ++Alive; }
    ~TItem() { --Alive; }
  };
  {
    TVantroCryptoObjectList<TItem> List;
    List.Add(std::make_unique<TItem>());
    List.Add(std::make_unique<TItem>());
    List.Add(std::make_unique<TItem>());
    List.Delete(0);
    EXPECT_EQ(Alive, 2);
    std::unique_ptr<TItem> Kept = List.Extract(0);
    EXPECT_EQ(List.Count(), 1u);
    EXPECT_EQ(Alive, 2);
  }
  EXPECT_EQ(Alive, 0);
}
