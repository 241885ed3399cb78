// The HTML view's engine object: loading, layout, painting, scrolling, the scroll bar, links and animations.
// Keyboard and pointer input are in html_view_input.cpp.
#include "render/view/wx/html_view_core.h"

#include "render/dom/el_text_input.h"
#include "render/dom/url.h"
#include "render/graphics/stream.h"
#include "render/layout/render_item.h"
#include "render/svg/svg_renderer_canvas.h"
#include "render/view/default_style_sheet.h"
#include "render/view/document.h"
#include "render/view/native_container.h"
#include "render/view/wx/system_colors.h"

#include <algorithm>
#include <cmath>

// Turns page text into a document or an SVG picture and keeps it painted, scrolled and animated.
// Loads end in LoadDocument, which replaces the former page and marks the layout as pending; the
// next PaintFrame does the layout and learns the content height that scrolling depends on.
// Positions are kept in CSS pixels and converted with TotalScale at the border to the window.
// Paint, FadeTick and AnimationTick run in a busy scope, during which a replaced page is parked
// until EndBusy reaches depth zero. One timer, set to the nearest due time, drives the animation
// cursors.
TLumoraHtmlViewCore::TLumoraHtmlViewCore(TLumoraCanvas* Canvas)
    : Canvas_(Canvas), Container_(std::make_unique<TLumoraNativeContainer>(Canvas)) {
  // Pages show SVG images (the message box's icons among them): the canvases draw them with this renderer.
  RegisterSvgImageRenderer();
  // The pages' text inputs copy and paste through the system clipboard.
  TLumoraClipboard& clipboard = LumoraClipboard();
  // Just empty slots are filled, so functions set earlier stay. The lambdas capture nothing and
  // therefore remain valid after this view is gone.
  if (!clipboard.GetText) clipboard.GetText = [] { return GetClipboardText(); };
  if (!clipboard.SetText) clipboard.SetText = [](std::string_view Text) { SetClipboardText(Text); };
  AutoScrollTimer_.OnTimer = [this] { AutoScrollTick(); };
  FadeTimer_.OnTimer = [this] { FadeTick(); };
  AnimationTimer_.OnTimer = [this] { AnimationTick(); };
  TLumoraNativeContainer& c = *Container_;
  c.AnchorClickHook = [this](TLumoraNativeContainer&, TLumoraElement* El, std::string_view Url) {
    AnchorClick(El, std::string(Url));
  };
  c.ElementClickHook = [this](TLumoraNativeContainer&, TLumoraElement* El) {
    // The handler is looked up at the time of the click, so it may be assigned or replaced after
    // construction; without one the answer is false.
    return OnElementClick ? OnElementClick(El) : false;
  };
  c.FetchUrlHook = [this](TLumoraNativeContainer&, const std::string& Url, TBytes& Data, bool& Success) {
    if (OnFetchUrl) OnFetchUrl(Url, Data, Success);
  };
  c.StartFrameAnimationHook = [this](TLumoraNativeContainer&, TLumoraElement* Owner,
                                     TLumoraAnimatedImage* Image) {
    return AddAnimationCursor(std::make_unique<TLumoraAnimationCursor>(Owner, Image, Now()));
  };
  c.AnimationInUseHook = [this](const TLumoraAnimatedImage* Image) { return IsAnimationInUse(Image); };
  c.StopAnimationHook = [this](TLumoraNativeContainer&, TLumoraAnimationHandle Handle) {
    StopAnimation(Handle);
  };
  c.StartTimelineHook = [this](TLumoraNativeContainer&, TLumoraElement* Owner,
                               std::unique_ptr<TLumoraSvgAnimTimeline> Timeline) {
    return AddAnimationCursor(
        std::make_unique<TLumoraTimedAnimationCursor>(Owner, Now(), std::move(Timeline)));
  };
}

