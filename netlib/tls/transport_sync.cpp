// Blocking stream transports: plain TCP and TLS over an inner stream.
#include "netlib/tls/transport_sync.h"

#include "base/date_time.h"
#include "base/format.h"
#include "netlib/crypto/bytes.h"
#include "netlib/net/sync.h"
#include "netlib/tls/tls.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

TBytes TVantroStreamTransport::PeerCertificate(int32_t Index) {
  throw std::out_of_range(Format("peer certificate index %d is out of range", {Index}));
}

// ---- TVantroSocketTransport ----

TVantroSocketTransport::TVantroSocketTransport(std::unique_ptr<TVantroTcpSocket> Socket) {
  if (!Socket) throw std::invalid_argument("socket");
  Socket_ = std::move(Socket);
}

// Defined here and not in the header, where TVantroTcpSocket is only forward-declared: unique_ptr
// needs the complete type to delete it.
TVantroSocketTransport::~TVantroSocketTransport() = default;

int64_t TVantroSocketTransport::Read(void* Buffer, size_t Count) { return Socket_->Receive(Buffer, Count); }

void TVantroSocketTransport::Write(const void* Buffer, size_t Count) { Socket_->SendAll(Buffer, Count); }

void TVantroSocketTransport::Close() { Socket_->Close(); }

bool TVantroSocketTransport::Connected() { return Socket_->Connected(); }

void TVantroSocketTransport::SetTimeout(int32_t Ms) { Socket_->SetTimeout(Ms); }

// ---- TVantroTlsTransport ----

namespace {

constexpr size_t kCipherBufferSize = 32768;
// Bounds one pass of a read or write, not the whole call: a Write of 150000 bytes goes through as
// 65536, 65536 and 18928.
constexpr size_t kPlainBufferSize = 65536;

// Library exceptions leave unchanged; any other (the TLS client's own errors among them) becomes a library
// exception whose text begins with "TLS: ".
template <class TFn>
auto TranslateTls(TFn&& Fn) -> decltype(Fn()) {
  try {
    return Fn();
  } catch (const EVantroException&) {
    throw;
  } catch (const std::exception& e) {
    throw EVantroException(std::string("TLS: ") + e.what());
  }
}

std::unique_ptr<TVantroStreamTransport> WrapSocket(std::unique_ptr<TVantroTcpSocket> Socket) {
  return std::make_unique<TVantroSocketTransport>(std::move(Socket));
}

}  // namespace

TVantroTlsTransport::TVantroTlsTransport(std::unique_ptr<TVantroStreamTransport> Inner,
                                         const std::string& ServerName) {
  if (!Inner) throw std::invalid_argument("inner transport");
  Tls_ = std::make_unique<TVantroTlsClient>(ServerName);
  CipherIn_.resize(kCipherBufferSize);
  CipherOut_.resize(kCipherBufferSize);
  PlainBuf_.resize(kPlainBufferSize);
  Inner_ = std::move(Inner);
}

TVantroTlsTransport::TVantroTlsTransport(std::unique_ptr<TVantroTcpSocket> Socket,
                                         const std::string& ServerName)
    : TVantroTlsTransport(WrapSocket(std::move(Socket)), ServerName) {}

TVantroTlsTransport::~TVantroTlsTransport() {
  // Close catches failures of its close_notify but not those of the inner stream's Close; an
  // exception leaving a destructor would end the program.
  try {
    Close();
  } catch (...) {
  }
  Tls_.reset();
  // ReadPlain leaves the last decrypted block in this buffer, so it is wiped before the memory is
  // released.
  WipeBytes(PlainBuf_);
}

void TVantroTlsTransport::StartDeadline() {
  // 0 stands for no limit. With Timeout_ 5000 at tick 100000 the deadline is 105000, and it stays
  // fixed for all inner operations of the call.
  Deadline_ = Timeout_ > 0 ? GetTickCount64() + static_cast<uint64_t>(Timeout_) : 0;
}

