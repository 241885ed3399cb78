// Feeds server bytes to the SMTP reply parser in pieces and reads the result as EHLO capabilities: the
// parser must either hand out well-formed replies or refuse with its own exception, never crash or grow
// past its limits.
#include "netlib/smtp/protocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  // The first byte sets the size of the pieces the rest arrives in.
  const size_t piece = static_cast<size_t>(Data[0] % 64) + 1;
  TVantroSmtpReplyParser parser;
  try {
    for (size_t pos = 1; pos < Size; pos += piece) {
      parser.Feed(Data + pos, std::min(piece, Size - pos));
      while (std::unique_ptr<TVantroSmtpReply> reply = parser.TryTakeReply()) {
        if (reply->Code < 100 || reply->Code > 599 || reply->Lines.empty() || reply->Lines.size() > 256)
          abort();
        TVantroSmtpCapabilities caps;
        caps.LoadFromReply(reply.get());
        caps.Has("PIPELINING");
        for (TVantroSmtpAuthMechanism m : SmtpPreferredMechanisms) caps.AdvertisesMechanism(m);
        if (!reply->Lines.empty()) {
          try {
            SmtpChallengeResponse(amCramMd5, 0, reply->Lines[0], "user", "password");
          } catch (const EVantroException&) {
          }
        }
      }
      if (parser.Count() > 73728) abort();
    }
  } catch (const EVantroException&) {
  }
  return 0;
}
