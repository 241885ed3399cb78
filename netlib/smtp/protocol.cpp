// SMTP replies, capabilities, SASL mechanisms and command framing.
#include "netlib/smtp/protocol.h"

#include "base/format.h"
#include "base/hex.h"
#include "base/strings.h"
#include "netlib/crypto/base64.h"
#include "netlib/crypto/crypto.h"

#include <cstring>
#include <stdexcept>

namespace {

// Equals kMaxReplySize plus kMaxLine, 65536 + 8192. It bounds the unread bytes only; Feed refuses
// a chunk that would go past it.
constexpr int32_t kMaxBuffered = 73728;
constexpr int32_t kMaxLine = 8192;
// Bytes of one reply as Consume counts them, line ends included; exactly 65536 still passes.
constexpr int32_t kMaxReplySize = 65536;
constexpr size_t kMaxReplyLines = 256;

// The reply code of a line: three digits with a value of 100 to 599, else 0.
int32_t LineCode(const std::string& Line) {
  if (Line.size() < 3) return 0;
  for (int i = 0; i < 3; ++i)
    if (Line[i] < '0' || Line[i] > '9') return 0;
  // "250" gives 2 * 100 + 5 * 10 + 0 = 250, while "099" gives 99 and so 0. What follows the digits
  // is left to AddLine.
  const int32_t code = (Line[0] - '0') * 100 + (Line[1] - '0') * 10 + (Line[2] - '0');
  return code >= 100 && code <= 599 ? code : 0;
}

TBytes TextBytes(std::string_view Text) { return TBytes(Text.begin(), Text.end()); }

// The NUL refused here matters as well as CR and LF: PLAIN separates its fields with NUL, so one
// inside a name or password would shift them.
void CheckCredentials(std::string_view User, std::string_view Password) {
  SmtpCheckNoLineBreak(User, "SMTP username");
  SmtpCheckNoLineBreak(Password, "SMTP password");
}

}  // namespace

// The reply code is kept in Code_ and not passed to the base class, which would take it for an
// errno value and append a system text. ErrorCode() therefore stays 0. TrimRight drops the CR LF
// that Text() leaves at the end.
EVantroSmtpError::EVantroSmtpError(int32_t Code, std::string_view Text)
    : EVantroException(Format("SMTP %d: %s", {Code, TrimRight(Text)})), Code_(Code) {}

std::string TVantroSmtpReply::Text() const {
  std::string s;
  for (const std::string& line : Lines) {
    s += line;
    s += "\r\n";
  }
  return s;
}

// ---- Reply parser ----

void TVantroSmtpReplyParser::Reset() {
  // Unread bytes go too, unlike at the end of TryTakeReply, which keeps them for the next reply.
  Buffer_.clear();
  CurrentCode_ = 0;
  ReplySize_ = 0;
  Lines_.clear();
}

void TVantroSmtpReplyParser::Feed(const void* Data, size_t Size) {
  if (Size == 0) return;
  if (Data == nullptr) throw std::invalid_argument("SMTP input");
  // Checked before the insert, so a refused chunk leaves the buffer as it was.
  if (Buffer_.size() + Size > static_cast<size_t>(kMaxBuffered))
    throw EVantroException("SMTP reply exceeds its size limit");
  const uint8_t* p = static_cast<const uint8_t*>(Data);
  Buffer_.insert(Buffer_.end(), p, p + Size);
}

void TVantroSmtpReplyParser::Consume(int64_t Count) {
  if (Count < 0 || Count > static_cast<int64_t>(Buffer_.size()))
    throw EVantroException("SMTP parser consumed out of bounds");
  Buffer_.erase(Buffer_.begin(), Buffer_.begin() + Count);
  // The sum runs over all lines of the reply being read and returns to 0 when TryTakeReply
  // completes it or Reset is called.
  ReplySize_ += static_cast<int32_t>(Count);
  if (ReplySize_ > kMaxReplySize) throw EVantroException("SMTP reply exceeds its size limit");
}

