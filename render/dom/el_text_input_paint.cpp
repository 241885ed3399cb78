// The text controls' sizes, scrolling and painting.
#include "render/css/background.h"
#include "render/css/css_properties.h"
#include "render/css/string_id.h"
#include "render/dom/container.h"
#include "render/dom/el_input.h"
#include "render/dom/el_text_input.h"
#include "render/dom/render_item_base.h"
#include "render/graphics/borders.h"
#include "render/graphics/canvas.h"

#include <algorithm>

namespace {

using C = TLumoraWebColor;

// ScrollCaretIntoView keeps the caret this far from the left and right edges of the content box.
constexpr float kCaretMargin = 4;
constexpr float kScrollbarWidth = 10;
constexpr float kMinThumb = 24;
// Added to the width passed to DrawText so it reaches past the box; the clip rectangle cuts off
// the excess.
constexpr float kExtraTextWidth = 100;

// The width of n digit-zero characters in the element's font.
float ZerosWidth(const TLumoraElement* E, int32_t N) {
  const TLumoraCssProperties& css = E->GetComputedCss();
  TLumoraCanvas* canvas = GetNativeCanvas(E);
  // Without a canvas or a font the width falls back to N times the font metrics' ChWidth.
  if (canvas && css.Font) return canvas->CachedTextWidth(css.Font, std::string(static_cast<size_t>(N), '0'));
  return static_cast<float>(N) * css.FontMetrics.ChWidth;
}

}  // namespace

void TLumoraElTextInput::GetIntrinsicSize(TLumoraSize& Size, float) {
  Size.Width = ZerosWidth(this, ParseSizeAttribute(GetAttribute("size", ""), 20));
  Size.Height = Css->GetLineHeight();
}

void TLumoraElTextArea::GetIntrinsicSize(TLumoraSize& Size, float) {
  Size.Width = ZerosWidth(this, Cols_);
  Size.Height = static_cast<float>(Rows_) * TextLineHeight();
}

bool TLumoraElTextBase::GetScrollbar(float W, float H, float& X, float& Width, float& ThumbTop,
                                     float& ThumbHeight, float& MaxScroll) const {
  if (!Multiline_) return false;
  const float content = TextLineHeight() * static_cast<float>(LineCount());
  // Ten lines of 20 in a box 100 high give a content of 200, MaxScroll 100 and a thumb of 100 *
  // 100 / 200 = 50; at ScrollY_ 50 the thumb's top is (100 - 50) * 50 / 100 = 25. MaxScroll is
  // written even when the result is false.
  MaxScroll = content - H;
  if (!(MaxScroll > 0)) return false;
  X = W - kScrollbarWidth;
  Width = kScrollbarWidth;
  // The cap at H comes last, so in a box lower than kMinThumb the thumb fills the track and
  // ThumbTop stays 0.
  ThumbHeight = std::min(std::max(H * H / content, kMinThumb), H);
  ThumbTop = H - ThumbHeight > 0 ? (H - ThumbHeight) * ScrollY_ / MaxScroll : 0;
  return true;
}

void TLumoraElTextBase::ScrollToThumb(float Y, float W, float H) {
  float x = 0, width = 0, top = 0, th = 0, max = 0;
  if (!GetScrollbar(W, H, x, width, top, th, max)) return;
  const float track = H - th;
  // Inverts the ThumbTop formula of GetScrollbar, so Y is the wanted top of the thumb, not the
  // pointer's position: with a track of 50 and max 100, Y = 25 gives 50. The clamp covers drags
  // past either end.
  ScrollY_ = track > 0 ? max * Y / track : 0;
  ScrollY_ = std::clamp(ScrollY_, 0.0f, max);
}

void TLumoraElTextBase::ScrollCaretIntoView(float W, float H) {
  float dx = 0, dy = 0;
  if (!GetCaretOffset(dx, dy)) return;
  // dx already has the scroll taken off, so the overshoot is simply added: with W = 100 and dx =
  // 130, ScrollX_ grows by 34 and the caret lands at 96.
  if (dx > W - kCaretMargin) ScrollX_ += dx - W + kCaretMargin;
  if (dx < kCaretMargin) ScrollX_ += dx - kCaretMargin;
  // A caret at the very start asks for a scroll of -4, which ends here as 0.
  ScrollX_ = std::max(ScrollX_, 0.0f);
  if (!Multiline_) return;
  const float lh = TextLineHeight();
  if (dy < 0) ScrollY_ += dy;
  if (dy + lh > H) ScrollY_ += dy + lh - H;
  // The lower bound must come second: text shorter than the box makes this limit negative (three
  // lines of 20 in 100 give -40), and the next line turns that into 0.
  ScrollY_ = std::min(ScrollY_, static_cast<float>(LineCount()) * lh - H);
  ScrollY_ = std::max(ScrollY_, 0.0f);
}

