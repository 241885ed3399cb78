// The status line's strip.
#include "gui/status_view.h"

#include "base/format.h"
#include "render/graphics/web_color.h"
#include "render/view/system_colors.h"

#include <wx/generic/stattextg.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include <cmath>

namespace {

// The value of attribute Name in the tag text (between the quotes), empty when absent.
std::string Attribute(std::string_view Tag, std::string_view Name) {
  const std::string key = std::string(Name) + "=\"";
  // The key includes the equals sign and the opening quote, so start falls on the first character
  // of the value. In class="on" href="x" the key for href is found at 11, start is 17, the closing
  // quote is at 18 and x comes back.
  const size_t at = Tag.find(key);
  if (at == std::string_view::npos) return "";
  const size_t start = at + key.size();
  // A value without a closing quote runs to the end of the tag text.
  const size_t end = Tag.find('"', start);
  return std::string(Tag.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

// The text with the four character references the status line writes resolved.
std::string Unescape(std::string_view Text) {
  std::string out;
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '&') {
      static const std::pair<std::string_view, char> kRefs[] = {
          {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};
      bool done = false;
      for (const auto& [ref, c] : kRefs) {
        if (Text.substr(i, ref.size()) == ref) {
          out += c;
          // The loop's own ++i takes the last step past the reference. Scanning resumes behind it,
          // so each reference is resolved once: &amp;lt; becomes &lt; and is not resolved a second
          // time.
          i += ref.size() - 1;
          done = true;
          break;
        }
      }
      if (done) continue;
    }
    out += Text[i];
  }
  return out;
}

// Compares whole words between spaces, so "on" is not found inside "online". For "link on" the
// first pass tests positions 0 to 4 and the second 5 to 7; after the last word pos is one past the
// size and the loop ends.
bool HasClass(const std::string& Classes, std::string_view Name) {
  size_t pos = 0;
  while (pos <= Classes.size()) {
    const size_t end = std::min(Classes.find(' ', pos), Classes.size());
    if (std::string_view(Classes).substr(pos, end - pos) == Name) return true;
    pos = end + 1;
  }
  return false;
}

}  // namespace

TStatusView::TStatusView(wxWindow* Parent, const wxString& Name)
    : wxPanel(Parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE, Name) {
  // The panel owns this sizer from here on; Rebuild empties and refills it, and FitHeight measures
  // it.
  SetSizer(new wxBoxSizer(wxHORIZONTAL));
  // The wheel over the line scrolls neither it nor anything behind it.
  Bind(wxEVT_MOUSEWHEEL, [](wxMouseEvent&) {});
}

// Rebuild must come first, as FitHeight measures the labels it makes. The style sheet is just
// stored: the labels get their look from the class names tested in Rebuild.
void TStatusView::SetHtml(const std::string& Html, const std::string& Css) {
  Html_ = Html;
  Css_ = Css;
  Rebuild();
  FitHeight();
}

std::string TStatusView::BodyCss() const {
  const wxFont font = GetFont();
  const double scale = GetDPIScaleFactor() > 0 ? GetDPIScaleFactor() : 1.0;
  // Dividing by the DPI scale gives unscaled pixels: a font 24 pixels high at scale 2 is written
  // as 12px.
  int size = static_cast<int>(std::lround(std::abs(font.GetPixelSize().GetHeight()) / scale));
  if (size == 0) size = 12;
  const std::string face = font.GetFaceName().utf8_string();
  std::string family = "sans-serif";
  if (!face.empty() && face != "default") {
    // Quotes, backslashes and control characters are dropped, because they would end or alter the
    // quoted CSS string.
    std::string quoted;
    for (char c : face)
      if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 32) quoted += c;
    family = "\"" + quoted + "\",sans-serif";
  }
  const uint32_t rgb = ColorToRGB(clBtnText);
  // The lowest byte of the colour is red, so 0x332211 is written as #112233.
  return Format("font:%dpx %s;color:#%02x%02x%02x",
                {size, family, rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF});
}

void TStatusView::FitHeight() {
  // Only a change of the needed height lays the parent out again (which resizes this view once more).
  const int height = GetSizer()->CalcMin().GetHeight();
  if (GetMinSize().GetHeight() == height) return;
  // A width of -1 sets no minimum, so the parent's layout is held to the height alone.
  SetMinSize(wxSize(-1, height));
  if (GetParent()) GetParent()->Layout();
}