bool TVantroSmtpReplyParser::TakeLine(std::string& Line) {
  const void* lf = Buffer_.empty() ? nullptr : std::memchr(Buffer_.data(), '\n', Buffer_.size());
  if (lf == nullptr) {
    // Without a line feed yet, 8193 bytes may still be a valid line: 8192 of text and a CR whose
    // LF has not arrived. One byte more cannot be.
    if (Buffer_.size() > static_cast<size_t>(kMaxLine) + 1)
      throw EVantroException("SMTP reply line is too long");
    return false;
  }
  const size_t pos = static_cast<size_t>(static_cast<const uint8_t*>(lf) - Buffer_.data());
  size_t len = pos;
  if (len > 0 && Buffer_[len - 1] == '\r') --len;
  if (len > static_cast<size_t>(kMaxLine)) throw EVantroException("SMTP reply line is too long");
  Line.assign(reinterpret_cast<const char*>(Buffer_.data()), len);
  // Count covers the text, an optional CR and the LF. Line must be assigned first, since Consume
  // erases these bytes.
  Consume(static_cast<int64_t>(pos) + 1);
  return true;
}

// Adds one line to the open reply and returns true when it ends it. CurrentCode_ 0 means that no
// reply is open, which works because LineCode gives 0 only for an invalid code. "250-SIZE 1000"
// opens reply 250 with the text "SIZE 1000" and returns false; "250 OK" then adds "OK" and returns
// true.
bool TVantroSmtpReplyParser::AddLine(const std::string& Line) {
  const int32_t code = LineCode(Line);
  const bool separated = Line.size() > 3 && (Line[3] == ' ' || Line[3] == '-');
  bool complete;
  if (CurrentCode_ == 0) {
    if (code == 0) throw EVantroException("SMTP reply has an invalid code");
    if (Line.size() > 3 && !separated) throw EVantroException("SMTP reply has an invalid separator");
    CurrentCode_ = code;
    Lines_.push_back(Line.size() > 4 ? Line.substr(4) : std::string());
    // A bare "250" ends the reply as "250 " does. The size test must come first, as Line[3] is no
    // character of a three-character line.
    complete = Line.size() == 3 || Line[3] == ' ';
  } else if (code == CurrentCode_ && (Line.size() == 3 || separated)) {
    Lines_.push_back(Line.size() > 4 ? Line.substr(4) : std::string());
    complete = Line.size() == 3 || Line[3] == ' ';
  } else {
    // A later line with another code, without a code or with another separator is text of the reply, kept
    // whole; only a line with the first line's code ends the reply. The line count and the reply size
    // bound a reply that never ends.
    Lines_.emplace_back(TrimLeft(Line));
    complete = false;
  }
  if (Lines_.size() > kMaxReplyLines) throw EVantroException("SMTP reply has too many lines");
  return complete;
}

// Returns nullptr when more input is needed. Lines taken so far stay in Lines_, so a reply may
// arrive over many Feed calls, and bytes after a complete reply wait in Buffer_ for the next call.
std::unique_ptr<TVantroSmtpReply> TVantroSmtpReplyParser::TryTakeReply() {
  std::string line;
  while (TakeLine(line)) {
    if (AddLine(line)) {
      auto reply = std::make_unique<TVantroSmtpReply>(CurrentCode_, Lines_);
      CurrentCode_ = 0;
      ReplySize_ = 0;
      Lines_.clear();
      return reply;
    }
  }
  return nullptr;
}

// ---- Capabilities ----

void TVantroSmtpCapabilities::LoadFromReply(const TVantroSmtpReply* Reply) {
  Lines.clear();
  if (Reply == nullptr) return;
  // Starts at 1 because the first line of an EHLO reply is the server's greeting, not a
  // capability.
  for (size_t i = 1; i < Reply->Lines.size(); ++i) {
    const std::string_view line = Trim(Reply->Lines[i]);
    if (!line.empty()) Lines.emplace_back(line);
  }
}

namespace {

// The part before the first blank or equals sign: "SIZE 1000" gives "SIZE" and "AUTH=LOGIN" gives
// "AUTH".
std::string_view Keyword(std::string_view Line) {
  const size_t end = Line.find_first_of(" =");
  return end == std::string_view::npos ? Line : Line.substr(0, end);
}

}  // namespace