void TLumoraElTextBase::Draw(TLumoraDrawContext Context, float X, float Y, const TLumoraPosition& Clip,
                             TLumoraRenderItemBase* Item) {
  TLumoraHtmlTag::Draw(Context, X, Y, Clip, Item);
  TLumoraCanvas* canvas = GetNativeCanvas(this);
  if (!canvas || !Item) return;
  TLumoraPosition c = Item->Pos();
  c.X += X;
  c.Y += Y;
  // An empty Clip means no culling here, not that nothing is visible.
  if ((!Clip.IsEmpty() && !c.DoesIntersect(Clip)) || !(c.Width > 0) || !(c.Height > 0)) return;
  PaintControl(*canvas, c, Item->Paddings(), HasPseudoClass(lsid_focus));
}

void TLumoraElTextBase::PaintControl(TLumoraCanvas& Canvas, const TLumoraPosition& Cb,
                                     const TLumoraMargins& P, bool Focused) {
  const TLumoraPosition c = Cb;
  const float lh = TextLineHeight();
  const float fontHeight = Css->FontMetrics.Height;
  // Centres the font in its line: a line of 20 with a font height of 14 moves the text down by 3.
  const float yoff = (lh - fontHeight) * 0.5f;
  const TLumoraPosition b = TLumoraPosition::Create(c.X - P.Left, c.Y - P.Top, c.Width + P.Left + P.Right,
                                                    c.Height + P.Top + P.Bottom);
  // The left border stands for all four sides: its style, colour and width decide the frame.
  const bool borderStyled =
      Css->BorderLeftStyle > 1 || Style().GetProperty(lsid_border_left_style).Kind != pvNone;
  const C& bg = Css->Background->Color;
  // An all-zero colour counts as unset unless the style declares background-color, so a declared
  // transparent background still suppresses the built-in frame.
  const bool backgroundStyled = bg.R != 0 || bg.G != 0 || bg.B != 0 || bg.A != 0 ||
                                Style().GetProperty(lsid_background_color).Kind != pvNone;
  const bool disabled = IsDisabled();
  const C ring = borderStyled ? Css->BorderLeftColor
                 : disabled   ? C::Create(204, 204, 204)
                              : C::Create(153, 153, 153);
  const C face = backgroundStyled ? bg : disabled ? C::Create(245, 245, 245) : C::Create(255, 255, 255);
  const C text = disabled ? C::Create(153, 153, 153) : Css->Color;
  TLumoraBorderRadii radii;
  if (Css->BorderTopLeftRadiusX.IsKeyword()) {
    radii = UniformBorderRadii(3);
  } else {
    TLumoraCssBorders css;
    GetCssBorders(*Css, css);
    radii = ResolveBorderRadii(css.Radii, b.Width, b.Height);
  }
  const float r = borderStyled ? std::max(1.0f, Css->BorderLeftWidth.Value) : 1.0f;
  // The built-in frame and focus ring are for controls without border or background styling; a
  // disabled control gets the frame even when styled. The ring is a filled rectangle with the face
  // painted over its inside.
  if ((!borderStyled && !backgroundStyled) || disabled) {
    if (Focused && !disabled) {
      Canvas.FillRoundRect(b.X, b.Y, b.Width, b.Height, radii, C::Create(0, 112, 201));
      Canvas.FillRoundRect(b.X + 2, b.Y + 2, b.Width - 4, b.Height - 4, radii, face);
    } else {
      Canvas.FillRoundRect(b.X, b.Y, b.Width, b.Height, radii, ring);
      Canvas.FillRoundRect(b.X + r, b.Y + r, b.Width - 2 * r, b.Height - 2 * r, radii, face);
    }
  }
  // Scrolling waits until painting, where the content box's size is known, and must precede the
  // text, selection and caret, which all use the scroll offsets. Clearing the flag lets the view
  // later scroll away from the caret.
  if (CaretMoved_) {
    ScrollCaretIntoView(c.Width, c.Height);
    CaretMoved_ = false;
  }
  // Leaves before SaveState, so saves and restores stay paired.
  if (!Css->Font) return;
  TLumoraFontHandle font = Css->Font;
  Canvas.SaveState();
  Canvas.PushClipRect(c, TLumoraBorderRadii{});
  const C placeholder = C::Create(153, 153, 153), selection = C::Create(51, 102, 204), selected = C::White();
  const std::string d = Multiline_ ? std::string() : DisplayText();
  if (Text_.empty() && !Placeholder_.empty()) {
    Canvas.DrawText(Placeholder_, font, placeholder, c.X + AlignOffset(Placeholder_), c.Y + yoff, c.Width,
                    lh);
  } else if (Multiline_) {
    int32_t sa = -1, sb = -1;
    // sa stays -1 when there is no selection or no focus, which turns off the band below.
    if (HasSelection() && Focused) sa = std::min(SelAnchor_, SelEnd_), sb = std::max(SelAnchor_, SelEnd_);
    int32_t start = 0;
    // Walks every line from the top, since line starts are found only by searching for LF; lines
    // above the box are skipped but still counted. Text ending in LF yields a last, empty line.
    for (int32_t i = 0;; ++i) {
      const size_t lf = Text_.find('\n', static_cast<size_t>(start));
      const int32_t end =
          lf == std::string::npos ? static_cast<int32_t>(Text_.size()) : static_cast<int32_t>(lf);
      const float lineY = c.Y + static_cast<float>(i) * lh - ScrollY_;
      if (lineY > c.Y + c.Height) break;
      if (!(lineY + lh < c.Y)) {
        const std::string_view line =
            std::string_view(Text_).substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
        const float ax = AlignOffset(line);
        Canvas.DrawText(line, font, text, c.X - ScrollX_ + ax, lineY + yoff,
                        ScrollX_ + c.Width + kExtraTextWidth, lh);
        if (sa >= 0 && sa < end && start < sb) {
          // Clips the selection to this line and makes it relative to the line's start: in
          // "ab\ncd" with 1 to 4 selected, the first line gets 1 to 2 and the second 0 to 1.
          const int32_t s = std::max(sa, start) - start, e = std::min(sb, end) - start;
          const float x1 = Canvas.CachedTextWidth(font, line.substr(0, static_cast<size_t>(s)));
          float x2 = Canvas.CachedTextWidth(font, line.substr(0, static_cast<size_t>(e)));
          // Half a digit's width past the text shows that the line break is selected too.
          if (sb > end) x2 += Css->FontMetrics.ChWidth * 0.5f;
          Canvas.FillRect(c.X + x1 - ScrollX_ + ax, lineY, x2 - x1, lh, selection);
          Canvas.DrawText(line.substr(static_cast<size_t>(s), static_cast<size_t>(e - s)), font, selected,
                          c.X + x1 - ScrollX_ + ax, lineY + yoff, x2 - x1 + kExtraTextWidth, lh);
        }
      }
      if (lf == std::string::npos) break;
      start = end + 1;
    }
  } else if (!d.empty()) {
    const float ax = AlignOffset(d);
    Canvas.DrawText(d, font, text, c.X - ScrollX_ + ax, c.Y + yoff, ScrollX_ + c.Width + kExtraTextWidth, lh);
    if (HasSelection() && Focused) {
      int32_t sa = std::min(SelAnchor_, SelEnd_), sb = std::max(SelAnchor_, SelEnd_);
      if (Password_) {
        // Selection offsets count bytes of Text_, but d holds bullets of three UTF-8 bytes each,
        // so characters are counted and tripled: offset 2, after one two-byte letter, becomes 3.
        sa = 3 * Utf8Length(std::string_view(Text_).substr(0, static_cast<size_t>(sa)));
        sb = 3 * Utf8Length(std::string_view(Text_).substr(0, static_cast<size_t>(sb)));
      }
      const std::string_view dv = d;
      const float x1 = Canvas.CachedTextWidth(font, dv.substr(0, static_cast<size_t>(sa)));
      const float x2 = Canvas.CachedTextWidth(font, dv.substr(0, static_cast<size_t>(sb)));
      Canvas.FillRect(c.X + x1 - ScrollX_ + ax, c.Y, x2 - x1, lh, selection);
      Canvas.DrawText(dv.substr(static_cast<size_t>(sa), static_cast<size_t>(sb - sa)), font, selected,
                      c.X + x1 - ScrollX_ + ax, c.Y + yoff, x2 - x1 + kExtraTextWidth, lh);
    }
  }
  TLumoraContainer* host = GetElementContainer(this);
  if (Focused && !disabled && host && host->CaretVisible()) {
    float dx = 0, dy = 0;
    if (GetCaretOffset(dx, dy)) {
      int32_t line = 0, col = 0;
      GetCaretLineCol(line, col);
      // dx leaves out the alignment, so the offset of the caret's own line is added here.
      const float ax = c.X + dx + AlignOffset(Multiline_ ? LineText(line) : d);
      const float top = c.Y + dy + yoff;
      Canvas.DrawLine(ax, top + 1, ax, top + fontHeight - 1, text, 1.0f, 0);
    }
  }
  float x = 0, width = 0, thumbTop = 0, thumbHeight = 0, max = 0;
  // Drawn after the text so the thumb lies on top; it is inset by 2 on each side, leaving 6 of the
  // 10 pixels.
  if (GetScrollbar(c.Width, c.Height, x, width, thumbTop, thumbHeight, max))
    Canvas.FillRoundRect(c.X + x + 2, c.Y + thumbTop, width - 4, thumbHeight,
                         UniformBorderRadii((width - 4) * 0.5f), C::Create(160, 160, 160));
  Canvas.RestoreState();
}
