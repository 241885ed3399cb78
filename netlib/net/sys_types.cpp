// The exception family's message form and the system's error texts.
#include "netlib/net/sys_types.h"

#include "base/format.h"

#include <cstring>

namespace {

std::string MessageWithCode(std::string_view Msg, int32_t Code) {
  if (Code == 0) return std::string(Msg);
  return Format("%s [%d]: %s", {Msg, Code, SysErrorText(Code)});
}

}  // namespace

EVantroException::EVantroException(std::string_view Msg, int32_t Code)
    : std::runtime_error(MessageWithCode(Msg, Code)), ErrorCode_(Code) {}

std::string SysErrorText(int32_t Code) {
  char buf[256];
  // The GNU strerror_r returns a pointer that may or may not be buf; it is thread-safe either way.
  const char* text = strerror_r(Code, buf, sizeof buf);
  if (text == nullptr || *text == '\0') return Format("error %d", {Code});
  return text;
}
