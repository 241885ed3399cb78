#include "netlib/http/async.h"

#include "base/date_time.h"
#include "base/threads.h"
#include "netlib/net/async.h"
#include "netlib/net/resolver_async.h"
#include "netlib/net/sys.h"
#include "tests/support/loopback.h"
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace {

// A scripted python peer (tests/netlib/http/http_peer.py) on Host, serving every connection in one way.
struct TScriptedPeer {
  std::unique_ptr<TPeerProcess> Process;
  uint16_t Port = 0;
};

// Prefix runs the peer through another program ("ip netns exec NAME" for a peer inside a namespace).
TScriptedPeer StartPeer(const std::string& Host, const std::string& Mode,
                        std::vector<std::string> Prefix = {}) {
  TScriptedPeer peer;
  const std::string python = SystemTool("python3");
  if (python.empty()) return peer;
  std::vector<std::string> argv = std::move(Prefix);
  argv.insert(argv.end(), {python, SourceDir() + "/tests/netlib/http/http_peer.py", Host, Mode});
  peer.Process = std::make_unique<TPeerProcess>(std::move(argv));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    const std::string out = peer.Process->Output();
    const size_t at = out.find("PORT ");
    if (at != std::string::npos && out.find('\n', at) != std::string::npos) {
      peer.Port = static_cast<uint16_t>(std::stoi(out.substr(at + 5)));
      break;
    }
    if (!peer.Process->Running()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return peer;
}

// The outcome of one request, copied out of its callbacks.
struct TOutcome {
  bool Finished = false;
  bool Ok = false;
  int Status = 0;
  std::string Body;
  std::string Error;
  int32_t Code = 0;
  std::string Headers;  // "name=value;" for every field
};

class THttpAsyncTest : public testing::Test {
 protected:
  ~THttpAsyncTest() override { Http.reset(); }  // requests go before the engine

  void Watch(TVantroHttpAsyncRequest* R, TOutcome& Out) {
    R->OnDone = [&Out](TVantroHttpAsyncRequest* S) {
      Out.Finished = Out.Ok = true;
      Out.Status = S->StatusCode();
      Out.Body = S->ResponseText();
      for (int i = 0; i < S->ResponseHeaders().Count(); ++i)
        Out.Headers += S->ResponseHeaders().NameAt(i) + "=" + S->ResponseHeaders().ValueAt(i) + ";";
    };
    R->OnError = [&Out](TVantroHttpAsyncRequest* S) {
      Out.Finished = true;
      Out.Error = S->ErrorText();
      Out.Code = S->LastErrorCode();
      Out.Body = S->ResponseText();
    };
  }

  // Pumps the manager and the engine as the probe scheduler does, for at most LimitMs.
  void Pump(const TOutcome& Out, int LimitMs = 15000) {
    const uint64_t until = GetTickCount64() + static_cast<uint64_t>(LimitMs);
    while (!Out.Finished && GetTickCount64() < until) {
      const int32_t wait = Http->Service(GetTickCount64());
      if (Out.Finished) break;
      const int32_t slice = std::min(wait, 20);
      if (Engine.HandleCount() > 0)
        Engine.Poll(slice);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max(slice, 1)));
    }
  }

  TOutcome Fetch(const std::string& Url, bool HeadRequest = false) {
    TOutcome out;
    Watch(HeadRequest ? Http->Head(Url) : Http->Get(Url), out);
    Pump(out);
    return out;
  }

  // A resolver that answers names from a table and never asks the system.
  void UseTable(std::map<std::string, TEndpointArray> Table) {
    Http->SetResolver(
        new TVantroAsyncResolver(1,
                                 [Table](const std::string& Host, uint16_t Port, bool, TEndpointArray& Out) {
                                   auto it = Table.find(Host);
                                   if (it == Table.end()) return srError;
                                   Out = it->second;
                                   for (auto& ep : Out) ep.Port = Port;
                                   return srOk;
                                 }),
        /*Owns=*/true);
  }

  TVantroAsyncEngine Engine;
  std::unique_ptr<TVantroHttpAsync> Http = std::make_unique<TVantroHttpAsync>(&Engine);
};

