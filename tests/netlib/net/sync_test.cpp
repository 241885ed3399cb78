#include "netlib/net/sync.h"

#include "netlib/net/sys.h"
#include "tests/support/loopback.h"
#include "tests/support/net_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <string>
#include <thread>

namespace {

// A socket whose look-up answers from a fixed list, so that tests never depend on the resolver's order.
class TListedSocket : public TVantroTcpSocket {
 public:
  TEndpointArray Endpoints;
  TEndpointArray Resolve(const std::string&, uint16_t) override { return Endpoints; }
};

TEndpoint Loopback(bool IPv6, uint16_t Port) {
  TEndpoint e;
  e.IsIPv6 = IPv6;
  e.Address = IPv6 ? "::1" : "127.0.0.1";
  e.Port = Port;
  return e;
}

bool IsNonBlocking(int Fd) { return (fcntl(Fd, F_GETFL, 0) & O_NONBLOCK) != 0; }

int64_t SocketTimeoutMs(int Fd, int Option) {
  timeval tv{};
  socklen_t len = sizeof tv;
  getsockopt(Fd, SOL_SOCKET, Option, &tv, &len);
  return static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

TEST(TVantroTcpSocket, ConnectsSendsReceivesAndSeesTheEndOfTheStream) {
  for (bool ipv6 : {false, true}) {
    SCOPED_TRACE(ipv6 ? "::1" : "127.0.0.1");
    if (ipv6 && !HaveIPv6Loopback()) continue;
    TTestListener listener(ipv6);
    std::string got;
    std::thread peer([&] {
      TTestFd conn = listener.Accept();
      got = ReadSome(conn.Get(), 5);
      WriteAll(conn.Get(), "world");
    });
    TVantroTcpSocket socket;
    socket.Connect(listener.Address(), listener.Port());
    EXPECT_TRUE(socket.Connected());
    EXPECT_EQ(socket.RemoteEndpoint().Address, listener.Address());
    EXPECT_EQ(socket.RemoteEndpoint().Port, listener.Port());
    EXPECT_EQ(socket.IsIPv6(), ipv6);
    EXPECT_EQ(socket.SendAll("hello", 5), 5);
    char buf[16];
    std::string answer;
    while (answer.size() < 5) {
      const int64_t n = socket.Receive(buf, sizeof buf);
      ASSERT_GT(n, 0);
      answer.append(buf, static_cast<size_t>(n));
    }
    peer.join();
    EXPECT_EQ(got, "hello");
    EXPECT_EQ(answer, "world");
    // A zero-size receive changes nothing; the real end of the stream clears Connected without raising and
    // leaves the descriptor open.
    EXPECT_EQ(socket.Receive(buf, 0), 0);
    EXPECT_TRUE(socket.Connected());
    EXPECT_EQ(socket.Receive(buf, sizeof buf), 0);
    EXPECT_FALSE(socket.Connected());
    EXPECT_TRUE(socket.IsOpen());
    socket.Close();
    EXPECT_FALSE(socket.IsOpen());
  }
}

TEST(TVantroTcpSocket, ConnectTimeoutLeavesTheSocketBlocking) {
  TTestListener listener(false);
  std::thread peer([&] {
    TTestFd conn = listener.Accept();
    ReadSome(conn.Get(), 1, 2000);
  });
  TVantroTcpSocket socket;
  socket.SetConnectTimeout(2000);
  socket.Connect("127.0.0.1", listener.Port());
  EXPECT_TRUE(socket.Connected());
  EXPECT_FALSE(IsNonBlocking(socket.Handle()));
  socket.SendAll("x", 1);
  peer.join();
}

TEST(TVantroTcpSocket, RefusedConnectNamesTheHostAndKeepsTheCode) {
  TTestListener reserved(false, 0, /*Listen=*/false);
  for (int connectTimeout : {0, 2000}) {
    SCOPED_TRACE(connectTimeout);
    TVantroTcpSocket socket;
    socket.SetConnectTimeout(connectTimeout);
    try {
      socket.Connect("127.0.0.1", reserved.Port());
      FAIL() << "connected";
    } catch (const EVantroTimeoutError&) {
      FAIL() << "a refusal is no time-out";
    } catch (const EVantroConnectError& e) {
      EXPECT_EQ(e.ErrorCode(), ECONNREFUSED);
      EXPECT_EQ(std::string(e.what()), "connect 127.0.0.1:" + std::to_string(reserved.Port()) + " [" +
                                           std::to_string(ECONNREFUSED) + "]: " + SysErrorText(ECONNREFUSED));
    }
    EXPECT_FALSE(socket.IsOpen());
    EXPECT_FALSE(socket.Connected());
  }
}

// A connect that the system answers with EAGAIN (no local port or routing entry left for it) never started:
// it fails with that code as a failed connect, not as one under way that is waited on (and then taken for
// connected, or for timed out).
TEST(TVantroTcpSocket, ConnectWithoutALocalPortFailsWithItsCode) {
  TTestListener listener(false);
  const std::string expected = "connect 127.0.0.1:" + std::to_string(listener.Port()) + " [" +
                               std::to_string(EAGAIN) + "]: " + SysErrorText(EAGAIN);
  const int result = RunWithConnectFailing(EAGAIN, [&] {
    for (int connectTimeout : {0, 5000}) {
      TVantroTcpSocket socket;
      socket.SetConnectTimeout(connectTimeout);
      try {
        socket.Connect("127.0.0.1", listener.Port());
        return 10;  // taken for connected
      } catch (const EVantroTimeoutError&) {
        return 11;
      } catch (const EVantroConnectError& e) {
        if (e.ErrorCode() != EAGAIN) return 12;
        if (e.what() != expected) return 13;
      }
      if (socket.IsOpen() || socket.Connected()) return 14;
    }
    return 0;
  });
  if (result < 0) GTEST_SKIP() << "no seccomp filter for connect here";
  EXPECT_EQ(result, 0);
}

TEST(TVantroTcpSocket, TriesTheNextAddressOnAFreshSocketOfItsFamily) {
  if (!HaveIPv6Loopback()) GTEST_SKIP() << "no IPv6 loopback";
  TTestListener refusing(true, 0, /*Listen=*/false);
  TTestListener listener(false);
  std::thread peer([&] { TTestFd conn = listener.Accept(); });
  TListedSocket socket;
  socket.Endpoints = {Loopback(true, refusing.Port()), Loopback(false, listener.Port())};
  socket.SetConnectTimeout(2000);
  socket.Connect("twin.test", 1);
  peer.join();
  EXPECT_TRUE(socket.Connected());
  EXPECT_FALSE(socket.IsIPv6());
  EXPECT_EQ(socket.RemoteEndpoint().Address, "127.0.0.1");
  EXPECT_EQ(socket.RemoteEndpoint().Port, listener.Port());
}

TEST(TVantroTcpSocket, AllAddressesFailingReportTheGivenNameAndTheLastCode) {
  TTestListener refusing(false, 0, /*Listen=*/false);
  TListedSocket socket;
  TEndpoint bad = Loopback(false, refusing.Port());
  bad.Address = "not-an-address";  // fails with EINVAL before any packet
  socket.Endpoints = {bad, Loopback(false, refusing.Port())};
  try {
    socket.Connect("name.test", 8080);
    FAIL() << "connected";
  } catch (const EVantroConnectError& e) {
    EXPECT_EQ(e.ErrorCode(), ECONNREFUSED);
    EXPECT_EQ(std::string(e.what()).rfind("connect name.test:8080 [", 0), 0u) << e.what();
  }
}

// A connect that nobody answers runs out of time on either path: the connect time-out (the wait for the
// connection, which knows it timed out and has no system code), or, without one, a blocking connect that
// the socket's own time-out cuts short (a time-out with the system's ETIMEDOUT, not some other failure).
TEST(TVantroTcpSocket, UnansweredConnectTimesOut) {
  const struct {
    int32_t ConnectTimeout;
    int32_t Timeout;  // the socket's own; 0: left as it is
    int Code;
  } cases[] = {{200, 0, 0}, {0, 200, ETIMEDOUT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "connect time-out " << c.ConnectTimeout);
    TTestListener silent(false, 0);
    TBacklogFiller filler;
    if (!filler.Fill(silent)) GTEST_SKIP() << "the accept queue would not fill";
    TVantroTcpSocket socket;
    if (c.Timeout > 0) socket.SetTimeout(c.Timeout);
    socket.SetConnectTimeout(c.ConnectTimeout);
    try {
      socket.Connect("127.0.0.1", silent.Port());
      FAIL() << "connected";
    } catch (const EVantroTimeoutError& e) {
      const std::string text = "connect 127.0.0.1:" + std::to_string(silent.Port()) + " timed out";
      // The system's code is named after the text.
      if (c.Code == 0)
        EXPECT_EQ(std::string(e.what()), text);
      else
        EXPECT_EQ(std::string(e.what()).rfind(text + " [", 0), 0u) << e.what();
      EXPECT_EQ(e.ErrorCode(), c.Code);
    }
    EXPECT_FALSE(socket.IsOpen());
  }
}

TEST(TVantroTcpSocket, ReceiveTimeoutRaisesATimeoutNamingRecv) {
  TTestListener listener(false);
  TTestFd conn;
  std::thread peer([&] { conn = listener.Accept(); });
  TVantroTcpSocket socket;
  socket.SetTimeout(150);
  socket.Connect("127.0.0.1", listener.Port());
  peer.join();
  char buf[4];
  try {
    socket.Receive(buf, sizeof buf);
    FAIL() << "received";
  } catch (const EVantroTimeoutError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("recv timed out [", 0), 0u) << e.what();
    // The code and its text say that the time ran out.
    EXPECT_EQ(e.ErrorCode(), ETIMEDOUT);
  }
  // The socket stays open after a failed receive.
  EXPECT_TRUE(socket.IsOpen());
}

TEST(TVantroTcpSocket, ResetConnectionIsALostConnection) {
  TTestListener listener(false);
  TTestFd conn;
  std::thread peer([&] { conn = listener.Accept(); });
  TVantroTcpSocket socket;
  socket.Connect("127.0.0.1", listener.Port());
  peer.join();
  CloseWithReset(conn);
  char buf[4];
  EXPECT_THROW(socket.Receive(buf, sizeof buf), EVantroDisconnected);
}

TEST(TVantroSocketBase, TimeoutsAreStoredAndApplied) {
  TVantroTcpSocket socket;
  socket.SetTimeout(-5);
  EXPECT_EQ(socket.Timeout(), 0);
  socket.SetTimeout(700);
  socket.Open(false);
  EXPECT_EQ(SocketTimeoutMs(socket.Handle(), SO_RCVTIMEO), 700);
  EXPECT_EQ(SocketTimeoutMs(socket.Handle(), SO_SNDTIMEO), 700);
  socket.SetTimeout(0);
  EXPECT_EQ(SocketTimeoutMs(socket.Handle(), SO_RCVTIMEO), 0);
  EXPECT_EQ(SocketTimeoutMs(socket.Handle(), SO_SNDTIMEO), 0);
  socket.SetConnectTimeout(-1);
  EXPECT_EQ(socket.ConnectTimeout(), 0);
}

TEST(TVantroSocketBase, OpenKeepsTheFamilyAndAppliesOptions) {
  TVantroTcpSocket socket;
  socket.SetReuseAddress(true);
  socket.SetV6Only(2);  // an IPv4 socket has no such option: nothing is set
  socket.Open(false);
  const int fd = socket.Handle();
  int value = 0;
  socklen_t len = sizeof value;
  getsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &value, &len);
  EXPECT_EQ(value, 1);
  socket.Open(false);
  EXPECT_EQ(socket.Handle(), fd);
  try {
    socket.Open(true);
    FAIL() << "opened";
  } catch (const EVantroSocketError& e) {
    EXPECT_STREQ(e.what(), "socket already open for a different address family");
    EXPECT_EQ(e.ErrorCode(), 0);
  }
  EXPECT_EQ(socket.Handle(), fd);

