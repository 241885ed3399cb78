// The blocking HTTP/1.1 client.
#include "netlib/http/sync.h"

#include "base/date_time.h"
#include "base/large_buffers.h"
#include "base/strings.h"
#include "netlib/http/protocol.h"
#include "netlib/net/sync.h"
#include "netlib/net/sys_types.h"
#include "netlib/tls/transport_sync.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

constexpr size_t kInitialRecvBuffer = 32768;
// A body up to this size leaves in the same write as the request head.
constexpr size_t kSingleWriteBody = 8192;
// Without a body limit, an announced Content-Length reserves at most this much ahead; a larger body grows
// geometrically as it arrives, so a length the server merely claims never allocates more than this.
constexpr int64_t kMaxBodyReserve = int64_t{1} << 26;
constexpr size_t kWholeLimitAfter = size_t{1} << 20;
const char kTotalTimeoutText[] = "exchange exceeded its total timeout";

// The host to look up and connect to: a zoned IPv6 literal keeps its zone ("fe80::1%eth0"), which the system
// look-up turns into the interface index.
std::string ConnectHost(const TVantroUrl& Url) {
  return Url.Zone.empty() ? Url.Host : Url.Host + "%" + Url.Zone;
}
}  // namespace

TVantroHttpClient::TVantroHttpClient()
    : RequestInfo_(std::make_unique<TVantroHttpRequest>()),
      Parser_(std::make_unique<TVantroHttpResponseParser>()),
      RecvBuf_(kInitialRecvBuffer) {}

TVantroHttpClient::~TVantroHttpClient() = default;

int32_t TVantroHttpClient::StatusCode() const { return Parser_->StatusCode(); }
const std::string& TVantroHttpClient::ReasonPhrase() const { return Parser_->ReasonPhrase(); }
const TVantroHttpHeaders& TVantroHttpClient::ResponseHeaders() const { return Parser_->Headers(); }

void TVantroHttpClient::DropConnection() {
  Transport_.reset();
  RecvPos_ = 0;
  RecvEnd_ = 0;
  ConnScheme_.clear();
  ConnHost_.clear();
  ConnPort_ = 0;
}

int64_t TVantroHttpClient::Remaining() const {
  if (TotalTimeout <= 0) return -1;
  const uint64_t now = GetTickCount64();
  if (now >= Deadline_) return 0;
  return static_cast<int64_t>(std::min<uint64_t>(Deadline_ - now, 2147483647));
}

std::unique_ptr<TVantroTcpSocket> TVantroHttpClient::ConnectSocket(const TVantroUrl& Url) {
  const int64_t remaining = Remaining();
  if (remaining == 0) throw EVantroTimeoutError(kTotalTimeoutText);
  auto socket = std::make_unique<TVantroTcpSocket>();
  socket->SetTimeout(Timeout);
  socket->SetConnectTimeout(ConnectTimeout);
  if (remaining > 0 && (ConnectTimeout <= 0 || ConnectTimeout > remaining))
    socket->SetConnectTimeout(static_cast<int32_t>(remaining));
  socket->Connect(ConnectHost(Url), Url.Port);  // on failure the socket is freed as the exception leaves
  return socket;
}

std::unique_ptr<TVantroStreamTransport> TVantroHttpClient::CreateTransport(const TVantroUrl& Url) {
  if (!SameText(Url.Scheme, "http")) throw EVantroException(Url.Scheme + " is not supported by this client");
  return std::make_unique<TVantroSocketTransport>(ConnectSocket(Url));
}

bool TVantroHttpClient::ApplyTimeout() {
  const int64_t remaining = Remaining();
  if (remaining < 0) {
    Transport_->SetTimeout(Timeout);
    return true;
  }
  if (remaining == 0) return false;
  Transport_->SetTimeout(static_cast<int32_t>(remaining));
  return true;
}

bool TVantroHttpClient::Request(const std::string& Method, const std::string& Url) {
  LastError_.clear();
  LastErrorCode_ = 0;
  Parser_->Reset("");
  TVantroUrl url;
  if (!TryParseUrl(Url, url)) {
    // The URL may carry a password: the failure text shows it without its user information.
    LastError_ = "malformed or unsupported URL: " + RedactUrl(Url);
    return false;
  }
  Deadline_ = TotalTimeout > 0 ? GetTickCount64() + static_cast<uint64_t>(TotalTimeout) : 0;

  for (int attempt = 0; attempt < 2; ++attempt) {
    const bool reuse = Transport_ && Transport_->Connected() && SameText(ConnScheme_, url.Scheme) &&
                       SameText(ConnHost_, ConnectHost(url)) && ConnPort_ == url.Port;
    if (!reuse) DropConnection();
    bool started = false;
    bool ok = false;
    try {
      if (!Transport_) {
        Transport_ = CreateTransport(url);
        ConnScheme_ = url.Scheme;
        ConnHost_ = ConnectHost(url);
        ConnPort_ = url.Port;
      }
      if (ApplyTimeout()) {
        SendRequest(Method, url);
        ok = ReadResponse(Method, started);
      } else {
        LastError_ = kTotalTimeoutText;
      }
    } catch (const EVantroException& e) {
      LastError_ = e.what();
      LastErrorCode_ = e.ErrorCode();
      ok = false;
    }
    if (ok) {
      if (!(KeepAlive && Parser_->KeepAlive())) DropConnection();
      return true;
    }
    DropConnection();
    if (!reuse || started) return false;
    // The kept connection was gone before the server answered: once more on a new one.
    LastError_.clear();
    LastErrorCode_ = 0;
  }
  return false;
}

