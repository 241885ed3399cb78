// Raw loopback sockets for the network library's tests.
#include "tests/support/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

// Provides loopback TCP endpoints that tests drive by hand: an owning descriptor, a listener,
// blocking read and write helpers, and a way to fill an accept queue. A descriptor passes from the
// listener's Accept into a TTestFd, whose Reset closes it once. WriteAll and ReadSome merely
// borrow the number, while CloseWithReset ends the holder's ownership.
TTestFd& TTestFd::operator=(TTestFd&& Other) noexcept {
  // On a self-move, Reset would close the very descriptor to be kept.
  if (this != &Other) {
    Reset();
    Fd_ = Other.Fd_;
    Other.Fd_ = -1;
  }
  return *this;
}

TTestFd::~TTestFd() { Reset(); }

void TTestFd::Reset() {
  if (Fd_ >= 0) close(Fd_);
  Fd_ = -1;
}

// The port in the zeroed address is 0, so the kernel picks a free one, read back through
// getsockname. If a step throws, the Fd_ member still closes the socket.
TTestListener::TTestListener(bool IPv6, int Backlog, bool Listen) : IPv6_(IPv6) {
  Fd_ = TTestFd(socket(IPv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!Fd_.Valid()) throw std::runtime_error("socket failed");
  sockaddr_storage ss{};
  socklen_t len;
  if (IPv6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    len = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&ss);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    len = sizeof *a;
  }
  if (bind(Fd_.Get(), reinterpret_cast<sockaddr*>(&ss), len) != 0) throw std::runtime_error("bind failed");
  if (Listen && listen(Fd_.Get(), Backlog) != 0) throw std::runtime_error("listen failed");
  len = sizeof ss;
  getsockname(Fd_.Get(), reinterpret_cast<sockaddr*>(&ss), &len);
  Port_ = ntohs(IPv6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                     : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
}

// A timeout, a poll error and a failed accept all give an invalid descriptor.
TTestFd TTestListener::Accept(int TimeoutMs) {
  pollfd p{Fd_.Get(), POLLIN, 0};
  if (poll(&p, 1, TimeoutMs) <= 0) return TTestFd();
  return TTestFd(accept4(Fd_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
}

bool WriteAll(int Fd, const std::string& Data) {
  size_t done = 0;
  while (done < Data.size()) {
    // Without MSG_NOSIGNAL, a peer that has closed would raise SIGPIPE and could end the test
    // process.
    const ssize_t n = send(Fd, Data.data() + done, Data.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// The timeout starts anew for each wait. Whatever arrived before a timeout, error or close is
// returned, so callers should check the length.
std::string ReadSome(int Fd, size_t Count, int TimeoutMs) {
  std::string out;
  char buf[4096];
  while (out.size() < Count) {
    pollfd p{Fd, POLLIN, 0};
    if (poll(&p, 1, TimeoutMs) <= 0) break;
    const ssize_t n = recv(Fd, buf, std::min(sizeof buf, Count - out.size()), 0);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

void CloseWithReset(TTestFd& Fd) {
  // Lingering with a zero timeout makes close send RST instead of FIN, so it must be set before
  // Reset.
  linger l{1, 0};
  setsockopt(Fd.Get(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
  Fd.Reset();
}

bool TBacklogFiller::Fill(const TTestListener& Listener) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  getsockname(Listener.Fd(), reinterpret_cast<sockaddr*>(&ss), &len);
  while (Count_ < 32) {
    const int fd = socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    // Stored before connecting, so that the destructor closes it on every path.
    Fds_[Count_++] = fd;
    if (connect(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 && errno != EINPROGRESS) return false;
    pollfd p{fd, POLLOUT, 0};
    // A connect the queue still takes completes at once on loopback; one that does not is left waiting
    // for a SYN retransmission, a second away.
    if (poll(&p, 1, 300) == 0) return true;
  }
  return false;
}

// Closing the connections ends the blockage, so the filler must outlive the connect under test.
TBacklogFiller::~TBacklogFiller() {
  for (int i = 0; i < Count_; ++i) close(Fds_[i]);
}
