// TPlatformOSUtil: the operating-system facade on Linux with an X11 desktop.
//
// The desktop's own conventions stand in for the services a user expects: XDG folders, GTK's and the desktop
// portal's dark preference, xdg-open, the freedesktop file manager interface on the session bus, and a sound
// player process. Helper programs are started with an argument vector, never through a shell.
#pragma once

#include "desktop/os_util.h"

#include <string>
#include <vector>

class TPlatformOSUtil : public TOSUtil {
 public:
  // Dark when GTK_THEME names a dark theme or variant ("Adwaita:dark", "Adwaita-dark"); otherwise when the
  // toolkit's GTK settings (or, before the toolkit runs, GTK's settings.ini files) prefer dark or name a dark
  // theme; otherwise when the desktop portal's color-scheme is 1 (prefer dark).
  bool IsDarkTheme() override;
  // Effective user id 0.
  bool IsAdmin() override;
  std::string GetUserName() override;
  // The node name of uname.
  std::string GetComputerName() override;
  std::string GetAppDataFolder() override;
  // /var/lib.
  std::string GetCommonAppDataFolder() override;
  TIconSize GetSmallIconSize() override;
  // From the user's LC_TIME locale (LC_ALL, LC_TIME, LANG), whatever the process locale is.
  int GetFirstDayOfWeek() override;
  bool GetDiskFree(const std::string& Path, uint64_t& FreeBytes, uint64_t& TotalBytes) override;
  bool IsFolderWritable(const std::string& Folder) override;
  // Variable names compare exactly (Linux environment names are case-sensitive).
  std::string ExpandEnvironment(const std::string& S) override;
  // Created: the file system's birth time where it records one, else the older of the change and
  // modification times. Size: 0 for anything but a regular file.
  bool GetFileTimes(const std::string& Path, TDateTime& Created, TDateTime& Modified,
                    uint64_t& Size) override;
  // MemAvailable and MemTotal of /proc/meminfo.
  bool GetPhysicalMemory(uint64_t& Available, uint64_t& Total) override;
  // xdg-open Path. True when the opener reported success, or still runs after a short wait.
  bool ShellOpen(const std::string& Path) override;
  // The file manager's org.freedesktop.FileManager1.ShowItems on the session bus; without one, ShellOpen of
  // the folder that holds Path.
  bool ShowInExplorer(const std::string& Path) override;
  // paplay, pw-play or aplay, the first found in PATH.
  bool PlaySoundFile(const std::string& Path) override;
  // /proc/self/exe, started in a session of its own with the original program name, "/restart" and every
  // argument but earlier "/restart" switches (any letter case), exactly as given.
  void Restart() override;
};

// The arguments of a restart: "/restart", then Args without its first entry (the program) and without every
// entry that is "/restart" in any letter case.
std::vector<std::string> RestartArguments(const std::vector<std::string>& Args);
