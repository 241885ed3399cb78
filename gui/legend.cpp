// HTML text helpers and the legend window.
#include "gui/legend.h"

#include "core/host.h"
#include "core/lang.h"
#include "gui/form_html_view.h"
#include "gui/internal/form_util.h"
#include "gui/status_images.h"
#include "netlib/crypto/base64.h"
#include "render/graphics/engine.h"
#include "treeview/painting.h"

#include <wx/sizer.h>

#include <cctype>
#include <clocale>
#include <sstream>
#include <vector>

// Turns plain text into HTML and builds the legend page and its window from it. HtmlEscape is the
// base: TextToHtml adds line breaks and kept spaces on top of it, and FormatHtml sends both the
// literal parts and the formatted values of a text through TextToHtml. LegendHtml puts the page
// together from the thresholds it is given and asks a callback for the image sources. The window's
// constructor answers that callback with StatusImageDataUri, so the page carries its pictures
// inside itself, and hands the finished page to the HTML view.
std::string HtmlEscape(std::string_view Text) {
  std::string out;
  out.reserve(Text.size() + Text.size() / 8);
  for (const char c : Text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string TextToHtml(std::string_view Text) {
  // Escaping comes first: the break tags and space entities added below contain special characters
  // themselves and would show as text if they were escaped afterwards.
  const std::string escaped = HtmlEscape(Text);
  // Line breaks to LF, tabs to four spaces.
  std::string plain;
  plain.reserve(escaped.size());
  for (size_t i = 0; i < escaped.size(); ++i) {
    const char c = escaped[i];
    if (c == '\r') {
      plain.push_back('\n');
      // CR LF is one line break: its LF is skipped here, or it would give a second break.
      if (i + 1 < escaped.size() && escaped[i + 1] == '\n') ++i;
    } else if (c == '\t') {
      plain += "    ";
    } else {
      plain.push_back(c);
    }
  }
  std::string out;
  out.reserve(plain.size() + 16);
  for (size_t i = 0; i < plain.size(); ++i) {
    const char c = plain[i];
    // Pairs are taken from the left: three spaces become a pair and a single space, and a tab, by
    // now four spaces, becomes two pairs. The plain space in each pair still lets the line wrap.
    if (c == ' ' && i + 1 < plain.size() && plain[i + 1] == ' ') {
      out += " &nbsp;";
      ++i;
    } else if (c == '\n') {
      out += "<br>";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

namespace {

// The conversion letters that end a placeholder (those of Format, in either case).
bool IsConversionLetter(char C) {
  // The cast is needed because tolower is undefined for negative values, which the bytes of a
  // UTF-8 sequence give where char is signed.
  switch (std::tolower(static_cast<unsigned char>(C))) {
    case 'd':
    case 'e':
    case 'f':
    case 'g':
    case 'm':
    case 'n':
    case 'p':
    case 's':
    case 'u':
    case 'x':
    case 'i':
    case 'c':
      return true;
    default:
      return false;
  }
}

}  // namespace

// Walks Fmt once, gathering literal text in pending and writing it out before each bold value.
// Every placeholder is formatted alone with its argument index spelled out, so "%s: %d" is handled
// as "%0:s" and then "%1:d".
std::string FormatHtml(std::string_view Fmt, std::span<const TFormatArg> Args) {
  std::string out;
  std::string pending;
  size_t argIndex = 0;
  size_t i = 0;
  while (i < Fmt.size()) {
    const char c = Fmt[i];
    if (c != '%') {
      pending.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 < Fmt.size() && Fmt[i + 1] == '%') {
      pending.push_back('%');
      i += 2;
      continue;
    }
    // A placeholder: an optional "index:", then up to and including the conversion letter.
    size_t j = i + 1;
    size_t digitsEnd = j;
    while (digitsEnd < Fmt.size() && Fmt[digitsEnd] >= '0' && Fmt[digitsEnd] <= '9') ++digitsEnd;
    size_t bodyStart = j;
    // Digits are an argument index only when a colon follows; in "%8s" they are the width and stay
    // in the body. An index also moves the running position: after "%2:s" a bare "%s" takes
    // argument 3.
    if (digitsEnd > j && digitsEnd < Fmt.size() && Fmt[digitsEnd] == ':') {
      size_t index = 0;
      for (size_t k = j; k < digitsEnd; ++k) {
        if (index > Args.size()) break;  // out of range anyway; Format shows it as written
        index = index * 10 + static_cast<size_t>(Fmt[k] - '0');
      }
      argIndex = index;
      bodyStart = digitsEnd + 1;
    }
    // Whatever stands before the conversion letter is passed over unread, so a literal percent
    // sign has to be doubled: in "5% done" the "% d" would be taken as a placeholder.
    size_t end = bodyStart;
    while (end < Fmt.size() && !IsConversionLetter(Fmt[end])) ++end;
    if (end >= Fmt.size()) {
      // No conversion letter: the rest is literal text.
      pending.append(Fmt.substr(i));
      break;
    }
    const std::string_view body = Fmt.substr(bodyStart, end + 1 - bodyStart);
    const std::string one = "%" + std::to_string(argIndex) + ":" + std::string(body);
    const std::string value = Format(one, Args);
    out += TextToHtml(pending);
    out += "<b>";
    out += TextToHtml(value);
    out += "</b>";
    pending.clear();
    size_t stars = 0;
    for (const char b : body)
      if (b == '*') ++stars;
    // A "*" takes its number from an argument of its own, so "%*d" uses up two and the next bare
    // placeholder starts two further on.
    argIndex += 1 + stars;
    i = end + 1;
  }
  out += TextToHtml(pending);
  return out;
}

// ---- The legend

std::string FormatPercent(double Value) {
  // 0.5 gives "0.5%", or "0,5%" where the locale's separator is a comma; 10 has no point to
  // replace.
  std::string number = Format("%g", {Value});
  const lconv* conv = std::localeconv();
  const std::string separator =
      conv && conv->decimal_point && *conv->decimal_point ? conv->decimal_point : ".";
  const size_t dot = number.find('.');
  if (dot != std::string::npos) number.replace(dot, 1, separator);
  return number + "%";
}

std::string StatusImageDataUri(const TArborixImageList& List, int32_t Index) {
  const TBytes& raw = List.RawImage(Index);
  const int32_t w = List.Width(), h = List.Height();
  // A 32 by 32 image needs 4096 bytes. A shorter buffer or an empty size ends here with an empty
  // string, before the canvas is given a pointer to too few bytes.
  if (raw.size() < static_cast<size_t>(w) * static_cast<size_t>(h) * 4 || w <= 0 || h <= 0) return {};
  TLumoraCanvas* canvas = GetThreadCanvas();
  // The list keeps premultiplied B, G, R, A rows: the canvas's own image layout.
  TLumoraImageHandle image = canvas->CreateImageFromRGBA(w, h, raw.data(), w * 4);
  if (!image) return {};
  // The PNG is written while the capture is still open. The capture and the image are released
  // before the result is looked at, so an empty result leaves neither behind.
  canvas->BeginPixelCapture(w, h, TLumoraWebColor::Transparent());
  canvas->DrawImage(image, 0, 0, static_cast<float>(w), static_cast<float>(h));
  std::ostringstream png;
  canvas->SaveCapturePng(png);
  canvas->EndPixelCapture();
  canvas->FreeImage(image);
  const std::string bytes = png.str();
  if (bytes.empty()) return {};
  return "data:image/png;base64," +
         Base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

namespace {

// The colours of the quality bars (TColor, $00BBGGRR) and of the 24-hour swatches.
constexpr uint32_t kBarColors[5] = {0x4444EF, 0x1673F9, 0x08B3EA, 0x16CC84, 0x5EC522};

// TColor keeps red in the lowest byte, so the bytes are written from low to high: 0x4444EF becomes
// "#ef4444".
std::string HexColor(uint32_t TColorValue) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "#";
  for (const uint32_t part : {TColorValue & 0xFF, (TColorValue >> 8) & 0xFF, (TColorValue >> 16) & 0xFF}) {
    out += kHex[part >> 4];
    out += kHex[part & 0xF];
  }
  return out;
}

// All five segments are written whatever N is, those above N faded, so the marks of all grades
// have the same width. Bars(2) shows the first two at full strength.
std::string Bars(int N) {
  std::string out = "<span class=\"bar\">";
  for (int i = 1; i <= 5; ++i) {
    out += "<i style=\"background:" + HexColor(kBarColors[i - 1]);
    if (i > N) out += ";opacity:.2";
    out += "\"></i>";
  }
  return out + "</span>";
}

std::string Swatch(uint32_t Color) {
  return "<span class=\"swatch\" style=\"background:" + HexColor(Color) + "\"></span>";
}

std::string Tr(std::string_view Text) { return GetLanguage().Translate(Text); }

}  // namespace

std::string LegendHtml(int32_t Good, int32_t Degraded, int32_t Critical,
                       const std::function<std::string(int32_t Index)>& Marker) {
  auto image = [&](int32_t K) {
    return "<img src=\"" + HtmlEscape(Marker ? Marker(K) : "") + "\" alt=\"\">";
  };
  auto group = [](std::string_view Title) {
    return "<div class=\"group\">" + HtmlEscape(Tr(Title)) + "</div>";
  };
  auto entry = [](const std::string& Mark, const std::string& Text) {
    // Text is escaped here, after Format has filled it in, so callers pass plain text. Mark is
    // ready HTML and goes in unchanged.
    return "<div class=\"entry\">" + Mark + "<div>" + HtmlEscape(Text) + "</div></div>";
  };
  const std::string p2 = FormatPercent(2), p10 = FormatPercent(10), p05 = FormatPercent(0.5),
                    p5 = FormatPercent(5);
  std::string html = group(LangKey("Host status"));
  html += entry(image(0), Format(Tr(LangKey("Online: up to %d ms, under %s loss")), {Good, p2}));
  html += entry(image(1),
                Format(Tr(LangKey("Degraded: over %d ms, %s loss or more, or a probe failing")), {Good, p2}));
  html += entry(image(2), Format(Tr(LangKey("Offline: %s loss or more")), {p10}));
  html += entry(image(3), Tr(LangKey("Waiting for the first reply")));
  html += entry(image(5), Tr(LangKey("Paused")));
  html += group(LangKey("Quality"));
  // Excellent ends at half the Good threshold in whole milliseconds: a Good of 75 gives 37. The
  // loss limits are fixed in this function and do not follow the thresholds.
  html += entry(Bars(5), Format(Tr(LangKey("Excellent: up to %d ms, no loss")), {Good / 2}));
  html += entry(Bars(4), Format(Tr(LangKey("Good: up to %d ms, under %s loss")), {Good, p05}));
  html += entry(Bars(3), Format(Tr(LangKey("Fair: up to %d ms, under %s loss")), {Degraded, p2}));
  html += entry(Bars(2), Format(Tr(LangKey("Poor: up to %d ms, under %s loss")), {Critical, p5}));
  html +=
      entry(Bars(1), Format(Tr(LangKey("Bad: over %d ms, %s loss or more, or no reply")), {Critical, p5}));
  html += group(LangKey("24-hour bar"));
  html += entry(Swatch(0x1EBE63), Tr(LangKey("Excellent or good hour")));
  html += entry(Swatch(0x1AC6FF), Tr(LangKey("Fair hour")));
  html += entry(Swatch(0x2953E7), Tr(LangKey("Poor or bad hour")));
  html += entry(Swatch(0x8C8C8C), Tr(LangKey("No data")));
  return html;
}

TfmLegend::TfmLegend(wxWindow* Owner, const TArborixImageList& StatusImages)
    : TForm<wxDialog>(Owner, wxID_ANY, wxString::FromUTF8(Tr(LangKey("Legend"))), wxDefaultPosition,
                      wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, "fmLegend") {
  const TThresholdSettings t = TThresholdSettings::Read();
  // The markers are shown at 16 CSS pixels from 32-pixel images (sharp at twice the resolution): a smaller
  // list is drawn again at 32 pixels.
  std::unique_ptr<TArborixImageList> sharp;
  if (StatusImages.Width() < 32) sharp = MakeStatusImageList(32);
  const TArborixImageList& images = sharp ? *sharp : StatusImages;
  // The callback refers to images, and through it perhaps to sharp, which ends with the
  // constructor. That is long enough, because LegendHtml calls it only while it builds the string.
  Html_ = LegendHtml(t.Good, t.Degraded, t.Critical,
                     [&images](int32_t K) { return StatusImageDataUri(images, K); });
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  View_ = new TFormHtmlView(this, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(360, 100)), "hvLegend");
  View_->SetMinSize(FromDIP(wxSize(360, 100)));
  sizer->Add(View_, 0, wxALL, FromDIP(18));
  SetSizer(sizer);
  View_->SetHtml(
      Html_,
      ".group{margin-top:14px;font-weight:bold}.group:first-child{margin-top:0}.entry{display:flex;"
      "align-items:center;gap:10px;margin-top:7px}.entry img{width:16px;height:16px;flex:none}.bar{"
      "display:flex;gap:2px;flex:none;width:34px}.bar i{width:6px;height:8px;border-radius:2px}."
      "swatch{width:16px;height:8px;border-radius:2px;flex:none}");
  Fit();
  if (Owner) CentreOnParent();
  Bind(wxEVT_CLOSE_WINDOW, &TfmLegend::FormClose, this);
  Bind(wxEVT_CHAR_HOOK, &TfmLegend::FormKeyDown, this);
}

// By default closing a modeless wxDialog only hides it; Destroy is what frees the window.
void TfmLegend::FormClose(wxCloseEvent&) { Destroy(); }

void TfmLegend::FormKeyDown(wxKeyEvent& Event) {
  // Escape goes through Close and so ends in FormClose like the title bar's button. Other keys are
  // passed on.
  if (Event.GetKeyCode() == WXK_ESCAPE && !Event.HasAnyModifiers()) {
    Close();
    return;
  }
  Event.Skip();
}