// Runs before each inner read or write and hands it only the time that remains: with the deadline
// at 105000 and the clock at 103200 the inner stream gets 1800 ms.
void TVantroTlsTransport::ApplyDeadline() {
  int32_t ms = 0;
  if (Deadline_ != 0) {
    const uint64_t now = GetTickCount64();
    if (now >= Deadline_) throw EVantroTimeoutError("the operation timed out");
    ms = static_cast<int32_t>(std::min<uint64_t>(Deadline_ - now, 2147483647));
    if (ms < 1) ms = 1;
  }
  // The inner stream is told only when the value changes; without a time-out, 0 is applied once
  // and then skipped.
  if (ms != AppliedTimeout_) {
    Inner_->SetTimeout(ms);
    AppliedTimeout_ = ms;
  }
}

void TVantroTlsTransport::FailConnection() {
  const std::string& text = Tls_->LastError();
  throw EVantroException("TLS: " + (text.empty() ? std::string("the TLS session failed") : text));
}

void TVantroTlsTransport::FlushOutput() {
  while (Tls_->PendingOutput() > 0) {
    const int32_t n = Tls_->TakeOutput(CipherOut_, 0, static_cast<int64_t>(CipherOut_.size()));
    // Without this check, output that stays pending but yields no bytes would keep the loop
    // spinning.
    if (n < 1) throw EVantroException("TLS: outgoing pump stalled");
    ApplyDeadline();
    Inner_->Write(CipherOut_.data(), static_cast<size_t>(n));
  }
}

void TVantroTlsTransport::CompleteHandshake() {
  // Tested before HandshakeComplete, so a failed session raises its failure text again whatever
  // that flag says.
  if (Tls_->State() == tsFailed) FailConnection();
  if (Tls_->HandshakeComplete()) return;
  // Only an idle client is started. After a time-out in mid-handshake the next call finds it still
  // handshaking and carries on from there.
  if (Tls_->State() == tsIdle) Tls_->StartHandshake();
  while (!Tls_->HandshakeComplete()) {
    // The queued ClientHello must leave before the first read, or both sides would wait for each
    // other.
    FlushOutput();
    if (Tls_->State() == tsFailed) FailConnection();
    if (Tls_->State() == tsClosing || Tls_->State() == tsClosed)
      throw EVantroException("TLS: the peer closed during the handshake");
    ApplyDeadline();
    const int64_t n = Inner_->Read(CipherIn_.data(), CipherIn_.size());
    if (n == 0) throw EVantroException("TLS: the peer closed during the handshake");
    if (Tls_->Feed(CipherIn_.data(), static_cast<size_t>(n)) == tfFailed) {
      // A failed write here is swallowed so that the caller sees the TLS failure and not the write
      // error it led to.
      try {
        FlushOutput();  // the alert, when it can still reach the peer
      } catch (...) {
      }
      FailConnection();
    }
    // Sends the client's last handshake message too, before the loop condition ends the loop.
    FlushOutput();
  }
}

void TVantroTlsTransport::Handshake() {
  TranslateTls([&] {
    StartDeadline();
    CompleteHandshake();
  });
}

int64_t TVantroTlsTransport::Read(void* Buffer, size_t Count) {
  if (Count == 0) return 0;
  return TranslateTls([&] {
    // A handshake run by this call spends the same budget: with 5000 ms, one that takes 3000
    // leaves 2000 for the data.
    StartDeadline();
    CompleteHandshake();
    return ReadPlain(Buffer, Count);
  });
}

