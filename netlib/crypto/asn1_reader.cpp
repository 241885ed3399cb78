// Value readers of matched ASN.1 elements: octets, unsigned integers, object identifiers, times, Booleans
// and text, and the character-set tests of the string types.
#include "base/format.h"
#include "base/hex.h"
#include "netlib/crypto/asn1.h"
#include "netlib/crypto/bytes.h"
#include "netlib/crypto/functions.h"
#include "netlib/crypto/internal/asn1_checks.h"
#include "netlib/crypto/support.h"

#include <time.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

using asn1_checks::AddPosition;
using asn1_checks::RaiseInvalid;
// Turns the content octets of a matched ASN.1 element into C++ values: raw bytes, unsigned
// integers, dotted identifiers, dates, Booleans and text. The node functions at the end climb to
// the root for the source buffer and hand it, with the node's data, to a typed reader, which gets
// its octets through ReadContent. ReadContent chooses between a value stored in the element and
// the source buffer, and checks the range before it copies. AsText and AsString call each other
// for the types the other one decodes. Strict decoders raise on malformed content, while AsString
// replaces bad bytes of single-byte text with U+FFFD.
[[noreturn]] void RaiseCannotConvert() { throw EVantroCryptoError(seCannotConvert); }
[[noreturn]] void RaiseTooLarge() {
  throw EVantroCryptoError(seInternalError, "ASN.1 value is too large for this platform");
}
[[noreturn]] void RaiseTextTooLarge() {
  throw EVantroCryptoError(seInternalError, "ASN.1 text value is too large for this platform");
}

// The whole content of an element.
TBytes Content(const TBytes* Source, const TVantroCryptoLexemData& Data) {
  if (Data.Length < 0) RaiseTooLarge();
  TBytes out(static_cast<size_t>(Data.Length));
  TVantroCryptoASN1Reader::ReadContent(Source, Data, 0, out.data(), Data.Length);
  return out;
}

// Code points above U+FFFF take a surrogate pair: the 20 bits left after subtracting 0x10000 are
// split ten and ten. U+1F600 leaves 0xF600, so the units are 0xD83D and 0xDE00. The caller must
// pass a value up to U+10FFFF that is no surrogate, as nothing is checked here.
void AppendUtf16(std::u16string& Out, uint32_t CodePoint) {
  if (CodePoint > 0xFFFF) {
    CodePoint -= 0x10000;
    Out.push_back(static_cast<char16_t>(0xD800 + (CodePoint >> 10)));
    Out.push_back(static_cast<char16_t>(0xDC00 + (CodePoint & 0x3FF)));
  } else {
    Out.push_back(static_cast<char16_t>(CodePoint));
  }
}

