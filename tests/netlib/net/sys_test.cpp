/*
 * Checks the thin layer over the system's socket calls, from pure functions up to live loopback
 * connections. The first tests feed error codes and address texts through the conversions and
 * compare the results, with no socket involved. The later ones open real sockets and follow a
 * connection through connect, poll, accept, transfer and close. Calls report a TSocketResult or a
 * bool, and the detail behind a failure is read afterwards with SysLastError(), so that read has
 * to come before another system call can replace the code.
 */
#include "netlib/net/sys.h"

#include "netlib/net/sys_types.h"
#include "tests/support/loopback.h"
#include "tests/support/net_support.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace {

// The same code can mean different things before and after a connection exists, so each row gives
// the Connecting flag too. EAGAIN turns from srWouldBlock into srError, and ECONNREFUSED from
// srDisconnected into srError, when the flag is set.
TEST(SysClassifyError, Table) {
  struct TCase {
    int Code;
    bool Connecting;
    TSocketResult Want;
  } cases[] = {
      {EINTR, false, srInterrupted},
      {ECANCELED, true, srInterrupted},
      {EAGAIN, false, srWouldBlock},
      {EAGAIN, true, srError},  // a connect that found no local port: it never started
      {EINPROGRESS, false, srInProgress},
      {EINPROGRESS, true, srInProgress},
      {ECONNABORTED, false, srDisconnected},
      {ECONNRESET, false, srDisconnected},
      {ENOTCONN, false, srDisconnected},
      {ESHUTDOWN, false, srDisconnected},
      {EPIPE, false, srDisconnected},
      {ETIMEDOUT, true, srTimedOut},
      {ECONNREFUSED, true, srError},          // refused while connecting: a failed connect
      {ECONNREFUSED, false, srDisconnected},  // later: the connection is gone
      {EINVAL, false, srError},
      {EHOSTUNREACH, true, srError},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Code);
    EXPECT_EQ(SysClassifyError(c.Code, c.Connecting), c.Want);
  }
  // Code 0 means success and gives srOk even with Connecting set; other codes go on to the same
  // classes as in the table.
  EXPECT_EQ(SysResultOf(0, true), srOk);
  EXPECT_EQ(SysResultOf(ECONNRESET, false), srDisconnected);
}

TEST(EVantroException, MessageForm) {
  EXPECT_STREQ(EVantroException("plain text").what(), "plain text");
  EXPECT_EQ(EVantroException("plain text").ErrorCode(), 0);
  // With a nonzero code the message becomes text, code in brackets, then the system's own
  // description. With code 0, as above, the text stays as given.
  const EVantroConnectError e("cannot connect", ECONNREFUSED);
  EXPECT_EQ(std::string(e.what()),
            "cannot connect [" + std::to_string(ECONNREFUSED) + "]: " + std::strerror(ECONNREFUSED));
  EXPECT_EQ(e.ErrorCode(), ECONNREFUSED);
  // Every class of the family is caught as the root.
  try {
    throw EVantroInterrupted("stop", EINTR);
  } catch (const EVantroException& x) {
    EXPECT_EQ(x.ErrorCode(), EINTR);
  }
}

TEST(SysAddresses, TextToAddrAndBack) {
  std::array<uint8_t, 16> a;
  EXPECT_TRUE(SysTextToAddr(false, "192.0.2.7", a));
  EXPECT_EQ(SysAddrToText(false, a), "192.0.2.7");
  EXPECT_TRUE(SysTextToAddr(true, "2001:db8:0:0::1", a));
  EXPECT_EQ(SysAddrToText(true, a), "2001:db8::1");
  EXPECT_FALSE(SysTextToAddr(false, "", a));
  EXPECT_FALSE(SysTextToAddr(false, "::1", a));
  EXPECT_FALSE(SysTextToAddr(true, "127.0.0.1", a));
  EXPECT_FALSE(SysTextToAddr(false, "256.1.1.1", a));
  EXPECT_FALSE(SysTextToAddr(false, std::string_view("1.2.3.4\0", 8), a));
  // 64 characters or more are refused whatever they hold, before they are copied for the system call.
  for (size_t n : {64u, 65u}) {
    SCOPED_TRACE(n);
    // n - 3 zeros and the three characters of "::1" make exactly n, for example 61 + 3 = 64.
    EXPECT_FALSE(SysTextToAddr(true, std::string(n - 3, '0') + "::1", a));
  }
  EXPECT_TRUE(SysIsIPLiteral("10.1.2.3"));
  EXPECT_TRUE(SysIsIPLiteral("fe80::1"));
  EXPECT_FALSE(SysIsIPLiteral("localhost"));
  EXPECT_FALSE(SysIsIPLiteral("[::1]"));
}

