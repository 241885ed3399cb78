// The simple element kinds.
#include "render/dom/el_misc.h"

#include "render/css/string_id.h"
#include "render/dom/container.h"
#include "render/dom/document_base.h"
#include "render/dom/render_item_base.h"
#include "render/graphics/text_utils.h"

#include <charconv>

// Turns the attributes and text of simple tags into CSS declarations on the element itself, or
// into calls on the document and the host. The ParseOwnAttributes overrides add their colours and
// keywords through AddText, which skips empty text, so an unusable one adds no declaration.
// Overrides of ParseAttributes act outward instead: style sheets go to the document, and caption,
// base URL and links to the host, if there is one. A details element keeps an open flag that its
// summary's click flips, and ComputeStyle hides or computes each child by it.
bool TLumoraElScript::AppendChild(TLumoraElement* Child) {
  if (Child) Child->AppendTextContent(Text_);
  return true;
}

int32_t TLumoraElScript::GetTagId() const { return lsid_script; }

bool TLumoraElStyle::AppendChild(TLumoraElement* Child) {
  // Refusing null here keeps Texts_ free of null pointers, which ParseAttributes relies on when it
  // dereferences each run.
  if (!Child || !Child->IsText()) return false;
  Texts_.push_back(Child);
  return true;
}

int32_t TLumoraElStyle::GetTagId() const { return lsid_style; }

void TLumoraElStyle::SetAttribute(std::string_view Name, std::string_view Value) {
  if (Name == "media") Media_ = Value;
}

void TLumoraElStyle::ComputeStyle(bool) { HideBox(); }

void TLumoraElStyle::ParseAttributes() {
  std::string text;
  // The runs are joined before anything is registered, so a rule split over two runs reaches the
  // document in one piece.
  for (const TLumoraElement* run : Texts_) run->AppendTextContent(text);
  if (!text.empty() && Document) Document->AddStylesheet(text, "", Media_);
}

// ---- Kinds with presentational attributes or document-level effects

namespace {

// The attribute when present and, after NormalizeHexColor, not empty.
bool ColorAttribute(const TLumoraHtmlTag& E, std::string_view Name, std::string& Color) {
  if (!E.HasAttribute(Name)) return false;
  Color = NormalizeHexColor(E.GetAttribute(Name, ""));
  return !Color.empty();
}

void AddText(TLumoraHtmlTag& E, int32_t PropId, std::string_view Text) {
  if (!Text.empty()) E.MutableStyle().AddPropertyText(PropId, Text, "", /*Important=*/false);
}

// A whole integer with an optional sign (blanks around it ignored).
bool ReadInteger(std::string_view Text, int64_t& Value) {
  const std::string t = TrimChars(Text, kCssBlanks);
  if (t.empty()) return false;
  // The sign is skipped here and applied at the end because from_chars does not accept a plus. The
  // check on end then refuses leftovers such as the "px" in "3px", and Value stays untouched on
  // failure.
  size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
  if (i == t.size()) return false;
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(t.data() + i, t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size()) return false;
  Value = t[0] == '-' ? -v : v;
  return true;
}

}  // namespace

void TLumoraElBody::ParseOwnAttributes() {
  std::string c;
  if (ColorAttribute(*this, "bgcolor", c)) AddText(*this, lsid_background_color, c);
  if (ColorAttribute(*this, "text", c)) AddText(*this, lsid_color, c);
}

void TLumoraElBody::ComputeStyle(bool Recursive) {
  TLumoraHtmlTag::ComputeStyle(Recursive);
  // This test must follow the inherited computation, whose result it reads. A body without a
  // parent keeps its overflow.
  if (Css->Overflow != 0 && Parent && Parent->GetComputedCss().Overflow == 0) {
    TLumoraCssProperties& css = MutableCss();
    css.Overflow = 0;
    css.OverflowX = 0;
    ShareCss();
  }
}

void TLumoraElDiv::ParseOwnAttributes() {
  if (HasAttribute("align")) AddAlignAttribute(MutableStyle(), GetAttribute("align", ""));
}

// A signed size is an offset from 3: "+1" becomes 4 and gives large, "-2" becomes 1 and gives
// x-small. A sign without a readable number counts as offset 0, hence medium.
std::string FontSizeKeyword(std::string_view Size) {
  int64_t n = 0;
  const std::string s = TrimChars(Size, kCssBlanks);
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    if (!ReadInteger(s, n)) n = 0;
    n += 3;
  } else if (!ReadInteger(s, n)) {
    n = 3;
  }
  if (n <= 1) return "x-small";
  if (n == 2) return "small";
  if (n == 3) return "medium";
  if (n == 4) return "large";
  if (n == 5) return "x-large";
  return "xx-large";
}

void TLumoraElFont::ParseOwnAttributes() {
  std::string c;
  if (ColorAttribute(*this, "color", c)) AddText(*this, lsid_color, c);
  if (HasAttribute("face")) AddText(*this, lsid_font_family, GetAttribute("face", ""));
  if (HasAttribute("size")) AddText(*this, lsid_font_size, FontSizeKeyword(GetAttribute("size", "")));
}

