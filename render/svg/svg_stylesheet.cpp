// SVG style sheets and the document index: the rules of <style> elements keyed by tag, class, tag and
// class, and id; the declarations one element gets from them; the index of ids, style sheets, gradients and
// animation elements built once after loading; and the release of a loaded document.
//
// Only the last compound of a selector counts, and only the simple forms tag, .class, tag.class and #id;
// a rule's declarations are appended to its key's text so that later rules come later and win.
#include "base/strings.h"
#include "render/svg/svg_chars.h"
#include "render/svg/svg_renderer.h"

namespace {

using svg_chars::IsBlank;

using svg_chars::IsAsciiLetter;

// Every "!important", in any letter case, removed.
std::string RemoveImportant(std::string_view Text) {
  std::string out;
  size_t i = 0;
  while (i < Text.size()) {
    if (Text[i] == '!' && i + 10 <= Text.size() && SameText(Text.substr(i, 10), "!important")) {
      i += 10;
      continue;
    }
    out += Text[i++];
  }
  return out;
}

void AppendDeclarations(std::string& Out, std::string_view Declarations) {
  if (Declarations.empty()) return;
  if (!Out.empty()) Out += ';';
  Out += Declarations;
}

// Calls Fn(name, value) for every "name: value" of a declaration list, in order, both trimmed; parts
// without a colon are skipped.
template <typename TFn>
void ForEachDeclaration(std::string_view Declarations, TFn Fn) {
  size_t i = 0;
  while (i <= Declarations.size()) {
    size_t e = Declarations.find(';', i);
    if (e == std::string_view::npos) e = Declarations.size();
    const std::string_view part = Trim(Declarations.substr(i, e - i));
    const size_t colon = part.find(':');
    if (colon != std::string_view::npos) Fn(Trim(part.substr(0, colon)), Trim(part.substr(colon + 1)));
    i = e + 1;
  }
}

}  // namespace

void TLumoraSvgRendererBase::ParseStyleSheet(std::string_view Css) {
  size_t i = 0;
  const size_t n = Css.size();
  while (i < n) {
    while (i < n && IsBlank(Css[i])) ++i;
    if (i >= n) break;
    if (Css.compare(i, 2, "/*") == 0) {
      const size_t e = Css.find("*/", i + 2);
      if (e == std::string_view::npos) break;
      i = e + 2;
      continue;
    }
    const size_t brace = Css.find('{', i);
    if (brace == std::string_view::npos) break;
    if (Css[i] == '@') {
      const size_t semicolon = Css.find(';', i);
      if (semicolon != std::string_view::npos && semicolon < brace) {
        i = semicolon + 1;
        continue;
      }
      int depth = 0;
      size_t j = brace;
      for (; j < n; ++j) {
        if (Css[j] == '{') {
          ++depth;
        } else if (Css[j] == '}' && --depth == 0) {
          break;
        }
      }
      i = j + 1;
      continue;
    }
    const size_t end = Css.find('}', brace + 1);
    if (end == std::string_view::npos) break;
    const std::string declarations(Trim(RemoveImportant(Css.substr(brace + 1, end - brace - 1))));
    if (!declarations.empty()) {
      for (const std::string& selector : SplitString(Trim(Css.substr(i, brace - i)), ',')) {
        const std::string_view s = Trim(selector);
        if (!s.empty()) AddStyleRule(s, declarations);
      }
    }
    i = end + 1;
  }
}

void TLumoraSvgRendererBase::AddStyleRule(std::string_view Selector, std::string_view Declarations) {
  // Ancestors play no part: the key selector is the last compound (after the last blank).
  size_t cut = Selector.size();
  while (cut > 0 && !IsBlank(Selector[cut - 1])) --cut;
  const std::string_view key = Selector.substr(cut);
  if (Selector.find_first_of(":[") != std::string_view::npos) return;
  if (key.size() > 1 && key[0] == '#') {
    StoreStyleRule(std::string(key), Declarations);
  } else if (key.size() > 1 && key[0] == '.') {
    StoreStyleRule(LowerCase(key.substr(1)), Declarations);
  } else if (!key.empty() && (key.find('.', 1) != std::string_view::npos || IsAsciiLetter(key[0]))) {
    StoreStyleRule("@" + LowerCase(key), Declarations);
  }
}

