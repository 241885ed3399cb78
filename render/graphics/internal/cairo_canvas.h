// The canvas on Cairo: window frames on a paint event's cairo context, surfaces and captures on image
// surfaces.
#pragma once

#include "render/graphics/canvas.h"
#include "render/graphics/internal/cairo_handles.h"
#include "render/graphics/svg_image.h"

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

// An off-screen surface: a Cairo image surface in CAIRO_FORMAT_ARGB32 (premultiplied B, G, R, A bytes on
// this little-endian machine), stride Width × 4.
class TLumoraCairoSurface : public TLumoraSurface {
 public:
  TLumoraCairoSurface(int32_t W, int32_t H);
  ~TLumoraCairoSurface() override;
  uint8_t* Bits() override;
  bool PresentToDC(TLumoraDeviceContext DC, int32_t X, int32_t Y, int32_t W, int32_t H, bool Opaque) override;
  // The image surface, or nullptr when it could not be made.
  cairo_surface_t* CairoSurface() const { return Surface_.get(); }

 private:
  TCairoSurfacePtr Surface_;
};

// A font of the canvas: a Pango description of the resolved family, weight, style and pixel size.
class TLumoraCairoFont : public TLumoraFontObject {
 public:
  TPangoFontDescriptionPtr Desc;
  TLumoraFontMetrics Metrics;
  uint32_t Decoration = 0;
  bool SmallCaps = false;
  std::string Family;  // the family the request resolved to
  // The face the description resolves to first (null when the family is not installed), the features text
  // is shaped with in it, the printable ASCII characters it has glyphs for (bit C - 32) and the font set
  // generation it was resolved in: what measuring text by shaping it in that face directly needs.
  TGObjectPtr<PangoFont> Face;
  std::vector<hb_feature_t> Features;
  uint64_t AsciiGlyphs[2] = {0, 0};
  int Generation = 0;
};

// Small capitals: each code point upper-cased on its own (the simple case mapping never turns one character
// into several). Upper receives the text to lay out; Lowered gets the byte ranges in Upper of the characters
// that changed (they are drawn at 0.8 × the size).
void SmallCapsText(std::string_view Text, std::string& Upper,
                   std::vector<std::pair<size_t, size_t>>& Lowered);

// The dash pattern of a dotted (2) or dashed (3) border side of width Width along a line of Length, in user
// units: dots and dashes are fitted so that a whole number of periods covers the line (a dashed line starts
// and ends in the middle of a dash). Without a length or width: the plain pattern (dots two widths apart,
// dashes two widths on and two off). Round caps go with dots, flat caps with dashes.
void BorderDashPattern(uint8_t Style, float Width, float Length, std::vector<double>& Dashes, double& Offset);

// Miter limits of the canvas count in half stroke widths; Cairo counts in whole stroke widths.
void SetMiterLimit(cairo_t* Cr, double HalfWidthLimit);
// Every stroke parameter but the width and the source for an undashed stroke with the default miter limit
// (10 half widths), so that nothing is inherited from an earlier stroke.
void SetSolidStroke(cairo_t* Cr, cairo_line_cap_t Cap, cairo_line_join_t Join);

// An image of the canvas: a raster image's pixels in an ARGB32 image surface, or an SVG image's renderer.
class TLumoraCairoImage : public TLumoraImage {
 public:
  explicit TLumoraCairoImage(TCairoSurfacePtr Surface)
      : Surface(std::move(Surface)),
        W(cairo_image_surface_get_width(this->Surface.get())),
        H(cairo_image_surface_get_height(this->Surface.get())) {}
  explicit TLumoraCairoImage(std::unique_ptr<TLumoraSvgImageRenderer> Renderer) : Svg(std::move(Renderer)) {}
  TCairoSurfacePtr Surface;  // nullptr for SVG images
  std::unique_ptr<TLumoraSvgImageRenderer> Svg;
  int32_t W = 0, H = 0;
  bool HasRatio = false;  // an aspect ratio but no intrinsic size
  float Ratio = 0;
  int32_t Width() const { return W; }
  int32_t Height() const { return H; }
};

