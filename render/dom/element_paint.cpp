// Element painting: backgrounds, borders, outlines, inline fragments with their decoration lines, and
// list-item markers.
#include "render/css/css_properties.h"
#include "render/dom/background_paint.h"
#include "render/dom/document_base.h"
#include "render/dom/html_tag.h"
#include "render/dom/list_numbering.h"
#include "render/dom/render_item_base.h"
#include "render/graphics/borders.h"

#include <charconv>

namespace {

// Paints one element's own box decoration by handing rectangles, borders, lines and text to the
// host container. Draw calls DrawBackground first and PaintListMarker after it, so a marker lies
// over the background. DrawBackground treats most display kinds as one box, but inline elements
// and table rows fragment by fragment, where decoration lines are also drawn. Item positions are
// content boxes relative to X and Y; they are grown by paddings and borders to get the border box.
// An empty clip rectangle stands for no clip at all.
bool HasClip(const TLumoraPosition& Clip) { return !Clip.IsEmpty(); }

// The layers of Background from the bottom up, each for content box C.
void PaintLayers(TLumoraHtmlTag& E, TLumoraBackground& Background, TLumoraContainer& Host,
                 TLumoraDrawContext Context, const TLumoraPosition& C, const TLumoraRenderItemBase& Item,
                 const TLumoraPosition& Clip, const TLumoraBorderRadii* Radii) {
  const bool clip = HasClip(Clip);
  // Layer 0 is drawn last and ends on top: three layers go 2, 1, 0.
  for (int32_t i = Background.GetLayerCount() - 1; i >= 0; --i) {
    TLumoraBackgroundLayer layer;
    if (!GetBackgroundLayer(Background, i, C, E, Item, layer, clip ? &Clip : nullptr)) continue;
    if (Radii) layer.Radii = *Radii;
    // The root's background fills the whole clip area, even where the root's own box is smaller.
    if (E.IsRoot() && clip) {
      layer.BorderBox = Clip;
      layer.ClipBox = Clip;
    }
    layer.BorderBox.RoundToPixels();
    layer.ClipBox.RoundToPixels();
    layer.ImageRect.RoundToPixels();
    TLumoraPosition& r = layer.ImageRect;
    const TLumoraPosition& k = layer.ClipBox;
    // Each rectangle is rounded on its own, so an image that fits its clip box can end up past the
    // edge. It is shifted back: with a clip from 0 to 100 and an image 10 wide at X 91, X becomes
    // 90. Larger images keep their position.
    if (r.Width <= k.Width && r.Right() > k.Right()) r.X = k.Right() - r.Width;
    if (r.Height <= k.Height && r.Bottom() > k.Bottom()) r.Y = k.Bottom() - r.Height;
    DrawBackgroundLayer(Background, Context, i, layer, Host, E.GetComputedCss().Color);
  }
}

void PaintOutline(const TLumoraCssProperties& Css, const TLumoraCssBorders& CssBorders,
                  TLumoraContainer& Host, TLumoraDrawContext Context, const TLumoraPosition& B) {
  const float w = Css.OutlineWidth;
  // Writing the test as !(w > 0) also turns away a NaN width.
  if (Css.OutlineStyle == bsNone || Css.OutlineStyle == bsHidden || !(w > 0)) return;
  TLumoraBorders outline;
  outline.Init(w, Css.OutlineStyle, Css.OutlineColor);
  // The outline lies outside the border box: a box at 10,10 of 100 by 50 with w = 2 gives 8,8 and
  // 104 by 54.
  TLumoraPosition box = TLumoraPosition::Create(B.X - w, B.Y - w, B.Width + 2 * w, B.Height + 2 * w);
  box.RoundToPixels();
  // Radii are resolved against the border box and then grown by the outline width, so the curve
  // follows the border. Square corners skip this and stay square.
  const TLumoraBorderRadii radii = ResolveBorderRadii(CssBorders.Radii, B.Width, B.Height);
  if (radii.HasRadii()) {
    outline.Radii = radii;
    TLumoraMargins grow;
    grow.Left = grow.Right = grow.Top = grow.Bottom = w;
    outline.Radii.Inflate(grow);
  }
  Host.DrawBorders(Context, outline, box, false);
}

// The render items of one fragment's content, in order, nested inline boxes entered (replaced ones not).
void CollectFragmentItems(const TLumoraRenderItemBase& Item, std::vector<const TLumoraRenderItemBase*>& Out) {
  for (const auto& child : Item.Children()) {
    const TLumoraElement* e = child->Element();
    if (!e || child->Skip()) continue;
    // The parent is stored before its nested items, which keeps the list in the order the
    // decoration loop walks it.
    Out.push_back(child.get());
    if (!e->IsReplaced() && e->GetComputedCss().Display == ldInline) CollectFragmentItems(*child, Out);
  }
}

// An item's border box in paint coordinates.
void ItemExtent(const TLumoraRenderItemBase& I, float X, float Y, TLumoraPosition& Box) {
  Box = I.Pos();
  Box.Inflate(I.Paddings());
  Box.Inflate(I.Borders());
  Box.X += X;
  Box.Y += Y;
}

}  // namespace

