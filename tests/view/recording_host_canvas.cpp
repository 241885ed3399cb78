// The native host tests' canvas.
#include "tests/view/recording_host_canvas.h"

#include "base/strings.h"
#include "render/graphics/engine.h"

// Instead of painting, this canvas turns drawing calls into lines of text in Log, so a test can
// compare what the host drew and in which order. Coordinates, sizes and opacities are formatted
// here, which keeps the lines uniform. Images are objects with a size but no pixels, and the made,
// freed and live records show whether the host gives back what it took. Memory fonts go to a real
// canvas held in Fonts_, while the fonts made by CreateFont have metrics computed from their size
// alone.
std::string LogNum(double V) { return FloatToStr(V); }

namespace {

std::string Box(float X, float Y, float W, float H) {
  return LogNum(X) + " " + LogNum(Y) + " " + LogNum(W) + " " + LogNum(H);
}

// The result is empty without radii, so square boxes get no suffix. Otherwise it brings its own
// leading space and lists the corners clockwise from the top left, each as x,y.
std::string Radii(const TLumoraBorderRadii& R) {
  if (!R.HasRadii()) return "";
  return " r " + LogNum(R.TopLeftX) + "," + LogNum(R.TopLeftY) + " " + LogNum(R.TopRightX) + "," +
         LogNum(R.TopRightY) + " " + LogNum(R.BottomRightX) + "," + LogNum(R.BottomRightY) + " " +
         LogNum(R.BottomLeftX) + "," + LogNum(R.BottomLeftY);
}

std::string Color(const TLumoraWebColor& C) { return "#" + TLumoraWebColor::ToHex(C); }

}  // namespace

// Fonts_ is a working canvas, so registering a memory font below succeeds or fails on the real
// font data.
TRecordingHostCanvas::TRecordingHostCanvas() : Fonts_(CreateDefaultCanvas()) {}

// The destructor body runs before the members are destroyed, so Fonts_ still exists during this
// call.
TRecordingHostCanvas::~TRecordingHostCanvas() { ReleaseSharedFonts(); }

// The image is entered in LiveImages while the pointer still owns it; release then passes
// ownership to the caller, who ends it through FreeImage.
TLumoraImageHandle TRecordingHostCanvas::Keep(std::unique_ptr<TStandInImage> Image) {
  ++ImagesMade;
  LiveImages.insert(Image.get());
  return Image.release();
}

// Pixels are only checked for null and never read, and the last argument is ignored. Refused input
// returns before Keep, so it does not count in ImagesMade.
TLumoraImageHandle TRecordingHostCanvas::CreateImageFromRGBA(int32_t Width, int32_t Height,
                                                             const uint8_t* Pixels, int32_t) {
  if (Width <= 0 || Height <= 0 || !Pixels) return nullptr;
  auto image = std::make_unique<TStandInImage>();
  image->Width = Width;
  image->Height = Height;
  return Keep(std::move(image));
}

// The data is not parsed: any non-empty block gives a 300 by 150 image marked Svg, so malformed
// SVG is not refused here.
TLumoraImageHandle TRecordingHostCanvas::CreateSvgImage(const void* Data, int32_t Size) {
  if (!Data || Size <= 0) return nullptr;
  auto image = std::make_unique<TStandInImage>();
  image->Width = 300;
  image->Height = 150;
  image->Svg = true;
  return Keep(std::move(image));
}

TLumoraImageHandle TRecordingHostCanvas::LoadImageFile(const std::string& FileName) {
  Log.push_back("LoadImageFile " + FileName);  // the host never hands the canvas a file name
  return nullptr;
}

// Null is ignored and not counted. A handle missing from LiveImages leaves a line in Log, which
// makes an image released twice or never made here visible to the test.
void TRecordingHostCanvas::FreeImage(TLumoraImageHandle Image) {
  if (!Image) return;
  ++ImagesFreed;
  if (LiveImages.erase(Image) == 0) Log.push_back("FreeImage of an unknown image");
  delete Image;
}

