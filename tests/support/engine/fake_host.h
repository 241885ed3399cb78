// Hosts for rendering-engine tests: a host with exact, font-independent text measures, and a host that also
// records every drawing call as a line of text.
//
// TFakeHost: a font of size S has ascent S, descent S/4, line height 5S/4, x-height S/2; every code point
// advances S/2, except that CJK ideographs, kana, fullwidth forms and Hangul advance S and combining marks
// (grapheme extenders) advance 0. At the default 16 px a Latin letter is 8 px wide, so layout numbers in
// tests are exact binary fractions. Fonts belong to the host (DeleteFont frees one; the rest go with the
// host) and are counted.
#pragma once

#include "render/dom/container.h"
#include "render/graphics/canvas.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// The fake host's font: the description it was made for.
class TFakeFont : public TLumoraFontObject {
 public:
  explicit TFakeFont(const TLumoraFontDescription& Description) : Description(Description) {}
  TLumoraFontDescription Description;
};

class TFakeHost : public TLumoraContainer {
 public:
  TFakeHost();
  ~TFakeHost() override;

  float DefaultFontSize = 16;
  std::string DefaultFontName = "serif";
  float ClientWidth = 800;
  float ClientHeight = 600;
  bool DarkColorScheme = false;
  // The answer of OnElementClick.
  bool HandleClicks = false;

  // What the host was told.
  int32_t FontsCreated = 0;
  int32_t FontsDeleted = 0;
  int64_t TextWidthCalls = 0;
  int64_t TextWidthBytes = 0;  // bytes measured in all
  std::string Caption;
  std::string BaseUrl;
  std::string Cursor;
  std::vector<std::string> Clicks;  // "anchor URL" and "element DESCRIPTION" lines
  std::vector<std::string> Links;   // the description of every element reported with Link
  std::vector<std::string> Loads;   // every LoadImage source, in order
  // Pictures the host knows: their sizes, and which of them are animated (two frames each).
  std::map<std::string, TLumoraSize, std::less<>> ImageSizes;
  std::set<std::string, std::less<>> AnimatedSources;
  // "start OWNER" and "stop" lines of the animations started and stopped.
  std::vector<std::string> Animations;
  size_t RunningAnimations() const { return Cursors_.size(); }

  // The advance of one code point in a font of Size pixels.
  static float Advance(uint32_t CodePoint, float Size);

  TLumoraFontHandle CreateFont(const TLumoraFontDescription& Description, TLumoraDocumentBase* Document,
                               TLumoraFontMetrics& Metrics) override;
  void DeleteFont(TLumoraFontHandle Font) override;
  float TextWidth(std::string_view Text, TLumoraFontHandle Font) override;
  void DrawText(TLumoraDrawContext, std::string_view, TLumoraFontHandle, const TLumoraWebColor&,
                const TLumoraPosition&) override {}
  float PtToPx(float Points) override { return Points * 96 / 72; }
  float GetDefaultFontSize() override { return DefaultFontSize; }
  std::string GetDefaultFontName() override { return DefaultFontName; }
  void DrawListMarker(TLumoraDrawContext, const TLumoraListMarker&) override {}
  TLumoraImageHandle LoadImage(std::string_view Src, std::string_view, bool) override;
  // From ImageSizes; (0, 0) for others.
  void GetImageSize(std::string_view Src, std::string_view, TLumoraSize& Size) override;
  TLumoraAnimatedImage* GetAnimatedImage(std::string_view Src, std::string_view) override;
  // A frame cursor over the picture, kept until stopped; its address is the handle.
  TLumoraAnimationHandle StartRasterAnimation(TLumoraElement* Owner, TLumoraAnimatedImage* Image) override;
  void StopImageAnimation(TLumoraAnimationHandle Handle) override;
  void DrawImage(TLumoraDrawContext, const TLumoraBackgroundLayer&, std::string_view, std::string_view,
                 TLumoraImageHandle, double) override {}
  void DrawSolidFill(TLumoraDrawContext, const TLumoraBackgroundLayer&, const TLumoraWebColor&) override {}
  void DrawLinearGradient(TLumoraDrawContext, const TLumoraBackgroundLayer&,
                          const TLumoraLinearGradientLayer&) override {}
  void DrawRadialGradient(TLumoraDrawContext, const TLumoraBackgroundLayer&,
                          const TLumoraRadialGradientLayer&) override {}
  void DrawConicGradient(TLumoraDrawContext, const TLumoraBackgroundLayer&,
                         const TLumoraConicGradientLayer&) override {}
  void DrawBorders(TLumoraDrawContext, const TLumoraBorders&, const TLumoraPosition&, bool) override {}
  void SetCaption(std::string_view Text) override { Caption = Text; }
  void SetBaseUrl(std::string_view Url) override { BaseUrl = Url; }
  void Link(TLumoraDocumentBase*, TLumoraElement* Element) override;
  void OnAnchorClick(std::string_view Url, TLumoraElement* Element) override;
  bool OnElementClick(TLumoraElement* Element) override;
  void OnMouseEvent(TLumoraElement*, int32_t) override {}
  void SetCursor(std::string_view Name) override { Cursor = Name; }
  // ASCII case mapping only.
  void TransformText(std::string& Text, uint8_t Transform) override;
  // Serves the texts of Stylesheets by URL (BaseUrl becomes the URL); nothing for others.
  void ImportCss(std::string& Text, std::string_view Url, std::string& BaseUrl) override;
  std::map<std::string, std::string, std::less<>> Stylesheets;
  void SetClip(const TLumoraPosition&, const TLumoraBorderRadii&) override {}
  void DelClip() override {}
  void SaveState() override {}
  void RestoreState() override {}
  void ApplyTransform(float, float, float, float, float, float) override {}
  bool SupportsTransforms() override { return true; }
  void GetClientRect(TLumoraPosition& Pos) override {
    Pos = TLumoraPosition::Create(0, 0, ClientWidth, ClientHeight);
  }
  // Screen, the client size as viewport and device, colour 8, resolution 96, DarkColorScheme.
  void GetMediaFeatures(TLumoraMediaFeatures& Features) override;
  void GetLanguage(std::string& Language, std::string& Culture) override;
  std::unique_ptr<TLumoraElement> CreateElement(std::string_view, const std::vector<TLumoraHtmlAttribute>&,
                                                TLumoraDocumentBase*) override;

