// Fuzz target for the TLS client: the input is what a server sends after the client's ClientHello. When the
// input starts with a ServerHello record, the client's own session id is written into its echo field, so
// that the fuzzer gets past that check into the HelloRetryRequest, key-share and record-protection paths.
// Every outcome must be a state of the client, never a crash, a hang or an escaping exception.
#include "netlib/tls/tls.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TVantroTlsClient client("fuzz.test");
  client.StartHandshake();
  const TBytes hello = client.TakeAllOutput();
  TBytes input(Data, Data + Size);
  // record header 5, handshake header 4, version 2, random 32, then the session id vector.
  constexpr size_t kEcho = 5 + 4 + 2 + 32;
  if (input.size() >= kEcho + 33 && input[0] == 22 && input[5] == 2 && input[kEcho] == 32)
    std::memcpy(input.data() + kEcho + 1, hello.data() + kEcho + 1, 32);
  // Feed in two pieces so that records and messages split across calls are exercised too.
  const size_t half = input.size() / 2;
  client.Feed(input.data(), half);
  client.Feed(input.data() + half, input.size() - half);
  (void)client.TakeAllOutput();
  TBytes plain(static_cast<size_t>(client.PendingPlaintext()));
  client.ReadPlaintext(plain, 0, static_cast<int64_t>(plain.size()));
  client.Close();
  return 0;
}
