// Computed backgrounds, layer geometry and layer painting.
#include "render/dom/background_paint.h"

#include "render/css/css_properties.h"
#include "render/css/length_context.h"
#include "render/css/string_id.h"
#include "render/dom/document_base.h"
#include "render/dom/html_tag.h"
#include "render/dom/length_context_init.h"
#include "render/dom/render_item_base.h"

#include <cmath>

namespace {

template <typename T>
T Entry(const std::vector<T>& List, int32_t I, T Default) {
  if (List.empty()) return Default;
  return List[static_cast<size_t>(I) % List.size()];
}

}  // namespace

// Css.Color and Css.FontMetrics are read here, and so is the parent's computed background colour
// for inherit, so all of them must be settled before this call. Css.Background must already exist;
// its fields are overwritten in place.
void ComputeBackground(TLumoraCssProperties& Css, const TLumoraHtmlTag& E, TLumoraDocumentBase* Document) {
  TLumoraLengthContext fresh;
  const TLumoraLengthContext* ctx = Css.ComputeContext;
  if (!ctx) {
    InitLengthContext(&E, fresh);
    ctx = &fresh;
  }
  TLumoraBackground& bg = *Css.Background;
  const TLumoraStyle& style = E.Style();
  // 2. The colour.
  const TLumoraPropertyValue& colour = style.GetProperty(lsid_background_color);
  if (colour.Kind == pvColor) {
    // currentColor is resolved now, so a child that inherits this background gets the parent's
    // final colour and not its own text colour.
    bg.Color = colour.Color.IsCurrentColor ? Css.Color : colour.Color;
  } else if (colour.Kind == pvInherit && E.GetParent()) {
    bg.Color = E.GetParent()->GetComputedCss().Background->Color;
  } else {
    bg.Color = TLumoraWebColor::Transparent();
  }
  // 3-6. Positions and sizes (normalised) and the keyword lists. An undeclared list stays empty: a layer
  // reads the initial value for an empty list (GetBackgroundLayer), and most elements declare none.
  auto lengths = [&](int32_t Id, std::vector<TLumoraCssLength>& Out) {
    // Clearing first removes what an earlier computation left. The declared list is then copied
    // and the copy normalised, because a declaration block can be shared between elements while
    // pixel lengths depend on this one.
    Out.clear();
    const TLumoraPropertyValue& v = style.GetProperty(Id);
    if (v.Kind != pvLengthList || !v.LengthList) return;
    Out = *v.LengthList;
    for (TLumoraCssLength& l : Out) NormalizeLength(l, Css.FontMetrics, *ctx);
  };
  lengths(lsid_background_position_x, bg.PositionsX);
  lengths(lsid_background_position_y, bg.PositionsY);
  bg.Sizes.clear();
  const TLumoraPropertyValue& sizes = style.GetProperty(lsid_background_size);
  if (sizes.Kind == pvSizeList && sizes.SizeList) bg.Sizes = *sizes.SizeList;
  for (TLumoraCssSize& s : bg.Sizes) {
    NormalizeLength(s.Width, Css.FontMetrics, *ctx);
    NormalizeLength(s.Height, Css.FontMetrics, *ctx);
  }
  // A list of the initial value alone (what the background shorthand declares for what it leaves out) reads
  // as no list at all: it stays empty.
  auto ints = [&](int32_t Id, std::vector<int32_t>& Out, int32_t Initial) {
    Out.clear();
    const TLumoraPropertyValue& v = style.GetProperty(Id);
    if (v.Kind == pvIntegerList && v.IntList && !(v.IntList->size() == 1 && v.IntList->front() == Initial))
      Out = *v.IntList;
  };
  // Each initial value here must equal the default that GetBackgroundLayer passes to Entry for the
  // same list; otherwise dropping the one-entry list would change the result.
  ints(lsid_background_attachment, bg.Attachments, baScroll);
  ints(lsid_background_repeat, bg.Repeats, brRepeat);
  ints(lsid_background_clip, bg.Clips, bbBorderBox);
  ints(lsid_background_origin, bg.Origins, bbPaddingBox);
  // 7-8. The images.
  const TLumoraPropertyValue& base = style.GetProperty(lsid_background_image_baseurl);
  bg.BaseUrl = base.Kind == pvString ? base.StrValue : std::string();
  // The images are parsed anew on each computation. A token that ParseImage gives nothing for adds
  // no layer.
  bg.Images.clear();
  const TLumoraPropertyValue& images = style.GetProperty(lsid_background_image);
  if (images.Kind == pvTokens && images.ValueTokens)
    for (const auto& token : *images.ValueTokens)
      if (token)
        if (std::unique_ptr<TLumoraCssImage> image = ParseImage(*token))
          bg.Images.push_back(std::move(image));
  // 9. Images requested from the host; gradient lengths normalised.
  TLumoraContainer* host = Document ? Document->Container() : nullptr;
  for (const auto& image : bg.Images) {
    if (image->Kind == ikUrl && !image->Url.empty()) {
      // GetBackgroundLayer later asks the host for the image's size with this same pair of URL and
      // base URL. Without a document there is no host and nothing is requested.
      if (host) host->LoadImage(image->Url, bg.BaseUrl, true);
    } else if (image->Kind == ikGradient && image->Gradient) {
      TLumoraGradient& g = *image->Gradient;
      NormalizeLength(g.PositionX, Css.FontMetrics, *ctx);
      NormalizeLength(g.PositionY, Css.FontMetrics, *ctx);
      NormalizeLength(g.SizeX, Css.FontMetrics, *ctx);
      NormalizeLength(g.SizeY, Css.FontMetrics, *ctx);
      for (TLumoraGradientColorStop& s : g.Stops)
        if (s.HasPosition) NormalizeLength(s.Position, Css.FontMetrics, *ctx);
    }
  }
}

