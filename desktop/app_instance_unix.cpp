// The single-instance gate on flock and a Unix stream socket.
#include "desktop/app_instance_unix.h"

#include "base/log.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

namespace {

using TClock = std::chrono::steady_clock;

std::string ErrnoText(int Error) { return std::generic_category().message(Error); }

int RemainingMs(TClock::time_point Deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

bool FillAddress(const std::string& Path, sockaddr_un& Address) {
  std::memset(&Address, 0, sizeof Address);
  Address.sun_family = AF_UNIX;
  if (Path.size() >= sizeof Address.sun_path) return false;
  std::memcpy(Address.sun_path, Path.data(), Path.size());
  return true;
}

// The user id of the other end of a connected Unix socket, or -1.
long long PeerUid(int Fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(Fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return -1;
  return cred.uid;
}

void CloseFd(int& Fd) {
  if (Fd >= 0) close(Fd);
  Fd = -1;
}

}  // namespace

// Accepts one connection at a time, reads its message to the end and hands it to the GUI thread.
class TSocketListenerThread : public TAppInstanceThread {
 public:
  explicit TSocketListenerThread(TPlatformAppInstance& Owner) : TAppInstanceThread(Owner), Platform_(Owner) {}
  ~TSocketListenerThread() override { TerminateAndWait(); }

 protected:
  void Execute() override;
  void TerminateRequested() override {
    const char byte = 1;
    if (write(Platform_.StopPipe_[1], &byte, 1) < 0) {
      // The pipe is full only when a stop is already pending.
    }
  }

 private:
  // Waits until Fd is readable, the stop pipe is signalled or TimeoutMs passes (-1: no limit). True when
  // Fd is readable (or has hung up).
  bool WaitReadable(int Fd, int TimeoutMs);
  void Serve(int Connection);

  TPlatformAppInstance& Platform_;
};

bool TSocketListenerThread::WaitReadable(int Fd, int TimeoutMs) {
  for (;;) {
    pollfd fds[2] = {{Fd, POLLIN, 0}, {Platform_.StopPipe_[0], POLLIN, 0}};
    const int n = poll(fds, 2, TimeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || fds[1].revents || Terminated()) return false;
    return fds[0].revents != 0;
  }
}

void TSocketListenerThread::Execute() {
  while (!Terminated()) {
    if (!WaitReadable(Platform_.ListenFd_, -1)) {
      if (Terminated()) return;
      continue;
    }
    const int connection = accept4(Platform_.ListenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      const int e = errno;
      if (e == EINTR || e == EAGAIN || e == ECONNABORTED || e == EPROTO) continue;
      if (e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM) {
        // Out of descriptors or memory for a moment: try again shortly rather than give up the hand-over.
        LogError("single instance", "accept: " + ErrnoText(e));
        WaitReadable(Platform_.StopPipe_[0], 100);
        continue;
      }
      LogError("single instance", "accept: " + ErrnoText(e) + "; no more hand-overs are received");
      return;
    }
    Serve(connection);
    close(connection);
  }
}

void TSocketListenerThread::Serve(int Connection) {
  const long long uid = PeerUid(Connection);
  if (uid != static_cast<long long>(geteuid())) {
    LogError("single instance", "refused a hand-over from user id " + std::to_string(uid));
    return;
  }
  // Read to the end of the message: a sender may write it in pieces, and is cut off only when it stalls,
  // takes too long as a whole, or sends more than any command line can hold.
  const TClock::time_point deadline =
      TClock::now() + std::chrono::milliseconds(TPlatformAppInstance::kHandOverTotalMs);
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const int wait = std::min(RemainingMs(deadline), TPlatformAppInstance::kHandOverIdleMs);
    if (wait <= 0 || !WaitReadable(Connection, wait)) {
      if (!Terminated()) LogError("single instance", "a hand-over did not end in time; dropped");
      return;
    }
    const ssize_t n = read(Connection, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      LogError("single instance", "reading a hand-over: " + ErrnoText(errno));
      return;
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<size_t>(n) > TPlatformAppInstance::kHandOverMaxBytes) {
      LogError("single instance", "a hand-over above the size limit; dropped");
      return;
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
  if (bytes.empty()) return;
  Deliver(HandOverArgs(bytes));
}

std::string AppInstanceSession() {
  std::string_view value;
  for (const char* name : {"XDG_SESSION_ID", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(name);
    if (v && *v) {
      value = v;
      break;
    }
  }
  if (value.empty()) return "none";
  static const char kHex[] = "0123456789ABCDEF";
  std::string session;
  for (const char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '.' || b == '_' ||
        b == '-') {
      session += c;
    } else {
      session += '%';
      session += kHex[b >> 4];
      session += kHex[b & 15];
    }
  }
  return session;
}

TPlatformAppInstance::TPlatformAppInstance(std::string Id) : TAppInstance(std::move(Id)) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  RuntimeDir_ = runtime ? runtime : "";
  while (RuntimeDir_.size() > 1 && RuntimeDir_.back() == '/') RuntimeDir_.pop_back();
  const std::string base = RuntimeDir_ + "/AppInstance-" + AppInstanceSession() + "-" + this->Id();
  LockPath_ = base + ".lock";
  SocketPath_ = base + ".sock";
}

TPlatformAppInstance::~TPlatformAppInstance() {
  StopThreads();
  CloseFd(LockFd_);  // lets the next copy in
  CloseFd(StopPipe_[0]);
  CloseFd(StopPipe_[1]);
}

bool TPlatformAppInstance::TryAcquire() {
  if (HoldsLock()) return true;
  auto unguarded = [this](std::string Why) {
    SetGuardError(std::move(Why));
    SetPrimary();
    return false;
  };
  if (RuntimeDir_.empty()) return unguarded("XDG_RUNTIME_DIR is not set");
  struct stat st {};
  if (stat(RuntimeDir_.c_str(), &st) != 0) return unguarded(RuntimeDir_ + ": " + ErrnoText(errno));
  if (!S_ISDIR(st.st_mode)) return unguarded(RuntimeDir_ + " is not a folder");
  if (st.st_uid != geteuid() || (st.st_mode & 077) != 0)
    return unguarded(RuntimeDir_ + " is not a private folder of this user");

  const int fd = open(LockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return unguarded(LockPath_ + ": " + ErrnoText(errno));
  int rc;
  while ((rc = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    const int e = errno;
    close(fd);
    if (e == EWOULDBLOCK) return false;  // another copy runs
    return unguarded(LockPath_ + ": " + ErrnoText(e));
  }
  LockFd_ = fd;

  // Holding the lock, any socket file left there belongs to a copy that has ended: replace it.
  sockaddr_un address;
  if (!FillAddress(SocketPath_, address)) {
    LogError("single instance",
             SocketPath_ + ": the path is too long for a socket; no hand-overs are received");
  } else if ((ListenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) < 0) {
    LogError("single instance", "socket: " + ErrnoText(errno) + "; no hand-overs are received");
  } else {
    unlink(SocketPath_.c_str());
    if (bind(ListenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(ListenFd_, SOMAXCONN) != 0 || pipe2(StopPipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
      LogError("single instance", SocketPath_ + ": " + ErrnoText(errno) + "; no hand-overs are received");
      CloseFd(ListenFd_);
      CloseFd(StopPipe_[0]);
      CloseFd(StopPipe_[1]);
    } else {
      StartListener(std::make_unique<TSocketListenerThread>(*this));
    }
  }
  SetHoldsLock();
  SetPrimary();
  return true;
}

void TPlatformAppInstance::StopListener() {
  TAppInstance::StopListener();
  if (ListenFd_ >= 0) {
    CloseFd(ListenFd_);
    unlink(SocketPath_.c_str());  // still under the lock, so the file is ours
  }
}

bool TPlatformAppInstance::SendToPrimary(const std::vector<std::string>& Args) {
  sockaddr_un address;
  if (!FillAddress(SocketPath_, address)) return false;
  const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(SendTimeoutMs_);
  int fd = -1;
  for (;;) {
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // A full queue makes connect wait; the send time-out bounds that wait and every write below.
    const int left = std::max(RemainingMs(deadline), 1);
    timeval tv{left / 1000, (left % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
    const int e = errno;
    close(fd);
    fd = -1;
    // No socket yet, or a stale one: the primary copy may be starting. Try again until the time is up.
    if ((e == ENOENT || e == ECONNREFUSED || e == EAGAIN || e == EINTR) && RemainingMs(deadline) > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    return false;
  }
  bool ok = PeerUid(fd) == static_cast<long long>(geteuid());
  const std::string bytes = HandOverBytes(Args);
  for (size_t sent = 0; ok && sent < bytes.size();) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    sent += static_cast<size_t>(n);
  }
  if (ok) shutdown(fd, SHUT_WR);
  close(fd);
  return ok;
}
