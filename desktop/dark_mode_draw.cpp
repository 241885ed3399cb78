// Dark mode painters on the drawing canvas.
#include "desktop/dark_mode_draw.h"

#include "desktop/dark_mode.h"
#include "render/graphics/borders.h"
#include "render/graphics/gradient_layer.h"
#include "render/graphics/stream.h"
#include "render/graphics/webp_decoder.h"
#include "resources/resources.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>

namespace {

// The low byte of a TColor is red, then green, then blue, so the channels are picked apart by
// shifting. The cast to unsigned keeps the shifts free of sign bits, and the top byte is dropped.
TLumoraWebColor Web(TColor C) {
  const uint32_t c = static_cast<uint32_t>(C);
  return TLumoraWebColor::Create(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

TLumoraWebColor Sys(int Index) { return Web(DarkGetSysColor(Index)); }

// The inverse of the unpacking in Web. Each channel must already lie in 0..255, or it would spill
// into its neighbour; ScaleValue clamps before it calls this.
TColor FromRgb(int R, int G, int B) { return R | (G << 8) | (B << 16); }

int Width(const TLumoraRect& R) { return R.Right - R.Left; }
int Height(const TLumoraRect& R) { return R.Bottom - R.Top; }

// A negative D shrinks the rectangle. Nothing stops it from turning empty or inside out: {0, 0, 2,
// 2} with D = -1 gives {1, 1, 1, 1}, which Fill then ignores.
TLumoraRect Inflated(const TLumoraRect& R, int D) {
  return {R.Left - D, R.Top - D, R.Right + D, R.Bottom + D};
}

// Fill ignores an empty rectangle and a canvas with no target, so the line and frame helpers built
// on it can pass shrunken rectangles unchecked.
void Fill(TLumoraDrawingCanvas& C, const TLumoraRect& R, const TLumoraWebColor& Color) {
  if (C.Canvas() && Width(R) > 0 && Height(R) > 0)
    C.Canvas()->FillRect(R.Left, R.Top, Width(R), Height(R), Color);
}

// A 1-pixel line from (X1, Y1) to (X2, Y2), the end point left out; horizontal or vertical only.
void Line(TLumoraDrawingCanvas& C, int X1, int Y1, int X2, int Y2, const TLumoraWebColor& Color) {
  if (Y1 == Y2) {
    // A line from 5 to 2 must cover 5, 4 and 3. The swap gives 2 to 5, which would cover 2, 3 and
    // 4, so both ends move up by one to give 3 to 6.
    if (X2 < X1) std::swap(X1, X2), ++X1, ++X2;  // the end point is the one left out
    Fill(C, {X1, Y1, X2, Y1 + 1}, Color);
  } else if (X1 == X2) {
    if (Y2 < Y1) std::swap(Y1, Y2), ++Y1, ++Y2;
    Fill(C, {X1, Y1, X1 + 1, Y2}, Color);
  }
}

// A rectangle with a 1-pixel outline inside its edges, filled inside the outline unless Fill is null.
void FrameRect(TLumoraDrawingCanvas& C, const TLumoraRect& R, const TLumoraWebColor& Pen,
               const TLumoraWebColor* Brush) {
  if (Width(R) <= 0 || Height(R) <= 0) return;
  // The inside is filled first and the four sides follow. In a frame one or two pixels wide the
  // inner rectangle is empty and only the outline is drawn.
  if (Brush) Fill(C, Inflated(R, -1), *Brush);
  Fill(C, {R.Left, R.Top, R.Right, R.Top + 1}, Pen);
  Fill(C, {R.Left, R.Bottom - 1, R.Right, R.Bottom}, Pen);
  Fill(C, {R.Left, R.Top, R.Left + 1, R.Bottom}, Pen);
  Fill(C, {R.Right - 1, R.Top, R.Right, R.Bottom}, Pen);
}

// A rounded rectangle whose corners are quarters of a Corner × Corner ellipse, its 1-pixel outline inside
// the rectangle, filled unless Brush is null.
void RoundFrame(TLumoraDrawingCanvas& C, const TLumoraRect& R, int Corner, const TLumoraWebColor& Pen,
                const TLumoraWebColor* Brush) {
  // The path drawn below is one pixel smaller than R each way, so a rectangle one pixel wide or
  // high would leave nothing to outline.
  if (!C.Canvas() || Width(R) <= 1 || Height(R) <= 1) return;
  // The pen and brush belong to the canvas and are shared with the caller, so both are copied here
  // and put back after the drawing.
  TLumoraPen savedPen = C.Pen();
  TLumoraBrush savedBrush = C.Brush();
  C.Pen().Color = Pen;
  C.Pen().Width = 1;
  C.Pen().Style = 0;
  C.Brush().Clear = Brush == nullptr;
  if (Brush) C.Brush().Color = *Brush;
  // A 1-pixel pen straddles its path by half a pixel on each side. Moving the path in by 0.5 makes
  // the outline cover whole pixels within R. RoundRect takes a radius, hence half of Corner: 6
  // becomes 3.
  C.RoundRect(R.Left + 0.5f, R.Top + 0.5f, Width(R) - 1.0f, Height(R) - 1.0f, Corner / 2.0f);
  C.Pen() = savedPen;
  C.Brush() = savedBrush;
}

// The HSV value of C multiplied by Factor, hue and saturation kept.
TColor ScaleValue(TColor C, double Factor) {
  const int r = C & 0xFF, g = (C >> 8) & 0xFF, b = (C >> 16) & 0xFF;
  const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
  double v = mx / 255.0;
  // Greys and black get saturation 0, which avoids dividing by zero for black and lets the
  // conversion back skip the hue sectors.
  double s = mx == 0 || mx == mn ? 0 : static_cast<double>(mx - mn) / mx;
  double h = 0;
  if (mx != mn) {
    const double d = mx - mn;
    if (mx == r)
      h = (g - b) / d;
    else if (mx == g)
      h = 2 + (b - r) / d;
    else
      h = 4 + (r - g) / d;
    // When red is the largest channel and blue exceeds green the hue comes out negative; adding 6
    // wraps it into 0..6 before it is scaled to 0..1.
    if (h < 0) h += 6;
    h /= 6;
  }
  v *= Factor;
  h = std::clamp(h, 0.0, 1.0);
  s = std::clamp(s, 0.0, 1.0);
  v = std::clamp(v, 0.0, 1.0);
  double rr = v, gg = v, bb = v;
  if (s > 0) {
    double hh = h * 6;
    // Hue 1 is the same colour as hue 0, so it goes back to the first sector rather than to a
    // seventh one.
    if (hh >= 6) hh = 0;
    const int i = static_cast<int>(std::floor(hh));
    const double f = hh - i, p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    // Each sector of the hue circle has one channel at the full value v, one at the minimum p, and
    // one on its way up (t) or down (q) between them.
    switch (i) {
      case 0:
        rr = v, gg = t, bb = p;
        break;
      case 1:
        rr = q, gg = v, bb = p;
        break;
      case 2:
        rr = p, gg = v, bb = t;
        break;
      case 3:
        rr = p, gg = q, bb = v;
        break;
      case 4:
        rr = t, gg = p, bb = v;
        break;
      default:
        rr = v, gg = p, bb = q;
        break;
    }
  }
  auto channel = [](double X) { return static_cast<int>(std::nearbyint(X * 255)); };
  return FromRgb(channel(rr), channel(gg), channel(bb));
}

// A glyph resource as premultiplied pixels, greyed when asked, drawn centred in R.
void DrawGlyph(TLumoraDrawingCanvas& C, const std::string& Prefix, bool Known, bool Grey,
               const TLumoraRect& R) {
  // Known is false for a state that has no glyph, such as a mixed check box; nothing is drawn then
  // and no resource is looked up.
  if (!C.Canvas() || !Known) return;
  int size = 16;
  // The sizes run from large to small so that the first fit is the largest. A rectangle of 30 by
  // 22 rejects 32, 28 and 24 on its height and takes 20, so the resource name ends in "20".
  for (int s : {32, 28, 24, 20, 16})
    if (s <= Width(R) && s <= Height(R)) {
      size = s;
      break;
    }
  const std::string name = Prefix + std::to_string(size);
  const std::span<const uint8_t> data = FindResource(name);
  if (data.empty()) throw EResNotFound("Resource " + name + " not found");
  TLumoraMemoryStream stream(data.data(), data.size());
  TLumoraPixelBlock pixels;
  int32_t w = 0, h = 0, stride = 0;
  // A glyph that does not decode is left out without an error, unlike a missing resource, which
  // throws.
  if (!DecodeStillImage(&stream, pixels, w, h, stride)) return;
  if (Grey)
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* p = pixels.get() + static_cast<size_t>(y) * stride;
      for (int32_t x = 0; x < w; ++x, p += 4) {
        // Blue, green, red, alpha; premultiplied values stay premultiplied under a weighted sum.
        const auto v = static_cast<uint8_t>(std::nearbyint(0.2125 * p[2] + 0.7154 * p[1] + 0.0721 * p[0]));
        p[0] = p[1] = p[2] = v;
      }
    }
  TLumoraImageHandle image = C.Canvas()->CreateImageFromRGBA(w, h, pixels.get(), stride);
  if (!image) return;
  // Both halves are rounded down before they are subtracted. A 16-pixel glyph in a width of 21
  // starts at 10 - 8 = 2. A glyph larger than R hangs over its edges, since nothing here clips it.
  const int x = R.Left + Width(R) / 2 - w / 2, y = R.Top + Height(R) / 2 - h / 2;
  C.Canvas()->DrawImage(image, x, y, w, h);
  // The image is created for this one call, so it is freed here; otherwise each repaint would
  // leave one behind.
  C.Canvas()->FreeImage(image);
}

// Paints the gradient over the whole item first, then the edge lines on top of it. The top and
// bottom lines come last and so cover the ends of the vertical separator.
void DrawHeaderPart(TLumoraDrawingCanvas& C, int Part, int State, const TLumoraRect& R) {
  if (Part != HP_HEADERITEM && Part != HP_HEADERITEMRIGHT) return;
  const TColor base = DarkGetSysColor(COLOR_BTNFACE);
  const bool hot =
      State == HIS_HOT || State == HIS_SORTEDHOT || State == HIS_ICONHOT || State == HIS_ICONSORTEDHOT;
  GradientFillV(C, R, LightenColor(base, hot ? 174 : 124), LightenColor(base, hot ? 166 : 116));
  // The separator is a pair of lines, the lighter one to the left of the darker one, at the item's
  // right edge. The rightmost item has no neighbour to be divided from and goes without.
  if (Part != HP_HEADERITEMRIGHT) {
    Line(C, R.Right - 1, R.Top, R.Right - 1, R.Bottom, Web(LightenColor(base, 104)));
    Line(C, R.Right - 2, R.Top, R.Right - 2, R.Bottom, Web(LightenColor(base, 158)));
  }
  Line(C, R.Left, R.Top, R.Right, R.Top, Web(LightenColor(base, 164)));
  Line(C, R.Left, R.Bottom - 1, R.Right, R.Bottom - 1, Web(DarkenColor(base, 140)));
}

// The parts are tested one after another rather than in a switch because a separator needs two
// steps: the background fill, then its line.
void DrawMenuPart(TLumoraDrawingCanvas& C, int Part, int State, const TLumoraRect& R) {
  if (Part == MENU_BARBACKGROUND || Part == MENU_POPUPGUTTER || Part == MENU_POPUPITEM ||
      Part == MENU_POPUPSEPARATOR)
    Fill(C, R, State == MPI_HOT ? Sys(COLOR_MENUHILIGHT) : TLumoraWebColor::Create(45, 45, 45));
  // The check mark and the submenu arrow come from the current font (a symbol font's private glyphs are
  // not on every desktop).
  auto symbol = [&](const char* Text, const TLumoraWebColor& Color, uint8_t HorzAlign, uint8_t VertAlign) {
    // The text is drawn in the canvas's own font, so only its colour is replaced for the call and
    // then put back.
    const TLumoraWebColor saved = C.Font().Color;
    C.Font().Color = Color;
    C.TextRect(R.Left, R.Top, Width(R), Height(R), Text, HorzAlign, VertAlign);
    C.Font().Color = saved;
  };
  if (Part == MENU_POPUPCHECK) symbol("\u2713", TLumoraWebColor::Create(212, 212, 212), 2, 5);
  if (Part == MENU_POPUPSEPARATOR) {
    const int y = R.Top + Height(R) / 2;
    Line(C, R.Left, y, R.Right, y, TLumoraWebColor::Create(112, 112, 112));
  }
  if (Part == MENU_POPUPCHECKBACKGROUND) {
    const TLumoraWebColor brush = TLumoraWebColor::Create(81, 81, 81);
    // The outline has the same colour as the plain menu background, so on an item that is not hot
    // only the lighter inner square stands out.
    RoundFrame(C, Inflated(R, -1), 6, TLumoraWebColor::Create(45, 45, 45), &brush);
  }
  if (Part == MENU_POPUPSUBMENU) symbol("\u203A", TLumoraWebColor::Create(111, 111, 111), 0, 3);
}

// Works in layers: face, checked inset, frame. The early returns decide how many a state gets: a
// normal or disabled button ends with the plain face, while hot, pressed and checked buttons go on
// to the frame.
void DrawToolBarPart(TLumoraDrawingCanvas& C, int Part, int State, const TLumoraRect& R) {
  if (Part != TP_BUTTON) return;
  const TColor base = DarkGetSysColor(COLOR_BTNFACE);
  Fill(C, R,
       Web(State == TS_HOT       ? LightenColor(base, 116)
           : State == TS_PRESSED ? DarkenColor(base, 116)
                                 : base));
  if (State == TS_NORMAL) return;
  // The inset leaves two pixels of plain face around it, which the two nested frames below then
  // cover.
  if (State == TS_CHECKED) Fill(C, Inflated(R, -2), Web(LightenColor(base, 146)));
  if (State == TS_DISABLED) return;
  RoundFrame(C, R, 6, Web(DarkenColor(base, 140)), nullptr);
  RoundFrame(C, Inflated(R, -1), 6, Web(LightenColor(base, 140)), nullptr);
}

}  // namespace

TColor LightenColor(TColor C, int P) {
  if (P <= 0) return C;
  // For P from 1 to 99 the quotient is at least 101, so the call across to DarkenColor scales at
  // once and the two functions cannot bounce between each other. P = 50 becomes DarkenColor(C,
  // 200), a factor of 0.5.
  if (P < 100) return DarkenColor(C, 10000 / P);
  return ScaleValue(C, P / 100.0);
}

TColor DarkenColor(TColor C, int P) {
  if (P <= 0) return C;
  // The mirror of the case in LightenColor: P = 50 becomes LightenColor(C, 200), which doubles the
  // value.
  if (P < 100) return LightenColor(C, 10000 / P);
  return ScaleValue(C, 100.0 / P);
}

void GradientFillV(TLumoraDrawingCanvas& Canvas, const TLumoraRect& R, TColor Top, TColor Bottom) {
  if (!Canvas.Canvas() || Width(R) <= 0 || Height(R) <= 0) return;
  TLumoraLinearGradientLayer layer;
  layer.StartX = layer.EndX = R.Left;
  // Pixel centres of the first and last row carry the two colours exactly.
  layer.StartY = R.Top + 0.5f;
  // For rows 10 to 19 (Top 10, Bottom 20) the gradient runs from 10.5 to 19.5.
  layer.EndY = R.Bottom - 0.5f;
  // With a height of one row both ends fall on the same point. Moving the end down gives the
  // gradient a length, and the single row takes the Top colour.
  if (layer.EndY <= layer.StartY) layer.EndY = layer.StartY + 1;
  layer.Stops = {TLumoraColorPoint::Create(0, Web(Top)), TLumoraColorPoint::Create(1, Web(Bottom))};
  Canvas.Canvas()->FillLinearGradient(R.Left, R.Top, Width(R), Height(R), TLumoraBorderRadii{}, &layer);
}

bool DarkDrawEdge(TLumoraDrawingCanvas& Canvas, TLumoraRect& R, unsigned Edge, unsigned Flags) {
  if (Width(R) <= 0 || Height(R) <= 0) return false;
  // Here w holds the last column and row themselves rather than the ones after them, so that ring
  // can pass its right and bottom values straight to Line. They are turned back into exclusive
  // bounds at the end.
  TLumoraRect w{R.Left, R.Top, R.Right - 1, R.Bottom - 1};
  const TLumoraWebColor dark = Sys(COLOR_BTNSHADOW), light = Sys(COLOR_BTNHIGHLIGHT);
  auto ring = [&](const TLumoraWebColor& TopLeft, const TLumoraWebColor& BottomRight) {
    if (Flags & BF_LEFT) Line(Canvas, w.Left, w.Top, w.Left, w.Bottom, TopLeft);
    if (Flags & BF_TOP) Line(Canvas, w.Left, w.Top, w.Right, w.Top, TopLeft);
    if (Flags & BF_RIGHT) Line(Canvas, w.Right, w.Top, w.Right, w.Bottom, BottomRight);
    if (Flags & BF_BOTTOM) Line(Canvas, w.Left, w.Bottom, w.Right, w.Bottom, BottomRight);
  };
  if (Edge & (BDR_RAISEDOUTER | BDR_SUNKENOUTER)) {
    // If both the raised and the sunken bit are set, raised wins; the inner ring follows the same
    // rule.
    if (Edge & BDR_RAISEDOUTER)
      ring(light, dark);
    else
      ring(dark, light);
  }
  // This inset happens even when no outer ring was asked for, and on all four sides whatever Flags
  // draws. With BF_ADJUST, a 10 by 10 rectangle at the origin becomes {1, 1, 9, 9} without an
  // inner ring and {2, 2, 8, 8} with one.
  w = Inflated(w, -1);
  if (Edge & (BDR_RAISEDINNER | BDR_SUNKENINNER)) {
    if (Edge & BDR_RAISEDINNER)
      ring(light, dark);
    else
      ring(dark, light);
    w = Inflated(w, -1);
  }
  ++w.Right;
  ++w.Bottom;
  if (Flags & BF_ADJUST) R = w;
  return true;
}

void DarkDrawThemeEdge(TLumoraDrawingCanvas& Canvas, const TLumoraRect& R, unsigned Edge, unsigned Flags,
                       TLumoraRect* Content) {
  // DarkDrawEdge may rewrite the rectangle it is given, so it works on a copy and the caller's R
  // stays as it was.
  TLumoraRect copy = R;
  DarkDrawEdge(Canvas, copy, Edge, Flags);
  if ((Flags & BF_ADJUST) && Content) *Content = copy;
}

void DrawDarkCheckBox(TLumoraDrawingCanvas& Canvas, int State, const TLumoraRect& R) {
  // A pressed box shows what the click will make of it.
  const bool on = State == 3 || State == 5 || State == 6 || State == 8;
  // on and off are worked out separately so that states 9 to 12, and anything else unknown, are
  // neither; DrawGlyph then gets Known as false.
  const bool off = State == 1 || State == 2 || State == 4 || State == 7;
  DrawGlyph(Canvas, on ? "CHECK_ON_" : "CHECK_OFF_", on || off, State == 4 || State == 8, R);
}

void DrawDarkRadioButton(TLumoraDrawingCanvas& Canvas, int State, const TLumoraRect& R) {
  const bool on = State >= 5 && State <= 8;
  const bool off = State >= 1 && State <= 4;
  DrawGlyph(Canvas, on ? "RADIO_ON_" : "RADIO_OFF_", on || off, State == 4 || State == 8, R);
}

void DrawDarkGroupBox(TLumoraDrawingCanvas& Canvas, const TLumoraRect& R) {
  RoundFrame(Canvas, R, 10, Sys(COLOR_BTNHIGHLIGHT), nullptr);
}

void DrawDarkTab(TLumoraDrawingCanvas& Canvas, int Part, int State, const TLumoraRect& R) {
  const TColor base = DarkGetSysColor(COLOR_BTNFACE);
  const TLumoraWebColor border = Web(LightenColor(base, 160));
  if (Part == TABP_PANE) {
    const TLumoraWebColor face = Web(base);
    FrameRect(Canvas, R, border, &face);
    return;
  }
  if (Part < 1 || Part > 8) return;
  TLumoraRect fill = R;
  if (State == TIS_SELECTED) {
    // The bottom gives up one extra row before the inset, so {0, 0, 10, 10} is filled as {1, 1, 9,
    // 8}.
    fill.Bottom -= 1;
    fill = Inflated(fill, -1);
    Fill(Canvas, fill, Web(LightenColor(base, 176)));
  } else {
    Fill(Canvas, fill, Web(LightenColor(base, State == TIS_HOT ? 200 : 117)));
  }
  // Even-numbered parts draw their own left border. Parts 1 and 5 draw one only while selected,
  // and then both of their side borders stop one row above the bottom.
  if (Part % 2 == 0) Line(Canvas, R.Left, R.Top, R.Left, R.Bottom, border);
  int rightEnd = R.Bottom;
  if (State == TIS_SELECTED && (Part == 1 || Part == 5)) {
    Line(Canvas, R.Left, R.Top, R.Left, R.Bottom - 1, border);
    rightEnd = R.Bottom - 1;
  }
  Line(Canvas, R.Right - 1, R.Top, R.Right - 1, rightEnd, border);
  Line(Canvas, R.Left, R.Top, R.Right, R.Top, border);
}

bool DrawDarkProgress(TLumoraDrawingCanvas& Canvas, int Part, const TLumoraRect& R) {
  if (Part != PP_TRANSPARENTBAR && Part != PP_TRANSPARENTBARVERT) return false;
  const TLumoraWebColor face = Sys(COLOR_BTNFACE);
  FrameRect(Canvas, R, Sys(COLOR_BTNSHADOW), &face);
  return true;
}

bool DrawDarkButtonPart(TLumoraDrawingCanvas& Canvas, int Part, int State, const TLumoraRect& R) {
  switch (Part) {
    case BP_PUSHBUTTON:
      return false;
    case BP_RADIOBUTTON:
      DrawDarkRadioButton(Canvas, State, R);
      return true;
    case BP_CHECKBOX:
      DrawDarkCheckBox(Canvas, State, R);
      return true;
    case BP_GROUPBOX:
      DrawDarkGroupBox(Canvas, R);
      return true;
    default:
      // An unknown button part counts as handled although nothing is drawn, so the caller does not
      // fall back to normal drawing for it.
      return true;
  }
}

bool DarkThemeDrawBackground(TLumoraDrawingCanvas& Canvas, TThemeElement Element, int Part, int State,
                             const TLumoraRect& R) {
  if (!Canvas.Canvas()) return false;
  // This first switch only decides whether dark mode handles the part, so a false result leaves
  // the canvas state untouched. A new element needs a case in both switches: added only here, it
  // would end up in DrawDarkProgress.
  switch (Element) {
    case teHeader:
    case teMenu:
    case teToolBar:
    case teTab:
      break;
    case teButton:
      if (Part == BP_PUSHBUTTON) return false;
      break;
    case teProgress:
      if (Part != PP_TRANSPARENTBAR && Part != PP_TRANSPARENTBARVERT) return false;
      break;
    default:
      return false;
  }
  Canvas.SaveState();
  switch (Element) {
    case teHeader:
      DrawHeaderPart(Canvas, Part, State, R);
      break;
    case teMenu:
      DrawMenuPart(Canvas, Part, State, R);
      break;
    case teToolBar:
      DrawToolBarPart(Canvas, Part, State, R);
      break;
    case teTab:
      DrawDarkTab(Canvas, Part, State, R);
      break;
    case teButton:
      DrawDarkButtonPart(Canvas, Part, State, R);
      break;
    // Only teProgress can get here, because the first switch has sent the other elements away.
    default:
      DrawDarkProgress(Canvas, Part, R);
      break;
  }
  Canvas.RestoreState();
  return true;
}

TColor DarkThemeTextColor(TThemeElement Element, int Part, int State) {
  if (Element == teToolTip) return DarkGetSysColor(COLOR_INFOTEXT);
  bool grey = false;
  // Part and state numbers mean something only within their element: 1 is a push button, a header
  // item and a tab alike. The element is therefore tested before the numbers.
  if (Element == teMenu) grey = Part == MENU_POPUPITEM && (State == MPI_DISABLED || State == MPI_DISABLEDHOT);
  if (Element == teButton) {
    grey = (Part == BP_PUSHBUTTON && State == PBS_DISABLED) ||
           (Part == BP_CHECKBOX && (State == 4 || State == 8 || State == 12)) ||
           (Part == BP_RADIOBUTTON && (State == 4 || State == 8)) ||
           (Part == BP_GROUPBOX && State == GBS_DISABLED);
  }
  return DarkGetSysColor(grey ? COLOR_GRAYTEXT : COLOR_BTNTEXT);
}

void DarkThemeDrawText(TLumoraDrawingCanvas& Canvas, TThemeElement Element, int Part, int State,
                       std::string_view Text, const TLumoraRect& R, uint8_t HorzAlign, uint8_t VertAlign) {
  if (!Canvas.Canvas()) return;
  const TLumoraWebColor saved = Canvas.Font().Color;
  Canvas.Font().Color = Web(DarkThemeTextColor(Element, Part, State));
  Canvas.TextRect(R.Left, R.Top, Width(R), Height(R), Text, HorzAlign, VertAlign);
  Canvas.Font().Color = saved;
}