void TLumoraSvgRendererBase::StoreStyleRule(const std::string& Key, std::string_view Declarations) {
  std::string& text = StyleRules_[Key];
  AppendDeclarations(text, Declarations);
}

std::string TLumoraSvgRendererBase::GetElementStyleText(const TDOMElement* Element) const {
  std::string out;
  if (!Element) return out;
  auto rules = [this](const std::string& Key) -> std::string_view {
    const auto it = StyleRules_.find(Key);
    return it == StyleRules_.end() ? std::string_view() : std::string_view(it->second);
  };
  if (!StyleRules_.empty()) {
    AppendDeclarations(out, rules("@" + Element->TagName));
    const std::string classes = GetAttr(Element, "class");
    size_t i = 0;
    while (i < classes.size()) {
      while (i < classes.size() && classes[i] == ' ') ++i;
      if (i >= classes.size()) break;
      size_t e = classes.find(' ', i);
      if (e == std::string::npos) e = classes.size();
      const std::string cls = LowerCase(std::string_view(classes).substr(i, e - i));
      AppendDeclarations(out, rules(cls));
      AppendDeclarations(out, rules("@" + Element->TagName + "." + cls));
      i = e;
    }
    const std::string id = GetAttr(Element, "id");
    if (!id.empty()) AppendDeclarations(out, rules("#" + id));
  }
  AppendDeclarations(out, GetAttr(Element, "style"));
  return out;
}

void TLumoraSvgRendererBase::ParseDeclarations(TLumoraSvgPropertyMap& Map, std::string_view Declarations) {
  ForEachDeclaration(Declarations, [&Map](std::string_view Name, std::string_view Value) {
    Map[LowerCase(Name)] = std::string(Value);
  });
}

std::string TLumoraSvgRendererBase::LookupProperty(const TLumoraSvgPropertyMap& Map, std::string_view Name) {
  const auto it = Map.find(std::string(Name));
  return it == Map.end() ? std::string() : it->second;
}

std::string TLumoraSvgRendererBase::GetDeclarationValue(std::string_view Declarations,
                                                        std::string_view Name) {
  std::string value;  // the last one wins
  ForEachDeclaration(Declarations, [&](std::string_view Property, std::string_view Value) {
    if (SameText(Property, Name)) value = std::string(Value);
  });
  return value;
}

void TLumoraSvgRendererBase::IndexDocument(TDOMElement* Element) {
  if (!Element) return;
  const std::string& id = Element->GetAttribute("id");
  if (!id.empty()) IdMap_[id] = Element;
  for (TDOMNode* n = Element->FirstChild; n; n = n->NextSibling) {
    if (n->NodeType != TDOMNode::ntElement) continue;
    auto* child = static_cast<TDOMElement*>(n);
    const std::string& tag = child->TagName;
    if (tag == "defs") {
      CollectGradients(child);
    } else if (tag == "lineargradient" || tag == "radialgradient") {
      ParseGradient(child, tag == "radialgradient");
    } else if (tag == "style") {
      const std::string css = CollectText(child);
      if (!css.empty()) ParseStyleSheet(css);
    } else if (tag == "animate") {
      ReadAnimationElement(child, Element, 0);
    } else if (tag == "animatetransform") {
      ReadAnimationElement(child, Element, 1);
    } else if (tag == "set") {
      ReadAnimationElement(child, Element, 2);
    }
    IndexDocument(child);
  }
}

void TLumoraSvgRendererBase::Clear() {
  ReleaseImages();
  GradientMap_.clear();
  PatternMap_.clear();
  IdMap_.clear();
  StyleRules_.clear();
  AnimationSet_.reset();
  PaintServersAnimated_ = false;
  AnimationTime_ = 0;
  Root_ = nullptr;
  Document_.reset();
}
