// The operating-system facade on Linux.
#include "desktop/os_util_linux.h"

#include "base/ini_file.h"
#include "base/log.h"
#include "base/strings.h"
#include "core/app_data.h"
#include "desktop/internal/session_bus.h"
#include "desktop/process.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <langinfo.h>
#include <locale.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/settings.h>
#include <wx/thread.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// A theme name as GTK_THEME and gtk-theme-name write it ("Adwaita", "Adwaita:dark", "Adwaita-dark").
bool ThemeNameIsDark(std::string_view Name) {
  // Either a "dark" variant after the colon or a base name ending in "-dark" counts, so
  // "Adwaita-dark:light" is dark too. The size test requires a name in front of the suffix:
  // "-dark" alone is not dark.
  const std::string name = LowerCase(Trim(Name));
  const size_t colon = name.find(':');
  if (colon != std::string::npos && name.substr(colon + 1) == "dark") return true;
  const std::string base = name.substr(0, colon);
  return base.size() > 5 && base.compare(base.size() - 5, 5, "-dark") == 0;
}

bool IniTrue(const std::string& Value) {
  const std::string v = LowerCase(Trim(Value));
  return v == "true" || v == "1" || v == "yes" || v == "on";
}

// GTK's own settings, once the toolkit runs (on its thread): they hold what settings.ini, XSETTINGS and the
// program itself said.
bool GtkSettingsDark(bool& Known) {
  // Known tells "not dark" from "cannot be asked here". When it stays false, IsDarkTheme reads the
  // settings files instead.
  Known = false;
  if (!wxTheApp || !wxThread::IsMain() || !gdk_display_get_default()) return false;
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return false;
  Known = true;
  gboolean preferDark = FALSE;
  gchar* theme = nullptr;
  // g_object_get hands out a copy of the theme name, which has to be freed here.
  g_object_get(settings, "gtk-application-prefer-dark-theme", &preferDark, "gtk-theme-name", &theme, nullptr);
  const bool dark = preferDark || (theme && ThemeNameIsDark(theme));
  g_free(theme);
  return dark;
}

// GTK's settings.ini files, the user's before the system's ones.
bool GtkIniDark() {
  std::vector<std::string> dirs;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // The XDG rules make relative paths in these variables invalid, so they are skipped; a relative
  // XDG_CONFIG_HOME falls back to HOME.
  if (config && config[0] == '/') {
    dirs.push_back(config);
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    dirs.push_back(std::string(home) + "/.config");
  }
  const char* systemDirs = std::getenv("XDG_CONFIG_DIRS");
  for (const std::string& d : SplitString(systemDirs && *systemDirs ? systemDirs : "/etc/xdg", ':'))
    if (!d.empty() && d[0] == '/') dirs.push_back(d);
  for (const std::string& dir : dirs) {
    const std::string file = dir + "/gtk-3.0/settings.ini";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) continue;
    const TIniFile ini(file);
    const std::string prefer = ini.ReadString("Settings", "gtk-application-prefer-dark-theme", "");
    const std::string theme = ini.ReadString("Settings", "gtk-theme-name", "");
    // The first file that sets either key decides alone; values are not merged across files. A
    // user's file naming just "Adwaita" gives false even if a system file prefers dark.
    if (!prefer.empty() || !theme.empty()) return IniTrue(prefer) || ThemeNameIsDark(theme);
  }
  return false;
}

// The desktop portal's appearance setting: 0 no preference, 1 prefer dark, 2 prefer light.
bool PortalPrefersDark() {
  TSessionBus bus;
  if (!bus.Ok()) return false;
  GVariant* reply = bus.Call("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                             "org.freedesktop.portal.Settings", "Read",
                             g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"),
                             G_VARIANT_TYPE("(v)"), 1000);
  if (!reply) return false;
  GVariant* value = nullptr;
  // The value taken out holds its own reference, so the reply can be released before it is
  // examined.
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  // Portals wrap the value in one variant more than the interface says.
  while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    // The inner value also comes with a reference of its own, so each turn releases the wrapper
    // and passes ownership on; one release after the loop is enough.
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    value = inner;
  }
  const bool dark =
      value && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32) && g_variant_get_uint32(value) == 1;
  if (value) g_variant_unref(value);
  return dark;
}