// The cast yields null for a null handle and for an image of another class, and both report a size
// of 0 by 0.
void TRecordingHostCanvas::GetImageSize(TLumoraImageHandle Image, float& W, float& H) {
  const auto* image = dynamic_cast<const TStandInImage*>(Image);
  W = image ? static_cast<float>(image->Width) : 0;
  H = image ? static_cast<float>(image->Height) : 0;
}

// The real canvas decides and fills in Handle; the log line is written afterwards because its
// wording depends on the result.
bool TRecordingHostCanvas::AddMemoryFont(const void* Data, int32_t Size, uintptr_t& Handle) {
  const bool added = Fonts_->AddMemoryFont(Data, Size, Handle);
  Log.push_back(added ? "AddMemoryFont" : "AddMemoryFont refused");
  return added;
}

void TRecordingHostCanvas::RemoveMemoryFont(uintptr_t Handle) {
  Log.push_back("RemoveMemoryFont");
  Fonts_->RemoveMemoryFont(Handle);
}

// The line holds family, weight and style but not the size. The metrics follow from the size: 16
// gives ascent 16, descent 4 and height 20, so ascent and descent add up to the height.
TLumoraFontHandle TRecordingHostCanvas::CreateFont(const TLumoraFontDescription& Desc,
                                                   TLumoraFontMetrics& Metrics) {
  Log.push_back("CreateFont " + Desc.Family + " / " + std::to_string(Desc.Weight) + " " +
                std::to_string(Desc.Style));
  // The reset clears values left from an earlier use of the caller's struct, as the lines below
  // set only some of them.
  Metrics = TLumoraFontMetrics{};
  Metrics.FontSize = Desc.Size;
  Metrics.Height = Desc.Size * 1.25f;
  Metrics.Ascent = Desc.Size;
  Metrics.Descent = Desc.Size / 4;
  Metrics.Valid = true;
  // Each call makes a new object, even for the same description, and the caller returns it through
  // FreeFont.
  return new TLumoraFontObject();
}

void TRecordingHostCanvas::FreeFont(TLumoraFontHandle Font) { delete Font; }

