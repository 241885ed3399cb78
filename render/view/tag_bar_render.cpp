// One tag pill: measuring, painting and hit-testing.
#include "render/view/tag_bar_render.h"

#include "base/strings.h"
#include "render/graphics/borders.h"
#include "render/view/tag_bar_colors.h"

#include <algorithm>

namespace {

float Width(TLumoraCanvas* Canvas, TLumoraFontHandle Font, std::string_view Text) {
  // A missing canvas or font yields 0 before anything is dereferenced, so a pill can still be laid
  // out from its paddings alone.
  if (!Canvas || !Font || Text.empty()) return 0;
  return Canvas->CachedTextWidth(Font, Text);
}

TLumoraBorderRadii Radii(float TopLeft, float TopRight, float BottomRight, float BottomLeft) {
  return TLumoraBorderRadii{TopLeft,     TopLeft,     TopRight,   TopRight,
                            BottomRight, BottomRight, BottomLeft, BottomLeft};
}

// Parts a pill lacks keep an empty box, and the explicit test stops such a box from ever being
// hit.
bool InBox(const TLumoraPosition& Box, float X, float Y) { return !Box.IsEmpty() && Box.IsPointInside(X, Y); }

}  // namespace

float TagShapeRadius(TLumoraTagShape Shape, float RowHeight) {
  switch (Shape) {
    case tsRoundedRect:
      return 0.2f * RowHeight;
    case tsPill:
      return 0.5f * RowHeight;
    default:
      return 0;
  }
}

// Lays the items out from left to right with x as the running edge. With h = 20, a 40 wide name
// and a cross: padding 7, text 7 to 47, gap 4, cross 51 to 62, padding 7, so the width is 69.
// PaintTagPill needs the same texts, row height, flags and shape, because it reads these positions
// without measuring again.
void MeasureTagPill(TLumoraTagPillMetrics& M, TLumoraCanvas* Canvas, TLumoraFontHandle Font,
                    std::string_view Text, std::string_view LeadIcon, std::string_view TrailIcon,
                    float RowHeight, uint8_t Flags, TLumoraTagShape Shape) {
  const float h = RowHeight;
  // The branches below write only the parts that exist, so a reused M must be cleared first.
  // Otherwise an old divider or box would still be painted and hit.
  M = TLumoraTagPillMetrics{};
  // A button ignores icons, swatch, cross and key splitting; their boxes stay empty.
  if (Flags & tpfButton) {
    const float w = Width(Canvas, Font, Text);
    if (Shape == tsPill) {
      // A pill-shaped button is as wide as it is high, which makes it a circle. With h = 20 and
      // text 8 wide, the text starts at 6.
      M.Width = h;
      M.TextX = (h - w) * 0.5f;
    } else {
      const float pad = h * 0.25f;
      M.Width = pad + w + pad;
      M.TextX = pad;
    }
    M.TextWidth = w;
  } else {
    const float pad = h * 0.35f, cross = h * 0.55f, gap = h * 0.2f;
    float x = pad;
    // A name "key:value" is split at its first colon when the colon is not the first character and both
    // trimmed parts are non-empty.
    bool split = false;
    if (!(Flags & tpfEditing)) {
      const size_t colon = Text.find(':');
      if (colon != std::string_view::npos && colon > 0) {
        // Only the first colon splits, so "time: 10:30" gives the key "time" and the value
        // "10:30". "time:" stays whole because its value is empty.
        const std::string_view key = Trim(Text.substr(0, colon)), value = Trim(Text.substr(colon + 1));
        if (!key.empty() && !value.empty()) {
          // KeyText and ValueText are strings of their own, so the metrics stay valid after the
          // caller's Text is gone.
          M.KeyText = key;
          M.ValueText = value;
          split = true;
        }
      }
    }
    if (!LeadIcon.empty()) {
      const float w = Width(Canvas, Font, LeadIcon);
      M.LeadBox = TLumoraPosition::Create(x, 0, w, h);
      x += w + gap;
    } else if (Flags & tpfSwatch) {
      // The box spans the full row height although the swatch is a square of half that height;
      // PaintTagPill centres the square inside it.
      M.LeadBox = TLumoraPosition::Create(x, 0, h * 0.5f, h);
      x += h * 0.5f + gap;
    }
    if (split) {
      const float keyWidth = Width(Canvas, Font, M.KeyText), sep = pad * 0.7f;
      M.TextX = x;
      M.TextWidth = keyWidth;
      x += keyWidth + sep;
      // The divider sits with equal space on both sides. With h = 20 and a key 30 wide, the key
      // ends at 37, the divider is at 41.9 and the value starts at 46.8. A DividerX above 0 is
      // also how PaintTagPill recognises a split name.
      M.DividerX = x;
      x += sep;
      M.ValueX = x;
      M.ValueWidth = Width(Canvas, Font, M.ValueText);
      x += M.ValueWidth;
    } else {
      M.TextX = x;
      M.TextWidth = Width(Canvas, Font, Text);
      x += M.TextWidth;
    }
    if (!TrailIcon.empty()) {
      // Each trailing item adds its gap in front of itself, so the last one is followed by the
      // side padding alone.
      x += gap;
      const float w = Width(Canvas, Font, TrailIcon);
      M.TrailBox = TLumoraPosition::Create(x, 0, w, h);
      x += w;
    }
    if (Flags & tpfDismiss) {
      x += gap;
      M.DismissBox = TLumoraPosition::Create(x, 0, cross, h);
      x += cross;
    }
    M.Width = x + pad;
  }
  M.Height = h;
  M.PillBox = TLumoraPosition::Create(0, 0, M.Width, h);
}

