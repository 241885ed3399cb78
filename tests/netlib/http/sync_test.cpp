#include "netlib/http/sync.h"

#include "netlib/http/protocol.h"
#include "netlib/net/sync.h"
#include "netlib/net/sys.h"
#include "netlib/tls/transport_sync.h"
#include "tests/netlib/support/thread_peer.h"
#include "tests/support/loopback.h"
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// A plain transport that counts its writes.
class TCountingTransport : public TVantroSocketTransport {
 public:
  TCountingTransport(std::unique_ptr<TVantroTcpSocket> Socket, std::vector<size_t>* Writes)
      : TVantroSocketTransport(std::move(Socket)), Writes_(Writes) {}
  void Write(const void* Buffer, size_t Count) override {
    Writes_->push_back(Count);
    TVantroSocketTransport::Write(Buffer, Count);
  }

 private:
  std::vector<size_t>* Writes_;
};

class TCountingClient : public TVantroHttpClient {
 public:
  std::vector<size_t> Writes;

 protected:
  std::unique_ptr<TVantroStreamTransport> CreateTransport(const TVantroUrl& Url) override {
    return std::make_unique<TCountingTransport>(ConnectSocket(Url), &Writes);
  }
};

void SetBody(TVantroHttpClient& C, const std::string& S) { C.Body().assign(S.begin(), S.end()); }

// Answers every request on every connection with Response, then closes.
TThreadPeer::THandler Answer(const std::string& Response, std::vector<std::string>* Requests = nullptr,
                             std::mutex* Lock = nullptr) {
  return [=](int Fd, int) {
    const std::string request = ReadHttpRequest(Fd);
    if (Requests != nullptr) {
      std::lock_guard<std::mutex> guard(*Lock);
      Requests->push_back(request);
    }
    WriteAll(Fd, Response);
  };
}

TEST(TVantroHttpClient, GetReadsStatusReasonAndBodyAndSendsTheDefaultHeaders) {
  for (bool ipv6 : {false, true}) {
    SCOPED_TRACE(ipv6 ? "::1" : "127.0.0.1");
    if (ipv6 && !HaveIPv6Loopback()) continue;
    std::vector<std::string> requests;
    std::mutex lock;
    TThreadPeer peer(Answer("HTTP/1.1 200 Fine\r\nContent-Length: 5\r\n\r\nhello", &requests, &lock), ipv6);
    TVantroHttpClient client;
    ASSERT_TRUE(client.Request("GET", peer.Url("/a/b?c=d"))) << client.LastError();
    EXPECT_EQ(client.StatusCode(), 200);
    EXPECT_EQ(client.ReasonPhrase(), "Fine");
    EXPECT_EQ(client.BodyText(), "hello");
    EXPECT_EQ(client.LastError(), "");
    EXPECT_EQ(client.Transport(), nullptr);  // no keep-alive asked: the connection is dropped
    ASSERT_TRUE(peer.WaitHandled(1));
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_EQ(requests.size(), 1u);
    const std::string& r = requests[0];
    EXPECT_EQ(r.rfind("GET /a/b?c=d HTTP/1.1\r\n", 0), 0u) << r;
    const std::string host = ipv6 ? "[::1]" : "127.0.0.1";
    EXPECT_NE(r.find("\r\nHost: " + host + ":" + std::to_string(peer.Port()) + "\r\n"), std::string::npos)
        << r;
    EXPECT_NE(r.find("\r\nConnection: close\r\n"), std::string::npos) << r;
    EXPECT_NE(r.find("\r\nUser-Agent: Vantro\r\n"), std::string::npos) << r;
  }
}

// A server on a link-local address in another namespace, reached over a veth link by its zoned address.
TEST(TVantroHttpClient, ReachesAZonedLinkLocalAddress) {
  std::string why;
  if (!CanUseNetNamespaces(why)) GTEST_SKIP() << why;
  const std::string python = SystemTool("python3");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  TNetNamespace client, server;
  ASSERT_TRUE(client.Ok()) << client.Error();
  ASSERT_TRUE(server.Ok()) << server.Error();
  std::string error;
  ASSERT_TRUE(ConnectNamespaces(client, "sc0", {"fe80::c/64"}, server, "ss0", {"fe80::5/64"}, error))
      << error;
  TPeerProcess peer(
      server.Command({python, SourceDir() + "/tests/netlib/http/http_peer.py", "fe80::5%ss0", "echo"}));
  ASSERT_TRUE(peer.WaitForOutput("\n")) << peer.Output();
  const std::string out = peer.Output();
  ASSERT_EQ(out.rfind("PORT ", 0), 0u) << out;
  const std::string port = std::to_string(std::stoi(out.substr(5)));
  client.RunInside([&] {
    for (const std::string& url :
         {"http://[fe80::5%sc0]:" + port + "/a", "http://[fe80::5%25sc0]:" + port + "/b"}) {
      SCOPED_TRACE(url);
      TVantroHttpClient http;
      ASSERT_TRUE(http.Request("GET", url)) << http.LastError();
      EXPECT_EQ(http.StatusCode(), 200);
      EXPECT_NE(http.BodyText().find("\r\nHost: [fe80::5]:" + port + "\r\n"), std::string::npos)
          << http.BodyText();
    }
  });
}

