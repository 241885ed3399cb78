// HTTPS through the asynchronous client and the blocking client, against openssl s_server, nginx with a test
// CA and scripted peers on loopback.
#include "base/date_time.h"
#include "netlib/http/tls.h"
#include "netlib/http/tls_async.h"
#include "netlib/net/async.h"
#include "netlib/tls/tls.h"
#include "netlib/tls/transport_sync.h"
#include "netlib/tls/verify.h"
#include "tests/netlib/http/async_result.h"
#include "tests/netlib/support/thread_peer.h"
#include "tests/netlib/support/tls_kit.h"
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// With what the TLS session told of itself.
struct TResult : THttpResult {
  bool SniSent = false;
  TVantroTlsVersion Version = tvNone;
};

// An engine with an HTTPS manager, pumped as the probe scheduler pumps it.
class TAsyncHttps {
 public:
  TAsyncHttps() : Http(std::make_unique<TVantroHttpsAsync>(&Engine)) {}
  ~TAsyncHttps() { Http.reset(); }  // requests go before the engine

  void Watch(TVantroHttpAsyncRequest* R, TResult& Out) {
    WatchResult(R, Out);
    R->OnDone = [&Out, Done = R->OnDone](TVantroHttpAsyncRequest* S) {
      Done(S);
      auto* https = static_cast<TVantroHttpsAsyncRequest*>(S);
      if (https->Tls() != nullptr) {
        Out.SniSent = https->Tls()->SniSent();
        Out.Version = https->Tls()->Version();
      }
    };
  }
  // Pumps until every watched result is finished or 20 s passed.
  void RunUntil(const std::function<bool()>& Finished) { PumpHttpUntil(Engine, *Http, Finished, 20000); }
  TResult Run(TVantroHttpAsyncRequest* R) {
    TResult out;
    Watch(R, out);
    RunUntil([&] { return out.Finished; });
    return out;
  }

  TVantroAsyncEngine Engine;
  std::unique_ptr<TVantroHttpsAsync> Http;
};

std::string LocalUrl(const std::string& Scheme, uint16_t Port, const std::string& Path = "/",
                     const std::string& Host = "127.0.0.1") {
  return Scheme + "://" + Host + ":" + std::to_string(Port) + Path;
}

class THttpsTest : public testing::Test {
 protected:
  void SetUp() override {
    if (TTlsKit::Get() == nullptr) GTEST_SKIP() << TTlsKit::Why();
  }
};

// ---- The asynchronous client against s_server and scripted peers

TEST_F(THttpsTest, AsyncGetOverTls13AndTls12) {
  for (const char* version : {"-tls1_3", "-tls1_2"}) {
    SCOPED_TRACE(version);
    TSServer server = StartSServer("rsa", {"-www", version});
    ASSERT_TRUE(server.Ok()) << server.Error;
    TAsyncHttps a;
    const TResult r = a.Run(a.Http->Get(LocalUrl("https", server.Port)));
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ(r.Status, 200);
    // s_server answers HTTP/1.0 without a length and ends with close_notify: the body is what came.
    EXPECT_NE(r.Body.find("</HTML>"), std::string::npos) << r.Body;
    EXPECT_EQ(r.Version, std::string(version) == "-tls1_3" ? tvTls13 : tvTls12);
    EXPECT_FALSE(r.SniSent);  // an IP literal is no server name
  }
}

TEST_F(THttpsTest, AsyncPlainHttpThroughTheSameManager) {
  TThreadPeer peer([](int Fd, int) {
    ReadHttpRequest(Fd);
    WriteAll(Fd, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nplain");
  });
  TAsyncHttps a;
  const TResult r = a.Run(a.Http->Get(peer.Url()));
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.Body, "plain");
  EXPECT_EQ(r.Version, tvNone);
}

TEST_F(THttpsTest, AsyncServerNameGoesIntoTheHandshake) {
  struct TCase {
    std::string ServerName;
    bool Ok;
  } cases[] = {{"localhost", true}, {"other.test", false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.ServerName);
    TTlsKit& kit = *TTlsKit::Get();
    TSServer server = StartSServer("rsa", {"-www", "-servername", "localhost", "-servername_fatal", "-cert2",
                                           kit.Cert("rsa"), "-key2", kit.Key("rsa")});
    ASSERT_TRUE(server.Ok()) << server.Error;
    TAsyncHttps a;
    a.Http->ServerName = c.ServerName;
    TVantroHttpAsyncRequest* request = a.Http->Get(LocalUrl("https", server.Port));
    EXPECT_EQ(static_cast<TVantroHttpsAsyncRequest*>(request)->ServerName(), c.ServerName);
    const TResult r = a.Run(request);
    EXPECT_EQ(r.Ok, c.Ok) << r.Error;
    if (c.Ok) {
      EXPECT_TRUE(r.SniSent);
    } else {
      EXPECT_EQ(r.Error, "TLS: Peer sent TLS alert 112");
    }
  }
}