TEST_F(THttpAsyncTest, EarlyFailuresNeedNoConnection) {
  struct TCase {
    const char* Url;
    const char* Error;
  } cases[] = {
      {"https://127.0.0.1/", "HTTP: https is not supported by this client -- TLS is a later layer"},
      {"ftp://127.0.0.1/", "HTTP: malformed or unsupported URL: ftp://127.0.0.1/"},
      // The password in a refused URL never reaches the text.
      {"ftp://user:secret@127.0.0.1/", "HTTP: malformed or unsupported URL: ftp://***@127.0.0.1/"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Url);
    TOutcome out;
    Watch(Http->Get(c.Url), out);
    Http->Service(GetTickCount64());
    EXPECT_TRUE(out.Finished);
    EXPECT_EQ(out.Error, c.Error);
    EXPECT_EQ(Engine.HandleCount(), 0);
  }
}

TEST_F(THttpAsyncTest, UnknownZoneInterfaceIsRefusedBeforeConnecting) {
  TOutcome out;
  Watch(Http->Get("http://[fe80::1%25no-such-if0]:8080/"), out);
  Http->Service(GetTickCount64());
  EXPECT_TRUE(out.Finished);
  EXPECT_EQ(out.Error, "HTTP: no network interface \"no-such-if0\" for the address fe80::1");
  EXPECT_EQ(Engine.HandleCount(), 0);
}

// A server that only listens on its link-local address, reached from another namespace over a veth link:
// the zone picks the interface, and the Host header goes without it.
TEST_F(THttpAsyncTest, ZonedLinkLocalAddressIsReachedThroughItsInterface) {
  std::string why;
  if (!CanUseNetNamespaces(why)) GTEST_SKIP() << why;
  if (SystemTool("python3").empty()) GTEST_SKIP() << "python3 is not installed";
  TNetNamespace client, server;
  ASSERT_TRUE(client.Ok()) << client.Error();
  ASSERT_TRUE(server.Ok()) << server.Error();
  std::string error;
  ASSERT_TRUE(ConnectNamespaces(client, "zc0", {"fe80::c/64"}, server, "zs0", {"fe80::5/64"}, error))
      << error;
  TScriptedPeer peer = StartPeer("fe80::5%zs0", "echo", server.Command({}));
  ASSERT_NE(peer.Port, 0) << (peer.Process ? peer.Process->Output() : std::string());
  const std::string port = std::to_string(peer.Port);
  client.RunInside([&] {
    const uint32_t index = SysZoneToScopeId("zc0");
    ASSERT_NE(index, 0u);
    // The form the host checks write, the standard escaped form with a name, and one with the index.
    for (const std::string& url :
         {"http://[fe80::5%zc0]:" + port + "/a", "http://[fe80::5%25zc0]:" + port + "/b",
          "http://[fe80::5%25" + std::to_string(index) + "]:" + port + "/c"}) {
      SCOPED_TRACE(url);
      const TOutcome out = Fetch(url);
      ASSERT_TRUE(out.Ok) << out.Error;
      EXPECT_EQ(out.Status, 200);
      EXPECT_NE(out.Body.find("\r\nHost: [fe80::5]:" + port + "\r\n"), std::string::npos) << out.Body;
      EXPECT_EQ(out.Body.find('%'), std::string::npos) << out.Body;
    }
    // Without the zone the kernel cannot tell which link is meant.
    const TOutcome bare = Fetch("http://[fe80::5]:" + port + "/");
    EXPECT_FALSE(bare.Ok);
  });
}

TEST_F(THttpAsyncTest, TimeoutsMustBePositive) {
  Http->Timeout = 0;
  TOutcome a = Fetch("http://127.0.0.1/");
  EXPECT_EQ(a.Error, "HTTP: Timeout must be positive, not 0");
  Http->Timeout = 1000;
  Http->ConnectTimeout = -5;
  TOutcome b = Fetch("http://127.0.0.1/");
  EXPECT_EQ(b.Error, "HTTP: ConnectTimeout must be positive, not -5");
}

TEST_F(THttpAsyncTest, MissingEngineIsRefused) {
  try {
    TVantroHttpAsync none(nullptr);
    FAIL();
  } catch (const EVantroException& e) {
    EXPECT_STREQ(e.what(), "HTTP: an async manager needs an engine");
  }
}

