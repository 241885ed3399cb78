// The engine object behind the HTML view control: it owns the native container and the page shown (an HTML
// document, or an SVG renderer when the text is an SVG picture), turns the control's text into a page, lays
// the page out again when the CSS size, zoom or media change, paints the visible part with a thin overlay
// scroll bar, keeps the vertical scroll position, plays animated images and SVG animations on one timer,
// follows "#" links inside the page and turns keys, pointer and wheel into document input, scrolling,
// selection (with automatic scrolling at the view's edges), copying and zoom.
//
// It never calls the widget library for the window: the control sets the callbacks (each optional) and
// forwards its events. Coordinates handed in are device pixels; the total scale (Zoom × the control's scale
// factor) turns them into CSS pixels.
//
// Page states (every load goes through Unload first):
//   none → HTML loaded (LayoutPending) → laid out by the first paint → laid out again by the paint after
//   anything sets LayoutPending (a resize to another CSS size, a media or colour-scheme change, a zoom, the
//   document's own change); none → SVG picture.
// Re-entrance: paint, input and timer handlers run inside a busy scope (BusyDepth). A page unloaded while
// one runs (a link handler loading another page from inside the document's mouse-up) is parked and freed
// when the outermost scope ends; a load started from OnBeforeParse wins over the one that fired it
// (LoadGeneration). A view asked to go away from inside one of its handlers is destroyed by its control
// after the outermost scope ends (IsBusy, OnIdle).
//
// Input states: Selecting (a left press on text, a word or a focused form control, until the release or the
// next load; WordSelecting for the double-click flavour), ThumbDragging (a press on the scroll-bar thumb
// until the release), automatic scrolling (while selecting with the pointer in the top or bottom band),
// ClickCandidate (a press on plain content: the release is a click unless it became a selection).
// GUI thread only; the timers fire on it.
#pragma once

#include "base/bytes.h"
#include "base/shift_state.h"
#include "render/dom/container.h"
#include "render/graphics/animated_image.h"
#include "render/graphics/canvas.h"
#include "render/graphics/types.h"
#include "render/view/wx/queued_calls.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TLumoraDocument;
class TLumoraElement;
class TLumoraNativeContainer;
class TLumoraSvgCanvasRenderer;

// The overlay scroll bar. The values stay at their defaults; nothing in the program changes them.
struct TLumoraScrollbarSettings {
  int32_t Size = 4;       // width of thumb and track, CSS px
  int32_t Margin = 2;     // gap to the view's right, top and bottom edges
  int32_t MinThumb = 16;  // shortest thumb, CSS px
  TLumoraWebColor ThumbColor{128, 128, 128, 160};
  TLumoraWebColor TrackColor{0, 0, 0, 0};  // drawn only when opaque at all
  // 0: whenever the page is taller than the view; 1: never; 2: while scrolling or with the pointer near,
  // then faded out.
  uint8_t ShowMode = 2;
};

// Where the scroll bar is, in CSS pixels of the view.
struct TLumoraScrollbarGeometry {
  float StripX = 0;  // the strip that is repainted and hit: from here to the view's right edge
  float X = 0;       // thumb and track
  float TrackTop = 0;
  float TrackHeight = 0;  // T
  float ThumbTop = 0;     // Y
  float ThumbLength = 0;  // L
};

// Cursor kinds the core asks for.
enum : uint8_t { hcDefault = 0, hcPointer = 1, hcText = 2, hcCrossHair = 3, hcMove = 4 };

class TLumoraHtmlViewCore {
 public:
  explicit TLumoraHtmlViewCore(TLumoraCanvas* Canvas);
  ~TLumoraHtmlViewCore();
  TLumoraHtmlViewCore(const TLumoraHtmlViewCore&) = delete;
  TLumoraHtmlViewCore& operator=(const TLumoraHtmlViewCore&) = delete;

  // ---- Callbacks of the control (each optional).
  std::function<void()> OnInvalidate;
  // A device rectangle; without it OnInvalidate is used.
  std::function<void(const TLumoraPosition& DeviceRect)> OnInvalidateRect;
  std::function<void(uint8_t CursorKind)> OnSetCursor;
  std::function<void()> OnSetFocus;
  std::function<float()> OnGetClientWidth;
  std::function<float()> OnGetClientHeight;
  std::function<double()> OnGetScaleFactor;
  std::function<TLumoraWebColor()> OnGetBackground;
  std::function<void(const std::string& Text)> OnCopyText;
  std::function<bool()> OnIsFocused;
  std::function<void()> OnRestartCaretBlink;
  std::function<void()> OnUpdateImePosition;
  // Whether the control is shown on screen; an animation frame that finds it hidden does nothing (the
  // control pauses the animations then).
  std::function<bool()> OnIsShowing;
  // The clock of animations and of the wheel pause after a "#" jump (milliseconds); AnimationClockMs when
  // unset. Tests set their own.
  std::function<int64_t()> Clock;