// Days since 1970-01-01 of a date written as yyyymmdd, for the weekday of a locale's week start date.
int WeekdayOfDate(unsigned Date) {
  const int y = static_cast<int>(Date / 10000), m = static_cast<int>(Date / 100 % 100),
            d = static_cast<int>(Date % 100);
  // Sakamoto's rule: 0 Sunday ... 6 Saturday.
  static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count as months of the previous year, so a leap day falls at the year's
  // end. Example 19971130: 1997 + 499 - 19 + 4 + 2 + 30 = 2513, which divides by 7 without
  // remainder: Sunday.
  const int yy = m < 3 ? y - 1 : y;
  return (yy + yy / 4 - yy / 100 + yy / 400 + t[(m + 11) % 12] + d) % 7;
}

std::vector<std::string> OwnArguments() {
  // The kernel separates the arguments with NUL bytes, so spaces and empty arguments survive. If
  // the file cannot be read the list is empty, and Restart then uses ExecutableName() for the
  // program name.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(arg);
  return args;
}

std::string ExecutableName() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::string name = ec ? std::string("pulsarin") : exe.filename().string();
  // Linux adds " (deleted)" to the link's target once the running file has been removed or
  // replaced, as an upgrade does; the suffix is not part of the name.
  const size_t deleted = name.find(" (deleted)");
  if (deleted != std::string::npos) name.erase(deleted);
  return name;
}

}  // namespace

bool TPlatformOSUtil::IsDarkTheme() {
  try {
    const char* forced = std::getenv("GTK_THEME");
    // GTK_THEME overrides the other sources in both directions: a light theme named there ends the
    // search with false.
    if (forced && *forced) return ThemeNameIsDark(forced);
    bool known = false;
    const bool gtkDark = GtkSettingsDark(known);
    // GTK's live settings are preferred and the files are read only when those cannot be asked. A
    // "not dark" from either is not final, because the desktop may state its preference only
    // through the portal.
    if (known ? gtkDark : GtkIniDark()) return true;
    return PortalPrefersDark();
  } catch (const std::exception& e) {
    LogError("IsDarkTheme", e.what());
    return false;
  }
}

// Tests the effective user, so a program started through sudo counts as administrator.
bool TPlatformOSUtil::IsAdmin() { return geteuid() == 0; }

std::string TPlatformOSUtil::GetUserName() {
  // getpwuid_r stores the strings in this buffer and pw only points into it, so the name is copied
  // into the returned string before the buffer goes. An entry too large for it gives an empty
  // name.
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_name) return {};
  return found->pw_name;
}

std::string TPlatformOSUtil::GetComputerName() {
  utsname u{};
  if (uname(&u) != 0) return {};
  return u.nodename;
}

std::string TPlatformOSUtil::GetAppDataFolder() { return AppDataFolder(); }

std::string TPlatformOSUtil::GetCommonAppDataFolder() { return "/var/lib"; }

TIconSize TPlatformOSUtil::GetSmallIconSize() {
  // 16 by 16 remains the answer off the GUI thread, before the toolkit runs, or when it reports no
  // positive size.
  TIconSize size{16, 16};
  if (wxTheApp && wxThread::IsMain()) {
    const int w = wxSystemSettings::GetMetric(wxSYS_SMALLICON_X);
    const int h = wxSystemSettings::GetMetric(wxSYS_SMALLICON_Y);
    if (w > 0 && h > 0) size = {w, h};
  }
  return size;
}

int TPlatformOSUtil::GetFirstDayOfWeek() {
  // A locale object of its own takes the user's settings from the environment without touching the
  // process-wide locale, which other threads may be using.
  locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
  if (!loc) return 1;
  // The week's first day counts (from 1) from the weekday of a reference date; glibc hands the date out as a
  // number in the pointer's place.
  union {
    const char* Text;
    unsigned Number;
  } weekStart;
  weekStart.Text = nl_langinfo_l(_NL_TIME_WEEK_1STDAY, loc);
  // The first byte is itself the small number, not a digit character.
  const int firstWeekday = nl_langinfo_l(_NL_TIME_FIRST_WEEKDAY, loc)[0];
  // Read as a number and never followed as a pointer. Both values are fetched before freelocale,
  // as the data belongs to the locale.
  const unsigned date = weekStart.Number;
  freelocale(loc);
  if (firstWeekday < 1 || firstWeekday > 7 || date < 10000101 || date > 99991231) return 1;
  // firstWeekday counts from 1, hence the -1. With 19971130, a Sunday (0), a value of 2 gives (0 +
  // 2 - 1) % 7 = 1, Monday; a value of 1 gives 0, which is returned as 7 for Sunday.
  const int first = (WeekdayOfDate(date) + firstWeekday - 1) % 7;  // 0 Sunday ... 6 Saturday
  return first == 0 ? 7 : first;
}

