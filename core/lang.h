// TLanguage: the translator as far as the monitoring core uses it.
//
// A stand-in until the desktop services bring the translation resource: it knows the language names, keeps
// the current one, and translates every text to itself (English). Callers keep using GetLanguage().
#pragma once

#include "base/threads.h"

#include <mutex>
#include <string>
#include <string_view>

class TLanguage {
 public:
  // The translation of an English text in the current language; a text ending in "..." is looked up without
  // the dots, which are appended again. Without an entry the English text itself.
  std::string Translate(std::string_view Text) const;
  // The language matching the user's locale (LC_ALL, LC_MESSAGES, LANG), as a language name such as
  // "German" or "Chinese (Simplified)"; "English" when nothing matches.
  std::string GetSystemLanguage() const;
  // Makes the named language current; an unknown name selects "English".
  void SetLanguage(std::string_view Name);
  std::string Language() const;

 private:
  mutable TMutex M_;
  std::string Current_ GUARDED_BY(M_) = "English";
};

// The process-wide translator, made on first use.
TLanguage& GetLanguage();