TLumoraHtmlViewCore::~TLumoraHtmlViewCore() {
  // No tick may run while the members it uses are being freed.
  AutoScrollTimer_.SetEnabled(false);
  FadeTimer_.SetEnabled(false);
  // Pages first: their elements stop their animations through the still-connected hook.
  SvgCursor_ = nullptr;
  SvgRenderer_.reset();
  Document_.reset();
  DeferredFree_.clear();
  // The container goes last, and its teardown must not call back into a cursor list that is
  // already cleared.
  Container_->StartFrameAnimationHook = nullptr;
  Container_->AnimationInUseHook = nullptr;
  Container_->StopAnimationHook = nullptr;
  Container_->StartTimelineHook = nullptr;
  AnimationTimer_.SetEnabled(false);
  AnimationCursors_.clear();
  Container_.reset();
}

int64_t TLumoraHtmlViewCore::Now() const { return Clock ? Clock() : AnimationClockMs(); }

// ---- Scales and sizes

double TLumoraHtmlViewCore::TotalScale() const {
  // Device pixels per CSS pixel: zoom 1.5 on a window with scale factor 2 gives 3, so a client
  // width of 1200 is a view width of 400.
  const double s = OnGetScaleFactor ? Zoom_ * OnGetScaleFactor() : Zoom_;
  // The result is used as a divisor, so zero or a negative scale counts as 1.
  return s > 0 ? s : 1.0;
}

float TLumoraHtmlViewCore::ViewWidth() const {
  return OnGetClientWidth ? static_cast<float>(OnGetClientWidth() / TotalScale()) : 0.0f;
}

float TLumoraHtmlViewCore::ViewHeight() const {
  return OnGetClientHeight ? static_cast<float>(OnGetClientHeight() / TotalScale()) : 0.0f;
}

// Zero when the page fits into the view. The value rests on the last layout, so it is out of date
// while LayoutPending_ is set.
float TLumoraHtmlViewCore::MaxScroll() const { return std::max(0.0f, ContentHeight_ - ViewHeight()); }

// ---- The page text

void TLumoraHtmlViewCore::SetLines(std::vector<std::string> Lines) {
  Lines_ = std::move(Lines);
  LoadDocument();
}

std::string TLumoraHtmlViewCore::Text() const {
  std::string text;
  for (size_t i = 0; i < Lines_.size(); ++i) {
    if (i > 0) text += '\n';
    text += Lines_[i];
  }
  return text;
}

void TLumoraHtmlViewCore::SetBaseUrl(std::string_view Value) {
  // An unchanged value must not reload: a load throws away the page and its scroll position.
  if (Value == BaseUrl_) return;
  BaseUrl_ = Value;
  Container_->SetBaseUrl(BaseUrl_);
  LoadDocument();
}

void TLumoraHtmlViewCore::SetUserCss(std::string_view Value) {
  if (Value == UserCss_) return;
  UserCss_ = Value;
  LoadDocument();
}

void TLumoraHtmlViewCore::LoadFromString(std::string_view Html, std::string_view BaseUrl) {
  BaseUrl_ = BaseUrl;
  Container_->SetBaseUrl(BaseUrl_);
  // The other setters reload with the cached style sheets; a load through here starts without
  // them.
  Container_->ClearCssCache();
  // The text as lines, split at line feeds (the lines are joined with line feeds again to load).
  Lines_.clear();
  size_t start = 0;
  // A trailing line feed yields a last empty line, so Text() gives back the same text: "a\nb\n"
  // becomes "a", "b" and "".
  while (true) {
    const size_t end = Html.find('\n', start);
    if (end == std::string_view::npos) {
      Lines_.emplace_back(Html.substr(start));
      break;
    }
    Lines_.emplace_back(Html.substr(start, end - start));
    start = end + 1;
  }
  // The loop makes one empty line of an empty text; without it LoadDocument sees that there is no
  // page.
  if (Html.empty()) Lines_.clear();
  LoadDocument();
}

void TLumoraHtmlViewCore::AddImage(std::string_view Name, std::span<const uint8_t> Data) {
  Container_->AddImage(Name, Data);
}

void TLumoraHtmlViewCore::Loaded() {
  if (!Lines_.empty()) LoadDocument();
}

// ---- Loading

