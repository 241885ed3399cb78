// The text forms of IPv4 and IPv6 addresses: the one parser behind every place that reads an address
// literal (the socket layer, the TLS client's server-name rule, the monitoring core's address records).
//
// Each reader of addresses has always accepted a slightly different set of texts, and callers rely on
// them, so the differences are named rules of this one parser rather than separate parsers:
//   - the system's rule (what the socket layer passes to the kernel): strict dotted IPv4, IPv6 with an
//     optional dotted IPv4 tail and "::" standing for at least one group;
//   - the TLS client's IPv4 rule: parts of 1 to 3 digits, leading zeros allowed (such a name is never sent
//     as a server name);
//   - the core's rules: IPv4 parts in any integer notation, IPv6 of groups only, where "::" inside the
//     address may stand for no group at all.
// None of these functions trims, lower-cases or accepts brackets; zones ("%eth0") are read separately.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

enum TIPv4TextRule : uint8_t {
  v4Strict,   // 1 to 3 decimal digits, no leading zero ("0" itself is fine): 10.0.0.1
  v4Padded,   // 1 to 3 decimal digits, leading zeros allowed: 010.000.0.001
  v4Numeric,  // any integer text of base's TryStrToInt64 (leading zeros read as decimal, "$" or "0x"
              // hexadecimal) with a value of 0 to 255
};

enum TIPv6TextRule : uint8_t {
  v6System,  // hexadecimal groups of 1 to 4 digits, one "::" for at least one zero group, a dotted IPv4 tail
             // (strict) in place of the last two groups
  v6Groups,  // groups only, no dotted tail; a "::" between groups may also stand for no group (eight groups
             // and a "::"), one at either end for at least one
};

// Exactly four dot-separated parts; Address receives them in order (all zero on failure).
bool ParseIPv4Literal(std::string_view Text, TIPv4TextRule Rule, std::array<uint8_t, 4>& Address);
// Address receives the 16 bytes in network order (all zero on failure).
bool ParseIPv6Literal(std::string_view Text, TIPv6TextRule Rule, std::array<uint8_t, 16>& Address);
// An IPv6 zone: a decimal number of at most 4294967295 is the interface index itself (0 included); any other
// text is an interface name looked up in the system. False for an empty zone, a larger number, or a name the
// system does not know.
bool ParseIPv6Zone(std::string_view Zone, uint32_t& ScopeId);
