#include "netlib/http/protocol.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// ---- URLs

TEST(TryParseUrl, Accepted) {
  struct TCase {
    const char* Text;
    const char* Scheme;
    const char* Host;
    int Port;
    const char* PathAndQuery;
    const char* User;
    const char* Password;
    bool IsIPv6;
  } cases[] = {
      {"http://[::1]:8080/a b?x#frag", "http", "::1", 8080, "/a%20b?x", "", "", true},
      {"https://user:p%40ss@example.org", "https", "example.org", 443, "/", "user", "p@ss", false},
      {"HTTP://Example.org:0080?q=1", "http", "Example.org", 80, "/?q=1", "", "", false},
      {"http://h/#only-fragment", "http", "h", 80, "/", "", "", false},
      {"http://a@b@host/p", "http", "host", 80, "/p", "a@b", "", false},  // the last "@" ends the user part
      {"https://10.0.0.1:65535/x/y", "https", "10.0.0.1", 65535, "/x/y", "", "", false},
      {"http://h/%zz%4", "http", "h", 80, "/%zz%4", "", "", false},
      {"http://h:0000000000000000000080/", "http", "h", 80, "/", "", "",
       false},  // leading zeros do not count
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TVantroUrl u;
    ASSERT_TRUE(TryParseUrl(c.Text, u));
    EXPECT_EQ(u.Scheme, c.Scheme);
    EXPECT_EQ(u.Host, c.Host);
    EXPECT_EQ(u.Port, c.Port);
    EXPECT_EQ(u.PathAndQuery, c.PathAndQuery);
    EXPECT_EQ(u.User, c.User);
    EXPECT_EQ(u.Password, c.Password);
    EXPECT_EQ(u.IsIPv6, c.IsIPv6);
  }
}

TEST(TryParseUrl, Refused) {
  for (const char* text : {
           "ftp://host/",
           "://host/",
           "host/path",
           "http://host:0/",
           "http://host:65536/",
           "http:///path",
           "http://host:/",
           "http://ho\tst/",
           "http://host/a\tb",
           "http://host/a\r\nX-Injected: 1",
           "http://host/\x7f",
           "http://ho st/",
           "http://[::1/",
           "http://[]/",
           "http://[::1]x/",
           "http://host:8o/",
           "http://host:1000000000000000000080/",
           "http://user@:80/",
       }) {
    SCOPED_TRACE(text);
    TVantroUrl u;
    u.Host = "stale";
    EXPECT_FALSE(TryParseUrl(text, u));
    EXPECT_TRUE(u.Host.empty());
  }
}

