// Tests of the address record: parsing, text form, classifiers.
#include "core/ip_addr.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Printed is read only for rows with Ok set, so the rejected rows hold nullptr there.
struct TParseCase {
  const char* Text;
  bool Ok;
  const char* Printed;  // the text form of the result when Ok
};

// Accepted rows take the whole circle: text to record, record to text, and that text to a second
// record equal to the first. The printed form may differ from the input, as 1:0:2:3:4:5:6:7 prints
// as 1::2:3:4:5:6:7, so the second parse also shows that compression loses nothing.
TEST(TIPAddr, ParseAndPrintTable) {
  const TParseCase cases[] = {
      {"192.168.1.1", true, "192.168.1.1"},
      {"001.002.003.004", true, "1.2.3.4"},  // leading zeros are decimal
      {"010.0.0.1", true, "10.0.0.1"},
      {"0.0.0.0", true, "0.0.0.0"},
      {"255.255.255.255", true, "255.255.255.255"},
      {" 10 . 0 .\t0.\r\n1 ", true, "10.0.0.1"},  // white space anywhere is dropped
      {"256.1.1.1", false, nullptr},
      {"1.2.3", false, nullptr},
      {"1.2.3.4.5", false, nullptr},
      {"1..2.3", false, nullptr},
      {"1.2.3.", false, nullptr},
      {".1.2.3", false, nullptr},
      {"-1.2.3.4", false, nullptr},
      {"a.b.c.d", false, nullptr},
      {"", false, nullptr},
      {"host.example", false, nullptr},
      {"::", true, "::"},
      {"::1", true, "::1"},
      {"1::", true, "1::"},
      {"fe80::1:2:3:4", true, "FE80::1:2:3:4"},
      {"1:0:2:3:4:5:6:7", true, "1::2:3:4:5:6:7"},  // a single zero group is compressed too
      {"1:0:0:2:0:0:0:3", true, "1:0:0:2::3"},      // the longest run wins
      {"1:0:0:2:3:0:0:4", true, "1::2:3:0:0:4"},    // equal runs: the first wins
      {"2001:DB8:0:0:0:0:0:1", true, "2001:DB8::1"},
      {"1:2:3:4:5:6:7:8", true, "1:2:3:4:5:6:7:8"},
      {"1:2:3:4:5:6:7::8", true, "1:2:3:4:5:6:7:8"},  // "::" standing for no group
      {"1::2:3:4:5:6:7:8", true, "1:2:3:4:5:6:7:8"},
      {"::1:2:3:4:5:6:7", true, "::1:2:3:4:5:6:7"},  // a leading single zero group too
      {"ffff:FFFF::abcd", true, "FFFF:FFFF::ABCD"},
      {":1::", false, nullptr},              // single leading colon
      {"1:2:3:4:5:6:7:8:", false, nullptr},  // single trailing colon
      {"1::2::3", false, nullptr},
      {":::1", false, nullptr},
      {"1:2:3:4:5:6:7", false, nullptr},  // seven groups without "::"
      {"1:2:3:4:5:6:7:8:9", false, nullptr},
      {"1:2:3:4:5:6:7:8::", false, nullptr},  // ten groups
      {"12345::1", false, nullptr},           // five digits
      {"g::1", false, nullptr},
      {"::ffff:1.2.3.4", false, nullptr},  // no embedded dotted form
      {":", false, nullptr},
      {"fe80::1%12", true, "FE80::1%12"},
      {"fe80::1%", false, nullptr},
      {"fe80::1%4294967295", true, "FE80::1%4294967295"},
      {"fe80::1%4294967296", false, nullptr},
      {"fe80::1%lo", true, "FE80::1%1"},  // an interface name becomes its index
      {"fe80::1%no-such-if9", false, nullptr},
      {"::1%0", true, "::1"},
      {"1.2.3.4%5", false, nullptr},
      {"f e 8 0 : : 1", true, "FE80::1"},
  };
  for (const TParseCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TIPAddr a;
    // The record starts out dirty, so the zero record expected after a failed parse has to come
    // from the parser clearing it, not from a fresh variable that was zero anyway.
    a.V4 = 0xDEADBEEF;
    EXPECT_EQ(TryParseIPAddr(c.Text, a), c.Ok);
    if (c.Ok) {
      EXPECT_EQ(IPAddrToStr(a), c.Printed);
      // The text form parses back to the same record.
      TIPAddr back;
      // ASSERT leaves the whole test here, since comparing a record from a failed parse would say
      // nothing; the rows after it are then not run. The other checks in the loop let the table go
      // on.
      ASSERT_TRUE(TryParseIPAddr(IPAddrToStr(a), back));
      EXPECT_TRUE(back == a);
    } else {
      EXPECT_TRUE(a == TIPAddr{}) << "a failed parse leaves the zero record";
    }
  }
}