 private:
  std::map<TLumoraFontHandle, std::unique_ptr<TFakeFont>> Fonts_;
  std::map<std::string, std::unique_ptr<TLumoraAnimatedImage>, std::less<>> AnimatedImages_;
  std::map<TLumoraAnimationHandle, std::unique_ptr<TLumoraAnimationCursor>> Cursors_;
};

// A fake host that appends one line per drawing call to Calls, numbers in their shortest form:
//   DrawText "text" x,y wxh #RRGGBBAA          FillRect x,y wxh #RRGGBBAA
//   DrawLine x1,y1 x2,y2 #RRGGBBAA width style  DrawListMarker type index x,y wxh #RRGGBBAA "image"
//   DrawSolidFill x,y wxh clip x,y wxh #RRGGBBAA  DrawImage "src" x,y wxh time
//   DrawLinearGradient/DrawRadialGradient/DrawConicGradient x,y wxh stops N
//   DrawBorders x,y wxh widths l,t,r,b root|-
//   PushOpacity o  PopOpacity  SetClip x,y wxh  DelClip  SaveState  RestoreState  ApplyTransform a,b,c,d,e,f
// (#RRGGBBAA is TLumoraWebColor::ToHex, so a fully transparent colour shows six digits.) The border records
// themselves (styles, colours, radii) are kept whole in Borders, one per DrawBorders line.
class TRecordingHost : public TFakeHost {
 public:
  std::vector<std::string> Calls;
  std::vector<TLumoraBorders> Borders;

  void DrawText(TLumoraDrawContext, std::string_view Text, TLumoraFontHandle Font,
                const TLumoraWebColor& Color, const TLumoraPosition& Pos) override;
  void DrawListMarker(TLumoraDrawContext, const TLumoraListMarker& Marker) override;
  void DrawImage(TLumoraDrawContext, const TLumoraBackgroundLayer& Layer, std::string_view Src,
                 std::string_view, TLumoraImageHandle, double AnimationTime) override;
  void DrawSolidFill(TLumoraDrawContext, const TLumoraBackgroundLayer& Layer,
                     const TLumoraWebColor& Color) override;
  void DrawLinearGradient(TLumoraDrawContext, const TLumoraBackgroundLayer& Layer,
                          const TLumoraLinearGradientLayer& Gradient) override;
  void DrawRadialGradient(TLumoraDrawContext, const TLumoraBackgroundLayer& Layer,
                          const TLumoraRadialGradientLayer& Gradient) override;
  void DrawConicGradient(TLumoraDrawContext, const TLumoraBackgroundLayer& Layer,
                         const TLumoraConicGradientLayer& Gradient) override;
  void DrawBorders(TLumoraDrawContext, const TLumoraBorders& Borders, const TLumoraPosition& Pos,
                   bool IsRoot) override;
  void PushOpacity(float Opacity) override;
  void PopOpacity() override;
  void SetClip(const TLumoraPosition& Pos, const TLumoraBorderRadii& Radii) override;
  void DelClip() override;
  void SaveState() override;
  void RestoreState() override;
  void ApplyTransform(float M11, float M12, float M21, float M22, float DX, float DY) override;
  void FillRect(TLumoraDrawContext, const TLumoraPosition& Pos, const TLumoraWebColor& Color) override;
  void DrawLine(TLumoraDrawContext, float X1, float Y1, float X2, float Y2, const TLumoraWebColor& Color,
                float Width, uint8_t Style) override;
};
