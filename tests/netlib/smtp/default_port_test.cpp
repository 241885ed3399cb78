// The SMTP client's default ports and certificate checking, against listeners on a loopback address of the
// test's own (so that the well-known mail ports do not meet anything else on this machine).
#include "netlib/http/tls.h"
#include "netlib/smtp/sync.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

namespace {

// A listening socket on Address:Port; -1 when the system refuses.
int ListenOn(const std::string& Address, uint16_t Port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(Port);
  inet_pton(AF_INET, Address.c_str(), &sa.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 4) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST(TVantroSmtpClient, PortZeroTakesTheSecuritysDefaultPort) {
  // 127.x.y.1 from the process id: parallel runs of this test do not share an address.
  const unsigned pid = static_cast<unsigned>(getpid());
  const std::string address =
      "127." + std::to_string(100 + pid % 150) + "." + std::to_string((pid / 150) % 250 + 1) + ".1";
  constexpr std::array<uint16_t, 3> kPorts = {25, 465, 587};
  std::array<int, 3> fds{};
  for (size_t i = 0; i < kPorts.size(); ++i) {
    fds[i] = ListenOn(address, kPorts[i]);
    if (fds[i] < 0) {
      const std::string why = std::strerror(errno);
      for (size_t j = 0; j < i; ++j) close(fds[j]);
      GTEST_SKIP() << "cannot listen on " << address << ":" << kPorts[i] << ": " << why;
    }
  }
  const struct {
    TVantroSmtpSecurity Security;
    uint16_t Port;
  } kCases[] = {
      {ssNone, 25},
      {ssStartTlsIfOffered, 587},
      {ssStartTlsRequired, 587},
      {ssImplicitTls, 465},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.Security));
    int acceptedPort = 0;
    // The listener that gets the connection ends it with a 421, which any mode reports as a failure.
    std::thread server([&] {
      pollfd p[3];
      for (size_t i = 0; i < 3; ++i) p[i] = pollfd{fds[i], POLLIN, 0};
      if (poll(p, 3, 10000) <= 0) return;
      for (size_t i = 0; i < 3; ++i) {
        if (!(p[i].revents & POLLIN)) continue;
        const int conn = accept4(fds[i], nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0) return;
        acceptedPort = kPorts[i];
        const char reply[] = "421 4.3.2 test server closing\r\n";
        (void)!send(conn, reply, sizeof reply - 1, MSG_NOSIGNAL);
        shutdown(conn, SHUT_WR);
        char sink[4096];
        while (recv(conn, sink, sizeof sink, 0) > 0) {
        }
        close(conn);
        return;
      }
    });
    TVantroSmtpClient client;
    client.Host = address;
    client.Port = 0;
    client.Security = c.Security;
    client.Timeout = 10000;
    EXPECT_ANY_THROW(client.Connect());
    EXPECT_FALSE(client.Connected());
    server.join();
    EXPECT_EQ(acceptedPort, c.Port);
  }
  for (int fd : fds) close(fd);
}

// Connections that carry a secret verify the server's certificate unless told otherwise.
TEST(SecurityDefaults, MailAndBlockingHttpsVerifyTheServer) {
  EXPECT_TRUE(TVantroSmtpClient().VerifyPeer);
  EXPECT_TRUE(TVantroHttpsClient().VerifyPeer);
}

}  // namespace