// The canvas's back end. One exists per thread (GetThreadCanvas); nothing in it is locked.
//
// Targets: the window target exists between BeginDraw and EndDraw; a surface drawing, an image capture or a
// pixel capture replaces the current target for a while. Every target keeps its own transform and its own
// stack of Cairo-level pushes; the canvas-wide draw-state stack (256 kinds, counted beyond) and save stack
// (64 entries, counted beyond) say which of them to undo. A nested drawing raises the draw-state base so that
// it never pops what the enclosing frame pushed.
//
// Cairo differs from the stacks this canvas offers in ways handled here: its restore and group pops also
// restore the transform (the canvas sets its own transform again after each); a singular matrix would put the
// context into a sticky error (the canvas keeps such a transform to itself and draws nothing until a restore
// brings back an invertible one); paths are transformed while they are built (the canvas records user-space
// path commands and replays them at fill, stroke or clip time); coordinates beyond about ±8 million device
// pixels overflow Cairo's fixed point (huge rectangles are cut to the target first).
class TLumoraCairoCanvas : public TLumoraCanvas {
 public:
  TLumoraCairoCanvas();
  ~TLumoraCairoCanvas() override;
  TLumoraCairoCanvas(const TLumoraCairoCanvas&) = delete;
  TLumoraCairoCanvas& operator=(const TLumoraCairoCanvas&) = delete;

