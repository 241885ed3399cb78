// Fuzz target: the incremental HTTP/1.x response parser, fed in slices the way the clients feed it.
//
// The first input byte chooses the slice size, the method and tight or default limits; the rest is the
// response. Checked: no result after a failure but another failure, body slices inside the data given and
// within the body limit, and a consistent end at the close.
#include "netlib/http/protocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  const uint8_t control = Data[0];
  ++Data;
  --Size;
  const size_t slice = (control & 0x0F) == 0 ? Size + 1 : (control & 0x0F);
  TVantroHttpResponseParser p;
  if (control & 0x40) {
    p.MaxLineLength = 64;
    p.MaxHeaderCount = 4;
    p.MaxHeaderBytes = 256;
    p.MaxBodySize = 100;
  }
  p.Reset((control & 0x80) ? "HEAD" : "GET");

  std::string pending;
  size_t given = 0;
  int64_t body = 0;
  bool failed = false, complete = false;
  while (!failed && !complete) {
    if (given < Size) {
      const size_t n = slice < Size - given ? slice : Size - given;
      pending.append(reinterpret_cast<const char*>(Data) + given, n);
      given += n;
    }
    size_t pos = 0;
    for (;;) {
      size_t consumed = 0;
      const auto* base = reinterpret_cast<const uint8_t*>(pending.data());
      const uint8_t r = p.Feed(base + pos, pending.size() - pos, consumed);
      if (consumed > pending.size() - pos) std::abort();
      if (r == kHttpBodyData) {
        if (p.BodyData() < base + pos || p.BodyData() + p.BodyLength() > base + pos + consumed) std::abort();
        body += static_cast<int64_t>(p.BodyLength());
      }
      pos += consumed;
      if (r == kHttpFailed) {
        failed = true;
        if (p.ErrorText().empty() || p.State() != 9) std::abort();
        break;
      }
      if (r == kHttpComplete) {
        complete = true;
        break;
      }
      if (r == kHttpNeedMore) break;
    }
    pending.erase(0, pos);
    if (given >= Size && !failed && !complete) {
      const uint8_t r = p.Finish();
      if (r != kHttpComplete && r != kHttpFailed) std::abort();
      break;
    }
  }
  if (failed) {
    size_t consumed = 0;
    if (p.Feed(nullptr, 0, consumed) != kHttpFailed || p.Finish() != kHttpFailed) std::abort();
  }
  if (p.MaxBodySize > 0 && body > p.MaxBodySize) std::abort();
  if (body != p.BodyReceived() && !failed) std::abort();
  return 0;
}
