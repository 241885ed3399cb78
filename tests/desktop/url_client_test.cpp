#include "desktop/url_client.h"

#include "tests/desktop/desktop_peers.h"
#include "tests/support/loopback.h"
#include "tests/support/scoped_env.h"
#include "tests/support/web_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The proxy variables cleared for a test, so that the developer's own settings never interfere.
class TNoProxyEnv {
 public:
  TScopedEnv A{"https_proxy", nullptr}, B{"HTTPS_PROXY", nullptr}, C{"http_proxy", nullptr},
      D{"HTTP_PROXY", nullptr}, E{"all_proxy", nullptr}, F{"ALL_PROXY", nullptr}, G{"no_proxy", nullptr},
      H{"NO_PROXY", nullptr};
};

TUrlClient TestClient() {
  TUrlClient c;
  c.Timeout = 5;
  c.TrustStore = DesktopCerts().Store();
  return c;
}

}  // namespace

TEST(TUrlClient, ParseUrl) {
  struct TCase {
    const char* Url;
    bool Secure;
    const char* Host;
    const char* Path;
    uint16_t Port;
  } cases[] = {
      {"HTTPS://example.com/a?b=1", true, "example.com", "/a?b=1", 443},  // the scheme in capitals
      {"http://example.com:8080", false, "example.com", "/", 8080},
      {"http://example.com:abc/x", false, "example.com", "/x", 80},   // not a number: the default stays
      {"example.com/v.txt", true, "example.com", "/v.txt", 443},      // no scheme: HTTPS
      {"https://example.com:99999/", true, "example.com", "/", 443},  // beyond 65535: the default stays
      {"http://[::1]:8080/x", false, "[::1]", "/x", 8080},
      {"https://[::1]/", true, "[::1]", "/", 443},
      {"ftp://example.com/", true, "ftp", "//example.com/", 443},  // another scheme is read as a host
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Url);
    const TUrlParts p = TUrlClient::ParseUrl(c.Url);
    EXPECT_EQ(p.Secure, c.Secure);
    EXPECT_EQ(p.Host, c.Host);
    EXPECT_EQ(p.Path, c.Path);
    EXPECT_EQ(p.Port, c.Port);
  }
}

TEST(TUrlClient, ProxyRules) {
  struct TCase {
    const char* NoProxy;
    const char* Host;
    bool Covered;
  } cases[] = {
      {"*", "example.com", true},
      {"example.com", "example.com", true},
      {"example.com", "www.example.com", true},
      {".example.com", "www.example.com", true},
      {".example.com", "example.com", true},
      {"example.com", "badexample.com", false},  // a domain covers its subdomains, not its suffix
      {"localhost, 127.0.0.1", "127.0.0.1", true},
      {"localhost,127.0.0.1:8080", "127.0.0.1", true},  // a port does not narrow the entry
      {"EXAMPLE.com", "www.Example.COM", true},
      {"[::1]", "::1", true},
      {"", "example.com", false},
      {" , ", "example.com", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.NoProxy) + " / " + c.Host);
    EXPECT_EQ(NoProxyCovers(c.NoProxy, c.Host), c.Covered);
  }
  struct TSetting {
    const char* Text;
    bool Ok;
    const char* Host;
    uint16_t Port;
    const char* User;
  } settings[] = {
      {"proxy.lan:3128", true, "proxy.lan", 3128, ""},
      {"http://proxy.lan", true, "proxy.lan", 1080, ""},
      {"http://alice:s%40cret@proxy.lan:8080/", true, "proxy.lan", 8080, "alice"},
      {"http://[fd00::1]:3128", true, "fd00::1", 3128, ""},
      {"socks5://proxy.lan:1080", false, "", 0, ""},
      {"https://proxy.lan:443", false, "", 0, ""},
      {"", false, "", 0, ""},
  };
  for (const TSetting& s : settings) {
    SCOPED_TRACE(s.Text);
    TVantroUrl proxy;
    EXPECT_EQ(ParseProxySetting(s.Text, proxy), s.Ok);
    EXPECT_EQ(proxy.Host, s.Host);
    EXPECT_EQ(proxy.Port, s.Port);
    EXPECT_EQ(proxy.User, s.User);
  }
  TVantroUrl alice;
  ASSERT_TRUE(ParseProxySetting("http://alice:s%40cret@proxy.lan:8080/", alice));
  EXPECT_EQ(alice.Password, "s@cret");

  TNoProxyEnv clean;
  TVantroUrl https, http;
  ASSERT_TRUE(TryParseUrl("https://updates.example.com/v.txt", https));
  ASSERT_TRUE(TryParseUrl("http://updates.example.com/v.txt", http));
  EXPECT_EQ(EnvironmentProxyFor(https), "");
  clean.D.Set("http://upper:1");  // HTTP_PROXY is never read
  EXPECT_EQ(EnvironmentProxyFor(http), "");
  clean.F.Set("http://all:1");
  EXPECT_EQ(EnvironmentProxyFor(http), "http://all:1");
  clean.B.Set("http://secure:1");
  EXPECT_EQ(EnvironmentProxyFor(https), "http://secure:1");
  clean.A.Set("http://lower:1");
  EXPECT_EQ(EnvironmentProxyFor(https), "http://lower:1");
  clean.H.Set("example.com");
  EXPECT_EQ(EnvironmentProxyFor(https), "");
}