// With n images, layers 0 to n - 1 are the images and layer n is the colour. A false return comes
// before Layer is touched, so the caller's record then keeps its old contents.
bool GetBackgroundLayer(const TLumoraBackground& Background, int32_t I, const TLumoraPosition& ContentBox,
                        const TLumoraElement& Element, const TLumoraRenderItemBase& Box,
                        TLumoraBackgroundLayer& Layer, const TLumoraPosition* ViewportRect) {
  if (I < 0 || I >= Background.GetLayerCount()) return false;
  Layer.Init();
  // 2. The boxes and radii.
  TLumoraPosition padding = ContentBox;
  // The boxes grow outwards from the content box, each from the one before, and the radii need the
  // finished border box.
  padding.Inflate(Box.Paddings());
  TLumoraPosition border = padding;
  border.Inflate(Box.Borders());
  Layer.BorderBox = border;
  TLumoraCssBorders css;
  GetCssBorders(Element.GetComputedCss(), css);
  Layer.Radii = ResolveBorderRadii(css.Radii, border.Width, border.Height);
  Layer.IsRoot = Element.IsRoot();
  const int32_t n = static_cast<int32_t>(Background.Images.size());
  auto boxFor = [&](int32_t Code) -> const TLumoraPosition& {
    if (Code == bbPaddingBox) return padding;
    if (Code == bbContentBox) return ContentBox;
    return border;
  };
  // 3. The colour layer, clipped as the bottom image layer.
  if (I == n) {
    // With three images the colour uses clip entry 2; with none it uses entry 0. No image
    // rectangle is computed for this layer, and DrawBackgroundLayer does not ask for one when it
    // fills the colour.
    Layer.ClipBox = boxFor(Entry<int32_t>(Background.Clips, n > 0 ? n - 1 : 0, bbBorderBox));
    return true;
  }
  // 4-5. An image layer's entries.
  Layer.Attachment = static_cast<uint8_t>(Entry<int32_t>(Background.Attachments, I, baScroll));
  Layer.Repeat = static_cast<uint8_t>(Entry<int32_t>(Background.Repeats, I, brRepeat));
  const int32_t clip = Entry<int32_t>(Background.Clips, I, bbBorderBox);
  const int32_t originCode = Entry<int32_t>(Background.Origins, I, bbPaddingBox);
  // Positions are resolved at the end against the free space, origin size minus image size. At
  // 50%, an image 100 wide in an origin 300 wide starts at 100, and one 400 wide starts at -50,
  // centred in both cases.
  const TLumoraCssLength px =
      Entry(Background.PositionsX, I, TLumoraCssLength::Create(0, cssUnitsPercentage));
  const TLumoraCssLength py =
      Entry(Background.PositionsY, I, TLumoraCssLength::Create(0, cssUnitsPercentage));
  const TLumoraCssSize size =
      Entry(Background.Sizes, I,
            TLumoraCssSize::Create(TLumoraCssLength::CreateKeyword(0), TLumoraCssLength::CreateKeyword(0)));
  TLumoraPosition origin = originCode == bbBorderBox    ? border
                           : originCode == bbContentBox ? ContentBox
                                                        : padding;
  // Only the positioning area moves to the viewport; the clip box still comes from the element's
  // own boxes.
  if (Layer.Attachment == baFixed && Layer.IsRoot && ViewportRect) origin = *ViewportRect;
  Layer.ClipBox = boxFor(clip);
  // 6. The image's size.
  const float W = origin.Width, H = origin.Height;
  // The image starts out filling the whole positioning area, and this stays its size when the host
  // reports no positive width and height.
  float w = W, h = H;
  const TLumoraCssImage* image = Background.Images[static_cast<size_t>(I)].get();
  if (image && image->Kind == ikUrl && !image->Url.empty()) {
    TLumoraContainer* host = GetElementContainer(&Element);
    TLumoraSize intrinsic;
    bool hasRatio = false;
    float ratio = 0;
    if (host) host->GetImageInfo(image->Url, Background.BaseUrl, intrinsic, hasRatio, ratio);
    // From here -1 means that the width is a length or percentage, 0 auto, 1 cover and 2 contain.
    int32_t widthKeyword = size.Width.IsKeyword() ? size.Width.GetKeyword() : -1;
    const bool autoBoth = size.Width.IsKeyword() && size.Width.GetKeyword() == 0 && size.Height.IsKeyword() &&
                          size.Height.GetKeyword() == 0;
    // An image with a ratio and auto on both axes is fitted as contain, with the ratio standing in
    // as its size. A ratio of 2 in a 300 by 100 area gives 200 by 100.
    if (hasRatio && ratio > 0 && autoBoth) {
      widthKeyword = 2;  // contain
      intrinsic.Width = ratio;
      intrinsic.Height = 1;
    }
    const float iw = intrinsic.Width, ih = intrinsic.Height;
    if (iw > 0 && ih > 0) {
      const float R = iw / ih, Q = ih / iw;
      // The height the image would have if it were as wide as the area; comparing it with H tells
      // which side limits the fit.
      const double qw = static_cast<double>(Q) * W;
      if (widthKeyword == 1) {
        // Cover takes the larger fit. A 200 by 100 image in a 300 by 200 area has qw 150, less
        // than 200, so it becomes 400 by 200 and overflows sideways.
        if (!(H <= qw)) {  // also when unordered
          h = H;
          w = static_cast<float>(static_cast<double>(R) * H);
        } else {
          w = W;
          h = static_cast<float>(qw);
        }
      } else if (widthKeyword == 2) {
        // Contain takes the smaller fit: the same image and area give 300 by 150.
        if (H >= qw) {
          w = W;
          h = static_cast<float>(qw);
        } else {
          h = H;
          w = static_cast<float>(static_cast<double>(R) * H);
        }
      } else if (widthKeyword == 0) {
        // With an auto width and a given height the width follows the ratio: 50% of a 200 high
        // area is 100, so a 2 to 1 image becomes 200 wide.
        if (!size.Height.IsKeyword()) {
          h = size.Height.CalcPercent(H);
          w = static_cast<float>(static_cast<double>(R) * h);
        } else {
          w = iw;
          h = ih;
        }
      } else if (widthKeyword < 0) {
        w = size.Width.CalcPercent(W);
        // An auto height follows the width by the ratio; when both are given, the image's own
        // proportions are ignored.
        h = size.Height.IsKeyword() ? static_cast<float>(static_cast<double>(Q) * w)
                                    : size.Height.CalcPercent(H);
      } else {
        w = iw;
        h = ih;
      }
    }
  } else {
    // Gradients have no size of their own here, so each axis is taken separately and a keyword
    // leaves it filling the area.
    if (!size.Width.IsKeyword()) w = size.Width.CalcPercent(W);
    if (!size.Height.IsKeyword()) h = size.Height.CalcPercent(H);
  }
  // 7. The first tile.
  Layer.ImageRect = TLumoraPosition::Create(
      static_cast<float>(static_cast<double>(origin.X) +
                         px.CalcPercent(static_cast<float>(static_cast<double>(W) - w))),
      static_cast<float>(static_cast<double>(origin.Y) +
                         py.CalcPercent(static_cast<float>(static_cast<double>(H) - h))),
      w, h);
  return true;
}

