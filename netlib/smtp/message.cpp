// The mail message and its MIME form: addresses, header encoding and folding, quoted-printable, Base64
// parts.
#include "base/format.h"
#include "base/strings.h"
#include "netlib/crypto/base64.h"
#include "netlib/crypto/crypto.h"
#include "netlib/smtp/protocol.h"

#include <cmath>

namespace {

// Header lines are folded before a blank once they pass this length, and may never pass the hard limit.
constexpr size_t kFoldLength = 78;
constexpr size_t kMaxHeaderLine = 998;
// A printable header text is sent as it is unless it holds a word so long that its line could pass the
// hard limit; such a text is sent as encoded words, which can be folded.
constexpr size_t kMaxPlainWord = 900;
// Bytes per encoded word: "=?UTF-8?B?" + 52 Base64 characters + "?=" is 64 characters, so that a line of a
// header name and one encoded word stays within the 76 characters such lines may have.
constexpr size_t kEncodedWordBytes = 39;

bool IsPrintableAscii(std::string_view Text) {
  for (char c : Text) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 32 || b > 126) return false;
  }
  return true;
}

size_t LongestWord(std::string_view Text) {
  size_t longest = 0, run = 0;
  for (char c : Text) {
    run = c == ' ' ? 0 : run + 1;
    longest = std::max(longest, run);
  }
  return longest;
}

// RFC 2047 "B" encoded words of at most kEncodedWordBytes bytes each, never cutting a UTF-8 sequence,
// separated by blanks (which decoders drop between encoded words).
std::string EncodedWords(std::string_view Text) {
  std::string out;
  size_t pos = 0;
  while (pos < Text.size() || out.empty()) {
    size_t end = std::min(Text.size(), pos + kEncodedWordBytes);
    if (end < Text.size()) {
      size_t cut = end;
      while (cut > pos && (static_cast<uint8_t>(Text[cut]) & 0xC0) == 0x80) --cut;
      if (cut > pos) end = cut;  // invalid UTF-8 with no lead byte in reach is cut where it stands
    }
    if (!out.empty()) out += ' ';
    out += "=?UTF-8?B?";
    out += Base64EncodeText(Text.substr(pos, end - pos));
    out += "?=";
    pos = end;
    if (Text.empty()) break;
  }
  return out;
}

// Folds one logical header line before blanks (a blank that follows a non-blank), so that each line stays
// within kFoldLength characters where the words allow. Unfolding (removing the inserted CR LF) gives the
// line back unchanged. The first word of the value stays on the name's line: some readers keep the blank of
// a value that starts on a continuation line.
std::string FoldHeaderLine(std::string_view Line) {
  std::vector<std::string_view> segments;
  size_t start = 0;
  for (size_t i = 1; i < Line.size(); ++i) {
    if (Line[i] == ' ' && Line[i - 1] != ' ') {
      segments.push_back(Line.substr(start, i - start));
      start = i;
    }
  }
  segments.push_back(Line.substr(start));
  // A segment of blanks alone (trailing blanks) stays on the line before it: no line may be only blanks.
  std::string out;
  size_t lineLen = 0;
  for (size_t i = 0; i < segments.size(); ++i) {
    const std::string_view seg = segments[i];
    const bool onlyBlanks = seg.find_first_not_of(' ') == std::string_view::npos;
    if (i > 1 && !onlyBlanks && lineLen + seg.size() > kFoldLength) {
      out += "\r\n";
      lineLen = 0;
    }
    out += seg;
    lineLen += seg.size();
    if (lineLen > kMaxHeaderLine) throw EVantroException("mail header line is too long");
  }
  out += "\r\n";
  return out;
}

// A file-name parameter: NAME="VALUE" for printable ASCII; otherwise the RFC 2231 form
// NAME*=UTF-8''VALUE with every byte outside the attribute characters percent-encoded, so that no raw
// 8-bit byte ends up in a header.
std::string FileNameParam(std::string_view Name, std::string_view Value) {
  std::string out(Name);
  if (IsPrintableAscii(Value)) {
    out += "=\"";
    out += MimeQuoteParam(Value);
    out += '"';
    return out;
  }
  static const char kHex[] = "0123456789ABCDEF";
  static const std::string_view kAttributeChars = "!#$&+-.^_`|~";
  out += "*=UTF-8''";
  for (char c : Value) {
    const auto b = static_cast<uint8_t>(c);
    if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
        kAttributeChars.find(c) != std::string_view::npos) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

std::string TrimmedAddress(const TVantroMailAddressItem& Item) {
  std::string a(Trim(Item.Address));
  SmtpCheckAddress(a);
  return a;
}

}  // namespace

// ---- Addresses ----

std::string TVantroMailAddressItem::ToHeaderText() const {
  if (DisplayName.empty()) return Address;
  return MimeEncodeDisplayName(DisplayName) + " <" + Address + ">";
}

