// TUrlClient: one blocking HTTP or HTTPS request with the whole response body, for the update check.
//
// Built on the network library's blocking HTTPS client, which verifies the server's certificate chain and
// name. Proxies come from the environment as other Linux programs read them (https_proxy, http_proxy,
// all_proxy, no_proxy); a proxy is reached with an HTTP CONNECT tunnel. Redirects are followed up to
// kMaxRedirects, never from HTTPS down to HTTP. The time-out bounds each step and the whole request, so a
// server that trickles its answer cannot stretch it, and another thread can cancel a request at once.
#pragma once

#include "netlib/http/protocol.h"
#include "netlib/http/tls.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// The proxy the environment names for a URL: for https, https_proxy then HTTPS_PROXY; for http, http_proxy
// (the upper-case form is ignored, as a web server may set HTTP_PROXY from a request header); then
// all_proxy and ALL_PROXY. Empty when none is set or no_proxy (or NO_PROXY) covers the host.
std::string EnvironmentProxyFor(const TVantroUrl& Url);
// True when a no_proxy list covers Host: "*", the host itself, or a domain it lies in ("example.com" and
// ".example.com" both cover "www.example.com"). Entries are separated by commas or blanks; a port after
// an entry is ignored; letter case is ignored.
bool NoProxyCovers(std::string_view NoProxy, std::string_view Host);
// Reads a proxy setting ("host:port", "http://[user:password@]host[:port]"; port 1080 when none is given)
// into Proxy; false for other schemes and malformed text.
bool ParseProxySetting(std::string_view Text, TVantroUrl& Proxy);
// Reads the header block of a proxy's answer to CONNECT: its status code, or 0 when Head is not an HTTP
// status line followed by headers ending in an empty line. Reason receives the status line.
int32_t ParseConnectReply(std::string_view Head, std::string& Reason);

// Ends the reads and writes of a request's connections: at once when cancelled (from any thread), and at a
// deadline. Shared by the request and whoever may cancel it.
class TRequestWatch {
 public:
  TRequestWatch();
  ~TRequestWatch();
  TRequestWatch(const TRequestWatch&) = delete;
  TRequestWatch& operator=(const TRequestWatch&) = delete;

  // Every read and write under way or to come fails with "request cancelled". Safe from any thread.
  void Cancel();
  bool Cancelled() const { return Cancelled_.load(std::memory_order_acquire); }
  // A descriptor that becomes readable when cancelled, for waits on several descriptors.
  int CancelFd() const { return Fd_; }
  // The tick count (GetTickCount64) past which every read and write fails; 0 for none.
  std::atomic<uint64_t> Deadline{0};

 private:
  int Fd_ = -1;
  std::atomic<bool> Cancelled_{false};
};

// The blocking HTTPS client that goes through a proxy when one is set. Both http and https URLs are
// tunnelled with CONNECT; the proxy's credentials, when given, go in Proxy-Authorization (Basic).
class TProxiedHttpsClient : public TVantroHttpsClient {
 public:
  // The proxy for the next requests; empty Host means a direct connection.
  TVantroUrl Proxy;
  // When set, every connection's reads and writes (the proxy's answer and the TLS handshake included)
  // end when it is cancelled or its deadline passes.
  std::shared_ptr<TRequestWatch> Watch;

 protected:
  std::unique_ptr<TVantroStreamTransport> CreateTransport(const TVantroUrl& Url) override;
};

// The parts of a URL as the update check names them.
struct TUrlParts {
  bool Secure = true;
  std::string Host;
  std::string Path;
  uint16_t Port = 443;
};

class TUrlClient {
 public:
  static constexpr int kMaxRedirects = 10;

  // Seconds for each step of the exchange (connect, each send and each receive) and for the whole request,
  // redirects included.
  int32_t Timeout = 15;
  // Accepts any certificate on HTTPS. Never set by the program; kept for diagnostics.
  bool IgnoreCertificateErrors = false;
  // Uses the proxy the environment names; false: always a direct connection.
  bool UseAutomaticProxy = true;
  bool FollowRedirects = true;
  // Sent as the request's Content-Type when not empty.
  std::string ContentType;
  // The largest response body read; a longer one fails the request.
  int64_t MaxBodySize = 16 << 20;
  // Trust anchors for HTTPS; null means the system store.
  std::shared_ptr<const TVantroTlsTrustStore> TrustStore;

  // Status of the last response: 0 before one arrived.
  int32_t StatusCode() const { return StatusCode_; }
  // Why the last request returned false (never holds credentials).
  const std::string& LastError() const { return LastError_; }

  // Cancels the request under way on another thread, and every later one, at once (from any thread).
  void Cancel() { Watch_->Cancel(); }
  // The watch the requests run under; one shared with another object lets that one cancel them.
  const std::shared_ptr<TRequestWatch>& Watch() const { return Watch_; }
  void SetWatch(std::shared_ptr<TRequestWatch> Watch) { Watch_ = std::move(Watch); }

  // One exchange with Body as the request body. True when a status above 0 arrived and its body was read
  // completely, whatever the status; then Response holds the body. False otherwise, with Response empty
  // (LastError "request cancelled" or "exchange exceeded its total timeout" when it was ended so).
  bool Request(const std::string& Method, const std::string& Url, const std::string& Body,
               std::string& Response);
  bool Get(const std::string& Url, std::string& Response) { return Request("GET", Url, {}, Response); }

  // "https://" (any letter case) or no scheme: secure, port 443; "http://": port 80. The host ends at the
  // first "/" (the path, "/" when there is none); a ":" in the host starts a decimal port, kept only when
  // it is a number. A bracketed IPv6 host ("[::1]:8080") keeps its brackets and may carry a port after them.
  static TUrlParts ParseUrl(std::string_view Url);

 private:
  int32_t StatusCode_ = 0;
  std::string LastError_;
  std::shared_ptr<TRequestWatch> Watch_ = std::make_shared<TRequestWatch>();
};
