// SVG paint servers: linear and radial gradients and patterns, read from their elements and resolved through
// their href chains (at most MaxHrefChain links; what an element does not set itself it takes from the one
// its href names).
//
// Gradients are cached in GradientMap by id, the first definition of an id winning; resolving merges the
// chain into the cached gradient itself. Patterns are cached in PatternMap once resolved. Both caches are
// dropped when animations change a paint server and are rebuilt on demand.
#include "base/strings.h"
#include "render/svg/svg_renderer.h"

#include <algorithm>
#include <cmath>

namespace {

float Clamp01(float V) { return V < 0 ? 0 : V > 1 ? 1 : V; }

}  // namespace

// Reads only this element and follows no href. The Has flags record which groups of attributes it
// set itself, and ResolveGradient fills the other groups from the chain.
void TLumoraSvgRendererBase::ParseGradient(const TDOMElement* Element, bool Radial) {
  if (!Element) return;
  const std::string& id = Element->GetAttribute("id");
  // Replacing an existing entry would destroy a gradient whose pointer GetGradient has already
  // handed out, and lose what was merged into it.
  if (id.empty() || GradientMap_.contains(id)) return;
  auto g = std::make_unique<TLumoraSvgGradient>();
  g->Id = id;
  g->IsRadial = Radial;
  const std::string units = GetAttr(Element, "gradientUnits");
  g->HasUnits = !units.empty();
  g->UserSpaceUnits = LowerCase(units) == "userspaceonuse";
  const std::string href = GetHref(Element);
  if (!href.empty() && href[0] == '#') g->Href = href.substr(1);
  g->TransformText = GetAttr(Element, "gradientTransform");
  g->HasTransform = !g->TransformText.empty();
  const std::string spread = LowerCase(GetAttr(Element, "spreadMethod"));
  g->HasSpread = !spread.empty();
  g->Spread = spread == "repeat" ? 1 : spread == "reflect" ? 2 : 0;
  // HasCoords is one flag for the whole group: with x1 alone set, y1, x2 and y2 take their
  // defaults here and nothing is inherited for them.
  auto coord = [&](const char* Name, float Default) {
    const std::string v = GetAttr(Element, Name);
    if (v.empty()) return Default;
    g->HasCoords = true;
    return ParseLength(v);
  };
  if (Radial) {
    g->Cx = coord("cx", 0.5f);
    g->Cy = coord("cy", 0.5f);
    g->R = coord("r", 0.5f);
    const std::string fx = GetAttr(Element, "fx"), fy = GetAttr(Element, "fy"), fr = GetAttr(Element, "fr");
    g->HasFocus = !fx.empty() || !fy.empty();
    // Needs Cx and Cy to be read already: cx="0.3" without fx gives Fx 0.3.
    g->Fx = fx.empty() ? g->Cx : ParseLength(fx);
    g->Fy = fy.empty() ? g->Cy : ParseLength(fy);
    g->Fr = fr.empty() ? 0 : std::max(0.0f, ParseLength(fr));
    // The focal attributes bypass coord, so they have to mark the coordinates as set here.
    if (g->HasFocus || !fr.empty()) g->HasCoords = true;
  } else {
    g->X1 = coord("x1", 0);
    g->Y1 = coord("y1", 0);
    g->X2 = coord("x2", 1);
    g->Y2 = coord("y2", 0);
  }
  for (const TDOMNode* n = Element->FirstChild; n; n = n->NextSibling) {
    if (n->NodeType != TDOMNode::ntElement) continue;
    const auto* stop = static_cast<const TDOMElement*>(n);
    if (stop->TagName != "stop") continue;
    TLumoraSvgGradientStop s;
    // ParseLength turns a percentage into its fraction, so "50%" gives 0.5 and "150%" is cut to 1.
    s.Offset = Clamp01(ParseLength(GetAttr(stop, "offset")));
    std::string colorText = GetAttr(stop, "stop-color");
    if (colorText.empty()) colorText = GetDeclarationValue(GetAttr(stop, "style"), "stop-color");
    if (colorText.empty()) colorText = "black";
    // Stays black when the text cannot be parsed, because ParseSvgColor sets the colour only on
    // success.
    TLumoraWebColor color = TLumoraWebColor::Black();
    if (ParseSvgColor(colorText, color) && color.IsCurrentColor) {
      color = DefaultState_.CurrentColor;
      s.FollowsCurrentColor = true;
    }
    std::string opacityText = GetAttr(stop, "stop-opacity");
    if (opacityText.empty()) opacityText = GetDeclarationValue(GetAttr(stop, "style"), "stop-opacity");
    // Kept beside the already multiplied alpha, so that a stop following the current colour can be
    // given a new colour with the same opacity.
    s.Opacity = opacityText.empty() ? 1 : Clamp01(ParseLength(opacityText));
    s.Color = StopColor(color, s.Opacity);
    g->Stops.push_back(s);
  }
  // A gradient without stops is stored too, since its href chain may still supply them.
  GradientMap_.emplace(id, std::move(g));
}