std::string TStatusView::LinkText(const std::string& Url) const {
  for (const TItem& item : Items_)
    if (item.Href == Url) return item.Text;
  return "";
}

wxRect TStatusView::LinkRect(const std::string& Url) const {
  for (const TItem& item : Items_)
    if (item.Href == Url && item.Label) return item.Label->GetRect();
  return wxRect();
}

void TStatusView::Rebuild() {
  // The fragment as items: the chip, then one item per link; SVG markup is skipped.
  std::vector<TItem> items;
  TItem current;
  // Ends the item being gathered and starts an empty one. An item with neither text nor address is
  // dropped, so two flushes in a row add nothing extra.
  auto flush = [&] {
    if (!current.Text.empty() || !current.Href.empty()) items.push_back(current);
    current = TItem();
  };
  std::string_view html(Html_);
  size_t i = 0;
  while (i < html.size()) {
    if (html[i] != '<') {
      const size_t end = std::min(html.find('<', i), html.size());
      current.Text += Unescape(html.substr(i, end - i));
      i = end;
      continue;
    }
    const size_t close = html.find('>', i);
    // An unfinished tag ends the scan; what was gathered before it is still added by the flush
    // after the loop.
    if (close == std::string_view::npos) break;
    const std::string_view tag = html.substr(i, close + 1 - i);
    i = close + 1;
    if (tag.starts_with("<svg")) {
      const size_t end = html.find("</svg>", i);
      i = end == std::string_view::npos ? html.size() : end + 6;
    } else if (tag.starts_with("<a ")) {
      flush();
      current.Href = Attribute(tag, "href");
      current.Class = Attribute(tag, "class");
    } else if (tag == "</a>") {
      flush();
    } else if (tag.starts_with("<span class=\"chip")) {
      // A closing span tag matches no branch, so the chip's text runs on until the next link, chip
      // or closing div, or the end of the fragment.
      flush();
      current.Class = Attribute(tag, "class");
    } else if (tag == "</div>") {
      flush();
    }
  }
  flush();

  wxSizer* sizer = GetSizer();
  // Deletes the old labels. Items_ still points to them until the next line replaces it, so
  // nothing may read Label in between.
  sizer->Clear(/*delete_windows=*/true);
  Items_ = std::move(items);
  const int gap = FromDIP(10);
  sizer->AddSpacer(FromDIP(12));
  for (size_t n = 0; n < Items_.size(); ++n) {
    TItem& item = Items_[n];
    const bool link = !item.Href.empty();
    // The stretch spacer takes the free width, which pushes this item and those after it to the
    // right.
    if (HasClass(item.Class, "end")) sizer->AddStretchSpacer();
    auto* label = new wxGenericStaticText(this, wxID_ANY, wxString::FromUTF8(item.Text), wxDefaultPosition,
                                          wxDefaultSize, 0, link ? wxString::FromUTF8(item.Href) : "chip");
    item.Label = label;
    if (HasClass(item.Class, "on")) label->SetFont(GetFont().Bold());
    if (HasClass(item.Class, "zero"))
      label->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
    // Tested after "zero", so that the white text wins when an item has both classes.
    if (HasClass(item.Class, "live")) {
      label->SetBackgroundColour(ToWxColour(TColor(0x007F3F)));
      label->SetForegroundColour(*wxWHITE);
    }
    if (link) {
      label->SetCursor(wxCursor(wxCURSOR_HAND));
      // The click handler needs its own copy of the address, because item lives in Items_, which
      // the next Rebuild replaces.
      const std::string url = item.Href;
      label->Bind(wxEVT_LEFT_UP, [this, url](wxMouseEvent&) {
        // The handler may rebuild the line (and so free this label): run it after the click.
        CallAfter([this, url] {
          if (OnAnchorClick) OnAnchorClick(*this, url);
        });
      });
    }
    sizer->Add(label, 0, wxALIGN_CENTRE_VERTICAL | wxTOP | wxBOTTOM, FromDIP(5));
    if (n + 1 < Items_.size()) sizer->AddSpacer(gap);
  }
  sizer->AddSpacer(FromDIP(12));
  Layout();
}
