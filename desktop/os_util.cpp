// The operating-system facade: what every platform shares, and the process-wide instance.
#include "desktop/os_util.h"

#include "desktop/os_util_linux.h"

#include <wx/app.h>
#include <wx/settings.h>
#include <wx/thread.h>

#include <cstring>
#include <memory>

EOSError::EOSError(int Code, std::string_view Context)
    : std::runtime_error((Context.empty() ? std::string() : std::string(Context) + ": ") +
                         "System Error. Code: " + std::to_string(Code) + ". " + std::strerror(Code)),
      Code_(Code) {}

bool IsDarkColor(uint8_t Red, uint8_t Green, uint8_t Blue) {
  return (0.2126 * Red + 0.7152 * Green + 0.0722 * Blue) / 255 < 0.5;
}

bool TOSUtil::IsDarkWindowColor() {
  // The toolkit's colours exist only once it runs, and only on its own thread.
  if (!wxTheApp || !wxThread::IsMain()) return false;
  const wxColour c = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
  return c.IsOk() && IsDarkColor(c.Red(), c.Green(), c.Blue());
}

std::string TOSUtil::GetAppDataDir(std::string_view Sub1, std::string_view Sub2) {
  std::string dir = GetAppDataFolder();
  if (!Sub1.empty()) (dir += '/') += Sub1;
  if (!Sub2.empty()) (dir += '/') += Sub2;
  return dir;
}

TOSUtil& GetOSUtil() {
  static const std::unique_ptr<TOSUtil> util = std::make_unique<TPlatformOSUtil>();
  return *util;
}