TLumoraWebColor TLumoraSvgRendererBase::StopColor(const TLumoraWebColor& Color, float Opacity) {
  TLumoraWebColor c = Color;
  // An alpha of 255 at opacity 0.5 is 127.5 and becomes 128; Opacity must lie within 0 to 1 for
  // the result to fit a byte.
  c.A = static_cast<uint8_t>(std::nearbyint(c.A * static_cast<double>(Opacity)));
  return c;
}

// Looks at direct children only; GetGradient finds gradients at other depths by id when they are
// first asked for.
void TLumoraSvgRendererBase::CollectGradients(const TDOMElement* Element) {
  if (!Element) return;
  for (const TDOMNode* n = Element->FirstChild; n; n = n->NextSibling) {
    if (n->NodeType != TDOMNode::ntElement) continue;
    const auto* child = static_cast<const TDOMElement*>(n);
    if (child->TagName == "lineargradient")
      ParseGradient(child, false);
    else if (child->TagName == "radialgradient")
      ParseGradient(child, true);
  }
}

bool TLumoraSvgRendererBase::GetGradient(const std::string& Id, TLumoraSvgGradient*& Gradient) {
  Gradient = nullptr;
  if (Id.empty()) return false;
  if (!GradientMap_.contains(Id)) {
    const TDOMElement* e = FindById(Id);
    if (e && (e->TagName == "lineargradient" || e->TagName == "radialgradient"))
      ParseGradient(e, e->TagName == "radialgradient");
  }
  const auto it = GradientMap_.find(Id);
  if (it == GradientMap_.end()) return false;
  // The map keeps ownership; the pointer survives insertions but not the removal of its entry.
  Gradient = it->second.get();
  return true;
}

// Walks from the nearest link outwards and fills only what is still unset, so the nearest
// definition wins. The result stays in the cached gradient, where another gradient referring to it
// sees the merged values.
TLumoraSvgGradient* TLumoraSvgRendererBase::ResolveGradient(const std::string& Id) {
  TLumoraSvgGradient* g = nullptr;
  if (!GetGradient(Id, g)) return nullptr;
  const TLumoraSvgGradient* current = g;
  TLumoraSvgGradient* t = nullptr;
  // The hop limit also ends a chain that loops back on itself.
  for (int hops = 0; !current->Href.empty() && hops < MaxHrefChain && GetGradient(current->Href, t); ++hops) {
    if (!g->HasUnits) {
      g->UserSpaceUnits = t->UserSpaceUnits;
      // Copying the flag rather than setting it to true leaves the group open for the next link
      // when this one did not set it either.
      g->HasUnits = t->HasUnits;
    }
    if (!g->HasCoords) {
      // The coordinates of both kinds are copied, but IsRadial stays the gradient's own.
      g->X1 = t->X1;
      g->Y1 = t->Y1;
      g->X2 = t->X2;
      g->Y2 = t->Y2;
      g->Cx = t->Cx;
      g->Cy = t->Cy;
      g->R = t->R;
      g->Fx = t->Fx;
      g->Fy = t->Fy;
      g->Fr = t->Fr;
      g->HasFocus = t->HasFocus;
      g->HasCoords = t->HasCoords;
    }
    if (!g->HasTransform) {
      g->TransformText = t->TransformText;
      g->HasTransform = t->HasTransform;
    }
    if (!g->HasSpread) {
      g->Spread = t->Spread;
      g->HasSpread = t->HasSpread;
    }
    // Stops are taken as a complete list from the first link that has some, never mixed between
    // links.
    if (g->Stops.empty() && !t->Stops.empty()) g->Stops = t->Stops;
    if (g->HasUnits && g->HasCoords && g->HasTransform && g->HasSpread && !g->Stops.empty()) break;
    current = t;
  }
  return g->Stops.empty() ? nullptr : g;
}

bool TLumoraSvgRendererBase::IsPatternReference(const std::string& Id) const {
  if (Id.empty()) return false;
  const TDOMElement* e = FindById(Id);
  return e && e->TagName == "pattern";
}

