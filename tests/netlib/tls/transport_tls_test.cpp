// The TLS stream transport against openssl s_server and scripted peers on loopback.
#include "netlib/net/sync.h"
#include "netlib/tls/tls.h"
#include "netlib/tls/transport_sync.h"
#include "netlib/tls/verify.h"
#include "tests/netlib/support/thread_peer.h"
#include "tests/netlib/support/tls_kit.h"
#include "tests/support/loopback.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

// Connects the socket first and then gives it away to the TLS transport. No handshake runs here,
// so a test can still set verification or the time-out before its first Handshake or Write.
std::unique_ptr<TVantroTlsTransport> ConnectTls(uint16_t Port, const std::string& ServerName = "localhost",
                                                const std::string& Host = "127.0.0.1") {
  auto socket = std::make_unique<TVantroTcpSocket>();
  socket->Connect(Host, Port);
  return std::make_unique<TVantroTlsTransport>(std::move(socket), ServerName);
}

std::string ReadToEnd(TVantroStreamTransport& T) {
  std::string out;
  char buf[4096];
  // The cap keeps a Read that never reports the end from hanging the test. An exception from Read
  // passes through and drops the text gathered so far.
  for (int i = 0; i < 100000; ++i) {
    const int64_t n = T.Read(buf, sizeof buf);
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

class TVantroTlsTransportTest : public testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so the bodies use TTlsKit::Get() without a
  // null check.
  void SetUp() override {
    if (TTlsKit::Get() == nullptr) GTEST_SKIP() << TTlsKit::Why();
  }
};

TEST_F(TVantroTlsTransportTest, ExchangesDataWithARealServerAndSeesItsCloseNotify) {
  TSServer server = StartSServer("p256", {"-www"});
  ASSERT_TRUE(server.Ok()) << server.Error;
  auto t = ConnectTls(server.Port);
  t->Tls().SetVerifyChain(true, TTlsKit::Get()->Store());
  t->SetTimeout(10000);
  // Count 0 starts nothing.
  EXPECT_EQ(t->Read(nullptr, 0), 0);
  t->Write(nullptr, 0);
  // A Write with data starts the handshake by itself. The idle state shows that the calls with
  // count 0 returned before that.
  EXPECT_EQ(t->Tls().State(), tsIdle);
  EXPECT_FALSE(t->IsSecure());

  t->Handshake();
  EXPECT_TRUE(t->IsSecure());
  EXPECT_TRUE(t->Connected());
  EXPECT_EQ(t->Tls().VerificationResult(), "ok");
  ASSERT_GE(t->PeerCertificateCount(), 1);
  EXPECT_FALSE(t->PeerCertificate(0).empty());
  EXPECT_THROW(t->PeerCertificate(-1), std::exception);

  const std::string request = "GET / HTTP/1.0\r\n\r\n";
  t->Write(request.data(), request.size());
  // The server sends one page and closes, so reading to the end terminates and the page can be
  // checked as a whole.
  const std::string page = ReadToEnd(*t);
  EXPECT_NE(page.find("HTTP/1.0 200 ok"), std::string::npos) << page;
  EXPECT_NE(page.find("</HTML>"), std::string::npos) << page;
  // The server's close_notify ends the stream; later reads keep answering 0.
  EXPECT_TRUE(t->Tls().PeerClosed());
  char buf[8];
  EXPECT_EQ(t->Read(buf, sizeof buf), 0);
  EXPECT_FALSE(t->Connected());
  t->Close();
}

TEST_F(TVantroTlsTransportTest, APeerClosingAfterTheClientHelloEndsTheHandshake) {
  // Draining takes in the ClientHello before the close. Closing a TCP socket with unread input can
  // send a reset, which the client would see as a socket error and not as an orderly end.
  TThreadPeer peer([](int Fd, int) { DrainInput(Fd, 200); });
  auto t = ConnectTls(peer.Port());
  try {
    t->Handshake();
    FAIL() << "handshake succeeded";
  } catch (const EVantroException& e) {
    EXPECT_STREQ(e.what(), "TLS: the peer closed during the handshake");
  }
}

TEST_F(TVantroTlsTransportTest, APeerAlertIsReportedWithItsNumber) {
  TThreadPeer peer([](int Fd, int) {
    ReadSome(Fd, 5, 3000);
    // The length 7 is passed because the literal holds a zero byte, where a C string would end.
    // 0x28 is 40, the number in the expected text.
    WriteAll(Fd, std::string("\x15\x03\x03\x00\x02\x02\x28", 7));  // fatal handshake_failure
    ReadSome(Fd, 1, 3000);
  });
  auto t = ConnectTls(peer.Port());
  const std::string request = "x";
  try {
    // Write runs the handshake first, so the alert surfaces here and the one byte is never sent.
    t->Write(request.data(), request.size());
    FAIL() << "written";
  } catch (const EVantroException& e) {
    EXPECT_STREQ(e.what(), "TLS: Peer sent TLS alert 40");
  }
  // Every later call fails the same way, and closing does not raise.
  EXPECT_THROW(t->Handshake(), EVantroException);
  EXPECT_NO_THROW(t->Close());
}

TEST_F(TVantroTlsTransportTest, TheClientsOwnAlertReachesThePeerBeforeTheFailure) {
  std::string answer;
  TThreadPeer peer([&](int Fd, int) {
    ReadSome(Fd, 5, 3000);
    // A record of an unsupported version: the client answers with a fatal protocol_version alert.
    WriteAll(Fd, std::string("\x16\x03\x00\x00\x01\x00", 6));
    // Skip what remains of the ClientHello: the alert is the last 7 bytes the client sends.
    const std::string in = DrainInput(Fd);
    answer = in.size() >= 7 ? in.substr(in.size() - 7) : in;
  });
  auto t = ConnectTls(peer.Port());
  try {
    t->Handshake();
    FAIL() << "handshake succeeded";
  } catch (const EVantroException& e) {
    EXPECT_STREQ(e.what(), "TLS: Unsupported TLS record version");
  }
  t->Close();
  // The peer thread fills answer, so the test waits until the connection has been handled before
  // reading it.
  ASSERT_TRUE(peer.WaitHandled(1));
  EXPECT_EQ(answer, std::string("\x15\x03\x03\x00\x02\x02\x46", 7));
}

TEST_F(TVantroTlsTransportTest, ASilentServerTimesOut) {
  // The peer stays silent for up to 3000 ms, longer than the client's 500 ms, so it is the
  // client's deadline that runs out.
  TThreadPeer peer([](int Fd, int) { ReadSome(Fd, 100000, 3000); });
  auto t = ConnectTls(peer.Port());
  t->SetTimeout(500);
  try {
    t->Handshake();
    FAIL() << "handshake succeeded";
  } catch (const EVantroTimeoutError& e) {
    const std::string text = e.what();
    // The deadline may run out inside a socket receive or outside one. The text differs, the
    // exception type does not.
    EXPECT_TRUE(text == "the operation timed out" || text.rfind("recv timed out", 0) == 0) << text;
  }
  // While the deadline ran, the inner socket never had 0 (no time-out) as its time-out.
  auto& inner = static_cast<TVantroSocketTransport&>(t->Inner());
  EXPECT_GT(inner.Socket().Timeout(), 0);
  EXPECT_LE(inner.Socket().Timeout(), 500);
}

TEST_F(TVantroTlsTransportTest, TimeoutSettings) {
  TSServer server = StartSServer("p256", {"-www"});
  ASSERT_TRUE(server.Ok()) << server.Error;
  auto socket = std::make_unique<TVantroTcpSocket>();
  // Set before the socket is handed over, so the 0 expected at the end shows that the transport's
  // own setting replaces it.
  socket->SetTimeout(777);
  socket->Connect("127.0.0.1", server.Port);
  TVantroTlsTransport t(std::move(socket), "localhost");
  try {
    t.SetTimeout(-1);
    FAIL() << "accepted";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "timeout");
  }
  t.SetTimeout(0);
  t.Handshake();
  // Without a deadline the inner stream waits without a time-out.
  EXPECT_EQ(static_cast<TVantroSocketTransport&>(t.Inner()).Socket().Timeout(), 0);
}

TEST_F(TVantroTlsTransportTest, RefusesNullStreams) {
  try {
    // The typed empty pointer picks the constructor. A bare nullptr would fit both and not
    // compile.
    TVantroTlsTransport t(std::unique_ptr<TVantroStreamTransport>(), "x");
    FAIL() << "created";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "inner transport");
  }
  try {
    TVantroTlsTransport t(std::unique_ptr<TVantroTcpSocket>(), "x");
    FAIL() << "created";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "socket");
  }
}

TEST_F(TVantroTlsTransportTest, AnUntrustedCertificateFailsWhenVerifying) {
  TSServer server = StartSServer("p256", {"-www"});
  ASSERT_TRUE(server.Ok()) << server.Error;
  auto t = ConnectTls(server.Port);
  // An empty store holds no root at which the server's chain could end.
  t->Tls().SetVerifyChain(true, std::make_shared<TVantroTlsTrustStore>());
  try {
    t->Handshake();
    FAIL() << "handshake succeeded";
  } catch (const EVantroException& e) {
    EXPECT_EQ(std::string(e.what()).rfind("TLS: TLS certificate verification failed: ", 0), 0u) << e.what();
  }
}

}  // namespace
