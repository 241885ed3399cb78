// The native host's painting, events, environment and stylesheet import.
#include "base/strings.h"
#include "render/dom/element.h"
#include "render/dom/url.h"
#include "render/svg/svg_renderer.h"
#include "render/view/native_container.h"

#include <algorithm>
#include <atomic>

namespace {

// Saves the canvas state for a scope and restores it however the scope is left.
class TCanvasStateScope {
 public:
  // Painting methods that clip create one of these before their first clip, so the clip goes with
  // the saved state on each way out, early returns included.
  explicit TCanvasStateScope(TLumoraCanvas& Canvas) : Canvas_(Canvas) { Canvas_.SaveState(); }
  ~TCanvasStateScope() { Canvas_.RestoreState(); }
  // A copy would restore the same saved state a second time and unbalance the canvas's stack.
  TCanvasStateScope(const TCanvasStateScope&) = delete;
  TCanvasStateScope& operator=(const TCanvasStateScope&) = delete;

 private:
  TLumoraCanvas& Canvas_;
};

// The control-point distance of a cubic Bézier quarter ellipse, as a fraction of its radius.
constexpr float kKappa = 0.5522848f;

// A path around Box with the corners rounded by Radii, clockwise from the end of the top-left corner.
void AddRoundedBoxPath(TLumoraCanvas& Canvas, const TLumoraPosition& Box, const TLumoraBorderRadii& R) {
  // r and b are the right and bottom edges. The radii are used as given: where two on one side add
  // up to more than that side, the straight edge between them would run backwards.
  const float x = Box.X, y = Box.Y, r = Box.X + Box.Width, b = Box.Y + Box.Height;
  Canvas.BeginPath();
  Canvas.MoveTo(x + R.TopLeftX, y);
  Canvas.LineTo(r - R.TopRightX, y);
  // Each control point lies kKappa of the radius from its end of the arc towards the corner. With
  // both radii 10 that is 5.52, so the points sit 4.48 short of the corner. A zero radius
  // collapses the curve into the corner itself.
  Canvas.CurveTo(r - R.TopRightX + R.TopRightX * kKappa, y, r, y + R.TopRightY - R.TopRightY * kKappa, r,
                 y + R.TopRightY);
  Canvas.LineTo(r, b - R.BottomRightY);
  Canvas.CurveTo(r, b - R.BottomRightY + R.BottomRightY * kKappa,
                 r - R.BottomRightX + R.BottomRightX * kKappa, b, r - R.BottomRightX, b);
  Canvas.LineTo(x + R.BottomLeftX, b);
  Canvas.CurveTo(x + R.BottomLeftX - R.BottomLeftX * kKappa, b, x, b - R.BottomLeftY + R.BottomLeftY * kKappa,
                 x, b - R.BottomLeftY);
  Canvas.LineTo(x, y + R.TopLeftY);
  Canvas.CurveTo(x, y + R.TopLeftY - R.TopLeftY * kKappa, x + R.TopLeftX - R.TopLeftX * kKappa, y,
                 x + R.TopLeftX, y);
  Canvas.ClosePath();
}

}  // namespace

// ---- Painting

void TLumoraNativeContainer::DrawListMarker(TLumoraDrawContext, const TLumoraListMarker& Marker) {
  const TLumoraPosition& p = Marker.Pos;
  if (!Marker.Image.empty()) {
    // An image that cannot be had falls through to the marker type below. One that loads ends the
    // method even when the box is empty, so a shape is never painted as well.
    if (TLumoraImageHandle image = GetImageHandle(Marker.Image, Marker.BaseUrl)) {
      if (p.Width > 0 && p.Height > 0) Canvas_->DrawImage(image, p.X, p.Y, p.Width, p.Height);
      return;
    }
  }
  // A box 12 wide and 20 high gives a shape of 12 by 12.
  const float size = std::min(p.Width, p.Height);
  switch (Marker.MarkerType) {
    case 0:  // none: no marker
      break;
    case 1:  // circle
      Canvas_->DrawEllipse(p.X, p.Y, size, size, Marker.Color, 1.0f);
      break;
    case 2:  // disc
      Canvas_->FillEllipse(p.X, p.Y, size, size, Marker.Color);
      break;
    case 3:  // square
      Canvas_->FillRect(p.X, p.Y, size, size, Marker.Color);
      break;
    default:  // a numbering the element could not format: the number in decimal
      // Index 3 is painted as "3."; without a font nothing is painted.
      if (Marker.Font)
        Canvas_->DrawText(IntToStr(Marker.Index) + ".", Marker.Font, Marker.Color, p.X, p.Y, p.Width,
                          p.Height);
      break;
  }
}