const TDOMElement* TLumoraSvgRendererBase::FindPatternImage(const TDOMElement* Element, int32_t Depth) {
  if (!Element || Depth >= MaxImageSearchDepth) return nullptr;
  // The outermost call must pass Depth 0 to refill the budget, which all branches below it then
  // share. The depth limit ends use cycles; the budget bounds the work when many uses fan out at
  // each level.
  if (Depth == 0) ImageSearchBudget_ = ImageSearchBudgetStart;
  if (ImageSearchBudget_ <= 0) return nullptr;
  --ImageSearchBudget_;
  if (Element->TagName == "image") return Element;
  if (Element->TagName == "use") {
    const std::string href = GetHref(Element);
    // A lone "#" is refused as well, since no id follows it.
    if (href.size() < 2 || href[0] != '#') return nullptr;
    return FindPatternImage(FindById(std::string_view(href).substr(1)), Depth + 1);
  }
  for (const TDOMNode* n = Element->FirstChild; n; n = n->NextSibling) {
    if (n->NodeType != TDOMNode::ntElement) continue;
    if (const TDOMElement* found = FindPatternImage(static_cast<const TDOMElement*>(n), Depth + 1))
      return found;
  }
  return nullptr;
}

// Overwrites only what the element sets, so the patterns of a chain must be read from the farthest
// to the nearest.
void TLumoraSvgRendererBase::ReadPatternAttributes(TLumoraSvgPatternInfo& Info, const TDOMElement* Pattern) {
  std::string v;
  if (v = GetAttr(Pattern, "x"); !v.empty()) Info.X = ParseLength(v);
  if (v = GetAttr(Pattern, "y"); !v.empty()) Info.Y = ParseLength(v);
  if (v = GetAttr(Pattern, "width"); !v.empty()) Info.Width = ParseLength(v);
  if (v = GetAttr(Pattern, "height"); !v.empty()) Info.Height = ParseLength(v);
  if (v = GetAttr(Pattern, "viewBox"); !v.empty()) {
    ParseViewBox(v, Info.ViewBoxX, Info.ViewBoxY, Info.ViewBoxWidth, Info.ViewBoxHeight);
    // A nearer viewBox without a positive size switches off an inherited one.
    Info.HasViewBox = Info.ViewBoxWidth > 0 && Info.ViewBoxHeight > 0;
  }
  if (v = GetAttr(Pattern, "patternUnits"); !v.empty()) Info.UserSpaceUnits = SameText(v, "userSpaceOnUse");
  if (v = GetAttr(Pattern, "patternContentUnits"); !v.empty())
    Info.ContentBoundingBox = SameText(v, "objectBoundingBox");
  if (v = GetAttr(Pattern, "patternTransform"); !v.empty()) {
    Info.HasTransform = true;
    Info.Transform = ParseTransform(v);
  }
  for (const TDOMNode* n = Pattern->FirstChild; n; n = n->NextSibling)
    if (n->NodeType == TDOMNode::ntElement) {
      // The first element child is enough: the pattern itself is recorded as the content's parent,
      // replacing one from farther along the chain.
      Info.ContentElement = Pattern;
      Info.HasContent = true;
      break;
    }
  if (const TDOMElement* image = FindPatternImage(Pattern, 0)) {
    Info.ImageHref = GetHref(image);
    Info.ImageX = ParseLengthRef(GetAttr(image, "x", "0"), ViewportWidth_);
    Info.ImageY = ParseLengthRef(GetAttr(image, "y", "0"), ViewportHeight_);
    Info.ImageWidth = ParseLengthRef(GetAttr(image, "width", "0"), ViewportWidth_);
    Info.ImageHeight = ParseLengthRef(GetAttr(image, "height", "0"), ViewportHeight_);
  }
}

bool TLumoraSvgRendererBase::GetPattern(const std::string& Id, TLumoraSvgPatternInfo& Info) {
  Info = TLumoraSvgPatternInfo();
  if (const auto it = PatternMap_.find(Id); it != PatternMap_.end()) {
    Info = it->second;
  } else {
    if (!IsPatternReference(Id)) return false;
    std::vector<const TDOMElement*> chain{FindById(Id)};
    // The list includes the starting pattern, so a limit of 10 allows nine further links; it also
    // ends cycles.
    while (chain.size() < static_cast<size_t>(MaxHrefChain)) {
      const std::string href = GetHref(chain.back());
      if (href.size() < 2 || href[0] != '#') break;
      const TDOMElement* next = FindById(std::string_view(href).substr(1));
      if (!next || next->TagName != "pattern") break;
      chain.push_back(next);
    }
    // For a pattern of width 20 whose href names one of width 10 and height 5, the farther one is
    // read first and the result is 20 × 5.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) ReadPatternAttributes(Info, *it);
    // Stored even when it cannot be painted; the test below runs again on every call, and Info is
    // filled in even if it fails.
    PatternMap_[Id] = Info;
  }
  return Info.Width > 0 && Info.Height > 0 && (Info.HasContent || !Info.ImageHref.empty());
}
