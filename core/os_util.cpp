// The per-user data folder from the XDG variables.
#include "core/os_util.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace {
// Works out the per-user data folder as text, without creating it. An absolute XDG_DATA_HOME wins;
// otherwise HomeDir supplies the base, from HOME, then the password database, then "/".
std::string HomeDir() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  // The call also returns 0 when the user has no entry, so found must be tested too.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return "/";
}

void StripTrailingSlashes(std::string& S) {
  while (S.size() > 1 && S.back() == '/') S.pop_back();
}
}  // namespace

std::string TOSUtil::GetAppDataDir(std::string_view Sub1, std::string_view Sub2) const {
  std::string dir;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') {
    dir = xdg;
  } else {
    dir = HomeDir();
    // With HOME "/home/u/" and Sub1 "App" the result is "/home/u/.local/share/App".
    StripTrailingSlashes(dir);
    dir += "/.local/share";
  }
  StripTrailingSlashes(dir);
  if (!Sub1.empty()) (dir += '/') += Sub1;
  if (!Sub2.empty()) (dir += '/') += Sub2;
  return dir;
}

TOSUtil& GetOSUtil() {
  static TOSUtil util;
  return util;
}