TEST(SysAddresses, EndpointToSockAddr) {
  sockaddr_storage ss;
  uint32_t len = 0;
  TEndpoint e4{false, "127.0.0.1", 8080, 0};
  ASSERT_TRUE(SysEndpointToSockAddr(e4, ss, len));
  // 16 is the size of sockaddr_in and 28, below, that of sockaddr_in6; the length must fit the
  // family, not the larger sockaddr_storage.
  EXPECT_EQ(len, 16u);
  EXPECT_EQ(ss.ss_family, AF_INET);
  EXPECT_EQ(ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port), 8080);
  TEndpoint back;
  ASSERT_TRUE(SysSockAddrToEndpoint(ss, back));
  EXPECT_FALSE(back.IsIPv6);
  EXPECT_EQ(back.Address, "127.0.0.1");
  EXPECT_EQ(back.Port, 8080);

  // The scope id is the fourth field. A link-local address is ambiguous without it, so it has to
  // survive the trip there and back.
  TEndpoint e6{true, "fe80::2", 443, 3};
  ASSERT_TRUE(SysEndpointToSockAddr(e6, ss, len));
  EXPECT_EQ(len, 28u);
  ASSERT_TRUE(SysSockAddrToEndpoint(ss, back));
  EXPECT_TRUE(back.IsIPv6);
  EXPECT_EQ(back.Address, "fe80::2");
  EXPECT_EQ(back.Port, 443);
  EXPECT_EQ(back.ScopeId, 3u);

  for (const char* bad : {"", "example.org", "::1"}) {
    SCOPED_TRACE(bad);
    // Cleared first, so that EINVAL can only come from the call under test and not from the round
    // before.
    errno = 0;
    EXPECT_FALSE(SysEndpointToSockAddr(TEndpoint{false, bad, 80, 0}, ss, len));
    EXPECT_EQ(SysLastError(), EINVAL);
  }
  std::memset(&ss, 0, sizeof ss);
  ss.ss_family = AF_UNIX;
  EXPECT_FALSE(SysSockAddrToEndpoint(ss, back));
  // back still held "fe80::2" from the conversion above, so an empty address shows that a failed
  // conversion clears its output.
  EXPECT_TRUE(back.Address.empty());
}

TEST(SysResolve, LiteralsLocalhostAndFailure) {
  TEndpointArray eps;
  ASSERT_EQ(SysResolve("127.0.0.1", 81, false, eps), srOk);
  ASSERT_EQ(eps.size(), 1u);
  EXPECT_EQ(eps[0].Address, "127.0.0.1");
  EXPECT_EQ(eps[0].Port, 81);
  ASSERT_EQ(SysResolve("::1", 82, false, eps), srOk);
  // eps already held the IPv4 result; a size of 1 shows that a new lookup replaces the array
  // instead of adding to it.
  ASSERT_EQ(eps.size(), 1u);
  EXPECT_TRUE(eps[0].IsIPv6);
  // "localhost" is answered from the hosts file.
  ASSERT_EQ(SysResolve("localhost", 83, false, eps), srOk);
  EXPECT_FALSE(eps.empty());
  errno = 0;
  EXPECT_EQ(SysResolve("", 80, false, eps), srError);
  EXPECT_EQ(SysLastError(), EINVAL);
  EXPECT_TRUE(eps.empty());
}