  if (HaveIPv6Loopback()) {
    for (uint8_t mode : {uint8_t(1), uint8_t(2)}) {
      TVantroTcpSocket six;
      six.SetV6Only(mode);
      six.Open(true);
      value = -1;
      len = sizeof value;
      getsockopt(six.Handle(), IPPROTO_IPV6, IPV6_V6ONLY, &value, &len);
      EXPECT_EQ(value, mode == 1 ? 1 : 0);
    }
  }
}

TEST(TVantroSocketBase, WaitForNeedsAnOpenSocket) {
  TVantroTcpSocket socket;
  try {
    socket.WaitFor(0, 10);
    FAIL() << "waited";
  } catch (const EVantroSocketError& e) {
    EXPECT_STREQ(e.what(), "socket is not open");
  }
  socket.Open(false);
  // A fresh unconnected TCP socket reports a hang-up at once, which counts as ready.
  EXPECT_TRUE(socket.WaitFor(1, 1000));
}

TEST(TVantroSocketBase, FailedLookupRaisesAResolveError) {
  TVantroTcpSocket socket;
  try {
    socket.Resolve("", 80);  // refused by the look-up itself, no query leaves the machine
    FAIL() << "resolved";
  } catch (const EVantroResolveError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("cannot resolve ", 0), 0u) << e.what();
  }
  EXPECT_THROW(socket.Connect("", 80), EVantroResolveError);
  EXPECT_FALSE(socket.IsOpen());
}

}  // namespace
