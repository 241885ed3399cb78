// Pictures: attributes, the host's picture and its animation, intrinsic size, painting and alt text.
#include "render/dom/el_image.h"

#include "base/strings.h"
#include "render/css/css_properties.h"
#include "render/css/string_id.h"
#include "render/dom/document_base.h"
#include "render/dom/render_item_base.h"
#include "render/graphics/animated_image.h"
#include "render/graphics/borders.h"

// Shows a picture, or its alt text, by asking the host for everything about the image. Attribute
// parsing fills Src_ and Alt_, which the later steps read in place of the attributes; ComputeStyle
// then requests the picture and updates the animation, GetIntrinsicSize measures, and Draw paints.
// Layout and painting both fall back to alt text when the host reports a zero size, and share
// WrapAltText for its lines. Animation_ and AnimationSrc_ change together and tell whether a
// running animation still belongs to Src_.
TLumoraElImage::TLumoraElImage(TLumoraDocumentBase* Document) : TLumoraHtmlTag(Document) {
  MutableCss().Display = ldInlineBlock;
}

// The host was handed this element when the animation started, so the animation has to end before
// the element does.
TLumoraElImage::~TLumoraElImage() { StopAnimation(); }

void TLumoraElImage::ParseOwnAttributes() {
  Src_ = GetAttribute("src", "");
  Alt_ = GetAttribute("alt", "");
  TLumoraStyle& style = MutableStyle();
  if (HasAttribute("width")) AddLengthAttribute(style, lsid_width, GetAttribute("width", ""));
  if (HasAttribute("height")) AddLengthAttribute(style, lsid_height, GetAttribute("height", ""));
  if (HasAttribute("hspace")) {
    const std::string h = GetAttribute("hspace", "");
    AddPxAttribute(style, lsid_margin_left, h);
    AddPxAttribute(style, lsid_margin_right, h);
  }
  if (HasAttribute("vspace")) {
    const std::string v = GetAttribute("vspace", "");
    AddPxAttribute(style, lsid_margin_top, v);
    AddPxAttribute(style, lsid_margin_bottom, v);
  }
  if (HasAttribute("align")) ApplyAlign(GetAttribute("align", ""));
}

void TLumoraElImage::ApplyAlign(std::string_view Value) {
  const std::string v = LowerCase(Value);
  // The vertical-align default holds for every accepted value but left and right, which switch to
  // float.
  int32_t prop = lsid_vertical_align;
  std::string_view text;
  if (v == "left" || v == "right") {
    prop = lsid_float;
    text = v == "left" ? "left" : "right";
  } else if (v == "top") {
    text = "top";
  } else if (v == "texttop") {
    text = "text-top";
  } else if (v == "middle" || v == "absmiddle" || v == "center") {
    text = "middle";
  } else if (v == "bottom" || v == "absbottom") {
    text = "bottom";
  } else if (v == "baseline") {
    text = "baseline";
  } else {
    return;
  }
  MutableStyle().AddPropertyText(prop, text, "", /*Important=*/false);
}

void TLumoraElImage::ComputeStyle(bool Recursive) {
  TLumoraHtmlTag::ComputeStyle(Recursive);
  if (Src_.empty()) {
    StopAnimation();
    return;
  }
  // The last argument is true only when neither CSS size is a keyword such as auto; a width of
  // 100px alone gives false.
  if (TLumoraContainer* host = GetElementContainer(this))
    host->LoadImage(Src_, "", !Css->Width.IsKeyword() && !Css->Height.IsKeyword());
  UpdateAnimation();
}

void TLumoraElImage::StopAnimation() {
  if (Animation_)
    if (TLumoraContainer* host = GetElementContainer(this)) host->StopImageAnimation(Animation_);
  Animation_ = 0;
  AnimationSrc_.clear();
}

