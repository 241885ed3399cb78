// The form HTML view.
#include "gui/form_html_view.h"

#include "gui/shared_style.h"
#include "render/view/document.h"
#include "render/view/wx/system_colors.h"

#include <wx/font.h>

#include <cmath>

TFormHtmlView::TFormHtmlView(wxWindow* Parent, wxWindowID Id, const wxPoint& Pos, const wxSize& Size,
                             const wxString& Name)
    : TLumoraHtmlView(Parent, Id, Pos, Size, wxBORDER_NONE, Name) {
  SetColor(clDefault);
}

bool TFormHtmlView::DoMouseWheel(int32_t, bool, int32_t, int32_t) { return true; }

bool IsDarkFormColor() {
  const uint32_t c = ColorToRGB(clBtnFace);  // $00BBGGRR
  const uint32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
  // The weights add up to 1000, so the limit of 128000 is a luminance of 128 without any division:
  // a grey of 127 gives 127000 and counts as dark, a grey of 128 counts as light.
  return r * 299 + g * 587 + b * 114 < 128000;
}

TLumoraColorScheme FormColorScheme() { return IsDarkFormColor() ? lcsDark : lcsLight; }

void LoadHtmlText(TLumoraHtmlViewBase& View, std::string_view Text) { View.LoadFromString(Text, ""); }

namespace {

// A font family as a CSS string: backslashes and double quotes escaped, line breaks as escapes.
std::string CssString(std::string_view Text) {
  std::string out = "\"";
  for (const char c : Text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n' || c == '\r' || c == '\f') {
      // The blank after the hex digit ends the CSS escape. Without it a following letter such as
      // "b" would be read as one more digit of the code.
      out += c == '\n' ? "\\a " : c == '\r' ? "\\d " : "\\c ";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

bool IsDefaultName(std::string_view Name) {
  // The length is settled first, so the loop below can index seven characters; an empty name
  // counts as the default too.
  if (Name.size() != 7) return Name.empty();
  static constexpr char kDefault[] = "default";
  for (size_t i = 0; i < 7; ++i)
    if (std::tolower(static_cast<unsigned char>(Name[i])) != kDefault[i]) return false;
  return true;
}

}  // namespace

std::string BodyCssFor(const wxFont& Font) {
  int height = 0;
  if (Font.IsOk()) {
    // The font's height in pixels of the window (its point size at the window's 96 dpi base).
    const double px = Font.GetFractionalPointSize() * 96.0 / 72.0;
    // Device pixels (the point size at the window's resolution) over the scale factor: the size in CSS
    // pixels, whatever the resolution.
    height = static_cast<int>(std::lround(std::fabs(px)));
  }
  // Reached with an invalid font or one that rounds to nothing. A 10 point font gives 13.33 and so
  // 13.
  if (height == 0) height = 12;
  const std::string name = Font.IsOk() ? Font.GetFaceName().utf8_string() : std::string();
  const std::string family =
      IsDefaultName(name) ? std::string("sans-serif") : CssString(name) + ",sans-serif";
  const uint32_t c = ColorToRGB(clBtnText);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string color;
  // Red is in the low byte, so going from the low byte up writes the digits in CSS order:
  // 0x00302010 becomes "102030".
  for (const uint32_t part : {c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF}) {
    color += kHex[part >> 4];
    color += kHex[part & 0xF];
  }
  return "font:" + std::to_string(height) + "px " + family + ";color:#" + color;
}

std::string TFormHtmlView::BodyCss() const { return BodyCssFor(GetFont()); }

void TFormHtmlView::SetHtml(std::string_view Html, std::string_view Css) {
  std::string doc = "<html><head><style>";
  doc += SharedStyleSheet();
  doc += Css;
  // The body rule comes after Css, so at equal specificity its font and colour win over a body
  // rule of the caller's.
  doc += "body{" + BodyCss() + "}</style></head><body>";
  doc += Html;
  doc += "</body></html>";
  ApplyHtml(doc);
}

void TFormHtmlView::ApplyHtml(std::string_view Document) {
  SetColorScheme(FormColorScheme());
  // The document has to be loaded before FitHeight, which measures whatever document the view
  // holds.
  LoadHtmlText(*this, Document);
  FitHeight();
}

void TFormHtmlView::FitHeight() {
  TLumoraDocument* doc = GetDocument();
  if (!doc) return;
  const double scale = GetScaleFactor() > 0 ? GetScaleFactor() : 1.0;
  // Layout works in CSS pixels, the control in device pixels: a client width of 600 at scale 1.5
  // is laid out at 400. The height is scaled back and rounded up, so that a last partial pixel row
  // is not cut off.
  doc->Render(static_cast<float>(std::lround(GetClientSize().x / scale)));
  const int height = static_cast<int>(std::ceil(scale * doc->GetHeight()));
  const wxSize client = GetClientSize();
  if (client.y == height) return;
  // The minimum size is an outer size, so the difference between outer and client height is added
  // to the page's height. It is set before the parent's layout below, which lets the sizer make
  // room for the new height.
  SetMinSize(wxSize(GetMinSize().x, height + (GetSize().y - client.y)));
  SetClientSize(client.x, height);
  if (GetContainingSizer() && GetParent()) GetParent()->Layout();
}
