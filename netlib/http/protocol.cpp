// URL parsing, header list, request serialization and the HTTP/1.x response parser.
#include "netlib/http/protocol.h"

#include "base/format.h"
#include "base/strings.h"
#include "netlib/crypto/base64.h"

#include <algorithm>
#include <cstring>

namespace {

// Turns URL text into its parts, writes a request head from them and decodes the response bytes as
// they arrive. TryParseUrl fills the URL record, Prepare copies it into the request with the
// defaults, and Serialize writes the head. On the way back Feed drives a state machine kept in
// State_: ReadLine gathers lines across calls, DecideBody picks the body framing when the headers
// end, and body bytes are handed out in place. Reset must be given the request's method before its
// response is fed, because a HEAD answer has no body whatever its headers say. The caller loops on
// Feed and calls Finish once the connection closes.
bool IsHexDigit(char C) { return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F'); }

// Precondition: IsHexDigit(C). Anything that is neither a digit nor a lower-case letter is taken
// for 'A' to 'F', so callers test first.
int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return C - 'A' + 10;
}

// Digits only; leading zeros do not count; at most 18 significant digits, so the value fits.
bool ParseDecimal(std::string_view Text, int64_t& Value) {
  // On failure Value may hold the digits read so far, so callers must look at the result before
  // using it.
  Value = 0;
  if (Text.empty()) return false;
  int significant = 0;
  for (char c : Text) {
    // Signs, blanks and prefixes fail too: "+5", "-5" and "0x10" are refused, which keeps ports
    // and body lengths unambiguous.
    if (c < '0' || c > '9') return false;
    if (significant == 0 && c == '0') continue;
    if (++significant > 18) return false;
    Value = Value * 10 + (c - '0');
  }
  return true;
}

// The next comma-separated item of a header value, trimmed, skipping empty items; false at the end.
bool NextListItem(std::string_view Value, size_t& Pos, std::string_view& Item) {
  // Pos ends one past the size, which marks the end for the next call. "a,,b" moves Pos from 0 to
  // 2 (item "a"), to 3 (empty, skipped), to 5 (item "b"); 5 > 4 then ends the list. Item is a view
  // into Value, so that text must outlive it.
  while (Pos <= Value.size()) {
    size_t comma = Value.find(',', Pos);
    if (comma == std::string_view::npos) comma = Value.size();
    Item = Trim(Value.substr(Pos, comma - Pos));
    Pos = comma + 1;
    if (!Item.empty()) return true;
  }
  return false;
}

// Line breaks (and NUL) in a text bound for the header block become blanks.
std::string SanitizeLine(std::string_view Text) {
  std::string out(Text);
  for (char& c : out)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  return out;
}

// The request target as it goes on the request line: blanks, control bytes and bytes outside ASCII are
// percent-encoded, so nothing in a path or query can end the line or the request early.
std::string EncodeTarget(std::string_view Target) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(Target.size());
  for (char ch : Target) {
    // Needed before the comparison and the shift: where char is signed, a byte above 127 would be
    // negative and index outside kHex.
    const auto b = static_cast<uint8_t>(ch);
    // "%" itself passes through, so escapes already in the URL are not escaped twice. A byte 0xC3
    // becomes "%C3".
    if (b <= 32 || b >= 127) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

// Name and value are both sanitized, so a value such as "a\r\nB: c" stays on its own line as "a
// B: c" and cannot add a header.
void AddLine(std::string& Out, std::string_view Name, std::string_view Value) {
  Out += SanitizeLine(Name);
  Out += ": ";
  Out += SanitizeLine(Value);
  Out += "\r\n";
}

// A byte that may stand in a zone once it is decoded: visible ASCII that cannot end or split the
// bracketed literal, the authority or the path.
bool IsZoneByte(char C) {
  const auto b = static_cast<uint8_t>(C);
  if (b <= 32 || b >= 127) return false;
  return std::string_view("[]/?#@%").find(C) == std::string_view::npos;
}

// The zone after the "%" of a bracketed IPv6 literal. The standard form escapes the "%" itself ("%25eth0",
// its zone percent-decoded); the plain form ("%eth0", "%3") is taken as it is. "%25" with nothing after it is
// the plain zone "25", interface 25. The zone must not be empty and holds only visible bytes that cannot
// end the literal.
bool ParseZone(std::string_view Text, std::string& Zone) {
  Zone.clear();
  // More than two characters are required, so that a bare "25" falls through to the plain form.
  // "25eth0" gives "eth0", and "253" gives "3", not interface 253.
  if (Text.size() > 2 && Text.substr(0, 2) == "25") {
    const std::string_view encoded = Text.substr(2);
    for (size_t i = 0; i < encoded.size(); ++i) {
      if (encoded[i] == '%') {
        // Both hex digits must be there; a stray or cut-off "%" makes the zone invalid, whereas
        // PercentDecode would keep it as text.
        if (i + 2 >= encoded.size() || !IsHexDigit(encoded[i + 1]) || !IsHexDigit(encoded[i + 2]))
          return false;
        Zone += static_cast<char>(HexValue(encoded[i + 1]) * 16 + HexValue(encoded[i + 2]));
        i += 2;
      } else {
        Zone += encoded[i];
      }
    }
  } else {
    Zone = std::string(Text);
  }
  // Length and bytes are checked on the decoded zone, so an escape cannot bring in what the plain
  // form forbids: "25a%2Fb" decodes to "a/b" and fails on the slash.
  if (Zone.empty() || Zone.size() > 64) return false;
  for (char c : Zone)
    if (!IsZoneByte(c)) return false;
  return true;
}
}  // namespace

// The result 0 doubles as "unknown scheme"; TryParseUrl relies on it to refuse everything but http
// and https.
uint16_t DefaultPortForScheme(std::string_view Scheme) {
  if (SameText(Scheme, "http")) return 80;
  if (SameText(Scheme, "https")) return 443;
  return 0;
}

// Lenient: a "%" without two hex digits after it is copied as it stands, so "50%" stays "50%"
// while "a%20b" becomes "a b". The result may hold any byte, control bytes included.
std::string PercentDecode(std::string_view Text) {
  if (Text.find('%') == std::string_view::npos) return std::string(Text);
  std::string out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '%' && i + 2 < Text.size() && IsHexDigit(Text[i + 1]) && IsHexDigit(Text[i + 2])) {
      out += static_cast<char>(HexValue(Text[i + 1]) * 16 + HexValue(Text[i + 2]));
      i += 2;
    } else {
      out += Text[i];
    }
  }
  return out;
}