void TLumoraElImage::UpdateAnimation() {
  if (Src_.empty()) {
    StopAnimation();
    return;
  }
  // Every style computation comes through here, so an unchanged source must keep its animation or
  // it would start over at each restyle.
  if (Animation_ && AnimationSrc_ == Src_) return;
  if (Animation_) StopAnimation();
  TLumoraContainer* host = GetElementContainer(this);
  if (!host) return;
  if (TLumoraAnimatedImage* a = host->GetAnimatedImage(Src_, "")) {
    Animation_ = host->StartRasterAnimation(this, a);
  } else if (std::unique_ptr<TLumoraSvgAnimTimeline> t = host->GetSvgTimeline(Src_, "")) {
    Animation_ = host->StartTimelineAnimation(this, std::move(t));
  }
  // Recorded only if something started. For a still picture Animation_ stays 0, so the next style
  // computation asks the host again.
  if (Animation_) AnimationSrc_ = Src_;
}

std::string TLumoraElImage::WrapAltText(float MaxWidth, TLumoraContainer& Host, int32_t& Lines) const {
  Lines = 1;
  const TLumoraFontHandle font = Css->Font;
  if (Host.TextWidth(Alt_, font) <= MaxWidth) return Alt_;
  std::string result, line;
  size_t start = 0;
  // The index runs one past the text so the last word is handled too. If eight characters fit,
  // "red big barn" keeps "red big" on the first line, moves "barn" to the second and sets Lines to
  // 2. Empty words from repeated spaces are dropped.
  for (size_t i = 0; i <= Alt_.size(); ++i) {
    if (i < Alt_.size() && Alt_[i] != ' ') continue;
    const std::string word = Alt_.substr(start, i - start);
    start = i + 1;
    if (word.empty()) continue;
    const std::string candidate = line.empty() ? word : line + " " + word;
    if (!line.empty() && Host.TextWidth(candidate, font) > MaxWidth) {
      result += line + "\n";
      ++Lines;
      line = word;
    } else {
      line = candidate;
    }
  }
  return result + line;
}

void TLumoraElImage::GetIntrinsicSize(TLumoraSize& Size, float AvailableWidth) {
  Size = TLumoraSize{};
  TLumoraContainer* host = GetElementContainer(this);
  if (!host) return;
  host->GetImageSize(Src_, "", Size);
  // One nonzero dimension is enough to count as a picture and leave the alt text out.
  if (Size.Width != 0 || Size.Height != 0 || Alt_.empty() || !Css->Font) return;
  const TLumoraCssProperties& css = *Css;
  const float lineHeight = css.FontMetrics.Height;
  Size.Width = host->TextWidth(Alt_, css.Font);
  Size.Height = lineHeight;
  if (!Document) return;
  if (!css.Width.IsKeyword() && css.Height.IsKeyword()) {
    const float w = Document->ToPixels(css.Width, css.FontMetrics, AvailableWidth);
    if (w > 0) Size.Width = w;
  } else if (!css.Height.IsKeyword() && css.Height.GetUnits() != cssUnitsPercentage &&
             css.Width.IsKeyword()) {
    // Percentage heights were excluded above, as the caller supplies only a width to resolve
    // against.
    const float h = Document->ToPixels(css.Height, css.FontMetrics, 0);
    if (h > 0) Size.Height = h;
  } else if (css.Width.IsKeyword() && css.Height.IsKeyword() && !css.MaxWidth.IsKeyword()) {
    const float m = Document->ToPixels(css.MaxWidth, css.FontMetrics, AvailableWidth);
    // Only the line count of the wrapped text is used here. Text 250 wide under a max-width of 100
    // that breaks into 3 lines of 20 gives 100 by 60.
    if (m > 0 && m < Size.Width) {
      int32_t lines = 1;
      WrapAltText(m, *host, lines);
      Size.Width = m;
      Size.Height = static_cast<float>(lines) * lineHeight;
    }
  }
}

