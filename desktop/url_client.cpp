// The URL client of the update check, and the proxy tunnel it and the mail relay share.
#include "desktop/url_client.h"

#include "base/date_time.h"
#include "base/strings.h"
#include "netlib/crypto/base64.h"
#include "netlib/net/sync.h"
#include "netlib/net/sys.h"
#include "netlib/net/sys_types.h"
#include "netlib/tls/tls.h"
#include "netlib/tls/transport_sync.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace {

// The largest header block a proxy may answer CONNECT with.
constexpr size_t kMaxConnectReply = 16384;

// An unset variable and an empty one both come back empty, so callers can fall through to the next
// name. The view points into the environment itself and holds only while that variable is left
// unchanged.
std::string_view Env(const char* Name) {
  const char* v = std::getenv(Name);
  return v ? std::string_view(v) : std::string_view();
}

const char kCancelledText[] = "request cancelled";
const char kDeadlineText[] = "exchange exceeded its total timeout";

// A connection whose reads and writes end when its watch is cancelled or its deadline passes. A read waits
// for the socket and the watch together, so a cancel ends it at once.
class TWatchedTransport : public TVantroSocketTransport {
 public:
  // The base class takes the socket first, so the parameter is already empty when Timeout_ is set;
  // this->Socket() reaches the base's accessor instead of the parameter of the same name.
  TWatchedTransport(std::unique_ptr<TVantroTcpSocket> Socket, std::shared_ptr<TRequestWatch> Watch)
      : TVantroSocketTransport(std::move(Socket)),
        Watch_(std::move(Watch)),
        Timeout_(this->Socket().Timeout()) {}

  // Polls before reading, so the inherited Read is entered only once the socket has something to
  // report. A cancel is tested first and wins even when data is waiting too.
  int64_t Read(void* Buffer, size_t Count) override {
    if (Count == 0) return 0;
    const int32_t wait = Allowance();
    TPollItemArray items = {{Socket().Handle(), kPollReadable, 0}, {Watch_->CancelFd(), kPollReadable, 0}};
    int32_t ready = 0;
    if (SysPoll(items, wait, ready) != srOk) throw EVantroSocketError("poll", SysLastError());
    if (items[1].Ready != 0 || Watch_->Cancelled()) throw EVantroInterrupted(kCancelledText);
    // Allowance() is asked again because the wait may have used up the deadline: it then raises
    // the deadline error itself. Otherwise only this step's own time-out ran out.
    if (ready == 0) throw EVantroTimeoutError(Allowance() == 0 ? kDeadlineText : "receive timed out");
    return TVantroSocketTransport::Read(Buffer, Count);
  }

  // Lends the socket the shorter of its own time-out and the time left, then restores it on both
  // ways out. Without that, a write close to the deadline would leave its small allowance on the
  // socket. Allowance's -1 (no limit) is passed as 0.
  void Write(const void* Buffer, size_t Count) override {
    const int32_t wait = Allowance();
    Socket().SetTimeout(std::max(wait, 0));
    try {
      TVantroSocketTransport::Write(Buffer, Count);
    } catch (...) {
      Socket().SetTimeout(Timeout_);
      throw;
    }
    Socket().SetTimeout(Timeout_);
  }

  // Keeps a copy in Timeout_, since Write changes the socket's own value for a while and Allowance
  // must go on working from the configured one. Negative values become 0, which Allowance reads as
  // no limit.
  void SetTimeout(int32_t Ms) override {
    Timeout_ = std::max(Ms, 0);
    TVantroSocketTransport::SetTimeout(Timeout_);
  }