// Works on a local record and moves it to Url only at the end, so a failed parse leaves Url in its
// default state, never half filled.
bool TryParseUrl(std::string_view Text, TVantroUrl& Url) {
  Url = TVantroUrl{};
  for (char c : Text)
    if (static_cast<uint8_t>(c) < 32 || c == 127) return false;
  const size_t sep = Text.find("://");
  if (sep == std::string_view::npos || sep == 0) return false;
  TVantroUrl u;
  u.Scheme = LowerCase(Text.substr(0, sep));
  if (DefaultPortForScheme(u.Scheme) == 0) return false;
  const size_t authStart = sep + 3;
  size_t authEnd = Text.find_first_of("/?#", authStart);
  if (authEnd == std::string_view::npos) authEnd = Text.size();
  std::string_view authority = Text.substr(authStart, authEnd - authStart);
  if (authority.find(' ') != std::string_view::npos) return false;

  std::string_view path = Text.substr(authEnd);
  // The fragment is dropped here, since it is not part of what a request sends.
  if (const size_t hash = path.find('#'); hash != std::string_view::npos) path = path.substr(0, hash);
  std::string pq;
  if (path.empty() || path.front() == '?') pq = "/";
  for (char c : path) {
    if (c == ' ')
      pq += "%20";
    else
      pq += c;
  }
  u.PathAndQuery = std::move(pq);

  std::string_view hostPart = authority;
  // The last "@" separates the host, so an unescaped "@" in the user part is tolerated: "a@b:c@h"
  // gives user "a@b", password "c" and host "h".
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    hostPart = authority.substr(at + 1);
    const std::string_view userInfo = authority.substr(0, at);
    // Split at the first colon and before decoding: a password may contain colons, and an escaped
    // "%3A" in the user name is not mistaken for the separator.
    const size_t colon = userInfo.find(':');
    if (colon == std::string_view::npos) {
      u.User = PercentDecode(userInfo);
    } else {
      u.User = PercentDecode(userInfo.substr(0, colon));
      u.Password = PercentDecode(userInfo.substr(colon + 1));
    }
  }

  std::string_view portText;
  bool hasPort = false;
  if (!hostPart.empty() && hostPart.front() == '[') {
    const size_t close = hostPart.find(']');
    // A closing bracket at index 1 would mean an empty literal, "[]".
    if (close == std::string_view::npos || close < 2) return false;
    const std::string_view literal = hostPart.substr(1, close - 1);
    const size_t percent = literal.find('%');
    if (percent == std::string_view::npos) {
      u.Host = std::string(literal);
    } else if (!ParseZone(literal.substr(percent + 1), u.Zone) ||
               literal.substr(0, percent).find(':') == std::string_view::npos) {
      return false;
    } else {
      u.Host = std::string(literal.substr(0, percent));
    }
    u.IsIPv6 = true;
    const std::string_view after = hostPart.substr(close + 1);
    if (!after.empty()) {
      // Only a port may follow the closing bracket.
      if (after.front() != ':') return false;
      hasPort = true;
      portText = after.substr(1);
    }
  } else {
    // An IPv6 address without brackets fails through this split: "fe80::1" yields host "fe80" and
    // port text ":1", which is not a number, and "::1" yields an empty host.
    const size_t colon = hostPart.find(':');
    if (colon == std::string_view::npos) {
      u.Host = std::string(hostPart);
    } else {
      u.Host = std::string(hostPart.substr(0, colon));
      hasPort = true;
      portText = hostPart.substr(colon + 1);
    }
  }
  if (u.Host.empty()) return false;
  if (!hasPort) {
    u.Port = DefaultPortForScheme(u.Scheme);
  } else {
    int64_t port = 0;
    // A colon with nothing after it is refused as well, since the empty text is no number; it does
    // not fall back to the default port. "080" is accepted as 80.
    if (!ParseDecimal(portText, port) || port < 1 || port > 65535) return false;
    u.Port = static_cast<uint16_t>(port);
  }
  Url = std::move(u);
  return true;
}