TEST(SysSockets, RefusedNonBlockingConnectReportsLater) {
  // The port is held but nobody listens on it, so a connect to it is refused and no other program
  // can take the port meanwhile.
  TTestListener reserved(false, 0, /*Listen=*/false);
  TSocket s;
  ASSERT_EQ(SysSocket(false, false, s), srOk);
  ASSERT_EQ(SysSetNonBlocking(s, true), srOk);
  const TSocketResult r = SysConnect(s, TEndpoint{false, "127.0.0.1", reserved.Port(), 0});
  // On loopback the refusal may come at once or only after the call has returned, so both outcomes
  // are accepted. In the first case the error is read from the socket once poll reports it, in the
  // second from SysLastError().
  if (r == srInProgress) {
    TPollItemArray items{TPollItem{s, kPollWritable, 0}};
    int32_t ready = 0;
    ASSERT_EQ(SysPoll(items, 5000, ready), srOk);
    ASSERT_EQ(ready, 1);
    int32_t code = 0;
    ASSERT_EQ(SysGetSocketError(s, code), srOk);
    EXPECT_EQ(code, ECONNREFUSED);
  } else {
    EXPECT_EQ(r, srError);
    EXPECT_EQ(SysLastError(), ECONNREFUSED);
  }
  EXPECT_EQ(SysClose(s), srOk);
}

TEST(SysSockets, TransferAndPeerClose) {
  TTestListener listener(false);
  TSocket s;
  ASSERT_EQ(SysSocket(false, false, s), srOk);
  // This blocking connect returns before SysAccept is called, because the kernel completes the
  // handshake for a listening socket. One thread is therefore enough.
  ASSERT_EQ(SysConnect(s, TEndpoint{false, "127.0.0.1", listener.Port(), 0}), srOk);
  TSocket peer;
  TEndpoint from;
  ASSERT_EQ(SysAccept(listener.Fd(), peer, &from, true), srOk);
  EXPECT_EQ(from.Address, "127.0.0.1");
  size_t n = 0;
  ASSERT_EQ(SysSend(s, "ping", 4, n), srOk);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(ReadSome(peer, 4), "ping");
  char buf[8];
  ASSERT_EQ(SysRecv(peer, buf, sizeof buf, n), srWouldBlock);  // non-blocking, nothing waiting
  ASSERT_EQ(SysSetTimeout(s, false, 2000), srOk);
  SysClose(peer);
  // The zero count comes with srOk, so a caller has to look at n to tell an orderly close from
  // data.
  ASSERT_EQ(SysRecv(s, buf, sizeof buf, n), srOk);
  EXPECT_EQ(n, 0u);  // orderly close
  SysClose(s);
}

TEST(SysPoll, EmptyReturnsAtOnce) {
  TPollItemArray none;
  int32_t ready = -1;
  // A timeout of -1 would wait without end if it reached the system with nothing to watch. ready
  // starts at -1 to show that the call sets it.
  EXPECT_EQ(SysPoll(none, -1, ready), srOk);
  EXPECT_EQ(ready, 0);
}

TEST(SysPoll, ClosedDescriptorIsInvalid) {
  TSocket s;
  ASSERT_EQ(SysSocket(false, false, s), srOk);
  SysClose(s);
  // Ready starts with all its low bits set, so the exact comparison below also proves that old
  // bits are cleared. The poll itself succeeds; the fault shows in the item.
  TPollItemArray items{TPollItem{s, kPollReadable, 0xFF}};
  int32_t ready = 0;
  ASSERT_EQ(SysPoll(items, 0, ready), srOk);
  EXPECT_EQ(items[0].Ready, kPollInvalid);
}

TEST(SysGetHostName, NotEmpty) {
  std::string name;
  ASSERT_EQ(SysGetHostName(name), srOk);
  EXPECT_FALSE(name.empty());
}

}  // namespace
