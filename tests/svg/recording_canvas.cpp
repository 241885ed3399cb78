// The recording canvas of the SVG back end tests.
#include "tests/svg/recording_canvas.h"

#include "render/graphics/stream.h"
#include "tests/svg/recording_renderer.h"

namespace {

// Turns drawing calls into lines of text appended to Log in call order, so that a test can compare
// strings instead of pixels. Beside the text it keeps counters of open layers, save depth, fonts
// and images, and a current matrix that ConcatTransform changes, SaveState and RestoreState stack,
// and GetDeviceTransform reads back. The measuring and transform queries and FreeImage leave no
// line in Log. The Refuse flags make image creation or capture fail on request, after the call has
// been logged.
struct TRecordedImage : TLumoraImage {};

std::string Rgba(const TLumoraWebColor& C) { return ColorText(C); }

}  // namespace

// The search from position 0 can match only at the start of a line. Longer names match too:
// "FillPath" also finds "FillPathLinearGradient ...", while "FillPath " with a space finds only
// solid fills. An empty prefix returns the whole log.
std::vector<std::string> LinesStarting(const std::vector<std::string>& Log, const std::string& Prefix) {
  std::vector<std::string> out;
  for (const std::string& l : Log)
    if (l.rfind(Prefix, 0) == 0) out.push_back(l);
  return out;
}

// Counts bytes, not characters, and ignores the font: "abc" is 30 wide at any size, and a two-byte
// UTF-8 letter is 20.
float TRecordingCanvas::MeasureText(std::string_view Text, TLumoraFontHandle) {
  return 10.0f * static_cast<float>(Text.size());
}

TLumoraFontHandle TRecordingCanvas::CreateFont(const TLumoraFontDescription& Desc,
                                               TLumoraFontMetrics& Metrics) {
  ++FontsMade;
  Log.push_back("CreateFont " + Desc.Family + " " + Num(Desc.Size) + " " + std::to_string(Desc.Weight) + " " +
                std::to_string(Desc.Style));
  // Clears whatever the caller's struct held, so fields not set below have their defaults.
  Metrics = TLumoraFontMetrics{};
  Metrics.FontSize = Desc.Size;
  // The line metrics do not follow Desc.Size: a font of size 20 still reports height 12 and ascent
  // 8.
  Metrics.Height = 12;
  Metrics.Ascent = 8;
  Metrics.Descent = 2;
  Metrics.XHeight = 5;
  Metrics.Valid = true;
  // Each call makes a new object, even for a description seen before; it lives until FreeFont
  // deletes it.
  return new TLumoraFontObject();
}

void TRecordingCanvas::FreeFont(TLumoraFontHandle Font) {
  Log.push_back("FreeFont");
  delete Font;
}