void TLumoraHtmlViewCore::LoadDocument() {
  // The handlers called below may start another load. Each load takes a new number, and a number
  // that has changed after a handler returns means that a newer load has taken over and this one
  // must stop.
  const int32_t generation = ++LoadGeneration_;
  Unload();
  // Handlers hear of the reset just when there was a position or a height to reset.
  if (ScrollY_ != 0 || ContentHeight_ != 0) {
    ScrollY_ = 0;
    ContentHeight_ = 0;
    if (OnScrollChanged) OnScrollChanged();
  }
  LayoutPending_ = true;
  StopAutoScroll();
  Selecting_ = false;
  WordSelecting_ = false;
  ThumbDragging_ = false;
  // The repaint is still needed, to clear the former page from the window.
  if (Lines_.empty() || !Canvas_) {
    RequestInvalidate();
    return;
  }
  const std::string text = Text();
  // The former page is already unloaded at this point, so after the exception the view has no
  // page, while Lines_ keeps the refused text.
  if (IsBinaryContent(text)) throw ELumoraBinaryContent();
  if (IsSvgText(text)) {
    SvgRenderer_ = std::make_unique<TLumoraSvgCanvasRenderer>(Canvas_);
    // A picture that cannot be loaded leaves neither a renderer nor a document, and just the
    // background is painted.
    if (!SvgRenderer_->LoadSvg(text, SvgWidth_, SvgHeight_)) {
      SvgRenderer_.reset();
    } else if (SvgRenderer_->HasAnimations()) {
      // The null owner marks the cursor of the picture itself: AnimationTick then repaints the
      // whole view instead of an element's rectangle.
      auto cursor =
          std::make_unique<TLumoraTimedAnimationCursor>(nullptr, Now(), SvgRenderer_->CreateTimeline());
      // SvgCursor_ only borrows the cursor, which the list owns; StopAnimation clears it when that
      // cursor is removed.
      SvgCursor_ = cursor.get();
      AddAnimationCursor(std::move(cursor));
    }
    RequestInvalidate();
    return;
  }
  if (OnBeforeParse) OnBeforeParse();
  if (LoadGeneration_ != generation) return;
  Container_->SetBaseUrl(BaseUrl_);
  // The container needs the current view size before the page is created with it; PaintFrame sets
  // it again in case the size has changed by the time of the layout.
  Container_->ClientWidth = static_cast<float>(std::lround(ViewWidth()));
  Container_->ClientHeight = static_cast<float>(std::lround(ViewHeight()));
  std::unique_ptr<TLumoraDocument> doc =
      TLumoraDocument::CreateFromString(text, Container_.get(), DefaultStyleSheet(), UserCss_);
  if (LoadGeneration_ != generation) return;  // doc is freed here
  Document_ = std::move(doc);
  Document_->OnChange = [this](TLumoraDocument&) { DocumentChanged(); };
  // This handler may load another page too, so nothing after it touches Document_.
  if (OnAfterParse) OnAfterParse();
  RequestInvalidate();
}

void TLumoraHtmlViewCore::Unload() {
  // The cast to the base class comes first because a handle is the base pointer that
  // AddAnimationCursor returned.
  if (SvgCursor_) {
    StopAnimation(
        reinterpret_cast<TLumoraAnimationHandle>(static_cast<TLumoraAnimationCursorBase*>(SvgCursor_)));
    SvgCursor_ = nullptr;
  }
  // With a busy scope open, code of the page may still be running further up the stack. The page
  // is then moved to DeferredFree_, which empties both members at once but keeps the objects alive
  // until EndBusy.
  if (BusyDepth_ <= 0) {
    Document_.reset();
    SvgRenderer_.reset();
  } else if (Document_ || SvgRenderer_) {
    DeferredFree_.push_back(TDeferred{std::move(Document_), std::move(SvgRenderer_)});
  }
  Container_->ClearImages();
}

void TLumoraHtmlViewCore::EndBusy() {
  --BusyDepth_;
  // An inner scope frees nothing; the outermost one does.
  if (BusyDepth_ > 0) return;
  if (!DeferredFree_.empty()) {
    // Freed one by one so that a page's own teardown (stopping animations) finds the list consistent.
    std::vector<TDeferred> parked = std::move(DeferredFree_);
    // A moved-from vector has no guaranteed contents, so it is emptied explicitly.
    DeferredFree_.clear();
    parked.clear();
    Container_->PruneRetiredAnimations(/*Force=*/false);
  }
  // Comes last, because the view may react by queueing its own destruction.
  if (OnIdle) OnIdle();
}