std::string TLumoraHtmlTag::FormatListNumberFor(int32_t Index) const {
  return FormatListNumber(Index, Css->ListStyleType);
}

void TLumoraHtmlTag::Draw(TLumoraDrawContext Context, float X, float Y, const TLumoraPosition& Clip,
                          TLumoraRenderItemBase* Item) {
  DrawBackground(Context, X, Y, Clip, Item);
  const TLumoraCssProperties& css = *Css;
  // A marker needs a list item with either a non-zero marker type or an image.
  if (!Item || css.Display != ldListItem || (css.ListStyleType == 0 && css.ListStyleImage.empty())) return;
  TLumoraContainer* host = GetElementContainer(this);
  if (!host) return;
  TLumoraPosition pos = Item->Pos();
  pos.X += X;
  pos.Y += Y;
  // With a non-zero overflow the marker is clipped to the content box, its corners reduced by
  // border and padding. SetClip and DelClip must stay paired, or the clip would apply to later
  // drawing.
  if (css.Overflow != 0) {
    TLumoraPosition border = pos;
    border.Inflate(Item->Paddings());
    border.Inflate(Item->Borders());
    TLumoraCssBorders cssBorders;
    GetCssBorders(css, cssBorders);
    TLumoraBorderRadii radii = ResolveBorderRadii(cssBorders.Radii, border.Width, border.Height);
    radii.Deflate(Item->Borders());
    radii.Deflate(Item->Paddings());
    host->SetClip(pos, radii);
    PaintListMarker(Context, pos, Item);
    host->DelClip();
  } else {
    PaintListMarker(Context, pos, Item);
  }
}