class THttpAsyncPeerTest : public THttpAsyncTest, public testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    if (GetParam() && !HaveIPv6Loopback()) GTEST_SKIP() << "no IPv6 loopback on this machine";
    if (SystemTool("python3").empty()) GTEST_SKIP() << "/usr/bin/python3 is not installed";
  }
  std::string Host() const { return GetParam() ? "::1" : "127.0.0.1"; }
  std::string UrlFor(uint16_t Port, const std::string& Path = "/") const {
    return "http://" + (GetParam() ? "[::1]" : std::string("127.0.0.1")) + ":" + std::to_string(Port) + Path;
  }
  uint16_t Peer(const std::string& Mode) {
    Peers_.push_back(StartPeer(Host(), Mode));
    EXPECT_NE(Peers_.back().Port, 0) << "the python peer did not start";
    return Peers_.back().Port;
  }

 private:
  std::vector<TScriptedPeer> Peers_;
};

TEST_P(THttpAsyncPeerTest, OneByteAtATime) {
  const TOutcome out = Fetch(UrlFor(Peer("trickle")));
  ASSERT_TRUE(out.Ok) << out.Error;
  EXPECT_EQ(out.Status, 200);
  EXPECT_EQ(out.Body, "hello world");
  EXPECT_EQ(out.Headers, "Content-Length=11;X-Slow=yes;");
}

TEST_P(THttpAsyncPeerTest, ChunkedWithTrailer) {
  const TOutcome out = Fetch(UrlFor(Peer("chunked")));
  ASSERT_TRUE(out.Ok) << out.Error;
  EXPECT_EQ(out.Body, "wikipedia");
  EXPECT_EQ(out.Headers, "Transfer-Encoding=chunked;X-Trailer=done;");
}

TEST_P(THttpAsyncPeerTest, HeadWithLengthCompletesWithoutBody) {
  const TOutcome out = Fetch(UrlFor(Peer("head-length")), /*HeadRequest=*/true);
  ASSERT_TRUE(out.Ok) << out.Error;
  EXPECT_EQ(out.Status, 200);
  EXPECT_EQ(out.Body, "");
}

TEST_P(THttpAsyncPeerTest, RedirectIsReportedNotFollowed) {
  const TOutcome out = Fetch(UrlFor(Peer("redirect")));
  ASSERT_TRUE(out.Ok) << out.Error;
  EXPECT_EQ(out.Status, 301);
  EXPECT_NE(out.Headers.find("Location=/new;"), std::string::npos);
}

TEST_P(THttpAsyncPeerTest, RequestBytesAndHostOverride) {
  const uint16_t port = Peer("echo");
  TOutcome plain = Fetch(UrlFor(port, "/a b?q=1#frag"));
  ASSERT_TRUE(plain.Ok) << plain.Error;
  const std::string authority = (GetParam() ? "[::1]:" : "127.0.0.1:") + std::to_string(port);
  EXPECT_EQ(plain.Body, "GET /a%20b?q=1 HTTP/1.1\r\nHost: " + authority +
                            "\r\nConnection: close\r\nUser-Agent: Vantro/1.0\r\n\r\n");
  TOutcome named;
  TVantroHttpAsyncRequest* r = Http->Get(UrlFor(port));
  r->RequestHeaders().Add("Host", "www.example.test");
  Watch(r, named);
  Pump(named);
  ASSERT_TRUE(named.Ok) << named.Error;
  EXPECT_EQ(
      named.Body,
      "GET / HTTP/1.1\r\nConnection: close\r\nUser-Agent: Vantro/1.0\r\nHost: www.example.test\r\n\r\n");
}

TEST_P(THttpAsyncPeerTest, BasicAuthorisationFromTheUrl) {
  const uint16_t port = Peer("echo");
  std::string url = UrlFor(port);
  url.insert(7, "Aladdin:open%20sesame@");
  const TOutcome out = Fetch(url);
  ASSERT_TRUE(out.Ok) << out.Error;
  EXPECT_NE(out.Body.find("Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"), std::string::npos)
      << out.Body;
}

TEST_P(THttpAsyncPeerTest, BodyUntilCloseAndInterim) {
  TOutcome a = Fetch(UrlFor(Peer("until-close")));
  ASSERT_TRUE(a.Ok) << a.Error;
  EXPECT_EQ(a.Body, "first part, second part");
  TOutcome b = Fetch(UrlFor(Peer("interim")));
  ASSERT_TRUE(b.Ok) << b.Error;
  EXPECT_EQ(b.Status, 200);
  EXPECT_EQ(b.Body, "ok");
}

