// The per-user data folder from the XDG variables.
#include "core/app_data.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace {

// Finds the per-user data folder and creates it when missing. AppDataFolder falls back on HomeDir
// when XDG_DATA_HOME gives no absolute path; AppDataDir only appends names to the result and does
// not create those subfolders.
std::string HomeDir() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  // A user without an entry also returns 0, so found must be checked too.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return "/";
}

void StripTrailingSlashes(std::string& S) {
  while (S.size() > 1 && S.back() == '/') S.pop_back();
}

// mkdir -p with mode 0700 for every folder it makes; folders that exist keep their mode.
void MakeFolders(const std::string& Path) {
  struct stat st {};
  if (stat(Path.c_str(), &st) == 0) return;
  // For "/a/b" this makes "/a", then "/a/b", where find returns npos and substr takes the whole
  // path.
  for (size_t slash = Path.find('/', 1);; slash = Path.find('/', slash + 1)) {
    const std::string part = Path.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return;
    if (slash == std::string::npos) return;
  }
}

}  // namespace

std::string AppDataFolder() {
  std::string dir;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') {
    dir = xdg;
  } else {
    dir = HomeDir();
    StripTrailingSlashes(dir);
    // A home of "/" is emptied so that the result does not start with two slashes.
    if (dir == "/") dir.clear();
    dir += "/.local/share";
  }
  StripTrailingSlashes(dir);
  MakeFolders(dir);
  return dir;
}

std::string AppDataDir(std::string_view Sub1, std::string_view Sub2) {
  std::string dir = AppDataFolder();
  if (!Sub1.empty()) (dir += '/') += Sub1;
  if (!Sub2.empty()) (dir += '/') += Sub2;
  return dir;
}
