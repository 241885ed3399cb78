// The host of the rendering engine: every font, text measure, drawing call, image, fetched stylesheet and
// fact about the viewport the engine needs goes through a TLumoraContainer.
//
// The engine never draws, loads or measures by itself. The document keeps the container it was created
// with and the element kinds, the style computation and layout call it; the views library implements it on
// the canvas (TLumoraNativeContainer), the tests with fixed-advance fakes.
//
// Contract: operations declared pure must be given by every host. The others have neutral bodies (nothing,
// false, null, 0). Failures show as results (null handles, zero sizes, empty text), never as exceptions.
// Lengths are CSS pixels at 96 per inch; positions are in document coordinates exactly as the painter
// computes them (the host applies scrolling and device scale). Text is UTF-8. Font and image handles are
// made by the host; the engine never frees an image handle, and only the document's font cache creates and
// deletes fonts. Drawing operations take the drawing context the document's paint call was given, passed
// through untouched.
#pragma once

#include "render/css/background.h"
#include "render/css/media_query.h"
#include "render/dom/html_attribute.h"
#include "render/graphics/animated_image.h"
#include "render/graphics/borders.h"
#include "render/graphics/font_description.h"
#include "render/graphics/gradient_layer.h"
#include "render/graphics/image_handle.h"
#include "render/graphics/types.h"
#include "render/graphics/web_color.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TLumoraCanvas;
class TLumoraDocumentBase;
class TLumoraElement;
class TLumoraFontObject;
using TLumoraFontHandle = TLumoraFontObject*;

// The host's drawing context: whatever the document's paint call was given.
using TLumoraDrawContext = void*;
// A running animation started through the host; 0 is none.
using TLumoraAnimationHandle = uintptr_t;
// A font registered from memory (an @font-face source) by the host; 0 is none.
using TLumoraMemoryFontHandle = uintptr_t;

struct TLumoraSize {
  float Width = 0;
  float Height = 0;
};

// A list-item marker for the host to paint.
struct TLumoraListMarker {
  std::string Image;       // the list-style-image URL; empty for none
  std::string BaseUrl;     // what Image is resolved against
  uint8_t MarkerType = 0;  // list-style-type: 0 none, 1 circle, 2 disc, 3 square, 4 and up numbered
  TLumoraWebColor Color;   // the element's text colour
  TLumoraPosition Pos;     // the marker box
  int32_t Index = -1;      // the item number; -1 for bullets
  TLumoraFontHandle Font = nullptr;
};

// Receives the pieces of SplitText in order.
using TLumoraTextPieceCallback = std::function<void(std::string_view Piece, bool IsSpace)>;

class TLumoraContainer {
 public:
  TLumoraContainer() = default;
  virtual ~TLumoraContainer();
  TLumoraContainer(const TLumoraContainer&) = delete;
  TLumoraContainer& operator=(const TLumoraContainer&) = delete;