TEST_F(THttpsTest, AsyncPeerClosingMidHandshakeTriesTheNextAddress) {
  TThreadPeer peer([](int Fd, int) { DrainInput(Fd, 200); });
  TAsyncHttps a;
  const TResult r = a.Run(a.Http->Get(LocalUrl("https", peer.Port())));
  ASSERT_FALSE(r.Ok);
  EXPECT_EQ(r.Error, "HTTP: 127.0.0.1:" + std::to_string(peer.Port()) +
                         " closed the connection before the request was sent");
}

TEST_F(THttpsTest, AsyncAlertFailsTheRequest) {
  TThreadPeer peer([](int Fd, int) {
    ReadSome(Fd, 5, 3000);
    WriteAll(Fd, std::string("\x15\x03\x03\x00\x02\x02\x28", 7));
    DrainInput(Fd, 500);
  });
  TAsyncHttps a;
  const TResult r = a.Run(a.Http->Get(LocalUrl("https", peer.Port())));
  EXPECT_EQ(r.Error, "TLS: Peer sent TLS alert 40");
}

TEST_F(THttpsTest, AsyncStalledHandshakeIsAnUnansweredAddress) {
  TThreadPeer peer([](int Fd, int) { ReadSome(Fd, 1000000, 3000); });
  TAsyncHttps a;
  a.Http->Timeout = 300;
  const TResult r = a.Run(a.Http->Get(LocalUrl("https", peer.Port())));
  EXPECT_EQ(r.Error, "HTTP: no answer from 127.0.0.1:" + std::to_string(peer.Port()));
}

// ---- Both clients against nginx with the test CA

// ---- A body ended by the close: over TLS only close_notify proves it complete (http_peer.py over TLS)

class THttpsScriptedPeerTest : public THttpsTest {
 protected:
  void SetUp() override {
    THttpsTest::SetUp();
    if (IsSkipped()) return;
    if (SystemTool("python3").empty()) GTEST_SKIP() << "/usr/bin/python3 is not installed";
  }
  // Starts tests/netlib/http/http_peer.py in Mode with the kit's RSA certificate; returns its port.
  uint16_t Peer(const std::string& Mode) {
    TTlsKit* kit = TTlsKit::Get();
    Peers_.push_back(std::make_unique<TPeerProcess>(
        std::vector<std::string>{SystemTool("python3"), SourceDir() + "/tests/netlib/http/http_peer.py",
                                 "127.0.0.1", Mode, kit->Cert("rsa"), kit->Key("rsa")}));
    if (!Peers_.back()->WaitForOutput("\n")) return 0;
    const std::string out = Peers_.back()->Output();
    return out.rfind("PORT ", 0) == 0 ? static_cast<uint16_t>(std::stoi(out.substr(5))) : 0;
  }

 private:
  std::vector<std::unique_ptr<TPeerProcess>> Peers_;
};

TEST_F(THttpsScriptedPeerTest, BodyUntilCloseNeedsCloseNotify) {
  struct TCase {
    const char* Mode;
    bool Complete;
  } cases[] = {{"until-close-notify", true}, {"until-close-cut", false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Mode);
    const uint16_t port = Peer(c.Mode);
    ASSERT_NE(port, 0) << "the python peer did not start";
    for (bool verify : {true, false}) {
      SCOPED_TRACE(verify ? "verified" : "unverified");
      TVantroHttpsClient client;
      client.VerifyPeer = verify;
      client.TrustStore = TTlsKit::Get()->Store();
      const bool ok = client.Request("GET", LocalUrl("https", port));
      EXPECT_EQ(ok, c.Complete) << client.LastError();
      if (c.Complete) {
        EXPECT_EQ(client.BodyText(), "first part, second part");
      } else {
        EXPECT_EQ(client.LastError(), "the connection closed before the response was complete");
      }
    }
    TAsyncHttps a;
    const TResult r = a.Run(a.Http->Get(LocalUrl("https", port)));
    EXPECT_EQ(r.Ok, c.Complete) << r.Error;
    if (c.Complete) {
      EXPECT_EQ(r.Body, "first part, second part");
    } else {
      EXPECT_EQ(r.Error, "HTTP: the connection closed before the response was complete");
    }
  }
}

