// The fixed-advance test host and the recording host.
#include "tests/support/engine/fake_host.h"

#include "base/strings.h"
#include "render/dom/element.h"
#include "render/graphics/encoding.h"

#include <charconv>

// Answers a layout and paint engine's questions with predictable values computed from the font
// size or looked up in tables that a test fills, so results don't depend on installed fonts, image
// files or a screen. What the engine asks for is counted or appended to public lists. Fonts,
// animated images and animation cursors are owned by maps here; the handles given out are the
// addresses of those objects, so a handle is good only until its delete or stop call. The drawing
// half paints nothing: each call becomes one line of text in Calls, in call order, which a test
// can compare with an expected list.
TFakeHost::TFakeHost() = default;

TFakeHost::~TFakeHost() = default;

float TFakeHost::Advance(uint32_t CodePoint, float Size) {
  // Tested before the width class, so a combining mark adds nothing to the character it belongs
  // to. At size 16 a code point therefore measures 0, 8 or 16.
  if (IsGraphemeExtend(CodePoint)) return 0;
  return CjkWidthClass(CodePoint) != 0 ? Size : Size / 2;
}

// Every metric is a fixed fraction of the size, which lets a test work out line boxes by hand:
// size 16 gives ascent 16, descent 4, height 20 (their sum) and x-height 8. Family, weight and
// style don't change the metrics.
TLumoraFontHandle TFakeHost::CreateFont(const TLumoraFontDescription& Description, TLumoraDocumentBase*,
                                        TLumoraFontMetrics& Metrics) {
  auto font = std::make_unique<TFakeFont>(Description);
  const float s = Description.Size;
  Metrics.Clear();
  Metrics.FontSize = s;
  Metrics.Ascent = s;
  Metrics.Descent = s / 4;
  Metrics.Height = s * 5 / 4;
  Metrics.XHeight = s / 2;
  Metrics.ChWidth = s / 2;
  Metrics.ComputeScriptShifts();
  Metrics.Valid = true;
  // Taken before the move below, which leaves font empty. The object itself stays where it is, so
  // the address remains valid as the key.
  TLumoraFontHandle handle = font.get();
  Fonts_.emplace(handle, std::move(font));
  ++FontsCreated;
  return handle;
}

void TFakeHost::DeleteFont(TLumoraFontHandle Font) {
  // Counts only handles that were still in the map, so deleting a font twice or passing an unknown
  // handle leaves FontsDeleted unchanged.
  if (Fonts_.erase(Font)) ++FontsDeleted;
}

float TFakeHost::TextWidth(std::string_view Text, TLumoraFontHandle Font) {
  // Both counters go up before the font lookup, so a measurement with an unknown font counts too,
  // though its width is 0.
  ++TextWidthCalls;
  TextWidthBytes += static_cast<int64_t>(Text.size());
  const auto it = Fonts_.find(Font);
  if (it == Fonts_.end()) return 0;
  const float size = it->second->Description.Size;
  double width = 0;
  // Positions are 1-based and Utf8NextCodePoint moves pos past the code point it returns, which is
  // what ends the loop. Three half-width code points at size 16 give 8 + 8 + 8 = 24; empty text
  // gives 0.
  for (size_t pos = 1; pos <= Text.size();) width += Advance(Utf8NextCodePoint(Text, pos), size);
  return static_cast<float>(width);
}

TLumoraImageHandle TFakeHost::LoadImage(std::string_view Src, std::string_view, bool) {
  // Each request is listed, repeated ones included, so a test can see whether a source was asked
  // for more than once.
  Loads.emplace_back(Src);
  return nullptr;
}

void TFakeHost::GetImageSize(std::string_view Src, std::string_view, TLumoraSize& Size) {
  const auto it = ImageSizes.find(Src);
  // A source the test did not list gets a default-constructed size rather than an error.
  Size = it == ImageSizes.end() ? TLumoraSize{} : it->second;
}

TLumoraAnimatedImage* TFakeHost::GetAnimatedImage(std::string_view Src, std::string_view) {
  if (!AnimatedSources.contains(Src)) return nullptr;
  // The first request inserts an empty entry, which is filled below; later requests for the same
  // source return the same object. Its two frames carry no picture.
  auto& image = AnimatedImages_[std::string(Src)];
  if (!image) {
    image = std::make_unique<TLumoraAnimatedImage>();
    image->AddFrame(nullptr, 100);
    image->AddFrame(nullptr, 100);
  }
  return image.get();
}

