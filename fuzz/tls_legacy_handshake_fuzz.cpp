// Fuzz target: the TLS 1.2/1.1/1.0 handshake of the client, fed the server's side after a ServerHello.
//
// The first input byte chooses the suite (and with it ECDHE, DHE or RSA key transport, RSA or ECDSA
// authentication) and the protocol version; the client gets a ServerHello for them, then the rest of the
// input as plaintext handshake records in slices. Checked: the client never raises out of Feed, a failure is
// terminal with a text and leaves only the fatal alert to send, and nothing established without a Finished.
#include "netlib/tls/messages.h"
#include "netlib/tls/tls.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr uint16_t kSuites[] = {0xC02F, 0xC02B, 0xCCA8, 0x009E, 0x009C,
                                0xC013, 0xC009, 0x0033, 0x002F, 0xC012};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 2) return 0;
  const uint8_t control = Data[0];
  const size_t slice = 1 + Data[1];
  Data += 2;
  Size -= 2;
  const uint16_t suite = kSuites[(control & 0x0F) % (sizeof kSuites / sizeof kSuites[0])];
  const TVantroTlsVersion version = (control & 0x30) == 0x10   ? tvTls11
                                    : (control & 0x30) == 0x20 ? tvTls10
                                                               : tvTls12;

  TVantroTlsClient client("localhost");
  client.StartHandshake();
  client.TakeAllOutput();
  TVantroTlsWriter hello;
  hello.WriteUInt16(TlsVersionWire(version));
  hello.WriteBytes(TBytes(32, 0x5A));
  hello.WriteVector8(TBytes());
  hello.WriteUInt16(suite);
  hello.WriteUInt8(0);
  if (control & 0x40) hello.WriteVector16(TBytes{0x00, 0x17, 0x00, 0x00});  // extended_master_secret
  TBytes record;
  BuildPlaintextRecord(record, 22, TlsVersionWire(version), BuildHandshakeMessage(2, hello.TakeBytes()));
  if (client.Feed(record.data(), record.size()) == 2) return 0;  // suite not allowed with the version

  for (size_t at = 0; at < Size; at += slice) {
    const size_t n = slice < Size - at ? slice : Size - at;
    const uint8_t r = client.Feed(Data + at, n);
    if (r > 2) std::abort();
    if (r == 2) {
      if (client.State() != tsFailed || client.LastError().empty()) std::abort();
      if (client.PendingPlaintext() != 0) std::abort();
      if (client.Feed(Data, 0) != 2) std::abort();
      break;
    }
  }
  if (client.State() == tsEstablished && client.Step() != 12) std::abort();
  return 0;
}
