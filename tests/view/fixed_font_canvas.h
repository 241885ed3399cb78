// A canvas for headless tests of the engine's controls: fonts with a fixed advance per character and
// predictable metrics, and a record of every drawing call.
#pragma once

#include "render/graphics/encoding.h"
#include "tests/support/null_canvas.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

// One recorded drawing call.
struct TDrawOp {
  std::string
      Kind;  // FillRect, FillRoundRect, DrawRect, DrawText, DrawLine, PushClipRect, BeginDraw, EndDraw...
  float X = 0, Y = 0, W = 0, H = 0;  // DrawLine: X1, Y1, X2, Y2
  TLumoraWebColor Color;
  float LineWidth = 0;
  float Radius = 0;  // top-left radius of rounded rectangles
  TLumoraBorderRadii Radii;
  std::string Text;
};

class TFixedFontCanvas : public TNullCanvas {
 public:
  struct TFont : TLumoraFontObject {
    float Size = 0;
  };

  // Advance of one code point for a 13 px font; other sizes scale it.
  float Advance = 8;
  // Line height as a share of the font size: 13 px gives 15.34, a row height of round(15.34 × 1.7) = 26.
  float LineHeightRatio = 1.18f;
  // Exact widths for particular texts (at any size), for layouts that need round numbers.
  std::map<std::string, float, std::less<>> FixedWidths;
  std::vector<TDrawOp> Ops;
  int FontsCreated = 0;
  int FontsFreed = 0;
  std::string LastFamily;
  float LastSize = 0;

  ~TFixedFontCanvas() override { ReleaseSharedFonts(); }

  TLumoraFontHandle CreateFont(const TLumoraFontDescription& Desc, TLumoraFontMetrics& Metrics) override {
    auto* f = new TFont;
    f->Size = Desc.Size;
    Metrics = TLumoraFontMetrics{};
    Metrics.FontSize = Desc.Size;
    Metrics.Height = Desc.Size * LineHeightRatio;
    Metrics.Ascent = Desc.Size * 0.9f;
    Metrics.Descent = Metrics.Height - Metrics.Ascent;
    Metrics.XHeight = Desc.Size * 0.5f;
    Metrics.ChWidth = Advance * Desc.Size / 13;
    Metrics.Valid = true;
    ++FontsCreated;
    LastFamily = Desc.Family;
    LastSize = Desc.Size;
    return f;
  }
  void FreeFont(TLumoraFontHandle Font) override {
    ++FontsFreed;
    delete Font;
  }
  float MeasureText(std::string_view Text, TLumoraFontHandle Font) override {
    const auto it = FixedWidths.find(Text);
    if (it != FixedWidths.end()) return it->second;
    size_t pos = 1, n = 0;
    while (Utf8NextCodePoint(Text, pos) != 0) ++n;
    const float size = Font ? static_cast<TFont*>(Font)->Size : 13;
    return static_cast<float>(n) * Advance * size / 13;
  }

  void BeginDraw(TLumoraDeviceContext) override { Record("BeginDraw"); }
  void EndDraw() override { Record("EndDraw"); }
  void SaveState() override { Record("SaveState"); }
  void RestoreState() override { Record("RestoreState"); }
  void PushClipRect(const TLumoraPosition& Box, const TLumoraBorderRadii&) override {
    Record("PushClipRect", Box.X, Box.Y, Box.Width, Box.Height);
  }
  void FillRect(float X, float Y, float W, float H, const TLumoraWebColor& C) override {
    Record("FillRect", X, Y, W, H, C);
  }
  void FillRoundRect(float X, float Y, float W, float H, const TLumoraBorderRadii& R,
                     const TLumoraWebColor& C) override {
    TDrawOp& op = Record("FillRoundRect", X, Y, W, H, C);
    op.Radius = R.TopLeftX;
    op.Radii = R;
  }
  void DrawRect(float X, float Y, float W, float H, const TLumoraWebColor& C, float LineWidth) override {
    Record("DrawRect", X, Y, W, H, C).LineWidth = LineWidth;
  }
  void DrawLine(float X1, float Y1, float X2, float Y2, const TLumoraWebColor& C, float LineWidth,
                uint8_t) override {
    Record("DrawLine", X1, Y1, X2, Y2, C).LineWidth = LineWidth;
  }
  void DrawText(std::string_view Text, TLumoraFontHandle, const TLumoraWebColor& C, float X, float Y, float W,
                float H) override {
    Record("DrawText", X, Y, W, H, C).Text = Text;
  }

  // The recorded calls of one kind, in order.
  std::vector<TDrawOp> OpsOf(std::string_view Kind) const {
    std::vector<TDrawOp> r;
    for (const TDrawOp& op : Ops)
      if (op.Kind == Kind) r.push_back(op);
    return r;
  }

 private:
  TDrawOp& Record(std::string Kind, float X = 0, float Y = 0, float W = 0, float H = 0,
                  const TLumoraWebColor& C = {}) {
    TDrawOp op;
    op.Kind = std::move(Kind);
    op.X = X;
    op.Y = Y;
    op.W = W;
    op.H = H;
    op.Color = C;
    Ops.push_back(op);
    return Ops.back();
  }
};