TEST(TryParseUrl, ZonedIPv6Literals) {
  struct TCase {
    const char* Text;
    const char* Host;
    const char* Zone;
    int Port;
    const char* Authority;
    const char* AuthorityWithZone;
  } cases[] = {
      {"http://[fe80::1%25eth0]:8080/p", "fe80::1", "eth0", 8080, "[fe80::1]:8080", "[fe80::1%25eth0]:8080"},
      {"http://[fe80::1%eth0]/p", "fe80::1", "eth0", 80, "[fe80::1]", "[fe80::1%25eth0]"},
      {"https://[fe80::1%3]:443/", "fe80::1", "3", 443, "[fe80::1]", "[fe80::1%253]"},
      {"http://[fe80::1%253]/", "fe80::1", "3", 80, "[fe80::1]", "[fe80::1%253]"},
      {"http://[fe80::1%25]/", "fe80::1", "25", 80, "[fe80::1]", "[fe80::1%2525]"},  // plain: interface 25
      {"http://[FE80::a:b%25en%2Dx.1_~]:81/", "FE80::a:b", "en-x.1_~", 81, "[FE80::a:b]:81",
       "[FE80::a:b%25en-x.1_~]:81"},
      {"http://u:p@[fe80::1%25lo]/", "fe80::1", "lo", 80, "[fe80::1]", "[fe80::1%25lo]"},
      {"http://[::1]:8080/", "::1", "", 8080, "[::1]:8080", "[::1]:8080"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TVantroUrl u;
    ASSERT_TRUE(TryParseUrl(c.Text, u));
    EXPECT_EQ(u.Host, c.Host);
    EXPECT_EQ(u.Zone, c.Zone);
    EXPECT_TRUE(u.IsIPv6);
    EXPECT_EQ(u.Port, c.Port);
    EXPECT_EQ(UrlAuthority(u), c.Authority);
    EXPECT_EQ(UrlAuthorityWithZone(u), c.AuthorityWithZone);
    // The zone-keeping authority parses back to the same host and zone.
    TVantroUrl again;
    ASSERT_TRUE(TryParseUrl(u.Scheme + "://" + UrlAuthorityWithZone(u) + "/", again));
    EXPECT_EQ(again.Host, u.Host);
    EXPECT_EQ(again.Zone, u.Zone);
  }
  // The Host header of a request to a zoned address carries no zone.
  TVantroHttpRequest r;
  ASSERT_TRUE(TryParseUrl("http://[fe80::1%25eth0]:8080/x", r.Url));
  const TBytes bytes = r.Serialize();
  const std::string head(bytes.begin(), bytes.end());
  EXPECT_NE(head.find("\r\nHost: [fe80::1]:8080\r\n"), std::string::npos) << head;
}

TEST(TryParseUrl, MalformedZonesAreRefused) {
  for (const char* text : {
           "http://[fe80::1%]/",         // empty zone
           "http://[fe80::1%25%]/",      // a stray "%" in an escaped zone
           "http://[fe80::1%25%zz]/",    // a bad escape
           "http://[fe80::1%25a%2Fb]/",  // an escaped "/"
           "http://[fe80::1%25a%5Db]/",  // an escaped "]"
           "http://[fe80::1%25a%20b]/",  // an escaped blank
           "http://[fe80::1%eth/0]/",    // "/" ends the authority inside the literal
           "http://[fe80::1%a]b]/",      // "]" inside the zone
           "http://[fe80::1%%eth0]/",    // "%" in a plain zone
           "http://[fe80::1%a[b]/",      // "[" in the zone
           "http://[%25eth0]/",          // no address before the zone
           "http://[host%25eth0]/",      // a zone on something that is not an IPv6 literal
           "http://fe80::1%25eth0/",     // a zone outside brackets
       }) {
    SCOPED_TRACE(text);
    TVantroUrl u;
    u.Host = "stale";
    EXPECT_FALSE(TryParseUrl(text, u));
    EXPECT_TRUE(u.Host.empty());
    EXPECT_TRUE(u.Zone.empty());
  }
}

TEST(TryParseUrl, AuthorityAndHelpers) {
  TVantroUrl u;
  ASSERT_TRUE(TryParseUrl("http://example.org:80/", u));
  EXPECT_EQ(UrlAuthority(u), "example.org");
  ASSERT_TRUE(TryParseUrl("https://example.org:8443/", u));
  EXPECT_EQ(UrlAuthority(u), "example.org:8443");
  ASSERT_TRUE(TryParseUrl("http://[fe80::1]:81/", u));
  EXPECT_EQ(UrlAuthority(u), "[fe80::1]:81");
  EXPECT_EQ(DefaultPortForScheme("HTTPS"), 443);
  EXPECT_EQ(DefaultPortForScheme("gopher"), 0);
  EXPECT_EQ(PercentDecode("a%2Fb%2fc%"), "a/b/c%");
  EXPECT_EQ(PercentDecode("plain"), "plain");
  EXPECT_EQ(RedactUrl("https://user:secret@host:8443/p@x?y"), "https://***@host:8443/p@x?y");
  EXPECT_EQ(RedactUrl("http://host/p@x"), "http://host/p@x");
}

// ---- Header list

TEST(TVantroHttpHeaders, LookupJoinAndTokens) {
  TVantroHttpHeaders h;
  h.Add("Connection", "Keep-Alive").Add("X-A", "1").Add("connection", " , upgrade,");
  EXPECT_EQ(h.Count(), 3);
  EXPECT_EQ(h.IndexOf("CONNECTION"), 0);
  EXPECT_EQ(h.IndexOf("missing"), -1);
  EXPECT_EQ(h.GetValue("x-a"), "1");
  EXPECT_EQ(h.GetValue("missing"), "");
  EXPECT_EQ(h.GetJoined("Connection"), "Keep-Alive,  , upgrade,");
  EXPECT_TRUE(h.HasToken("Connection", "keep-alive"));
  EXPECT_TRUE(h.HasToken("Connection", "UPGRADE"));
  EXPECT_FALSE(h.HasToken("Connection", "close"));
  EXPECT_TRUE(h.AppendContinuation("  more  "));
  EXPECT_EQ(h.ValueAt(2), " , upgrade, more");
  TVantroHttpHeaders empty;
  EXPECT_FALSE(empty.AppendContinuation("x"));
}

// ---- Request serialization

std::string Text(const TBytes& B) { return std::string(B.begin(), B.end()); }

TEST(TVantroHttpRequest, DefaultHeadersInOrder) {
  TVantroHttpRequest r;
  ASSERT_TRUE(TryParseUrl("http://example.org:8080/p?q", r.Url));
  r.UserAgent = "Vantro/1.0";
  EXPECT_EQ(
      Text(r.Serialize()),
      "GET /p?q HTTP/1.1\r\nHost: example.org:8080\r\nConnection: close\r\nUser-Agent: Vantro/1.0\r\n\r\n");
}

TEST(TVantroHttpRequest, BodyAuthAndCallerHeaders) {
  TVantroHttpRequest r;
  ASSERT_TRUE(TryParseUrl("https://h/", r.Url));
  r.Method = "POST";
  r.KeepAlive = true;
  r.ContentType = "application/json";
  r.ContentLength = 2;
  r.User = "Aladdin";
  r.Password = "open sesame";
  r.Headers.Add("Host", "other.example").Add("X-Trace", "a\r\nInjected: yes");
  EXPECT_EQ(Text(r.Serialize()),
            "POST / HTTP/1.1\r\nConnection: keep-alive\r\nContent-Type: application/json\r\n"
            "Content-Length: 2\r\nAuthorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
            "Host: other.example\r\nX-Trace: a  Injected: yes\r\n\r\n");
  TVantroHttpRequest put;
  put.Method = "put";
  ASSERT_TRUE(TryParseUrl("http://h/", put.Url));
  EXPECT_NE(Text(put.Serialize()).find("Content-Length: 0\r\n"), std::string::npos);
}

TEST(TVantroHttpRequest, TargetNeverCarriesBlanksOrLineBreaks) {
  TVantroHttpRequest r;
  r.Url.Scheme = "http";
  r.Url.Host = "h";
  r.Url.Port = 80;
  // A record built by hand (not through the parser) with hostile bytes in its path.
  r.Url.PathAndQuery = "/a b\r\nX: 1\x01\xc3\xa9";
  const std::string head = Text(r.Serialize());
  EXPECT_EQ(head.substr(0, head.find("\r\n")), "GET /a%20b%0D%0AX:%201%01%C3%A9 HTTP/1.1");
  TVantroHttpRequest empty;
  EXPECT_EQ(Text(empty.Serialize()).substr(0, 16), "GET / HTTP/1.1\r\n");
}

// ---- Response parser

struct TParsed {
  uint8_t Result = kHttpNeedMore;  // the last result: complete, failed, or need more
  int Status = 0;
  std::string Body;
  std::string Error;
  int HeaderBlocks = 0;
  std::string Headers;  // "name=value;" for every field
  bool KeepAlive = false;
};

// Drives the parser the way the clients do: keeps the unconsumed rest, appends new bytes, feeds until it
// needs more, and calls Finish when the connection closes.
TParsed Parse(const std::string& Input, size_t Chunk, bool CloseAtEnd, const char* Method = "GET",
              int64_t MaxBody = 16777216) {
  TVantroHttpResponseParser p;
  p.Reset(Method);
  p.MaxBodySize = MaxBody;
  TParsed out;
  std::string pending;
  size_t given = 0;
  auto run = [&]() -> bool {
    size_t pos = 0;
    for (;;) {
      size_t consumed = 0;
      const uint8_t r =
          p.Feed(reinterpret_cast<const uint8_t*>(pending.data()) + pos, pending.size() - pos, consumed);
      pos += consumed;
      if (r == kHttpHeadersDone) {
        ++out.HeaderBlocks;
        continue;
      }
      if (r == kHttpBodyData) {
        out.Body.append(reinterpret_cast<const char*>(p.BodyData()), p.BodyLength());
        continue;
      }
      pending.erase(0, pos);
      out.Result = r;
      return r != kHttpNeedMore;
    }
  };
  bool ended = false;
  while (given < Input.size() && !ended) {
    const size_t n = std::min(Chunk, Input.size() - given);
    pending.append(Input, given, n);
    given += n;
    ended = run();
  }
  if (!ended) ended = run();
  if (!ended && CloseAtEnd) out.Result = p.Finish();
  out.Status = p.StatusCode();
  out.Error = p.ErrorText();
  out.KeepAlive = p.KeepAlive();
  for (int i = 0; i < p.Headers().Count(); ++i)
    out.Headers += p.Headers().NameAt(i) + "=" + p.Headers().ValueAt(i) + ";";
  return out;
}

TEST(TVantroHttpResponseParser, Table) {
  struct TCase {
    const char* Name;
    std::string Input;
    bool Close;  // the connection closes after the input
    const char* Method;
    uint8_t Result;
    int Status;
    std::string Body;
    std::string Error;
  } cases[] = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, "GET", kHttpComplete, 200,
       "hello", ""},
      {"equal lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5, 5\r\n\r\nhello", false, "GET", kHttpComplete,
       200, "hello", ""},
      {"conflicting lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5, 6\r\n\r\nhello", false, "GET",
       kHttpFailed, 200, "", "conflicting Content-Length values"},
      {"conflicting across fields", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 7\r\n\r\n",
       false, "GET", kHttpFailed, 200, "", "conflicting Content-Length values"},
      {"malformed length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, "GET", kHttpFailed, 200,
       "", "malformed Content-Length"},
      {"empty length", "HTTP/1.1 200 OK\r\nContent-Length: ,\r\n\r\n", false, "GET", kHttpFailed, 200, "",
       "empty Content-Length"},
      {"length over limit", "HTTP/1.1 200 OK\r\nContent-Length: 16777217\r\n\r\n", false, "GET", kHttpFailed,
       200, "", "Content-Length exceeds 16777216 bytes"},
      {"whitespace before colon", "HTTP/1.1 200 OK\r\nContent-Length : 5\r\n\r\nhello", false, "GET",
       kHttpFailed, 200, "", "whitespace before the colon on Content-Length"},
      {"interim 100 skipped",
       "HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false,
       "GET", kHttpComplete, 200, "ok", ""},
      {"chunked with extension and trailer",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4;name=value\r\nwiki\r\n0\r\nX-Trailer: "
       "t\r\n\r\n",
       false, "GET", kHttpComplete, 200, "wiki", ""},
      {"chunked two chunks",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nA\r\n0123456789\r\n0\r\n\r\n", false,
       "GET", kHttpComplete, 200, "abc0123456789", ""},
      // Only chunked is decoded: any other coding would hand the body out still encoded.
      {"gzip under chunked",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", false, "GET",
       kHttpFailed, 200, "", "unsupported transfer coding gzip"},
      {"coding list in two fields",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: Deflate\r\n\r\n", false, "GET",
       kHttpFailed, 200, "", "unsupported transfer coding Deflate"},
      {"chunked twice", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, CHUNKED\r\n\r\n", false, "GET",
       kHttpFailed, 200, "", "transfer coding chunked applied more than once"},
      {"empty coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: ,\r\n\r\n", false, "GET", kHttpFailed, 200, "",
       "empty Transfer-Encoding"},
      {"chunk size not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, "GET",
       kHttpFailed, 200, "", "malformed chunk size"},
      {"chunk size of 16 digits", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0000000000000001\r\n",
       false, "GET", kHttpFailed, 200, "", "malformed chunk size"},
      {"chunk size too long",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(40, 'f') + "\r\n", false, "GET",
       kHttpFailed, 200, "", "malformed chunk size"},
      {"chunk without terminator", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabX\r\n", false,
       "GET", kHttpFailed, 200, "ab", "malformed chunk terminator"},
      {"other coding refused", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nraw", true, "GET",
       kHttpFailed, 200, "", "unsupported transfer coding gzip"},
      {"until close", "HTTP/1.0 200 OK\r\n\r\nall of it", true, "GET", kHttpComplete, 200, "all of it", ""},
      {"body cut short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true, "GET", kHttpFailed, 200,
       "abc", "connection closed before the response was complete"},
      {"closed in headers", "HTTP/1.1 200 OK\r\nX: 1\r\n", true, "GET", kHttpComplete, 200, "", ""},
      {"closed in headers with length", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n", true, "GET", kHttpFailed,
       200, "", "connection closed before the response was complete"},
      {"closed before anything", "", true, "GET", kHttpFailed, 0, "",
       "connection closed before the response was complete"},
      {"head ignores length", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", false, "HEAD", kHttpComplete,
       200, "", ""},
      {"204 has no body", "HTTP/1.1 204 No Content\r\nContent-Length: 3\r\n\r\n", false, "GET", kHttpComplete,
       204, "", ""},
      {"304 has no body", "HTTP/1.1 304 Not Modified\r\n\r\n", false, "GET", kHttpComplete, 304, "", ""},
      {"leading empty lines", "\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, "GET",
       kHttpComplete, 200, "", ""},
      {"bare LF lines", "HTTP/1.1 200 OK\nContent-Length: 1\n\nx", false, "GET", kHttpComplete, 200, "x", ""},
      {"not http", "SSH-2.0-OpenSSH\r\n", false, "GET", kHttpFailed, 0, "", "not an HTTP/1.x response"},
      {"http/2", "HTTP/1.2 200 OK\r\n", false, "GET", kHttpFailed, 0, "", "unsupported HTTP version"},
      {"short status line", "HTTP/1.1 20\r\n", false, "GET", kHttpFailed, 0, "", "malformed status line"},
      {"no space", "HTTP/1.1-200 OK\r\n", false, "GET", kHttpFailed, 0, "", "malformed status line"},
      {"four digits", "HTTP/1.1 2000 OK\r\n", false, "GET", kHttpFailed, 0, "", "malformed status code"},
      {"letters in code", "HTTP/1.1 2x0 OK\r\n", false, "GET", kHttpFailed, 0, "", "malformed status code"},
      {"continuation first", "HTTP/1.1 200 OK\r\n folded\r\n\r\n", false, "GET", kHttpFailed, 200, "",
       "continuation line before any header"},
      {"line too long", "HTTP/1.1 200 OK\r\nX: " + std::string(8190, 'a') + "\r\n\r\n", false, "GET",
       kHttpFailed, 200, "", "header line exceeds 8192 bytes"},
      {"line at the limit", "HTTP/1.1 200 OK\r\nX: " + std::string(8189, 'a') + "\n\r\n", true, "GET",
       kHttpComplete, 200, "", ""},
  };
  for (const TCase& c : cases) {
    for (size_t chunk : {size_t(1), size_t(7), c.Input.size() + 1}) {
      SCOPED_TRACE(std::string(c.Name) + " in slices of " + std::to_string(chunk));
      const TParsed p = Parse(c.Input, chunk, c.Close, c.Method);
      EXPECT_EQ(p.Result, c.Result);
      EXPECT_EQ(p.Status, c.Status);
      EXPECT_EQ(p.Body, c.Body);
      EXPECT_EQ(p.Error, c.Error);
    }
  }
}