TEST(TVantroHttpClient, SmallBodiesLeaveWithTheHeadInOneWrite) {
  struct TCase {
    size_t Size;
    size_t Writes;
  } cases[] = {{0, 1}, {1, 1}, {8192, 1}, {8193, 2}, {100000, 2}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Size);
    std::vector<std::string> requests;
    std::mutex lock;
    TThreadPeer peer(Answer("HTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok", &requests, &lock));
    TCountingClient client;
    client.ContentType = "application/json";
    const std::string body(c.Size, 'b');
    SetBody(client, body);
    ASSERT_TRUE(client.Request("POST", peer.Url("/post"))) << client.LastError();
    EXPECT_EQ(client.StatusCode(), 201);
    EXPECT_EQ(client.Writes.size(), c.Writes);
    EXPECT_EQ(client.BodyText(), "ok");
    ASSERT_TRUE(peer.WaitHandled(1));
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(RequestBody(requests[0]), body);
    if (c.Size > 0) {
      EXPECT_NE(requests[0].find("\r\nContent-Type: application/json\r\n"), std::string::npos);
    }
    EXPECT_NE(requests[0].find("\r\nContent-Length: " + std::to_string(c.Size) + "\r\n"), std::string::npos);
  }
}

TEST(TVantroHttpClient, KeepAliveReusesTheConnection) {
  std::atomic<int> requestsSeen{0};
  TThreadPeer peer([&](int Fd, int) {
    for (int i = 0; i < 2; ++i) {
      if (ReadHttpRequest(Fd).empty()) return;
      ++requestsSeen;
      WriteAll(Fd, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc");
    }
    ReadSome(Fd, 1, 2000);  // until the client closes
  });
  TVantroHttpClient client;
  client.KeepAlive = true;
  ASSERT_TRUE(client.Request("GET", peer.Url("/1"))) << client.LastError();
  EXPECT_NE(client.Transport(), nullptr);
  ASSERT_TRUE(client.Request("GET", peer.Url("/2"))) << client.LastError();
  EXPECT_EQ(client.BodyText(), "abc");
  EXPECT_EQ(peer.Accepted(), 1);
  EXPECT_EQ(requestsSeen.load(), 2);
}

TEST(TVantroHttpClient, AKeptConnectionClosedMeanwhileIsRetriedWithTheSameBody) {
  std::vector<std::string> requests;
  std::mutex lock;
  TThreadPeer peer([&](int Fd, int) {
    const std::string r = ReadHttpRequest(Fd);
    {
      std::lock_guard<std::mutex> guard(lock);
      requests.push_back(r);
    }
    WriteAll(Fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");  // keeps the connection, then drops it
  });
  TVantroHttpClient client;
  client.KeepAlive = true;
  SetBody(client, "first");
  ASSERT_TRUE(client.Request("POST", peer.Url())) << client.LastError();
  ASSERT_NE(client.Transport(), nullptr);
  ASSERT_TRUE(peer.WaitHandled(1));  // the server has closed the kept connection
  SetBody(client, "second");
  ASSERT_TRUE(client.Request("POST", peer.Url())) << client.LastError();
  EXPECT_EQ(client.BodyText(), "ok");
  ASSERT_TRUE(peer.WaitHandled(2));
  std::lock_guard<std::mutex> guard(lock);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(RequestBody(requests[1]), "second");
  EXPECT_EQ(peer.Accepted(), 2);
}

TEST(TVantroHttpClient, AFailureAfterResponseBytesIsNotRetried) {
  TThreadPeer peer([&](int Fd, int Index) {
    ReadHttpRequest(Fd);
    if (Index == 0) {
      WriteAll(Fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
      if (ReadHttpRequest(Fd).empty()) return;
    }
    WriteAll(Fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial");
  });
  TVantroHttpClient client;
  client.KeepAlive = true;
  ASSERT_TRUE(client.Request("GET", peer.Url())) << client.LastError();
  EXPECT_FALSE(client.Request("GET", peer.Url()));
  EXPECT_FALSE(client.LastError().empty());
  EXPECT_EQ(client.LastError().find("HTTP"), std::string::npos) << "no prefix: " << client.LastError();
  EXPECT_EQ(client.BodyText(), "partial");
  EXPECT_EQ(client.Transport(), nullptr);
  EXPECT_EQ(peer.Accepted(), 1);
}

TEST(TVantroHttpClient, ABodyEndedByTheCloseIsASuccess) {
  TThreadPeer peer(Answer("HTTP/1.0 200 OK\r\nX-A: b\r\n\r\nuntil the end"));
  TVantroHttpClient client;
  ASSERT_TRUE(client.Request("GET", peer.Url())) << client.LastError();
  EXPECT_EQ(client.BodyText(), "until the end");
  EXPECT_EQ(client.ResponseHeaders().GetValue("x-a"), "b");
}

TEST(TVantroHttpClient, TransferCodingsOtherThanOneChunkedAreRefused) {
  struct TCase {
    const char* Coding;
    const char* Error;
  } cases[] = {
      {"gzip", "unsupported transfer coding gzip"},
      {"gzip, chunked", "unsupported transfer coding gzip"},
      {"chunked, chunked", "transfer coding chunked applied more than once"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Coding);
    TThreadPeer peer(Answer(std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: ") + c.Coding +
                            "\r\n\r\n4\r\nwiki\r\n0\r\n\r\n"));
    TVantroHttpClient client;
    EXPECT_FALSE(client.Request("GET", peer.Url()));
    EXPECT_EQ(client.LastError(), c.Error);
  }
}

TEST(TVantroHttpClient, HeadDoesNotWaitForTheAnnouncedBody) {
  TThreadPeer peer([](int Fd, int) {
    ReadHttpRequest(Fd);
    WriteAll(Fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
    ReadSome(Fd, 1, 3000);
  });
  TVantroHttpClient client;
  client.Timeout = 3000;
  ASSERT_TRUE(client.Request("HEAD", peer.Url())) << client.LastError();
  EXPECT_EQ(client.StatusCode(), 200);
  EXPECT_TRUE(client.Body().empty());
}

TEST(TVantroHttpClient, ProgressSeesTheAnnouncedLengthAndCanCancel) {
  struct TCase {
    const char* Response;
    int64_t Total;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nwiki", 4},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nwiki\r\n0\r\n\r\n", -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Response);
    TThreadPeer peer(Answer(c.Response));
    TVantroHttpClient client;
    std::vector<std::pair<int64_t, int64_t>> seen;
    client.OnProgress = [&](TVantroHttpClient* Sender, int64_t Total, int64_t Received, bool&) {
      EXPECT_EQ(Sender, &client);
      seen.emplace_back(Total, Received);
    };
    ASSERT_TRUE(client.Request("GET", peer.Url())) << client.LastError();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().first, c.Total);
    EXPECT_EQ(seen.back().second, 4);
    EXPECT_EQ(client.BodyText(), "wiki");

    client.KeepAlive = true;
    client.OnProgress = [](TVantroHttpClient*, int64_t, int64_t, bool& Cancel) { Cancel = true; };
    EXPECT_FALSE(client.Request("GET", peer.Url()));
    EXPECT_EQ(client.LastError(), "request cancelled");
    EXPECT_EQ(client.Transport(), nullptr);
  }
}

TEST(TVantroHttpClient, ABodyOverTheLimitFails) {
  TThreadPeer peer(Answer("HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n01234567890123456789"));
  TVantroHttpClient client;
  client.MaxBodySize = 10;
  EXPECT_FALSE(client.Request("GET", peer.Url()));
  EXPECT_FALSE(client.LastError().empty());
}

// An announced length is only a claim: the client reserves room for the body from it, but never beyond its
// body limit, and without a limit never a whole terabyte.
TEST(TVantroHttpClient, AHugeAnnouncedLengthAllocatesNoRoomForIt) {
  constexpr int64_t kTerabyte = int64_t{1} << 40;
  struct TCase {
    int64_t Limit;
    const char* Error;
  } cases[] = {
      {1000, "Content-Length exceeds 1000 bytes"},
      {0, "connection closed before the response was complete"},  // no limit: the body ends short
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Limit);
    TThreadPeer peer(
        Answer("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kTerabyte) + "\r\n\r\nshort"));
    TVantroHttpClient client;
    client.MaxBodySize = c.Limit;
    EXPECT_FALSE(client.Request("GET", peer.Url()));
    EXPECT_NE(client.LastError().find(c.Error), std::string::npos) << client.LastError();
    EXPECT_LT(client.Body().capacity(), size_t{1} << 30);
    if (c.Limit > 0) {
      EXPECT_LE(client.Body().capacity(), static_cast<size_t>(c.Limit));
    }
  }
}

// Bodies of every framing arrive whole and in order, past any buffer or growth step: announced, chunked and
// ended by the close.
TEST(TVantroHttpClient, LargeBodiesOfEveryFramingArriveWhole) {
  std::string body(3 * 1048576 + 4321, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 131 + i / 7919) & 0xFF);
  char size[32];
  std::snprintf(size, sizeof size, "%zx", body.size());
  const std::string responses[] = {
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(size) + "\r\n" + body +
          "\r\n0\r\n\r\n",
      "HTTP/1.0 200 OK\r\n\r\n" + body,
  };
  for (const std::string& response : responses) {
    SCOPED_TRACE(response.substr(0, response.find("\r\n\r\n")));
    TThreadPeer peer(Answer(response));
    TVantroHttpClient client;
    client.MaxBodySize = static_cast<int64_t>(body.size());
    ASSERT_TRUE(client.Request("GET", peer.Url())) << client.LastError();
    ASSERT_EQ(client.Body().size(), body.size());
    EXPECT_TRUE(client.BodyText() == body);
    EXPECT_LE(client.Body().capacity(), body.size());
  }
}

TEST(TVantroHttpClient, TotalTimeoutEndsAnUnansweredExchange) {
  TThreadPeer peer([](int Fd, int) {
    ReadHttpRequest(Fd);
    ReadSome(Fd, 1, 3000);  // never answers
  });
  TVantroHttpClient client;
  client.TotalTimeout = 300;
  EXPECT_FALSE(client.Request("GET", peer.Url()));
  const std::string& e = client.LastError();
  EXPECT_TRUE(e == "exchange exceeded its total timeout" || e.rfind("recv timed out", 0) == 0) << e;
}

TEST(TVantroHttpClient, SocketTimeoutEndsAStalledResponse) {
  TThreadPeer peer([](int Fd, int) {
    ReadHttpRequest(Fd);
    WriteAll(Fd, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
    ReadSome(Fd, 1, 3000);
  });
  TVantroHttpClient client;
  client.Timeout = 200;
  EXPECT_FALSE(client.Request("GET", peer.Url()));
  EXPECT_EQ(client.LastError().rfind("recv timed out [", 0), 0u) << client.LastError();
  EXPECT_NE(client.LastErrorCode(), 0);
  EXPECT_EQ(client.BodyText(), "abc");
}

TEST(TVantroHttpClient, RefusedConnectionsAndUnservedUrlsFailWithTheirTexts) {
  TTestListener reserved(false, 0, /*Listen=*/false);
  const std::string port = std::to_string(reserved.Port());
  TVantroHttpClient client;
  EXPECT_FALSE(client.Request("GET", "http://127.0.0.1:" + port + "/"));
  EXPECT_EQ(client.LastError(), "connect 127.0.0.1:" + port + " [" + std::to_string(ECONNREFUSED) +
                                    "]: " + SysErrorText(ECONNREFUSED));
  EXPECT_EQ(client.LastErrorCode(), ECONNREFUSED);
  EXPECT_EQ(client.StatusCode(), 0);

  EXPECT_FALSE(client.Request("GET", "ftp://127.0.0.1/file"));
  EXPECT_EQ(client.LastError(), "malformed or unsupported URL: ftp://127.0.0.1/file");
  EXPECT_EQ(client.LastErrorCode(), 0);

  // A password in a rejected URL does not reach the failure text.
  EXPECT_FALSE(client.Request("GET", "http://user:secret@127.0.0.1:0/"));
  EXPECT_EQ(client.LastError().find("secret"), std::string::npos) << client.LastError();

  EXPECT_FALSE(client.Request("GET", "https://127.0.0.1:" + port + "/"));
  EXPECT_EQ(client.LastError(), "https is not supported by this client");
}

TEST(TVantroHttpClient, BasicAuthorisationComesFromTheUrlOrTheClient) {
  struct TCase {
    std::string UserInfo;
    std::string Expected;  // base64 of user:password
  } cases[] = {
      {"", "Y2xpZW50OnB3"},                   // client:pw
      {"url:s%40cret@", "dXJsOnNAY3JldA=="},  // url:s@cret
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.UserInfo);
    std::vector<std::string> requests;
    std::mutex lock;
    TThreadPeer peer(Answer("HTTP/1.1 204 No Content\r\n\r\n", &requests, &lock));
    TVantroHttpClient client;
    client.User = "client";
    client.Password = "pw";
    ASSERT_TRUE(
        client.Request("GET", "http://" + c.UserInfo + "127.0.0.1:" + std::to_string(peer.Port()) + "/"))
        << client.LastError();
    EXPECT_EQ(client.StatusCode(), 204);
    ASSERT_TRUE(peer.WaitHandled(1));
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_NE(requests.at(0).find("\r\nAuthorization: Basic " + c.Expected + "\r\n"), std::string::npos)
        << requests[0];
  }
}

}  // namespace
