// The native host's fonts, text, drawing and environment.
#include "render/view/native_container.h"

#include "render/dom/element.h"
#include "render/graphics/encoding.h"

#include <glib.h>

TLumoraNativeContainer::TLumoraNativeContainer(TLumoraCanvas* Canvas) : Canvas_(Canvas) {}

TLumoraNativeContainer::~TLumoraNativeContainer() = default;

TLumoraFontHandle TLumoraNativeContainer::CreateFont(const TLumoraFontDescription& Description,
                                                     TLumoraDocumentBase*, TLumoraFontMetrics& Metrics) {
  return Canvas_->CreateFont(Description, Metrics);
}

void TLumoraNativeContainer::DeleteFont(TLumoraFontHandle Font) { Canvas_->DeleteFont(Font); }

void TLumoraNativeContainer::RemoveMemoryFont(TLumoraMemoryFontHandle Handle) {
  Canvas_->RemoveMemoryFont(Handle);
}

float TLumoraNativeContainer::TextWidth(std::string_view Text, TLumoraFontHandle Font) {
  if (Text.empty() || !Font) return 0;
  return Canvas_->CachedTextWidth(Font, Text);
}

void TLumoraNativeContainer::DrawText(TLumoraDrawContext, std::string_view Text, TLumoraFontHandle Font,
                                      const TLumoraWebColor& Color, const TLumoraPosition& Pos) {
  Canvas_->DrawText(Text, Font, Color, Pos.X, Pos.Y, Pos.Width, Pos.Height);
}

float TLumoraNativeContainer::PtToPx(float Points) { return Canvas_->PointsToPixels(Points); }

void TLumoraNativeContainer::DrawListMarker(TLumoraDrawContext, const TLumoraListMarker& Marker) {
  const TLumoraPosition& p = Marker.Pos;
  switch (Marker.MarkerType) {
    case 1:  // circle
      Canvas_->DrawEllipse(p.X, p.Y, p.Width, p.Height, Marker.Color, 1.0f);
      break;
    case 2:  // disc
      Canvas_->FillEllipse(p.X, p.Y, p.Width, p.Height, Marker.Color);
      break;
    case 3:  // square
      Canvas_->FillRect(p.X, p.Y, p.Width, p.Height, Marker.Color);
      break;
    default:
      break;
  }
}

TLumoraImageHandle TLumoraNativeContainer::LoadImage(std::string_view, std::string_view, bool) {
  return nullptr;
}

void TLumoraNativeContainer::GetImageSize(std::string_view, std::string_view, TLumoraSize& Size) {
  Size = TLumoraSize{};
}

void TLumoraNativeContainer::DrawImage(TLumoraDrawContext, const TLumoraBackgroundLayer&, std::string_view,
                                       std::string_view, TLumoraImageHandle, double) {}

TLumoraAnimationHandle TLumoraNativeContainer::StartRasterAnimation(TLumoraElement* Owner,
                                                                    TLumoraAnimatedImage* Image) {
  if (!Image) return 0;
  auto cursor = std::make_unique<TLumoraAnimationCursor>(Owner, Image, AnimationClockMs());
  const auto handle = reinterpret_cast<TLumoraAnimationHandle>(cursor.get());
  Cursors_.emplace(handle, std::move(cursor));
  return handle;
}

void TLumoraNativeContainer::StopImageAnimation(TLumoraAnimationHandle Handle) { Cursors_.erase(Handle); }

TLumoraAnimationHandle TLumoraNativeContainer::StartTimelineAnimation(
    TLumoraElement* Owner, std::unique_ptr<TLumoraSvgAnimTimeline> Timeline) {
  if (!Timeline) return 0;
  auto cursor = std::make_unique<TLumoraTimedAnimationCursor>(Owner, AnimationClockMs(), std::move(Timeline));
  const auto handle = reinterpret_cast<TLumoraAnimationHandle>(cursor.get());
  Cursors_.emplace(handle, std::move(cursor));
  return handle;
}

template <typename F>
void TLumoraNativeContainer::InLayerClip(const TLumoraBackgroundLayer& Layer, F&& Fill) {
  Canvas_->SaveState();
  Canvas_->PushClipRect(Layer.ClipBox, TLumoraBorderRadii{});
  Fill(Layer.BorderBox);
  Canvas_->RestoreState();
}

void TLumoraNativeContainer::DrawSolidFill(TLumoraDrawContext, const TLumoraBackgroundLayer& Layer,
                                           const TLumoraWebColor& Color) {
  if (Color.A == 0) return;
  InLayerClip(Layer, [&](const TLumoraPosition& b) {
    Canvas_->FillRoundRect(b.X, b.Y, b.Width, b.Height, Layer.Radii, Color);
  });
}

void TLumoraNativeContainer::DrawLinearGradient(TLumoraDrawContext, const TLumoraBackgroundLayer& Layer,
                                                const TLumoraLinearGradientLayer& Gradient) {
  InLayerClip(Layer, [&](const TLumoraPosition& b) {
    Canvas_->FillLinearGradient(b.X, b.Y, b.Width, b.Height, Layer.Radii, &Gradient);
  });
}