TEST(TVantroHttpResponseParser, InterimHeadersAreDropped) {
  const TParsed p = Parse(
      "HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 3, false);
  EXPECT_EQ(p.Result, kHttpComplete);
  EXPECT_EQ(p.Headers, "Content-Length=0;");
  EXPECT_EQ(p.HeaderBlocks, 1);
}

TEST(TVantroHttpResponseParser, TrailersJoinTheHeaders) {
  const TParsed p =
      Parse("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX-T: 1\r\n\r\n", 1, false);
  EXPECT_EQ(p.Result, kHttpComplete);
  EXPECT_EQ(p.Headers, "Transfer-Encoding=chunked;X-T=1;");
}

TEST(TVantroHttpResponseParser, HeaderLimits) {
  std::string many = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < 101; ++i) many += "X-" + std::to_string(i) + ": v\r\n";
  EXPECT_EQ(Parse(many + "\r\n", 64, false).Error, "more than 100 header fields");
  std::string big = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < 20; ++i) big += "X-" + std::to_string(i) + ": " + std::string(4000, 'v') + "\r\n";
  EXPECT_EQ(Parse(big + "\r\n", 1000, false).Error, "header block exceeds 65536 bytes");
  // A line of 8193 bytes without its end yet fails at once rather than waiting for more.
  EXPECT_EQ(Parse("HTTP/1.1 200 OK\r\nX: " + std::string(8190, 'a'), 100, false).Error,
            "header line exceeds 8192 bytes");
}

