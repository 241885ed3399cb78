// Start at login through an XDG autostart entry.
#include "desktop/auto_start.h"

#include "base/ini_file.h"
#include "base/strings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

std::string RunningExecutable() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}

std::string Reason(int Code) { return std::strerror(Code); }

// mkdir -p; folders it makes are owner-only. False with errno set when a folder cannot be made.
bool MakeFolders(const std::string& Path) {
  struct stat st {};
  if (stat(Path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    errno = ENOTDIR;
    return false;
  }
  for (size_t slash = Path.find('/', 1);; slash = Path.find('/', slash + 1)) {
    const std::string part = Path.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

bool WriteAll(int Fd, const std::string& Text) {
  size_t done = 0;
  while (done < Text.size()) {
    const ssize_t n = write(Fd, Text.data() + done, Text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

TAutoStart::TAutoStart(std::string ProgramPath) : ProgramPath_(std::move(ProgramPath)) {}

std::string TAutoStart::Folder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string dir;
  if (config && config[0] == '/') {
    dir = config;
  } else {
    const char* home = std::getenv("HOME");
    dir = std::string(home && *home ? home : "") + "/.config";
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir + "/autostart";
}

std::string TAutoStart::EntryPath() { return Folder() + "/" + kFileName; }

std::string TAutoStart::ExecValue(const std::string& ProgramPath) {
  // The argument in double quotes, with the characters that stay special inside them escaped. GLib (and with
  // it GNOME's session) looks the program up before it replaces "%%" by "%", so it would not start a program
  // whose path holds "%": such a path is handed to env as its argument instead. (env would take a path that
  // also holds "=" for a variable; that one keeps the plain form.)
  const bool viaEnv =
      ProgramPath.find('%') != std::string::npos && ProgramPath.find('=') == std::string::npos;
  std::string quoted = viaEnv ? "/usr/bin/env \"" : "\"";
  for (char c : ProgramPath) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';  // a single "%" would start a field code
    quoted += c;
  }
  quoted += '"';
  // Then the whole value as a string value of the entry file.
  std::string value;
  for (char c : quoted) {
    switch (c) {
      case '\\':
        value += "\\\\";
        break;
      case '\n':
        value += "\\n";
        break;
      case '\t':
        value += "\\t";
        break;
      case '\r':
        value += "\\r";
        break;
      default:
        value += c;
    }
  }
  return value;
}

std::string TAutoStart::EntryText(const std::string& ProgramPath) {
  return std::string("[Desktop Entry]\n") +
         "Type=Application\n"
         "Name=" +
         kEntryName +
         "\n"
         "Comment=Starts the network monitor when you log in\n"
         "Exec=" +
         ExecValue(ProgramPath) +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool TAutoStart::IsEnabled() const {
  try {
    const std::string path = EntryPath();
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const TIniFile entry(path);
    return LowerCase(Trim(entry.ReadString("Desktop Entry", "Hidden", ""))) != "true";
  } catch (const std::exception&) {
    return false;
  }
}

void TAutoStart::UpdateEnabled(bool Value) {
  if (Value != GetEnabled()) SetEnabled(Value);
}

void TAutoStart::SetEnabled(bool Value) {
  const std::string folder = Folder();
  const std::string path = EntryPath();
  if (!Value) {
    if (unlink(path.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
      throw EAutoStartError("Cannot delete registry value: " + path + ": " + Reason(errno));
    return;
  }
  if (!MakeFolders(folder))
    throw EAutoStartError("Cannot open registry key: " + folder + ": " + Reason(errno));
  const std::string program = ProgramPath_.empty() ? RunningExecutable() : ProgramPath_;
  if (program.empty()) throw EAutoStartError("Cannot write " + path + ": the program's path is unknown");
  // A temporary file beside the entry, renamed over it: the entry is always whole, old or new.
  std::string temp = path + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) throw EAutoStartError("Cannot open registry key: " + folder + ": " + Reason(errno));
  temp = name.data();
  const bool written = fchmod(fd, 0644) == 0 && WriteAll(fd, EntryText(program)) && fsync(fd) == 0;
  const int writeError = errno;
  if (close(fd) != 0 || !written) {
    unlink(temp.c_str());
    throw EAutoStartError("Cannot write " + path + ": " + Reason(written ? errno : writeError));
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    const int e = errno;
    unlink(temp.c_str());
    throw EAutoStartError("Cannot write " + path + ": " + Reason(e));
  }
}

TAutoStart& AutoStart() {
  static TAutoStart autoStart;
  return autoStart;
}