// Writes the zone in the escaped form that ParseZone reads back to the same value. Even zone "25"
// survives: it is written as "%2525", whose text after the first "%" is "2525" and decodes to
// "25".
std::string UrlAuthorityWithZone(const TVantroUrl& Url) {
  if (Url.Zone.empty()) return UrlAuthority(Url);
  std::string out = "[" + Url.Host + "%25";
  for (char c : Url.Zone) {
    if (IsZoneByte(c) && c != '%') {
      out += c;
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[static_cast<uint8_t>(c) >> 4];
      out += kHex[static_cast<uint8_t>(c) & 15];
    }
  }
  out += ']';
  if (Url.Port != DefaultPortForScheme(Url.Scheme)) {
    out += ':';
    out += std::to_string(Url.Port);
  }
  return out;
}

// Leaves the zone out, and Serialize uses it for the Host header: a zone names an interface of
// this machine and means nothing to the server. The port appears only when it differs from the
// scheme's default.
std::string UrlAuthority(const TVantroUrl& Url) {
  std::string out;
  out.reserve(Url.Host.size() + 8);
  if (Url.IsIPv6) out += '[';
  out += Url.Host;
  if (Url.IsIPv6) out += ']';
  if (Url.Port != DefaultPortForScheme(Url.Scheme)) {
    out += ':';
    out += std::to_string(Url.Port);
  }
  return out;
}

std::string RedactUrl(std::string_view Text) {
  const size_t sep = Text.find("://");
  const size_t start = sep == std::string_view::npos ? 0 : sep + 3;
  size_t end = Text.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = Text.size();
  const size_t at = Text.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::string(Text);
  return std::string(Text.substr(0, start)) + "***" + std::string(Text.substr(start + at));
}