void TLumoraNativeContainer::DrawRadialGradient(TLumoraDrawContext, const TLumoraBackgroundLayer& Layer,
                                                const TLumoraRadialGradientLayer& Gradient) {
  InLayerClip(Layer, [&](const TLumoraPosition& b) {
    Canvas_->FillRadialGradient(b.X, b.Y, b.Width, b.Height, Layer.Radii, &Gradient);
  });
}

void TLumoraNativeContainer::DrawConicGradient(TLumoraDrawContext, const TLumoraBackgroundLayer& Layer,
                                               const TLumoraConicGradientLayer& Gradient) {
  InLayerClip(Layer, [&](const TLumoraPosition& b) {
    Canvas_->FillConicGradient(b.X, b.Y, b.Width, b.Height, Layer.Radii, &Gradient);
  });
}

void TLumoraNativeContainer::DrawBorders(TLumoraDrawContext, const TLumoraBorders& Borders,
                                         const TLumoraPosition& Pos, bool) {
  Canvas_->DrawBorders(Borders, Pos);
}

void TLumoraNativeContainer::SetCaption(std::string_view Text) {
  Caption_ = Text;
  if (CaptionChangedHook) CaptionChangedHook(*this);
}

void TLumoraNativeContainer::OnAnchorClick(std::string_view Url, TLumoraElement* Element) {
  if (AnchorClickHook) AnchorClickHook(*this, Element, Url);
}

bool TLumoraNativeContainer::OnElementClick(TLumoraElement* Element) {
  return ElementClickHook ? ElementClickHook(*this, Element) : false;
}

namespace {

bool IsWordSeparator(uint32_t C) { return C == ' ' || C == '\t' || C == '\n' || C == '\r' || C == '\f'; }

// Text through one of glib's case mappings (Text is valid UTF-8).
std::string CaseMapped(const std::string& Text, gchar* (*Map)(const gchar*, gssize)) {
  gchar* mapped = Map(Text.data(), static_cast<gssize>(Text.size()));
  std::string result = mapped ? mapped : "";
  g_free(mapped);
  return result;
}

}  // namespace

void TLumoraNativeContainer::TransformText(std::string& Text, uint8_t Transform) {
  if (Transform < 1 || Transform > 3) return;
  const std::string valid = Utf8Sanitize(Text);
  if (Transform == 2) {
    Text = CaseMapped(valid, g_utf8_strup);
    return;
  }
  if (Transform == 3) {
    Text = CaseMapped(valid, g_utf8_strdown);
    return;
  }
  std::string out;
  out.reserve(valid.size());
  bool wordStart = true;
  for (size_t pos = 1; pos <= valid.size();) {
    uint32_t c = Utf8NextCodePoint(valid, pos);
    if (wordStart && c > 32) c = static_cast<uint32_t>(g_unichar_toupper(static_cast<gunichar>(c)));
    Utf8AppendCodePoint(out, c);
    wordStart = IsWordSeparator(c);
  }
  Text = std::move(out);
}

void TLumoraNativeContainer::ImportCss(std::string& Text, std::string_view, std::string&) { Text.clear(); }

void TLumoraNativeContainer::PushOpacity(float Opacity) { Canvas_->PushOpacity(Opacity); }

void TLumoraNativeContainer::PopOpacity() { Canvas_->PopOpacity(); }

void TLumoraNativeContainer::SetClip(const TLumoraPosition& Pos, const TLumoraBorderRadii& Radii) {
  Canvas_->SaveState();
  Canvas_->PushClipRect(Pos, Radii);
}

void TLumoraNativeContainer::DelClip() { Canvas_->RestoreState(); }

void TLumoraNativeContainer::SaveState() { Canvas_->SaveState(); }

void TLumoraNativeContainer::RestoreState() { Canvas_->RestoreState(); }

void TLumoraNativeContainer::ApplyTransform(float M11, float M12, float M21, float M22, float DX, float DY) {
  Canvas_->ConcatTransform(M11, M12, M21, M22, DX, DY);
}

bool TLumoraNativeContainer::SupportsTransforms() { return Canvas_->IsTransformSupported(); }

void TLumoraNativeContainer::GetClientRect(TLumoraPosition& Pos) {
  Pos = TLumoraPosition::Create(0, 0, ClientWidth, ClientHeight);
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
  Features.DarkColorScheme =
      ColorScheme == lcsDark || (ColorScheme == lcsAuto && SystemDarkHook && SystemDarkHook());
}

void TLumoraNativeContainer::GetLanguage(std::string& Language, std::string& Culture) {
  Language = "en";
  Culture.clear();
}

std::unique_ptr<TLumoraElement> TLumoraNativeContainer::CreateElement(
    std::string_view, const std::vector<TLumoraHtmlAttribute>&, TLumoraDocumentBase*) {
  return nullptr;
}

void TLumoraNativeContainer::FillRect(TLumoraDrawContext, const TLumoraPosition& Pos,
                                      const TLumoraWebColor& Color) {
  Canvas_->FillRect(Pos.X, Pos.Y, Pos.Width, Pos.Height, Color);
}

void TLumoraNativeContainer::DrawLine(TLumoraDrawContext, float X1, float Y1, float X2, float Y2,
                                      const TLumoraWebColor& Color, float Width, uint8_t Style) {
  Canvas_->DrawLine(X1, Y1, X2, Y2, Color, Width, Style);
}