void TLumoraNativeContainer::DrawImage(TLumoraDrawContext, const TLumoraBackgroundLayer& Layer,
                                       std::string_view Src, std::string_view BaseUrl,
                                       TLumoraImageHandle Image, double AnimationTime) {
  // A handle from the caller is used as it is; only a null one is looked up by address, which may
  // load the image.
  if (!Image) Image = GetImageHandle(Src, BaseUrl);
  if (!Image) return;
  auto* renderer = static_cast<TLumoraSvgImageRenderer*>(Canvas_->GetImageSvgRenderer(Image));
  // The cast gives null for a missing renderer and for one of another kind, so other images skip
  // this step. The time has to be set before the drawing below for the picture to show that
  // moment.
  if (auto* svg = dynamic_cast<TLumoraSvgRendererBase*>(renderer)) svg->SetAnimationTime(AnimationTime);
  const TLumoraPosition& origin = Layer.ImageRect;
  // Written as negated comparisons so that a NaN size is turned away along with zero and negative
  // ones.
  if (!(origin.Width > 0) || !(origin.Height > 0)) return;
  const bool tileX = Layer.Repeat == brRepeat || Layer.Repeat == brRepeatX;
  const bool tileY = Layer.Repeat == brRepeat || Layer.Repeat == brRepeatY;
  TCanvasStateScope state(*Canvas_);
  Canvas_->PushClipRect(Layer.ClipBox, Layer.Radii);
  if (Layer.Radii.HasRadii()) {
    // The outline becomes the canvas's current path, which ClipToPath takes up next; no other path
    // may be begun in between.
    AddRoundedBoxPath(*Canvas_, Layer.ClipBox, Layer.Radii);
    Canvas_->ClipToPath(0);
  }
  if (!tileX && !tileY) {
    Canvas_->DrawImage(Image, origin.X, origin.Y, origin.Width, origin.Height);
    return;
  }
  // Tiles cover the clip box along a repeating axis and a single origin box along the other. With
  // brRepeatX, a clip box of 300 by 200 at 0,0 and an origin box of 50 by 40 at 10,20, the area is
  // 300 by 40 at 0,20: one row.
  TLumoraPosition area = Layer.ClipBox;
  if (!tileX) {
    area.X = origin.X;
    area.Width = origin.Width;
  }
  if (!tileY) {
    area.Y = origin.Y;
    area.Height = origin.Height;
  }
  // The origin box gives the tile size and the point the grid is aligned to; the area only says
  // how far the tiles reach.
  Canvas_->DrawImageTiled(Image, origin.X, origin.Y, origin.Width, origin.Height, area.X, area.Y, area.Width,
                          area.Height);
}

void TLumoraNativeContainer::DrawSolidFill(TLumoraDrawContext, const TLumoraBackgroundLayer& Layer,
                                           const TLumoraWebColor& Color) {
  if (Color.A == 0) return;
  TCanvasStateScope state(*Canvas_);
  Canvas_->PushClipRect(Layer.ClipBox, Layer.Radii);
  const TLumoraPosition& b = Layer.BorderBox;
  // The radii round the border box, while the clip pushed above limits the paint to the clip box.
  Canvas_->FillRoundRect(b.X, b.Y, b.Width, b.Height, Layer.Radii, Color);
}

void TLumoraNativeContainer::DrawLinearGradient(TLumoraDrawContext, const TLumoraBackgroundLayer& Layer,
                                                const TLumoraLinearGradientLayer& Gradient) {
  // Layer.Repeat is not consulted for gradients: the origin box is filled once.
  TCanvasStateScope state(*Canvas_);
  Canvas_->PushClipRect(Layer.ClipBox, Layer.Radii);
  const TLumoraPosition& o = Layer.ImageRect;
  Canvas_->FillLinearGradient(o.X, o.Y, o.Width, o.Height, Layer.Radii, &Gradient);
}

