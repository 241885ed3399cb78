// Parsing, printing and classifying TIPAddr records.
#include "core/ip_addr.h"

#include "base/format.h"
#include "base/strings.h"

#include <net/if.h>

#include <cstring>

namespace {

bool IsAsciiWhiteSpace(char C) { return C == ' ' || (C >= '\t' && C <= '\r'); }

bool IsHexDigit(char C) { return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F'); }

int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return C - 'A' + 10;
}

// A hexadecimal group of 1 to 4 digits.
bool ParseGroup(std::string_view G, uint16_t& W) {
  if (G.empty() || G.size() > 4) return false;
  unsigned v = 0;
  for (char c : G) {
    if (!IsHexDigit(c)) return false;
    v = v * 16 + static_cast<unsigned>(HexValue(c));
  }
  W = static_cast<uint16_t>(v);
  return true;
}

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
  const std::vector<std::string> parts = SplitString(Text, '.');  // empty parts stay
  if (parts.size() != 4) return false;
  uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) {
    const std::optional<int64_t> v = TryStrToInt64(parts[i]);
    if (!v || *v < 0 || *v > 255) return false;
    bytes[i] = static_cast<uint8_t>(*v);
  }
  std::memcpy(&V4, bytes, 4);
  return true;
}

bool TryParseIPv6(std::string_view S, TIn6_addr& Addr) {
  Addr = TIn6_addr{};
  if (S.size() <= 1 || S.find(':') == std::string_view::npos || S.find(":::") != std::string_view::npos)
    return false;
  // A single colon at either end is malformed; a double one is the compressed form.
  if (S.front() == ':' && S[1] != ':') return false;
  if (S.back() == ':' && S[S.size() - 2] != ':') return false;
  const size_t dc = S.find("::");
  const bool compressed = dc != std::string_view::npos;
  if (compressed && S.substr(dc + 2).find("::") != std::string_view::npos) return false;

  const std::vector<std::string> groups = SplitString(S, ':');
  const int n = static_cast<int>(groups.size());
  if (compressed ? n > 9 : n != 8) return false;

  TIn6_addr r;
  int i = 0;
  for (; i < n; ++i) {
    if (groups[i].empty()) break;
    uint16_t w;
    if (i > 7 || !ParseGroup(groups[i], w)) return false;
    r.SetWord(i, w);
  }
  if (i == n) {
    Addr = r;
    return true;
  }
  if (!compressed) return false;
  // Fill from the end towards the gap; the groups the "::" stands for stay zero.
  int word = 7;
  for (int j = n - 1; j > i; --j) {
    if (groups[j].empty()) break;
    uint16_t w;
    if (word < i || !ParseGroup(groups[j], w)) return false;
    r.SetWord(word--, w);
  }
  Addr = r;
  return true;
}

bool TryParseIPAddr(std::string_view Text, TIPAddr& Addr) {
  Addr = TIPAddr{};
  const std::string s = RemoveWhiteSpace(Text);
  uint32_t v4;
  if (TryParseIPv4(s, v4)) {
    Addr = MakeIPv4Addr(v4);
    return true;
  }
  if (s.find(':') == std::string::npos) return false;

  std::string_view addrPart = s;
  uint32_t scope = 0;
  const size_t pct = s.find('%');
  if (pct != std::string::npos) {
    addrPart = std::string_view(s).substr(0, pct);
    const std::string scopeText = s.substr(pct + 1);
    if (scopeText.empty()) return false;
    bool digits = true;
    for (char c : scopeText) digits = digits && c >= '0' && c <= '9';
    if (digits) {
      uint64_t v = 0;
      for (char c : scopeText) {
        v = v * 10 + static_cast<uint64_t>(c - '0');
        if (v > 4294967295u) return false;
      }
      scope = static_cast<uint32_t>(v);
    } else {
      scope = if_nametoindex(scopeText.c_str());
      if (scope == 0) return false;
    }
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
    if (j - i > runLen) {
      runStart = i;
      runLen = j - i;
    }
    i = j;
  }
  std::string out;
  for (int i = 0; i < 8;) {
    if (i == runStart) {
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
  for (uint8_t& b : hi.Bytes) b = 0xFF;
  hi.Bytes[0] = 0xFE;
  hi.Bytes[1] = 0xBF;
  return IPAddrInRange(Addr, MakeIPv6Addr(lo), MakeIPv6Addr(hi));
}

bool IPAddrInRange(const TIPAddr& Addr, const TIPAddr& Lo, const TIPAddr& Hi) {
  if (Addr.Family != Lo.Family || Addr.Family != Hi.Family) return false;
  const size_t n = Addr.Family == atIPv4 ? 4 : 16;
  return CompareBytes(Lo.V6.Bytes, Addr.V6.Bytes, n) <= 0 && CompareBytes(Addr.V6.Bytes, Hi.V6.Bytes, n) <= 0;
}
