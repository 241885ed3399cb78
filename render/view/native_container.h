// The engine's host on the program's canvas: fonts, text and drawing through a TLumoraCanvas, and the
// viewport, media features and notifications of the view that owns it.
//
// The view creates one per page view, gives it its canvas (not owned; it must outlive the container) and
// writes the client size, the colour scheme and the hooks. Images, imported stylesheets and @font-face
// loading are not served yet: LoadImage gives null, GetImageSize (0, 0) and ImportCss no text. Animations
// started through the host are kept as cursors (AnimationCursors) until stopped; the view advances them.
#pragma once

#include "render/dom/container.h"
#include "render/graphics/animated_image.h"
#include "render/graphics/canvas.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

class TLumoraNativeContainer : public TLumoraContainer {
 public:
  explicit TLumoraNativeContainer(TLumoraCanvas* Canvas);
  ~TLumoraNativeContainer() override;
  TLumoraCanvas* NativeCanvas() override { return Canvas_; }
  bool CaretVisible() override { return CaretShown; }

  TLumoraCanvas* Canvas() const { return Canvas_; }

  // Settings the view writes.
  float DefaultFontSize = 16.0f;
  std::string DefaultFontName = "serif";
  float ClientWidth = 1024.0f;  // CSS pixels
  float ClientHeight = 768.0f;
  uint8_t MediaType = mtScreen;
  TLumoraColorScheme ColorScheme = lcsAuto;
  // The blink phase of text-input carets (the view toggles it; the text controls read it).
  bool CaretShown = false;
  // The system's dark preference, asked when ColorScheme is lcsAuto; light without it.
  std::function<bool()> SystemDarkHook;
  // A link was clicked.
  std::function<void(TLumoraNativeContainer& Sender, TLumoraElement* Element, std::string_view Url)>
      AnchorClickHook;
  // An element was clicked; true stops the click from bubbling.
  std::function<bool(TLumoraNativeContainer& Sender, TLumoraElement* Element)> ElementClickHook;
  // The document's title changed.
  std::function<void(TLumoraNativeContainer& Sender)> CaptionChangedHook;

  const std::string& Caption() const { return Caption_; }
  const std::string& BaseUrl() const { return BaseUrl_; }
  const std::string& Cursor() const { return Cursor_; }
  // The running animations by handle.
  const std::map<TLumoraAnimationHandle, std::unique_ptr<TLumoraAnimationCursorBase>>& AnimationCursors()
      const {
    return Cursors_;
  }

  TLumoraFontHandle CreateFont(const TLumoraFontDescription& Description, TLumoraDocumentBase* Document,
                               TLumoraFontMetrics& Metrics) override;
  void DeleteFont(TLumoraFontHandle Font) override;
  void RemoveMemoryFont(TLumoraMemoryFontHandle Handle) override;
  float TextWidth(std::string_view Text, TLumoraFontHandle Font) override;
  void DrawText(TLumoraDrawContext Context, std::string_view Text, TLumoraFontHandle Font,
                const TLumoraWebColor& Color, const TLumoraPosition& Pos) override;
  float PtToPx(float Points) override;
  float GetDefaultFontSize() override { return DefaultFontSize; }
  std::string GetDefaultFontName() override { return DefaultFontName; }
  // Circle, disc and square bullets; image markers are not drawn yet.
  void DrawListMarker(TLumoraDrawContext Context, const TLumoraListMarker& Marker) override;
  TLumoraImageHandle LoadImage(std::string_view Src, std::string_view BaseUrl, bool SizeKnown) override;
  void GetImageSize(std::string_view Src, std::string_view BaseUrl, TLumoraSize& Size) override;
  void DrawImage(TLumoraDrawContext Context, const TLumoraBackgroundLayer& Layer, std::string_view Src,
                 std::string_view BaseUrl, TLumoraImageHandle Image, double AnimationTime) override;
  TLumoraAnimationHandle StartRasterAnimation(TLumoraElement* Owner, TLumoraAnimatedImage* Image) override;
  void StopImageAnimation(TLumoraAnimationHandle Handle) override;
  TLumoraAnimationHandle StartTimelineAnimation(TLumoraElement* Owner,
                                                std::unique_ptr<TLumoraSvgAnimTimeline> Timeline) override;
  void DrawSolidFill(TLumoraDrawContext Context, const TLumoraBackgroundLayer& Layer,
                     const TLumoraWebColor& Color) override;
  void DrawLinearGradient(TLumoraDrawContext Context, const TLumoraBackgroundLayer& Layer,
                          const TLumoraLinearGradientLayer& Gradient) override;
  void DrawRadialGradient(TLumoraDrawContext Context, const TLumoraBackgroundLayer& Layer,
                          const TLumoraRadialGradientLayer& Gradient) override;
  void DrawConicGradient(TLumoraDrawContext Context, const TLumoraBackgroundLayer& Layer,
                         const TLumoraConicGradientLayer& Gradient) override;
  void DrawBorders(TLumoraDrawContext Context, const TLumoraBorders& Borders, const TLumoraPosition& Pos,
                   bool IsRoot) override;
  void SetCaption(std::string_view Text) override;
  void SetBaseUrl(std::string_view Url) override { BaseUrl_ = Url; }
  void Link(TLumoraDocumentBase*, TLumoraElement*) override {}
  void OnAnchorClick(std::string_view Url, TLumoraElement* Element) override;
  bool OnElementClick(TLumoraElement* Element) override;
  void OnMouseEvent(TLumoraElement*, int32_t) override {}
  void SetCursor(std::string_view Cursor) override { Cursor_ = Cursor; }
  // Unicode case mapping: 1 capitalizes the first character of every word (after space, tab, LF, CR or FF,
  // or at the start), 2 upper-cases, 3 lower-cases.
  void TransformText(std::string& Text, uint8_t Transform) override;
  void ImportCss(std::string& Text, std::string_view Url, std::string& BaseUrl) override;
  void PushOpacity(float Opacity) override;
  void PopOpacity() override;
  void SetClip(const TLumoraPosition& Pos, const TLumoraBorderRadii& Radii) override;
  void DelClip() override;
  void SaveState() override;
  void RestoreState() override;
  void ApplyTransform(float M11, float M12, float M21, float M22, float DX, float DY) override;
  bool SupportsTransforms() override;
  void GetClientRect(TLumoraPosition& Pos) override;
  // The media type, the client size as viewport and device size, colour 8, colour index 0, monochrome 0,
  // resolution 96 and the colour scheme.
  void GetMediaFeatures(TLumoraMediaFeatures& Features) override;
  // "en" and no culture.
  void GetLanguage(std::string& Language, std::string& Culture) override;
  std::unique_ptr<TLumoraElement> CreateElement(std::string_view TagName,
                                                const std::vector<TLumoraHtmlAttribute>& Attributes,
                                                TLumoraDocumentBase* Document) override;
  void FillRect(TLumoraDrawContext Context, const TLumoraPosition& Pos,
                const TLumoraWebColor& Color) override;
  void DrawLine(TLumoraDrawContext Context, float X1, float Y1, float X2, float Y2,
                const TLumoraWebColor& Color, float Width, uint8_t Style) override;

 private:
  // Fills with Fill inside the layer's clip box.
  template <typename F>
  void InLayerClip(const TLumoraBackgroundLayer& Layer, F&& Fill);

  TLumoraCanvas* Canvas_;
  std::string Caption_;
  std::string BaseUrl_;
  std::string Cursor_;
  std::map<TLumoraAnimationHandle, std::unique_ptr<TLumoraAnimationCursorBase>> Cursors_;
};