// ---- Header list

TVantroHttpHeaders& TVantroHttpHeaders::Add(std::string_view Name, std::string_view Value) {
  // Requests room for 8 entries at first, then 24, then 56, as the list fills up.
  if (Items_.size() == Items_.capacity()) Items_.reserve(Items_.size() * 2 + 8);
  Items_.push_back(TVantroHttpHeaderItem{std::string(Name), std::string(Value)});
  return *this;
}

int TVantroHttpHeaders::IndexOf(std::string_view Name) const {
  for (size_t i = 0; i < Items_.size(); ++i)
    if (SameText(Items_[i].Name, Name)) return static_cast<int>(i);
  return -1;
}

// Returns the first match only, and an empty text both for a missing header and for an empty one;
// Has or IndexOf tells these apart.
std::string TVantroHttpHeaders::GetValue(std::string_view Name) const {
  const int i = IndexOf(Name);
  return i < 0 ? std::string() : Items_[static_cast<size_t>(i)].Value;
}

// Joins repeated fields in order with ", ", as HTTP allows for list-valued headers, so
// "Content-Length: 5" sent twice reads "5, 5" and DecideBody can compare the values.
std::string TVantroHttpHeaders::GetJoined(std::string_view Name) const {
  std::string out;
  bool first = true;
  for (const auto& item : Items_) {
    if (!SameText(item.Name, Name)) continue;
    if (!first) out += ", ";
    out += item.Value;
    first = false;
  }
  return out;
}

// Compares whole list items, ignoring case, so "Keep-Alive, Upgrade" contains "keep-alive" but
// "not-close" does not contain "close".
bool TVantroHttpHeaders::HasToken(std::string_view Name, std::string_view Token) const {
  const std::string joined = GetJoined(Name);
  size_t pos = 0;
  std::string_view item;
  while (NextListItem(joined, pos, item))
    if (SameText(item, Token)) return true;
  return false;
}

// A folded line extends the value added last, joined by a single blank. False means there is no
// header to extend, which ParseHeaderLine turns into a failure.
bool TVantroHttpHeaders::AppendContinuation(std::string_view Line) {
  if (Items_.empty()) return false;
  std::string& value = Items_.back().Value;
  const std::string_view add = Trim(Line);
  if (value.empty()) {
    value = std::string(add);
  } else {
    value += ' ';
    value += add;
  }
  return true;
}

// ---- Request

void TVantroHttpRequest::SetCredentials(const std::string& DefaultUser, const std::string& DefaultPassword) {
  // User and password are taken from the same source. A URL with a user but no password therefore
  // sends an empty password, never the default one.
  const bool fromUrl = !Url.User.empty();
  User = fromUrl ? Url.User : DefaultUser;
  Password = fromUrl ? Url.Password : DefaultPassword;
}

// Replaces everything but Headers, so headers added beforehand survive and override the defaults
// in Serialize.
TBytes TVantroHttpRequest::Prepare(const std::string& Method, const TVantroUrl& Url, int64_t ContentLength,
                                   bool KeepAlive, const TVantroHttpRequestDefaults& Defaults) {
  this->Method = Method;
  this->Url = Url;
  this->ContentLength = ContentLength;
  this->KeepAlive = KeepAlive;
  UserAgent = Defaults.UserAgent;
  ContentType = Defaults.ContentType;
  // Must follow the assignment of the Url member, because SetCredentials reads the user from
  // there.
  SetCredentials(Defaults.User, Defaults.Password);
  return Serialize();
}