void TLumoraElImage::Draw(TLumoraDrawContext Context, float X, float Y, const TLumoraPosition& Clip,
                          TLumoraRenderItemBase* Item) {
  TLumoraHtmlTag::Draw(Context, X, Y, Clip, Item);
  if (!Item) return;
  TLumoraPosition c = Item->Pos();
  c.X += X;
  c.Y += Y;
  c.RoundToPixels();
  // An empty Clip means no clipping. The negated comparisons also reject a NaN size.
  if ((!Clip.IsEmpty() && !c.DoesIntersect(Clip)) || !(c.Width > 0) || !(c.Height > 0)) return;
  TLumoraContainer* host = GetElementContainer(this);
  if (!host) return;
  TLumoraSize size;
  host->GetImageSize(Src_, "", size);
  if (size.Width > 0 || size.Height > 0) {
    TLumoraBackgroundLayer layer;
    layer.Init();
    // The item's position is its content box, so the border box is built outwards: 100 by 50 with
    // 5 of padding and a border of 1 becomes 112 by 62. Corner radii are resolved against that
    // outer box.
    TLumoraPosition border = c;
    border.Inflate(Item->Paddings());
    border.Inflate(Item->Borders());
    layer.BorderBox = border;
    layer.ClipBox = c;
    layer.ImageRect = c;
    layer.Repeat = brNoRepeat;
    TLumoraCssBorders css;
    GetCssBorders(*Css, css);
    layer.Radii = ResolveBorderRadii(css.Radii, border.Width, border.Height);
    TLumoraImageHandle frame = nullptr;
    double time = 0;
    // The handle is the host's cursor (see TLumoraContainer::StartRasterAnimation).
    if (Animation_) {
      // Casting to the common base lets dynamic_cast tell the two cursor kinds apart: one supplies
      // a frame, the other a time. A still picture keeps a null frame and time 0.
      auto* cursor = reinterpret_cast<TLumoraAnimationCursorBase*>(Animation_);
      if (auto* frames = dynamic_cast<TLumoraAnimationCursor*>(cursor))
        frame = frames->CurrentImage();
      else if (auto* timed = dynamic_cast<TLumoraTimedAnimationCursor*>(cursor))
        time = timed->ElapsedSeconds();
    }
    host->DrawImage(Context, layer, Src_, "", frame, time);
    return;
  }
  if (Alt_.empty() || !Css->Font) return;
  host->SetClip(c, TLumoraBorderRadii{});
  int32_t lines = 1;
  // The extra pixel keeps a line that just fitted at layout from breaking here over a small
  // rounding difference.
  const std::string text = WrapAltText(Item->Pos().Width + 1.0f, *host, lines);
  TLumoraPosition box = c;
  size_t start = 0;
  // For "ab\nc" the passes draw 0 to 2 and 3 to 4; start then becomes 5, past the size of 4, and
  // the loop ends.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    host->DrawText(Context, std::string_view(text).substr(start, end - start), Css->Font, Css->Color, box);
    box.Y += Css->FontMetrics.Height;
    start = end + 1;
  }
  host->DelClip();
}

std::unique_ptr<TLumoraRenderItemBase> TLumoraElImage::CreateRenderItem(TLumoraRenderItemBase* ParentItem) {
  if (Css->Display == ldNone) return nullptr;
  const TLumoraRenderItemFactory factory = RenderItemClass(ricImage);
  if (!factory) return nullptr;
  std::unique_ptr<TLumoraRenderItemBase> item = factory(this);
  if (item) item->SetParent(ParentItem);
  return item;
}

std::string TLumoraElImage::DebugDescription() const { return "img src=\"" + Src_ + "\""; }

void TLumoraElVideo::ParseOwnAttributes() {
  TLumoraElImage::ParseOwnAttributes();
  // Must follow the base parse, which overwrites Src_. From here on the poster is loaded, measured
  // and drawn like a src.
  if (Src_.empty()) Src_ = GetAttribute("poster", "");
}

std::string TLumoraElVideo::DebugDescription() const {
  std::string s = GetTagName();
  if (!Src_.empty()) s += " poster=\"" + Src_ + "\"";
  return s;
}