void TLumoraHtmlViewCore::DocumentChanged() {
  LayoutPending_ = true;
  RequestInvalidate();
}

// ---- Size, media, zoom, colour scheme

void TLumoraHtmlViewCore::Resize() {
  const double s = TotalScale();
  const float cwDevice = OnGetClientWidth ? OnGetClientWidth() : 0.0f;
  const float chDevice = OnGetClientHeight ? OnGetClientHeight() : 0.0f;
  const int32_t cw = static_cast<int32_t>(std::lround(cwDevice / s));
  const int32_t ch = static_cast<int32_t>(std::lround(chDevice / s));
  Container_->ClientWidth = static_cast<float>(cw);
  Container_->ClientHeight = static_cast<float>(ch);
  // Sizes are compared in whole CSS pixels, together with the scale, so small changes cause no new
  // layout: at scale 4, heights of 1000 and 1001 device pixels both give 250.
  if (cw == LastClientWidth_ && ch == LastClientHeight_ && s == LastScale_) {
    // The exact height may still differ by a fraction, which can move the end of the scroll range.
    // While a layout is pending ContentHeight_ is out of date, and PaintFrame clamps after the
    // layout instead.
    if (!LayoutPending_) ClampScroll(static_cast<float>(chDevice / s));
    return;
  }
  LastClientWidth_ = cw;
  LastClientHeight_ = ch;
  LastScale_ = s;
  MediaUpdate();
}

void TLumoraHtmlViewCore::MediaUpdate() {
  // Restyling is needed just when a media condition changed its result; the layout depends on the
  // size and is redone either way.
  if (Document_ && Document_->MediaChanged()) Document_->Restyle();
  LayoutPending_ = true;
  RequestInvalidate();
}

void TLumoraHtmlViewCore::SetZoom(double Value) {
  // Values outside the range are brought to its ends: 10 becomes 4, and zero becomes 0.25.
  const double z = std::clamp(Value, 0.25, 4.0);
  if (z == Zoom_) return;
  Zoom_ = z;
  if (Canvas_) Canvas_->SetScale(static_cast<float>(TotalScale()));
  LayoutPending_ = true;
  // The view's size in CSS pixels changed with the zoom: media lists and viewport units follow it.
  Resize();
  RequestInvalidate();
}

TLumoraColorScheme TLumoraHtmlViewCore::GetColorScheme() const {
  return Container_ ? Container_->ColorScheme : lcsAuto;
}

void TLumoraHtmlViewCore::SetColorScheme(TLumoraColorScheme Value) {
  if (!Container_ || Container_->ColorScheme == Value) return;
  Container_->ColorScheme = Value;
  MediaUpdate();
}

// ---- Scrolling

void TLumoraHtmlViewCore::SetScrollY(float Value) {
  float y = Value;
  // While a layout is pending the content height is not known, so there is no upper limit yet: a
  // position set right after a load is kept until PaintFrame clamps it.
  if (!LayoutPending_ && OnGetClientHeight) y = std::min(y, ContentHeight_ - ViewHeight());
  // Has to follow the upper limit, which is negative for a page shorter than the view: content 200
  // in a view of 300 gives -100, and this brings it back to 0.
  if (y < 0) y = 0;
  if (y == ScrollY_) return;
  ScrollY_ = y;
  if (OnScrollChanged) OnScrollChanged();
  RequestInvalidate();
}

void TLumoraHtmlViewCore::ClampScroll(float H) {
  // Asks for no repaint itself: PaintFrame calls it just before the page is drawn, so the
  // corrected position is used in the same frame.
  const float m = std::max(0.0f, ContentHeight_ - H);
  if (ScrollY_ > m) {
    ScrollY_ = m;
    if (OnScrollChanged) OnScrollChanged();
  }
}

void TLumoraHtmlViewCore::ScrollTo(float Target) {
  const float t = std::clamp(Target, 0.0f, MaxScroll());
  if (t != ScrollY_) {
    // In mode 2 a move brings the bar back to full opacity, and the fade starts over afterwards.
    if (Scrollbar_.ShowMode == 2) ShowScrollbar();
    SetScrollY(t);
    RequestInvalidate();
  }
  if (Scrollbar_.ShowMode == 2) StartScrollbarFade();
}

