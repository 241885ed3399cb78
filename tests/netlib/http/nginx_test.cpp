// The asynchronous HTTP client against a real web server on loopback.
#include "tests/netlib/http/async_result.h"
#include "tests/support/web_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

class THttpNginxTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    Server = new TNginxPeer(
        "    location = /moved { return 301 /big.bin; }\n"
        "    location = /text { default_type text/plain; return 200 \"plain text\"; }\n"
        "    location /zipped { gzip on; gzip_min_length 1; gzip_types application/octet-stream; }\n");
    if (Server->Ok()) Server->WriteSampleFiles();
  }
  static void TearDownTestSuite() {
    delete Server;
    Server = nullptr;
  }
  void SetUp() override {
    if (!Server->Ok()) GTEST_SKIP() << Server->Error();
  }
  ~THttpNginxTest() override { Http.reset(); }

  std::string Url(const std::string& Path, bool V6 = false) const {
    return std::string("http://") + (V6 ? "[::1]" : "127.0.0.1") + ":" + std::to_string(Server->Port()) +
           Path;
  }

  THttpResult Run(TVantroHttpAsyncRequest* R) {
    THttpResult out;
    WatchResult(R, out);
    PumpHttpUntil(
        Engine, *Http, [&] { return out.Finished; }, 15000);
    return out;
  }

  static TNginxPeer* Server;
  TVantroAsyncEngine Engine;
  std::unique_ptr<TVantroHttpAsync> Http = std::make_unique<TVantroHttpAsync>(&Engine);
};

TNginxPeer* THttpNginxTest::Server = nullptr;

TEST_F(THttpNginxTest, GetStaticFileOnBothFamilies) {
  for (bool v6 : {false, true}) {
    if (v6 && !Server->HasIPv6()) continue;
    SCOPED_TRACE(v6 ? "::1" : "127.0.0.1");
    const THttpResult r = Run(Http->Get(Url("/big.bin", v6)));
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ(r.Status, 200);
    ASSERT_EQ(r.Body.size(), 300000u);
    EXPECT_EQ(r.Body.substr(0, 3), "abc");
    EXPECT_EQ(r.Body[299999], static_cast<char>('a' + 299999 % 26));
    EXPECT_EQ(r.Headers.GetValue("content-length"), "300000");
    EXPECT_TRUE(r.Headers.HasToken("Connection", "close"));
  }
}

TEST_F(THttpNginxTest, HeadRedirectAndNotFound) {
  const THttpResult head = Run(Http->Head(Url("/big.bin")));
  ASSERT_TRUE(head.Ok) << head.Error;
  EXPECT_EQ(head.Status, 200);
  EXPECT_EQ(head.Headers.GetValue("Content-Length"), "300000");
  EXPECT_EQ(head.Body, "");
  const THttpResult moved = Run(Http->Get(Url("/moved")));
  ASSERT_TRUE(moved.Ok) << moved.Error;
  EXPECT_EQ(moved.Status, 301);
  EXPECT_EQ(moved.Headers.GetValue("Location"), Url("/big.bin"));
  const THttpResult missing = Run(Http->Get(Url("/no/such/file")));
  ASSERT_TRUE(missing.Ok) << missing.Error;
  EXPECT_EQ(missing.Status, 404);
  EXPECT_NE(missing.Body.find("404"), std::string::npos);
  const THttpResult text = Run(Http->Get(Url("/text")));
  EXPECT_EQ(text.Body, "plain text");
}

TEST_F(THttpNginxTest, ChunkedCompressedResponse) {
  TVantroHttpAsyncRequest* r = Http->Get(Url("/zipped/data.bin"));
  r->RequestHeaders().Add("Accept-Encoding", "gzip");
  const THttpResult z = Run(r);
  ASSERT_TRUE(z.Ok) << z.Error;
  EXPECT_EQ(z.Status, 200);
  EXPECT_EQ(z.Headers.GetValue("Transfer-Encoding"), "chunked");
  EXPECT_EQ(z.Headers.GetValue("Content-Encoding"), "gzip");
  ASSERT_GT(z.Body.size(), 10u);
  EXPECT_LT(z.Body.size(), 300000u);
  EXPECT_EQ(static_cast<uint8_t>(z.Body[0]), 0x1f);  // the gzip magic, passed through untouched
  EXPECT_EQ(static_cast<uint8_t>(z.Body[1]), 0x8b);
}

TEST_F(THttpNginxTest, ManyRequestsAtOnce) {
  std::vector<THttpResult> results(20);
  int finished = 0;
  for (auto& res : results) {
    TVantroHttpAsyncRequest* r = Http->Get(Url("/text"));
    r->OnDone = [&res, &finished](TVantroHttpAsyncRequest* S) {
      res.Ok = true;
      res.Body = S->ResponseText();
      ++finished;
    };
    r->OnError = [&res, &finished](TVantroHttpAsyncRequest* S) {
      res.Error = S->ErrorText();
      ++finished;
    };
  }
  const uint64_t until = GetTickCount64() + 15000;
  while (finished < 20 && GetTickCount64() < until) {
    Http->Service(GetTickCount64());
    if (Engine.HandleCount() > 0) Engine.Poll(20);
  }
  for (const auto& res : results) {
    EXPECT_TRUE(res.Ok) << res.Error;
    EXPECT_EQ(res.Body, "plain text");
  }
}

}  // namespace