  float MeasureText(std::string_view Text, TLumoraFontHandle Font) override;
  void FreeFont(TLumoraFontHandle Font) override;
  int32_t FontSetGeneration() const override;
  std::unique_ptr<TLumoraSurface> CreateSurface(int32_t W, int32_t H) override;
  bool ReadCapturedPixels(uint8_t*& Buffer, int32_t& Width, int32_t& Height, int32_t& Stride) override;
  void FreePixelBuffer(uint8_t* Buffer) override;
  // The window context's own device scale (2 on a doubled-resolution screen), so that bitmaps painted for it
  // are made at device resolution; 1 without a context.
  float GetDeviceScale(TLumoraDeviceContext DC, int32_t W, int32_t H) override;
  void BeginDraw(TLumoraDeviceContext DC) override;
  void EndDraw() override;
  bool BeginSurfaceDraw(TLumoraSurface* Surface, float NewScale) override;
  void EndSurfaceDraw() override;
  void Clear(const TLumoraWebColor& Color) override;
  void DrawSurface(TLumoraSurface* Surface, float X, float Y, float W, float H, float Opacity) override;
  void SaveState() override;
  void RestoreState() override;
  void PushOpacity(float Opacity) override;
  void PopOpacity() override;
  void PushOpacityInDeviceBox(float Opacity, const TLumoraPosition& Box) override;
  bool GetDeviceTransform(TLumoraMatrix& M) override;
  void PushImageMask(TLumoraImageHandle Image, float X, float Y, float W, float H) override;
  void PopImageMask() override;
  bool BeginMaskLayer() override;
  bool EndMaskLayer() override;
  void PushClipRect(const TLumoraPosition& Box, const TLumoraBorderRadii& Radii) override;
  void FillRect(float X, float Y, float W, float H, const TLumoraWebColor& Color) override;
  void FillRoundRect(float X, float Y, float W, float H, const TLumoraBorderRadii& Radii,
                     const TLumoraWebColor& Color) override;
  void FillLinearGradient(float X, float Y, float W, float H, const TLumoraBorderRadii& Radii,
                          const TLumoraLinearGradientLayer* Layer) override;
  void FillRadialGradient(float X, float Y, float W, float H, const TLumoraBorderRadii& Radii,
                          const TLumoraRadialGradientLayer* Layer) override;
  void FillConicGradient(float X, float Y, float W, float H, const TLumoraBorderRadii& Radii,
                         const TLumoraConicGradientLayer* Layer) override;
  void DrawBorders(const TLumoraBorders& Borders, const TLumoraPosition& Box, bool Flag = false) override;
  TLumoraFontHandle CreateFont(const TLumoraFontDescription& Desc, TLumoraFontMetrics& Metrics) override;
  void DrawText(std::string_view Text, TLumoraFontHandle Font, const TLumoraWebColor& Color, float X, float Y,
                float W, float H) override;
  bool GetTextEnds(std::string_view Text, TLumoraFontHandle Font, float MaxWidth, bool RightToLeft,
                   TLumoraTextEnds& Ends) override;
  void DrawTextLine(std::string_view Text, TLumoraFontHandle Font, const TLumoraWebColor& Color, float X,
                    float Y, bool RightToLeft) override;
  void DrawTextBaseline(std::string_view Text, TLumoraFontHandle Font, const TLumoraFontMetrics& Metrics,
                        const TLumoraWebColor& Color, float X, float BaselineY) override;
  void StrokeText(std::string_view Text, TLumoraFontHandle Font, const TLumoraFontMetrics& Metrics,
                  const TLumoraWebColor& Color, float StrokeWidth, float X, float BaselineY) override;
  bool AddMemoryFont(const void* Data, int32_t Size, uintptr_t& Handle) override;
  void RemoveMemoryFont(uintptr_t Handle) override;
  // Points × 96 / 72, truncated toward zero.
  float PointsToPixels(float Points) override;
  // The family exists as such on this system (no substitution).
  bool FamilyExists(const std::string& Family);
  TLumoraImageHandle LoadImageFile(const std::string& FileName) override;
  TLumoraImageHandle CreateImageFromRGBA(int32_t Width, int32_t Height, const uint8_t* Pixels,
                                         int32_t Stride) override;
  void FreeImage(TLumoraImageHandle Image) override;
  void GetImageSize(TLumoraImageHandle Image, float& W, float& H) override;
  void DrawImage(TLumoraImageHandle Image, float X, float Y, float W, float H) override;
  void DrawImageTiled(TLumoraImageHandle Image, float OriginX, float OriginY, float TileW, float TileH,
                      float AreaX, float AreaY, float AreaW, float AreaH) override;
  bool GetImageAspectRatio(TLumoraImageHandle Image, float& Ratio) override;
  TLumoraImageHandle CreateSvgImage(const void* Data, int32_t Size) override;
  void* GetImageSvgRenderer(TLumoraImageHandle Image) override;
  bool BeginImageCapture(int32_t W, int32_t H) override;
  TLumoraImageHandle EndImageCapture() override;
  void GetTransformScale(float& SX, float& SY) override;
  void BeginPixelCapture(int32_t W, int32_t H, const TLumoraWebColor& ClearColor) override;
  void EndPixelCapture() override;
  void FillEllipse(float X, float Y, float W, float H, const TLumoraWebColor& Color) override;
  void DrawEllipse(float X, float Y, float W, float H, const TLumoraWebColor& Color,
                   float LineWidth) override;
  void DrawRect(float X, float Y, float W, float H, const TLumoraWebColor& Color, float LineWidth) override;
  void DrawLine(float X1, float Y1, float X2, float Y2, const TLumoraWebColor& Color, float LineWidth,
                uint8_t Dash) override;
  void DrawPolyline(const float* Coords, int32_t High, const TLumoraWebColor& Color,
                    float LineWidth) override;
  void BeginPath() override;
  void MoveTo(float X, float Y) override;
  void LineTo(float X, float Y) override;
  void CurveTo(float X1, float Y1, float X2, float Y2, float X3, float Y3) override;
  void ClosePath() override;
  void FillPath(const TLumoraWebColor& Color, uint8_t FillRule) override;
  void StrokePath(const TLumoraWebColor& Color, float LineWidth) override;
  void FillStrokePath(const TLumoraWebColor& FillColor, const TLumoraWebColor& StrokeColor, float LineWidth,
                      uint8_t FillRule) override;
  void DiscardPath() override;
  void ClipToPath(uint8_t FillRule) override;
  void FillPathLinearGradient(const TLumoraLinearGradientLayer* Layer, uint8_t FillRule) override;
  void FillPathRadialGradient(const TLumoraRadialGradientLayer* Layer, uint8_t FillRule) override;
  void StrokePathLinearGradient(const TLumoraLinearGradientLayer* Layer, float LineWidth) override;
  void StrokePathRadialGradient(const TLumoraRadialGradientLayer* Layer, float LineWidth) override;
  void ConcatTransform(float M11, float M12, float M21, float M22, float DX, float DY) override;
  void SetViewportSize(int32_t W, int32_t H) override;
  bool DrawingFailed() const override;

  // Diagnosis and tests: the draw-state count and base, the save count, and how many Cairo-level pushes the
  // current target holds.
  int32_t DrawStateCount() const { return Count_; }
  int32_t SaveCount() const { return SaveCount_; }
  int32_t TargetPushCount() const;