void TRecordingCanvas::SaveState() {
  ++SaveDepth;
  // Stores a copy, so later ConcatTransform calls change only the current matrix until the
  // matching RestoreState.
  SavedTransforms.push_back(Transform);
  Log.push_back("SaveState");
}
void TRecordingCanvas::RestoreState() {
  // Counts down even without a matching save, so a surplus restore shows as a negative depth,
  // while the check below keeps the empty stack from being popped.
  --SaveDepth;
  if (!SavedTransforms.empty()) {
    Transform = SavedTransforms.back();
    SavedTransforms.pop_back();
  }
  Log.push_back("RestoreState");
}
void TRecordingCanvas::PushOpacity(float Opacity) {
  // Opacity and mask layers share this counter; zero at the end means that pushes and pops were
  // equal in number, not that their kinds matched.
  ++Layers;
  Log.push_back("PushOpacity " + Num(Opacity));
}
// Starts with the same word as PushOpacity, so a search for that prefix counts both kinds;
// PopOpacity closes either.
void TRecordingCanvas::PushOpacityInDeviceBox(float Opacity, const TLumoraPosition& Box) {
  ++Layers;
  Log.push_back("PushOpacity " + Num(Opacity) + " within " + Num(Box.X) + " " + Num(Box.Y) + " " +
                Num(Box.Width) + " " + Num(Box.Height));
}
bool TRecordingCanvas::GetDeviceTransform(TLumoraMatrix& M) {
  // M is filled in even when the answer is false, so callers must go by the return value.
  M = Transform;
  return Measurable;
}
void TRecordingCanvas::PopOpacity() {
  --Layers;
  Log.push_back("PopOpacity");
}
void TRecordingCanvas::PushImageMask(TLumoraImageHandle, float X, float Y, float W, float H) {
  ++Layers;
  Log.push_back("PushImageMask " + Num(X) + " " + Num(Y) + " " + Num(W) + " " + Num(H));
}
void TRecordingCanvas::PopImageMask() {
  --Layers;
  Log.push_back("PopImageMask");
}
// The corner radii are not logged, so a rounded clip reads like a square one. Clips do not count
// in Layers; they are no layers of their own.
void TRecordingCanvas::PushClipRect(const TLumoraPosition& Box, const TLumoraBorderRadii&) {
  Log.push_back("PushClipRect " + Num(Box.X) + " " + Num(Box.Y) + " " + Num(Box.Width) + " " +
                Num(Box.Height));
}
void TRecordingCanvas::SetLineCapJoin(uint8_t Cap, uint8_t Join) {
  // std::to_string writes the uint8_t values as numbers; adding them to the string directly would
  // append raw characters.
  Log.push_back("SetLineCapJoin " + std::to_string(Cap) + " " + std::to_string(Join));
}
void TRecordingCanvas::SetDashPattern(const std::vector<float>& Dashes, float Offset) {
  std::string s = "SetDashPattern";
  // The slash keeps the offset apart from a list of any length: dashes 4 and 2 with offset 1 give
  // "SetDashPattern 4 2 / 1", and no dashes give "SetDashPattern / 1".
  for (float d : Dashes) s += " " + Num(d);
  Log.push_back(s + " / " + Num(Offset));
}
void TRecordingCanvas::ClearDashPattern() { Log.push_back("ClearDashPattern"); }
void TRecordingCanvas::MoveTo(float X, float Y) { Log.push_back("MoveTo " + Num(X) + " " + Num(Y)); }
void TRecordingCanvas::LineTo(float X, float Y) { Log.push_back("LineTo " + Num(X) + " " + Num(Y)); }
void TRecordingCanvas::CurveTo(float X1, float Y1, float X2, float Y2, float X3, float Y3) {
  Log.push_back("CurveTo " + Num(X1) + " " + Num(Y1) + " " + Num(X2) + " " + Num(Y2) + " " + Num(X3) + " " +
                Num(Y3));
}
void TRecordingCanvas::ClosePath() { Log.push_back("ClosePath"); }
void TRecordingCanvas::FillPath(const TLumoraWebColor& Color, uint8_t FillRule) {
  Log.push_back("FillPath " + Rgba(Color) + " " + std::to_string(FillRule));
}
void TRecordingCanvas::StrokePath(const TLumoraWebColor& Color, float LineWidth) {
  Log.push_back("StrokePath " + Rgba(Color) + " " + Num(LineWidth));
}
void TRecordingCanvas::FillStrokePath(const TLumoraWebColor& FillColor, const TLumoraWebColor& StrokeColor,
                                      float LineWidth, uint8_t FillRule) {
  Log.push_back("FillStrokePath " + Rgba(FillColor) + " " + Rgba(StrokeColor) + " " + Num(LineWidth) + " " +
                std::to_string(FillRule));
}
void TRecordingCanvas::DiscardPath() { Log.push_back("DiscardPath"); }
void TRecordingCanvas::ClipToPath(uint8_t FillRule) {
  Log.push_back("ClipToPath " + std::to_string(FillRule));
}