TEST(TUrlClient, ConnectReplies) {
  struct TCase {
    const char* Head;
    int32_t Code;
  } cases[] = {
      {"HTTP/1.1 200 Connection established\r\n\r\n", 200},
      {"HTTP/1.0 200\r\n\r\n", 200},
      {"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n", 407},
      {"HTTP/1.1 200 OK\n\n", 200},
      {"HTTP/1.1 200 OK\r\n", 0},      // headers not ended
      {"HTTP/2 200\r\n\r\n", 0},       // not HTTP/1.x
      {"HTTP/1.1 2000 x\r\n\r\n", 0},  // not three digits
      {"HTTP/1.1 099 x\r\n\r\n", 0},
      {"SSH-2.0-OpenSSH\r\n\r\n", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Head);
    std::string reason;
    EXPECT_EQ(ParseConnectReply(c.Head, reason), c.Code);
  }
}

TEST(TUrlClient, AnswersOfARealServer) {
  ASSERT_EQ(DesktopCerts().Error, "");
  TNoProxyEnv clean;
  TWebPeer web("web", /*Tls=*/true);
  ASSERT_TRUE(web.Ok()) << web.Output();
  struct TCase {
    const char* Path;
    bool Ok;
    int32_t Status;
    const char* Response;
  } cases[] = {
      {"/v/1.2.3", true, 200, "1.2.3"},
      {"/status/404", true, 404, "status 404"},  // an error status is still an answer
      {"/status/204", true, 204, ""},
      {"/short", false, 200, ""},  // the connection ended before the announced length
      {"/big", false, 200, ""},    // above MaxBodySize
      {"/to/v/moved", true, 200, "moved"},
      {"/abs/v/absolute", true, 200, "absolute"},
      {"/loop", false, 302, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Path);
    TUrlClient client = TestClient();
    client.MaxBodySize = 1 << 20;
    std::string response = "stale";
    EXPECT_EQ(client.Get(web.Url(c.Path), response), c.Ok) << client.LastError();
    EXPECT_EQ(client.StatusCode(), c.Status);
    EXPECT_EQ(response, c.Response);
  }
  // Redirects not followed when asked so.
  TUrlClient direct = TestClient();
  direct.FollowRedirects = false;
  std::string response;
  EXPECT_TRUE(direct.Get(web.Url("/to/v/moved"), response));
  EXPECT_EQ(direct.StatusCode(), 302);
  // A POST answered with 303 goes on as a GET without the body.
  TUrlClient post = TestClient();
  EXPECT_TRUE(post.Request("POST", web.Url("/see-other"), "payload", response));
  EXPECT_EQ(response, "GET 0");
  EXPECT_TRUE(post.Request("POST", web.Url("/method"), "payload", response));
  EXPECT_EQ(response, "POST 7");
}

TEST(TUrlClient, HttpsIsVerifiedAndNeverDowngraded) {
  ASSERT_EQ(DesktopCerts().Error, "");
  TNoProxyEnv clean;
  TWebPeer web("web", /*Tls=*/true);
  TWebPeer plain("web", /*Tls=*/false);
  ASSERT_TRUE(web.Ok() && plain.Ok());
  std::string response;
  // The system store does not know the test CA.
  TUrlClient untrusting;
  untrusting.Timeout = 5;
  EXPECT_FALSE(untrusting.Get(web.Url("/v/1"), response));
  EXPECT_EQ(untrusting.StatusCode(), 0);
  EXPECT_NE(untrusting.LastError(), "");
  TUrlClient ignoring;
  ignoring.Timeout = 5;
  ignoring.IgnoreCertificateErrors = true;
  EXPECT_TRUE(ignoring.Get(web.Url("/v/1"), response));
  // HTTPS that redirects to HTTP is refused; plain HTTP works on its own.
  TUrlClient client = TestClient();
  EXPECT_FALSE(client.Get(web.Url("/insecure/" + std::to_string(plain.Port())), response));
  EXPECT_EQ(client.LastError(), "refused a redirect from HTTPS to HTTP");
  EXPECT_EQ(plain.Output().find("downgraded"), std::string::npos);
  EXPECT_TRUE(client.Get(plain.Url("/v/plain"), response));
  EXPECT_EQ(response, "plain");
}