// ---- Invalidation

void TLumoraHtmlViewCore::RequestInvalidate() {
  if (OnInvalidate) OnInvalidate();
}

void TLumoraHtmlViewCore::InvalidateRect(const TLumoraPosition& Rect) {
  // Without a handler for rectangles the whole view is repainted, which costs more but misses
  // nothing.
  if (!OnInvalidateRect) return RequestInvalidate();
  const double s = TotalScale();
  OnInvalidateRect(TLumoraPosition::Create(static_cast<float>(Rect.X * s), static_cast<float>(Rect.Y * s),
                                           static_cast<float>(Rect.Width * s),
                                           static_cast<float>(Rect.Height * s)));
}

void TLumoraHtmlViewCore::InvalidateDocumentRect(const TLumoraPosition& Rect) {
  TLumoraPosition r = Rect;
  // From page to view coordinates: an element at 700 on a page scrolled by 500 is at 200 in the
  // view.
  r.Y -= ScrollY_;
  InvalidateRect(r);
}

// ---- Painting

bool TLumoraHtmlViewCore::IsScrollbarVisible() const {
  switch (Scrollbar_.ShowMode) {
    case 0:
      return true;
    case 1:
      return false;
    // In the fading mode the bar counts as visible until its opacity reaches zero.
    default:
      return ScrollbarOpacity_ > 0;
  }
}

TLumoraScrollbarGeometry TLumoraHtmlViewCore::ScrollbarGeometry(float W, float H) const {
  TLumoraScrollbarGeometry g;
  const float size = static_cast<float>(Scrollbar_.Size);
  const float margin = static_cast<float>(Scrollbar_.Margin);
  // Example: view 300 × 400, Size 10, Margin 2, content 1600, scrolled by 600. The strip starts at
  // 286 and the bar at 288; the track is 396 high, the thumb 400 / 1600 * 396 = 99 long, and its
  // top is at 600 / 1200 * (396 - 99) + 2 = 150.5.
  g.StripX = W - size - 2 * margin;
  g.X = W - size - margin;
  g.TrackTop = margin;
  g.TrackHeight = H - 2 * margin;
  g.ThumbLength = ContentHeight_ > 0 ? H / ContentHeight_ * g.TrackHeight : g.TrackHeight;
  // On very long pages the proportional thumb would become too small to grab. Its travel is worked
  // out from the length after this step, so it still ends at the bottom of the track.
  if (g.ThumbLength < static_cast<float>(Scrollbar_.MinThumb))
    g.ThumbLength = static_cast<float>(Scrollbar_.MinThumb);
  // When the page fits there is no range to divide by, and the thumb stays at the top.
  const float range = ContentHeight_ - H;
  g.ThumbTop = range > 0 ? ScrollY_ / range * (g.TrackHeight - g.ThumbLength) + margin : margin;
  return g;
}

void TLumoraHtmlViewCore::Paint(TLumoraDeviceContext Handle, const TLumoraPosition& DeviceClip) {
  // Handlers and the page's drawing may load another page; the scope keeps the present one alive
  // until the frame is finished.
  TBusyScope busy(*this);
  if (OnBeforePaint) OnBeforePaint();
  if (!Canvas_) return;
  PaintFrame(Handle, DeviceClip);
  // After the frame is closed, so that a handler finds the canvas free (not when the drawing raised).
  if (OnAfterPaint) OnAfterPaint();
}