  // ---- Events of the page.
  // A link to anything but a "#" target inside the page was activated.
  std::function<void(TLumoraElement* Element, const std::string& Url)> OnAnchorClick;
  // An element was clicked; true tells it the application handled the click.
  std::function<bool(TLumoraElement* Element)> OnElementClick;
  // Supplies the bytes of a remote URL and sets Success.
  std::function<void(const std::string& Url, TBytes& Data, bool& Success)> OnFetchUrl;
  std::function<void()> OnBeforeParse;
  std::function<void()> OnAfterParse;
  std::function<void()> OnBeforePaint;
  std::function<void()> OnAfterPaint;
  // The scroll position or the content height changed.
  std::function<void()> OnScrollChanged;

  // ---- The page.
  const std::vector<std::string>& Lines() const { return Lines_; }
  // Copies the lines and loads them. ELumoraBinaryContent "Binary content" when the text holds control
  // bytes (the old page is gone then, and Lines keeps the text).
  void SetLines(std::vector<std::string> Lines);
  // The lines joined by line feeds.
  std::string Text() const;
  const std::string& BaseUrl() const { return BaseUrl_; }
  void SetBaseUrl(std::string_view Value);
  const std::string& UserCss() const { return UserCss_; }
  void SetUserCss(std::string_view Value);
  // Forgets the imported style sheets, sets the base and the text, loads.
  void LoadFromString(std::string_view Html, std::string_view BaseUrl);
  // An application image the page names "#" + Name; the page is not reloaded.
  void AddImage(std::string_view Name, std::span<const uint8_t> Data);
  // Loads when there are lines (after the control's properties were set).
  void Loaded();
  void LoadDocument();

  TLumoraDocument* Document() const { return Document_.get(); }
  TLumoraSvgCanvasRenderer* SvgRenderer() const { return SvgRenderer_.get(); }
  TLumoraNativeContainer* Container() const { return Container_.get(); }
  TLumoraCanvas* Canvas() const { return Canvas_; }

  // ---- Size, zoom, media, scrolling.
  double Zoom() const { return Zoom_; }
  // Held within 0.25 .. 4; a change lays the page out again at the next paint.
  void SetZoom(double Value);
  TLumoraColorScheme GetColorScheme() const;
  void SetColorScheme(TLumoraColorScheme Value);
  // Zoom × the control's scale factor.
  double TotalScale() const;
  float ViewWidth() const;
  float ViewHeight() const;
  float MaxScroll() const;
  float ScrollY() const { return ScrollY_; }
  float ContentHeight() const { return ContentHeight_; }
  bool LayoutPending() const { return LayoutPending_; }
  // Limited to the maximum scroll once laid out (and when the client height is known), never below 0.
  void SetScrollY(float Value);
  // Pulls the position back inside a view of height H without a repaint request.
  void ClampScroll(float H);
  // The control's size changed.
  void Resize();
  // Media features may have changed: restyles when they did, lays out again at the next paint.
  void MediaUpdate();
  // Paints the clip rectangle (device px) on the control's cairo context.
  void Paint(TLumoraDeviceContext Handle, const TLumoraPosition& DeviceClip);

  // ---- Scroll bar.
  TLumoraScrollbarSettings& Scrollbar() { return Scrollbar_; }
  float ScrollbarOpacity() const { return ScrollbarOpacity_; }
  bool PointerNearScrollbar() const { return PointerNearScrollbar_; }
  // Whether the bar would be drawn now (the page taller than the view and the mode shows it).
  bool IsScrollbarVisible() const;
  // The bar for a view of W × H CSS pixels at the current position.
  TLumoraScrollbarGeometry ScrollbarGeometry(float W, float H) const;
  void ShowScrollbar();
  void StartScrollbarFade();
  void FadeTick();
  const TLumoraTimer& FadeTimer() const { return FadeTimer_; }

  // ---- Input (device px relative to the client area).
  bool KeyDown(uint16_t Key, TShiftState Shift, bool Ctrl);
  bool KeyPress(std::string_view Text);
  void MouseDown(bool Left, bool Double, int32_t X, int32_t Y);
  void MouseMove(int32_t X, int32_t Y);
  void MouseUp(bool Left, int32_t X, int32_t Y);
  void MouseLeave();
  // Delta: 120 per notch, positive away from the user.
  bool MouseWheel(int32_t Delta, bool Ctrl, int32_t X, int32_t Y);
  void AutoScrollTick();
  void StopAutoScroll();
  bool Selecting() const { return Selecting_; }
  bool WordSelecting() const { return WordSelecting_; }
  bool ThumbDragging() const { return ThumbDragging_; }
  float AutoScrollVelocity() const { return AutoScrollVelocity_; }
  int32_t AutoScrollBoost() const { return AutoScrollBoost_; }
  const TLumoraTimer& AutoScrollTimer() const { return AutoScrollTimer_; }
  int64_t FragmentJumpTime() const { return FragmentJumpTime_; }