TEST_F(THttpsScriptedPeerTest, UnknownTransferCodingIsRefused) {
  const uint16_t port = Peer("gzip-te");
  ASSERT_NE(port, 0) << "the python peer did not start";
  TVantroHttpsClient client;
  client.TrustStore = TTlsKit::Get()->Store();
  EXPECT_FALSE(client.Request("GET", LocalUrl("https", port)));
  EXPECT_EQ(client.LastError(), "unsupported transfer coding gzip");
  TAsyncHttps a;
  const TResult r = a.Run(a.Http->Get(LocalUrl("https", port)));
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Error, "HTTP: unsupported transfer coding gzip");
}

class THttpsNginxTest : public THttpsTest {
 protected:
  static void SetUpTestSuite() {
    TTlsKit* kit = TTlsKit::Get();
    if (kit == nullptr) return;
    Server = new TNginxPeer(
        "    location = /moved { return 301 /big.bin; }\n"
        "    location = /text { default_type text/plain; return 200 \"plain text\"; }\n"
        "    location /zipped { gzip on; gzip_min_length 1; gzip_types application/octet-stream; }\n"
        "    location = /stall.bin { limit_rate 1; }\n"
        "    location = /subst.txt { sub_filter 'plain' 'fancy'; sub_filter_once off; sub_filter_types *; "
        "}\n",
        kit->Cert("rsa"), kit->Key("rsa"));
    if (Server->Ok()) {
      WriteFileText(Server->Root() + "/stall.bin", Server->WriteSampleFiles());
      std::string text;
      for (int i = 0; i < 5000; ++i) text += "plain text ";
      WriteFileText(Server->Root() + "/subst.txt", text);
    }
  }
  static void TearDownTestSuite() {
    delete Server;
    Server = nullptr;
  }
  void SetUp() override {
    THttpsTest::SetUp();
    if (IsSkipped()) return;
    if (!Server->Ok()) GTEST_SKIP() << Server->Error();
  }
  static std::string Url(const std::string& Path, const std::string& Host = "127.0.0.1") {
    return LocalUrl("https", Server->Port(), Path, Host);
  }
  static TVantroHttpsClient& Verified(TVantroHttpsClient& C) {
    C.TrustStore = TTlsKit::Get()->Store();
    return C;
  }

  static TNginxPeer* Server;
};

TNginxPeer* THttpsNginxTest::Server = nullptr;

TEST_F(THttpsNginxTest, AsyncGetHeadRedirectAndChunked) {
  TAsyncHttps a;
  const TResult big = a.Run(a.Http->Get(Url("/big.bin")));
  ASSERT_TRUE(big.Ok) << big.Error;
  EXPECT_EQ(big.Status, 200);
  ASSERT_EQ(big.Body.size(), 300000u);
  EXPECT_EQ(big.Body[299999], static_cast<char>('a' + 299999 % 26));
  EXPECT_TRUE(big.Headers.HasToken("Connection", "close"));

  const TResult head = a.Run(a.Http->Head(Url("/big.bin")));
  ASSERT_TRUE(head.Ok) << head.Error;
  EXPECT_EQ(head.Headers.GetValue("Content-Length"), "300000");
  EXPECT_EQ(head.Body, "");

  const TResult moved = a.Run(a.Http->Get(Url("/moved")));
  ASSERT_TRUE(moved.Ok) << moved.Error;
  EXPECT_EQ(moved.Status, 301);
  EXPECT_EQ(moved.Headers.GetValue("Location"), Url("/big.bin"));

  TVantroHttpAsyncRequest* zipped = a.Http->Get(Url("/zipped/data.bin"));
  zipped->RequestHeaders().Add("Accept-Encoding", "gzip");
  const TResult z = a.Run(zipped);
  ASSERT_TRUE(z.Ok) << z.Error;
  EXPECT_EQ(z.Headers.GetValue("Transfer-Encoding"), "chunked");
  ASSERT_GT(z.Body.size(), 2u);
  EXPECT_EQ(static_cast<uint8_t>(z.Body[0]), 0x1f);

  if (Server->HasIPv6()) {
    const TResult six = a.Run(a.Http->Get(Url("/text", "[::1]")));
    ASSERT_TRUE(six.Ok) << six.Error;
    EXPECT_EQ(six.Body, "plain text");
  }
}

TEST_F(THttpsNginxTest, AsyncBodyLimitAndStall) {
  TAsyncHttps a;
  a.Http->MaxBodySize = 1000;
  const TResult limited = a.Run(a.Http->Get(Url("/big.bin")));
  EXPECT_FALSE(limited.Ok);
  EXPECT_EQ(limited.Error.rfind("HTTP: ", 0), 0u) << limited.Error;

  a.Http->MaxBodySize = 16777216;
  a.Http->TotalTimeout = 500;
  const TResult stalled = a.Run(a.Http->Get(Url("/stall.bin")));
  EXPECT_EQ(stalled.Error, "HTTP: the exchange timed out");
}