void TLumoraElLink::ParseAttributes() {
  TLumoraContainer* host = GetElementContainer(this);
  const std::string href = GetAttribute("href", "");
  bool imported = false;
  if (GetAttribute("rel", "") == "stylesheet" && !href.empty() && host) {
    const std::string media = GetAttribute("media", "");
    std::string text, baseUrl;
    host->ImportCss(text, href, baseUrl);
    if (!text.empty() && Document) {
      Document->AddStylesheet(text, baseUrl, media);
      imported = true;
    }
  }
  // A style sheet whose import brought no text is reported as a plain link too, because imported
  // turns true only after registration.
  if (!imported && host) host->Link(Document, this);
  TLumoraHtmlTag::ParseAttributes();
}

void TLumoraElTitle::ParseAttributes() {
  if (TLumoraContainer* host = GetElementContainer(this)) {
    std::string text;
    AppendTextContent(text);
    host->SetCaption(text);
  }
  TLumoraHtmlTag::ParseAttributes();
}

void TLumoraElOl::ParseOwnAttributes() {
  const std::string type = GetAttribute("type", "");
  std::string_view style;
  if (type == "1")
    style = "decimal";
  else if (type == "a")
    style = "lower-alpha";
  else if (type == "A")
    style = "upper-alpha";
  else if (type == "i")
    style = "lower-roman";
  else if (type == "I")
    style = "upper-roman";
  AddText(*this, lsid_list_style_type, style);
  if (HasAttribute("align")) AddAlignAttribute(MutableStyle(), GetAttribute("align", ""));
}

void TLumoraElUl::ParseOwnAttributes() {
  const std::string type = GetAttribute("type", "");
  if (type == "disc" || type == "circle" || type == "square") AddText(*this, lsid_list_style_type, type);
  if (HasAttribute("align")) AddAlignAttribute(MutableStyle(), GetAttribute("align", ""));
}

void TLumoraElHr::ParseOwnAttributes() {
  std::string c;
  const bool hasColor = ColorAttribute(*this, "color", c);
  const bool noshade = HasAttribute("noshade");
  if (noshade || hasColor) AddText(*this, lsid_border_style, "solid");
  if (hasColor) {
    AddText(*this, lsid_border_color, c);
    AddText(*this, lsid_background_color, c);
  }
  int32_t n = -1;
  if (!ParseIntAttribute(GetAttribute("size", ""), n)) n = -1;
  if (n > 0) {
    // The size covers the whole rule, so two pixels are taken off for the borders above and below:
    // 5 gives a height of 3, while 1 and 2 give 0. Size 1 has room for one border only, so a solid
    // rule loses its bottom one.
    const int32_t h = n - 2 < 1 ? 0 : n - 2;
    AddPxAttribute(MutableStyle(), lsid_height, std::to_string(h));
    if (n == 1 && (noshade || hasColor)) AddPxAttribute(MutableStyle(), lsid_border_bottom_width, "0");
  }
  if (HasAttribute("width")) AddLengthAttribute(MutableStyle(), lsid_width, GetAttribute("width", ""));
}

void TLumoraElBase::ParseAttributes() {
  const std::string href = GetAttribute("href", "");
  if (!href.empty())
    if (TLumoraContainer* host = GetElementContainer(this)) host->SetBaseUrl(href);
  TLumoraHtmlTag::ParseAttributes();
}

// ---- details and summary

void TLumoraElDetails::ParseOwnAttributes() { Open_ = HasAttribute("open"); }

void TLumoraElDetails::ComputeStyle(bool Recursive) {
  // The base computation runs without recursion, since the loop below decides child by child
  // whether to descend.
  TLumoraHtmlTag::ComputeStyle(/*Recursive=*/false);
  if (!Recursive) return;
  for (size_t i = 0; i < Children.size(); ++i) {
    TLumoraElement* child = Children[i];
    if (IsChildSuppressed(child)) {
      // The old display has to be read before HideBox overwrites it; only a child that was showing
      // calls for Invalidate.
      if (child->GetComputedCss().Display != ldNone && Document) Document->Invalidate();
      child->HideBox();
    } else {
      child->ComputeStyle(/*Recursive=*/true);
    }
  }
}

bool TLumoraElDetails::IsChildSuppressed(const TLumoraElement* Child) const {
  if (Open_) return false;
  return !(dynamic_cast<const TLumoraHtmlTag*>(Child) && Child->GetTagId() == lsid_summary);
}

void TLumoraElDetails::Toggle() {
  if (Open_)
    RemoveAttribute("open");
  else
    SetAttribute("open", "");
  // Flag and attribute change together because ParseOwnAttributes sets Open_ from the attribute
  // again; with the flag alone, its next run would undo the click. The flip comes last, as the
  // branch above needs the old state.
  Open_ = !Open_;
  if (Document) Document->RequestRestyle();
}

void TLumoraElSummary::Click() {
  if (auto* details = dynamic_cast<TLumoraElDetails*>(Parent)) {
    details->Toggle();
    return;
  }
  TLumoraHtmlTag::Click();
}