// Produces the head only; body bytes are not included, ContentLength merely announces them. Each
// default line is skipped when Headers holds that name, and the caller's headers are written last,
// so no default appears twice.
TBytes TVantroHttpRequest::Serialize() const {
  std::string out;
  out += Method.empty() ? std::string("GET") : SanitizeLine(Method);
  out += ' ';
  out += EncodeTarget(Url.PathAndQuery.empty() ? std::string_view("/") : std::string_view(Url.PathAndQuery));
  out += " HTTP/1.1\r\n";
  if (!Headers.Has("Host")) AddLine(out, "Host", UrlAuthority(Url));
  if (!Headers.Has("Connection")) AddLine(out, "Connection", KeepAlive ? "keep-alive" : "close");
  if (!UserAgent.empty() && !Headers.Has("User-Agent")) AddLine(out, "User-Agent", UserAgent);
  if (!ContentType.empty() && ContentLength > 0 && !Headers.Has("Content-Type"))
    AddLine(out, "Content-Type", ContentType);
  // These methods announce their length even when it is 0, so that the server does not wait for a
  // body or refuse the request for lack of a length.
  const bool bodyMethod = SameText(Method, "POST") || SameText(Method, "PUT") || SameText(Method, "PATCH");
  if ((ContentLength > 0 || bodyMethod) && !Headers.Has("Content-Length"))
    AddLine(out, "Content-Length", std::to_string(ContentLength));
  if (!User.empty() && !Headers.Has("Authorization"))
    AddLine(out, "Authorization", "Basic " + Base64EncodeText(User + ":" + Password));
  for (int i = 0; i < Headers.Count(); ++i) AddLine(out, Headers.NameAt(i), Headers.ValueAt(i));
  out += "\r\n";
  return TBytes(out.begin(), out.end());
}

// ---- Response parser

TVantroHttpResponseParser::TVantroHttpResponseParser() { Reset("GET"); }

// Clears the state of one response but leaves the limits, such as MaxLineLength and MaxBodySize,
// as the caller set them.
void TVantroHttpResponseParser::Reset(std::string_view Method) {
  State_ = 0;
  Headers_.Clear();
  LineBuffer_.clear();
  Version_ = 0;
  StatusCode_ = 0;
  ReasonPhrase_.clear();
  Method_ = std::string(Method);
  BodyMode_ = 0;
  Remaining_ = 0;
  BodyReceived_ = 0;
  HeaderBytes_ = 0;
  KeepAlive_ = false;
  ErrorText_.clear();
  BodyData_ = nullptr;
  BodyLength_ = 0;
}

void TVantroHttpResponseParser::Fail(const std::string& Text) {
  // The first failure keeps its text; later ones cannot overwrite the cause.
  if (State_ != 9) ErrorText_ = Text;
  State_ = 9;
  KeepAlive_ = false;
}

TVantroHttpResponseParser::TLineResult TVantroHttpResponseParser::ReadLine(const uint8_t* Data, size_t Size,
                                                                           size_t& Pos, std::string& Line) {
  const size_t avail = Size - Pos;
  const uint8_t* start = Data + Pos;
  // An empty buffer skips the search, as Data may then be null.
  const void* lf = avail == 0 ? nullptr : std::memchr(start, '\n', avail);
  const size_t limit = MaxLineLength > 0 ? static_cast<size_t>(MaxLineLength) : SIZE_MAX;
  if (lf == nullptr) {
    // Checked before buffering, so a line that never ends cannot grow LineBuffer_ past the limit.
    // A CR before the line feed counts towards the length.
    if (LineBuffer_.size() + avail > limit) {
      Fail(Format("header line exceeds %d bytes", {MaxLineLength}));
      return lrFailed;
    }
    // The partial line is kept and all input consumed; the next call continues it. "HTTP/1.1 2"
    // followed by "00 OK\r\n" gives one line.
    LineBuffer_.append(reinterpret_cast<const char*>(start), avail);
    Pos = Size;
    return lrMore;
  }
  const size_t n = static_cast<size_t>(static_cast<const uint8_t*>(lf) - start);
  if (LineBuffer_.size() + n > limit) {
    Fail(Format("header line exceeds %d bytes", {MaxLineLength}));
    return lrFailed;
  }
  // Counts the line feed too, and counts a line once, when it is complete. Together with the
  // resets elsewhere this limits one header block, one chunk line or the trailers.
  HeaderBytes_ += static_cast<int64_t>(LineBuffer_.size() + n + 1);
  if (MaxHeaderBytes > 0 && HeaderBytes_ > MaxHeaderBytes) {
    Fail(Format("header block exceeds %d bytes", {MaxHeaderBytes}));
    return lrFailed;
  }
  Line = std::move(LineBuffer_);
  LineBuffer_.clear();
  Line.append(reinterpret_cast<const char*>(start), n);
  // A bare line feed ends a line as well; only one CR is removed.
  if (!Line.empty() && Line.back() == '\r') Line.pop_back();
  Pos += n + 1;
  return lrLine;
}