TLumoraAnimationHandle TFakeHost::StartRasterAnimation(TLumoraElement* Owner, TLumoraAnimatedImage* Image) {
  if (!Image) return 0;
  auto cursor = std::make_unique<TLumoraAnimationCursor>(Owner, Image, 0);
  // The cast to the base comes first because the handle is the base's address as an integer, and
  // that can differ from the address of the derived object. Code that turns the handle back into a
  // pointer must use the same base type.
  const auto handle =
      reinterpret_cast<TLumoraAnimationHandle>(static_cast<TLumoraAnimationCursorBase*>(cursor.get()));
  Cursors_.emplace(handle, std::move(cursor));
  Animations.push_back("start " + (Owner ? Owner->DebugDescription() : std::string("null")));
  return handle;
}

void TFakeHost::StopImageAnimation(TLumoraAnimationHandle Handle) {
  // Erasing destroys the cursor. A handle that is unknown, already stopped or 0 adds no entry, so
  // each "stop" stands for one animation that was running.
  if (Cursors_.erase(Handle)) Animations.emplace_back("stop");
}

void TFakeHost::Link(TLumoraDocumentBase*, TLumoraElement* Element) {
  Links.push_back(Element ? Element->DebugDescription() : std::string("null"));
}

void TFakeHost::OnAnchorClick(std::string_view Url, TLumoraElement*) {
  Clicks.push_back("anchor " + std::string(Url));
}

bool TFakeHost::OnElementClick(TLumoraElement* Element) {
  Clicks.push_back("element " + (Element ? Element->DebugDescription() : std::string("null")));
  // The click is recorded either way; the test chooses the answer through HandleClicks.
  return HandleClicks;
}

// 1 capitalizes, 2 is upper case and 3 lower case; any other value leaves the text as it is.
void TFakeHost::TransformText(std::string& Text, uint8_t Transform) {
  if (Transform == 2) {
    Text = UpperCase(Text);
  } else if (Transform == 3) {
    Text = LowerCase(Text);
  } else if (Transform == 1) {
    bool start = true;
    for (char& c : Text) {
      if (start && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      // Only these whitespace characters begin a new word, so "ab cd-ef" becomes "Ab Cd-ef". Bytes
      // of multi-byte UTF-8 characters fall outside a to z and pass through unchanged.
      start = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
    }
  }
}

void TFakeHost::ImportCss(std::string& Text, std::string_view Url, std::string& BaseUrl) {
  // Cleared first, so an unknown address yields an empty stylesheet; BaseUrl then keeps the
  // caller's value.
  Text.clear();
  if (auto it = Stylesheets.find(Url); it != Stylesheets.end()) {
    Text = it->second;
    BaseUrl = Url;
  }
}

void TFakeHost::GetMediaFeatures(TLumoraMediaFeatures& Features) {
  Features.Clear();
  Features.MediaType = mtScreen;
  // Read from the members at each call, so a test can change the viewport or colour scheme and ask
  // again. Viewport and device get the same size.
  Features.Width = Features.DeviceWidth = ClientWidth;
  Features.Height = Features.DeviceHeight = ClientHeight;
  Features.Color = 8;
  Features.Resolution = 96;
  Features.DarkColorScheme = DarkColorScheme;
}

void TFakeHost::GetLanguage(std::string& Language, std::string& Culture) {
  Language = "en";
  Culture.clear();
}

std::unique_ptr<TLumoraElement> TFakeHost::CreateElement(std::string_view,
                                                         const std::vector<TLumoraHtmlAttribute>&,
                                                         TLumoraDocumentBase*) {
  return nullptr;
}

namespace {

// The shortest text that reads back as the same float.
std::string Num(float V) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, V);
  // to_chars writes no terminating zero, so the end comes from r.ptr. 8 prints as "8" and 1.5 as
  // "1.5", without trailing zeros and whatever the locale.
  return std::string(buf, r.ptr);
}

// Position, then size: x 0, y 10, width 16, height 20 gives "0,10 16x20".
std::string Box(const TLumoraPosition& P) {
  return Num(P.X) + "," + Num(P.Y) + " " + Num(P.Width) + "x" + Num(P.Height);
}

std::string Hex(const TLumoraWebColor& C) { return "#" + TLumoraWebColor::ToHex(C); }

}  // namespace

// The font handle is left out, as it is an address that changes from run to run.
void TRecordingHost::DrawText(TLumoraDrawContext, std::string_view Text, TLumoraFontHandle,
                              const TLumoraWebColor& Color, const TLumoraPosition& Pos) {
  Calls.push_back("DrawText \"" + std::string(Text) + "\" " + Box(Pos) + " " + Hex(Color));
}

void TRecordingHost::DrawListMarker(TLumoraDrawContext, const TLumoraListMarker& Marker) {
  Calls.push_back("DrawListMarker " + std::to_string(Marker.MarkerType) + " " + std::to_string(Marker.Index) +
                  " " + Box(Marker.Pos) + " " + Hex(Marker.Color) + " \"" + Marker.Image + "\"");
}

