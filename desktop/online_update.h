// TOnlineUpdate: asks the maker's web site whether another version of the program is offered.
//
// A check runs on a thread of its own (TOnlineThread): it takes the program's version, fetches the
// plain-text version file with the URL client and compares the two texts; any difference is an update.
// The result is handled back on the GUI thread: the update dialog (or OnNewVersion) for a new version,
// otherwise a message unless the check was silent. Automatic checks run at most once every 8 days; a check
// that fails does not count, so the next start tries again.
//
// States: idle -> checking (Check starts the thread) -> idle (ThreadDone on the GUI thread). At most one
// check runs; its request ends at the time-out, whatever the server does. Freeing the updater while a check
// runs (the window closes) cancels the request, waits for the thread to end and drops the result.
#pragma once

#include "base/date_time.h"
#include "base/threads.h"
#include "core/call_queue.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class TOnlineUpdate;
class TVantroTlsTrustStore;

// The check's outcomes (the thread's return value).
enum TUpdateOutcome : uint8_t {
  uoSameVersion = 0,
  uoNewVersion = 1,
  uoNoLocalVersion = 2,
  uoNoRemoteVersion = 3,
  uoUnexpected = 4,
};

// Message kinds of OnMessage and ShowMessage.
constexpr uint8_t kUpdateInformation = 0, kUpdateError = 1, kUpdateQuestion = 2;

class TRequestWatch;

class ECannotReadLocal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class ECannotReadRemote : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The program's own version ("0.1.0"), as the build names it.
std::string ProductVersion();

// One check: reads the remote version and sets Outcome; posts the result to the GUI thread when done.
class TOnlineThread : public TThread {
 public:
  TOnlineThread(std::string VersionUrl, std::string LocalVersion, bool Silent);
  ~TOnlineThread() override;
  // Ends the check's request at once (from any thread); the outcome is then that of a failed request.
  void Cancel();

  std::atomic<bool> Silent;
  const std::string VersionUrl;
  const std::string LocalVersion;
  std::string RemoteVersion;
  TUpdateOutcome Outcome = uoUnexpected;
  // What the URL client is given (tests point these at their own server).
  int32_t TimeoutSeconds = 15;
  std::shared_ptr<const TVantroTlsTrustStore> TrustStore;
  // Run on the check's thread when it is done; posts the result to the GUI thread.
  std::function<void()> OnDone;

 protected:
  void Execute() override;

 private:
  std::string ReadRemoteVersion();
  std::shared_ptr<TRequestWatch> Watch_;
};

class TOnlineUpdate {
 public:
  // The texts of the update messages, in table order.
  static const char* const kTexts[11];

  TOnlineUpdate(std::string VersionUrl, std::string DownloadUrl);
  ~TOnlineUpdate();
  TOnlineUpdate(const TOnlineUpdate&) = delete;
  TOnlineUpdate& operator=(const TOnlineUpdate&) = delete;

  // The language of the messages (a section name of the translations); "English" at first.
  std::string Language = "English";
  bool AutoCheck = false;
  // Day number (whole days since 1899-12-30) of the last check that reached the server, 0 for never.
  int32_t LastCheck = 0;
  const std::string VersionUrl;
  const std::string DownloadUrl;
  // After each counted check while AutoCheck is on (the main window stores LastCheck).
  std::function<void(TOnlineUpdate& Sender)> OnChecked;
  // Shows a message of a kind (kUpdateInformation, kUpdateError, kUpdateQuestion); true for "yes".
  std::function<bool(uint8_t Kind, const std::string& Text)> OnMessage;
  // Reports a new version; true opens the download page.
  std::function<bool(const std::string& LocalVersion, const std::string& RemoteVersion)> OnNewVersion;

  // The program's version sent and compared; ProductVersion() at first (empty means unreadable).
  std::string LocalVersion;
  // Today's date-time; Now() at first. Tests set their own clock.
  std::function<TDateTime()> Clock;
  // Time-out and trust anchors of the check's requests (15 s, the system store).
  int32_t TimeoutSeconds = 15;
  std::shared_ptr<const TVantroTlsTrustStore> TrustStore;
  // Opens a page in the web browser; the desktop's opener (GetOSUtil().ShellOpen) at first.
  std::function<bool(const std::string& Url)> OpenUrl;
  // How results reach the GUI thread; GuiDispatcher() when none is set.
  void SetDispatcher(TCallDispatcher Dispatcher) { Dispatcher_ = std::move(Dispatcher); }

  // Starts a check unless one runs; a non-silent request makes a running silent check report.
  void Check(bool Silent);
  // Check(true) when AutoCheck is on and more than 7 whole days lie between today and LastCheck.
  void CheckAutomatically();
  void OpenDownload();
  bool Checking() const { return Thread_ != nullptr; }
  // Text in Language from the update texts; Text itself when either is not in the table.
  std::string Translate(const std::string& Text) const;
  // OnMessage, or a message box with the application's title.
  bool ShowMessage(uint8_t Kind, const std::string& Text);

 private:
  struct TGate;
  // On the GUI thread when the check's thread has finished.
  void ThreadDone(TOnlineThread* Thread);
  void ShowUpdateDialog(const std::string& Local, const std::string& Remote);

  std::map<std::string, std::map<std::string, std::string>> Texts_;
  std::unique_ptr<TOnlineThread> Thread_;
  std::shared_ptr<TGate> Gate_;
  TCallDispatcher Dispatcher_;
};