void AppendUtf8(std::string& Out, uint32_t C) {
  if (C < 0x80) {
    Out.push_back(static_cast<char>(C));
  } else if (C < 0x800) {
    Out.push_back(static_cast<char>(0xC0 | (C >> 6)));
    Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
  } else if (C < 0x10000) {
    Out.push_back(static_cast<char>(0xE0 | (C >> 12)));
    Out.push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
  } else {
    Out.push_back(static_cast<char>(0xF0 | (C >> 18)));
    Out.push_back(static_cast<char>(0x80 | ((C >> 12) & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
  }
}

// The length of the well-formed UTF-8 sequence at P (Unicode's table of well-formed byte sequences), 0 when
// the bytes there are not one.
size_t Utf8SequenceLength(const uint8_t* P, size_t N) {
  // Reads the lead byte before looking at N, so callers must pass at least one byte.
  const uint8_t b0 = P[0];
  if (b0 < 0x80) return 1;
  size_t len;
  uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    // The second byte's range narrows for four lead bytes: after E0 and F0 to refuse overlong
    // forms, after ED to refuse the surrogates U+D800 to U+DFFF, after F4 to refuse values above
    // U+10FFFF.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (N < len) return 0;
  if (P[1] < lo || P[1] > hi) return 0;
  for (size_t i = 2; i < len; ++i)
    if (P[i] < 0x80 || P[i] > 0xBF) return 0;
  return len;
}

// Len must come from Utf8SequenceLength for the same bytes; the masks only strip the marker bits
// and would hide a bad sequence.
uint32_t Utf8CodePoint(const uint8_t* P, size_t Len) {
  switch (Len) {
    case 1:
      return P[0];
    case 2:
      return (static_cast<uint32_t>(P[0] & 0x1F) << 6) | (P[1] & 0x3F);
    case 3:
      return (static_cast<uint32_t>(P[0] & 0x0F) << 12) | (static_cast<uint32_t>(P[1] & 0x3F) << 6) |
             (P[2] & 0x3F);
    default:
      return (static_cast<uint32_t>(P[0] & 0x07) << 18) | (static_cast<uint32_t>(P[1] & 0x3F) << 12) |
             (static_cast<uint32_t>(P[2] & 0x3F) << 6) | (P[3] & 0x3F);
  }
}

// UTF-8 to UTF-16, every ill-formed byte becoming U+FFFD (the conversion of 8-bit text in the process's
// code page, which is UTF-8).
std::u16string Utf8ToUtf16Lenient(const uint8_t* P, size_t N) {
  std::u16string out;
  out.reserve(N);
  size_t i = 0;
  while (i < N) {
    const size_t len = Utf8SequenceLength(P + i, N - i);
    if (len == 0) {
      out.push_back(u'\uFFFD');
      // Only one byte is skipped, so decoding picks up again at the next possible lead byte. E2 82
      // 41 gives U+FFFD twice and then the letter A.
      ++i;
    } else {
      AppendUtf16(out, Utf8CodePoint(P + i, len));
      i += len;
    }
  }
  return out;
}

std::string Utf16ToUtf8(const std::u16string& S) {
  std::string out;
  out.reserve(S.size());
  for (size_t i = 0; i < S.size(); ++i) {
    uint32_t c = S[i];
    // A high surrogate counts as half of a pair only with a low one right behind it; the index
    // then moves over both. A lone surrogate falls to the next branch and becomes U+FFFD, since
    // UTF-8 cannot carry it.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < S.size() && S[i + 1] >= 0xDC00 && S[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (S[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

// One subidentifier of an object identifier, base 128, most significant group first.
uint64_t ReadOidArc(const TBytes& C, size_t& P) {
  // A leading 0x80 adds only zero bits, so it is a padded form and refused; this keeps one
  // encoding per value.
  if (C[P] == 0x80) RaiseInvalid();
  uint64_t v = 0;
  for (;;) {
    if (P >= C.size()) RaiseInvalid();
    const uint8_t o = C[P++];
    // The next shift adds seven bits, so a value of 2^57 or more would lose its top bits in 64.
    if (v > (uint64_t{1} << 57) - 1) RaiseInvalid();
    v = (v << 7) | (o & 0x7F);
    if (!(o & 0x80)) return v;
  }
}

int DecimalDigits(uint64_t V) {
  int n = 1;
  while (V >= 10) {
    V /= 10;
    ++n;
  }
  return n;
}

// Walks the arcs; with Out null only measures the text.
int64_t ScanOid(const TBytes& C, std::string* Out) {
  int64_t length = 0;
  size_t p = 0;
  bool first = true;
  while (p < C.size()) {
    uint64_t v = ReadOidArc(C, p);
    if (first) {
      uint64_t top;
      // The first subidentifier packs two arcs as 40 * top + second, and only top arc 2 may have a
      // second arc of 40 or more. 42 gives 1.2, and 1079 (octets 88 37) gives 2.999.
      if (v >= 80) {
        top = 2;
        v -= 80;
      } else if (v >= 40) {
        top = 1;
        v -= 40;
      } else {
        top = 0;
      }
      length = AddPosition(length, DecimalDigits(top) + 1);
      if (Out) {
        *Out += std::to_string(top);
        Out->push_back('.');
      }
      first = false;
    } else {
      length = AddPosition(length, 1);
      if (Out) Out->push_back('.');
    }
    length = AddPosition(length, DecimalDigits(v));
    if (Out) *Out += std::to_string(v);
  }
  return length;
}

bool IsValidBmp(const TBytes& B) {
  if (B.size() % 2) return false;
  for (size_t i = 0; i < B.size(); i += 2) {
    const unsigned u = (static_cast<unsigned>(B[i]) << 8) | B[i + 1];
    if (u >= 0xD800 && u <= 0xDFFF) return false;
  }
  return true;
}

}  // namespace

// Copies Count octets from Offset within the content. Octets stored in Data.Value win over the
// source; otherwise the content starts HeaderLength octets after Data.Offset in Source. Buffer
// must have room for Count octets. An empty read succeeds before the source is looked at, so an
// element without content needs no buffer.
void TVantroCryptoASN1Reader::ReadContent(const TBytes* Source, const TVantroCryptoLexemData& Data,
                                          int64_t Offset, uint8_t* Buffer, int64_t Count) {
  if (Offset < 0 || Count < 0) RaiseInvalid();
  if (Count == 0) return;
  if (!Data.Value.empty()) {
    if (AddPosition(Offset, Count) > static_cast<int64_t>(Data.Value.size())) RaiseInvalid();
    std::memcpy(Buffer, Data.Value.data() + Offset, static_cast<size_t>(Count));
    return;
  }
  if (!Source) throw EVantroCryptoError(seInvalidInputArgs);
  if (AddPosition(Offset, Count) > Data.Length) RaiseInvalid();
  const int64_t at = AddPosition(AddPosition(Data.Offset, Data.HeaderLength), Offset);
  if (AddPosition(at, Count) > static_cast<int64_t>(Source->size()))
    throw EVantroCryptoError(seInvalidDataFormat, "Stream read error");
  std::memcpy(Buffer, Source->data() + at, static_cast<size_t>(Count));
}

TBytes TVantroCryptoASN1Reader::AsBytes(const TBytes* Source, const TVantroCryptoLexemData& Data) {
  if (Data.Length < 0) RaiseTooLarge();
  // The first content octet of a BIT STRING counts the unused bits and is not part of the value.
  // 00 A5 gives A5; without any content the general path returns an empty array.
  if (Data.DataType == dtBit && Data.Length >= 1) {
    TBytes out(static_cast<size_t>(Data.Length - 1));
    ReadContent(Source, Data, 1, out.data(), Data.Length - 1);
    return out;
  }
  return Content(Source, Data);
}

TBytes TVantroCryptoASN1Reader::AsUnsignedInteger(const TBytes* Source, const TVantroCryptoLexemData& Data) {
  if (Data.DataType != dtInteger) RaiseCannotConvert();
  if (Data.Length == 0) RaiseInvalid();
  TBytes c = Content(Source, Data);
  if (c[0] >= 0x80) RaiseInvalid();
  // A zero octet in front is allowed only where it keeps the number positive: 00 80 is 128, while
  // 00 7F is a padded 7F and refused.
  if (c.size() >= 2 && c[0] == 0 && c[1] < 0x80) RaiseInvalid();
  // The loop stops before the last octet, so zero stays the single octet 00.
  size_t skip = 0;
  while (skip + 1 < c.size() && c[skip] == 0) ++skip;
  if (skip) {
    TBytes out(c.begin() + static_cast<std::ptrdiff_t>(skip), c.end());
    // The value may be part of a private key, so the longer copy is wiped before it is freed.
    WipeBytes(c);
    return out;
  }
  return c;
}

std::string TVantroCryptoASN1Reader::AsOid(const TBytes* Source, const TVantroCryptoLexemData& Data) {
  if (Data.DataType != dtObjectIdentifier) RaiseCannotConvert();
  if (Data.Length == 0) return std::string();
  const TBytes c = Content(Source, Data);
  const int64_t length = ScanOid(c, nullptr);
  std::string out;
  out.reserve(static_cast<size_t>(length));
  ScanOid(c, &out);
  return out;
}

TDateTime TVantroCryptoASN1Reader::AsDateTime(const TBytes* Source, const TVantroCryptoLexemData& Data) {
  if (Data.Length == 0) return 0;
  const bool utc = Data.DataType == dtUTCTime;
  // Just the forms with seconds and a final Z are taken: YYMMDDHHMMSSZ has 13 characters and
  // YYYYMMDDHHMMSSZ has 15. The fixed length also keeps the digit positions below in range.
  if (!((utc && Data.Length == 13) || (Data.DataType == dtGeneralizedTime && Data.Length == 15)))
    RaiseCannotConvert();
  const TBytes c = Content(Source, Data);
  if (c.back() != 'Z') RaiseInvalid();
  for (size_t i = 0; i + 1 < c.size(); ++i)
    if (c[i] < '0' || c[i] > '9') RaiseInvalid();
  auto two = [&](size_t At) { return (c[At] - '0') * 10 + (c[At + 1] - '0'); };
  TDateTimeParts parts;
  size_t p;
  if (utc) {
    const int yy = two(0);
    // Two-digit years cover 1950 to 2049: 49 is 2049 and 50 is 1950.
    parts.Year = yy < 50 ? 2000 + yy : 1900 + yy;
    p = 2;
  } else {
    parts.Year = two(0) * 100 + two(2);
    p = 4;
  }
  parts.Month = two(p);
  parts.Day = two(p + 2);
  parts.Hour = two(p + 4);
  parts.Minute = two(p + 6);
  parts.Second = two(p + 8);
  parts.MilliSecond = 0;
  TDateTime check;
  // timegm silently carries fields that are out of range, such as 31 April into 1 May, so the
  // fields are checked before it sees them.
  if (!TryEncodeDateTime(parts, check)) RaiseInvalid();

  struct tm u {};
  u.tm_year = parts.Year - 1900;
  u.tm_mon = parts.Month - 1;
  u.tm_mday = parts.Day;
  u.tm_hour = parts.Hour;
  u.tm_min = parts.Minute;
  u.tm_sec = parts.Second;
  // -1 is also the valid time one second before 1970, so errno, cleared first, tells failure from
  // that value.
  errno = 0;
  const time_t t = timegm(&u);
  struct tm local {};
  if ((t == static_cast<time_t>(-1) && errno != 0) || !localtime_r(&t, &local)) {
    const int err = errno ? errno : EOVERFLOW;
    throw EVantroCryptoError(
        seCannotConvert, Format("Failed to convert ASN.1 UTC time to local time: %s", {std::strerror(err)}));
  }
  TDateTimeParts lp;
  lp.Year = local.tm_year + 1900;
  lp.Month = local.tm_mon + 1;
  lp.Day = local.tm_mday;
  lp.Hour = local.tm_hour;
  lp.Minute = local.tm_min;
  lp.Second = local.tm_sec;
  TDateTime result;
  if (!TryEncodeDateTime(lp, result))
    throw EVantroCryptoError(seCannotConvert, Format("Failed to convert ASN.1 UTC time to local time: %s",
                                                     {std::strerror(EOVERFLOW)}));
  return result;
}

bool TVantroCryptoASN1Reader::AsBoolean(const TBytes* Source, const TVantroCryptoLexemData& Data) {
  if (Data.DataType != dtBoolean) RaiseCannotConvert();
  if (Data.Length == 0) return false;
  uint8_t b = 0;
  ReadContent(Source, Data, 0, &b, 1);
  return b != 0;
}

std::u16string TVantroCryptoASN1Reader::AsString(const TBytes* Source, const TVantroCryptoLexemData& Data) {
  const TVantroCryptoASN1DataType t = Data.DataType;
  if (t == dtUTF8String) return DecodeUtf8String(Content(Source, Data));
  if (kASN1SingleByteStringTypes.Contains(t)) {
    if (Data.Length > std::numeric_limits<int32_t>::max()) RaiseTextTooLarge();
    const TBytes c = Content(Source, Data);
    return Utf8ToUtf16Lenient(c.data(), c.size());
  }
  if (t == dtUniversalString) return DecodeUniversalString(Content(Source, Data));
  if (t == dtBMPString) return DecodeBmpString(Content(Source, Data));
  // The remaining types take the text form of AsText. AsText hands string types outside the
  // single-byte set back here, so a type added to kASN1StringTypes needs a branch above, or the
  // two would call each other without end.
  const std::string text = AsText(Source, Data);
  return Utf8ToUtf16Lenient(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string TVantroCryptoASN1Reader::AsText(const TBytes* Source, const TVantroCryptoLexemData& Data) {
  const TVantroCryptoASN1DataType t = Data.DataType;
  switch (t) {
    case dtBoolean:
      return AsBoolean(Source, Data) ? "True" : "False";
    case dtInteger:
    case dtEnumerated: {
      if (Data.Length > (int64_t{1} << 62) - 1) RaiseTextTooLarge();
      const TBytes c = Content(Source, Data);
      return HexText(c);
    }
    case dtBit: {
      if (Data.Length > (int64_t{1} << 62) - 1) RaiseTextTooLarge();
      // With fewer than two octets there is at most the unused-bits count, so there are no digits
      // to show.
      if (Data.Length < 2) return std::string();
      const TBytes c = AsBytes(Source, Data);
      return HexText(c);
    }
    case dtNull:
      return std::string();
    case dtObjectIdentifier:
      return AsOid(Source, Data);
    case dtUTCTime:
    case dtGeneralizedTime:
      return DateTimeToText(AsDateTime(Source, Data));
    default: {
      if (kASN1SingleByteStringTypes.Contains(t)) {
        const TBytes c = Content(Source, Data);
        return std::string(c.begin(), c.end());
      }
      if (kASN1StringTypes.Contains(t)) return Utf16ToUtf8(AsString(Source, Data));
      // Two digits and a blank per octet must stay below 2^31 characters: 715827882 * 3 is
      // 2147483646.
      if (Data.Length > 715827882)
        throw EVantroCryptoError(seInternalError, "ASN.1 hexadecimal text is too large for this platform");
      return BytesToHex(Content(Source, Data), " ");
    }
  }
}

std::u16string TVantroCryptoASN1Reader::DecodeUtf8String(const TBytes& Octets) {
  if (!IsWellFormedUtf8(Octets.data(), Octets.size())) RaiseInvalid();
  return Utf8ToUtf16Lenient(Octets.data(), Octets.size());
}

std::u16string TVantroCryptoASN1Reader::DecodeBmpString(const TBytes& Octets) {
  if (!IsValidBmp(Octets)) RaiseInvalid();
  std::u16string out;
  out.reserve(Octets.size() / 2);
  for (size_t i = 0; i < Octets.size(); i += 2)
    out.push_back(static_cast<char16_t>((Octets[i] << 8) | Octets[i + 1]));
  return out;
}

std::u16string TVantroCryptoASN1Reader::DecodeUniversalString(const TBytes& Octets) {
  if (Octets.size() % 4) RaiseInvalid();
  std::u16string out;
  out.reserve(Octets.size() / 4);
  for (size_t i = 0; i < Octets.size(); i += 4) {
    const uint32_t c = (static_cast<uint32_t>(Octets[i]) << 24) |
                       (static_cast<uint32_t>(Octets[i + 1]) << 16) |
                       (static_cast<uint32_t>(Octets[i + 2]) << 8) | Octets[i + 3];
    // AppendUtf16 needs this range: a surrogate would pass through it as a lone unit, and a larger
    // value would give wrong pairs.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) RaiseInvalid();
    AppendUtf16(out, c);
  }
  return out;
}

bool TVantroCryptoASN1Reader::IsWellFormedUtf8(const uint8_t* P, size_t N) {
  size_t i = 0;
  while (i < N) {
    const size_t len = Utf8SequenceLength(P + i, N - i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

bool TVantroCryptoASN1Reader::IsValidStringContent(TVantroCryptoASN1DataType Type, const TBytes& Octets) {
  switch (Type) {
    case dtUTF8String:
      return IsWellFormedUtf8(Octets.data(), Octets.size());
    case dtBMPString:
      return IsValidBmp(Octets);
    case dtNumericString:
      for (uint8_t b : Octets)
        if (!((b >= '0' && b <= '9') || b == ' ')) return false;
      return true;
    case dtPrintableString:
      for (uint8_t b : Octets) {
        const bool ok = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                        std::strchr(" '()+,-./:=?", b) != nullptr;
        // strchr also matches the terminating zero of its list, so a zero octet has to be refused
        // on its own.
        if (!ok || b == 0) return false;
      }
      return true;
    case dtIA5String:
      for (uint8_t b : Octets)
        if (b >= 0x80) return false;
      return true;
    case dtVisibleString:
      for (uint8_t b : Octets)
        if (b < 0x20 || b > 0x7E) return false;
      return true;
    default:
      return true;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Node readers

const TBytes* RootSource(const TVantroCryptoLexemInfo& Node) {
  // The source buffer hangs on the root, so the climb has to end at a root element; a detached
  // node raises. A null Source is passed on, and ReadContent raises on it unless the value is
  // stored in the node or empty.
  const TVantroCryptoLexemInfo* top = &Node;
  while (top->Parent) top = top->Parent;
  const auto* root = dynamic_cast<const TVantroCryptoRootLexemInfo*>(top);
  if (!root) throw EVantroCryptoError(seInvalidInputArgs);
  return root->Source;
}

TBytes GetBytes(const TVantroCryptoLexemInfo& Node) {
  return TVantroCryptoASN1Reader::AsBytes(RootSource(Node), Node.Data);
}
std::u16string GetString(const TVantroCryptoLexemInfo& Node) {
  return TVantroCryptoASN1Reader::AsString(RootSource(Node), Node.Data);
}
std::string GetText(const TVantroCryptoLexemInfo& Node) {
  return TVantroCryptoASN1Reader::AsText(RootSource(Node), Node.Data);
}
TBytes GetUnsignedInteger(const TVantroCryptoLexemInfo& Node) {
  return TVantroCryptoASN1Reader::AsUnsignedInteger(RootSource(Node), Node.Data);
}
std::string GetOid(const TVantroCryptoLexemInfo& Node) {
  return TVantroCryptoASN1Reader::AsOid(RootSource(Node), Node.Data);
}
TDateTime GetDateTime(const TVantroCryptoLexemInfo& Node) {
  return TVantroCryptoASN1Reader::AsDateTime(RootSource(Node), Node.Data);
}