TEST_P(THttpAsyncPeerTest, UnknownTransferCodingIsRefusedAndAPlainCloseEndsTheBody) {
  const TOutcome gzip = Fetch(UrlFor(Peer("gzip-te")));
  EXPECT_FALSE(gzip.Ok);
  EXPECT_EQ(gzip.Error, "HTTP: unsupported transfer coding gzip");
  // Without TLS there is no close_notify to wait for: the close ends the body.
  const TOutcome cut = Fetch(UrlFor(Peer("until-close-cut")));
  ASSERT_TRUE(cut.Ok) << cut.Error;
  EXPECT_EQ(cut.Body, "first part, second part");
}

TEST_P(THttpAsyncPeerTest, PeerClosesEarly) {
  TOutcome a = Fetch(UrlFor(Peer("close-early")));
  EXPECT_FALSE(a.Ok);
  EXPECT_EQ(a.Error, "HTTP: connection closed before the response was complete");
  TOutcome b = Fetch(UrlFor(Peer("cut-short")));
  EXPECT_EQ(b.Error, "HTTP: connection closed before the response was complete");
  EXPECT_EQ(b.Body, "");  // a failed request keeps no partial body
}

TEST_P(THttpAsyncPeerTest, NeverAnswers) {
  const uint16_t port = Peer("silent");
  Http->Timeout = 300;
  TOutcome a = Fetch(UrlFor(port));
  EXPECT_EQ(a.Error, "HTTP: the exchange timed out");
  EXPECT_EQ(a.Code, 0);
  Http->Timeout = 10000;
  Http->TotalTimeout = 300;
  TOutcome b = Fetch(UrlFor(port));
  EXPECT_EQ(b.Error, "HTTP: the exchange timed out");
}

TEST_P(THttpAsyncPeerTest, LargeBodyAndBodyLimit) {
  const uint16_t port = Peer("big");
  TOutcome a = Fetch(UrlFor(port));
  ASSERT_TRUE(a.Ok) << a.Error;
  ASSERT_EQ(a.Body.size(), 2u << 20);
  EXPECT_EQ(static_cast<uint8_t>(a.Body[300]), 300 % 256);
  Http->MaxBodySize = 1048576;
  TOutcome b = Fetch(UrlFor(port));
  EXPECT_EQ(b.Error, "HTTP: Content-Length exceeds 1048576 bytes");
}

TEST_P(THttpAsyncPeerTest, PostBody) {
  const uint16_t port = Peer("echo-body");
  const std::string payload = "{\"probe\": 1}";
  TOutcome out;
  Watch(Http->StartRequest("POST", UrlFor(port, "/submit"), TBytes(payload.begin(), payload.end()),
                           "application/json"),
        out);
  Pump(out);
  ASSERT_TRUE(out.Ok) << out.Error;
  EXPECT_EQ(out.Body.rfind("POST /submit HTTP/1.1\r\n", 0), 0u) << out.Body;
  EXPECT_NE(out.Body.find("\r\nContent-Type: application/json\r\nContent-Length: 12\r\n"), std::string::npos)
      << out.Body;
  EXPECT_EQ(out.Body.substr(out.Body.size() - payload.size()), payload);
}

TEST_P(THttpAsyncPeerTest, PeerClosesWhileTheRequestIsSent) {
  const uint16_t port = Peer("half-close");
  // More than the socket buffers hold, so the request is still being sent when the close arrives.
  const TBytes body(48u << 20, 'b');
  TOutcome out;
  Watch(Http->StartRequest("POST", UrlFor(port), body, "application/octet-stream"), out);
  Pump(out);
  EXPECT_FALSE(out.Ok);
  EXPECT_EQ(out.Error, "HTTP: the server closed the connection while the request was being sent");
}

INSTANTIATE_TEST_SUITE_P(Loopback, THttpAsyncPeerTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& I) { return I.param ? "IPv6" : "IPv4"; });