  // A font for a description with a size above 0, its metrics filled. Document is the asking document
  // (its @font-face rules apply).
  virtual TLumoraFontHandle CreateFont(const TLumoraFontDescription& Description,
                                       TLumoraDocumentBase* Document, TLumoraFontMetrics& Metrics) = 0;
  // Releases a font made by CreateFont (once per font, when the document is freed).
  virtual void DeleteFont(TLumoraFontHandle Font) = 0;
  // Releases a font the host registered from memory for an @font-face rule.
  virtual void RemoveMemoryFont(TLumoraMemoryFontHandle Handle);
  // The advance width of Text in Font; 0 for the empty text.
  virtual float TextWidth(std::string_view Text, TLumoraFontHandle Font) = 0;
  // Draws Text as one line into Pos, from its top-left corner.
  virtual void DrawText(TLumoraDrawContext Context, std::string_view Text, TLumoraFontHandle Font,
                        const TLumoraWebColor& Color, const TLumoraPosition& Pos) = 0;
  virtual float PtToPx(float Points) = 0;
  // The font size and family used where the document sets none.
  virtual float GetDefaultFontSize() = 0;
  virtual std::string GetDefaultFontName() = 0;
  // Paints a bullet (circle, disc, square) or an image marker into Marker.Pos; the engine draws numbered
  // markers itself.
  virtual void DrawListMarker(TLumoraDrawContext Context, const TLumoraListMarker& Marker) = 0;
  // Starts or finds the image of Src resolved against BaseUrl; null while there is none. SizeKnown: the
  // caller already knows the size it will draw at.
  virtual TLumoraImageHandle LoadImage(std::string_view Src, std::string_view BaseUrl, bool SizeKnown) = 0;
  // The intrinsic size; (0, 0) when not available.
  virtual void GetImageSize(std::string_view Src, std::string_view BaseUrl, TLumoraSize& Size) = 0;
  // The size, plus an intrinsic aspect ratio when the image has one of its own (SVG); returns HasRatio.
  // The base reports GetImageSize and no ratio.
  virtual bool GetImageInfo(std::string_view Src, std::string_view BaseUrl, TLumoraSize& Size, bool& HasRatio,
                            float& Ratio);
  // Paints an image layer (stretched or tiled as the layer says, clipped to its clip box and radii). Image
  // null: look it up by Src. AnimationTime: seconds of an SVG picture's timeline.
  virtual void DrawImage(TLumoraDrawContext Context, const TLumoraBackgroundLayer& Layer,
                         std::string_view Src, std::string_view BaseUrl, TLumoraImageHandle Image,
                         double AnimationTime) = 0;
  // The animated picture (GIF, APNG, animated WebP) behind Src, owned by the host; null for other images.
  virtual TLumoraAnimatedImage* GetAnimatedImage(std::string_view Src, std::string_view BaseUrl);
  // Runs an animated picture for Owner until StopImageAnimation; 0 when the host does not animate. A
  // non-zero handle of either start operation is the address of the host's TLumoraAnimationCursorBase for
  // it (a frame cursor or a timed cursor), valid until stopped: pictures read the frame or time due from it.
  virtual TLumoraAnimationHandle StartRasterAnimation(TLumoraElement* Owner, TLumoraAnimatedImage* Image);
  // Stops an animation started by StartRasterAnimation or StartTimelineAnimation; 0 is ignored.
  virtual void StopImageAnimation(TLumoraAnimationHandle Handle);
  // Takes over an SVG picture's timeline and runs it for Owner; the base frees it and returns 0.
  virtual TLumoraAnimationHandle StartTimelineAnimation(TLumoraElement* Owner,
                                                        std::unique_ptr<TLumoraSvgAnimTimeline> Timeline);
  // A new timeline of Src's animations when it is an animated SVG picture; null otherwise.
  virtual std::unique_ptr<TLumoraSvgAnimTimeline> GetSvgTimeline(std::string_view Src,
                                                                 std::string_view BaseUrl);
  // Fills the layer's border box with its radii inside its clip box; a colour with alpha 0 paints nothing.
  virtual void DrawSolidFill(TLumoraDrawContext Context, const TLumoraBackgroundLayer& Layer,
                             const TLumoraWebColor& Color) = 0;
  // Fill the layer's area with a gradient, clipped as DrawSolidFill.
  virtual void DrawLinearGradient(TLumoraDrawContext Context, const TLumoraBackgroundLayer& Layer,
                                  const TLumoraLinearGradientLayer& Gradient) = 0;
  virtual void DrawRadialGradient(TLumoraDrawContext Context, const TLumoraBackgroundLayer& Layer,
                                  const TLumoraRadialGradientLayer& Gradient) = 0;
  virtual void DrawConicGradient(TLumoraDrawContext Context, const TLumoraBackgroundLayer& Layer,
                                 const TLumoraConicGradientLayer& Gradient) = 0;
  // Paints the four sides around Pos (the border box).
  virtual void DrawBorders(TLumoraDrawContext Context, const TLumoraBorders& Borders,
                           const TLumoraPosition& Pos, bool IsRoot) = 0;
  // The document title.
  virtual void SetCaption(std::string_view Text) = 0;
  // The href of a base element; later relative URLs resolve against it.
  virtual void SetBaseUrl(std::string_view Url) = 0;
  // A link element that is not a stylesheet.
  virtual void Link(TLumoraDocumentBase* Document, TLumoraElement* Element) = 0;
  // A click on a link.
  virtual void OnAnchorClick(std::string_view Url, TLumoraElement* Element) = 0;
  // A click reached Element; true when the host handled it (the click stops bubbling).
  virtual bool OnElementClick(TLumoraElement* Element);
  // Mouse notifications; Event is passed through from the document.
  virtual void OnMouseEvent(TLumoraElement* Element, int32_t Event) = 0;
  // The computed cursor under the mouse.
  virtual void SetCursor(std::string_view Cursor) = 0;
  // text-transform in place: 1 capitalize, 2 uppercase, 3 lowercase; other codes leave Text alone.
  virtual void TransformText(std::string& Text, uint8_t Transform) = 0;
  // Fetches the stylesheet at Url (resolved against BaseUrl) into Text, and sets BaseUrl to the sheet's own
  // address; Text stays empty when it cannot be had.
  virtual void ImportCss(std::string& Text, std::string_view Url, std::string& BaseUrl) = 0;
  // Starts and ends a group painted with Opacity.
  virtual void PushOpacity(float Opacity);
  virtual void PopOpacity();
  // Saves the drawing state, then clips to the rounded rectangle; DelClip restores it.
  virtual void SetClip(const TLumoraPosition& Pos, const TLumoraBorderRadii& Radii) = 0;
  virtual void DelClip() = 0;
  virtual void SaveState() = 0;
  virtual void RestoreState() = 0;
  // Multiplies the current transform (the given matrix applies first).
  virtual void ApplyTransform(float M11, float M12, float M21, float M22, float DX, float DY) = 0;
  // False makes the painter ignore transform.
  virtual bool SupportsTransforms() = 0;
  // The viewport: (0, 0, client width, client height).
  virtual void GetClientRect(TLumoraPosition& Pos) = 0;
  virtual void GetMediaFeatures(TLumoraMediaFeatures& Features) = 0;
  virtual void GetLanguage(std::string& Language, std::string& Culture) = 0;
  // A host-made element for a tag; null lets the document make its own kind.
  virtual std::unique_ptr<TLumoraElement> CreateElement(std::string_view TagName,
                                                        const std::vector<TLumoraHtmlAttribute>& Attributes,
                                                        TLumoraDocumentBase* Document) = 0;
  // A plain rectangle (selection highlight, parts of form controls).
  virtual void FillRect(TLumoraDrawContext Context, const TLumoraPosition& Pos, const TLumoraWebColor& Color);
  // A straight line with a dash style (text decorations).
  virtual void DrawLine(TLumoraDrawContext Context, float X1, float Y1, float X2, float Y2,
                        const TLumoraWebColor& Color, float Width, uint8_t Style);

  // ---- Form controls
  // The canvas the form controls paint on directly (the program's own host has one); null for every other
  // host, whose controls then paint only their CSS background and borders.
  virtual TLumoraCanvas* NativeCanvas() { return nullptr; }
  // The blink phase of text-control carets: the caret is painted only while it is on.
  virtual bool CaretVisible() { return false; }

  // Cuts a text node into words and white-space runs, in order. A run of spaces and tabs is one piece; CR,
  // LF and FF are pieces of one character each. Words break where the CJK width class changes, around every
  // ideograph, kana or fullwidth form, and between Hangul syllables. No piece is empty; malformed UTF-8
  // comes out as U+FFFD.
  void SplitText(std::string_view Text, const TLumoraTextPieceCallback& Callback);
  // The caret position nearest to X in a one-line text, as the number of bytes before it (on a code-point
  // boundary). Positions at equal distance go to the earlier one; left of the text gives 0, past its end the
  // text's length. Found by bisection over the prefix widths, so it takes O(log n) measures: exact as long
  // as a longer prefix is never narrower.
  int32_t CharIndexAtX(std::string_view Text, TLumoraFontHandle Font, float X);
};