void TRecordingHost::DrawImage(TLumoraDrawContext, const TLumoraBackgroundLayer& Layer, std::string_view Src,
                               std::string_view, TLumoraImageHandle, double AnimationTime) {
  // Narrowed to float so that Num prints the short form: 0.1 appears as "0.1".
  Calls.push_back("DrawImage \"" + std::string(Src) + "\" " + Box(Layer.ImageRect) + " " +
                  Num(static_cast<float>(AnimationTime)));
}

void TRecordingHost::DrawSolidFill(TLumoraDrawContext, const TLumoraBackgroundLayer& Layer,
                                   const TLumoraWebColor& Color) {
  // Both boxes are listed because the clip can be smaller than the border box.
  Calls.push_back("DrawSolidFill " + Box(Layer.BorderBox) + " clip " + Box(Layer.ClipBox) + " " + Hex(Color));
}

// As with the other two gradients, only the number of stops is recorded, not their colours or
// positions.
void TRecordingHost::DrawLinearGradient(TLumoraDrawContext, const TLumoraBackgroundLayer& Layer,
                                        const TLumoraLinearGradientLayer& Gradient) {
  Calls.push_back("DrawLinearGradient " + Box(Layer.BorderBox) + " stops " +
                  std::to_string(Gradient.Stops.size()));
}

void TRecordingHost::DrawRadialGradient(TLumoraDrawContext, const TLumoraBackgroundLayer& Layer,
                                        const TLumoraRadialGradientLayer& Gradient) {
  Calls.push_back("DrawRadialGradient " + Box(Layer.BorderBox) + " stops " +
                  std::to_string(Gradient.Stops.size()));
}

void TRecordingHost::DrawConicGradient(TLumoraDrawContext, const TLumoraBackgroundLayer& Layer,
                                       const TLumoraConicGradientLayer& Gradient) {
  Calls.push_back("DrawConicGradient " + Box(Layer.BorderBox) + " stops " +
                  std::to_string(Gradient.Stops.size()));
}

void TRecordingHost::DrawBorders(TLumoraDrawContext, const TLumoraBorders& Borders,
                                 const TLumoraPosition& Pos, bool IsRoot) {
  // Widths run left, top, right, bottom, which is not the CSS order. The last word is "root" or
  // "-".
  Calls.push_back("DrawBorders " + Box(Pos) + " widths " + Num(Borders.Left.Width) + "," +
                  Num(Borders.Top.Width) + "," + Num(Borders.Right.Width) + "," + Num(Borders.Bottom.Width) +
                  (IsRoot ? " root" : " -"));
  // Keeps the whole structure for checks the text line can't serve, such as colours; the entries
  // follow the order of the DrawBorders lines. The parameter hides the member of the same name,
  // hence this->.
  this->Borders.push_back(Borders);
}

void TRecordingHost::PushOpacity(float Opacity) { Calls.push_back("PushOpacity " + Num(Opacity)); }

void TRecordingHost::PopOpacity() { Calls.push_back("PopOpacity"); }

// Corner radii are dropped, so a rounded clip and a square one of the same box give the same line.
void TRecordingHost::SetClip(const TLumoraPosition& Pos, const TLumoraBorderRadii&) {
  Calls.push_back("SetClip " + Box(Pos));
}

void TRecordingHost::DelClip() { Calls.push_back("DelClip"); }

void TRecordingHost::SaveState() { Calls.push_back("SaveState"); }

void TRecordingHost::RestoreState() { Calls.push_back("RestoreState"); }

// The translation comes last: the identity matrix reads "1,0,0,1,0,0".
void TRecordingHost::ApplyTransform(float M11, float M12, float M21, float M22, float DX, float DY) {
  Calls.push_back("ApplyTransform " + Num(M11) + "," + Num(M12) + "," + Num(M21) + "," + Num(M22) + "," +
                  Num(DX) + "," + Num(DY));
}

void TRecordingHost::FillRect(TLumoraDrawContext, const TLumoraPosition& Pos, const TLumoraWebColor& Color) {
  Calls.push_back("FillRect " + Box(Pos) + " " + Hex(Color));
}

void TRecordingHost::DrawLine(TLumoraDrawContext, float X1, float Y1, float X2, float Y2,
                              const TLumoraWebColor& Color, float Width, uint8_t Style) {
  // Start point, end point, colour, width, then the style as a number.
  Calls.push_back("DrawLine " + Num(X1) + "," + Num(Y1) + " " + Num(X2) + "," + Num(Y2) + " " + Hex(Color) +
                  " " + Num(Width) + " " + std::to_string(Style));
}
