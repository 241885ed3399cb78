// Blocking stream transports: plain TCP and TLS over an inner stream.
#include "netlib/transport_sync.h"

#include <stdexcept>

#include "base/format.h"
#include "netlib/sync.h"

// Forwards each stream call to one owned TCP socket, adding no buffering or error handling; the
// base class rejects every certificate index, even 0.
TBytes TVantroStreamTransport::PeerCertificate(int32_t Index) {
  throw std::out_of_range(Format("peer certificate index %d is out of range", {Index}));
}

// ---- TVantroSocketTransport ----

TVantroSocketTransport::TVantroSocketTransport(std::unique_ptr<TVantroTcpSocket> Socket) {
  // Later methods dereference the socket without a null test, so null must stop here.
  if (!Socket) throw std::invalid_argument("socket");
  Socket_ = std::move(Socket);
}

// Defined here because deleting through unique_ptr needs the complete socket type, which the
// header only forward-declares.
TVantroSocketTransport::~TVantroSocketTransport() = default;

int64_t TVantroSocketTransport::Read(void* Buffer, size_t Count) { return Socket_->Receive(Buffer, Count); }

void TVantroSocketTransport::Write(const void* Buffer, size_t Count) { Socket_->SendAll(Buffer, Count); }

void TVantroSocketTransport::Close() { Socket_->Close(); }

bool TVantroSocketTransport::Connected() { return Socket_->Connected(); }

void TVantroSocketTransport::SetTimeout(int32_t Ms) { Socket_->SetTimeout(Ms); }
