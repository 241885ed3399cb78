// The address-literal parser.
#include "base/ip_literal.h"

#include "base/strings.h"

#include <net/if.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Turns address text into bytes in network order, and zone text into an interface number. IPv4
// text is cut at the dots and each part is read under the caller's rule. IPv6 text is cut at its
// "::" into the groups before and after it, and a dotted tail goes back through the strict IPv4
// parser. Both address parsers clear the output first, build the result in a local array and copy
// it out only on success, so a failed call leaves zeros.
bool IsDigit(char C) { return C >= '0' && C <= '9'; }

int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

std::optional<uint8_t> ParseIPv4Part(std::string_view Part, TIPv4TextRule Rule) {
  if (Rule == v4Numeric) {
    // This rule also lets a sign through: "+5" is 5 and "-0" is 0, while "-1" fails the range
    // check.
    const std::optional<int64_t> v = TryStrToInt64(Part);
    if (!v || *v < 0 || *v > 255) return std::nullopt;
    return static_cast<uint8_t>(*v);
  }
  // At most three digits means value cannot pass 999, so the int below never overflows.
  if (Part.empty() || Part.size() > 3) return std::nullopt;
  if (Rule == v4Strict && Part.size() > 1 && Part[0] == '0') return std::nullopt;
  int value = 0;
  for (char c : Part) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > 255) return std::nullopt;
  return static_cast<uint8_t>(value);
}

// One group of 1 to 4 hexadecimal digits.
std::optional<uint16_t> ParseGroup(std::string_view Group) {
  // Four digits reach at most 0xFFFF, so the final cast loses nothing: "1a2" gives 1 * 256 + 10 *
  // 16 + 2 = 418.
  if (Group.empty() || Group.size() > 4) return std::nullopt;
  unsigned value = 0;
  for (char c : Group) {
    const int d = HexValue(c);
    if (d < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(d);
  }
  return static_cast<uint16_t>(value);
}

}  // namespace

bool ParseIPv4Literal(std::string_view Text, TIPv4TextRule Rule, std::array<uint8_t, 4>& Address) {
  Address.fill(0);
  const std::vector<std::string> parts = SplitString(Text, '.');
  // SplitString keeps empty pieces: "1.2.3.4." has five parts and fails here, "1..2.3" has four
  // and fails on its empty one.
  if (parts.size() != 4) return false;
  std::array<uint8_t, 4> bytes{};
  for (size_t i = 0; i < 4; ++i) {
    const std::optional<uint8_t> b = ParseIPv4Part(parts[i], Rule);
    if (!b) return false;
    bytes[i] = *b;
  }
  Address = bytes;
  return true;
}

bool ParseIPv6Literal(std::string_view Text, TIPv6TextRule Rule, std::array<uint8_t, 16>& Address) {
  Address.fill(0);
  // The forms a "::" may take: not three colons, not a single colon at either end, only once.
  if (Text.size() < 2 || Text.find(':') == std::string_view::npos ||
      Text.find(":::") != std::string_view::npos)
    return false;
  if (Text.front() == ':' && Text[1] != ':') return false;
  if (Text.back() == ':' && Text[Text.size() - 2] != ':') return false;
  const size_t gap = Text.find("::");
  if (gap != std::string_view::npos && Text.find("::", gap + 1) != std::string_view::npos) return false;

  // The groups before and after the "::" (all of them when there is none).
  std::vector<uint16_t> head, tail;
  const std::string_view left = gap == std::string_view::npos ? Text : Text.substr(0, gap);
  const std::string_view right = gap == std::string_view::npos ? std::string_view() : Text.substr(gap + 2);
  // Appends the groups of one side to Words. An empty side is valid and adds nothing, as on both
  // sides of "::". Last says that Part ends the whole address, the one place where a dotted tail
  // may stand.
  auto read = [Rule](std::string_view Part, std::vector<uint16_t>& Words, bool Last) {
    if (Part.empty()) return true;
    const std::vector<std::string> groups = SplitString(Part, ':');
    for (size_t i = 0; i < groups.size(); ++i) {
      if (Rule == v6System && Last && i + 1 == groups.size() &&
          groups[i].find('.') != std::string_view::npos) {
        std::array<uint8_t, 4> v4;
        if (!ParseIPv4Literal(groups[i], v4Strict, v4)) return false;
        Words.push_back(static_cast<uint16_t>(v4[0] << 8 | v4[1]));
        Words.push_back(static_cast<uint16_t>(v4[2] << 8 | v4[3]));
        continue;
      }
      const std::optional<uint16_t> w = ParseGroup(groups[i]);
      if (!w) return false;
      Words.push_back(*w);
    }
    return true;
  };
  const bool compressed = gap != std::string_view::npos;
  if (!read(left, head, !compressed) || !read(right, tail, true)) return false;
  const size_t words = head.size() + tail.size();
  // A dotted tail already counts as two words here. Under v6Groups "1:2:3:4::5:6:7:8" passes with
  // eight words and an empty gap; v6System needs the gap to fill at least one.
  if (!compressed) {
    if (words != 8) return false;
  } else if (Rule == v6System || left.empty() || right.empty()) {
    if (words > 7) return false;
  } else if (words > 8) {
    return false;
  }
  std::array<uint8_t, 16> bytes{};
  for (size_t i = 0; i < head.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(head[i] >> 8);
    bytes[2 * i + 1] = static_cast<uint8_t>(head[i]);
  }
  for (size_t i = 0; i < tail.size(); ++i) {
    // The tail is aligned to the end: in "fe80::1:2" its two groups land at 6 and 7, bytes 12 to
    // 15, and the bytes between head and tail stay zero.
    const size_t at = 8 - tail.size() + i;
    bytes[2 * at] = static_cast<uint8_t>(tail[i] >> 8);
    bytes[2 * at + 1] = static_cast<uint8_t>(tail[i]);
  }
  Address = bytes;
  return true;
}

bool ParseIPv6Zone(std::string_view Zone, uint32_t& ScopeId) {
  ScopeId = 0;
  if (Zone.empty()) return false;
  if (Zone.find_first_not_of("0123456789") == std::string_view::npos) {
    uint64_t value = 0;
    for (char c : Zone) {
      value = value * 10 + static_cast<uint64_t>(c - '0');
      // Checking after each digit stops a long number before the 64-bit value could wrap.
      if (value > UINT32_MAX) return false;
    }
    ScopeId = static_cast<uint32_t>(value);
    return true;
  }
  const std::string name(Zone);
  // c_str() would end at an embedded NUL, and a shorter name than the one given would be looked
  // up.
  if (name.find('\0') != std::string::npos) return false;
  ScopeId = ::if_nametoindex(name.c_str());
  // if_nametoindex returns 0 for failure. The numeric zone "0" succeeds with the same ScopeId, so
  // callers must go by the result.
  return ScopeId != 0;
}