void TLumoraHtmlViewCore::PaintFrame(TLumoraDeviceContext Handle, const TLumoraPosition& DeviceClip) {
  const double s = TotalScale();
  // Set for each frame: the window's scale factor can change, and a shared canvas may still hold
  // the scale of another view.
  Canvas_->SetScale(static_cast<float>(s));
  Canvas_->BeginDraw(Handle);
  // Ends the drawing on the way out even when the page's drawing throws; the paint handler of the
  // control logs the exception and relies on the canvas being closed.
  struct TEndDraw {
    TLumoraCanvas* Canvas;
    ~TEndDraw() { Canvas->EndDraw(); }
  } endDraw{Canvas_};
  const float viewW = ViewWidth();
  const float viewH = ViewHeight();
  const TLumoraPosition clip = TLumoraPosition::Create(
      static_cast<float>(DeviceClip.X / s), static_cast<float>(DeviceClip.Y / s),
      static_cast<float>(DeviceClip.Width / s), static_cast<float>(DeviceClip.Height / s));
  const TLumoraWebColor bg = OnGetBackground ? OnGetBackground() : TLumoraWebColor::White();
  if (SvgRenderer_) {
    // A picture is drawn whole, so the entire view is filled; a page fills and draws just the
    // clip.
    Canvas_->FillRect(0, 0, viewW, viewH, bg);
    if (SvgCursor_) SvgRenderer_->SetAnimationTime(SvgCursor_->ElapsedSeconds());
    SvgRenderer_->RenderSvg(0, 0, viewW, viewH);
  } else {
    Canvas_->FillRect(clip.X, clip.Y, clip.Width, clip.Height, bg);
    if (LayoutPending_ && Document_) {
      Container_->ClientWidth = static_cast<float>(std::lround(viewW));
      Container_->ClientHeight = static_cast<float>(std::lround(viewH));
      TLumoraDocument* doc = Document_.get();
      doc->Render(static_cast<float>(std::lround(viewW)));
      // The layout may replace the page. The old one is parked by the busy scope, so its address
      // cannot be reused and the comparison is reliable. For a new page LayoutPending_ stays set,
      // and this frame does not draw it.
      if (Document_.get() == doc) {
        const float h = doc->GetHeight();
        if (h != ContentHeight_) {
          ContentHeight_ = h;
          if (OnScrollChanged) OnScrollChanged();
        }
        LayoutPending_ = false;
        ClampScroll(viewH);
      }
    }
    // A page without a finished layout is not drawn; the background stays until the next paint.
    if (Document_ && !LayoutPending_) Document_->Paint(nullptr, 0, -ScrollY_, clip);
  }
  // Drawn after the page, so it lies on top. LoadDocument resets ContentHeight_ to 0, and a
  // picture does not change that here, so it gets no bar.
  if (viewH < ContentHeight_ && IsScrollbarVisible()) {
    const TLumoraScrollbarGeometry g = ScrollbarGeometry(viewW, viewH);
    const float stripW = 2.0f * Scrollbar_.Margin + Scrollbar_.Size;
    // Skips the bar when the clip does not reach its strip; edges that merely touch do not count
    // as meeting.
    const bool meets = g.StripX < clip.X + clip.Width && clip.X < g.StripX + stripW && clip.Y < viewH &&
                       0 < clip.Y + clip.Height;
    if (meets) {
      TLumoraWebColor track = Scrollbar_.TrackColor;
      TLumoraWebColor thumb = Scrollbar_.ThumbColor;
      if (Scrollbar_.ShowMode == 2) {
        // The opacity scales the configured alpha: 200 at opacity 0.3 becomes 60.
        track.A = static_cast<uint8_t>(std::lround(track.A * ScrollbarOpacity_));
        thumb.A = static_cast<uint8_t>(std::lround(thumb.A * ScrollbarOpacity_));
      }
      if (Scrollbar_.TrackColor.A > 0)
        Canvas_->FillRect(g.X, g.TrackTop, static_cast<float>(Scrollbar_.Size), g.TrackHeight, track);
      // Half the width as radius makes the thumb's ends semicircles.
      const float r = Scrollbar_.Size * 0.5f;
      TLumoraBorderRadii radii{r, r, r, r, r, r, r, r};
      Canvas_->FillRoundRect(g.X, g.ThumbTop, static_cast<float>(Scrollbar_.Size), g.ThumbLength, radii,
                             thumb);
    }
  }
}

// ---- Scroll-bar fading (ShowMode 2)

void TLumoraHtmlViewCore::InvalidateScrollbar() {
  const float viewW = ViewWidth();
  // The strip includes both margins, as in ScrollbarGeometry.
  const float stripW = 2.0f * Scrollbar_.Margin + Scrollbar_.Size;
  InvalidateRect(TLumoraPosition::Create(viewW - stripW, 0, stripW, ViewHeight()));
}

void TLumoraHtmlViewCore::ShowScrollbar() {
  // A running fade is stopped first, or its next tick would lower the opacity again.
  FadeTimer_.SetEnabled(false);
  if (ScrollbarOpacity_ < 1) {
    ScrollbarOpacity_ = 1;
    InvalidateScrollbar();
  }
}

