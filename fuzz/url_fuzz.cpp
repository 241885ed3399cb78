// Fuzz target: the URL parser and what is built from a parsed URL (authority, request line, redaction).
//
// Checked: a parsed URL has a host, a port from 1 to 65535 and a path beginning with "/"; the request line
// built from it is one line without blanks inside the target; the redacted text never shows user
// information.
#include "netlib/http/protocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view text(reinterpret_cast<const char*>(Data), Size);
  TVantroUrl url;
  const std::string redacted = RedactUrl(text);
  (void)PercentDecode(text);
  if (!TryParseUrl(text, url)) return 0;
  if (url.Host.empty() || url.Port == 0 || url.PathAndQuery.empty() || url.PathAndQuery[0] != '/')
    std::abort();
  if (url.PathAndQuery.find(' ') != std::string::npos) std::abort();
  if (DefaultPortForScheme(url.Scheme) == 0) std::abort();
  (void)UrlAuthority(url);

  TVantroHttpRequest request;
  request.Url = url;
  request.User = url.User;
  request.Password = url.Password;
  const TBytes bytes = request.Serialize();
  const std::string head(bytes.begin(), bytes.end());
  const size_t eol = head.find("\r\n");
  if (eol == std::string::npos) std::abort();
  const std::string line = head.substr(0, eol);
  // "GET " target " HTTP/1.1": exactly two blanks and no other control bytes.
  int blanks = 0;
  for (char c : line) {
    if (c == ' ') ++blanks;
    if (static_cast<uint8_t>(c) < 32 || c == 127) std::abort();
  }
  if (blanks != 2) std::abort();
  // Every header line of the block ends where it should: no bare CR or LF inside a line.
  size_t pos = 0;
  while (pos < head.size()) {
    const size_t next = head.find("\r\n", pos);
    if (next == std::string::npos) std::abort();
    const std::string_view l(head.data() + pos, next - pos);
    if (l.find('\r') != std::string_view::npos || l.find('\n') != std::string_view::npos) std::abort();
    pos = next + 2;
  }
  if (text.find('@') != std::string_view::npos && (!url.User.empty() || !url.Password.empty())) {
    const size_t sep = redacted.find("://");
    if (sep == std::string::npos || redacted.compare(sep + 3, 4, "***@") != 0) std::abort();
  }
  return 0;
}
