// The per-user folder where the program keeps its data (the database and the local settings beside it).
//
// The desktop services' operating-system utilities answer GetAppDataFolder and GetAppDataDir from here, so
// that the monitoring core and the desktop agree on one folder without the core reaching up to them.
#pragma once

#include <string>
#include <string_view>

// $XDG_DATA_HOME when it holds an absolute path, else $HOME/.local/share (the home folder from the password
// database when HOME is unset or empty), without a trailing "/". The folder is created, owner-only (0700),
// when it is missing; when that fails the path is still returned and the caller's own file access reports
// the problem.
std::string AppDataFolder();

// AppDataFolder() followed by "/" Sub1 when Sub1 is not empty, then "/" Sub2 when Sub2 is not empty. The two
// folders below the data folder are not created here.
std::string AppDataDir(std::string_view Sub1, std::string_view Sub2);