namespace {

// Each stop brings its own leading space, as in " 0:#FF0000FF 1:#0000FFFF", so a gradient without
// stops ends its line at the word "stops".
std::string Stops(const TLumoraGradientBase& G) {
  std::string s;
  for (const TLumoraColorPoint& p : G.Stops) s += " " + Num(p.Offset) + ":" + ColorText(p.Color);
  return s;
}

// Empty without a transform, so that plain gradients keep a short line; an identity matrix with
// HasTransform set is still written.
std::string BrushTransform(const TLumoraGradientBase& G) {
  if (!G.HasTransform) return "";
  const TLumoraMatrix& m = G.Transform;
  return " brush(" + Num(m.M11) + " " + Num(m.M12) + " " + Num(m.M21) + " " + Num(m.M22) + " " + Num(m.DX) +
         " " + Num(m.DY) + ")";
}

std::string Spread(const TLumoraGradientBase& G) {
  // Any spread other than repeat and reflect adds nothing to the line.
  return G.Spread == gsRepeat ? " repeat" : G.Spread == gsReflect ? " reflect" : "";
}

std::string Focus(const TLumoraRadialGradientLayer& L) {
  if (!L.HasFocus) return "";
  return " focus(" + Num(L.FocusX) + " " + Num(L.FocusY) + " " + Num(L.FocusRadius) + ")";
}

}  // namespace

