// pulsarin-dev draw-demo OUT.png [--16]: a sheet of shapes, gradients, clips, layers, borders, text and
// images drawn by the canvas, for a person to look at: an 8-bit PNG, or with --16 the capture API's 16-bit
// PNG.
#include "render/graphics/drawing_canvas.h"
#include "render/graphics/engine.h"
#include "tools/commands.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Draws a fixed test sheet into a pixel capture of the calling thread's canvas and writes it as a
// PNG. The command opens the capture, runs the section painters one after another, saves, and then
// closes the capture. The painters share one canvas and use hard-coded positions in separate areas
// of the 1200 by 790 sheet, so a moved or enlarged item can run into its neighbours. Canvas state
// such as dashes, clips and transforms carries over between calls, so each painter puts back what
// it changes.
TLumoraWebColor Rgb(int R, int G, int B, int A = 255) {
  return TLumoraWebColor::Create(static_cast<uint8_t>(R), static_cast<uint8_t>(G), static_cast<uint8_t>(B),
                                 static_cast<uint8_t>(A));
}

void Shapes(TLumoraCanvas& C) {
  C.FillRect(20, 20, 100, 60, Rgb(30, 144, 255));
  C.FillRoundRectUniform(140, 20, 100, 60, 16, Rgb(46, 204, 113));
  C.FillEllipse(260, 20, 100, 60, Rgb(231, 76, 60));
  C.DrawEllipse(380, 20, 100, 60, Rgb(142, 68, 173), 4);
  C.DrawRect(500, 20, 100, 60, Rgb(52, 73, 94), 3);
  C.DrawLine(620, 20, 720, 80, Rgb(0, 0, 0), 3, 0);
  C.DrawLine(620, 50, 720, 50, Rgb(211, 84, 0), 4, 2);
  C.DrawLine(620, 80, 720, 20, Rgb(39, 174, 96), 3, 3);
  const float zigzag[] = {740, 80, 760, 20, 780, 80, 800, 20, 820, 80, 840, 20};
  C.DrawPolyline(zigzag, 11, Rgb(41, 128, 185), 4);
  // A star, even-odd (with a hole) and non-zero.
  for (int k = 0; k < 2; ++k) {
    C.BeginPath();
    for (int i = 0; i < 5; ++i) {
      // Steps of 144 degrees visit every second corner of a pentagon, which makes the edges cross.
      // With y growing downwards, -90 is the top: i = 0 gives (890, 12) and i = 1, at 54 degrees,
      // about (913.5, 84.4).
      const double a = (-90 + i * 144) * M_PI / 180;
      const float x = 890 + k * 90 + 40 * static_cast<float>(std::cos(a)),
                  y = 52 + 40 * static_cast<float>(std::sin(a));
      if (i == 0)
        C.MoveTo(x, y);
      else
        C.LineTo(x, y);
    }
    C.ClosePath();
    // The last argument is the fill rule. The edges wind twice around the middle, so 1 (even-odd)
    // leaves it empty in the star at x 890, and 0 (non-zero) fills it in the star at x 980.
    C.FillStrokePath(Rgb(241, 196, 15), Rgb(0, 0, 0), 2, k == 0 ? 1 : 0);
  }
  // A curved, dashed path with round caps.
  C.SetLineCapJoin(lcRound, ljRound);
  // Dashes of 12 with gaps of 8. Round caps on a stroke 5 wide add 2.5 to both ends of a dash, so
  // about 3 of each gap stays visible.
  C.SetDashPattern({12, 8}, 0);
  C.BeginPath();
  C.MoveTo(1060, 80);
  C.CurveTo(1080, 0, 1140, 0, 1160, 80);
  C.StrokePath(Rgb(192, 57, 43), 5);
  // The dash pattern and the caps outlive the path, so both are reset here; otherwise later
  // strokes would inherit them.
  C.ClearDashPattern();
  C.SetLineCapJoin(lcButt, ljMiter);
}