  // ---- Links and animations.
  // The container's link hook: "#" targets scroll inside the page, anything else goes to OnAnchorClick.
  void AnchorClick(TLumoraElement* Element, const std::string& Url);
  void PauseAnimations();
  void ResumeAnimations();
  void AnimationTick();
  size_t AnimationCount() const { return AnimationCursors_.size(); }
  const TLumoraTimer& AnimationTimer() const { return AnimationTimer_; }
  void CaretBlinkTick();
  void RestartCaret();

  // ---- Busy scopes.
  bool IsBusy() const { return BusyDepth_ > 0; }
  size_t DeferredCount() const { return DeferredFree_.size(); }
  // Called when the outermost busy scope has ended (the control destroys itself then when asked to).
  std::function<void()> OnIdle;

  void RequestInvalidate();
  // A CSS rectangle of the view.
  void InvalidateRect(const TLumoraPosition& Rect);
  // A rectangle in document coordinates.
  void InvalidateDocumentRect(const TLumoraPosition& Rect);

 private:
  // Adds one to the busy depth for its lifetime; EndBusy on every way out.
  class TBusyScope {
   public:
    explicit TBusyScope(TLumoraHtmlViewCore& Core) : Core_(Core) { ++Core_.BusyDepth_; }
    ~TBusyScope() { Core_.EndBusy(); }
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;

   private:
    TLumoraHtmlViewCore& Core_;
  };
  struct TDeferred {
    std::unique_ptr<TLumoraDocument> Document;
    std::unique_ptr<TLumoraSvgCanvasRenderer> Svg;
  };

  int64_t Now() const;
  void Unload();
  void EndBusy();
  // Paint's drawing frame: BeginDraw … EndDraw, the frame closed however the drawing ends.
  void PaintFrame(TLumoraDeviceContext Handle, const TLumoraPosition& DeviceClip);
  void DocumentChanged();
  void InvalidateScrollbar();
  void ScrollTo(float Target);
  void UpdateCursor();
  void AutoScroll(int32_t Y, float H, int32_t Dx);
  void ExtendSelectionAt(float DocX, float DocY, float ViewX, float ViewY);
  TLumoraAnimationHandle AddAnimationCursor(std::unique_ptr<TLumoraAnimationCursorBase> Cursor);
  void StopAnimation(TLumoraAnimationHandle Handle);
  bool IsAnimationInUse(const TLumoraAnimatedImage* Image) const;
  void RescheduleAnimations(int64_t Now);
  // Pointer at device (X, Y) → view point (rounded CSS px).
  void ViewPoint(int32_t X, int32_t Y, int32_t& Cx, int32_t& Cy) const;

  TLumoraCanvas* Canvas_;
  std::unique_ptr<TLumoraNativeContainer> Container_;
  std::unique_ptr<TLumoraDocument> Document_;
  std::unique_ptr<TLumoraSvgCanvasRenderer> SvgRenderer_;
  TLumoraTimedAnimationCursor* SvgCursor_ = nullptr;  // in AnimationCursors_
  float SvgWidth_ = 0;
  float SvgHeight_ = 0;
  std::vector<std::string> Lines_;
  std::string BaseUrl_;
  std::string UserCss_;
  bool LayoutPending_ = true;
  float ScrollY_ = 0;
  float ContentHeight_ = 0;
  double Zoom_ = 1.0;
  TLumoraScrollbarSettings Scrollbar_;

  bool Selecting_ = false;
  bool WordSelecting_ = false;
  bool ThumbDragging_ = false;
  float ThumbDragOffset_ = 0;
  float AutoScrollVelocity_ = 0;
  int32_t AutoScrollStep_ = 20;
  int32_t AutoScrollBoost_ = 0;
  int32_t AutoScrollEdge_ = 10;
  int32_t AutoScrollMinDx_ = 3;
  int32_t AutoScrollMaxBoost_ = 3;
  int32_t LastMouseX_ = 0;
  int32_t LastMouseY_ = 0;
  int64_t FragmentJumpTime_ = 0;
  int32_t BusyDepth_ = 0;
  std::vector<TDeferred> DeferredFree_;
  bool ClickCandidate_ = false;
  int32_t LastClientWidth_ = -1;
  int32_t LastClientHeight_ = -1;
  double LastScale_ = 0;
  int32_t LoadGeneration_ = 0;
  float ScrollbarOpacity_ = 0;
  bool PointerNearScrollbar_ = false;
  std::vector<std::unique_ptr<TLumoraAnimationCursorBase>> AnimationCursors_;

  // Timers last: they stop before anything they reach goes away.
  TLumoraTimer AutoScrollTimer_{50};
  TLumoraTimer FadeTimer_{50};
  TLumoraTimer AnimationTimer_{15};
};
