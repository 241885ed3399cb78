// The pen, brush and font drawing model that code outside the rendering engine paints with, on top of a
// TLumoraCanvas: shapes, single-line text with decorations, and multi-line text blocks with wrapping and
// ellipsis.
//
// A TLumoraDrawingCanvas is created once per owner (a control, a bitmap) and attached to a canvas for each
// drawing (Attach/AttachSized … Detach). Pen, brush and font keep their settings across drawings. Fonts are
// borrowed from the canvas's shared fonts and never freed here; the four most recently realised ones are kept
// in a ring that survives detaching and is dropped only when a canvas with another CanvasId is attached.
// Without an attached canvas every operation does nothing and measuring returns 0. Nothing raises.
#pragma once

#include "render/graphics/canvas.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TLumoraPen {
 public:
  TLumoraWebColor Color = TLumoraWebColor::Black();
  float Width = 1.0f;
  uint8_t Style = 0;  // 0 solid, 1 dash, 2 dot, 3 none (no outline)
};

class TLumoraBrush {
 public:
  TLumoraWebColor Color = TLumoraWebColor::White();
  bool Clear = false;  // shapes are not filled
};

// Font style flags.
enum : uint8_t { dfsBold = 1, dfsItalic = 2, dfsUnderline = 4, dfsStrikeOut = 8 };

class TLumoraDrawingFont {
 public:
  std::string Family = "sans-serif";  // a CSS family list
  float Size = 13.0f;                 // CSS pixels
  uint8_t Style = 0;                  // dfsBold, dfsItalic, dfsUnderline, dfsStrikeOut
  TLumoraWebColor Color = TLumoraWebColor::Black();
};

struct TLumoraUsedFont {
  std::string Family;
  float Size = 0;
  uint8_t Flags = 0;  // the style without underline and strike-out
  TLumoraFontHandle Handle = nullptr;
  TLumoraFontMetrics Metrics;
};

// A rectangle in whole units (left, top, right, bottom).
struct TLumoraRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// How a text block is laid out and drawn.
struct TLumoraTextStyle {
  bool WordWrap = true;
  uint8_t RightToLeft = 0;  // 1: right-to-left lines; overflowing lines are right-aligned
  uint8_t HorzAlign = 0;    // 0 left, 1 right, 2 centre
  uint8_t VertAlign = 3;    // 3 top, 5 middle, 6 bottom (others count as top)
  bool Ellipsis = false;    // shorten lines that do not fit with "…"
  bool Clip = true;         // clip drawing to the box
};
TLumoraTextStyle DefaultTextStyle();

struct TLumoraTextLayoutLine {
  std::string Text;
  float Width = 0;
};
using TLumoraTextLayoutLines = std::vector<TLumoraTextLayoutLine>;

struct TLumoraTextBlockMetrics {
  float Width = 0;   // widest line
  float Height = 0;  // LineCount × LineHeight
  float LineHeight = 0;
  float Ascent = 0;
  int32_t LineCount = 0;
  bool Truncated = false;  // lines dropped for lack of height, or a line shortened with "…"
  bool Overflow = false;   // the block does not fit its box
};

class TLumoraDrawingCanvas;
// The paint event of controls built on the drawing canvas.
using TLumoraPaintEvent = std::function<void(void* Sender, TLumoraDrawingCanvas& ACanvas)>;

class TLumoraDrawingCanvas {
 public:
  TLumoraDrawingCanvas() = default;
  TLumoraDrawingCanvas(const TLumoraDrawingCanvas&) = delete;
  TLumoraDrawingCanvas& operator=(const TLumoraDrawingCanvas&) = delete;

  TLumoraCanvas* Canvas() const { return Canvas_; }
  float Width() const { return Width_; }
  float Height() const { return Height_; }
  float Scale() const { return Scale_; }
  TLumoraPen& Pen() { return Pen_; }
  TLumoraBrush& Brush() { return Brush_; }
  TLumoraDrawingFont& Font() { return Font_; }
  // The realised font and its metrics (nullptr until text is drawn or measured).
  TLumoraFontHandle CurrentFont() const { return CurrentFont_; }
  const TLumoraFontMetrics& CurrentMetrics() const { return CurrentMetrics_; }

  void Attach(TLumoraCanvas* Canvas) { AttachSized(Canvas, 0, 0, 1.0f); }
  void AttachSized(TLumoraCanvas* Canvas, float Width, float Height, float Scale);
  void Detach() { Canvas_ = nullptr; }
  // (0, 0, ceiling(Width − 0.01), ceiling(Height − 0.01)).
  TLumoraRect GetClipRect() const;
  // The next shapes are filled only.
  void SetFillColor(const TLumoraWebColor& Color);
  // The next shapes are outlined only.
  void SetStrokeColor(const TLumoraWebColor& Color, float Width, uint8_t Style = 0);
  // Family (empty gives "sans-serif"), size, colour; style bold or nothing (italic, underline and strike-out
  // are reset). Returns the font so that the caller can set more.
  TLumoraDrawingFont& SetFont(std::string_view Family, float Size, const TLumoraWebColor& Color, bool Bold);
  // The canvas's transform and clips; pen, brush and font are not saved.
  void SaveState();
  void RestoreState();
  void ClipRect(float X, float Y, float W, float H);