void Gradients(TLumoraCanvas& C) {
  TLumoraLinearGradientLayer lin;
  lin.StartX = 20;
  lin.EndX = 220;
  // Stops are fractions of the run from StartX to EndX, which matches the box: 0.5 puts pure
  // yellow at x = 120.
  lin.Stops = {TLumoraColorPoint::Create(0, Rgb(255, 0, 0)),
               TLumoraColorPoint::Create(0.5f, Rgb(255, 255, 0)),
               TLumoraColorPoint::Create(1, Rgb(0, 0, 255))};
  C.FillLinearGradient(20, 120, 200, 80, {}, &lin);
  TLumoraLinearGradientLayer fade;
  fade.StartX = 240;
  fade.EndX = 440;
  fade.Stops = {TLumoraColorPoint::Create(0, Rgb(0, 128, 0)), TLumoraColorPoint::Create(1, Rgb(0, 0, 0, 0))};
  fade.NormalizeStops();
  C.FillLinearGradient(240, 120, 200, 80, TLumoraBorderRadii{20, 20, 20, 20, 20, 20, 20, 20}, &fade);
  TLumoraRadialGradientLayer rad;
  rad.CenterX = 560;
  rad.CenterY = 160;
  rad.RadiusX = 100;
  rad.RadiusY = 40;
  rad.Stops = {TLumoraColorPoint::Create(0, Rgb(255, 255, 255)),
               TLumoraColorPoint::Create(1, Rgb(142, 68, 173))};
  C.FillRadialGradient(460, 120, 200, 80, {}, &rad);
  TLumoraConicGradientLayer con;
  con.CenterX = 740;
  con.CenterY = 160;
  // The first and last stops are the same red, so no seam shows where the sweep closes on itself.
  con.Stops = {TLumoraColorPoint::Create(0, Rgb(255, 0, 0)), TLumoraColorPoint::Create(0.33f, Rgb(0, 255, 0)),
               TLumoraColorPoint::Create(0.66f, Rgb(0, 0, 255)),
               TLumoraColorPoint::Create(1, Rgb(255, 0, 0))};
  // Radii of 40 on a box of 80 by 80 turn it into a circle.
  C.FillConicGradient(700, 120, 80, 80, TLumoraBorderRadii{40, 40, 40, 40, 40, 40, 40, 40}, &con);
  // Clips, layers and transforms.
  C.SaveState();
  C.PushClipRect(TLumoraPosition{800, 120, 120, 80}, TLumoraBorderRadii{30, 30, 0, 0, 30, 30, 0, 0});
  C.FillRect(800, 120, 120, 80, Rgb(52, 152, 219));
  C.PushOpacity(0.5f);
  // The ellipse covers x 840 to 940 and y 100 to 200, so it sticks out of the clip by 20 at the
  // top and 20 at the right. Those parts must be missing from the sheet.
  C.FillEllipse(840, 100, 100, 100, Rgb(231, 76, 60));
  // The opacity layer was opened inside the saved state, so it is closed before that state is
  // restored.
  C.PopOpacity();
  C.RestoreState();
  C.SaveState();
  C.ConcatTransform(1, 0, 0, 1, 1020, 160);
  for (int i = 0; i < 12; ++i) {
    // The matrix is a turn by 30 degrees (cosine 0.866, sine 0.5) about the origin moved to (1020,
    // 160). Turns add up: the first bar lies at 30 degrees and the twelfth at 360, completing the
    // wheel.
    C.ConcatTransform(0.8660254f, 0.5f, -0.5f, 0.8660254f, 0, 0);
    // Rgb narrows its arguments to bytes, so they must stay within 0 to 255; at i = 11 red is 220
    // and blue 35.
    C.FillRect(10, -3, 40, 6, Rgb(20 * i, 100, 255 - 20 * i, 200));
  }
  C.RestoreState();
}