TEST(TUrlClient, ServerThatNeverAnswersTimesOut) {
  TNoProxyEnv clean;
  TWebPeer web("web", /*Tls=*/false);
  ASSERT_TRUE(web.Ok());
  TUrlClient client = TestClient();
  client.Timeout = 1;
  std::string response;
  EXPECT_FALSE(client.Get(web.Url("/hang"), response));
  EXPECT_EQ(client.StatusCode(), 0);
}

TEST(TUrlClient, GoesThroughTheEnvironmentsProxy) {
  ASSERT_EQ(DesktopCerts().Error, "");
  TNoProxyEnv clean;
  TWebPeer web("web", /*Tls=*/true);
  TWebPeer plain("web", /*Tls=*/false);
  TWebPeer proxy("proxy", /*Tls=*/false);
  TWebPeer deny("proxy-deny", /*Tls=*/false);
  ASSERT_TRUE(web.Ok() && plain.Ok() && proxy.Ok() && deny.Ok());
  const std::string proxyUrl = "http://alice:pw@127.0.0.1:" + std::to_string(proxy.Port());
  clean.A.Set(proxyUrl);
  clean.C.Set(proxyUrl);
  std::string response;
  TUrlClient client = TestClient();
  ASSERT_TRUE(client.Get(web.Url("/v/tunnelled"), response)) << client.LastError();
  EXPECT_EQ(response, "tunnelled");
  EXPECT_TRUE(proxy.WaitForOutput("CONNECT 127.0.0.1:" + std::to_string(web.Port()) + " Basic YWxpY2U6cHc="));
  ASSERT_TRUE(client.Get(plain.Url("/v/plain"), response)) << client.LastError();
  EXPECT_EQ(response, "plain");
  EXPECT_TRUE(proxy.WaitForOutput("CONNECT 127.0.0.1:" + std::to_string(plain.Port())));
  // Not through the proxy: the client told not to, or no_proxy naming the host.
  TUrlClient noAuto = TestClient();
  noAuto.UseAutomaticProxy = false;
  ASSERT_TRUE(noAuto.Get(web.Url("/v/direct1"), response));
  clean.G.Set("localhost,127.0.0.1");
  ASSERT_TRUE(client.Get(web.Url("/v/direct2"), response));
  const std::string log = proxy.Output();
  EXPECT_EQ(log.find("direct"), std::string::npos);
  EXPECT_EQ(log.find("CONNECT", log.rfind("CONNECT 127.0.0.1:" + std::to_string(plain.Port())) + 1),
            std::string::npos)
      << log;  // nothing went through the proxy after the two tunnels
  clean.G.Set(nullptr);
  // A proxy that refuses the tunnel fails the request; the proxy's password is not in the error.
  clean.A.Set("http://alice:pw@127.0.0.1:" + std::to_string(deny.Port()));
  EXPECT_FALSE(client.Get(web.Url("/v/x"), response));
  EXPECT_NE(client.LastError().find("refused the tunnel"), std::string::npos) << client.LastError();
  EXPECT_EQ(client.LastError().find("pw"), std::string::npos);
  clean.A.Set("socks5://127.0.0.1:1");
  EXPECT_FALSE(client.Get(web.Url("/v/x"), response));
  EXPECT_EQ(client.LastError(), "unsupported proxy setting: socks5://127.0.0.1:1");
}

