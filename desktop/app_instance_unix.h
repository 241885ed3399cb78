// TPlatformAppInstance: the single-instance gate on a lock file and a Unix socket in the user's runtime
// folder.
//
// Both live in $XDG_RUNTIME_DIR, which must be a folder of this user that nobody else may enter:
//   AppInstance-<session>-<id>.lock   held with flock while this copy runs (the kernel lets go when the
//                                     process ends, however it ends)
//   AppInstance-<session>-<id>.sock   the stream socket the primary copy listens on
// <session> is XDG_SESSION_ID, else the display name, with bytes outside [A-Za-z0-9._-] written as %XX.
// Every descriptor is close-on-exec, so neither the restarted copy nor the user's alert program inherits the
// lock. The listener takes hand-overs only from peers of this user (SO_PEERCRED).
#pragma once

#include "desktop/app_instance.h"

#include <string>
#include <vector>

class TPlatformAppInstance : public TAppInstance {
 public:
  // Limits of one hand-over: the listener waits at most HandOverIdleMs for the next bytes and
  // HandOverTotalMs for the whole message, and drops a message above HandOverMaxBytes.
  static constexpr int kHandOverIdleMs = 5000;
  static constexpr int kHandOverTotalMs = 30000;
  static constexpr size_t kHandOverMaxBytes = 4 << 20;
  // How long a second start tries to reach the primary copy (it may still be starting).
  static constexpr int kSendTimeoutMs = 5000;

  explicit TPlatformAppInstance(std::string Id);
  ~TPlatformAppInstance() override;

  bool TryAcquire() override;
  bool SendToPrimary(const std::vector<std::string>& Args) override;
  void StopListener() override;

  // How long SendToPrimary tries to reach the primary copy; kSendTimeoutMs by default.
  void SetSendTimeoutMs(int Value) { SendTimeoutMs_ = Value; }

  const std::string& LockPath() const { return LockPath_; }
  const std::string& SocketPath() const { return SocketPath_; }

 private:
  friend class TSocketListenerThread;

  std::string RuntimeDir_;
  std::string RuntimeError_;  // why RuntimeDir_ cannot hold the lock; empty when it can
  std::string LockPath_;
  std::string SocketPath_;
  int SendTimeoutMs_ = kSendTimeoutMs;
  int LockFd_ = -1;
  int ListenFd_ = -1;
  int StopPipe_[2] = {-1, -1};
};

// The session part of the lock's name: XDG_SESSION_ID, else DISPLAY, else WAYLAND_DISPLAY, else "none";
// bytes outside [A-Za-z0-9._-] as %XX.
std::string AppInstanceSession();
