// Canvases for the graph tests: a pixel capture on the real back end, probed pixel by pixel, and a recorder
// of the calls that carry geometry and text (lines, polylines, filled paths, rectangles, texts).
#pragma once

#include "gui/color_schemes.h"
#include "render/graphics/drawing_canvas.h"
#include "render/graphics/engine.h"
#include "tests/support/null_canvas.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Straight (not premultiplied) red, green, blue and alpha of one pixel.
struct TPx {
  int R = -1, G = -1, B = -1, A = -1;
  bool operator==(const TPx&) const = default;
};

inline std::ostream& operator<<(std::ostream& O, const TPx& P) {
  return O << "RGBA(" << P.R << "," << P.G << "," << P.B << "," << P.A << ")";
}

// The colour of TColor $00BBGGRR drawn with Alpha over the opaque colour Under.
inline TPx Blend(TColor Over, int Alpha, TColor Under) {
  auto ch = [&](int Shift) {
    const int o = (Over >> Shift) & 0xFF, u = (Under >> Shift) & 0xFF;
    return static_cast<int>(std::lround(u + (o - u) * Alpha / 255.0));
  };
  return TPx{ch(0), ch(8), ch(16), 255};
}
inline TPx Opaque(TColor C) { return Blend(C, 255, C); }

// Draws with Fn into a W × H pixel capture of a new Cairo canvas cleared to Background. The drawing canvas
// reports Scale (it decides how many samples a sparkline uses); the pixels are always 1:1.
class TGraphCapture {
 public:
  TGraphCapture(int W, int H, TColor Background, const std::function<void(TLumoraDrawingCanvas&)>& Fn,
                float Scale = 1.0f)
      : W_(W), H_(H) {
    std::unique_ptr<TLumoraCanvas> canvas = CreateDefaultCanvas();
    canvas->BeginPixelCapture(W, H, WebColorFromTColor(Background, 255));
    {
      TLumoraDrawingCanvas d;
      d.AttachSized(canvas.get(), static_cast<float>(W), static_cast<float>(H), Scale);
      Fn(d);
      d.Detach();
    }
    uint8_t* buf;
    int32_t w, h, stride;
    if (canvas->ReadCapturedPixels(buf, w, h, stride)) {
      Pixels_.assign(buf, buf + static_cast<size_t>(h) * stride);
      canvas->FreePixelBuffer(buf);
    }
    canvas->EndPixelCapture();
  }
  bool Ok() const { return !Pixels_.empty(); }
  TPx At(int X, int Y) const {
    if (X < 0 || Y < 0 || X >= W_ || Y >= H_) return TPx{};
    const uint8_t* p = &Pixels_[(static_cast<size_t>(Y) * W_ + X) * 4];
    const int a = p[3];
    auto un = [&](int C) { return a == 0 ? 0 : static_cast<int>(std::lround(C * 255.0 / a)); };
    return TPx{un(p[2]), un(p[1]), un(p[0]), a};
  }
  // Every channel within Tol of Expected.
  bool Near(int X, int Y, const TPx& Expected, int Tol = 2) const {
    const TPx p = At(X, Y);
    return std::abs(p.R - Expected.R) <= Tol && std::abs(p.G - Expected.G) <= Tol &&
           std::abs(p.B - Expected.B) <= Tol && std::abs(p.A - Expected.A) <= Tol;
  }
  // Pixels of the rectangle (X, Y, W, H) within Tol of Expected.
  int Count(int X, int Y, int W, int H, const TPx& Expected, int Tol = 2) const {
    int n = 0;
    for (int y = Y; y < Y + H; ++y)
      for (int x = X; x < X + W; ++x) n += Near(x, y, Expected, Tol) ? 1 : 0;
    return n;
  }

 private:
  int W_, H_;
  std::vector<uint8_t> Pixels_;
};