TEST(TUrlClient, VersionFileFromNginx) {
  ASSERT_EQ(DesktopCerts().Error, "");
  TNoProxyEnv clean;
  TNginxPeer nginx("", DesktopCerts().Cert(), DesktopCerts().Key());
  if (!nginx.Ok()) GTEST_SKIP() << nginx.Error();
  WriteFileText(nginx.Root() + "/version.txt", "4.2.0\n");
  TUrlClient client = TestClient();
  std::string response;
  ASSERT_TRUE(client.Get(
      "https://127.0.0.1:" + std::to_string(nginx.Port()) + "/version.txt?ver=4.1&random=7", response))
      << client.LastError();
  EXPECT_EQ(client.StatusCode(), 200);
  EXPECT_EQ(response, "4.2.0\n");
  EXPECT_TRUE(client.Get("https://127.0.0.1:" + std::to_string(nginx.Port()) + "/missing.txt", response));
  EXPECT_EQ(client.StatusCode(), 404);
  // HEAD: a status and no body.
  EXPECT_TRUE(client.Request("HEAD", "https://127.0.0.1:" + std::to_string(nginx.Port()) + "/version.txt", "",
                             response));
  EXPECT_EQ(client.StatusCode(), 200);
  EXPECT_EQ(response, "");
}

namespace {

// A server on loopback that accepts one connection and answers it one byte a second with a header that
// never ends, until the client goes or the server is freed.
class TDripServer {
 public:
  TDripServer() : Thread_([this] { Run(); }) {}
  ~TDripServer() {
    {
      std::lock_guard<std::mutex> g(M_);
      Stop_ = true;
    }
    Cv_.notify_all();
    Thread_.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(Listener_.Port()) + "/version.txt"; }
  int Dripped() const { return Dripped_.load(); }

 private:
  void Run() {
    TTestFd peer;
    std::unique_lock<std::mutex> g(M_);
    while (!Stop_ && !peer.Valid()) {
      g.unlock();
      peer = Listener_.Accept(50);
      g.lock();
    }
    const std::string head = "HTTP/1.1 200 OK\r\nX-Slow: ";
    for (size_t i = 0; !Stop_; ++i) {
      if (!WriteAll(peer.Get(), std::string(1, i < head.size() ? head[i] : 'z'))) return;
      ++Dripped_;
      Cv_.wait_for(g, std::chrono::seconds(1), [&] { return Stop_; });
    }
  }

  TTestListener Listener_{/*IPv6=*/false};
  std::mutex M_;
  std::condition_variable Cv_;
  bool Stop_ = false;
  std::atomic<int> Dripped_{0};
  std::thread Thread_;
};

// Runs a request on a thread of its own; Done() once it has returned.
class TRequestThread {
 public:
  TRequestThread(TUrlClient& Client, std::string Url)
      : Thread_([this, &Client, Url] {
          std::string response;
          Result_ = Client.Get(Url, response);
          Done_ = true;
        }) {}
  ~TRequestThread() { Thread_.join(); }
  bool Done() const { return Done_.load(); }
  bool Result() const { return Result_; }

 private:
  std::atomic<bool> Done_{false};
  bool Result_ = true;
  std::thread Thread_;
};

}  // namespace

TEST(TUrlClient, AServerThatDripsItsAnswerIsLeftAtTheTimeOut) {
  TNoProxyEnv clean;
  TDripServer server;
  TUrlClient client;
  client.Timeout = 2;  // seconds, for each step and for the whole request; a byte comes every second
  TRequestThread request(client, server.Url());
  const bool ended = PollUntil([&] { return request.Done(); });
  if (!ended) client.Cancel();  // the test goes on either way
  ASSERT_TRUE(ended) << "still reading after " << server.Dripped() << " bytes";
  EXPECT_FALSE(request.Result());
  EXPECT_EQ(client.LastError(), "exchange exceeded its total timeout");
  EXPECT_EQ(client.StatusCode(), 0);
}

TEST(TUrlClient, ACancelEndsARequestAtOnce) {
  TNoProxyEnv clean;
  TTestListener silent(/*IPv6=*/false);  // accepts, then never answers
  TUrlClient client;
  client.Timeout = 3600;
  TRequestThread request(client, "http://127.0.0.1:" + std::to_string(silent.Port()) + "/version.txt");
  TTestFd peer = silent.Accept();
  ASSERT_TRUE(peer.Valid());
  ASSERT_EQ(ReadSome(peer.Get(), 4), "GET ");  // the request is out; the client waits for the answer
  client.Cancel();
  const bool ended = PollUntil([&] { return request.Done(); });
  ASSERT_TRUE(ended);
  EXPECT_FALSE(request.Result());
  EXPECT_EQ(client.LastError(), "request cancelled");
  // A cancelled client starts nothing more.
  std::string response;
  EXPECT_FALSE(client.Get("http://127.0.0.1:" + std::to_string(silent.Port()) + "/", response));
  EXPECT_EQ(client.LastError(), "request cancelled");
}