// L must not be null. The optional parts stand in a fixed order, brush matrix before spread, and
// expected strings in tests depend on it.
void TRecordingCanvas::FillPathLinearGradient(const TLumoraLinearGradientLayer* L, uint8_t FillRule) {
  Log.push_back("FillPathLinearGradient " + Num(L->StartX) + " " + Num(L->StartY) + " " + Num(L->EndX) + " " +
                Num(L->EndY) + BrushTransform(*L) + Spread(*L) + " rule " + std::to_string(FillRule) +
                " stops" + Stops(*L));
}
void TRecordingCanvas::FillPathRadialGradient(const TLumoraRadialGradientLayer* L, uint8_t FillRule) {
  // The focus comes straight after the radii and before the brush matrix; it is left out when
  // HasFocus is false.
  Log.push_back("FillPathRadialGradient " + Num(L->CenterX) + " " + Num(L->CenterY) + " " + Num(L->RadiusX) +
                " " + Num(L->RadiusY) + Focus(*L) + BrushTransform(*L) + Spread(*L) + " rule " +
                std::to_string(FillRule) + " stops" + Stops(*L));
}
void TRecordingCanvas::StrokePathLinearGradient(const TLumoraLinearGradientLayer* L, float LineWidth) {
  Log.push_back("StrokePathLinearGradient " + Num(L->StartX) + " " + Num(L->StartY) + " " + Num(L->EndX) +
                " " + Num(L->EndY) + BrushTransform(*L) + Spread(*L) + " width " + Num(LineWidth) + " stops" +
                Stops(*L));
}
void TRecordingCanvas::StrokePathRadialGradient(const TLumoraRadialGradientLayer* L, float LineWidth) {
  Log.push_back("StrokePathRadialGradient " + Num(L->CenterX) + " " + Num(L->CenterY) + " " +
                Num(L->RadiusX) + " " + Num(L->RadiusY) + Focus(*L) + BrushTransform(*L) + Spread(*L) +
                " width " + Num(LineWidth) + " stops" + Stops(*L));
}
void TRecordingCanvas::ConcatTransform(float M11, float M12, float M21, float M22, float DX, float DY) {
  // The new matrix is the second operand. Matrix products depend on order, so swapping the two
  // would change what GetDeviceTransform reports after mixed scales and moves.
  Transform = MatrixMultiply(Transform, TLumoraMatrix{M11, M12, M21, M22, DX, DY});
  // Logs the arguments as given, not the accumulated product.
  Log.push_back("ConcatTransform " + Num(M11) + " " + Num(M12) + " " + Num(M21) + " " + Num(M22) + " " +
                Num(DX) + " " + Num(DY));
}
void TRecordingCanvas::DrawTextBaseline(std::string_view Text, TLumoraFontHandle, const TLumoraFontMetrics&,
                                        const TLumoraWebColor& Color, float X, float BaselineY) {
  Log.push_back("DrawTextBaseline '" + std::string(Text) + "' " + Rgba(Color) + " " + Num(X) + " " +
                Num(BaselineY));
}
void TRecordingCanvas::StrokeText(std::string_view Text, TLumoraFontHandle, const TLumoraFontMetrics&,
                                  const TLumoraWebColor& Color, float StrokeWidth, float X, float BaselineY) {
  Log.push_back("StrokeText '" + std::string(Text) + "' " + Rgba(Color) + " " + Num(StrokeWidth) + " " +
                Num(X) + " " + Num(BaselineY));
}
void TRecordingCanvas::DrawLine(float X1, float Y1, float X2, float Y2, const TLumoraWebColor& Color,
                                float LineWidth, uint8_t Dash) {
  Log.push_back("DrawLine " + Num(X1) + " " + Num(Y1) + " " + Num(X2) + " " + Num(Y2) + " " + Rgba(Color) +
                " " + Num(LineWidth) + " " + std::to_string(Dash));
}
// RefuseImages has no effect here: loading by file name gives an image whether or not the file
// exists.
TLumoraImageHandle TRecordingCanvas::LoadImageFile(const std::string& FileName) {
  Log.push_back("LoadImageFile " + FileName);
  ++ImagesMade;
  return new TRecordedImage();
}
TLumoraImageHandle TRecordingCanvas::LoadImageFromStream(TLumoraStream* Stream) {
  // A null stream is logged as -1, which tells it from an empty one, logged as 0.
  Log.push_back("LoadImageFromStream " + std::to_string(Stream ? Stream->Size() : -1));
  // A refused load is in the log but not in ImagesMade, which counts only handles given out.
  if (RefuseImages) return nullptr;
  ++ImagesMade;
  return new TRecordedImage();
}
// Only the size is logged; the data is never read, so invalid SVG gets an image as well.
TLumoraImageHandle TRecordingCanvas::CreateSvgImage(const void*, int32_t Size) {
  Log.push_back("CreateSvgImage " + std::to_string(Size));
  if (RefuseImages) return nullptr;
  ++ImagesMade;
  return new TRecordedImage();
}
void TRecordingCanvas::DrawImage(TLumoraImageHandle, float X, float Y, float W, float H) {
  Log.push_back("DrawImage " + Num(X) + " " + Num(Y) + " " + Num(W) + " " + Num(H));
}
void TRecordingCanvas::DrawImageTiled(TLumoraImageHandle, float OriginX, float OriginY, float TileW,
                                      float TileH, float AreaX, float AreaY, float AreaW, float AreaH) {
  Log.push_back("DrawImageTiled " + Num(OriginX) + " " + Num(OriginY) + " " + Num(TileW) + " " + Num(TileH) +
                " " + Num(AreaX) + " " + Num(AreaY) + " " + Num(AreaW) + " " + Num(AreaH));
}
void TRecordingCanvas::FreeImage(TLumoraImageHandle Image) {
  // Comparing this with ImagesMade shows whether images were left unfreed. A null handle would be
  // counted here too, although deleting it does nothing.
  ++ImagesFreed;
  delete Image;
}
bool TRecordingCanvas::BeginImageCapture(int32_t W, int32_t H) {
  Log.push_back("BeginImageCapture " + std::to_string(W) + " " + std::to_string(H));
  return !RefuseCapture;
}
TLumoraImageHandle TRecordingCanvas::EndImageCapture() {
  Log.push_back("EndImageCapture");
  // Works apart from RefuseCapture, so a test can let a capture begin and then yield no image.
  if (RefuseCaptureImage) return nullptr;
  ++ImagesMade;
  return new TRecordedImage();
}
// Stays 1 whatever Transform holds, so a ConcatTransform of scale 2 does not show here.
void TRecordingCanvas::GetTransformScale(float& SX, float& SY) { SX = SY = 1; }