// Records what the graphs draw. Texts measure 7 pixels per byte; lines of text are 14 high.
class TGraphRecorder : public TNullCanvas {
 public:
  struct TText {
    std::string Text;
    float X, Y;
  };
  struct TLine {
    float X1, Y1, X2, Y2;
    TLumoraWebColor Color;
    float Width;
    uint8_t Dash;
  };
  struct TShape {
    std::vector<TLumoraPointF> Points;
    TLumoraWebColor Color;
  };
  struct TRect {
    float X, Y, W, H;
    TLumoraWebColor Color;
  };

  ~TGraphRecorder() override { ReleaseSharedFonts(); }

  std::vector<TText> Texts;
  std::vector<TLine> Lines;
  std::vector<TShape> Polylines;  // stroked point lists
  std::vector<TShape> Fills;      // filled paths
  std::vector<TRect> Rects;       // FillRect
  int Saves = 0, Restores = 0;

  // Draws with Fn on a fresh recording of a W × H canvas.
  void Record(float W, float H, const std::function<void(TLumoraDrawingCanvas&)>& Fn) {
    Texts.clear();
    Lines.clear();
    Polylines.clear();
    Fills.clear();
    Rects.clear();
    Saves = Restores = 0;
    TLumoraDrawingCanvas d;
    d.AttachSized(this, W, H, 1.0f);
    Fn(d);
    d.Detach();
  }
  std::vector<std::string> TextsOnly() const {
    std::vector<std::string> t;
    for (const TText& x : Texts) t.push_back(x.Text);
    return t;
  }
  const TText* FindText(const std::string& T) const {
    for (const TText& x : Texts)
      if (x.Text == T) return &x;
    return nullptr;
  }
  std::vector<TLine> LinesOf(TColor C, uint8_t Alpha) const {
    std::vector<TLine> r;
    for (const TLine& l : Lines)
      if (TLumoraWebColor::Equals(l.Color, WebColorFromTColor(C, Alpha))) r.push_back(l);
    return r;
  }

  float MeasureText(std::string_view Text, TLumoraFontHandle) override {
    return 7.0f * static_cast<float>(Text.size());
  }
  TLumoraFontHandle CreateFont(const TLumoraFontDescription& D, TLumoraFontMetrics& M) override {
    M = TLumoraFontMetrics{};
    M.FontSize = D.Size;
    M.Height = 14;
    M.Ascent = 11;
    M.Descent = 3;
    M.Valid = true;
    return new TLumoraFontObject();
  }
  void DrawText(std::string_view Text, TLumoraFontHandle, const TLumoraWebColor&, float X, float Y, float,
                float) override {
    Texts.push_back(TText{std::string(Text), X, Y});
  }
  void SaveState() override { ++Saves; }
  void RestoreState() override { ++Restores; }
  void FillRect(float X, float Y, float W, float H, const TLumoraWebColor& C) override {
    Rects.push_back(TRect{X, Y, W, H, C});
  }
  void DrawLine(float X1, float Y1, float X2, float Y2, const TLumoraWebColor& C, float W,
                uint8_t Dash) override {
    Lines.push_back(TLine{X1, Y1, X2, Y2, C, W, Dash});
  }
  void DrawPolyline(const float* Coords, int32_t High, const TLumoraWebColor& C, float) override {
    TShape s{{}, C};
    for (int32_t i = 0; i + 1 <= High; i += 2) s.Points.push_back(PointF(Coords[i], Coords[i + 1]));
    Polylines.push_back(std::move(s));
  }
  void BeginPath() override { Path_.clear(); }
  void MoveTo(float X, float Y) override { Path_.push_back(PointF(X, Y)); }
  void LineTo(float X, float Y) override { Path_.push_back(PointF(X, Y)); }
  void FillPath(const TLumoraWebColor& C, uint8_t) override {
    Fills.push_back(TShape{Path_, C});
    Path_.clear();
  }

 private:
  std::vector<TLumoraPointF> Path_;
};

// The "Citrus" graph colour scheme the graph tests draw with.
inline const TGraphColorScheme& Citrus() { return *FindColorScheme("Citrus"); }
