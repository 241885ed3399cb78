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
#include "gui/form.h"

#include <wx/dialog.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

class TArborixImageList;
class TFormHtmlView;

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

// The legend window ("Legend"): not modal, frees itself when closed, Escape closes it.
class TfmLegend : public TForm<wxDialog> {
 public:
  // Builds the content from the thresholds now in force; StatusImages gives the status markers (the main
  // window's list; its images are drawn at 32 pixels).
  TfmLegend(wxWindow* Owner, const TArborixImageList& StatusImages);

  TFormHtmlView* View() const { return View_; }
  // The page shown (for tests).
  const std::string& Html() const { return Html_; }

 private:
  void FormClose(wxCloseEvent& Event);
  void FormKeyDown(wxKeyEvent& Event);

  TFormHtmlView* View_ = nullptr;
  std::string Html_;
};

// The legend's page for the thresholds Good, Degraded and Critical: groups and entries with their markers.
// Marker(k) gives the source of status image k.
std::string LegendHtml(int32_t Good, int32_t Degraded, int32_t Critical,
                       const std::function<std::string(int32_t Index)>& Marker);
// "%g%%" with the decimal separator of the user's locale (LC_NUMERIC).
std::string FormatPercent(double Value);
// A PNG data URI of image Index of the list, drawn at Size pixels ("data:image/png;base64,...").
std::string StatusImageDataUri(const TArborixImageList& List, int32_t Index);