  // A rectangle snapped to device pixels: each edge times Scale rounded half to even, divided back.
  void SnapRect(float X, float Y, float W, float H, float& L, float& T, float& R, float& B) const;

 private:
  // okBoundedGroup: a group inside a clip of its own (cairo_save, clip, push), both undone at its pop.
  enum TOpKind : uint8_t { okClip, okGroup, okBoundedGroup, okMaskGroup, okMaskContent };
  struct TOp {
    TOpKind Kind;
    float Opacity;
    TCairoPatternPtr Mask;  // for okMaskGroup
    int32_t Entry = 0;      // for okMaskContent: the draw-state entry it was pushed as
  };
  struct TTarget {
    TCairoContextPtr Cr;                    // a reference of its own
    TCairoSurfacePtr Surface;               // image and pixel captures draw into their own surface
    cairo_matrix_t Base;                    // the context's own matrix when the frame began
    TLumoraMatrix Transform;                // the canvas transform, Scale included
    bool Singular = false;                  // Transform cannot be inverted: nothing is drawn
    double X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;  // the target's extent in the context's device space
    std::vector<TOp> Ops;
  };
  struct TPathCmd {
    uint8_t Op;  // 0 move, 1 line, 2 curve, 3 close
    float P[6];
  };
  struct TSavedTarget {
    TTarget* Target;
    int32_t SaveCount, Base, ViewportW, ViewportH;
    float Scale;
  };

  bool Ready() const { return Current_ && Current_->Cr && !Current_->Singular; }
  void StartTarget(TTarget& T, TCairoContextPtr Cr, const TLumoraMatrix& Transform);
  void FinishTarget(TTarget& T);
  void ApplyMatrix();
  void SetTransform(const TLumoraMatrix& M);
  void SetColor(const TLumoraWebColor& C);
  bool CanPushDrawState() const { return Current_ && Current_->Cr && Count_ < 256; }
  void PushDrawStateKind(uint8_t Kind);
  void PopDrawState();
  void PopAllDrawStates();
  void UndoOp(TTarget& T);
  // Pushes a clip to the path that AddPath builds (in user space) and records the entry; an empty clip when
  // the transform is singular.
  bool PushGeometryClip(const std::function<void()>& AddPath,
                        cairo_fill_rule_t Rule = CAIRO_FILL_RULE_WINDING);
  bool PushLayer(float Opacity);
  void AddRect(double X, double Y, double W, double H);
  void AddRoundRect(double X, double Y, double W, double H, const TLumoraBorderRadii& R);
  void AddSnappedRect(float X, float Y, float W, float H);
  bool GradientSource(const TLumoraGradientBase* Layer, TCairoPatternPtr Pattern);
  // Sets the pattern as the source when Cairo can draw it here: its matrix, seen from device space, is
  // finite and not so small a gradient or image that the rasteriser's fixed point overflows. Otherwise the
  // paint is refused (Refuse) and nothing is set.
  bool SetSourceChecked(cairo_pattern_t* Pattern);
  // The recorded path, a stroke of Width (0: a fill) included, lies within what Cairo can draw.
  bool PathFits(float Width);
  // A paint skipped because of its values: logged once per frame.
  void Refuse(const char* What);
  void FillWithPattern(float X, float Y, float W, float H, const TLumoraBorderRadii& R);
  bool FillRadialDirect(const TLumoraRadialGradientLayer* Layer, float X, float Y, float W, float H,
                        const TLumoraBorderRadii& R);
  // The start of every path operation: the first fill or clip after the path was built fixes its rule;
  // false when there is no path.
  bool ClosePathSink(uint8_t FillRule);
  bool ClosePathSink();
  // The path filled with the current source under its rule.
  void FillReplayedPath();
  void ReplayPath();
  void DropPath();
  void ApplyPathStroke(float Width);
  void EnsureFigure();
  // Borders.
  void DrawBordersCore(const TLumoraBorders& B, float X, float Y, float W, float H, bool Flag);
  void FillBorderRing(const TLumoraBorders& B, float X, float Y, float W, float H,
                      const TLumoraBorderSide& Side);
  bool AddBorderRing(const TLumoraBorders& B, float X, float Y, float W, float H, float F1, float F2);
  // Fills side Side (0 top, 1 right, 2 bottom, 3 left) of the ring as its own shape, the ring's pieces cut
  // along the corner diagonals (Diagonals: the outer corners, the inner corners and the diagonals' ends, four
  // points each). False, with nothing drawn, when the pieces cannot be made for this geometry.
  bool FillBorderSegments(const TLumoraBorders& B, float X, float Y, float W, float H, int Side,
                          const void* Diagonals);
  void DrawBorderSideLine(const TLumoraBorderSide& Side, float X1, float Y1, float X2, float Y2);
  void ApplyBorderStroke(const TLumoraBorderSide& Side, float Length);