void TLumoraHtmlTag::DrawBackground(TLumoraDrawContext Context, float X, float Y, const TLumoraPosition& Clip,
                                    TLumoraRenderItemBase* Item) {
  TLumoraContainer* host = GetElementContainer(this);
  if (!Item || !host) return;
  const TLumoraCssProperties& css = *Css;
  TLumoraCssBorders cssBorders;
  GetCssBorders(css, cssBorders);
  // Inline boxes and table rows fall through to the fragment loop below; other display values are
  // painted here and return.
  if (css.Display != ldInline && css.Display != ldTableRow) {
    // ---- A whole box.
    TLumoraPosition c = Item->Pos();
    c.X += X;
    c.Y += Y;
    TLumoraPosition b = c;
    b.Inflate(Item->Paddings());
    b.Inflate(Item->Borders());
    // The root is exempt because PaintLayers may stretch its background over the clip even when
    // its box lies outside.
    if (HasClip(Clip) && !b.DoesIntersect(Clip) && !IsRoot()) return;
    const float s1 = Item->GetTopCaptionsHeight(), s2 = Item->GetBottomCaptionsHeight();
    if (s1 != 0 || s2 != 0) {
      // Captions lie outside the painted box, so both rectangles lose them: Y 10 and height 100
      // with captions of 20 and 10 become Y 30 and height 70.
      for (TLumoraPosition* p : {&c, &b}) {
        p->Y += s1;
        p->Height -= s1 + s2;
      }
    }
    if (TLumoraBackground* bg = GetBackground(false))
      PaintLayers(*this, *bg, *host, Context, c, *Item, Clip, nullptr);
    if (CssBordersVisible(cssBorders)) {
      // Borders use a rounded copy, and their radii are resolved from that rounded size; b itself
      // stays unrounded for the outline.
      TLumoraPosition rb = b;
      rb.RoundToPixels();
      TLumoraBorders borders;
      borders.FromCss(cssBorders);
      borders.Radii = ResolveBorderRadii(cssBorders.Radii, rb.Width, rb.Height);
      host->DrawBorders(Context, borders, rb, IsRoot());
    }
    PaintOutline(css, cssBorders, *host, Context, b);
    return;
  }
  // ---- Fragment by fragment.
  std::vector<TLumoraPosition> boxes;
  Item->GetBoxes(boxes);
  // Decoration lines need at least one child that is neither replaced nor white space; an element
  // holding just an image gets none.
  bool content = false;
  for (const TLumoraElement* child : Children)
    if (!child->IsReplaced() && !child->IsSpace()) {
      content = true;
      break;
    }
  TLumoraBackground* bg = GetBackground(false);
  const size_t n = boxes.size();
  for (size_t i = 0; i < n; ++i) {
    TLumoraPosition b = boxes[i];
    b.X += X;
    b.Y += Y;
    // The fragment boxes include the margins, so taking these off leaves the border box.
    b.Deflate(Item->Margins());
    if (HasClip(Clip) && !b.DoesIntersect(Clip)) continue;
    TLumoraPosition c = b;
    c.Deflate(Item->Borders());
    c.Deflate(Item->Paddings());
    // The sides of this fragment: top and bottom always, left on the first, right on the last.
    TLumoraCssBorders sides = cssBorders;
    // Radii 0, 1, 6 and 7 go with the left side and 2 to 5 with the right. Of three fragments the
    // first keeps its left, the middle neither and the last its right; a single fragment keeps
    // both.
    if (i != 0) {
      sides.Left = TLumoraCssBorderSide{};
      sides.Radii[0] = sides.Radii[1] = sides.Radii[6] = sides.Radii[7] = TLumoraCssLength{};
    }
    if (i + 1 != n) {
      sides.Right = TLumoraCssBorderSide{};
      sides.Radii[2] = sides.Radii[3] = sides.Radii[4] = sides.Radii[5] = TLumoraCssLength{};
    }
    const TLumoraBorderRadii radii = ResolveBorderRadii(sides.Radii, b.Width, b.Height);
    // The empty clip keeps the root's full-clip rule out of fragment painting; this fragment's own
    // radii replace those of the layer.
    if (bg) PaintLayers(*this, *bg, *host, Context, c, *Item, TLumoraPosition{}, &radii);
    if (CssBordersVisible(sides)) {
      TLumoraPosition rb = b;
      rb.RoundToPixels();
      TLumoraBorders borders;
      borders.FromCss(sides);
      borders.Radii = ResolveBorderRadii(sides.Radii, rb.Width, rb.Height);
      host->DrawBorders(Context, borders, rb, false);
    }
    if (!content || css.TextDecorationLine == 0) continue;
    // Decoration lines along c, broken around replaced children.
    const TLumoraWebColor colour =
        css.TextDecorationColor.IsCurrentColor ? css.Color : css.TextDecorationColor;
    auto segment = [&](float A1, float A2) {
      // Empty or backward runs draw nothing, which lets the loop below pass such runs without
      // checks.
      if (!(A1 < A2)) return;
      const float ascent = css.FontMetrics.Ascent;
      auto line = [&](float LineY) {
        host->DrawLine(Context, A1, LineY, A2, LineY, colour, 1.0f, css.TextDecorationStyle);
      };
      // The bits combine, giving up to three lines. With c.Y 100, ascent 12 and x-height 8, bit 1
      // draws at 114, bit 2 at 100 and bit 4 at 108.
      if (css.TextDecorationLine & 1) line(c.Y + ascent + 2);
      if (css.TextDecorationLine & 2) line(c.Y);
      if (css.TextDecorationLine & 4) line(c.Y + ascent - css.FontMetrics.XHeight * 0.5f);
    };
    std::vector<const TLumoraRenderItemBase*> items;
    CollectFragmentItems(*Item, items);
    std::vector<TLumoraPosition> extents(items.size());
    for (size_t k = 0; k < items.size(); ++k) ItemExtent(*items[k], X, Y, extents[k]);
    // The items belong to the whole element, so this test picks those on the current fragment.
    // Boxes that merely touch do not overlap.
    auto overlapsC = [&](const TLumoraPosition& E) {
      return E.Right() > c.X && E.X < c.Right() && E.Bottom() > c.Y && E.Y < c.Bottom();
    };
    // Start is where the next run begins. With c from 0 to 200, an image from 50 to 80 and text at
    // 85, the lines run 0 to 50 and 85 to 200. If the next item began at 70, the second run would
    // start at 80; with no next item, nothing follows the image.
    float start = c.X;
    for (size_t k = 0; k < items.size(); ++k) {
      if (!items[k]->Element()->IsReplaced() || !overlapsC(extents[k])) continue;
      segment(start, extents[k].X);
      size_t next = k + 1;
      while (next < items.size() && !overlapsC(extents[next])) ++next;
      if (next >= items.size())
        start = c.Right();
      else if (extents[next].X > extents[k].Right())
        start = extents[next].X;
      else
        start = extents[k].Right();
    }
    segment(start, c.Right());
  }
}

