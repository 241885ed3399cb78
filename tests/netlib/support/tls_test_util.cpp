// TLS test helpers.
#include "tests/netlib/support/tls_test_util.h"

#include "base/date_time.h"
#include "netlib/crypto/pem.h"
#include "netlib/tls/protocol_numbers.h"
#include "netlib/tls/tls.h"
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

// Drives a TLS client object over real loopback sockets and offers a scripted server to play
// against it. TTlsTestConnection moves bytes between its socket and the client: PumpOnce does one
// round, and PumpUntil repeats it for Handshake and ReceiveAll. TCannedTlsServer runs its single
// exchange on a worker thread, whose result may be read only after joining it. VerifiedHandshake
// combines a client and a connection into one verdict text.
TBytes PemDer(std::string_view Text) {
  const std::vector<TPemBlock> blocks = PemDecode(Text);
  return blocks.empty() ? TBytes() : blocks[0].Data;
}

TBytes PemFileDer(const std::string& Path) { return PemDer(ReadFileText(Path)); }

// ---------------------------------------------------------------------------------------------------------

TTlsTestConnection::TTlsTestConnection(TVantroTlsClient& Client, const std::string& Host, uint16_t Port)
    : Client_(Client) {
  // Only an IPv6 literal contains a colon, so this picks the address family.
  const bool v6 = Host.find(':') != std::string::npos;
  Fd_ = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Fd_ < 0) return;
  int rc;
  if (v6) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(Port);
    inet_pton(AF_INET6, Host.c_str(), &a.sin6_addr);
    rc = connect(Fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(Port);
    inet_pton(AF_INET, Host.c_str(), &a.sin_addr);
    rc = connect(Fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  if (rc != 0) {
    close(Fd_);
    // -1 is what Connected() and the destructor test, so the closed descriptor is not closed
    // twice.
    Fd_ = -1;
  }
}

TTlsTestConnection::~TTlsTestConnection() {
  if (Fd_ >= 0) close(Fd_);
}

bool TTlsTestConnection::Flush() { return SendRaw(Client_.TakeAllOutput()); }

bool TTlsTestConnection::SendRaw(const TBytes& Bytes) {
  const TBytes& out = Bytes;
  size_t sent = 0;
  while (sent < out.size()) {
    // send may take only part of the bytes, hence the loop; MSG_NOSIGNAL turns a closed peer into
    // an error return instead of a SIGPIPE that would end the test process.
    const ssize_t n = send(Fd_, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool TTlsTestConnection::PumpOnce(int TimeoutMs) {
  // Output goes first, since the peer may be waiting for it before it sends anything.
  if (!Flush()) return false;
  pollfd p{Fd_, POLLIN, 0};
  if (poll(&p, 1, TimeoutMs) <= 0) return false;
  uint8_t buf[16384];
  const ssize_t n = recv(Fd_, buf, sizeof buf, 0);
  if (n <= 0) {
    // A timeout returns above without setting this, so Eof_ tells an ended or failed read from
    // mere silence.
    Eof_ = true;
    return false;
  }
  Client_.Feed(buf, static_cast<size_t>(n));
  Flush();
  return true;
}

bool TTlsTestConnection::PumpUntil(const std::function<bool()>& Predicate, int TimeoutMs) {
  const uint64_t deadline = GetTickCount64() + static_cast<uint64_t>(TimeoutMs);
  // The predicate is asked before the state and the clock, so a condition that already holds
  // succeeds even with no time left. It runs once per round and may have side effects, as in
  // ReceiveAll.
  while (!Predicate()) {
    if (Client_.State() == tsFailed) {
      // Sends what the failed client still has queued, such as its alert, so the peer can see it.
      Flush();
      return false;
    }
    const uint64_t now = GetTickCount64();
    if (now >= deadline) return false;
    if (!PumpOnce(static_cast<int>(deadline - now))) return Predicate();
  }
  return true;
}

bool TTlsTestConnection::Handshake(int TimeoutMs) {
  if (Fd_ < 0) return false;
  Client_.StartHandshake();
  // Failure also satisfies the predicate, which ends the pumping early; the second check then
  // tells it from success.
  return PumpUntil([this] { return Client_.State() == tsEstablished || Client_.State() == tsFailed; },
                   TimeoutMs) &&
         Client_.State() == tsEstablished;
}

bool TTlsTestConnection::Send(const std::string& Text) {
  const TBytes data(Text.begin(), Text.end());
  Client_.WritePlaintext(data, 0, static_cast<int64_t>(data.size()));
  return Flush();
}

std::string TTlsTestConnection::ReceiveAll(const std::string& Marker, int TimeoutMs) {
  std::string got;
  auto drain = [&] {
    TBytes buf(static_cast<size_t>(Client_.PendingPlaintext()));
    Client_.ReadPlaintext(buf, 0, static_cast<int64_t>(buf.size()));
    got.append(buf.begin(), buf.end());
  };
  PumpUntil(
      [&] {
        drain();
        // The search covers all text so far, so a marker split between two reads, "HE" then "LLO",
        // is still found.
        return (!Marker.empty() && got.find(Marker) != std::string::npos) || Client_.State() == tsClosed ||
               Client_.PeerClosed();
      },
      TimeoutMs);
  drain();
  return got;
}

// ---------------------------------------------------------------------------------------------------------

struct TCannedTlsServer::TState {
  int Listener = -1;
  std::thread Worker;
  // Written by the worker without a lock; ClientAnswer reads it only after the join.
  TBytes Answer;
};

TCannedTlsServer::TCannedTlsServer(std::function<TBytes(const TBytes& ClientHello)> Reply)
    : State_(std::make_unique<TState>()) {
  State_->Listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still 0 here, so the system picks a free one and getsockname reads it back.
  bind(State_->Listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(State_->Listener, reinterpret_cast<sockaddr*>(&a), &len);
  Port_ = ntohs(a.sin_port);
  listen(State_->Listener, 1);
  // The state lives on the heap and the destructor joins the worker, so this pointer stays valid
  // for the whole thread.
  TState* st = State_.get();
  st->Worker = std::thread([st, Reply] {
    pollfd p{st->Listener, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) return;
    const int fd = accept(st->Listener, nullptr, nullptr);
    if (fd < 0) return;
    // The first record: header, then its length.
    TBytes hello;
    uint8_t buf[4096];
    // The length is big-endian in header bytes 3 and 4: 0x02 0x00 means 512, so reading goes on
    // until 517 bytes are in. The size test comes first to keep the indexing in range.
    while (hello.size() < 5 || hello.size() < 5u + ((hello[3] << 8) | hello[4])) {
      pollfd q{fd, POLLIN, 0};
      if (poll(&q, 1, 10000) <= 0) break;
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      hello.insert(hello.end(), buf, buf + n);
    }
    const TBytes reply = Reply(hello);
    if (!reply.empty()) send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    for (;;) {
      pollfd q{fd, POLLIN, 0};
      // With an empty reply the wait is 0, so the connection closes as soon as no input is
      // waiting.
      if (poll(&q, 1, reply.empty() ? 0 : 2000) <= 0) break;
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      st->Answer.insert(st->Answer.end(), buf, buf + n);
    }
    close(fd);
  });
}

TCannedTlsServer::~TCannedTlsServer() {
  // The worker still uses the listener, so it must end before the descriptor is closed.
  if (State_->Worker.joinable()) State_->Worker.join();
  close(State_->Listener);
}

TBytes TCannedTlsServer::ClientAnswer() {
  if (State_->Worker.joinable()) State_->Worker.join();
  return State_->Answer;
}

std::string VerifiedHandshake(const std::string& Host, uint16_t Port,
                              std::shared_ptr<const TVantroTlsTrustStore> Store) {
  TVantroTlsClient client(Host);
  client.SetVerifyChain(true, std::move(Store));
  TTlsTestConnection conn(client, "127.0.0.1", Port);
  if (!conn.Connected()) return "no connection";
  if (conn.Handshake()) return client.VerificationResult();
  const std::string& result = client.VerificationResult();
  // The certificate was not the cause here, so the client's own error is reported.
  if (result.empty() || result == "ok") return "handshake failed: " + client.LastError();
  return client.LastAlert() == adBadCertificate
             ? result
             : result + " (alert " + std::to_string(client.LastAlert()) + ")";
}