 private:
  // The milliseconds the next operation may wait (-1: no limit): its own time-out, at most what is left
  // until the deadline. Raises when the request was cancelled or its deadline has passed.
  int32_t Allowance() const {
    // With Timeout_ 15000 and a deadline 4000 ms away the result is 4000; with no time-out set it
    // is also 4000, and with neither it is -1.
    if (Watch_->Cancelled()) throw EVantroInterrupted(kCancelledText);
    int64_t wait = Timeout_ > 0 ? Timeout_ : -1;
    if (const uint64_t deadline = Watch_->Deadline.load(); deadline != 0) {
      const uint64_t now = GetTickCount64();
      if (now >= deadline) throw EVantroTimeoutError(kDeadlineText);
      // Capped at the largest int32_t so that a far deadline survives the cast to the return type.
      const int64_t left = static_cast<int64_t>(std::min<uint64_t>(deadline - now, 2147483647));
      wait = wait < 0 ? left : std::min(wait, left);
    }
    return static_cast<int32_t>(wait);
  }

  std::shared_ptr<TRequestWatch> Watch_;
  int32_t Timeout_;
};

bool IsRedirect(int32_t Status) {
  return Status == 301 || Status == 302 || Status == 303 || Status == 307 || Status == 308;
}

// Location resolved against the URL it came from (absolute, scheme-relative, absolute path or relative
// path); the fragment is dropped.
std::string ResolveLocation(const TVantroUrl& Base, std::string_view Location) {
  Location = Location.substr(0, Location.find('#'));
  if (StartsText("http://", Location) || StartsText("https://", Location)) return std::string(Location);
  if (Location.starts_with("//")) return Base.Scheme + ":" + std::string(Location);
  const std::string origin = Base.Scheme + "://" + UrlAuthorityWithZone(Base);
  if (Location.starts_with("/")) return origin + std::string(Location);
  // The query goes first, because a "/" inside it would otherwise be taken for the end of the
  // directory. For "/a/b?x=/y" dir becomes "/a/", and the location "c" gives "/a/c".
  std::string dir = Base.PathAndQuery.substr(0, Base.PathAndQuery.find('?'));
  dir = dir.substr(0, dir.rfind('/') + 1);
  // A location that is only a query keeps the whole base path: "?p=2" against "/a/b?p=1" gives
  // "/a/b?p=2".
  if (Location.starts_with("?"))
    return origin + Base.PathAndQuery.substr(0, Base.PathAndQuery.find('?')) + std::string(Location);
  return origin + dir + std::string(Location);
}

}  // namespace

