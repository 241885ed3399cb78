// HTTPS requests on the asynchronous engine.
#include "netlib/http/tls_async.h"

#include "base/strings.h"
#include "netlib/crypto/bytes.h"
#include "netlib/net/async.h"
#include "netlib/tls/messages.h"
#include "netlib/tls/protocol_numbers.h"
#include "netlib/tls/tls.h"

#include <algorithm>
#include <exception>

namespace {

// Runs an HTTP exchange through a TLS client that works on buffers, not on the socket: received
// bytes are fed to it, and its pending output is copied to SendBuffer_ for the base class to send.
// StartExchange opens the handshake, ReadAvailable carries it on and writes the request in the
// pass that completes it. Decrypted bytes then go to RecvBuffer_ and the base parser. The two
// scratch buffers belong to the manager and serve all its requests, so nothing may be kept in them
// between callbacks. Plain http falls through to the base class.
constexpr size_t kTlsInBufferSize = 32768;
constexpr size_t kTlsOutBufferSize = 73728;
constexpr int64_t kPlaintextPiece = 65536;

}  // namespace

// ---- Request

TVantroHttpsAsyncRequest::TVantroHttpsAsyncRequest(TVantroHttpsAsync* Owner)
    : TVantroHttpAsyncRequest(Owner), HttpsOwner_(Owner) {}

// Defined here because the header only forward-declares TVantroTlsClient, and deleting it needs
// the full type.
TVantroHttpsAsyncRequest::~TVantroHttpsAsyncRequest() { Tls_.reset(); }

bool TVantroHttpsAsyncRequest::SupportsScheme(const std::string& Scheme) {
  return SameText(Scheme, "http") || SameText(Scheme, "https");
}

void TVantroHttpsAsyncRequest::StartExchange() {
  UseTls_ = SameText(Url_.Scheme, "https");
  if (!UseTls_) {
    TVantroHttpAsyncRequest::StartExchange();
    return;
  }
  // An earlier connection attempt may have left ciphertext here; it belongs to that session and
  // must not precede the new handshake.
  SendBuffer_.clear();
  SendPos_ = 0;
  Tls_.reset();
  try {
    Tls_ = std::make_unique<TVantroTlsClient>(ServerName_.empty() ? Url_.Host : ServerName_);
    // The phase stays "connecting" until the handshake is done: a handshake that stalls is an unanswered
    // address.
    SetDeadline(Now(), Timeout_);
    Tls_->StartHandshake();
    FlushTls();
  } catch (const std::exception& e) {
    FailWith(std::string("TLS: ") + e.what());
  }
}

void TVantroHttpsAsyncRequest::FlushTls() {
  TBytes& out = HttpsOwner_->TlsOutBuffer();
  while (Tls_->PendingOutput() > 0) {
    const int32_t n = Tls_->TakeOutput(out, 0, static_cast<int64_t>(out.size()));
    if (n < 1) RaiseTls("outgoing pump stalled", adInternalError);
    // Appended, not assigned: records must leave in the order they were made, behind bytes still
    // waiting.
    SendBuffer_.insert(SendBuffer_.end(), out.begin(), out.begin() + n);
  }
  SendPending();
}

void TVantroHttpsAsyncRequest::SendRequestOverTls() {
  if (Tls_->CloseSent()) {
    FailWith("TLS: the peer closed the session before the request could be sent");
    return;
  }
  TBytes request = BuildRequestBytes();
  Phase_ = phReceiving;
  SetDeadline(Now(), Timeout_);
  try {
    const int64_t total = static_cast<int64_t>(request.size());
    for (int64_t at = 0; at < total;) {
      // A request of 150000 bytes goes as 65536, 65536 and 18928, each flushed before the next is
      // encrypted.
      const int64_t piece = std::min(kPlaintextPiece, total - at);
      if (Tls_->WritePlaintext(request, at, piece) != piece)
        RaiseTls("plaintext write stalled", adInternalError);
      FlushTls();
      at += piece;
    }
  } catch (...) {
    WipeBytes(request);  // it may carry an Authorization header
    throw;
  }
  WipeBytes(request);
}

void TVantroHttpsAsyncRequest::DrainPlaintext() {
  while (PendingEvent_ == peNone && Tls_->PendingPlaintext() > 0) {
    MakeRoom();
    // Only the space behind RecvLen_ is offered, so bytes the parser has not consumed stay in
    // place.
    const int32_t n = Tls_->ReadPlaintext(RecvBuffer_, static_cast<int64_t>(RecvLen_),
                                          static_cast<int64_t>(RecvBuffer_.size() - RecvLen_));
    if (n <= 0) break;
    RecvLen_ += static_cast<size_t>(n);
    SetDeadline(Now(), Timeout_);
    RunParser();
  }
}

void TVantroHttpsAsyncRequest::ReadAvailable(TVantroAsyncHandle* Sender) {
  if (!UseTls_ || !Tls_) {
    TVantroHttpAsyncRequest::ReadAvailable(Sender);
    return;
  }
  try {
    TBytes& in = HttpsOwner_->TlsInBuffer();
    while (PendingEvent_ == peNone) {
      const size_t n = Sender->Recv(in.data(), in.size());
      // Covers would-block, close and failure alike; the handle records the last two itself and
      // reports them through OnError.
      if (n == 0) break;
      SetDeadline(Now(), Timeout_);
      // Read before Feed, which may finish the handshake: the change from true to complete is what
      // sends the request just once.
      const bool wasHandshaking = Tls_->IsHandshaking();
      if (Tls_->Feed(in.data(), n) == tfFailed) {
        const std::string text = Tls_->LastError().empty() ? "the TLS session failed" : Tls_->LastError();
        try {
          FlushTls();  // the fatal alert, when it can still leave
        } catch (...) {
        }
        FailWith("TLS: " + text);
        return;
      }
      FlushTls();
      if (wasHandshaking && Tls_->HandshakeComplete()) SendRequestOverTls();
      // Drained before the close check, because one feed can bring both the last data and the
      // peer's close.
      DrainPlaintext();
      if (PendingEvent_ == peNone && Tls_->PeerClosed()) {
        FinishAtClose();
        return;
      }
    }
  } catch (const std::exception& e) {
    // With an event already pending the outcome is settled, and a late exception must not replace
    // it.
    if (PendingEvent_ == peNone) FailWith(std::string("TLS: ") + e.what());
  }
}

bool TVantroHttpsAsyncRequest::EndAnnounced() const {
  // Over TLS a bare TCP close is not enough: the session itself must have been closed by the peer
  // without failing, so a cut-off response can be told from a finished one.
  return !UseTls_ || !Tls_ || (Tls_->PeerClosed() && Tls_->State() != tsFailed);
}

void TVantroHttpsAsyncRequest::Complete() {
  // The closing message is a courtesy; failing to send it does not change the result.
  if (UseTls_ && Tls_ && !Tls_->CloseSent()) {
    try {
      Tls_->Close();
      FlushTls();
    } catch (...) {
    }
  }
  TVantroHttpAsyncRequest::Complete();
}

// ---- Manager

TVantroHttpsAsync::TVantroHttpsAsync(TVantroAsyncEngine* Engine)
    : TVantroHttpAsync(Engine), TlsInBuffer_(kTlsInBufferSize), TlsOutBuffer_(kTlsOutBufferSize) {}

std::unique_ptr<TVantroHttpAsyncRequest> TVantroHttpsAsync::CreateRequest() {
  auto request = std::make_unique<TVantroHttpsAsyncRequest>(this);
  // Copied per request, so changing the manager's name later leaves existing requests alone.
  request->ServerName_ = ServerName;
  return request;
}