void TVantroMailAddressItem::ParseText(std::string_view Text) {
  SmtpCheckNoLineBreak(Text, "mail address");
  const size_t lt = Text.find('<');
  const size_t gt = Text.find('>');
  std::string_view address = Text;
  DisplayName.clear();
  if (lt != std::string_view::npos && gt != std::string_view::npos && gt > lt) {
    std::string_view name = Trim(Text.substr(0, lt));
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    DisplayName = std::string(name);
    address = Text.substr(lt + 1, gt - lt - 1);
  }
  Address = std::string(Trim(address));
}

TVantroMailAddressItem& TVantroMailAddressList::Add() {
  Items_.push_back(std::make_unique<TVantroMailAddressItem>());
  return *Items_.back();
}

TVantroMailAddressItem& TVantroMailAddressList::Add(std::string_view Address, std::string_view DisplayName) {
  TVantroMailAddressItem& item = Add();
  item.Address = std::string(Address);
  item.DisplayName = std::string(DisplayName);
  return item;
}

void TVantroMailAddressList::AssignText(std::string_view Text) {
  Items_.clear();
  SmtpCheckNoLineBreak(Text, "mail address list");
  bool quoted = false;
  int depth = 0;
  size_t start = 0;
  auto cut = [&](size_t End) {
    const std::string_view piece = Trim(Text.substr(start, End - start));
    if (!piece.empty()) Add().ParseText(piece);
    start = End + 1;
  };
  for (size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted) {
      if (c == '<') {
        ++depth;
      } else if (c == '>') {
        if (depth > 0) --depth;
      } else if ((c == ',' || c == ';') && depth == 0) {
        cut(i);
      }
    }
  }
  cut(Text.size());
}

std::string TVantroMailAddressList::ToHeaderText() const {
  std::string s;
  for (const auto& item : Items_) {
    if (!s.empty()) s += ", ";
    s += item->ToHeaderText();
  }
  return s;
}

TVantroMailAttachment& TVantroMailAttachmentList::Add() {
  Items_.push_back(std::make_unique<TVantroMailAttachment>());
  return *Items_.back();
}

// ---- Text functions ----

std::string MimeEncodeHeaderText(std::string_view Text) {
  SmtpCheckNoLineBreak(Text, "mail header");
  if (IsPrintableAscii(Text) && LongestWord(Text) <= kMaxPlainWord) return std::string(Text);
  return EncodedWords(Text);
}

std::string MimeEncodeDisplayName(std::string_view Name) {
  SmtpCheckNoLineBreak(Name, "mail display name");
  if (!IsPrintableAscii(Name) || LongestWord(Name) > kMaxPlainWord) return EncodedWords(Name);
  std::string quoted(1, '"');
  quoted += MimeQuoteParam(Name);
  quoted += '"';
  return quoted;
}

std::string MimeQuoteParam(std::string_view Value) {
  SmtpCheckNoLineBreak(Value, "MIME parameter");
  std::string s;
  s.reserve(Value.size() + 2);
  for (char c : Value) {
    if (c == '"' || c == '\\') s += '\\';
    s += c;
  }
  return s;
}

void MimeAppendHeader(std::string& Text, std::string_view Name, std::string_view Value) {
  SmtpCheckNoLineBreak(Name, "mail header name");
  SmtpCheckNoLineBreak(Value, "mail header value");
  if (Name.empty() || Name.find(':') != std::string_view::npos)
    throw EVantroException("invalid mail header name");
  std::string line(Name);
  line += ": ";
  line += Value;
  Text += FoldHeaderLine(line);
}

std::string MimeFormatDate(TDateTime Date) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const TDateTimeParts p = DecodeDateTime(Date);
  // 1899-12-30, day 0, was a Saturday.
  const auto days = static_cast<int64_t>(std::floor(EncodeDateTime(p.Year, p.Month, p.Day)));
  const int64_t weekday = ((days % 7) + 7 + 6) % 7;
  return Format("%s, %02d %s %04d %02d:%02d:%02d +0000",
                {kDays[weekday], p.Day, kMonths[(p.Month - 1) % 12], p.Year, p.Hour, p.Minute, p.Second});
}

std::string MimeRandomToken(std::string_view Prefix) {
  return std::string(Prefix) + SmtpLowerHex(RandomBytes(16));
}