bool TVantroHttpResponseParser::ParseStatusLine(std::string_view Line) {
  if (Line.size() < 7 || Line.substr(0, 7) != "HTTP/1.") {
    Fail("not an HTTP/1.x response");
    return false;
  }
  if (Line.size() >= 8 && Line[7] == '0') {
    // Version_ is 1 for HTTP/1.0 and 2 for HTTP/1.1; DecideBody picks the keep-alive default by
    // it.
    Version_ = 1;
  } else if (Line.size() >= 8 && Line[7] == '1') {
    Version_ = 2;
  } else if (Line.size() >= 8) {
    Fail("unsupported HTTP version");
    return false;
  }
  // The shortest valid line has 12 characters, as in "HTTP/1.1 200"; the reason phrase may be
  // missing.
  if (Line.size() <= 11 || Line[8] != ' ') {
    Fail("malformed status line");
    return false;
  }
  size_t i = 8;
  while (i < Line.size() && Line[i] == ' ') ++i;
  // Checked again because extra blanks before the code are skipped and may have used up the length
  // tested above.
  if (Line.size() - i < 3) {
    Fail("malformed status code");
    return false;
  }
  int code = 0;
  for (size_t k = 0; k < 3; ++k) {
    const char c = Line[i + k];
    if (c < '0' || c > '9') {
      Fail("malformed status code");
      return false;
    }
    code = code * 10 + (c - '0');
  }
  // A fourth digit would otherwise slip into the reason phrase: "2000 OK" is refused, not read as
  // 200.
  if (i + 3 < Line.size() && Line[i + 3] >= '0' && Line[i + 3] <= '9') {
    Fail("malformed status code");
    return false;
  }
  StatusCode_ = code;
  ReasonPhrase_ = std::string(Trim(Line.substr(i + 3)));
  return true;
}

// Line must not be empty, since its first character is read at once; Feed handles empty lines
// itself.
bool TVantroHttpResponseParser::ParseHeaderLine(std::string_view Line) {
  if (Line.front() == ' ' || Line.front() == '\t') {
    if (!Headers_.AppendContinuation(Line)) {
      Fail("continuation line before any header");
      return false;
    }
    return true;
  }
  if (Headers_.Count() >= MaxHeaderCount) {
    Fail(Format("more than %d header fields", {MaxHeaderCount}));
    return false;
  }
  const size_t colon = Line.find(':');
  if (colon == std::string_view::npos || colon < 1) return true;  // not a field: ignored
  const std::string_view name = Trim(Line.substr(0, colon));
  if (name.empty()) return true;
  // Blanks before the colon are trimmed for other fields, but on these two they leave it open
  // whether the field counts, and the body's end depends on the answer.
  const auto before = static_cast<uint8_t>(Line[colon - 1]);
  if ((before <= 32 || before == 127) &&
      (SameText(name, "Content-Length") || SameText(name, "Transfer-Encoding"))) {
    Fail("whitespace before the colon on " + std::string(name));
    return false;
  }
  Headers_.Add(name, Trim(Line.substr(colon + 1)));
  return true;
}