void PaintTagPill(TLumoraCanvas* Canvas, TLumoraFontHandle Font, const TLumoraFontMetrics& FontMetrics,
                  std::string_view Text, std::string_view LeadIcon, std::string_view TrailIcon, float X,
                  float Y, float RowHeight, const TLumoraWebColor& TagColor,
                  const TLumoraWebColor& Background, uint8_t State, TLumoraTagShape Shape, uint8_t Flags,
                  const TLumoraTagPillMetrics& M) {
  if (!Canvas) return;
  const float h = RowHeight, th = FontMetrics.Height, ty = Y + (h - th) * 0.5f;
  const bool dark = IsDarkColor(Background);
  const bool split = M.DividerX > 0;
  // This range test and the one for ring below depend on the numeric order of the tps values: 0 to
  // 2 are unchecked and 3 to 5 checked. A new state must not be inserted between them.
  const bool checked = State >= tpsChecked && State <= tpsCheckedPressed;

  TLumoraWebColor fill;
  switch (State) {
    case tpsNormal:
      // An unsplit pill at rest takes the background colour and looks like an outline. A split one
      // tints its key half to set it apart from the value half.
      fill = split ? NormalFillColor(TagColor, dark) : Background;
      break;
    case tpsHover:
      fill = HoverFillColor(TagColor, dark);
      break;
    case tpsPressed:
      fill = PressedFillColor(TagColor, dark);
      break;
    case tpsChecked:
      fill = TagColor;
      break;
    case tpsCheckedHover:
      fill = TagMixColor(TagColor, TLumoraWebColor::White(), 0.15f);
      break;
    case tpsCheckedPressed:
      fill = TagMixColor(TagColor, TLumoraWebColor::Black(), 0.15f);
      break;
    case tpsDisabled:
      fill = DisabledFillColor(TagColor, dark);
      break;
    // tpsEditing ends up here and gets the normal tint, whether or not the name is split.
    default:
      fill = NormalFillColor(TagColor, dark);
      break;
  }
  const TLumoraWebColor textColor = PillTextColor(TagColor, checked, dark);
  // The value half lies on Background even when the pill is checked, so its text needs the
  // unfilled tone while the key may use the filled one.
  const TLumoraWebColor valueColor = PillTextColor(TagColor, false, dark);
  const bool ring = State <= tpsPressed;
  const TLumoraWebColor border = ring ? PillBorderColor(TagColor) : CheckedBorderColor(TagColor);
  const float bw = ring ? 1.5f : 1.0f;
  // Taking the border width off the radius keeps the inner and outer curves parallel: a 20 high
  // tsPill with a 1.5 ring has radii 10 and 8.5.
  const float r = TagShapeRadius(Shape, h), inner = std::max(0.0f, r - bw);

  // The border is a full pill in the border colour with the fill painted over it, inset by bw. The
  // fills must therefore come after this call.
  Canvas->FillRoundRect(X, Y, M.Width, h, Radii(r, r, r, r), border);
  if (!split) {
    Canvas->FillRoundRect(X + bw, Y + bw, M.Width - 2 * bw, h - 2 * bw, Radii(inner, inner, inner, inner),
                          fill);
  } else {
    // The key half ends exactly at the divider, and its right corners are square so that it meets
    // the value half without a notch.
    Canvas->FillRoundRect(X + bw, Y + bw, M.DividerX - bw, h - 2 * bw, Radii(inner, 0, 0, inner), fill);
    if (checked) {
      Canvas->FillRoundRect(X + M.DividerX, Y + bw, M.Width - M.DividerX - bw, h - 2 * bw,
                            Radii(0, inner, inner, 0), fill);
      // The value half was just filled with the tag colour; a smaller Background shape on top
      // leaves a frame 2 * bw thick at the top, right and bottom. At the divider there is no
      // inset, since the key half already closes that side.
      const float ri = std::max(0.0f, inner - 2 * bw);
      Canvas->FillRoundRect(X + M.DividerX, Y + 3 * bw, M.Width - M.DividerX - 3 * bw, h - 6 * bw,
                            Radii(0, ri, ri, 0), Background);
    } else {
      Canvas->FillRoundRect(X + M.DividerX, Y + bw, M.Width - M.DividerX - bw, h - 2 * bw,
                            Radii(0, inner, inner, 0), Background);
    }
  }

  if (!M.LeadBox.IsEmpty()) {
    if (!LeadIcon.empty()) {
      Canvas->DrawText(LeadIcon, Font, textColor, X + M.LeadBox.X, ty, M.LeadBox.Width, th);
    } else if (Flags & tpfSwatch) {
      // With h = 20 the square has side 10 and starts 5 below Y. It is drawn twice, first darkened
      // and then one unit smaller in the tag colour, which leaves a thin edge.
      const float s = M.LeadBox.Width, sx = X + M.LeadBox.X, sy = Y + (h - s) * 0.5f, rr = s * 0.2f;
      Canvas->FillRoundRectUniform(sx, sy, s, s, rr, TagMixColor(TagColor, TLumoraWebColor::Black(), 0.15f));
      Canvas->FillRoundRectUniform(sx + 1, sy + 1, s - 2, s - 2, std::max(0.0f, rr - 1), TagColor);
    }
  }
  if (split) {
    Canvas->DrawText(M.KeyText, Font, textColor, X + M.TextX, ty, M.TextWidth, th);
    Canvas->DrawText(M.ValueText, Font, valueColor, X + M.ValueX, ty, M.ValueWidth, th);
  } else if (!Text.empty()) {
    Canvas->DrawText(Text, Font, textColor, X + M.TextX, ty, M.TextWidth, th);
  }
  if (!M.TrailBox.IsEmpty())
    Canvas->DrawText(TrailIcon, Font, split ? valueColor : textColor, X + M.TrailBox.X, ty, M.TrailBox.Width,
                     th);
  if (Flags & tpfDismiss) {
    const float cx = X + M.DismissBox.X + M.DismissBox.Width * 0.5f, cy = Y + h * 0.5f;
    const float arm = std::min(M.DismissBox.Width, h) * 0.18f;
    // The cross follows the last text, so in a split pill it lies on the value half and takes that
    // half's colour.
    const TLumoraWebColor c = split ? valueColor : textColor;
    Canvas->DrawLine(cx - arm, cy - arm, cx + arm, cy + arm, c, 1.5f, 0);
    Canvas->DrawLine(cx + arm, cy - arm, cx - arm, cy + arm, c, 1.5f, 0);
  }
}

uint8_t HitTestTagPill(float X, float Y, const TLumoraTagPillMetrics& M) {
  // The test uses the bounding box, so the cut-off corners of a rounded shape count as part of the
  // pill. The cross reacts over its whole box, 11 by 20 at h = 20, though its drawn arms span only
  // about 4. A trailing icon has no part of its own and answers thpBody.
  if (!M.PillBox.IsPointInside(X, Y)) return thpNone;
  if (InBox(M.DismissBox, X, Y)) return thpDismiss;
  if (InBox(M.LeadBox, X, Y)) return thpLead;
  return thpBody;
}
