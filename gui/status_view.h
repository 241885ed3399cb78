// TStatusView: the strip at the bottom of the main window that shows the status line's HTML.
//
// Its interface is the one of the program's form HTML view that the status line needs: SetHtml with a
// fragment and an extra style sheet, BodyCss (the body rule that follows the font and the system colours),
// FitHeight and the link event. This body draws no document: it shows the fragment's chip and links as a
// row of plain labels (icons left out, the "on" link in bold, "zero" links greyed, the "end" link at the
// right), each link label clickable. It takes only the markup the status line writes. GUI thread only.
#pragma once

#include <wx/panel.h>

#include <functional>
#include <string>
#include <vector>

class wxGenericStaticText;

class TStatusView : public wxPanel {
 public:
  explicit TStatusView(wxWindow* Parent, const wxString& Name = "hvStatus");

  // Shows the fragment (its style sheet is kept with it) and fits the height.
  void SetHtml(const std::string& Html, const std::string& Css);
  // "font:<px>px <family>;color:#rrggbb" from the view's font and the system's button-text colour.
  std::string BodyCss() const;
  // The height that shows the whole line.
  void FitHeight();
  // A clicked link's address.
  std::function<void(TStatusView& Sender, const std::string& Url)> OnAnchorClick;

  // What is shown, for tests and diagnosis: the fragment and its style sheet as last given.
  const std::string& Html() const { return Html_; }
  const std::string& Css() const { return Css_; }
  // The text of the link with that address as shown, and its rectangle in client coordinates (empty when
  // there is no such link).
  std::string LinkText(const std::string& Url) const;
  wxRect LinkRect(const std::string& Url) const;

 private:
  struct TItem {
    std::string Text;
    std::string Href;
    std::string Class;
    wxGenericStaticText* Label = nullptr;
  };
  void Rebuild();

  std::string Html_;
  std::string Css_;
  std::vector<TItem> Items_;
};