// Chooses the framing in a fixed order: interim response, no body by rule, chunked,
// Content-Length, and last everything up to the close. BodyMode_ becomes 0 for none, 1 for a
// length, 2 for chunked and 3 for until close.
void TVantroHttpResponseParser::DecideBody() {
  // 101 is excluded because no further HTTP response follows it; it completes below and the
  // connection then belongs to the new protocol.
  if (StatusCode_ >= 100 && StatusCode_ <= 199 && StatusCode_ != 101) {
    Headers_.Clear();  // an interim response: the real one follows
    HeaderBytes_ = 0;
    State_ = 0;
    return;
  }
  // HTTP/1.0 closes unless told otherwise, HTTP/1.1 stays open unless told otherwise.
  KeepAlive_ = Version_ == 1 ? Headers_.HasToken("Connection", "keep-alive")
                             : !Headers_.HasToken("Connection", "close");
  // Comes before the length headers are looked at: a HEAD or 304 answer may carry a Content-Length
  // for a body that is not sent, and waiting for it would hang.
  if (SameText(Method_, "HEAD") || StatusCode_ == 204 || StatusCode_ == 304 || StatusCode_ < 200) {
    BodyMode_ = 0;
    State_ = 8;
    if (StatusCode_ == 101) KeepAlive_ = false;
    return;
  }
  if (Headers_.Has("Transfer-Encoding")) {
    // Only chunked is decoded; a body under any other coding (gzip, deflate, ...) would be handed out still
    // encoded as if it were the body, so such a response is refused.
    const std::string joined = Headers_.GetJoined("Transfer-Encoding");
    size_t pos = 0;
    std::string_view item;
    int chunked = 0;
    while (NextListItem(joined, pos, item)) {
      if (!SameText(item, "chunked")) {
        Fail("unsupported transfer coding " + std::string(item));
        return;
      }
      ++chunked;
    }
    if (chunked != 1) {
      Fail(chunked == 0 ? "empty Transfer-Encoding" : "transfer coding chunked applied more than once");
      return;
    }
    BodyMode_ = 2;
    State_ = 4;
    HeaderBytes_ = 0;
    // Chunked wins over a length, but two framings in one response leave doubt about where it
    // ends, so the connection is not reused.
    if (Headers_.Has("Content-Length")) KeepAlive_ = false;
    return;
  }
  if (Headers_.Has("Content-Length")) {
    const std::string joined = Headers_.GetJoined("Content-Length");
    size_t pos = 0;
    std::string_view item;
    bool any = false;
    int64_t length = 0;
    while (NextListItem(joined, pos, item)) {
      int64_t v = 0;
      if (!ParseDecimal(item, v)) {
        Fail("malformed Content-Length");
        return;
      }
      // Equal repeats are accepted, "5, 5" as 5; "5, 6" fails because either value could misplace
      // the end of the body.
      if (any && v != length) {
        Fail("conflicting Content-Length values");
        return;
      }
      length = v;
      any = true;
    }
    if (!any) {
      Fail("empty Content-Length");
      return;
    }
    // Refuses by the announced size before any body byte is read. HandOut applies the same limit
    // to bodies without a known length.
    if (MaxBodySize > 0 && length > MaxBodySize) {
      Fail(Format("Content-Length exceeds %d bytes", {static_cast<long long>(MaxBodySize)}));
      return;
    }
    BodyMode_ = 1;
    Remaining_ = length;
    State_ = length == 0 ? 8 : 2;
    return;
  }
  // Without either header only the close marks the end, so the connection cannot be used again.
  BodyMode_ = 3;
  State_ = 3;
  KeepAlive_ = false;
}

// Nothing is copied: BodyData_ points into the buffer passed to Feed and must be used before that
// buffer changes or Feed is called again. Over the limit, the piece is not handed out at all.
void TVantroHttpResponseParser::HandOut(const uint8_t* Data, size_t Count) {
  BodyReceived_ += static_cast<int64_t>(Count);
  if (MaxBodySize > 0 && BodyReceived_ > MaxBodySize) {
    Fail(Format("body exceeds %d bytes", {static_cast<long long>(MaxBodySize)}));
    return;
  }
  BodyData_ = Data;
  BodyLength_ = Count;
}