void TLumoraHtmlViewCore::StartScrollbarFade() {
  if (ScrollbarOpacity_ > 0 && !PointerNearScrollbar_ && !ThumbDragging_) {
    // Ten steps at 50 ms take the bar from full opacity to nothing in about half a second.
    FadeTimer_.SetInterval(50);
    FadeTimer_.SetEnabled(true);
  }
}

void TLumoraHtmlViewCore::FadeTick() {
  TBusyScope busy(*this);
  // The pointer may have come near, or a drag begun, since the timer was started; the bar then
  // keeps its present opacity.
  if (PointerNearScrollbar_ || ThumbDragging_) {
    FadeTimer_.SetEnabled(false);
    return;
  }
  // Ten steps of a tenth, counted so that rounding never leaves a sliver.
  ScrollbarOpacity_ = std::round((ScrollbarOpacity_ - 0.1f) * 10.0f) / 10.0f;
  if (ScrollbarOpacity_ <= 0) {
    ScrollbarOpacity_ = 0;
    FadeTimer_.SetEnabled(false);
  }
  InvalidateScrollbar();
}

// ---- Links

void TLumoraHtmlViewCore::AnchorClick(TLumoraElement* Element, const std::string& Url) {
  // Links within the page are handled here and do not reach OnAnchorClick, even when the target is
  // not found. A lone "#" has no name and goes to the handler.
  if (Url.size() >= 2 && Url[0] == '#' && Document_) {
    const std::string name = Url.substr(1);
    TLumoraElement* target = Document_->FindAnchor(name);
    // The name is tried as written first, then decoded: "#a%20b" finds an anchor named "a%20b"
    // before one named "a b".
    if (!target) target = Document_->FindAnchor(UrlDecode(name));
    // An element without a render item has no position to jump to.
    if (target && target->GetFirstRenderItem()) {
      const auto* item = static_cast<const TLumoraRenderItem*>(target->GetFirstRenderItem());
      float y = item->GetAbsolutePosition().Y;
      const float m = std::max(0.0f, ContentHeight_ - ViewHeight());
      y = std::max(0.0f, std::min(y, m));
      SetScrollY(y);
      FragmentJumpTime_ = Now();
      RequestInvalidate();
    }
    return;
  }
  if (OnAnchorClick) OnAnchorClick(Element, Url);
}

// ---- Animations

TLumoraAnimationHandle TLumoraHtmlViewCore::AddAnimationCursor(
    std::unique_ptr<TLumoraAnimationCursorBase> Cursor) {
  // The list holds the cursors by pointer, so this address stays valid as a handle while the list
  // grows, until StopAnimation removes the cursor.
  TLumoraAnimationCursorBase* c = Cursor.get();
  AnimationCursors_.push_back(std::move(Cursor));
  RescheduleAnimations(Now());
  return reinterpret_cast<TLumoraAnimationHandle>(c);
}

void TLumoraHtmlViewCore::StopAnimation(TLumoraAnimationHandle Handle) {
  if (!Handle) return;
  auto* cursor = reinterpret_cast<TLumoraAnimationCursorBase*>(Handle);
  if (cursor == SvgCursor_) SvgCursor_ = nullptr;
  // The handle is compared by address and not read, so one that is no longer in the list does no
  // harm.
  const auto it = std::find_if(AnimationCursors_.begin(), AnimationCursors_.end(),
                               [cursor](const auto& C) { return C.get() == cursor; });
  if (it != AnimationCursors_.end()) AnimationCursors_.erase(it);
  if (AnimationCursors_.empty()) AnimationTimer_.SetEnabled(false);
}

bool TLumoraHtmlViewCore::IsAnimationInUse(const TLumoraAnimatedImage* Image) const {
  for (const auto& c : AnimationCursors_)
    if (const auto* frames = dynamic_cast<const TLumoraAnimationCursor*>(c.get()))
      if (frames->Animation() == Image) return true;
  return false;
}

