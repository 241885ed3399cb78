// URLs, the ordered header list, request serialization and the incremental HTTP/1.x response parser.
//
// No input or output happens here: the asynchronous and blocking clients move the bytes. Only HTTP/1.0 and
// HTTP/1.1 over http and https URLs are handled; there is no compression, no cookie handling and no redirect
// following (callers follow "Location" themselves).
#pragma once

#include "base/bytes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The default limit of a response body every client applies (16 MiB).
constexpr int64_t kHttpMaxBodySize = 16777216;
// A body delimited by the connection's end over TLS that ended without close_notify: it may be cut off.
inline constexpr char kHttpTruncatedText[] = "the connection closed before the response was complete";

struct TVantroUrl {
  std::string Scheme;  // lower case: "http" or "https"
  std::string Host;    // without square brackets
  uint16_t Port = 0;
  std::string PathAndQuery;  // begins with "/", fragment removed, spaces as "%20"
  std::string User;          // percent-decoded, empty when absent
  std::string Password;      // percent-decoded, empty when absent
  bool IsIPv6 = false;       // the host was written in square brackets
  std::string Zone;          // the zone of a bracketed IPv6 literal ("eth0", "3"), never part of Host
};

// Parses an absolute http or https URL; false at the first rule it breaks (control bytes, an unknown scheme,
// an empty host, a port outside 1..65535, ...), with Url left empty.
bool TryParseUrl(std::string_view Text, TVantroUrl& Url);
// The host for a Host header: the host (in brackets for IPv6), then ":" and the port unless it is the
// scheme's default. A zone is never sent: the server does not know the client's interfaces.
std::string UrlAuthority(const TVantroUrl& Url);
// The authority for building another URL to the same server: as UrlAuthority, with the zone kept in its
// standard form ("[fe80::1%25eth0]").
std::string UrlAuthorityWithZone(const TVantroUrl& Url);
// 80 for http, 443 for https (ignoring ASCII case), else 0.
uint16_t DefaultPortForScheme(std::string_view Scheme);
// Every "%" followed by two hexadecimal digits becomes that byte; any other "%" stays as it is.
std::string PercentDecode(std::string_view Text);
// The URL text with any user information (user:password@) replaced by "***@", for error messages.
std::string RedactUrl(std::string_view Text);

struct TVantroHttpHeaderItem {
  std::string Name;
  std::string Value;
};

// Header fields in insertion order; names compare ignoring ASCII letter case, values keep their case.
class TVantroHttpHeaders {
 public:
  TVantroHttpHeaders& Add(std::string_view Name, std::string_view Value);
  void Clear() { Items_.clear(); }
  int Count() const { return static_cast<int>(Items_.size()); }
  // The first match, or -1.
  int IndexOf(std::string_view Name) const;
  bool Has(std::string_view Name) const { return IndexOf(Name) >= 0; }
  // The first match's value; empty when absent.
  std::string GetValue(std::string_view Name) const;
  // All matches' values in order, joined with ", ".
  std::string GetJoined(std::string_view Name) const;
  // True when a comma-separated item of the joined value (trimmed, empty items skipped) equals Token
  // ignoring ASCII case.
  bool HasToken(std::string_view Name, std::string_view Token) const;
  const std::string& NameAt(int Index) const { return Items_[static_cast<size_t>(Index)].Name; }
  const std::string& ValueAt(int Index) const { return Items_[static_cast<size_t>(Index)].Value; }
  // Appends a folded continuation line to the last field (after one space, or as its value when that was
  // empty); false when the list is empty.
  bool AppendContinuation(std::string_view Line);

 private:
  std::vector<TVantroHttpHeaderItem> Items_;
};

// What a client puts into every request besides the method, the URL and the body.
struct TVantroHttpRequestDefaults {
  std::string UserAgent;
  std::string ContentType;
  std::string User;  // Basic authentication, unless the URL names a user of its own
  std::string Password;
};

// One request's header block. Caller-set Headers replace the default header of the same name.
class TVantroHttpRequest {
 public:
  TVantroHttpRequest() = default;
  TVantroHttpRequest(const TVantroHttpRequest&) = delete;
  TVantroHttpRequest& operator=(const TVantroHttpRequest&) = delete;

