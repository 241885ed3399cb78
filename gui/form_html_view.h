// The HTML view of the program's forms: it sizes itself to its content, never scrolls, follows the light or
// dark system colours and wraps the caller's HTML fragment into a whole document with the shared style. The
// status line of the main window, the About box and the legend use it.
#pragma once

#include "render/view/wx/html_view.h"

#include <string>
#include <string_view>

class TLumoraHtmlView;

// The form view: no border, not a tab stop, the parent's colour.
class TFormHtmlView : public ::TLumoraHtmlView {
 public:
  explicit TFormHtmlView(wxWindow* Parent, wxWindowID Id = wxID_ANY, const wxPoint& Pos = wxDefaultPosition,
                         const wxSize& Size = wxSize(400, 300),
                         const wxString& Name = wxASCII_STR("LumoraHtmlView"));

  // Shows the fragment Html with the extra style sheet Css (after the shared variables, before the body
  // rule), then fits the height.
  void SetHtml(std::string_view Html, std::string_view Css = {});
  // Loads a whole document in the form's colour scheme, then fits the height.
  void ApplyHtml(std::string_view Document);
  // "font:13px \"Name\",sans-serif;color:#1c1c1c" from the view's font and the system's button text colour.
  std::string BodyCss() const;
  // Lays the page out at the client width and makes the control as tall as the page.
  void FitHeight();
  bool AcceptsFocusFromKeyboard() const override { return false; }

 protected:
  // Taken and ignored: the view is as tall as its content and the wheel does not reach what is behind it.
  bool DoMouseWheel(int32_t Delta, bool Ctrl, int32_t X, int32_t Y) override;
};

// The system's button face is dark (luminance below 128).
bool IsDarkFormColor();
// lcsDark or lcsLight after IsDarkFormColor.
TLumoraColorScheme FormColorScheme();
// Loads Text into View without a base URL.
void LoadHtmlText(TLumoraHtmlViewBase& View, std::string_view Text);
// The body rule of a view of that font: "font:%dpx %s;color:#rrggbb" with the font's pixel height in CSS
// pixels (12 when 0), the family ("sans-serif" for an empty name or "default", else the escaped name in
// double quotes followed by ",sans-serif") and the system's button text colour.
std::string BodyCssFor(const wxFont& Font);