void TVantroHttpClient::SendRequest(const std::string& Method, const TVantroUrl& Url) {
  TBytes head = RequestInfo_->Prepare(Method, Url, static_cast<int64_t>(Body_.size()), KeepAlive,
                                      {UserAgent, ContentType, User, Password});
  if (!Body_.empty() && Body_.size() <= kSingleWriteBody) {
    head.insert(head.end(), Body_.begin(), Body_.end());
    Transport_->Write(head.data(), head.size());
    return;
  }
  Transport_->Write(head.data(), head.size());
  if (!Body_.empty()) Transport_->Write(Body_.data(), Body_.size());
}

bool TVantroHttpClient::ReadResponse(const std::string& Method, bool& Started) {
  TVantroHttpResponseParser& parser = *Parser_;
  parser.Reset(Method);
  parser.MaxBodySize = MaxBodySize;
  int64_t total = -1;
  for (;;) {
    if (RecvEnd_ > RecvPos_ && !Started) {
      Started = true;
      Body_.clear();
    }
    size_t consumed = 0;
    const uint8_t event =
        parser.Feed(RecvBuf_.data() + RecvPos_, static_cast<size_t>(RecvEnd_ - RecvPos_), consumed);
    RecvPos_ += static_cast<int32_t>(consumed);
    if (RecvPos_ == RecvEnd_) RecvPos_ = RecvEnd_ = 0;
    switch (event) {
      case kHttpHeadersDone:
        total = -1;
        if (parser.BodyMode() == 1) {
          const std::string header = parser.Headers().GetValue("Content-Length");
          const std::string_view value = Trim(header);
          int64_t length = 0;
          const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
          if (ec == std::errc() && end == value.data() + value.size()) total = length;
        }
        // The whole announced body in one allocation, never more than the body limit allows (the parser
        // has refused a longer announcement; the limit is checked here again all the same).
        if (total > 0) {
          const int64_t limit = MaxBodySize > 0 ? std::min(MaxBodySize, kMaxBodyReserve) : kMaxBodyReserve;
          const size_t room = static_cast<size_t>(std::min(total, limit));
          if (room > Body_.capacity()) {
            TBytes fresh;
            fresh.reserve(room);
            AdviseHugePages(fresh.data(), room);  // before the first write: far fewer page faults
            fresh.swap(Body_);
          }
        }
        continue;
      case kHttpBodyData: {
        const size_t size = Body_.size();
        const size_t count = parser.BodyLength();
        // A body of unannounced length doubles its room when it runs out, up to the body limit. Past
        // kWholeLimitAfter bytes it takes room for the whole limit at once (up to kMaxBodyReserve): room
        // that is never written costs address space only, where every doubling would zero and copy it all
        // again.
        if (Body_.capacity() - size < count) {
          size_t room = std::max<size_t>(2 * Body_.capacity(), 4096);
          if (MaxBodySize > 0 && MaxBodySize <= kMaxBodyReserve && size + count > kWholeLimitAfter)
            room = static_cast<size_t>(MaxBodySize);
          if (MaxBodySize > 0) room = std::min(room, static_cast<size_t>(MaxBodySize));
          room = std::max(room, size + count);
          TBytes grown;
          grown.reserve(room);
          AdviseHugePages(grown.data(), room);
          grown.insert(grown.end(), Body_.begin(), Body_.end());
          Body_.swap(grown);
        }
        Body_.insert(Body_.end(), parser.BodyData(), parser.BodyData() + count);
        if (OnProgress) {
          bool cancel = false;
          OnProgress(this, total, static_cast<int64_t>(Body_.size()), cancel);
          if (cancel) {
            DropConnection();
            LastError_ = "request cancelled";
            return false;
          }
        }
        continue;
      }
      case kHttpComplete:
        return true;
      case kHttpFailed:
        LastError_ = parser.ErrorText();
        return false;
      default:
        break;
    }
    // More data needed.
    if (RecvPos_ > 0) {
      std::memmove(RecvBuf_.data(), RecvBuf_.data() + RecvPos_, static_cast<size_t>(RecvEnd_ - RecvPos_));
      RecvEnd_ -= RecvPos_;
      RecvPos_ = 0;
    }
    if (static_cast<size_t>(RecvEnd_) == RecvBuf_.size()) RecvBuf_.resize(RecvBuf_.size() * 2);
    if (TotalTimeout > 0) {
      // Each read gets only what is left of the exchange's time, so a server that trickles bytes cannot
      // stretch the exchange past its total time-out.
      if (!ApplyTimeout()) {
        LastError_ = kTotalTimeoutText;
        return false;
      }
    }
    const int64_t n =
        Transport_->Read(RecvBuf_.data() + RecvEnd_, RecvBuf_.size() - static_cast<size_t>(RecvEnd_));
    if (n == 0) {
      if (parser.Finish() != kHttpComplete) {
        LastError_ = parser.ErrorText();
        return false;
      }
      // A body that ends with the connection is only whole when the end was announced (TLS close_notify).
      if (parser.BodyMode() == 3 && !Transport_->EndAnnounced()) {
        LastError_ = kHttpTruncatedText;
        return false;
      }
      return true;
    }
    RecvEnd_ += static_cast<int32_t>(n);
  }
}