void TLumoraNativeContainer::DrawRadialGradient(TLumoraDrawContext, const TLumoraBackgroundLayer& Layer,
                                                const TLumoraRadialGradientLayer& Gradient) {
  TCanvasStateScope state(*Canvas_);
  Canvas_->PushClipRect(Layer.ClipBox, Layer.Radii);
  const TLumoraPosition& o = Layer.ImageRect;
  Canvas_->FillRadialGradient(o.X, o.Y, o.Width, o.Height, Layer.Radii, &Gradient);
}

void TLumoraNativeContainer::DrawConicGradient(TLumoraDrawContext, const TLumoraBackgroundLayer& Layer,
                                               const TLumoraConicGradientLayer& Gradient) {
  TCanvasStateScope state(*Canvas_);
  Canvas_->PushClipRect(Layer.ClipBox, Layer.Radii);
  const TLumoraPosition& o = Layer.ImageRect;
  Canvas_->FillConicGradient(o.X, o.Y, o.Width, o.Height, Layer.Radii, &Gradient);
}

void TLumoraNativeContainer::DrawBorders(TLumoraDrawContext, const TLumoraBorders& Borders,
                                         const TLumoraPosition& Pos, bool IsRoot) {
  Canvas_->DrawBorders(Borders, Pos, IsRoot);
}

void TLumoraNativeContainer::FillRect(TLumoraDrawContext, const TLumoraPosition& Pos,
                                      const TLumoraWebColor& Color) {
  Canvas_->FillRect(Pos.X, Pos.Y, Pos.Width, Pos.Height, Color);
}

void TLumoraNativeContainer::DrawLine(TLumoraDrawContext, float X1, float Y1, float X2, float Y2,
                                      const TLumoraWebColor& Color, float Width, uint8_t Style) {
  Canvas_->DrawLine(X1, Y1, X2, Y2, Color, Width, Style);
}

void TLumoraNativeContainer::PushOpacity(float Opacity) { Canvas_->PushOpacity(Opacity); }

void TLumoraNativeContainer::PopOpacity() { Canvas_->PopOpacity(); }

void TLumoraNativeContainer::SetClip(const TLumoraPosition& Pos, const TLumoraBorderRadii& Radii) {
  // The clip is removed by restoring this state, so each SetClip needs its own DelClip, in nested
  // order with SaveState and RestoreState, which use the same canvas stack.
  Canvas_->SaveState();
  Canvas_->PushClipRect(Pos, Radii);
}

void TLumoraNativeContainer::DelClip() { Canvas_->RestoreState(); }

void TLumoraNativeContainer::SaveState() { Canvas_->SaveState(); }

void TLumoraNativeContainer::RestoreState() { Canvas_->RestoreState(); }

void TLumoraNativeContainer::ApplyTransform(float M11, float M12, float M21, float M22, float DX, float DY) {
  // Combines with the transform already in force, so callers bracket it with SaveState and
  // RestoreState to confine it.
  Canvas_->ConcatTransform(M11, M12, M21, M22, DX, DY);
}

bool TLumoraNativeContainer::SupportsTransforms() { return Canvas_->IsTransformSupported(); }

// ---- Events

void TLumoraNativeContainer::SetCaption(std::string_view Text) {
  // Stored before the hook runs, so a hook that reads Caption() gets the new title. The hook is
  // called even when the text has not changed.
  Caption_ = Text;
  if (CaptionChangedHook) CaptionChangedHook(*this);
}

void TLumoraNativeContainer::OnAnchorClick(std::string_view Url, TLumoraElement* Element) {
  if (AnchorClickHook) AnchorClickHook(*this, Element, Url);
}

bool TLumoraNativeContainer::OnElementClick(TLumoraElement* Element) {
  // Without a hook the click counts as not handled.
  return ElementClickHook ? ElementClickHook(*this, Element) : false;
}

// ---- Environment

void TLumoraNativeContainer::GetClientRect(TLumoraPosition& Pos) {
  Pos = TLumoraPosition::Create(0, 0, ClientWidth, ClientHeight);
}