void DrawBackgroundLayer(const TLumoraBackground& Background, TLumoraDrawContext Context, int32_t I,
                         const TLumoraBackgroundLayer& Layer, TLumoraContainer& Host,
                         const TLumoraWebColor& CurrentColor) {
  const bool hasRect = Layer.ImageRect.Width > 0 && Layer.ImageRect.Height > 0;
  switch (Background.GetLayerKind(I)) {
    case blkColor:
      Host.DrawSolidFill(Context, Layer, Background.Color);
      break;
    case blkUrl:
      if (hasRect) {
        std::unique_ptr<TLumoraBackgroundImage> image = Background.GetImage(I);
        Host.DrawImage(Context, Layer, image->Url, image->BaseUrl, nullptr, 0);
      }
      break;
    case blkLinear:
      // The gradient is built for this layer's geometry just before drawing; if the builder
      // returns nothing, nothing is painted.
      if (hasRect)
        if (auto g = MakeLinearGradientLayer(Background, I, Layer, CurrentColor))
          Host.DrawLinearGradient(Context, Layer, *g);
      break;
    case blkRadial:
      if (hasRect)
        if (auto g = MakeRadialGradientLayer(Background, I, Layer, CurrentColor))
          Host.DrawRadialGradient(Context, Layer, *g);
      break;
    case blkConic:
      if (hasRect)
        if (auto g = MakeConicGradientLayer(Background, I, Layer, CurrentColor))
          Host.DrawConicGradient(Context, Layer, *g);
      break;
    default:
      break;
  }
}