TEST_F(THttpAsyncTest, SecondAddressAfterRefusal) {
  if (SystemTool("python3").empty()) GTEST_SKIP() << "/usr/bin/python3 is not installed";
  TScriptedPeer peer = StartPeer("127.0.0.1", "echo");
  ASSERT_NE(peer.Port, 0);
  // Nothing listens on 127.0.0.2 at that port: the first address refuses.
  UseTable({{"dual.test", {TEndpoint{false, "127.0.0.2", 0, 0}, TEndpoint{false, "127.0.0.1", 0, 0}}},
            {"refusing.test", {TEndpoint{false, "127.0.0.2", 0, 0}, TEndpoint{false, "127.0.0.3", 0, 0}}}});
  const std::string port = std::to_string(peer.Port);
  TOutcome ok = Fetch("http://dual.test:" + port + "/");
  ASSERT_TRUE(ok.Ok) << ok.Error;
  EXPECT_EQ(ok.Code, 0);
  EXPECT_NE(ok.Body.find("Host: dual.test:" + port + "\r\n"), std::string::npos);
  TOutcome bad = Fetch("http://refusing.test:" + port + "/");
  EXPECT_EQ(bad.Error, "HTTP: cannot connect to 127.0.0.3:" + port + " [" + std::to_string(ECONNREFUSED) +
                           "]: " + SysErrorText(ECONNREFUSED));
  EXPECT_EQ(bad.Code, ECONNREFUSED);
  TOutcome unknown = Fetch("http://unknown.test/");
  EXPECT_EQ(unknown.Error, "HTTP: cannot resolve \"unknown.test\"");
}

TEST_F(THttpAsyncTest, UnansweredConnectsAndTheLaterRefusal) {
  TTestListener full(false, /*Backlog=*/0);
  TBacklogFiller filler;
  if (!filler.Fill(full)) GTEST_SKIP() << "the kernel kept accepting connections into a full queue";
  const std::string port = std::to_string(full.Port());
  UseTable({{"quiet.test", {TEndpoint{false, "127.0.0.1", 0, 0}}},
            {"quiet-then-refusing.test",
             {TEndpoint{false, "127.0.0.1", 0, 0}, TEndpoint{false, "127.0.0.2", 0, 0}}}});
  Http->ConnectTimeout = 200;
  TOutcome a = Fetch("http://quiet.test:" + port + "/");
  EXPECT_EQ(a.Error, "HTTP: no answer from 127.0.0.1:" + port);
  EXPECT_EQ(a.Code, 0);
  // The refusal at the second address is what the user sees, not the first address's silence.
  TOutcome b = Fetch("http://quiet-then-refusing.test:" + port + "/");
  EXPECT_EQ(b.Error, "HTTP: cannot connect to 127.0.0.2:" + port + " [" + std::to_string(ECONNREFUSED) +
                         "]: " + SysErrorText(ECONNREFUSED));
  EXPECT_EQ(b.Code, ECONNREFUSED);
}

TEST_F(THttpAsyncTest, ResolvingTimesOutAndLateAnswersAreDropped) {
  auto gate = std::make_shared<TEvent>(/*ManualReset=*/true);
  Http->SetResolver(
      new TVantroAsyncResolver(1,
                               [gate](const std::string&, uint16_t Port, bool, TEndpointArray& Out) {
                                 gate->WaitFor(10000);
                                 Out = {TEndpoint{false, "127.0.0.1", Port, 0}};
                                 return srOk;
                               }),
      /*Owns=*/true);
  Http->Timeout = 200;
  TOutcome a = Fetch("http://slow.test/");
  EXPECT_EQ(a.Error, "HTTP: resolving \"slow.test\" timed out");
  // A second request waits behind the first look-up; the manager goes away while the worker is busy.
  TOutcome b;
  Watch(Http->Get("http://slow.test/"), b);
  Http->Service(GetTickCount64());
  gate->SetEvent();
  Http.reset();
  EXPECT_FALSE(b.Finished);
}

TEST_F(THttpAsyncTest, FreeingTheManagerDropsRequestsQuietly) {
  TTestListener listener(false);
  TOutcome out;
  Watch(Http->Get("http://127.0.0.1:" + std::to_string(listener.Port()) + "/"), out);
  for (int i = 0; i < 5; ++i) {
    Http->Service(GetTickCount64());
    Engine.Poll(20);
  }
  EXPECT_EQ(Http->ActiveCount(), 1);
  Http.reset();
  Engine.Poll(0);
  EXPECT_FALSE(out.Finished);
  EXPECT_EQ(Engine.HandleCount(), 0);
}

}  // namespace