  // The request line, the default headers (Host, Connection, User-Agent, Content-Type, Content-Length,
  // Authorization) unless the caller set them, the caller's headers and the empty line. Line breaks in any
  // text become blanks; the request target never carries blanks or control bytes (they are
  // percent-encoded). The caller appends the body.
  TBytes Serialize() const;
  // User and Password from Url when it names a user, otherwise the ones given.
  void SetCredentials(const std::string& DefaultUser, const std::string& DefaultPassword);
  // Sets the fields of one exchange (both clients build their requests here) and returns Serialize().
  TBytes Prepare(const std::string& Method, const TVantroUrl& Url, int64_t ContentLength, bool KeepAlive,
                 const TVantroHttpRequestDefaults& Defaults);

  TVantroHttpHeaders Headers;
  std::string Method;
  TVantroUrl Url;
  int64_t ContentLength = 0;
  bool KeepAlive = false;
  std::string UserAgent;
  std::string ContentType;
  std::string User;
  std::string Password;
};

// Results of TVantroHttpResponseParser::Feed.
constexpr uint8_t kHttpNeedMore = 0;     // all data used, more needed
constexpr uint8_t kHttpHeadersDone = 1;  // the header block is complete
constexpr uint8_t kHttpBodyData = 2;     // a body slice is in BodyData/BodyLength
constexpr uint8_t kHttpComplete = 3;     // the response is complete
constexpr uint8_t kHttpFailed = 4;       // see ErrorText

// An incremental HTTP/1.x response parser. States:
//   0 status line -> 1 headers -> (interim 1xx: back to 0)
//   -> 2 body of known length | 3 body until close | 4 chunk-size line -> 5 chunk data -> 6 line after
//      a chunk -> 4 ... -> 7 trailer lines
//   -> 8 complete; 9 failed from anywhere (the first ErrorText is kept).
// The caller feeds bytes and feeds the unconsumed rest again with new bytes; body slices point into the
// caller's buffer and must be copied out before the next feed. Finish is called when the connection
// closed.
class TVantroHttpResponseParser {
 public:
  TVantroHttpResponseParser();
  TVantroHttpResponseParser(const TVantroHttpResponseParser&) = delete;
  TVantroHttpResponseParser& operator=(const TVantroHttpResponseParser&) = delete;

  // Starts over for a response to Method (a HEAD response has no body); the limits stay.
  void Reset(std::string_view Method);
  uint8_t Feed(const uint8_t* Data, size_t Size, size_t& Consumed);
  // The connection closed: kHttpComplete when that ends the response, else kHttpFailed.
  uint8_t Finish();

  int State() const { return State_; }
  TVantroHttpHeaders& Headers() { return Headers_; }
  const TVantroHttpHeaders& Headers() const { return Headers_; }
  int Version() const { return Version_; }  // 1 for HTTP/1.0, 2 for HTTP/1.1
  int32_t StatusCode() const { return StatusCode_; }
  const std::string& ReasonPhrase() const { return ReasonPhrase_; }
  int BodyMode() const { return BodyMode_; }  // 0 none, 1 by length, 2 chunked, 3 until close
  int64_t BodyReceived() const { return BodyReceived_; }
  bool KeepAlive() const { return KeepAlive_; }
  const std::string& ErrorText() const { return ErrorText_; }
  const uint8_t* BodyData() const { return BodyData_; }
  size_t BodyLength() const { return BodyLength_; }

  // Limits; 0 or less for MaxBodySize means none.
  int32_t MaxLineLength = 8192;
  int32_t MaxHeaderCount = 100;
  int32_t MaxHeaderBytes = 65536;
  int64_t MaxBodySize = kHttpMaxBodySize;

 private:
  enum TLineResult : uint8_t { lrLine, lrMore, lrFailed };
  TLineResult ReadLine(const uint8_t* Data, size_t Size, size_t& Pos, std::string& Line);
  bool ParseStatusLine(std::string_view Line);
  bool ParseHeaderLine(std::string_view Line);
  void DecideBody();
  void HandOut(const uint8_t* Data, size_t Count);
  void Fail(const std::string& Text);

  int State_ = 0;
  TVantroHttpHeaders Headers_;
  std::string LineBuffer_;
  int Version_ = 0;
  int32_t StatusCode_ = 0;
  std::string ReasonPhrase_;
  std::string Method_;
  int BodyMode_ = 0;
  int64_t Remaining_ = 0;
  int64_t BodyReceived_ = 0;
  int64_t HeaderBytes_ = 0;
  bool KeepAlive_ = false;
  std::string ErrorText_;
  const uint8_t* BodyData_ = nullptr;
  size_t BodyLength_ = 0;
};
