// The tree builder's name lists.
#include "render/dom/internal/html_names.h"

#include "base/strings.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

using namespace std::string_view_literals;

namespace {

using TNameSet = std::unordered_set<std::string_view>;

// Answers the tree builder's questions about names, from hashed sets for the long lists and from
// direct comparisons for the short ones. Names are compared exactly as given, and the lists are in
// lower case, so callers have to pass lower-cased names, even for SVG's foreignobject. The sets
// and the attribute map are function-local statics, built on first use and only read afterwards.
// Predicates that take a node also weigh its namespace, and two of them read attributes as well;
// the Adjust functions are the ones that change their argument.
const TNameSet& SpecialNames() {
  static const TNameSet names = {
      "address",
      "applet",
      "area",
      "article",
      "aside",
      "base",
      "basefont",
      "bgsound",
      "blockquote",
      "body",
      "br",
      "button",
      "caption",
      "center",
      "col",
      "colgroup",
      "dd",
      "details",
      "dir",
      "div",
      "dl",
      "dt",
      "embed",
      "fieldset",
      "figcaption",
      "figure",
      "footer",
      "form",
      "frame",
      "frameset",
      "h1",
      "h2",
      "h3",
      "h4",
      "h5",
      "h6",
      "head",
      "header",
      "hgroup",
      "hr",
      "html",
      "iframe",
      "img",
      "input",
      "keygen",
      "li",
      "link",
      "listing",
      "main",
      "marquee",
      "menu",
      "meta",
      "nav",
      "noembed",
      "noframes",
      "noscript",
      "object",
      "ol",
      "p",
      "param",
      "plaintext",
      "pre",
      "script",
      "search",
      "section",
      "select",
      "source",
      "style",
      "summary",
      "table",
      "tbody",
      "td",
      "template",
      "textarea",
      "tfoot",
      "th",
      "thead",
      "title",
      "tr",
      "track",
      "ul",
      "wbr",
      "xmp",
      "mi",
      "mo",
      "mn",
      "ms",
      "mtext",
      "annotation-xml",
      "foreignobject",
      "desc",
  };
  return names;
}

// The font tag is missing on purpose: whether it breaks out depends on its attributes, which
// IsForeignBreakout checks after this set.
const TNameSet& BreakoutNames() {
  static const TNameSet names = {
      "b",     "big",   "blockquote", "body",   "br",   "center", "code",  "dd", "div",  "dl",   "dt",
      "em",    "embed", "h1",         "h2",     "h3",   "h4",     "h5",    "h6", "head", "hr",   "i",
      "img",   "li",    "listing",    "menu",   "meta", "nobr",   "ol",    "p",  "pre",  "ruby", "s",
      "small", "span",  "strong",     "strike", "sub",  "sup",    "table", "tt", "u",    "ul",   "var",
  };
  return names;
}

// Under HTML's parsing rules these elements are void or take only text, so one let through at the
// depth limit cannot start a deeper chain of elements.
const TNameSet& DeepAllowedNames() {
  static const TNameSet names = {
      "area",  "base",   "basefont", "bgsound", "br",   "col",    "embed",   "hr",       "img",
      "image", "input",  "keygen",   "link",    "meta", "param",  "source",  "track",    "wbr",
      "style", "script", "textarea", "title",   "xmp",  "iframe", "noembed", "noframes", "plaintext",
  };
  return names;
}

// The SVG renamings, in the order they are checked.
constexpr std::string_view kSvgAttributeNames[] = {
    "attributeName",
    "attributeType",
    "baseFrequency",
    "baseProfile",
    "calcMode",
    "clipPathUnits",
    "diffuseConstant",
    "edgeMode",
    "filterUnits",
    "glyphRef",
    "gradientTransform",
    "gradientUnits",
    "kernelMatrix",
    "kernelUnitLength",
    "keyPoints",
    "keySplines",
    "keyTimes",
    "lengthAdjust",
    "limitingConeAngle",
    "markerHeight",
    "markerUnits",
    "markerWidth",
    "maskContentUnits",
    "maskUnits",
    "numOctaves",
    "pathLength",
    "patternContentUnits",
    "patternTransform",
    "patternUnits",
    "pointsAtX",
    "pointsAtY",
    "pointsAtZ",
    "preserveAlpha",
    "preserveAspectRatio",
    "primitiveUnits",
    "refX",
    "refY",
    "repeatCount",
    "repeatDur",
    "requiredExtensions",
    "requiredFeatures",
    "specularConstant",
    "specularExponent",
    "spreadMethod",
    "startOffset",
    "stdDeviation",
    "stitchTiles",
    "surfaceScale",
    "systemLanguage",
    "tableValues",
    "targetX",
    "targetY",
    "textLength",
    "viewBox",
};
// Pins the table's length, so adding or dropping a name fails to compile until the count is
// changed with it.
static_assert(std::size(kSvgAttributeNames) == 54);

// Maps only ASCII A to Z, whatever the locale: 'B' is 66 and becomes 98, 'b'. Bytes of multi-byte
// UTF-8 characters pass through unchanged.
char Lower(char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C + 32) : C; }

// Derives each key from the camel-case table, so a name is spelled in one place only: "refX" is
// stored under "refx". The keys own their text because the lowered spelling exists nowhere else,
// while the values are views of string literals and stay valid for the whole run.
const std::unordered_map<std::string, std::string_view>& SvgAttributeMap() {
  static const std::unordered_map<std::string, std::string_view> map = [] {
    std::unordered_map<std::string, std::string_view> m;
    for (std::string_view n : kSvgAttributeNames) {
      std::string lower(n);
      for (char& c : lower) c = Lower(c);
      m.emplace(std::move(lower), n);
    }
    return m;
  }();
  return map;
}

}  // namespace

