/*
 * Checks the parsers for IPv4 literals, IPv6 literals and IPv6 zones. Each table row holds one
 * text and the verdict expected under each rule, so a row with mixed verdicts shows where the
 * rules part. The strict IPv4 rule and the system IPv6 rule are also compared with inet_pton, in
 * verdict and in bytes.
 */
#include "base/ip_literal.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace {

// Returns only the verdict and drops the bytes; tests that care about the bytes call the parser
// directly.
bool V4(const std::string& Text, TIPv4TextRule Rule) {
  std::array<uint8_t, 4> a;
  return ParseIPv4Literal(Text, Rule, a);
}

bool V6(const std::string& Text, TIPv6TextRule Rule) {
  std::array<uint8_t, 16> a;
  return ParseIPv6Literal(Text, Rule, a);
}

}  // namespace

TEST(IPLiteral, IPv4RulesDifferOnlyWhereTheirUsersNeedIt) {
  const struct {
    const char* Text;
    bool Strict, Padded, Numeric;
  } cases[] = {
      {"10.0.0.1", true, true, true},
      {"0.0.0.0", true, true, true},
      {"255.255.255.255", true, true, true},
      {"010.0.0.1", false, true, true},    // a leading zero: the system refuses it
      {"0001.0.0.1", false, false, true},  // four digits: only the core's integer notation reads it
      {"0x0A.0.0.1", false, false, true},  // hexadecimal part
      {"$FF.0.0.1", false, false, true},
      {"256.1.1.1", false, false, false},
      {"1.2.3", false, false, false},
      {"1..2.3", false, false, false},
      {"1.2.3.4.", false, false, false},
      {".1.2.3", false, false, false},
      {"-1.2.3.4", false, false, false},
      {"1.2.3.4 ", false, false, false},  // no trimming
      {"", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(V4(c.Text, v4Strict), c.Strict);
    EXPECT_EQ(V4(c.Text, v4Padded), c.Padded);
    EXPECT_EQ(V4(c.Text, v4Numeric), c.Numeric);
  }
  std::array<uint8_t, 4> a;
  // Under the numeric rule each part has its own base: 0x0A is 10, 010 is decimal 10 and not octal
  // 8, and $ff is 255.
  ASSERT_TRUE(ParseIPv4Literal("0x0A.010.$ff.7", v4Numeric, a));
  EXPECT_EQ(a, (std::array<uint8_t, 4>{10, 10, 255, 7}));
  EXPECT_FALSE(ParseIPv4Literal("1.2.3", v4Numeric, a));
  EXPECT_EQ(a, (std::array<uint8_t, 4>{}));
}

TEST(IPLiteral, IPv6RulesDifferOnlyInTheDottedTailAndAnEmptyGap) {
  const struct {
    const char* Text;
    bool System, Groups;
  } cases[] = {
      {"::", true, true},
      {"::1", true, true},
      {"1::", true, true},
      {"fe80::1:2:3:4", true, true},
      {"2001:DB8:0:0:0:0:0:1", true, true},
      {"::ffff:192.0.2.1", true, false},  // dotted tail
      {"1:2:3:4:5:6:192.0.2.1", true, false},
      {"::ffff:192.0.02.1", false, false},  // the tail follows the strict IPv4 rule
      {"1:2:3:4::5:6:7:8", false, true},    // "::" for no group: the core has always read it
      {"::1:2:3:4:5:6:7:8", false, false},  // at an end "::" stands for at least one group
      {"1:2:3:4:5:6:7:8::", false, false},
      {"1:2:3:4:5:6:7", false, false},
      {"1:2:3:4:5:6:7:8:9", false, false},
      {":::", false, false},
      {":1::2", false, false},
      {"1::2:", false, false},
      {"1::2::3", false, false},
      {"12345::1", false, false},
      {"g::1", false, false},
      {"[::1]", false, false},
      {"fe80::1%3", false, false},  // zones are read apart
      {":", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(V6(c.Text, v6System), c.System);
    EXPECT_EQ(V6(c.Text, v6Groups), c.Groups);
  }
  std::array<uint8_t, 16> a;
  // All eight groups are written out, so the double colon adds nothing, and each group fills two
  // bytes with the high byte first.
  ASSERT_TRUE(ParseIPv6Literal("1:2:3:4::5:6:7:8", v6Groups, a));
  EXPECT_EQ(a, (std::array<uint8_t, 16>{0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8}));
  // fe80 takes the first group, AB and c the last two, and the double colon fills the five between
  // with zeros.
  ASSERT_TRUE(ParseIPv6Literal("fe80::AB:c", v6Groups, a));
  EXPECT_EQ(a, (std::array<uint8_t, 16>{0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xAB, 0, 0x0C}));
}

// The system's rule is what the C library's converter reads, to the same bytes (the fuzz target checks the
// same on arbitrary input).
TEST(IPLiteral, SystemRuleReadsWhatTheCLibraryReads) {
  for (const char* text : {"10.0.0.1", "010.0.0.1", "1.2.3.256", "::", "::1", "::ffff:1.2.3.4",
                           "1:2:3:4:5:6:1.2.3.4", "1:2:3:4::5:6:7:8", "1::2:3:4:5:6:7", "ab:CD::0000:1",
                           "1:2:3:4:5:6:7::", "::1.2.3", "1.2.3.4::", "fe80::1%eth0", " ::1"}) {
    SCOPED_TRACE(text);
    uint8_t want4[4], want6[16];
    std::array<uint8_t, 4> v4;
    std::array<uint8_t, 16> v6;
    // inet_pton returns 1 only on success, so any other result counts as a refusal. Every text
    // goes through both families, which also checks that neither parser accepts the other's form.
    const bool c4 = inet_pton(AF_INET, text, want4) == 1, c6 = inet_pton(AF_INET6, text, want6) == 1;
    ASSERT_EQ(ParseIPv4Literal(text, v4Strict, v4), c4);
    ASSERT_EQ(ParseIPv6Literal(text, v6System, v6), c6);
    // want4 and want6 hold an address only after a successful conversion, so the bytes are
    // compared only then.
    if (c4) {
      EXPECT_EQ(std::memcmp(v4.data(), want4, 4), 0);
    }
    if (c6) {
      EXPECT_EQ(std::memcmp(v6.data(), want6, 16), 0);
    }
  }
}

TEST(IPLiteral, ZoneIsAnIndexOrAnInterfaceName) {
  // No check expects 99, so the 0 read back below must have been written by the parser.
  uint32_t id = 99;
  EXPECT_TRUE(ParseIPv6Zone("0", id));
  EXPECT_EQ(id, 0u);
  EXPECT_TRUE(ParseIPv6Zone("4294967295", id));
  EXPECT_EQ(id, 4294967295u);
  // One past the largest uint32_t: it must be refused, not wrapped to 0.
  EXPECT_FALSE(ParseIPv6Zone("4294967296", id));
  EXPECT_FALSE(ParseIPv6Zone("", id));
  EXPECT_TRUE(ParseIPv6Zone("lo", id));  // every Linux system has a loopback interface
  EXPECT_GT(id, 0u);
  EXPECT_FALSE(ParseIPv6Zone("no-such-interface", id));
  // The explicit length keeps the zero byte in the view. A C function would stop at that byte and
  // find the interface lo, so the parser has to judge the whole view.
  EXPECT_FALSE(ParseIPv6Zone(std::string_view("lo\0", 3), id));
}
