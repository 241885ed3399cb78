/*
 * Runs the plain socket transport against a scripted peer thread on loopback, then checks its
 * refusals with no connection at all. The transport takes ownership of the socket, so the tests
 * reach the socket's state only through Socket(). The peer thread and the test body share the
 * listener and the string got, which is why got is compared only after the join.
 */
#include "netlib/tls/transport_sync.h"

#include "netlib/net/sync.h"
#include "tests/support/loopback.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

TEST(TVantroSocketTransport, PassesBytesThroughTheSocket) {
  TTestListener listener(false);
  std::string got;
  std::thread peer([&] {
    TTestFd conn = listener.Accept();
    got = ReadSome(conn.Get(), 4);
    WriteAll(conn.Get(), "pong");
  });
  auto socket = std::make_unique<TVantroTcpSocket>();
  socket->Connect("127.0.0.1", listener.Port());
  TVantroSocketTransport transport(std::move(socket));
  transport.SetTimeout(3000);
  EXPECT_EQ(transport.Socket().Timeout(), 3000);
  EXPECT_TRUE(transport.Connected());
  EXPECT_FALSE(transport.IsSecure());
  EXPECT_EQ(transport.PeerCertificateCount(), 0);
  transport.Write("ping", 4);
  char buf[8];
  std::string answer;
  // A result of 0 means the peer has ended the stream. Looping until then collects the answer
  // however TCP splits it.
  int64_t n;
  while ((n = transport.Read(buf, sizeof buf)) > 0) answer.append(buf, static_cast<size_t>(n));
  peer.join();
  EXPECT_EQ(got, "ping");
  EXPECT_EQ(answer, "pong");
  EXPECT_FALSE(transport.Connected());
  transport.Close();
  EXPECT_FALSE(transport.Socket().IsOpen());
}

TEST(TVantroSocketTransport, RefusesANullSocketAndCertificateIndexes) {
  try {
    TVantroSocketTransport transport(nullptr);
    FAIL() << "created";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "socket");
  }
  TVantroSocketTransport transport(std::make_unique<TVantroTcpSocket>());
  EXPECT_FALSE(transport.Connected());
  try {
    transport.PeerCertificate(0);
    FAIL() << "no certificate expected";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "peer certificate index 0 is out of range");
  }
}

}  // namespace
