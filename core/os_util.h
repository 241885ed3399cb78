// TOSUtil: the operating-system utilities the monitoring core needs (the per-user data folder).
//
// A small stand-in: the desktop services take this object over with the full set of utilities; callers
// keep using GetOSUtil().GetAppDataDir.
#pragma once

#include <string>
#include <string_view>

class TOSUtil {
 public:
  // The user's data folder ($XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share) without a
  // trailing "/", followed by "/" Sub1 when Sub1 is not empty and "/" Sub2 when Sub2 is not empty. Creates
  // no folder.
  std::string GetAppDataDir(std::string_view Sub1 = {}, std::string_view Sub2 = {}) const;
};

// The process-wide utility object, made on first use.
TOSUtil& GetOSUtil();
