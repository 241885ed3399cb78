// The protocol half of the SMTP client, free of any input or output: replies and their parser, the
// capabilities an EHLO reply announces, the SASL mechanisms with the texts they send, command and data
// framing, and the mail message with its MIME form.
//
// Everything that goes into a command, an address or a header is refused when it holds a line break (CR,
// LF) or a byte 0, so that no outside text can inject a command or a header. All failures are exceptions of
// the EVantroException family, raised before anything is sent.
#pragma once

#include "base/bytes.h"
#include "base/date_time.h"
#include "base/enum_set.h"
#include "netlib/net/sys_types.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// An SMTP reply whose code the current step does not accept. The message is "SMTP CODE: TEXT" with
// trailing white space and control characters removed from the text.
class EVantroSmtpError : public EVantroException {
 public:
  EVantroSmtpError(int32_t Code, std::string_view Text);
  int32_t Code() const noexcept { return Code_; }

 private:
  int32_t Code_;
};

// One whole reply: its code (100 to 599) and the text of each line without the code and separator.
class TVantroSmtpReply {
 public:
  TVantroSmtpReply(int32_t Code, std::vector<std::string> Lines) : Code(Code), Lines(std::move(Lines)) {}
  // The lines, each followed by CR LF.
  std::string Text() const;

  int32_t Code;
  std::vector<std::string> Lines;
};

// Turns received bytes into replies. Bytes may arrive in any pieces; a reply is taken once its last line
// is complete and the bytes after it stay buffered for the next one. Limits: 73728 bytes buffered, 8192
// bytes per line, 65536 bytes and 256 lines per reply; crossing one raises EVantroException.
class TVantroSmtpReplyParser {
 public:
  void Reset();
  // Appends Size bytes. A null Data with Size > 0 raises std::invalid_argument "SMTP input".
  void Feed(const void* Data, size_t Size);
  // A whole reply when one is buffered, else null (more bytes are needed).
  std::unique_ptr<TVantroSmtpReply> TryTakeReply();
  // Bytes received and not yet consumed by a reply.
  int32_t Count() const { return static_cast<int32_t>(Buffer_.size()); }

 private:
  bool TakeLine(std::string& Line);
  bool AddLine(const std::string& Line);
  void Consume(int64_t Count);

  TBytes Buffer_;
  int32_t CurrentCode_ = 0;
  int32_t ReplySize_ = 0;
  std::vector<std::string> Lines_;
};

enum TVantroSmtpAuthMechanism : uint8_t {
  amAuto,      // the client chooses
  amNone,      // no authentication
  amXOAuth2,   // "XOAUTH2": the password is an OAuth 2 access token
  amCramSha1,  // "CRAM-SHA1"
  amCramMd5,   // "CRAM-MD5"
  amLogin,     // "LOGIN"
  amPlain,     // "PLAIN"
};
using TVantroSmtpAuthMechanisms = TEnumSet<TVantroSmtpAuthMechanism, 8>;
// The order in which the automatic choice tries mechanisms. XOAUTH2 is only used when asked for by name.
inline constexpr TVantroSmtpAuthMechanism SmtpPreferredMechanisms[] = {amCramSha1, amCramMd5, amLogin,
                                                                       amPlain};
inline constexpr TVantroSmtpAuthMechanisms kAllSmtpAuthMechanisms = {amXOAuth2, amCramSha1, amCramMd5,
                                                                     amLogin, amPlain};

// The capability lines of the last EHLO reply, each trimmed.
class TVantroSmtpCapabilities {
 public:
  void Clear() { Lines.clear(); }
  // Every line after the first (the server's greeting), trimmed, when not empty. Null leaves the list empty.
  void LoadFromReply(const TVantroSmtpReply* Reply);
  // A line's keyword (its text up to the first blank or "=") equals Keyword, ASCII case ignored.
  bool Has(std::string_view Keyword) const;
  // An AUTH line ("AUTH X Y" or "AUTH=X Y") names the mechanism, ASCII case ignored.
  bool AdvertisesMechanism(TVantroSmtpAuthMechanism Mechanism) const;

  std::vector<std::string> Lines;
};

// Raises EVantroException "WHAT contains a line break" when Text holds a byte 0, CR or LF.
void SmtpCheckNoLineBreak(std::string_view Text, std::string_view What);
// Command + CR LF; the command is checked as "SMTP command".
std::string SmtpFormatCommand(std::string_view Command);
// Refuses an empty address ("SMTP address is empty"), a line break, and angle brackets ("SMTP address
// contains an angle bracket").
void SmtpCheckAddress(std::string_view Address);
// The bytes of the DATA phase: an extra "." before every line that begins with one, and CR LF at the end
// when missing. The closing "." line is not included. Line ends inside Data are kept as they are.
std::string SmtpDotStuff(std::string_view Data);
std::string SmtpLowerHex(const TBytes& Bytes);

// Base64 without line breaks, as SASL exchanges carry it.
std::string SmtpBase64Encode(const TBytes& Bytes);
std::string SmtpBase64EncodeText(std::string_view Text);
// Strict decoding of a server challenge (surrounding white space ignored); EVantroException "invalid SMTP
// base64 challenge" or "invalid SMTP base64 padding".
TBytes SmtpBase64Decode(std::string_view Text);

// "XOAUTH2", "CRAM-SHA1", ...; empty for amAuto and amNone.
std::string SmtpMechanismName(TVantroSmtpAuthMechanism Mechanism);
// Requested itself when it is a real mechanism that is allowed and advertised; for amAuto and amNone the
// first of the preferred mechanisms that is allowed and advertised; amNone when nothing fits.
TVantroSmtpAuthMechanism SmtpChooseMechanism(const TVantroSmtpCapabilities& Capabilities,
                                             TVantroSmtpAuthMechanisms Allowed,
                                             TVantroSmtpAuthMechanism Requested);
