// The dialog "Sound Settings", in which the user picks the sound played with the desktop notification of an
// alert, and the test a sound file passes before it is played.
#pragma once

#include <string>

class wxWindow;

// The path is not empty and a regular file exists at it (links followed).
bool SoundFileExists(const std::string& Path);
// The dialog on the caller's path; true on OK (the path then holds the edit's text, possibly empty: no
// sound).
bool SoundSettingsDialog(wxWindow* Owner, std::string& Path);