// Hands out the address of one static node, the same on each call. Identity is what makes it the
// marker: another comment node named "#marker" would not pass IsMarker. The node has static
// storage, so a list that holds this pointer must never delete it.
TLumoraHtmlNode* ActiveFormattingMarker() {
  static TLumoraHtmlNode* const marker = [] {
    static TLumoraHtmlNode m(nkComment);
    m.Name = "#marker";
    return &m;
  }();
  return marker;
}

bool IsSpecialName(std::string_view Name) { return SpecialNames().contains(Name); }

bool IsImpliedEndTag(std::string_view Name) {
  return Name == "dd"sv || Name == "dt"sv || Name == "li"sv || Name == "optgroup"sv || Name == "option"sv ||
         Name == "p"sv || Name == "rb"sv || Name == "rp"sv || Name == "rt"sv || Name == "rtc"sv;
}

// Returns a set of bits, so one call per stack entry can be tested against whichever scope is
// being searched. In HTML, td gives 1 + 2 + 4 = 7 and stops all but a table-scope search, table
// gives 15 and stops all four, and button gives 2, so a default-scope search walks past it.
uint8_t ScopeBoundaries(const TLumoraHtmlNode& Node) {
  // Switched on the length first: the stack is searched for every block start tag, up to its full depth.
  constexpr uint8_t kBounded = sbDefault | sbButton | sbListItem, kAll = kBounded | sbTable;
  const std::string& n = Node.Name;
  switch (Node.Namespace) {
    case nsHtml:
      // A name is compared only under the case for its own length. A new entry placed under
      // another length would never match.
      switch (n.size()) {
        case 2:
          if (n == "td"sv || n == "th"sv) return kBounded;
          return n == "ol"sv || n == "ul"sv ? sbListItem : 0;
        case 4:
          return n == "html"sv ? kAll : 0;
        case 5:
          return n == "table"sv ? kAll : 0;
        case 6:
          if (n == "applet"sv || n == "object"sv) return kBounded;
          return n == "button"sv ? sbButton : 0;
        case 7:
          return n == "caption"sv || n == "marquee"sv ? kBounded : 0;
        case 8:
          return n == "template"sv ? kAll : 0;
        default:
          return 0;
      }
    case nsMathMl:
      return n == "mi"sv || n == "mo"sv || n == "mn"sv || n == "ms"sv || n == "mtext"sv ||
                     n == "annotation-xml"sv
                 ? kBounded
                 : 0;
    // Whatever is neither HTML nor MathML is handled as SVG here. The namespace matters for title,
    // which bounds scopes as an SVG element but gives 0 as an HTML one.
    default:
      return n == "foreignobject"sv || n == "desc"sv || n == "title"sv ? kBounded : 0;
  }
}

// Narrower than the MathML branch of ScopeBoundaries: annotation-xml bounds scopes but is not a
// text integration point. IsHtmlIntegrationPoint decides about it from its encoding.
bool IsMathMlTextIntegrationPoint(const TLumoraHtmlNode& Node) {
  if (Node.Namespace != nsMathMl) return false;
  const std::string& n = Node.Name;
  return n == "mi"sv || n == "mo"sv || n == "mn"sv || n == "ms"sv || n == "mtext"sv;
}

bool IsHtmlIntegrationPoint(const TLumoraHtmlNode& Node) {
  const std::string& n = Node.Name;
  if (Node.Namespace == nsSvg) return n == "foreignobject"sv || n == "desc"sv || n == "title"sv;
  if (Node.Namespace != nsMathMl || n != "annotation-xml"sv) return false;
  for (const TLumoraHtmlAttribute& a : Node.Attributes) {
    // The first encoding attribute settles the answer, because the loop returns right after it; a
    // later duplicate is not looked at. Without one the result is false.
    if (a.Name != "encoding"sv) continue;
    return SameText(a.Value, "text/html") || SameText(a.Value, "application/xhtml+xml");
  }
  return false;
}

// Judges by name and attributes alone and does not look at the token's kind, so the caller decides
// for which tokens the question makes sense. A font tag needs at least one of the three
// attributes, whatever its value; a bare font stays in the foreign content.
bool IsForeignBreakout(const TLumoraToken& Token) {
  if (BreakoutNames().contains(Token.Name)) return true;
  if (Token.Name != "font"sv) return false;
  for (const TLumoraHtmlAttribute& a : Token.Attributes)
    if (a.Name == "color"sv || a.Name == "face"sv || a.Name == "size"sv) return true;
  return false;
}

bool IsDeepAllowedTag(std::string_view Name) { return DeepAllowedNames().contains(Name); }

bool IsFormattingName(std::string_view Name) {
  return Name == "a"sv || Name == "b"sv || Name == "big"sv || Name == "code"sv || Name == "em"sv ||
         Name == "font"sv || Name == "i"sv || Name == "nobr"sv || Name == "s"sv || Name == "small"sv ||
         Name == "strike"sv || Name == "strong"sv || Name == "tt"sv || Name == "u"sv;
}

// Renames in place and leaves values and order alone. Names not in the map stay as they are, and
// so do names already in camel case, since the keys are all lower case; a second run therefore
// changes nothing.
void AdjustSvgAttributes(std::vector<TLumoraHtmlAttribute>& Attributes) {
  const auto& map = SvgAttributeMap();
  for (TLumoraHtmlAttribute& a : Attributes) {
    const auto it = map.find(a.Name);
    if (it != map.end()) a.Name = it->second;
  }
}

void AdjustMathMlAttributes(std::vector<TLumoraHtmlAttribute>& Attributes) {
  for (TLumoraHtmlAttribute& a : Attributes)
    if (a.Name == "definitionurl"sv) a.Name = "definitionURL";
}