// The Base64 text sent on the AUTH line itself (PLAIN and XOAUTH2), or empty.
std::string SmtpInitialResponse(TVantroSmtpAuthMechanism Mechanism, std::string_view User,
                                std::string_view Password);
// The Base64 answer to the Step-th (from 0) challenge; a mechanism that does not expect that many
// challenges raises EVantroException.
std::string SmtpChallengeResponse(TVantroSmtpAuthMechanism Mechanism, int Step, std::string_view Challenge,
                                  std::string_view User, std::string_view Password);

// ---- Mail message and MIME ----

// One mailbox: the address (local part, "@", domain, without angle brackets) and an optional display name.
struct TVantroMailAddressItem {
  std::string Address;
  std::string DisplayName;

  // The header form: the address alone, or the encoded display name followed by " <ADDRESS>".
  std::string ToHeaderText() const;
  // Sets both fields from one address text: "Name <addr>", "\"Name\" <addr>" or a bare address.
  void ParseText(std::string_view Text);
};

class TVantroMailAddressList {
 public:
  TVantroMailAddressItem& Add();
  TVantroMailAddressItem& Add(std::string_view Address, std::string_view DisplayName = "");
  TVantroMailAddressItem& Items(size_t Index) { return *Items_.at(Index); }
  const TVantroMailAddressItem& Items(size_t Index) const { return *Items_.at(Index); }
  size_t Count() const { return Items_.size(); }
  bool Empty() const { return Items_.empty(); }
  void Clear() { Items_.clear(); }
  // Replaces the list with the addresses of a text separated by "," or ";" (separators inside double
  // quotes or angle brackets do not count; empty pieces are skipped).
  void AssignText(std::string_view Text);
  // The items' header texts joined with ", ".
  std::string ToHeaderText() const;

 private:
  std::vector<std::unique_ptr<TVantroMailAddressItem>> Items_;
};

struct TVantroMailAttachment {
  std::string FileName;     // the "name" and "filename" parameters when not empty (RFC 2231 when not ASCII)
  std::string ContentType;  // "application/octet-stream" when empty
  std::string Disposition;  // "attachment" when empty
  std::string ContentId;    // a Content-ID header when not empty
  TBytes Content;

  void SetContent(const TBytes& Bytes) { Content = Bytes; }
};

class TVantroMailAttachmentList {
 public:
  TVantroMailAttachment& Add();
  TVantroMailAttachment& Items(size_t Index) { return *Items_.at(Index); }
  const TVantroMailAttachment& Items(size_t Index) const { return *Items_.at(Index); }
  size_t Count() const { return Items_.size(); }
  bool Empty() const { return Items_.empty(); }
  void Clear() { Items_.clear(); }

 private:
  std::vector<std::unique_ptr<TVantroMailAttachment>> Items_;
};

// A message for the SMTP client: the envelope addresses come from it (EnvelopeFrom, CollectRecipients)
// and BuildData gives its exact bytes: RFC 5322 headers (long ones folded), MIME 1.0 with a quoted-printable
// text part, and a multipart/mixed body with Base64 parts when there are attachments.
class TVantroMailMessage {
 public:
  TVantroMailAddressItem From;
  TVantroMailAddressItem Sender;  // used when its address is not empty
  TVantroMailAddressList To;
  TVantroMailAddressList Cc;
  TVantroMailAddressList Bcc;  // receive the message but appear in no header
  TVantroMailAddressList ReplyTo;
  TVantroMailAttachmentList Attachments;
  std::string Subject;
  std::string Body;
  std::string ContentType = "text/plain";
  std::string Charset = "UTF-8";
  std::string MessageId;                   // with angle brackets; generated when empty
  std::string Boundary;                    // generated when empty
  TDateTime Date = 0;                      // UTC; 0 means now
  std::vector<std::string> CustomHeaders;  // complete lines "Name: value"

  // The trimmed Sender address, or the From address when that is empty; checked as an SMTP address.
  std::string EnvelopeFrom() const;
  // Appends the trimmed addresses of To, Cc and Bcc in this order, each checked; duplicates are kept.
  void CollectRecipients(std::vector<std::string>& List) const;
  // The message bytes. Generated identifiers and the date are not stored back.
  std::string BuildData() const;
};

// A header text: unchanged when it is printable ASCII without over-long words, else RFC 2047 encoded words
// ("=?UTF-8?B?...?=", at most 75 characters each, never splitting a character) separated by blanks.
std::string MimeEncodeHeaderText(std::string_view Text);
// A display name: encoded words as above when it is not printable ASCII, else a quoted string.
std::string MimeEncodeDisplayName(std::string_view Name);
// A backslash before every double quote and backslash (the caller adds the quotes).
std::string MimeQuoteParam(std::string_view Value);
// Appends "Name: Value" CR LF, folded before blanks so that lines stay within 78 characters where the value
// allows and never exceed 998; a value that cannot be folded that short raises "mail header line is too
// long". An empty name or one with ":" raises "invalid mail header name".
void MimeAppendHeader(std::string& Text, std::string_view Name, std::string_view Value);
// "Sun, 02 Jan 2000 03:04:05 +0000" for a UTC date-time.
std::string MimeFormatDate(TDateTime Date);
// Prefix followed by 32 lower-case hexadecimal digits of 16 random bytes.
std::string MimeRandomToken(std::string_view Prefix);
// Quoted-printable text: every line end becomes CR LF, lines of at most 76 characters, CR LF at the end.
std::string MimeQuotedPrintable(std::string_view Text);
// Base64 in lines of 76 characters, each followed by CR LF; no bytes give a single CR LF.
std::string MimeBase64Lines(const TBytes& Bytes);