bool TPlatformOSUtil::GetDiskFree(const std::string& Path, uint64_t& FreeBytes, uint64_t& TotalBytes) {
  struct statvfs s {};
  if (statvfs(Path.c_str(), &s) != 0) return false;
  // f_bavail leaves out the blocks reserved for root, which f_bfree would include. Both counts are
  // in units of f_frsize, and the cast widens them before the multiplication can overflow.
  FreeBytes = static_cast<uint64_t>(s.f_bavail) * s.f_frsize;
  TotalBytes = static_cast<uint64_t>(s.f_blocks) * s.f_frsize;
  return true;
}

bool TPlatformOSUtil::IsFolderWritable(const std::string& Folder) {
  std::string pattern = Folder;
  while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
  pattern += "/" + ExecutableName() + "XXXXXX";
  // mkostemp writes the chosen name over the six X characters, so it needs a writable, terminated
  // buffer. It creates only a file that did not exist, so nothing in the folder is overwritten.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  if (unlink(name.data()) != 0) throw EOSError(errno, name.data());
  return true;
}

// Scans from left to right once; inserted values are not scanned again, so a "%" inside a
// variable's value stays as it is.
std::string TPlatformOSUtil::ExpandEnvironment(const std::string& S) {
  std::string out;
  size_t i = 0;
  while (i < S.size()) {
    if (S[i] != '%') {
      const size_t next = S.find('%', i);
      out.append(S, i, next == std::string::npos ? std::string::npos : next - i);
      if (next == std::string::npos) break;
      i = next;
      continue;
    }
    const size_t close = S.find('%', i + 1);
    // A "%" without a partner is ordinary text, so "50% off" comes out unchanged.
    if (close == std::string::npos) {
      out.append(S, i, std::string::npos);
      break;
    }
    const std::string name = S.substr(i + 1, close - i - 1);
    // Names that are empty or contain "=" are not looked up, as no variable can have such a name.
    const char* value =
        name.empty() || name.find('=') != std::string::npos ? nullptr : std::getenv(name.c_str());
    if (value) {
      out += value;
      i = close + 1;
    } else {
      // Left as written; the closing "%" may open the next variable.
      out.append(S, i, close - i);
      // Continues at the closing "%" instead of after it. In "100%%HOME%" the empty name between
      // the first two signs leaves one "%" in the output, and the second sign then opens HOME.
      i = close;
    }
  }
  return out;
}