std::string MimeQuotedPrintable(std::string_view Text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(Text.size() + Text.size() / 8 + 2);
  size_t lineLen = 0;
  for (size_t i = 0; i < Text.size(); ++i) {
    const auto b = static_cast<uint8_t>(Text[i]);
    if (b == '\r' || b == '\n') {
      if (b == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
      out += "\r\n";
      lineLen = 0;
      continue;
    }
    const bool literal = (b >= 33 && b <= 60) || (b >= 62 && b <= 126);
    const size_t tokenLen = literal ? 1 : 3;
    if (lineLen + tokenLen > 75) {
      out += "=\r\n";
      lineLen = 0;
    }
    if (literal) {
      out += static_cast<char>(b);
    } else {
      out += '=';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
    lineLen += tokenLen;
  }
  if (out.size() < 2 || out[out.size() - 2] != '\r' || out.back() != '\n') out += "\r\n";
  return out;
}

std::string MimeBase64Lines(const TBytes& Bytes) {
  if (Bytes.empty()) return "\r\n";
  const std::string b64 = Base64Encode(Bytes);
  std::string out;
  out.reserve(b64.size() + (b64.size() / 76 + 1) * 2);
  for (size_t i = 0; i < b64.size(); i += 76) {
    out.append(b64, i, 76);
    out += "\r\n";
  }
  return out;
}

// ---- The message ----

std::string TVantroMailMessage::EnvelopeFrom() const {
  std::string a(Trim(Sender.Address));
  if (a.empty()) a = std::string(Trim(From.Address));
  SmtpCheckAddress(a);
  return a;
}

void TVantroMailMessage::CollectRecipients(std::vector<std::string>& List) const {
  for (const TVantroMailAddressList* list : {&To, &Cc, &Bcc})
    for (size_t i = 0; i < list->Count(); ++i) List.push_back(TrimmedAddress(list->Items(i)));
}

std::string TVantroMailMessage::BuildData() const {
  SmtpCheckAddress(From.Address);
  if (To.Empty() && Cc.Empty() && Bcc.Empty()) throw EVantroException("mail message has no recipients");
  const TDateTime date = Date != 0 ? Date : NowUTC();
  std::string messageId = MessageId;
  if (messageId.empty()) {
    messageId = '<';
    messageId += MimeRandomToken("vantro-");
    messageId += "@localhost>";
  }
  SmtpCheckNoLineBreak(messageId, "mail message id");
  const std::string contentType = ContentType.empty() ? "text/plain" : ContentType;
  SmtpCheckNoLineBreak(contentType, "mail content type");
  const std::string charset = Charset.empty() ? "UTF-8" : Charset;
  SmtpCheckNoLineBreak(charset, "mail charset");

  std::string text;
  MimeAppendHeader(text, "Date", MimeFormatDate(date));
  MimeAppendHeader(text, "From", From.ToHeaderText());
  if (!Sender.Address.empty()) MimeAppendHeader(text, "Sender", Sender.ToHeaderText());
  if (!To.Empty()) MimeAppendHeader(text, "To", To.ToHeaderText());
  if (!Cc.Empty()) MimeAppendHeader(text, "Cc", Cc.ToHeaderText());
  if (!ReplyTo.Empty()) MimeAppendHeader(text, "Reply-To", ReplyTo.ToHeaderText());
  MimeAppendHeader(text, "Subject", MimeEncodeHeaderText(Subject));
  MimeAppendHeader(text, "Message-ID", messageId);
  MimeAppendHeader(text, "MIME-Version", "1.0");
  for (const std::string& line : CustomHeaders) {
    SmtpCheckNoLineBreak(line, "custom mail header");
    const size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) throw EVantroException("invalid custom mail header");
    text += FoldHeaderLine(line);
  }

  auto appendTextPart = [&] {
    MimeAppendHeader(text, "Content-Type", contentType + "; charset=" + charset);
    MimeAppendHeader(text, "Content-Transfer-Encoding", "quoted-printable");
    text += "\r\n";
    text += MimeQuotedPrintable(Body);
  };

  if (Attachments.Empty()) {
    appendTextPart();
    return text;
  }

  const std::string boundary = Boundary.empty() ? MimeRandomToken("----vantro-") : Boundary;
  SmtpCheckNoLineBreak(boundary, "MIME boundary");
  MimeAppendHeader(text, "Content-Type", "multipart/mixed; boundary=\"" + MimeQuoteParam(boundary) + "\"");
  text += "\r\nThis is a multipart message in MIME format.\r\n\r\n";
  text += "--" + boundary + "\r\n";
  appendTextPart();
  for (size_t i = 0; i < Attachments.Count(); ++i) {
    const TVantroMailAttachment& a = Attachments.Items(i);
    text += "--" + boundary + "\r\n";
    const std::string type = a.ContentType.empty() ? "application/octet-stream" : a.ContentType;
    SmtpCheckNoLineBreak(type, "attachment content type");
    SmtpCheckNoLineBreak(a.FileName, "attachment filename");
    std::string typeValue = type;
    if (!a.FileName.empty()) typeValue += "; " + FileNameParam("name", a.FileName);
    MimeAppendHeader(text, "Content-Type", typeValue);
    MimeAppendHeader(text, "Content-Transfer-Encoding", "base64");
    const std::string disposition = a.Disposition.empty() ? "attachment" : a.Disposition;
    SmtpCheckNoLineBreak(disposition, "attachment disposition");
    std::string dispositionValue = disposition;
    if (!a.FileName.empty()) dispositionValue += "; " + FileNameParam("filename", a.FileName);
    MimeAppendHeader(text, "Content-Disposition", dispositionValue);
    if (!a.ContentId.empty()) MimeAppendHeader(text, "Content-ID", a.ContentId);
    text += "\r\n";
    text += MimeBase64Lines(a.Content);
  }
  text += "--" + boundary + "--\r\n";
  return text;
}
