// An in-process TCP peer on loopback for the blocking clients' tests: a thread accepts connections and runs
// a handler on each, one after another, until the peer is destroyed.
#pragma once

#include "tests/support/loopback.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

class TThreadPeer {
 public:
  // Handler gets the accepted descriptor and the connection's number (0, 1, ...); the descriptor is closed
  // when the handler returns.
  using THandler = std::function<void(int Fd, int Index)>;
  explicit TThreadPeer(THandler Handler, bool IPv6 = false);
  // Stops accepting and waits for the running handler.
  ~TThreadPeer();
  TThreadPeer(const TThreadPeer&) = delete;
  TThreadPeer& operator=(const TThreadPeer&) = delete;

  uint16_t Port() const { return Listener_.Port(); }
  std::string Address() const { return Listener_.Address(); }
  std::string Url(const std::string& Path = "/") const;
  int Accepted() const { return Accepted_.load(); }
  // True once the handler of connection Index has returned (its descriptor is closed).
  bool WaitHandled(int Count, int TimeoutMs = kWaitMs) const;

 private:
  TTestListener Listener_;
  THandler Handler_;
  std::atomic<bool> Stop_{false};
  std::atomic<int> Accepted_{0};
  std::atomic<int> Handled_{0};
  std::thread Thread_;
};

// Reads one HTTP request (head and a Content-Length body); empty when the client closed first.
std::string ReadHttpRequest(int Fd, int TimeoutMs = 5000);
// The body part of a request read by ReadHttpRequest.
std::string RequestBody(const std::string& Request);
// Reads until nothing more arrives for QuietMs (or the peer closes); returns what came.
std::string DrainInput(int Fd, int QuietMs = 300);