void TLumoraHtmlTag::PaintListMarker(TLumoraDrawContext Context, const TLumoraPosition& Pos,
                                     TLumoraRenderItemBase* Item) {
  TLumoraContainer* host = GetElementContainer(this);
  if (!host || !Item) return;
  const TLumoraCssProperties& css = *Css;
  TLumoraListMarker marker;
  marker.MarkerType = css.ListStyleType;
  marker.Color = css.Color;
  marker.Font = css.Font;
  TLumoraSize image;
  if (!css.ListStyleImage.empty()) {
    marker.Image = css.ListStyleImage;
    marker.BaseUrl = css.ListStyleImageBaseUrl;
    host->GetImageSize(marker.Image, marker.BaseUrl, image);
  }
  const float f = css.GetFontSize();
  const float h = css.LineHeightPx;
  const bool numbered = css.ListStyleType >= 4;
  marker.Pos.X = Pos.X;
  marker.Pos.Width = f / 3;
  if (numbered) {
    // The first baseline is measured from the top of the margin box while Pos is the content box,
    // hence the subtraction. With Pos.Y 50, baseline 20, top edges totalling 8 and ascent 11, the
    // baseline is 62 and the marker's top 51.
    const float baseline =
        Pos.Y + Item->GetFirstBaseline() - (Item->Margins().Top + Item->Paddings().Top + Item->Borders().Top);
    marker.Pos.Y = baseline - css.FontMetrics.Ascent;
    marker.Pos.Height = css.FontMetrics.Height;
    const std::string index = GetAttribute("list_index", "");
    int32_t n = 0;
    const auto [end, ec] = std::from_chars(index.data(), index.data() + index.size(), n);
    // The whole attribute must be a number: "12" gives 12, while "12a", an empty or an overflowing
    // value gives 0.
    marker.Index = (ec == std::errc() && end == index.data() + index.size()) ? n : 0;
  } else {
    marker.Pos.Height = f / 3;
    // A bullet box is a third of the font size and centred on the first line: font 15 and line
    // height 20 give a box of 5 starting 7.5 below Pos.Y.
    marker.Pos.Y = Pos.Y + h * 0.5f - (f / 3) * 0.5f;
    marker.Index = -1;
  }
  if (image.Width > 0 && image.Height > 0) {
    // An image is lifted so that it does not pass the bottom of the content. If it is wider than
    // the marker box it grows leftward: 16 against 5 moves X by 11 and keeps the right edge.
    if (marker.Pos.Y + image.Height > Pos.Bottom()) marker.Pos.Y = Pos.Bottom() - image.Height;
    if (image.Width > marker.Pos.Width) marker.Pos.X -= image.Width - marker.Pos.Width;
    marker.Pos.Width = image.Width;
    marker.Pos.Height = image.Height;
  }
  if (css.ListStylePosition == 1) {
    if (numbered && css.Font) {
      // The number's box ends one space left of the content: Pos.X 40 and a space of 4 give X 32
      // and right edge 36. The text is later aligned to that edge.
      const float s = host->TextWidth(" ", css.Font);
      marker.Pos.X = Pos.X - 2 * s;
      marker.Pos.Width = s;
    } else if (numbered) {
      marker.Pos.Width = 0;
    } else {
      marker.Pos.X -= f;
    }
  }
  if (!numbered) {
    host->DrawListMarker(Context, marker);
    return;
  }
  std::string text = FormatListNumberFor(marker.Index);
  // No text for this number leaves the marker to the host.
  if (text.empty()) {
    host->DrawListMarker(Context, marker);
    return;
  }
  if (!css.Font) return;
  text += '.';
  const float t = host->TextWidth(text, css.Font);
  TLumoraPosition box = marker.Pos;
  // Right alignment makes the dots of "9." and "10." line up, with longer numbers reaching further
  // left.
  box.X = marker.Pos.Right() - t;
  box.Width = t;
  box.RoundToPixels();
  host->DrawText(Context, text, css.Font, css.Color, box);
}