  TTarget Window_;
  TTarget Surface_;
  TTarget ImageCapture_;
  TTarget Pixel_;
  TTarget* Current_ = nullptr;
  bool WindowOpen_ = false;
  bool SurfaceDrawing_ = false;
  TLumoraCairoSurface* DrawnSurface_ = nullptr;
  TSavedTarget SurfaceSaved_{};
  bool ImageCapturing_ = false;
  TSavedTarget ImageSaved_{};
  bool PixelFrameOpen_ = false;
  int32_t ViewportW_ = 800, ViewportH_ = 600;

  int32_t SaveCount_ = 0;
  int32_t SaveOverflow_ = 0;
  struct TSaveEntry {
    TLumoraMatrix Transform;
    int32_t Depth;
  };
  TSaveEntry Saves_[64];
  uint8_t Kinds_[256] = {};
  int32_t Count_ = 0;
  int32_t Base_ = 0;

  std::vector<TPathCmd> Path_;
  bool HasPath_ = false;
  bool SinkOpen_ = false;
  bool FigureOpen_ = false;
  bool MovePending_ = false;
  float LastMoveX_ = 0, LastMoveY_ = 0;
  cairo_fill_rule_t PathRule_ = CAIRO_FILL_RULE_WINDING;

  int BorderPass_ = 0;
  bool RefusalLogged_ = false;
  bool Failed_ = false;  // a target of this canvas has failed since the last frame began

  // Text.
  void EnsureText();
  void ReleaseText();
  void RefreshFamilies();
  // A layout of Text in Font without wrapping; small capitals applied when asked for. Laid out in the
  // measuring context, or in Context when one is given (the same glyph positions, other glyph rendering).
  TGObjectPtr<PangoLayout> MakeLayout(std::string_view Text, const TLumoraCairoFont& Font, bool SmallCaps,
                                      PangoContext* Context = nullptr);
  // The context text is drawn with on the current target: in a window frame the one with the window's font
  // options (the desktop's anti-aliasing and hinting), elsewhere the measuring context (greyscale).
  PangoContext* DrawingContext();
  // Takes the window context's font options for the frame beginning on DC: its target's, overridden by
  // the context's own; metrics unhinted and positions unrounded as in the measuring context.
  void ReadWindowTextOptions(cairo_t* DC);
  // Whether text in Font can be drawn at the current transform (FreeType takes at most kMaxFontPixels
  // pixels to the em); otherwise the text is refused (Refuse).
  bool TextFits(const TLumoraCairoFont& Font);
  void ShowLayout(PangoLayout* Layout, const TLumoraWebColor& Color, double X, double Top);
  // The outlines of Text's glyphs as the current path, the first baseline at (X, BaselineY); false (no
  // path) without a font, a target or text, or when the text does not fit the device (TextFits).
  bool TextOutline(std::string_view Text, TLumoraFontHandle Font, float X, float BaselineY);
  // Whether Text measures by shaping it in Font's face alone, and its width so.
  bool ShapesDirectly(const TLumoraCairoFont& Font, std::string_view Text) const;
  float ShapedWidth(const TLumoraCairoFont& Font, std::string_view Text);
  TGObjectPtr<PangoFontMap> FontMap_;
  TGObjectPtr<PangoContext> TextContext_;
  // Window frames: their font options, and a context with them when they differ from the measuring
  // context's (none otherwise).
  TCairoFontOptionsPtr WindowTextOptions_;
  TGObjectPtr<PangoContext> WindowTextContext_;
  THbBufferPtr ShapeBuffer_;          // reused by every direct shaping
  hb_language_t ShapeLanguage_ = {};  // the context's language
  bool LatinLanguage_ = false;        // the context's language is written in Latin script
  std::set<std::string> Families_;    // lower-case family names
  int FontGeneration_ = 0;            // the memory-font generation this canvas's font map has seen
};