bool TVantroSmtpCapabilities::Has(std::string_view Word) const {
  for (const std::string& line : Lines)
    if (SameText(Keyword(line), Word)) return true;
  return false;
}

bool TVantroSmtpCapabilities::AdvertisesMechanism(TVantroSmtpAuthMechanism Mechanism) const {
  const std::string name = SmtpMechanismName(Mechanism);
  if (name.empty()) return false;
  for (const std::string& line : Lines) {
    if (!SameText(Keyword(line), "AUTH")) continue;
    // Skips the four letters of "AUTH". "AUTH=LOGIN PLAIN" leaves "=LOGIN PLAIN", then "LOGIN
    // PLAIN"; "AUTH PLAIN" leaves " PLAIN", whose leading blank can yield an empty word, skipped
    // below. The search goes on through further AUTH lines.
    std::string_view rest = std::string_view(line).substr(4);
    if (!rest.empty() && rest[0] == '=') rest.remove_prefix(1);
    for (const std::string& word : SplitString(rest, ' '))
      if (!word.empty() && SameText(word, name)) return true;
  }
  return false;
}

// ---- Checks and framing ----

void SmtpCheckNoLineBreak(std::string_view Text, std::string_view What) {
  for (char c : Text)
    if (c == '\0' || c == '\n' || c == '\r')
      throw EVantroException(std::string(What) + " contains a line break");
}

std::string SmtpFormatCommand(std::string_view Command) {
  SmtpCheckNoLineBreak(Command, "SMTP command");
  std::string s(Command);
  s += "\r\n";
  return s;
}

void SmtpCheckAddress(std::string_view Address) {
  if (Trim(Address).empty()) throw EVantroException("SMTP address is empty");
  // Tests the text as given, not the trimmed copy, so a line break at either end is refused too.
  SmtpCheckNoLineBreak(Address, "SMTP address");
  if (Address.find_first_of("<>") != std::string_view::npos)
    throw EVantroException("SMTP address contains an angle bracket");
}

// Doubles each dot at the start of a line, since a lone dot ends the message in SMTP, and makes
// the data end in CR LF. ".a\r\n.b" becomes "..a\r\n..b\r\n". The ending dot line itself is not
// added.
std::string SmtpDotStuff(std::string_view Data) {
  int64_t dots = 0;
  for (size_t i = 0; i < Data.size(); ++i)
    if (Data[i] == '.' && (i == 0 || Data[i - 1] == '\n')) ++dots;
  // Keeps the result, with its added dots and a possible final CR LF, within 2147483647 bytes.
  if (static_cast<int64_t>(Data.size()) > 2147483645 - dots)
    throw EVantroException("SMTP message is too large");
  std::string out;
  out.reserve(Data.size() + static_cast<size_t>(dots) + 2);
  for (size_t i = 0; i < Data.size(); ++i) {
    if (Data[i] == '.' && (i == 0 || Data[i - 1] == '\n')) out += '.';
    out += Data[i];
  }
  if (out.size() < 2 || out[out.size() - 2] != '\r' || out.back() != '\n') out += "\r\n";
  return out;
}

std::string SmtpLowerHex(const TBytes& Bytes) { return HexText(Bytes, /*Lower=*/true); }

std::string SmtpBase64Encode(const TBytes& Bytes) { return Base64Encode(Bytes); }

std::string SmtpBase64EncodeText(std::string_view Text) { return Base64EncodeText(Text); }

TBytes SmtpBase64Decode(std::string_view Text) {
  const std::string_view t = Trim(Text);
  TBytes out;
  // An empty challenge is valid and gives no bytes.
  if (t.empty()) return out;
  switch (Base64Decode(t, out, /*SkipLineBreaks=*/false)) {
    case b64Ok:
      return out;
    case b64BadPadding:
      throw EVantroException("invalid SMTP base64 padding");
    default:
      throw EVantroException("invalid SMTP base64 challenge");
  }
}

// ---- Mechanisms ----

