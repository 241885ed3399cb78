// TIPAddr: the IPv4/IPv6 address record of the monitoring core, its parser, its text form and classifiers.
//
// Every address inside the core (an echo target, a resolved host address, a route hop, a key of the
// reverse-name cache) is one TIPAddr. Records are always built from an all-zero record, so the bytes an IPv4
// record does not use are zero and a zero record is 0.0.0.0. Parsing never throws: malformed text gives
// false and the zero record.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum TAddrType : uint8_t { atIPv4 = 0, atIPv6 = 1 };

// An IPv6 address in network byte order (group 0 in bytes 0 and 1).
struct TIn6_addr {
  uint8_t Bytes[16] = {};

  // Group I (0..7) as a host-order number, and its setter.
  constexpr uint16_t Word(int I) const { return static_cast<uint16_t>(Bytes[2 * I] << 8 | Bytes[2 * I + 1]); }
  constexpr void SetWord(int I, uint16_t W) {
    Bytes[2 * I] = static_cast<uint8_t>(W >> 8);
    Bytes[2 * I + 1] = static_cast<uint8_t>(W);
  }
  friend bool operator==(const TIn6_addr&, const TIn6_addr&) = default;
};

// One address. V4 holds the IPv4 address as it lies in memory in network order (the first dotted octet is
// the lowest-addressed byte, as in a socket address); it shares its storage with the first bytes of V6.
// ScopeID is the IPv6 zone (interface index), 0 for none, and always 0 for IPv4.
struct TIPAddr {
  TAddrType Family = atIPv4;
  union {
    uint32_t V4;
    TIn6_addr V6 = {};
  };
  uint32_t ScopeID = 0;

  // The four IPv4 octets, a.b.c.d as bytes 0..3.
  uint8_t V4Byte(int I) const { return V6.Bytes[I]; }

  friend bool operator==(const TIPAddr& A, const TIPAddr& B) {
    return A.Family == B.Family && A.V6 == B.V6 && A.ScopeID == B.ScopeID;
  }
};

using TIPAddrList = std::vector<TIPAddr>;

// A zeroed record of the given family and address.
TIPAddr MakeIPv4Addr(uint32_t V4);
TIPAddr MakeIPv6Addr(const TIn6_addr& Addr);
// The IPv4 address a.b.c.d in the V4 form.
TIPAddr MakeIPv4Addr(uint8_t A, uint8_t B, uint8_t C, uint8_t D);

// Removes every ASCII white-space byte (TAB, LF, VT, FF, CR, space) wherever it stands; bytes of multi-byte
// UTF-8 sequences are kept.
std::string RemoveWhiteSpace(std::string_view Text);

// Dotted IPv4 (exactly four parts of 0..255, leading zeros read as decimal) and IPv6 without a zone (no
// embedded dotted form). Both work on text already cleaned of white space.
bool TryParseIPv4(std::string_view Text, uint32_t& V4);
bool TryParseIPv6(std::string_view Text, TIn6_addr& Addr);

// Parses an address literal: white space anywhere is ignored; IPv4 first, then IPv6 with an optional
// "%zone" where the zone is a decimal index (at most 4294967295) or an interface name known to the system.
// On failure Addr is the zero record.
bool TryParseIPAddr(std::string_view Text, TIPAddr& Addr);

// The text form: dotted decimal for IPv4; for IPv6 upper-case hexadecimal groups with the first longest run
// of zero groups (even a single one) written as "::", and "%zone" as a decimal number when the zone is set.
// The text parses back to the same record.
std::string IPAddrToStr(const TIPAddr& Addr);

// Classifiers. A record of the other family never matches a family's rule.
bool IsUnspecifiedAddr(const TIPAddr& Addr);  // 0.0.0.0, ::
bool IsLoopbackAddr(const TIPAddr& Addr);     // exactly 127.0.0.1, ::1
bool IsMulticastAddr(const TIPAddr& Addr);    // 224.0.0.0 - 239.255.255.255, ff00::/8
bool IsBroadcastAddr(const TIPAddr& Addr);    // any x.y.z.255; ff02::...:01 (bytes 2..14 not looked at)
bool IsLinkLocalAddr(const TIPAddr& Addr);    // 169.254.1.0 - 169.254.254.255, fe80:: - febf:ffff:...

// True when all three records have the same family and Lo <= Addr <= Hi as unsigned big-endian numbers; the
// zone is ignored.
bool IPAddrInRange(const TIPAddr& Addr, const TIPAddr& Lo, const TIPAddr& Hi);

// Byte-order conversions between host order and network order.
constexpr uint16_t HostToNet16(uint16_t V) {
  if constexpr (std::endian::native == std::endian::little) return static_cast<uint16_t>(V << 8 | V >> 8);
  return V;
}
constexpr uint16_t NetToHost16(uint16_t V) { return HostToNet16(V); }
constexpr uint32_t HostToNet32(uint32_t V) {
  if constexpr (std::endian::native == std::endian::little)
    return (V >> 24) | ((V >> 8) & 0xFF00u) | ((V << 8) & 0xFF0000u) | (V << 24);
  return V;
}
constexpr uint32_t NetToHost32(uint32_t V) { return HostToNet32(V); }
