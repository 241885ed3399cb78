// Raw loopback sockets for network tests: listeners, reserved ports, accepted peers, a full accept queue.
#pragma once

#include "tests/support/display.h"

#include <cstdint>
#include <string>

// A descriptor closed on destruction.
class TTestFd {
 public:
  TTestFd() = default;
  explicit TTestFd(int Fd) : Fd_(Fd) {}
  TTestFd(TTestFd&& Other) noexcept : Fd_(Other.Fd_) { Other.Fd_ = -1; }
  TTestFd& operator=(TTestFd&& Other) noexcept;
  ~TTestFd();
  int Get() const { return Fd_; }
  bool Valid() const { return Fd_ >= 0; }
  void Reset();

 private:
  int Fd_ = -1;
};

// A TCP socket bound to an ephemeral port of 127.0.0.1 or ::1; listening unless Listen is false (a bound
// socket that does not listen reserves a port where every connect is refused).
class TTestListener {
 public:
  TTestListener(bool IPv6, int Backlog = 16, bool Listen = true);
  uint16_t Port() const { return Port_; }
  std::string Address() const { return IPv6_ ? "::1" : "127.0.0.1"; }
  int Fd() const { return Fd_.Get(); }
  // Waits up to TimeoutMs for a connection; an invalid descriptor when none came.
  TTestFd Accept(int TimeoutMs = kWaitMs);

 private:
  bool IPv6_;
  TTestFd Fd_;
  uint16_t Port_ = 0;
};

// Blocking helpers on accepted peers.
bool WriteAll(int Fd, const std::string& Data);
// Reads until Count bytes came, the peer closed or TimeoutMs passed.
std::string ReadSome(int Fd, size_t Count, int TimeoutMs = kWaitMs);
// Closes with a reset (SO_LINGER 0).
void CloseWithReset(TTestFd& Fd);
// Fills the accept queue of a listener with backlog 0 that never accepts, so that the next connect to it
// stays unanswered. The connections are kept in the returned holder. False when the queue would not fill.
class TBacklogFiller {
 public:
  bool Fill(const TTestListener& Listener);
  ~TBacklogFiller();

 private:
  int Fds_[32];
  int Count_ = 0;
};