void TLumoraHtmlViewCore::RescheduleAnimations(int64_t Now) {
  // The largest value stands for no due time. A NextDue of -1 converts to the same value, so such
  // a cursor never sets the timer.
  uint64_t next = ~uint64_t{0};
  for (const auto& c : AnimationCursors_) next = std::min(next, static_cast<uint64_t>(c->NextDue()));
  if (next == ~uint64_t{0}) {
    AnimationTimer_.SetEnabled(false);
    return;
  }
  const int32_t wait = TimeToNextFrame(Now, static_cast<int64_t>(next));
  // A frame that is already overdue still waits one millisecond, so the interval is never zero or
  // negative.
  AnimationTimer_.SetInterval(static_cast<uint32_t>(std::max<int32_t>(wait, 1)));
  AnimationTimer_.SetEnabled(true);
}

void TLumoraHtmlViewCore::AnimationTick() {
  TBusyScope busy(*this);
  // When the control is hidden, its answer has already paused the cursors and the timer, so
  // nothing is rescheduled here.
  if (OnIsShowing && !OnIsShowing()) return;
  if (AnimationCursors_.empty()) {
    AnimationTimer_.SetEnabled(false);
    return;
  }
  // One reading of the clock serves all cursors, which keeps animations with the same timing in
  // step.
  const int64_t now = Now();
  const TLumoraPosition visible =
      TLumoraPosition::Create(0, ScrollY_, static_cast<float>(std::lround(ViewWidth())),
                              static_cast<float>(std::lround(ViewHeight())));
  // A repaint handler may stop cursors: walk a copy of the list.
  std::vector<TLumoraAnimationCursorBase*> cursors;
  for (const auto& c : AnimationCursors_) cursors.push_back(c.get());
  for (TLumoraAnimationCursorBase* c : cursors) {
    // A cursor stopped by an earlier step of this loop has been freed, so its address is looked up
    // before it is used.
    if (std::none_of(AnimationCursors_.begin(), AnimationCursors_.end(),
                     [c](const auto& Own) { return Own.get() == c; }))
      continue;
    if (!c->Advance(now)) continue;
    if (!c->Owner()) {
      RequestInvalidate();
      continue;
    }
    const auto* owner = static_cast<const TLumoraElement*>(c->Owner());
    const auto* item = static_cast<const TLumoraRenderItem*>(owner->GetFirstRenderItem());
    if (!item) continue;
    const TLumoraPosition r = item->GetAbsolutePosition();
    // Elements scrolled out of view still advance but ask for no repaint, so they show the right
    // frame when scrolled back.
    if (r.Width > 0 && r.Height > 0 && r.X < visible.X + visible.Width && visible.X < r.X + r.Width &&
        r.Y < visible.Y + visible.Height && visible.Y < r.Y + r.Height)
      InvalidateDocumentRect(r);
  }
  RescheduleAnimations(now);
}

void TLumoraHtmlViewCore::PauseAnimations() {
  // A stopped timer means that nothing runs or that the cursors are already paused; pausing them
  // again would pass them a later time.
  if (!AnimationTimer_.Enabled()) return;
  const int64_t now = Now();
  for (const auto& c : AnimationCursors_) c->Pause(now);
  AnimationTimer_.SetEnabled(false);
}

void TLumoraHtmlViewCore::ResumeAnimations() {
  if (AnimationCursors_.empty()) return;
  const int64_t now = Now();
  for (const auto& c : AnimationCursors_) c->Resume(now);
  // The timer was switched off by the pause and has to be set again from the cursors' due times.
  RescheduleAnimations(now);
}

// ---- Caret

void TLumoraHtmlViewCore::CaretBlinkTick() {
  if (!Container_) return;
  Container_->CaretShown = !Container_->CaretShown;
  if (Document_) {
    TLumoraElement* focused = Document_->GetFocusedElement();
    // The caret's state flips regardless, but a repaint is worthwhile just when a focused element
    // could show it. Without an OnIsFocused handler the view counts as focused.
    if (focused && focused->CanFocus() && (!OnIsFocused || OnIsFocused())) RequestInvalidate();
  }
}

void TLumoraHtmlViewCore::RestartCaret() {
  // Shown at once and then timed anew, so the caret stays visible for a full interval.
  Container_->CaretShown = true;
  if (OnRestartCaretBlink) OnRestartCaretBlink();
}