std::string SmtpMechanismName(TVantroSmtpAuthMechanism Mechanism) {
  switch (Mechanism) {
    case amXOAuth2:
      return "XOAUTH2";
    case amCramSha1:
      return "CRAM-SHA1";
    case amCramMd5:
      return "CRAM-MD5";
    case amLogin:
      return "LOGIN";
    case amPlain:
      return "PLAIN";
    default:
      return "";
  }
}

TVantroSmtpAuthMechanism SmtpChooseMechanism(const TVantroSmtpCapabilities& Capabilities,
                                             TVantroSmtpAuthMechanisms Allowed,
                                             TVantroSmtpAuthMechanism Requested) {
  // An explicitly requested mechanism is used or nothing is; there is no fallback to another one.
  // Otherwise the first entry of SmtpPreferredMechanisms that is both allowed and advertised wins.
  if (Requested != amAuto && Requested != amNone)
    return Allowed.Contains(Requested) && Capabilities.AdvertisesMechanism(Requested) ? Requested : amNone;
  for (TVantroSmtpAuthMechanism m : SmtpPreferredMechanisms)
    if (Allowed.Contains(m) && Capabilities.AdvertisesMechanism(m)) return m;
  return amNone;
}

std::string SmtpInitialResponse(TVantroSmtpAuthMechanism Mechanism, std::string_view User,
                                std::string_view Password) {
  CheckCredentials(User, Password);
  std::string raw;
  switch (Mechanism) {
    // Built in one buffer, so that no temporary copy of the password is left behind unwiped.
    case amXOAuth2:
      // The 20 bytes are "user=" (5), the separator (1), "auth=Bearer " (12) and the two closing
      // separators, so the appends never reallocate. Password holds the bearer token here.
      raw.reserve(User.size() + Password.size() + 20);
      raw.append("user=")
          .append(User)
          .append(1, '\x01')
          .append("auth=Bearer ")
          .append(Password)
          .append(2, '\x01');
      break;
    case amPlain:
      raw.reserve(User.size() + Password.size() + 2);
      // The leading NUL leaves the authorization identity empty. User "u" and password "p" encode
      // to "AHUAcA==".
      raw.append(1, '\0').append(User).append(1, '\0').append(Password);
      break;
    default:
      // The other mechanisms have nothing to send before the server's first challenge.
      return "";
  }
  std::string encoded = SmtpBase64EncodeText(raw);
  std::fill(raw.begin(), raw.end(), '\0');
  return encoded;
}

// Step counts the challenges of one exchange from 0. Only the CRAM mechanisms read Challenge; the
// others answer by Step alone.
std::string SmtpChallengeResponse(TVantroSmtpAuthMechanism Mechanism, int Step, std::string_view Challenge,
                                  std::string_view User, std::string_view Password) {
  CheckCredentials(User, Password);
  switch (Mechanism) {
    case amXOAuth2:
      // The server's error details arrive as a challenge; an empty answer makes it send the final reply.
      if (Step == 0) return "";
      throw EVantroException("SMTP AUTH sent too many challenges");
    case amPlain:
      if (Step == 0) return SmtpInitialResponse(Mechanism, User, Password);
      throw EVantroException("SMTP AUTH sent too many challenges");
    case amLogin:
      if (Step == 0) return SmtpBase64EncodeText(User);
      if (Step == 1) return SmtpBase64EncodeText(Password);
      throw EVantroException("SMTP LOGIN sent too many challenges");
    case amCramSha1:
    case amCramMd5: {
      if (Step != 0) throw EVantroException("SMTP CRAM sent too many challenges");
      TBytes key = TextBytes(Password);
      // The HMAC is keyed with the password and taken over the decoded challenge, not its Base64
      // text. The answer is the user name, a blank and the digest in lower-case hex: 32 digits for
      // MD5, 40 for SHA-1.
      const TBytes digest =
          HmacBytes(Mechanism == amCramSha1 ? haSha1 : haMd5, key, SmtpBase64Decode(Challenge));
      std::fill(key.begin(), key.end(), 0);
      return SmtpBase64EncodeText(std::string(User) + " " + SmtpLowerHex(digest));
    }
    default:
      throw EVantroException("SMTP authentication mechanism is invalid");
  }
}
