// In-process loopback peer for the blocking clients' tests.
#include "tests/netlib/support/thread_peer.h"

#include <chrono>

// Runs a caller's handler on loopback connections from one background thread, strictly one
// connection at a time. Stop_ ends that thread's loop, while Accepted_ and Handled_ carry its
// progress to the test's thread. The free functions share no state with the class, so a handler
// can call them on its descriptor.
TThreadPeer::TThreadPeer(THandler Handler, bool IPv6) : Listener_(IPv6), Handler_(std::move(Handler)) {
  Thread_ = std::thread([this] {
    while (!Stop_.load()) {
      TTestFd conn = Listener_.Accept(20);
      if (!conn.Valid()) continue;
      const int index = Accepted_.fetch_add(1);
      Handler_(conn.Get(), index);
      // Closed before the count goes up, so whoever sees Handled_ rise knows the descriptor is
      // gone.
      conn.Reset();
      Handled_.fetch_add(1);
    }
  });
}

TThreadPeer::~TThreadPeer() {
  Stop_.store(true);
  Thread_.join();
}

std::string TThreadPeer::Url(const std::string& Path) const {
  const std::string host = Listener_.Address() == "::1" ? "[::1]" : Listener_.Address();
  return "http://" + host + ":" + std::to_string(Port()) + Path;
}

// Count is a total, not an index: waiting for connection 0 takes Count 1.
bool TThreadPeer::WaitHandled(int Count, int TimeoutMs) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (Handled_.load() < Count) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::string ReadHttpRequest(int Fd, int TimeoutMs) {
  std::string data;
  size_t end;
  while ((end = data.find("\r\n\r\n")) == std::string::npos) {
    const std::string more = ReadSome(Fd, 1, TimeoutMs);
    if (more.empty()) return data;
    data += more;
  }
  size_t length = 0;
  const std::string head = data.substr(0, end);
  size_t at = 0;
  while ((at = head.find("\r\n", at)) != std::string::npos) {
    at += 2;
    const size_t colon = head.find(':', at);
    const size_t eol = head.find("\r\n", at);
    if (colon == std::string::npos || (eol != std::string::npos && colon > eol)) continue;
    std::string name = head.substr(at, colon - at);
    for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    // head ends before the blank line, so eol is npos for the last field; the length is then huge
    // and substr stops at the end of head.
    if (name == "content-length") length = std::stoul(head.substr(colon + 1, eol - colon - 1));
  }
  // Part of the body may have come with the head: of 10 bytes announced with 4 here, 6 remain.
  const size_t have = data.size() - end - 4;
  if (have < length) data += ReadSome(Fd, length - have, TimeoutMs);
  return data;
}

std::string RequestBody(const std::string& Request) {
  const size_t end = Request.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : Request.substr(end + 4);
}

std::string DrainInput(int Fd, int QuietMs) {
  std::string in;
  for (int i = 0; i < 10000; ++i) {
    const std::string more = ReadSome(Fd, 65536, QuietMs);
    if (more.empty()) break;
    in += more;
  }
  return in;
}