bool NoProxyCovers(std::string_view NoProxy, std::string_view Host) {
  const std::string host = LowerCase(Host);
  size_t i = 0;
  while (i < NoProxy.size()) {
    const size_t end = NoProxy.find_first_of(", \t", i);
    std::string entry =
        LowerCase(NoProxy.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
    i = end == std::string_view::npos ? NoProxy.size() : end + 1;
    if (entry.empty()) continue;
    if (entry == "*") return true;
    // A port after the entry does not narrow it; a bracketed IPv6 entry loses its brackets.
    if (entry.front() == '[') {
      const size_t close = entry.find(']');
      entry = close == std::string::npos ? entry.substr(1) : entry.substr(1, close - 1);
    } else if (std::count(entry.begin(), entry.end(), ':') == 1) {
      // Exactly one colon marks a port: "example.com:8080" becomes "example.com". An unbracketed
      // IPv6 address such as "::1" has more and stays whole.
      entry.resize(entry.find(':'));
    }
    if (entry.starts_with(".")) entry.erase(0, 1);
    if (entry.empty()) continue;
    if (host == entry) return true;
    if (host.size() > entry.size() && host.ends_with(entry) && host[host.size() - entry.size() - 1] == '.')
      return true;
  }
  return false;
}

// Proxy is reset first, so blank text or a foreign scheme leaves it with the defaults of a new
// TVantroUrl and not with an earlier setting.
bool ParseProxySetting(std::string_view Text, TVantroUrl& Proxy) {
  Proxy = TVantroUrl{};
  std::string text(Trim(Text));
  if (text.empty()) return false;
  const size_t scheme = text.find("://");
  if (scheme == std::string::npos) {
    text = "http://" + text;
  } else if (!SameText(std::string_view(text).substr(0, scheme), "http")) {
    return false;  // https and socks proxies are not spoken here
  }
  // The default proxy port, unless the text names one.
  const size_t authorityStart = text.find("://") + 3;
  const size_t authorityEnd = text.find_first_of("/?#", authorityStart);
  std::string authority = text.substr(
      authorityStart, authorityEnd == std::string::npos ? std::string::npos : authorityEnd - authorityStart);
  // The last "@" ends the credentials, so the colon between user and password is not mistaken for
  // the one before a port.
  const size_t at = authority.rfind('@');
  const std::string hostPort = at == std::string::npos ? authority : authority.substr(at + 1);
  const size_t bracket = hostPort.rfind(']');
  const size_t colon = hostPort.rfind(':');
  if (colon == std::string::npos || (bracket != std::string::npos && colon < bracket))
    text.insert(authorityStart + authority.size(), ":1080");
  return TryParseUrl(text, Proxy);
}

std::string EnvironmentProxyFor(const TVantroUrl& Url) {
  std::string_view noProxy = Env("no_proxy");
  if (noProxy.empty()) noProxy = Env("NO_PROXY");
  if (NoProxyCovers(noProxy, Url.Host)) return {};
  std::string_view proxy;
  if (SameText(Url.Scheme, "https")) {
    proxy = Env("https_proxy");
    if (proxy.empty()) proxy = Env("HTTPS_PROXY");
  } else {
    proxy = Env("http_proxy");
  }
  if (proxy.empty()) proxy = Env("all_proxy");
  if (proxy.empty()) proxy = Env("ALL_PROXY");
  // Trimming comes after the fallbacks, so a variable holding only blanks stops the search and
  // yields an empty result, which Request takes as a direct connection.
  return std::string(Trim(proxy));
}

int32_t ParseConnectReply(std::string_view Head, std::string& Reason) {
  Reason.clear();
  if (!Head.ends_with("\r\n\r\n") && !Head.ends_with("\n\n")) return 0;
  const size_t eol = Head.find('\n');
  std::string_view line = Head.substr(0, eol);
  if (line.ends_with("\r")) line.remove_suffix(1);
  // "HTTP/1.x NNN reason"
  if (!line.starts_with("HTTP/1.") || line.size() < 12 || line[8] != ' ') return 0;
  int32_t code = 0;
  // The three digits sit at offsets 9 to 11, as in "HTTP/1.1 200 OK". Parsing must consume all
  // three, so "20x" is refused, and the range check drops signed values such as "-12".
  const auto [end, ec] = std::from_chars(line.data() + 9, line.data() + 12, code);
  if (ec != std::errc() || end != line.data() + 12 || code < 100 || code > 599) return 0;
  if (line.size() > 12 && line[12] != ' ') return 0;
  for (const char c : line)
    if (static_cast<unsigned char>(c) < 32) return 0;
  Reason = std::string(line);
  return code;
}

// Non-blocking, so that Cancel never waits on the write. If the descriptor cannot be made Fd_ is
// negative, and a cancel is then seen only through the flag.
TRequestWatch::TRequestWatch() : Fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TRequestWatch::~TRequestWatch() {
  if (Fd_ >= 0) ::close(Fd_);
}

// The flag is set before the descriptor wakes a waiting thread, so that thread finds Cancelled()
// true. The flag has no reset: a cancelled watch stays cancelled, and new requests need a new one.
void TRequestWatch::Cancel() {
  Cancelled_.store(true, std::memory_order_release);
  const uint64_t one = 1;
  if (Fd_ >= 0) (void)!::write(Fd_, &one, sizeof one);
}

std::unique_ptr<TVantroStreamTransport> TProxiedHttpsClient::CreateTransport(const TVantroUrl& Url) {
  // With neither a proxy nor a watch there is nothing to add, and the base class makes the
  // connection.
  if (Proxy.Host.empty() && !Watch) return TVantroHttpsClient::CreateTransport(Url);
  const bool secure = SameText(Url.Scheme, "https");
  if (!secure && !SameText(Url.Scheme, "http"))
    throw EVantroException(Url.Scheme + " is not supported by this client");
  if (Watch && Watch->Cancelled()) throw EVantroInterrupted(kCancelledText);
  std::unique_ptr<TVantroTcpSocket> socket = ConnectSocket(Proxy.Host.empty() ? Url : Proxy);
  std::unique_ptr<TVantroSocketTransport> stream =
      Watch ? std::make_unique<TWatchedTransport>(std::move(socket), Watch)
            : std::make_unique<TVantroSocketTransport>(std::move(socket));
  if (!Proxy.Host.empty()) {
    // Url.Host carries no brackets, so an IPv6 host gets them back here to keep its colons apart
    // from the port's: "[::1]:443".
    const std::string target =
        (Url.IsIPv6 ? "[" + Url.Host + "]" : Url.Host) + ":" + std::to_string(Url.Port);
    std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
    if (!Proxy.User.empty())
      request += "Proxy-Authorization: Basic " + Base64EncodeText(Proxy.User + ":" + Proxy.Password) + "\r\n";
    request += "\r\n";
    stream->Write(request.data(), request.size());
    // The answer's header block, read a byte at a time so that nothing of the tunnel is taken with it.
    std::string head;
    while (!head.ends_with("\r\n\r\n") && !head.ends_with("\n\n")) {
      // Bounds what a proxy that never sends the empty line can make this loop collect.
      if (head.size() >= kMaxConnectReply)
        throw EVantroException("proxy " + Proxy.Host + ": answer too long");
      char c;
      if (stream->Read(&c, 1) == 0)
        throw EVantroDisconnected("proxy " + Proxy.Host + " closed the connection");
      head += c;
    }
    std::string reason;
    const int32_t code = ParseConnectReply(head, reason);
    if (code == 0) throw EVantroException("proxy " + Proxy.Host + ": malformed answer");
    if (code < 200 || code > 299)
      throw EVantroException("proxy " + Proxy.Host + " refused the tunnel: " + reason);
  }
  // From here the stream leads to the target itself, directly or through the tunnel. An http URL
  // uses it as it is; for https, TLS runs inside it under the target's host name, not the proxy's.
  if (!secure) return stream;
  try {
    auto tls = std::make_unique<TVantroTlsTransport>(std::move(stream), Url.Host);
    tls->Tls().SetVerifyChain(VerifyPeer, TrustStore);
    return tls;
  } catch (const EVantroException&) {
    // An EVantroException keeps its own type and text; other standard exceptions are turned into
    // one, marked "TLS: ".
    throw;
  } catch (const std::exception& e) {
    throw EVantroException(std::string("TLS: ") + e.what());
  }
}

TUrlParts TUrlClient::ParseUrl(std::string_view Url) {
  TUrlParts p;
  if (StartsText("https://", Url)) {
    Url.remove_prefix(8);
  } else if (StartsText("http://", Url)) {
    p.Secure = false;
    p.Port = 80;
    Url.remove_prefix(7);
  }
  const size_t slash = Url.find('/');
  p.Host = std::string(Url.substr(0, slash));
  p.Path = slash == std::string_view::npos ? "/" : std::string(Url.substr(slash));
  size_t colon = p.Host.find(':');
  // The search starts at the closing bracket, so the colons of an IPv6 address are not taken for
  // the port's.
  if (p.Host.starts_with("[")) {
    const size_t close = p.Host.find(']');
    colon = close == std::string::npos ? std::string::npos : p.Host.find(':', close);
  }
  if (colon != std::string::npos) {
    const std::string_view port = std::string_view(p.Host).substr(colon + 1);
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // A port that is empty, has trailing text or exceeds 65535 leaves the scheme's default in
    // place, but the host is cut at the colon all the same.
    if (ec == std::errc() && end == port.data() + port.size() && !port.empty() && value <= 65535)
      p.Port = static_cast<uint16_t>(value);
    p.Host.resize(colon);
  }
  return p;
}

// Each pass of the loop is one exchange with a client of its own; a redirect only changes url,
// method and body and goes round again. Response is filled on the last pass alone, so every
// failure leaves it empty. Watch_ must not be null.
bool TUrlClient::Request(const std::string& Method, const std::string& Url, const std::string& Body,
                         std::string& Response) {
  StatusCode_ = 0;
  LastError_.clear();
  Response.clear();
  const TUrlParts parts = ParseUrl(Url);
  std::string url = std::string(parts.Secure ? "https" : "http") + "://" + parts.Host + ":" +
                    std::to_string(parts.Port) + parts.Path;
  std::string method = Method;
  std::string body = Body;
  // One deadline for the whole request, redirects included.
  const uint64_t timeoutMs = static_cast<uint64_t>(std::max(Timeout, 1)) * 1000;
  // The deadline lives in the shared watch, where the transports of every hop read it. Requests
  // sharing a watch must therefore not overlap, or the later one would replace the deadline of the
  // earlier.
  Watch_->Deadline = GetTickCount64() + timeoutMs;
  for (int redirects = 0;; ++redirects) {
    if (Watch_->Cancelled()) {
      LastError_ = kCancelledText;
      return false;
    }
    const uint64_t now = GetTickCount64();
    if (now >= Watch_->Deadline) {
      LastError_ = kDeadlineText;
      return false;
    }
    const int32_t left = static_cast<int32_t>(std::min<uint64_t>(Watch_->Deadline - now, timeoutMs));
    TVantroUrl target;
    if (!TryParseUrl(url, target)) {
      LastError_ = "bad URL: " + RedactUrl(url);
      return false;
    }
    TProxiedHttpsClient client;
    // Chosen anew for each hop, since a redirect may lead to another scheme or to a host that
    // no_proxy covers.
    if (UseAutomaticProxy) {
      const std::string proxy = EnvironmentProxyFor(target);
      if (!proxy.empty() && !ParseProxySetting(proxy, client.Proxy)) {
        LastError_ = "unsupported proxy setting: " + RedactUrl(proxy);
        return false;
      }
    }
    client.Timeout = static_cast<int32_t>(timeoutMs);
    // Connecting gets only what remains: with a 15 s time-out and 6 s spent on earlier hops, left
    // is about 9000 ms.
    client.ConnectTimeout = left;
    client.TotalTimeout = left;
    client.Watch = Watch_;
    client.UserAgent.clear();
    client.ContentType = ContentType;
    client.VerifyPeer = !IgnoreCertificateErrors;
    client.TrustStore = TrustStore;
    client.MaxBodySize = MaxBodySize;
    client.Body().assign(body.begin(), body.end());
    const bool ok = client.Request(method, url);
    StatusCode_ = client.StatusCode();
    if (!ok) {
      LastError_ = client.LastError();
      return false;
    }
    const std::string location(Trim(client.ResponseHeaders().GetValue("Location")));
    // A redirect status without a Location is treated as the final answer, and its body is
    // returned.
    if (FollowRedirects && IsRedirect(StatusCode_) && !location.empty()) {
      // Ten redirects are followed, so at most eleven exchanges take place; the eleventh redirect
      // fails the request.
      if (redirects >= kMaxRedirects) {
        LastError_ = "too many redirects";
        return false;
      }
      const std::string next = ResolveLocation(target, location);
      if (SameText(target.Scheme, "https") && StartsText("http://", next)) {
        LastError_ = "refused a redirect from HTTPS to HTTP";
        return false;
      }
      // 303 always, and 301/302 after a POST, continue as GET without a body, as browsers do.
      if (StatusCode_ == 303 || ((StatusCode_ == 301 || StatusCode_ == 302) && SameText(method, "POST"))) {
        // HEAD stays HEAD. A 307 or 308 does not come here and repeats the method and body
        // unchanged.
        if (!SameText(method, "HEAD")) method = "GET";
        body.clear();
      }
      url = next;
      continue;
    }
    Response = client.BodyText();
    return StatusCode_ > 0;
  }
}
