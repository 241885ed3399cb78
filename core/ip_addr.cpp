// Parsing, printing and classifying TIPAddr records.
#include "core/ip_addr.h"

#include "base/format.h"
#include "base/ip_literal.h"

#include <array>
#include <cstring>

namespace {

// Holds whether char is signed or not: bytes from 0x80 up are then either negative or above 13, so
// parts of UTF-8 sequences fail both tests.
bool IsAsciiWhiteSpace(char C) { return C == ' ' || (C >= '\t' && C <= '\r'); }

// Compares two equally long big-endian byte strings.
int CompareBytes(const uint8_t* A, const uint8_t* B, size_t N) { return std::memcmp(A, B, N); }

}  // namespace

TIPAddr MakeIPv4Addr(uint32_t V4) {
  TIPAddr a;
  a.Family = atIPv4;
  a.V4 = V4;
  return a;
}

TIPAddr MakeIPv4Addr(uint8_t A, uint8_t B, uint8_t C, uint8_t D) {
  TIPAddr a;
  a.V6.Bytes[0] = A;
  a.V6.Bytes[1] = B;
  a.V6.Bytes[2] = C;
  a.V6.Bytes[3] = D;
  return a;
}

TIPAddr MakeIPv6Addr(const TIn6_addr& Addr) {
  TIPAddr a;
  a.Family = atIPv6;
  a.V6 = Addr;
  return a;
}

std::string RemoveWhiteSpace(std::string_view Text) {
  std::string out;
  out.reserve(Text.size());
  for (char c : Text)
    if (!IsAsciiWhiteSpace(c)) out.push_back(c);
  return out;
}

bool TryParseIPv4(std::string_view Text, uint32_t& V4) {
  std::array<uint8_t, 4> bytes;
  if (!ParseIPv4Literal(Text, v4Numeric, bytes)) return false;
  // A plain copy without a byte swap, because V4 keeps the octets in memory order.
  std::memcpy(&V4, bytes.data(), 4);
  return true;
}

bool TryParseIPv6(std::string_view S, TIn6_addr& Addr) {
  std::array<uint8_t, 16> bytes;
  const bool ok = ParseIPv6Literal(S, v6Groups, bytes);
  std::memcpy(Addr.Bytes, bytes.data(), 16);  // all zero on failure
  return ok;
}

bool TryParseIPAddr(std::string_view Text, TIPAddr& Addr) {
  // Cleared first so that each early return of false below leaves the zero record behind.
  Addr = TIPAddr{};
  const std::string s = RemoveWhiteSpace(Text);
  uint32_t v4;
  if (TryParseIPv4(s, v4)) {
    Addr = MakeIPv4Addr(v4);
    return true;
  }
  // Without a colon the text cannot be IPv6, so a bare word stops here before the zone step.
  if (s.find(':') == std::string::npos) return false;

  std::string_view addrPart = s;
  uint32_t scope = 0;
  const size_t pct = s.find('%');
  // "fe80::1%3" splits into the address "fe80::1" and the zone "3". The zone is resolved before
  // Addr is touched, so an unknown zone still leaves the zero record.
  if (pct != std::string::npos) {
    addrPart = std::string_view(s).substr(0, pct);
    if (!ParseIPv6Zone(std::string_view(s).substr(pct + 1), scope)) return false;
  }
  TIn6_addr a6;
  if (!TryParseIPv6(addrPart, a6)) return false;
  Addr = MakeIPv6Addr(a6);
  Addr.ScopeID = scope;
  return true;
}

std::string IPAddrToStr(const TIPAddr& Addr) {
  if (Addr.Family == atIPv4)
    return Format("%u.%u.%u.%u", {unsigned{Addr.V4Byte(0)}, unsigned{Addr.V4Byte(1)},
                                  unsigned{Addr.V4Byte(2)}, unsigned{Addr.V4Byte(3)}});
  // The first longest run of zero groups; a single zero group counts too.
  int runStart = -1, runLen = 0;
  for (int i = 0; i < 8;) {
    if (Addr.V6.Word(i) != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && Addr.V6.Word(j) == 0) ++j;
    // The strict comparison lets the first of two equal runs win: in 2001:DB8:0:0:1:0:0:1 the run
    // at group 2 is kept over the one at group 5.
    if (j - i > runLen) {
      runStart = i;
      runLen = j - i;
    }
    i = j;
  }
  std::string out;
  for (int i = 0; i < 8;) {
    if (i == runStart) {
      // A group before the run has already written its own colon, so one more completes the "::";
      // a run at group 0 has to write both. FE80::1 is built as "FE80:", ":", "1".
      out += i == 0 ? "::" : ":";
      i += runLen;
      continue;
    }
    out += Format("%X", {unsigned{Addr.V6.Word(i)}});
    if (i != 7) out += ':';
    ++i;
  }
  if (Addr.ScopeID != 0) out += Format("%%%u", {Addr.ScopeID});
  return out;
}

bool IsUnspecifiedAddr(const TIPAddr& Addr) {
  if (Addr.Family == atIPv4) return Addr.V4 == 0;
  return Addr.V6 == TIn6_addr{};
}

bool IsLoopbackAddr(const TIPAddr& Addr) {
  if (Addr.Family == atIPv4)
    return Addr.V4Byte(0) == 127 && Addr.V4Byte(1) == 0 && Addr.V4Byte(2) == 0 && Addr.V4Byte(3) == 1;
  TIn6_addr one;
  one.Bytes[15] = 1;
  return Addr.V6 == one;
}

bool IsMulticastAddr(const TIPAddr& Addr) {
  if (Addr.Family == atIPv4) return Addr.V4Byte(0) >= 224 && Addr.V4Byte(0) <= 239;
  return Addr.V6.Bytes[0] == 0xFF;
}

bool IsBroadcastAddr(const TIPAddr& Addr) {
  if (Addr.Family == atIPv4) return Addr.V4Byte(3) == 255;
  return Addr.V6.Bytes[0] == 0xFF && Addr.V6.Bytes[1] == 0x02 && Addr.V6.Bytes[15] == 0x01;
}

bool IsLinkLocalAddr(const TIPAddr& Addr) {
  if (Addr.Family == atIPv4)
    return IPAddrInRange(Addr, MakeIPv4Addr(169, 254, 1, 0), MakeIPv4Addr(169, 254, 254, 255));
  TIn6_addr lo, hi;
  lo.Bytes[0] = 0xFE;
  lo.Bytes[1] = 0x80;
  // The upper bound is all ones except for its first two bytes, giving the top of fe80::/10.
  for (uint8_t& b : hi.Bytes) b = 0xFF;
  hi.Bytes[0] = 0xFE;
  hi.Bytes[1] = 0xBF;
  return IPAddrInRange(Addr, MakeIPv6Addr(lo), MakeIPv6Addr(hi));
}

bool IPAddrInRange(const TIPAddr& Addr, const TIPAddr& Lo, const TIPAddr& Hi) {
  if (Addr.Family != Lo.Family || Addr.Family != Hi.Family) return false;
  // IPv4 compares just its four bytes. As the bytes are big-endian and memcmp treats them as
  // unsigned, byte order equals numeric order. Swapped bounds match nothing.
  const size_t n = Addr.Family == atIPv4 ? 4 : 16;
  return CompareBytes(Lo.V6.Bytes, Addr.V6.Bytes, n) <= 0 && CompareBytes(Addr.V6.Bytes, Hi.V6.Bytes, n) <= 0;
}
