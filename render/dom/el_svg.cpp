// Inline svg.
#include "render/dom/el_svg.h"

#include "render/css/css_properties.h"
#include "render/css/string_id.h"
#include "render/dom/custom_properties.h"
#include "render/dom/el_input.h"
#include "render/dom/render_item_base.h"
#include "render/graphics/animated_image.h"
#include "render/svg/svg_renderer_canvas.h"

namespace {

// The style properties written as attributes when the element does not have them as attributes.
constexpr int32_t kPresentationProperties[] = {lsid_fill,         lsid_stroke,         lsid_stroke_width,
                                               lsid_fill_opacity, lsid_stroke_opacity, lsid_fill_rule};

constexpr std::string_view kSvgNamespace = "http://www.w3.org/2000/svg";

}  // namespace

std::string XmlEscape(std::string_view Text) {
  std::string out;
  out.reserve(Text.size());
  for (char c : Text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

TLumoraElSvg::TLumoraElSvg(TLumoraDocumentBase* Document) : TLumoraHtmlTag(Document) {
  MutableCss().Display = ldInlineBlock;
}

TLumoraElSvg::~TLumoraElSvg() {
  // The host was handed this element when the animation started, so the animation has to be
  // stopped before the element is gone. A handle of 0 means that none was started.
  if (Animation_)
    if (TLumoraContainer* host = GetElementContainer(this)) host->StopImageAnimation(Animation_);
  Animation_ = 0;
}

void TLumoraElSvg::SerializeNode(const TLumoraElement* Node, std::string& Text) {
  // A node that is no html tag is taken as text, and it is escaped so that its characters cannot
  // be read as markup.
  const auto* tag = dynamic_cast<const TLumoraHtmlTag*>(Node);
  if (!tag) {
    Text += XmlEscape(Node->GetText());
    return;
  }
  const std::string name = tag->GetTagName();
  // A tag without a name writes nothing at all, and its children are dropped with it.
  if (name.empty()) return;
  Text += "<" + name;
  // Variables are substituted before escaping, so the text they bring in is escaped too.
  for (const auto& [attr, value] : tag->Attributes())
    Text += " " + attr + "=\"" + XmlEscape(SubstituteVarsInText(value, Node)) + "\"";
  for (int32_t id : kPresentationProperties) {
    const std::string prop = StringIdToName(id);
    // The element's own attribute wins over the style. Writing both would repeat an attribute
    // name, which is not well-formed XML.
    if (tag->HasAttribute(prop)) continue;
    const TLumoraPropertyValue& v = tag->Style().GetProperty(id);
    if (v.Kind != pvString) continue;
    Text += " " + prop + "=\"" + XmlEscape(SubstituteVarsInText(v.StrValue, Node)) + "\"";
  }
  if (Node->GetChildren().empty()) {
    Text += "/>";
    return;
  }
  Text += ">";
  SerializeChildren(Node, Text);
  Text += "</" + name + ">";
}

void TLumoraElSvg::SerializeChildren(const TLumoraElement* Node, std::string& Text) {
  for (const TLumoraElement* child : Node->GetChildren()) SerializeNode(child, Text);
}

void TLumoraElSvg::EnsureLoaded() {
  if (LoadTried_) return;
  // Set before the attempt, so that a failed load is not tried again at each size query and paint.
  LoadTried_ = true;
  TLumoraCanvas* canvas = GetNativeCanvas(this);
  std::string text;
  SerializeNode(this, text);
  if (text.empty()) return;
  // HTML lets an svg element go without its namespace, but SVG read as XML needs it. The insertion
  // point is just after "<svg ", so the declaration becomes the first attribute, ahead of a width,
  // say.
  if (text.find("xmlns") == std::string::npos) {
    const size_t at = text.find("<svg ");
    if (at != std::string::npos) text.insert(at + 5, "xmlns=\"" + std::string(kSvgNamespace) + "\" ");
  }
  SvgText_ = text;
  Renderer_ = std::make_unique<TLumoraSvgCanvasRenderer>(canvas);
  // On failure the renderer is dropped, so Loaded() is false, the size is 0 × 0 and Draw stops
  // after the base class's painting.
  if (!Renderer_->LoadSvg(text, SvgWidth_, SvgHeight_)) {
    Renderer_.reset();
    SvgWidth_ = SvgHeight_ = 0;
    return;
  }
  if (Renderer_->HasAnimations())
    if (TLumoraContainer* host = GetElementContainer(this))
      Animation_ = host->StartTimelineAnimation(this, Renderer_->CreateTimeline());
}

void TLumoraElSvg::GetIntrinsicSize(TLumoraSize& Size, float) {
  EnsureLoaded();
  Size = TLumoraSize{SvgWidth_, SvgHeight_};
}

void TLumoraElSvg::Draw(TLumoraDrawContext Context, float X, float Y, const TLumoraPosition& Clip,
                        TLumoraRenderItemBase* Item) {
  // The base class paints first, so the picture lands on top of whatever it draws.
  TLumoraHtmlTag::Draw(Context, X, Y, Clip, Item);
  EnsureLoaded();
  if (!Renderer_ || !Item) return;
  TLumoraPosition c = Item->Pos();
  c.X += X;
  c.Y += Y;
  c.RoundToPixels();
  // An empty Clip means no clipping. The negated comparisons turn away NaN sizes as well as zero
  // and negative ones.
  if ((!Clip.IsEmpty() && !c.DoesIntersect(Clip)) || !(c.Width > 0) || !(c.Height > 0)) return;
  // Passed on at each paint because a restyle may change the colour while the loaded picture stays
  // the same.
  Renderer_->SetCurrentColor(Css->Color);
  if (Animation_) {
    // The handle is the cursor's address as a number. Without a timed cursor the renderer's time
    // is left as it is.
    auto* cursor = reinterpret_cast<TLumoraAnimationCursorBase*>(Animation_);
    if (auto* timed = dynamic_cast<TLumoraTimedAnimationCursor*>(cursor))
      Renderer_->SetAnimationTime(timed->ElapsedSeconds());
  }
  Renderer_->RenderSvg(c.X, c.Y, c.Width, c.Height);
}

std::unique_ptr<TLumoraRenderItemBase> TLumoraElSvg::CreateRenderItem(TLumoraRenderItemBase* ParentItem) {
  if (Css->Display == ldNone) return nullptr;
  const TLumoraRenderItemFactory factory = RenderItemClass(ricImage);
  if (!factory) return nullptr;
  std::unique_ptr<TLumoraRenderItemBase> item = factory(this);
  if (item) item->SetParent(ParentItem);
  return item;
}