// SaveDepth rises here and falls in RestoreState, so it is back at its starting value once the
// calls balance. Opacity and clip calls do not touch it.
void TRecordingHostCanvas::SaveState() {
  ++SaveDepth;
  Log.push_back("SaveState");
}
void TRecordingHostCanvas::RestoreState() {
  --SaveDepth;
  Log.push_back("RestoreState");
}
void TRecordingHostCanvas::PushOpacity(float Opacity) { Log.push_back("PushOpacity " + LogNum(Opacity)); }
void TRecordingHostCanvas::PopOpacity() { Log.push_back("PopOpacity"); }
void TRecordingHostCanvas::PushClipRect(const TLumoraPosition& B, const TLumoraBorderRadii& R) {
  Log.push_back("PushClipRect " + Box(B.X, B.Y, B.Width, B.Height) + Radii(R));
}
void TRecordingHostCanvas::FillRect(float X, float Y, float W, float H, const TLumoraWebColor& C) {
  Log.push_back("FillRect " + Box(X, Y, W, H) + " " + Color(C));
}
// Without radii the line differs from FillRect's only in its name, so a test can still tell which
// call the host chose.
void TRecordingHostCanvas::FillRoundRect(float X, float Y, float W, float H, const TLumoraBorderRadii& R,
                                         const TLumoraWebColor& C) {
  Log.push_back("FillRoundRect " + Box(X, Y, W, H) + Radii(R) + " " + Color(C));
}
// The gradient itself is not logged, here or in the radial and conic versions: a test sees where
// it was filled and with what corners, but not its colours.
void TRecordingHostCanvas::FillLinearGradient(float X, float Y, float W, float H, const TLumoraBorderRadii& R,
                                              const TLumoraLinearGradientLayer*) {
  Log.push_back("FillLinearGradient " + Box(X, Y, W, H) + Radii(R));
}
void TRecordingHostCanvas::FillRadialGradient(float X, float Y, float W, float H, const TLumoraBorderRadii& R,
                                              const TLumoraRadialGradientLayer*) {
  Log.push_back("FillRadialGradient " + Box(X, Y, W, H) + Radii(R));
}
void TRecordingHostCanvas::FillConicGradient(float X, float Y, float W, float H, const TLumoraBorderRadii& R,
                                             const TLumoraConicGradientLayer*) {
  Log.push_back("FillConicGradient " + Box(X, Y, W, H) + Radii(R));
}
// Border widths and colours stay out of the line; a true Flag adds " root".
void TRecordingHostCanvas::DrawBorders(const TLumoraBorders&, const TLumoraPosition& B, bool Flag) {
  Log.push_back("DrawBorders " + Box(B.X, B.Y, B.Width, B.Height) + (Flag ? " root" : ""));
}
// The text goes between the quotes unescaped, and the font handle is left out.
void TRecordingHostCanvas::DrawText(std::string_view Text, TLumoraFontHandle, const TLumoraWebColor& C,
                                    float X, float Y, float W, float H) {
  Log.push_back("DrawText \"" + std::string(Text) + "\" " + Box(X, Y, W, H) + " " + Color(C));
}
void TRecordingHostCanvas::DrawImage(TLumoraImageHandle, float X, float Y, float W, float H) {
  Log.push_back("DrawImage " + Box(X, Y, W, H));
}
// The origin and size of one tile come first, then after "over" the area to be covered.
void TRecordingHostCanvas::DrawImageTiled(TLumoraImageHandle, float OriginX, float OriginY, float TileW,
                                          float TileH, float AreaX, float AreaY, float AreaW, float AreaH) {
  Log.push_back("DrawImageTiled " + Box(OriginX, OriginY, TileW, TileH) + " over " +
                Box(AreaX, AreaY, AreaW, AreaH));
}
void TRecordingHostCanvas::FillEllipse(float X, float Y, float W, float H, const TLumoraWebColor& C) {
  Log.push_back("FillEllipse " + Box(X, Y, W, H) + " " + Color(C));
}
void TRecordingHostCanvas::DrawEllipse(float X, float Y, float W, float H, const TLumoraWebColor& C,
                                       float LineWidth) {
  Log.push_back("DrawEllipse " + Box(X, Y, W, H) + " " + Color(C) + " " + LogNum(LineWidth));
}
// Box is used here for the two end points, so its last two numbers are X2 and Y2, not a width and
// height.
void TRecordingHostCanvas::DrawLine(float X1, float Y1, float X2, float Y2, const TLumoraWebColor& C,
                                    float LineWidth, uint8_t Dash) {
  Log.push_back("DrawLine " + Box(X1, Y1, X2, Y2) + " " + Color(C) + " " + LogNum(LineWidth) + " " +
                std::to_string(Dash));
}
// The path calls keep no current point or shape; the path exists only as the order of its lines in
// Log.
void TRecordingHostCanvas::BeginPath() { Log.push_back("BeginPath"); }
void TRecordingHostCanvas::MoveTo(float X, float Y) {
  Log.push_back("MoveTo " + LogNum(X) + " " + LogNum(Y));
}
void TRecordingHostCanvas::LineTo(float X, float Y) {
  Log.push_back("LineTo " + LogNum(X) + " " + LogNum(Y));
}
void TRecordingHostCanvas::CurveTo(float X1, float Y1, float X2, float Y2, float X3, float Y3) {
  Log.push_back("CurveTo " + LogNum(X1) + " " + LogNum(Y1) + " " + LogNum(X2) + " " + LogNum(Y2) + " " +
                LogNum(X3) + " " + LogNum(Y3));
}
void TRecordingHostCanvas::ClosePath() { Log.push_back("ClosePath"); }
// The conversion writes the rule as a number; a uint8_t appended directly to a string would go in
// as a character.
void TRecordingHostCanvas::ClipToPath(uint8_t FillRule) {
  Log.push_back("ClipToPath " + std::to_string(FillRule));
}
// No matrix is kept, so coordinates logged after this line are the ones the host passed, not
// transformed ones.
void TRecordingHostCanvas::ConcatTransform(float M11, float M12, float M21, float M22, float DX, float DY) {
  Log.push_back("ConcatTransform " + LogNum(M11) + " " + LogNum(M12) + " " + LogNum(M21) + " " + LogNum(M22) +
                " " + LogNum(DX) + " " + LogNum(DY));
}