TEST_F(THttpsNginxTest, AsyncHundredConcurrentRequestsOnOneEngine) {
  TAsyncHttps a;
  constexpr int kCount = 100;
  std::vector<TResult> results(kCount);
  for (TResult& res : results) a.Watch(a.Http->Get(Url("/text")), res);
  a.RunUntil([&] {
    return std::all_of(results.begin(), results.end(), [](const TResult& R) { return R.Finished; });
  });
  int ok = 0;
  for (const TResult& res : results) {
    EXPECT_TRUE(res.Ok) << res.Error;
    if (res.Ok && res.Body == "plain text") ++ok;
  }
  EXPECT_EQ(ok, kCount);
}

TEST_F(THttpsNginxTest, BlockingClientVerifiesAndFetches) {
  TVantroHttpsClient client;
  Verified(client);
  ASSERT_TRUE(client.Request("GET", Url("/big.bin"))) << client.LastError();
  EXPECT_EQ(client.StatusCode(), 200);
  ASSERT_EQ(client.Body().size(), 300000u);
  EXPECT_EQ(client.Body()[299999], static_cast<uint8_t>('a' + 299999 % 26));

  ASSERT_TRUE(client.Request("HEAD", Url("/big.bin"))) << client.LastError();
  EXPECT_EQ(client.ResponseHeaders().GetValue("Content-Length"), "300000");
  EXPECT_TRUE(client.Body().empty());

  ASSERT_TRUE(client.Request("GET", Url("/moved"))) << client.LastError();
  EXPECT_EQ(client.StatusCode(), 301);  // redirects are not followed

  // A rewritten body has no length: nginx sends it chunked.
  ASSERT_TRUE(client.Request("GET", Url("/subst.txt"))) << client.LastError();
  EXPECT_EQ(client.ResponseHeaders().GetValue("Transfer-Encoding"), "chunked");
  EXPECT_EQ(client.BodyText().size(), 5000u * 11);
  EXPECT_EQ(client.BodyText().substr(0, 11), "fancy text ");

  if (Server->HasIPv6()) {
    ASSERT_TRUE(client.Request("GET", Url("/text", "[::1]"))) << client.LastError();
    EXPECT_EQ(client.BodyText(), "plain text");
  }
}

TEST_F(THttpsNginxTest, BlockingClientKeepsAliveOnlyWhenAsked) {
  TVantroHttpsClient client;
  Verified(client);
  ASSERT_TRUE(client.Request("GET", Url("/text"))) << client.LastError();
  EXPECT_TRUE(client.ResponseHeaders().HasToken("Connection", "close"));
  EXPECT_EQ(client.Transport(), nullptr);

  client.KeepAlive = true;
  ASSERT_TRUE(client.Request("GET", Url("/text"))) << client.LastError();
  TVantroStreamTransport* first = client.Transport();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->IsSecure());
  ASSERT_TRUE(client.Request("GET", Url("/big.bin"))) << client.LastError();
  EXPECT_EQ(client.Transport(), first);  // the same TLS session carried the second request
  EXPECT_EQ(client.Body().size(), 300000u);
}

TEST_F(THttpsNginxTest, BlockingClientLimitsAndTimeouts) {
  TVantroHttpsClient client;
  Verified(client);
  client.MaxBodySize = 1000;
  EXPECT_FALSE(client.Request("GET", Url("/big.bin")));
  EXPECT_FALSE(client.LastError().empty());

  client.MaxBodySize = 16777216;
  client.Timeout = 400;
  EXPECT_FALSE(client.Request("GET", Url("/stall.bin")));
  const std::string& e = client.LastError();
  EXPECT_TRUE(e == "the operation timed out" || e.rfind("recv timed out", 0) == 0) << e;

  client.Timeout = 10000;
  client.TotalTimeout = 400;
  EXPECT_FALSE(client.Request("GET", Url("/stall.bin")));
  const std::string& t = client.LastError();
  EXPECT_TRUE(t == "exchange exceeded its total timeout" || t == "the operation timed out" ||
              t.rfind("recv timed out", 0) == 0)
      << t;
}

TEST_F(THttpsNginxTest, BlockingClientRefusesAnUntrustedServerUnlessTold) {
  TVantroHttpsClient client;  // the system store does not know the test CA
  EXPECT_FALSE(client.Request("GET", Url("/text")));
  EXPECT_EQ(client.LastError().rfind("TLS: TLS certificate verification failed: ", 0), 0u)
      << client.LastError();

  TVantroHttpsClient insecure;
  insecure.VerifyPeer = false;
  ASSERT_TRUE(insecure.Request("GET", Url("/text"))) << insecure.LastError();
  EXPECT_EQ(insecure.BodyText(), "plain text");
}

}  // namespace