int64_t TVantroTlsTransport::ReadPlain(void* Buffer, size_t Count) {
  for (;;) {
    // Buffered plaintext goes out before the close check, so data that arrived together with
    // close_notify is still delivered. What exceeds Count stays in the client: 16000 bytes read
    // 4096 at a time come as three full reads and one of 3712.
    if (Tls_->PendingPlaintext() > 0) {
      const int64_t want = static_cast<int64_t>(std::min(Count, PlainBuf_.size()));
      const int32_t n = Tls_->ReadPlaintext(PlainBuf_, 0, want);
      if (n > 0) {
        std::memcpy(Buffer, PlainBuf_.data(), static_cast<size_t>(n));
        return n;
      }
    }
    if (Tls_->PeerClosed()) return 0;
    ApplyDeadline();
    const int64_t n = Inner_->Read(CipherIn_.data(), CipherIn_.size());
    // PeerClosed stays false on this path, which is how EndAnnounced tells a bare connection end
    // from close_notify.
    if (n == 0) return 0;
    if (Tls_->Feed(CipherIn_.data(), static_cast<size_t>(n)) == tfFailed) {
      try {
        FlushOutput();
      } catch (...) {
      }
      FailConnection();
    }
    // The loop then repeats, since the input may have held only part of a record or a message
    // without application data.
    FlushOutput();  // answers the client queued (a key update, our close_notify)
  }
}

void TVantroTlsTransport::Write(const void* Buffer, size_t Count) {
  if (Count == 0) return;
  TranslateTls([&] {
    StartDeadline();
    CompleteHandshake();
    WritePlain(Buffer, Count);
  });
}

void TVantroTlsTransport::WritePlain(const void* Buffer, size_t Count) {
  const auto* p = static_cast<const uint8_t*>(Buffer);
  size_t done = 0;
  while (done < Count) {
    const size_t chunk = std::min(Count - done, PlainBuf_.size());
    std::memcpy(PlainBuf_.data(), p + done, chunk);
    int64_t taken = 0;
    try {
      taken = Tls_->WritePlaintext(PlainBuf_, 0, static_cast<int64_t>(chunk));
    } catch (...) {
      // The chunk is wiped on both the failing and the normal path, so outgoing plaintext does not
      // linger in the buffer shared with reads.
      SecureZero(PlainBuf_.data(), chunk);
      throw;
    }
    SecureZero(PlainBuf_.data(), chunk);
    if (taken < static_cast<int64_t>(chunk)) throw EVantroException("TLS: plaintext write stalled");
    // Flushing after each chunk keeps queued ciphertext from growing with Count. If a later chunk
    // fails, earlier ones may already have been sent.
    FlushOutput();
    done += chunk;
  }
}

void TVantroTlsTransport::Close() {
  // Once close_notify is queued, further calls only close the inner stream.
  if (Tls_ && !Tls_->CloseSent()) {
    try {
      // A fresh deadline: the last call's may have run out, and close_notify should still leave.
      StartDeadline();
      Tls_->Close();
      FlushOutput();
    } catch (...) {
    }
  }
  // Reached even when close_notify could not be sent; exceptions from this call do go to the
  // caller.
  if (Inner_) Inner_->Close();
}

bool TVantroTlsTransport::Connected() {
  if (!Tls_) return false;
  // Unread plaintext counts as connected even after the peer closed, so a caller looping on
  // Connected does not lose the tail.
  if (Tls_->PendingPlaintext() > 0) return true;
  return Inner_ && Inner_->Connected() && Tls_->State() == tsEstablished && !Tls_->CloseSent();
}

void TVantroTlsTransport::SetTimeout(int32_t Ms) {
  if (Ms < 0) throw std::out_of_range("timeout");
  Timeout_ = Ms;
  // ApplyDeadline never computes -1, so its next run passes a value to the inner stream again. A
  // deadline already set is not changed.
  AppliedTimeout_ = -1;
}

bool TVantroTlsTransport::IsSecure() { return Tls_ && Tls_->State() == tsEstablished; }

bool TVantroTlsTransport::EndAnnounced() { return Tls_ && Tls_->PeerClosed() && Tls_->State() != tsFailed; }

int32_t TVantroTlsTransport::PeerCertificateCount() { return Tls_->PeerCertificateCount(); }

TBytes TVantroTlsTransport::PeerCertificate(int32_t Index) { return Tls_->PeerCertificate(Index); }