bool TLumoraNativeContainer::IsDarkWindowColor(uint8_t Red, uint8_t Green, uint8_t Blue) {
  // The weights add up to 1, so a grey is judged by its own level: 127 gives 0.498 and is dark,
  // 128 gives 0.502 and is not. Pure green, at 0.7152, is light; pure red, at 0.2126, is dark.
  return (0.2126 * Red + 0.7152 * Green + 0.0722 * Blue) / 255 < 0.5;
}

namespace {
// One query for the whole program, shared by all containers; atomic because it may be read on one
// thread while another replaces it.
std::atomic<bool (*)()> gSystemDarkModeQuery{nullptr};
}  // namespace

bool TLumoraNativeContainer::IsSystemDarkMode() {
  // Loaded once into a local, so a query removed between the test and the call cannot turn into a
  // call through null. Acquire pairs with the release store in SetSystemDarkModeQuery, making what
  // the installer wrote beforehand visible here.
  bool (*query)() = gSystemDarkModeQuery.load(std::memory_order_acquire);
  return query && query();
}

void TLumoraNativeContainer::SetSystemDarkModeQuery(bool (*Query)()) {
  gSystemDarkModeQuery.store(Query, std::memory_order_release);
}

void TLumoraNativeContainer::GetMediaFeatures(TLumoraMediaFeatures& Features) {
  Features.Clear();
  Features.MediaType = MediaType;
  Features.Width = Features.DeviceWidth = ClientWidth;
  Features.Height = Features.DeviceHeight = ClientHeight;
  Features.Color = 8;
  Features.ColorIndex = 0;
  Features.Monochrome = 0;
  Features.Resolution = 96;
  // The system is asked only under lcsAuto; an explicit scheme decides without it.
  Features.DarkColorScheme = ColorScheme == lcsDark || (ColorScheme == lcsAuto && IsSystemDarkMode());
}

void TLumoraNativeContainer::GetLanguage(std::string& Language, std::string& Culture) {
  Language = "en";
  Culture.clear();
}

std::unique_ptr<TLumoraElement> TLumoraNativeContainer::CreateElement(
    std::string_view, const std::vector<TLumoraHtmlAttribute>&, TLumoraDocumentBase*) {
  return nullptr;
}

// ---- Stylesheet import

void TLumoraNativeContainer::ImportCss(std::string& Text, std::string_view Url, std::string& BaseUrl) {
  // BaseUrl is both input and output: it must be resolved against here, before it is overwritten.
  // The resolved form is the cache key, so different spellings that resolve alike share one entry.
  const std::string full = ResolveResourceUrl(Url, BaseUrl);
  if (const auto it = CssCache_.find(full); it != CssCache_.end()) {
    Text = it->second.Text;
    BaseUrl = it->second.BaseUrl;
    return;
  }
  TBytes data;
  if (HasRemoteScheme(full)) {
    // Cleared first, so a missing hook or a failed fetch leaves an empty text and BaseUrl as the
    // caller gave it.
    Text.clear();
    if (!FetchUrlHook) return;
    if (FetchViaHook(full, data)) {
      Text = StylesheetTextFromBytes(data);
      TLumoraUrl url, base;
      ParseUrl(url, full);
      // Only scheme, authority and directory go into the new base; the sheet's file name, query
      // and fragment are dropped.
      BuildUrl(base, url.Scheme, url.Authority, UrlDirectory(url.Path), "", "");
      BaseUrl = base.FullText;
    }
    // An empty result is not remembered, so the next import fetches again.
    if (!Text.empty()) CssCache_[full] = {Text, BaseUrl};
    return;
  }
  if (!ReadLocalResourceFile(full, data)) {
    Text.clear();
    return;
  }
  Text = StylesheetTextFromBytes(data);
  const size_t slash = full.rfind('/');
  // The slash is kept, so "styles/main.css" gives "styles/"; a bare "main.css" gives "./".
  BaseUrl = slash == std::string::npos ? "./" : full.substr(0, slash + 1);
  // Reached only after a successful read, so an empty local file is cached while a failed read is
  // tried again.
  CssCache_[full] = {Text, BaseUrl};
}
