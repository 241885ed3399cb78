// The blocking HTTP/1.1 client: one exchange at a time on the calling thread, with a request body.
//
// TVantroHttpClient parses the URL, opens (or reuses) a connection, sends the request with Body() as its
// body, reads the response through the incremental parser into Body() and answers true for any complete
// response (whatever its status) or false with LastError()/LastErrorCode() set. Failures of the network
// library never raise out of Request; other exceptions (out of memory, a bug) do. It follows no redirects
// and does not decompress. The https variant is TVantroHttpsClient (netlib/http/tls.h).
//
// Connection states: idle (no transport) -> connected (kept between requests only with KeepAlive and a
// response that allows it) -> idle after a failure, a cancelled request or a response that closes the
// connection. A request over a kept connection that fails before any response byte arrived is sent once more
// on a new connection (the server may have closed it meanwhile).
#pragma once

#include "base/bytes.h"
#include "netlib/http/protocol.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TVantroHttpRequest;
class TVantroHttpResponseParser;
class TVantroHttpHeaders;
class TVantroStreamTransport;
class TVantroTcpSocket;
struct TVantroUrl;

class TVantroHttpClient {
 public:
  // Total is the announced Content-Length or -1; Received the body bytes so far. Setting Cancel drops the
  // connection and fails the request with "request cancelled".
  using TProgressEvent =
      std::function<void(TVantroHttpClient* Sender, int64_t Total, int64_t Received, bool& Cancel)>;

  TVantroHttpClient();
  virtual ~TVantroHttpClient();
  TVantroHttpClient(const TVantroHttpClient&) = delete;
  TVantroHttpClient& operator=(const TVantroHttpClient&) = delete;

  // One exchange. True when a complete response was read, whatever its status; false with LastError set.
  bool Request(const std::string& Method, const std::string& Url);

  // The last response's status code (0 when no status line was read) and reason phrase; readable until the
  // next Request.
  int32_t StatusCode() const;
  const std::string& ReasonPhrase() const;
  const TVantroHttpHeaders& ResponseHeaders() const;
  // Before Request: the request body. After a successful Request: the response body. After a failure that
  // came after response bytes: the part of the response received.
  TBytes& Body() { return Body_; }
  std::string BodyText() const { return std::string(Body_.begin(), Body_.end()); }
  const std::string& LastError() const { return LastError_; }
  // The errno value behind LastError (0 when none).
  int32_t LastErrorCode() const { return LastErrorCode_; }
  // The connection kept for the next request, or null.
  TVantroStreamTransport* Transport() const { return Transport_.get(); }

  int32_t Timeout = 10000;         // each socket operation, and each TLS read or write call
  int32_t ConnectTimeout = 10000;  // each connect attempt
  int32_t TotalTimeout = 0;        // the whole exchange; 0 means none
  bool KeepAlive = false;          // ask for a persistent connection
  std::string UserAgent = "Vantro";
  std::string ContentType;
  std::string User;  // Basic authorisation when the URL carries no user
  std::string Password;
  int64_t MaxBodySize = kHttpMaxBodySize;
  TProgressEvent OnProgress;

 protected:
  // Opens a connection for the URL. Here only "http" (ignoring ASCII case); any other scheme raises
  // EVantroException "SCHEME is not supported by this client".
  virtual std::unique_ptr<TVantroStreamTransport> CreateTransport(const TVantroUrl& Url);
  // A socket connected to the URL's host and port under Timeout, ConnectTimeout and what is left of
  // TotalTimeout (EVantroTimeoutError "exchange exceeded its total timeout" when nothing is).
  std::unique_ptr<TVantroTcpSocket> ConnectSocket(const TVantroUrl& Url);

 private:
  void DropConnection();
  // The milliseconds left of the total time-out (at least 1), 0 when it has run out, -1 without one.
  int64_t Remaining() const;
  bool ApplyTimeout();
  void SendRequest(const std::string& Method, const TVantroUrl& Url);
  bool ReadResponse(const std::string& Method, bool& Started);

  std::unique_ptr<TVantroHttpRequest> RequestInfo_;
  std::unique_ptr<TVantroHttpResponseParser> Parser_;
  std::unique_ptr<TVantroStreamTransport> Transport_;
  TBytes Body_;
  TBytes RecvBuf_;
  int32_t RecvPos_ = 0;
  int32_t RecvEnd_ = 0;
  std::string ConnScheme_;
  std::string ConnHost_;
  uint16_t ConnPort_ = 0;
  std::string LastError_;
  int32_t LastErrorCode_ = 0;
  uint64_t Deadline_ = 0;
};
