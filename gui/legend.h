// HTML text helpers of the windows, and the legend window.
//
// Every part of the user interface that puts program text into an HTML view goes through HtmlEscape,
// TextToHtml or FormatHtml, so that host names, error messages and translated texts never become markup.
//
// The legend window explains the status icons, the quality bars and the colours of the 24-hour strip, with
// the numbers of the global thresholds as they were when it was built. It is not modal and frees itself when
// closed (Escape closes it).
#pragma once

#include "base/format.h"

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

class wxWindow;
class wxDialog;
class TStatusImages;

// "&" → "&amp;", "<" → "&lt;", ">" → "&gt;", '"' → "&quot;"; everything else unchanged.
std::string HtmlEscape(std::string_view Text);
// Plain text as HTML: escaped, line breaks (CR LF, CR, LF) as "<br>", tabs as four spaces, and runs of spaces
// kept (every pair becomes " &nbsp;", so a single space stays a space).
std::string TextToHtml(std::string_view Text);
// Format (base/format.h) with every inserted value in bold; the literal parts and the values go through
// TextToHtml. A placeholder that does not fit its argument (a faulty translation) is shown as written.
std::string FormatHtml(std::string_view Fmt, std::span<const TFormatArg> Args);
inline std::string FormatHtml(std::string_view Fmt, std::initializer_list<TFormatArg> Args) {
  return FormatHtml(Fmt, std::span<const TFormatArg>(Args.begin(), Args.size()));
}
