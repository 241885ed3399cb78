// Texts of the window tests: wx strings as UTF-8, and a message box's text as it was written.
#pragma once

#include <wx/string.h>

#include <string>

inline std::string U(const wxString& S) { return S.utf8_string(); }

// A box's text as written: the box wraps long lines, which its reading gives back as line breaks.
inline std::string Unwrapped(const std::string& Text) {
  std::string out;
  for (size_t i = 0; i < Text.size(); ++i) {
    const bool single =
        Text[i] == '\n' && (i == 0 || Text[i - 1] != '\n') && (i + 1 == Text.size() || Text[i + 1] != '\n');
    out += single ? ' ' : Text[i];
  }
  return out;
}