// The IPv4 bytes stand at the front of V6.Bytes in the order they are written: 192 is 0xC0, 168 is
// 0xA8, then 1 and 1.
TEST(TIPAddr, IPv4BytesAndFields) {
  TIPAddr a;
  ASSERT_TRUE(TryParseIPAddr("192.168.1.1", a));
  EXPECT_EQ(a.Family, atIPv4);
  EXPECT_EQ(a.V6.Bytes[0], 0xC0);
  EXPECT_EQ(a.V6.Bytes[1], 0xA8);
  EXPECT_EQ(a.V6.Bytes[2], 0x01);
  EXPECT_EQ(a.V6.Bytes[3], 0x01);
  for (int i = 4; i < 16; ++i) EXPECT_EQ(a.V6.Bytes[i], 0) << "unused bytes are zero";
  EXPECT_EQ(a.ScopeID, 0u);
  EXPECT_TRUE(a == MakeIPv4Addr(192, 168, 1, 1));
  // Building an address from a raw V4 value keeps that value as it is, with no byte swap on the
  // way.
  EXPECT_EQ(MakeIPv4Addr(a.V4).V4, a.V4);

  TIPAddr s;
  ASSERT_TRUE(TryParseIPAddr("fe80::1%12", s));
  EXPECT_EQ(s.Family, atIPv6);
  EXPECT_EQ(s.ScopeID, 12u);
  // Word counts the eight groups from the left and gives each as the number in the text: fe80
  // reads as 0xFE80, and the last group, after the compressed zeros, as 1.
  EXPECT_EQ(s.V6.Word(0), 0xFE80);
  EXPECT_EQ(s.V6.Word(7), 1);
}

TEST(TIPAddr, Classifiers) {
  // The check is EXPECT because ASSERT returns without a value, which does not compile in a lambda
  // that returns an address. After a bad text the test goes on with the record the parser left.
  auto P = [](const char* T) {
    TIPAddr a;
    EXPECT_TRUE(TryParseIPAddr(T, a)) << T;
    return a;
  };
  struct TCase {
    const char* Text;
    bool Unspec, Loop, Multi, Bcast, LinkLocal;
  } cases[] = {
      {"0.0.0.0", true, false, false, false, false},
      {"127.0.0.1", false, true, false, false, false},
      {"127.0.0.2", false, false, false, false, false},  // only exactly 127.0.0.1
      {"224.0.0.1", false, false, true, false, false},
      {"239.255.255.254", false, false, true, false, false},
      {"240.0.0.1", false, false, false, false, false},
      {"10.0.0.255", false, false, false, true, false},
      {"192.168.1.255", false, false, false, true, false},
      {"169.254.0.255", false, false, false, true, false},  // below 169.254.1.0
      {"169.254.1.0", false, false, false, false, true},
      {"169.254.254.255", false, false, false, true, true},
      {"169.254.255.0", false, false, false, false, false},
      {"::", true, false, false, false, false},
      {"::1", false, true, false, false, false},
      {"ff02::1", false, false, true, true, false},
      {"ff02:1234::5:1", false, false, true, true, false},  // bytes 2..14 are not looked at
      {"ff05::1", false, false, true, false, false},
      {"fe80::", false, false, false, false, true},
      {"febf:ffff:ffff:ffff:ffff:ffff:ffff:ffff", false, false, false, false, true},
      {"fec0::1", false, false, false, false, false},
      {"fe7f::1", false, false, false, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const TIPAddr a = P(c.Text);
    EXPECT_EQ(IsUnspecifiedAddr(a), c.Unspec);
    EXPECT_EQ(IsLoopbackAddr(a), c.Loop);
    EXPECT_EQ(IsMulticastAddr(a), c.Multi);
    // No netmask is passed, so the IPv4 rows ending in 255 count as broadcast whatever their
    // network. In IPv6, ff02::1 counts but ff05::1 does not.
    EXPECT_EQ(IsBroadcastAddr(a), c.Bcast);
    EXPECT_EQ(IsLinkLocalAddr(a), c.LinkLocal);
  }
}

TEST(TIPAddr, InRange) {
  auto P = [](const char* T) {
    TIPAddr a;
    EXPECT_TRUE(TryParseIPAddr(T, a)) << T;
    return a;
  };
  // The address has to be compared as one number. Its last byte, 0, is below the 255 of the lower
  // bound, but the third byte, 1 against 0, has already decided.
  EXPECT_TRUE(IPAddrInRange(P("10.0.1.0"), P("10.0.0.255"), P("10.0.2.0")));
  EXPECT_FALSE(IPAddrInRange(P("10.0.3.0"), P("10.0.0.255"), P("10.0.2.0")));
  // Compared big-endian: 1.0.0.2 is above 0.255.255.255 even though its little-endian V4 is smaller.
  EXPECT_TRUE(IPAddrInRange(P("1.0.0.2"), P("0.255.255.255"), P("1.0.0.2")));
  EXPECT_TRUE(IPAddrInRange(P("fe80::1%3"), P("fe80::"), P("fe80::2")));      // the zone is ignored
  EXPECT_FALSE(IPAddrInRange(P("::1"), P("0.0.0.0"), P("255.255.255.255")));  // mixed families
  EXPECT_FALSE(IPAddrInRange(P("1.2.3.4"), P("::"), P("1.2.3.5")));
}

TEST(TIPAddr, ByteOrder) {
  // On a big-endian host the conversion changes nothing, hence the second condition. The
  // static_assert also needs HostToNet16 to stay usable at compile time.
  static_assert(HostToNet16(0x1234) == 0x3412 || std::endian::native == std::endian::big);
  EXPECT_EQ(NetToHost16(HostToNet16(0xABCD)), 0xABCD);
  EXPECT_EQ(NetToHost32(HostToNet32(0x01020304u)), 0x01020304u);
  const TIPAddr a = MakeIPv4Addr(1, 2, 3, 4);
  // V4 holds the bytes 1, 2, 3, 4 in memory order, which a little-endian host reads as 0x04030201.
  // After the conversion the first byte is the highest, so values sort as addresses do.
  EXPECT_EQ(NetToHost32(a.V4), 0x01020304u);
}

}  // namespace