TEST(TVantroHttpResponseParser, BodyLimitAndKeepAlive) {
  EXPECT_EQ(Parse("HTTP/1.1 200 OK\r\n\r\n0123456789", 4, true, "GET", 8).Error, "body exceeds 8 bytes");
  EXPECT_EQ(Parse("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nA\r\n0123456789\r\n0\r\n\r\n", 100,
                  false, "GET", 8)
                .Error,
            "body exceeds 8 bytes");
  EXPECT_TRUE(Parse("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 100, false).KeepAlive);
  EXPECT_FALSE(
      Parse("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 0\r\n\r\n", 100, false).KeepAlive);
  EXPECT_FALSE(Parse("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", 100, false).KeepAlive);
  EXPECT_TRUE(
      Parse("HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 0\r\n\r\n", 100, false).KeepAlive);
  // Both framings at once: the chunked one is used, the connection is not reused.
  const TParsed both =
      Parse("HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n",
            5, false);
  EXPECT_EQ(both.Body, "x");
  EXPECT_FALSE(both.KeepAlive);
}

TEST(TVantroHttpResponseParser, ResetKeepsLimits) {
  TVantroHttpResponseParser p;
  p.MaxLineLength = 10;
  p.Reset("GET");
  EXPECT_EQ(p.MaxLineLength, 10);
  const std::string in = "HTTP/1.1 200 OK\r\n";
  size_t consumed = 0;
  EXPECT_EQ(p.Feed(reinterpret_cast<const uint8_t*>(in.data()), in.size(), consumed), kHttpFailed);
  EXPECT_EQ(p.ErrorText(), "header line exceeds 10 bytes");
}

}  // namespace