bool TPlatformOSUtil::GetFileTimes(const std::string& Path, TDateTime& Created, TDateTime& Modified,
                                   uint64_t& Size) {
  struct statx st {};
  if (statx(AT_FDCWD, Path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
    return false;
  auto toDateTime = [](const statx_timestamp& T) {
    // A date-time counts days, so nanoseconds become seconds and then a fraction of the 86400
    // seconds in a day.
    return UnixToDateTime(T.tv_sec, /*Local=*/true) + T.tv_nsec / 1e9 / 86400.0;
  };
  auto older = [](const statx_timestamp& A, const statx_timestamp& B) {
    return A.tv_sec < B.tv_sec || (A.tv_sec == B.tv_sec && A.tv_nsec < B.tv_nsec) ? A : B;
  };
  // Not every file system records a creation time; the mask tells whether this one did. Otherwise
  // the earlier of the last status change and the last modification stands in for it.
  Created = toDateTime((st.stx_mask & STATX_BTIME) ? st.stx_btime : older(st.stx_ctime, st.stx_mtime));
  Modified = toDateTime(st.stx_mtime);
  // Folders and other non-regular files report size 0.
  Size = S_ISREG(st.stx_mode) ? st.stx_size : 0;
  return true;
}

bool TPlatformOSUtil::GetPhysicalMemory(uint64_t& Available, uint64_t& Total) {
  Available = Total = 0;
  std::ifstream in("/proc/meminfo");
  std::string line;
  uint64_t total = 0, available = 0, free = 0, buffers = 0, cached = 0;
  bool haveTotal = false, haveAvailable = false;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key;
    uint64_t kb = 0;
    // Skips lines without a name and a number. Keys are compared whole, colon included, so
    // "SwapCached:" is not taken for "Cached:".
    if (!(fields >> key >> kb)) continue;
    if (key == "MemTotal:") total = kb, haveTotal = true;
    if (key == "MemAvailable:") available = kb, haveAvailable = true;
    if (key == "MemFree:") free = kb;
    if (key == "Buffers:") buffers = kb;
    if (key == "Cached:") cached = kb;
  }
  if (!haveTotal || total == 0) return false;
  // Kernels before 3.14 do not say what is available; free memory and caches are the usual estimate.
  if (!haveAvailable) available = free + buffers + cached;
  // The file counts in units of 1024 bytes: 16384 there becomes 16777216.
  Total = total * 1024;
  Available = available * 1024;
  return true;
}

bool TPlatformOSUtil::ShellOpen(const std::string& Path) {
  if (Path.empty()) return false;
  const pid_t pid = SpawnProgram({"xdg-open", PathArgument(Path)});
  if (pid < 0) return false;
  // The opener hands the file to an application and ends; one that waits for the application (a desktop
  // without its own opener) has started it by the time the wait runs out.
  int status = 0;
  // Still running when the wait ends counts as success; only an opener that ended in time is
  // judged by its exit code. The caller, such as the update dialog's download button, is held up
  // for as long as the wait lasts.
  if (!WaitExit(pid, 2000, status)) return true;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool TPlatformOSUtil::ShowInExplorer(const std::string& Path) {
  if (Path.empty()) return false;
  std::error_code ec;
  // A file URI needs an absolute path, and the fallback below needs the parent folder.
  const std::filesystem::path full = std::filesystem::absolute(Path, ec);
  if (ec) return false;
  {
    TSessionBus bus;
    gchar* uri = g_filename_to_uri(full.c_str(), nullptr, nullptr);
    if (bus.Ok() && uri) {
      const gchar* items[] = {uri, nullptr};
      GVariant* reply = bus.Call("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                 "org.freedesktop.FileManager1", "ShowItems",
                                 g_variant_new("(^ass)", items, ""), nullptr, 5000);
      g_free(uri);
      if (reply) {
        g_variant_unref(reply);
        return true;
      }
    } else {
      g_free(uri);
    }
  }
  // Reached when there is no bus, no URI or no answer from a file manager. It opens the folder
  // without selecting the file: "/home/u/a.txt" opens "/home/u".
  return ShellOpen(full.parent_path().string());
}

bool TPlatformOSUtil::PlaySoundFile(const std::string& Path) {
  struct stat st {};
  // Checked up front because the player's exit code is not looked at, so an unreadable file would
  // otherwise count as played.
  if (Path.empty() || stat(Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(Path.c_str(), R_OK) != 0)
    return false;
  // The first player that is installed gets the file; if it cannot be started, the others are not
  // tried.
  for (const char* player : {"paplay", "pw-play", "aplay"}) {
    const std::string program = FindProgram(player);
    if (program.empty()) continue;
    const pid_t pid = SpawnProgram({player, PathArgument(Path)}, {.Path = program});
    if (pid < 0) return false;
    // Nobody waits for the player here, and without being reaped it would remain as a zombie after
    // it ends.
    ReapInBackground(pid);
    return true;
  }
  return false;
}

// Leaves out the program's name (index 0) and any earlier switch, so repeated restarts do not pile
// it up: {"pulsarin", "/restart", "a.txt"} gives {"/restart", "a.txt"}.
std::vector<std::string> RestartArguments(const std::vector<std::string>& Args) {
  std::vector<std::string> out{"/restart"};
  for (size_t i = 1; i < Args.size(); ++i)
    if (!SameText(Args[i], "/restart")) out.push_back(Args[i]);
  return out;
}

void TPlatformOSUtil::Restart() {
  const std::vector<std::string> args = OwnArguments();
  std::vector<std::string> argv = RestartArguments(args);
  // RestartArguments returns no program name, so it is put in front here; the file to run is given
  // separately as Path.
  argv.insert(argv.begin(), args.empty() ? ExecutableName() : args[0]);
  const pid_t pid = SpawnProgram(argv, {.Path = "/proc/self/exe", .NewSession = true, .NullStdin = false});
  if (pid < 0) throw EOSError(errno, "Restart");
  // Skips destructors and exit handlers, so whatever must be kept has to be saved before Restart
  // is called.
  std::_Exit(0);
}