// Returns at each event, so the caller must advance by Consumed and call again until it gets
// need-more, complete or failed. The last body bytes are reported as body data; only the next
// call, even one without new input, reports completion.
uint8_t TVantroHttpResponseParser::Feed(const uint8_t* Data, size_t Size, size_t& Consumed) {
  size_t pos = 0;
  BodyData_ = nullptr;
  BodyLength_ = 0;
  std::string line;
  for (;;) {
    // States: 0 status line, 1 headers, 2 body by length, 3 body until close, 4 chunk size, 5
    // chunk data, 6 line break after a chunk, 7 trailers, 8 complete, 9 failed.
    switch (State_) {
      case 0:
      case 1:
      case 4:
      case 6:
      case 7: {
        const TLineResult r = ReadLine(Data, Size, pos, line);
        if (r == lrMore) {
          Consumed = pos;
          return kHttpNeedMore;
        }
        // Leaves the switch only; the loop comes round with state 9 and returns the failure from
        // the default case.
        if (r == lrFailed) break;
        if (State_ == 0) {
          // Empty lines before the status line are skipped.
          if (!line.empty() && ParseStatusLine(line)) State_ = 1;
        } else if (State_ == 1) {
          if (!line.empty()) {
            // The result can be ignored because a failure has already set state 9, which the next
            // round reports.
            ParseHeaderLine(line);
          } else {
            DecideBody();
            // State 0 means an interim response was dropped, so the loop goes on to the next
            // status line without reporting headers.
            if (State_ != 0 && State_ != 9) {
              Consumed = pos;
              return kHttpHeadersDone;
            }
          }
        } else if (State_ == 4) {
          std::string_view size = line;
          // Chunk extensions are cut off: "1A;x=y" gives "1A", a chunk of 26 bytes.
          if (const size_t semi = size.find(';'); semi != std::string_view::npos) size = size.substr(0, semi);
          size = Trim(size);
          // At most 15 hexadecimal digits, so the value always fits.
          bool ok = !size.empty() && size.size() <= 15;
          int64_t v = 0;
          for (char c : ok ? size : std::string_view()) {
            if (!IsHexDigit(c)) {
              ok = false;
              break;
            }
            v = v * 16 + HexValue(c);
          }
          if (!ok) {
            Fail("malformed chunk size");
            break;
          }
          // Starts the count afresh for each chunk; otherwise the size lines of a long body would
          // add up to the header limit.
          HeaderBytes_ = 0;
          Remaining_ = v;
          // A zero size is the last chunk, after which come trailers and not data.
          State_ = v == 0 ? 7 : 5;
        } else if (State_ == 6) {
          if (!line.empty()) {
            Fail("malformed chunk terminator");
            break;
          }
          HeaderBytes_ = 0;
          State_ = 4;
        } else {  // trailers
          if (line.empty())
            State_ = 8;
          else
            ParseHeaderLine(line);
        }
        break;
      }
      case 2:
      case 3:
      case 5: {
        if (pos >= Size) {
          Consumed = pos;
          return kHttpNeedMore;
        }
        size_t n = Size - pos;
        // Never takes more than the body or chunk still lacks: with Remaining_ 10 and 25 bytes
        // waiting, 10 are handed out and 15 stay unconsumed for the next step.
        if (State_ != 3 && static_cast<int64_t>(n) > Remaining_) n = static_cast<size_t>(Remaining_);
        HandOut(Data + pos, n);
        if (State_ == 9) break;
        pos += n;
        if (State_ != 3) {
          Remaining_ -= static_cast<int64_t>(n);
          // A body by length is complete now, while a chunk still owes its line break.
          if (Remaining_ == 0) State_ = State_ == 2 ? 8 : 6;
        }
        Consumed = pos;
        return kHttpBodyData;
      }
      case 8:
        // Bytes past the end of the response are left unconsumed for the caller.
        Consumed = pos;
        return kHttpComplete;
      default:
        Consumed = pos;
        return kHttpFailed;
    }
  }
}

uint8_t TVantroHttpResponseParser::Finish() {
  if (State_ == 1 && StatusCode_ != 0) {
    DecideBody();
    KeepAlive_ = false;
  }
  switch (State_) {
    // Here the close is the regular end of the body. This method cannot tell a cut connection from
    // an orderly one; the caller has to know that.
    case 3:
      State_ = 8;
      KeepAlive_ = false;
      return kHttpComplete;
    case 8:
      return kHttpComplete;
    case 9:
      return kHttpFailed;
    default:
      // A length or chunked body that stops early ends here, so a truncated body is not reported
      // as whole.
      Fail("connection closed before the response was complete");
      return kHttpFailed;
  }
}