  void Line(float X1, float Y1, float X2, float Y2);
  void Rectangle(float X, float Y, float W, float H);
  void FillRect(float X, float Y, float W, float H);
  void RoundRect(float X, float Y, float W, float H, float Radius);
  // Corners: 1 top-left, 2 top-right, 4 bottom-right, 8 bottom-left.
  void RoundRectCorners(float X, float Y, float W, float H, float Radius, uint8_t Corners);
  void FillRectPath(float X, float Y, float W, float H);
  void Ellipse(float X, float Y, float W, float H);
  void Circle(float CX, float CY, float R);
  void Polygon(const std::vector<TLumoraPointF>& Points);
  void Polyline(const std::vector<TLumoraPointF>& Points);
  void DrawImage(TLumoraImageHandle Image, float X, float Y, float W, float H);

  void TextOut(float X, float Y, std::string_view Text);
  // HorzAlign 1 right, 2 centre, else left; VertAlign 5 middle, 6 bottom, else top.
  void TextRect(float X, float Y, float W, float H, std::string_view Text, uint8_t HorzAlign,
                uint8_t VertAlign);
  float TextWidth(std::string_view Text);
  float TextHeight();
  TLumoraPointF TextExtent(std::string_view Text);

  // ---- Text blocks. Positions are 1-based byte positions in the UTF-8 text; grapheme clusters are never
  // split. The position after the longest run of whole clusters from StartPos (before EndPos) that, followed
  // by Suffix, fits MaxWidth; StartPos when not even one cluster fits.
  size_t FitTextPrefix(std::string_view Text, size_t StartPos, size_t EndPos, float MaxWidth,
                       std::string_view Suffix);
  // Text shortened with "…" to MaxWidth; a text that fits comes back unchanged unless Force, which always
  // ends it with "…".
  std::string EllipsizeLine(std::string_view Text, float MaxWidth, bool Force);
  std::string EllipsizeText(std::string_view Text, float MaxWidth) {
    return EllipsizeLine(Text, MaxWidth, false);
  }
  void TextRectEllipsis(float X, float Y, float W, float H, std::string_view Text, uint8_t HorzAlign,
                        uint8_t VertAlign);
  // The end of the wrap unit at Pos: a word with its trailing spaces, or one ideographic cluster.
  size_t NextWrapBreak(std::string_view Text, size_t Pos);
  void WrapTextLines(std::string_view Text, float MaxWidth, float MaxHeight, const TLumoraTextStyle& Style,
                     TLumoraTextLayoutLines& Lines, TLumoraTextBlockMetrics& Metrics);
  void MeasureTextBlock(std::string_view Text, float MaxWidth, float MaxHeight, const TLumoraTextStyle& Style,
                        TLumoraTextBlockMetrics& Metrics);
  void DrawTextBlock(float X, float Y, float MaxWidth, float MaxHeight, std::string_view Text,
                     const TLumoraTextStyle& Style, TLumoraTextBlockMetrics& Metrics);

 private:
  // Makes CurrentFont match the font settings; false when there is no canvas or font.
  bool RealizeFont();
  void RectOutline(float X, float Y, float W, float H);
  void PaintPath();
  void Decorations(float X, float Y, float W);
  void AddLine(std::string_view Text, TLumoraTextLayoutLines& Lines);
  void WrapWords(std::string_view Text, float MaxWidth, TLumoraTextLayoutLines& Lines, size_t MaxLines);
  void WrapParagraph(std::string_view Text, float MaxWidth, bool RightToLeft, TLumoraTextLayoutLines& Lines,
                     size_t MaxLines);

  TLumoraCanvas* Canvas_ = nullptr;
  float Width_ = 0, Height_ = 0, Scale_ = 1.0f;
  TLumoraPen Pen_;
  TLumoraBrush Brush_;
  TLumoraDrawingFont Font_;
  TLumoraFontHandle CurrentFont_ = nullptr;
  TLumoraFontMetrics CurrentMetrics_;
  std::string CurrentFamily_;
  float CurrentSize_ = 0;
  uint8_t CurrentFlags_ = 0;
  TLumoraUsedFont UsedFonts_[4];
  int32_t UsedFontCount_ = 0;
  int32_t NextUsedFont_ = 0;
  int32_t FontCanvasId_ = 0;
};