void Borders(TLumoraCanvas& C) {
  const char* names[] = {"none",   "hidden", "dotted", "dashed", "solid",
                         "double", "groove", "ridge",  "inset",  "outset"};
  (void)names;
  // Styles 0 and 1 draw no line and are left out. The eight others stand 145 apart, so the last
  // box starts at 1035 and ends at 1165, inside the sheet.
  for (int style = 2; style <= 9; ++style) {
    TLumoraBorders b;
    b.Init(8, static_cast<uint8_t>(style), Rgb(70, 130, 180));
    C.DrawBorders(b, TLumoraPosition{20.0f + (style - 2) * 145, 230, 130, 80});
    TLumoraBorders r = b;
    r.Radii = TLumoraBorderRadii{24, 24, 24, 24, 24, 24, 24, 24};
    C.DrawBorders(r, TLumoraPosition{20.0f + (style - 2) * 145, 330, 130, 80});
  }
  // Four sides in four colours and widths, square and rounded.
  TLumoraBorders mixed;
  mixed.Top = TLumoraBorderSide{10, bsSolid, Rgb(231, 76, 60)};
  mixed.Right = TLumoraBorderSide{6, bsDashed, Rgb(46, 204, 113)};
  mixed.Bottom = TLumoraBorderSide{14, bsDouble, Rgb(52, 152, 219)};
  mixed.Left = TLumoraBorderSide{4, bsDotted, Rgb(155, 89, 182)};
  C.DrawBorders(mixed, TLumoraPosition{20, 430, 200, 100});
  mixed.Radii = TLumoraBorderRadii{40, 20, 10, 10, 60, 30, 0, 0};
  C.DrawBorders(mixed, TLumoraPosition{240, 430, 200, 100});
  // A table frame: cells with collapsed grey lines.
  for (int row = 0; row < 5; ++row)
    for (int col = 0; col < 8; ++col) {
      TLumoraBorders cell;
      cell.Init(1, bsSolid, Rgb(160, 160, 160));
      // The header fill comes before the cell's border. It also covers the right-hand line of the
      // cell before it, which this cell's own left border then draws again.
      if (row == 0) C.FillRect(460.0f + col * 90, 430, 90, 20, Rgb(236, 240, 241));
      // Cells are 91 by 21 but stand 90 by 20 apart, so neighbouring one-pixel lines fall on the
      // same pixels instead of doubling.
      C.DrawBorders(cell, TLumoraPosition{460.0f + col * 90, 430.0f + row * 20, 91, 21});
    }
}

void Text(TLumoraCanvas& C) {
  TLumoraDrawingCanvas d;
  d.Attach(&C);
  d.SetFont("sans-serif", 18, Rgb(0, 0, 0), true);
  d.TextOut(20, 560, "Text: fonts, decorations, wrapping and ellipsis");
  d.SetFont("serif", 16, Rgb(52, 73, 94), false);
  d.TextOut(20, 595, "Serif regular");
  d.Font().Style = dfsItalic | dfsUnderline;
  d.TextOut(160, 595, "italic, underlined");
  // SetFont hands back the font it has set, so the style can be changed in the same statement.
  d.SetFont("monospace", 15, Rgb(192, 57, 43), false).Style = dfsStrikeOut;
  d.TextOut(330, 595, "monospace struck out");
  // Small capitals straight through the canvas.
  TLumoraFontDescription caps;
  TLumoraFontDescription::Init(caps);
  caps.Family = "sans-serif";
  caps.Size = 18;
  caps.Variant = 1;
  TLumoraFontMetrics m;
  TLumoraFontHandle f = C.GetSharedFont(caps, m);
  C.DrawTextAt("Small Capitals", f, Rgb(142, 68, 173), 560, 593);
  // A wrapped block in a framed box, centred, and a cut block with an ellipsis.
  const char* text =
      "Pulsarin pings every host once a second and keeps the last hour of results in memory. "
      "Lines wrap at spaces; \xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC and "
      "\xD0\xBA\xD0\xB8\xD1\x80\xD0\xB8\xD0\xBB\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0 too.";
  TLumoraBorders frame;
  frame.Init(1, bsSolid, Rgb(180, 180, 180));
  d.SetFont("sans-serif", 14, Rgb(0, 0, 0), false);
  C.DrawBorders(frame, TLumoraPosition{20, 630, 260, 140});
  // The text box sits 5 inside the frame on each side, so a line that overruns its width shows
  // against the border.
  TLumoraTextStyle s = DefaultTextStyle();
  s.HorzAlign = 2;
  TLumoraTextBlockMetrics bm;
  d.DrawTextBlock(25, 635, 250, 130, text, s, bm);
  C.DrawBorders(frame, TLumoraPosition{300, 630, 260, 60});
  // Starting again from the defaults keeps the centring of the block above out of this one.
  s = DefaultTextStyle();
  s.Ellipsis = true;
  d.DrawTextBlock(305, 635, 250, 50, text, s, bm);
  // Single-line cells shortened to their width.
  for (int i = 0; i < 4; ++i) {
    // Cell widths are 60, 110, 160 and 210, and the text gets 6 less, a margin of 3 at either
    // side. The same string is therefore cut at four different places.
    const float w = 60.0f + 50 * i;
    C.DrawBorders(frame, TLumoraPosition{300, 700.0f + 22 * i, w, 20});
    d.TextRectEllipsis(303, 700.0f + 22 * i, w - 6, 20, "www.example-host.test (192.0.2.10)", 0, 5);
  }
  // Right to left, aligned to the right edge of its box.
  C.DrawBorders(frame, TLumoraPosition{600, 630, 260, 40});
  s = DefaultTextStyle();
  s.RightToLeft = 1;
  s.HorzAlign = 1;
  d.DrawTextBlock(605, 635, 250, 30, "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D", s,
                  bm);
  // Stroked outlines of large text.
  d.SetFont("sans-serif", 48, Rgb(0, 0, 0), true);
  // The width is dropped, so just the call's effect on the drawing canvas can matter. Keep it
  // between SetFont and the reads of the current font and metrics below.
  d.TextWidth("x");
  C.StrokeText("Outline", d.CurrentFont(), d.CurrentMetrics(), Rgb(41, 128, 185), 1.5f, 600, 740);
  d.Detach();
}

