// TOSUtil: the operating-system services the program uses, behind one process-wide object.
//
// The rest of the program reaches the desktop through GetOSUtil() and never calls the platform itself. Every
// operation is self-contained: it opens, uses and releases what it needs and keeps no state between calls, so
// any operation may run on any thread. Text is UTF-8; sizes are byte counts; date-times are local.
#pragma once

#include "base/date_time.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// A failed platform call that is reported as an exception (a test file that cannot be removed, a program
// that cannot be started): the errno value and its text.
class EOSError : public std::runtime_error {
 public:
  // Message "System Error. Code: <Code>. <strerror(Code)>", with Context in front when given.
  explicit EOSError(int Code, std::string_view Context = {});
  int ErrorCode() const { return Code_; }

 private:
  int Code_;
};

struct TIconSize {
  int Width = 0;
  int Height = 0;
};

class TOSUtil {
 public:
  virtual ~TOSUtil() = default;

  // Whether the desktop asks applications for a dark appearance. Never throws.
  virtual bool IsDarkTheme() = 0;
  // Whether the toolkit's window colour is dark: (0.2126 R + 0.7152 G + 0.0722 B) / 255 below 0.5.
  virtual bool IsDarkWindowColor();
  // Whether the program runs with administrator rights.
  virtual bool IsAdmin() = 0;
  // The name of the user the program runs as; empty on failure.
  virtual std::string GetUserName() = 0;
  // The computer's network name; empty on failure.
  virtual std::string GetComputerName() = 0;
  // The user's application-data folder, created when missing, without a trailing "/".
  virtual std::string GetAppDataFolder() = 0;
  // The application-data folder shared by all users (not created).
  virtual std::string GetCommonAppDataFolder() = 0;
  // The size of small icons (tray, menus) in pixels.
  virtual TIconSize GetSmallIconSize() = 0;
  // The first day of the user's week: 1 Monday ... 7 Sunday; 1 when it cannot be told.
  virtual int GetFirstDayOfWeek() = 0;
  // The bytes free to this user and the total size of the file system holding Path; false (outputs left
  // alone) on failure.
  virtual bool GetDiskFree(const std::string& Path, uint64_t& FreeBytes, uint64_t& TotalBytes) = 0;
  // Whether a file can be created in Folder (a test file is made and removed at once). Throws EOSError when
  // the test file was made but cannot be removed.
  virtual bool IsFolderWritable(const std::string& Folder) = 0;
  // S with every %NAME% of a defined environment variable replaced by its value; undefined variables stay
  // as written. Never runs a shell.
  virtual std::string ExpandEnvironment(const std::string& S) = 0;
  // Creation and last-modification times (local) and size of a file; false (outputs left alone) on failure.
  virtual bool GetFileTimes(const std::string& Path, TDateTime& Created, TDateTime& Modified,
                            uint64_t& Size) = 0;
  // Available and total physical memory; both 0 and false on failure.
  virtual bool GetPhysicalMemory(uint64_t& Available, uint64_t& Total) = 0;
  // Opens a file, folder or URL with the desktop's preferred application.
  virtual bool ShellOpen(const std::string& Path) = 0;
  // Shows a file selected in the desktop's file manager (or, failing that, opens its folder).
  virtual bool ShowInExplorer(const std::string& Path) = 0;
  // Starts playing a sound file and returns at once; false when the file or a player is missing.
  virtual bool PlaySoundFile(const std::string& Path) = 0;
  // Starts a new copy of the program with the switch "/restart" and this copy's arguments, then ends this
  // process at once (exit code 0, no orderly shutdown). Throws EOSError, and returns, when the new copy
  // cannot be started.
  virtual void Restart() = 0;

  // GetAppDataFolder(), then "/" Sub1 when Sub1 is not empty, then "/" Sub2 when Sub2 is not empty; the two
  // folders below the data folder are not created.
  std::string GetAppDataDir(std::string_view Sub1, std::string_view Sub2);
};

// The process-wide utility object (the platform implementation), made on first use.
TOSUtil& GetOSUtil();

// The luminance test of IsDarkWindowColor.
bool IsDarkColor(uint8_t Red, uint8_t Green, uint8_t Blue);