void Images(TLumoraCanvas& C) {
  // A small image made from pixels: a colour ramp with an alpha ramp.
  const int w = 32, h = 32;
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      // Alpha falls from 255 in the top row to 131 in the bottom one.
      const int a = 255 - y * 4;
      // Colours are multiplied by alpha: at x = 31 in the bottom row, 248 * 131 / 255 gives 127.
      p[0] = static_cast<uint8_t>((x * 8) * a / 255);
      // Bit 3 of x ^ y makes a chequerboard of 8-pixel squares: (8, 0) gets 200, while (8, 8) gets
      // 60.
      p[1] = static_cast<uint8_t>(((x ^ y) & 8 ? 200 : 60) * a / 255);
      p[2] = static_cast<uint8_t>((255 - x * 8) * a / 255);
      p[3] = static_cast<uint8_t>(a);
    }
  TLumoraImageHandle img = C.CreateImageFromRGBA(w, h, px.data(), w * 4);
  C.DrawImage(img, 900, 560, 32, 32);
  C.DrawImage(img, 940, 560, 96, 96);
  C.SaveState();
  C.PushClipRect(TLumoraPosition{900, 670, 260, 100}, TLumoraBorderRadii{12, 12, 12, 12, 12, 12, 12, 12});
  // Tiles of 40 over an area of 260 by 100 make six and a half columns and two and a half rows, so
  // cut tiles are tested as well as the rounded clip.
  C.DrawImageTiled(img, 900, 670, 40, 40, 900, 670, 260, 100);
  C.RestoreState();
  C.FreeImage(img);
}

// The capture as an 8-bit RGBA PNG: the captured pixels are premultiplied blue, green, red, alpha, which is
// cairo's ARGB32 layout, and cairo's writer takes the alpha out again.
bool SaveCapturePng8(TLumoraCanvas& C, const char* FileName) {
  uint8_t* buf = nullptr;
  int32_t w = 0, h = 0, stride = 0;
  if (!C.ReadCapturedPixels(buf, w, h, stride) || !buf) return false;
  // The surface works directly on buf without copying it, so buf has to outlive the surface. If
  // cairo rejects the size or stride it returns a surface in an error state, and the write below
  // then reports failure.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(buf, CAIRO_FORMAT_ARGB32, w, h, stride);
  const bool ok = cairo_surface_write_to_png(surface, FileName) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  C.FreePixelBuffer(buf);
  return ok;
}

}  // namespace

int DevDrawDemo(std::span<char*> Args) {
  const bool wide = Args.size() == 2 && std::string_view(Args[1]) == "--16";
  if (Args.size() != 1 && !wide) {
    std::fprintf(stderr, "usage: pulsarin-dev draw-demo OUT.png [--16]\n");
    return 2;
  }
  TLumoraCanvas& c = *GetThreadCanvas();
  c.BeginPixelCapture(1200, 790, TLumoraWebColor::White());
  Shapes(c);
  Gradients(c);
  Borders(c);
  Text(c);
  Images(c);
  bool ok = true;
  if (wide) {
    c.SaveCapturePngFile(Args[0]);  // the capture API's own 16-bit form
  } else {
    ok = SaveCapturePng8(c, Args[0]);
  }
  // The capture is closed after saving, since saving reads from it, and before the failure return,
  // so both outcomes end it.
  c.EndPixelCapture();
  if (!ok) {
    std::fprintf(stderr, "draw-demo: cannot write %s\n", Args[0]);
    return 1;
  }
  return 0;
}
