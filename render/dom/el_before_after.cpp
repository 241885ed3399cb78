// ::before and ::after boxes and their content.
#include "render/dom/el_before_after.h"

#include "base/strings.h"
#include "render/css/string_id.h"
#include "render/dom/custom_properties.h"
#include "render/dom/document_base.h"
#include "render/dom/el_image.h"
#include "render/dom/text_element.h"
#include "render/graphics/encoding.h"
#include "render/graphics/text_utils.h"

namespace {

// Turns a content value into child elements and swaps them in for the old ones. MergeStyle drives
// it: it reduces the merged content to text and walks that text, sending quoted parts through
// ReadCssString and calls through ApplyFunction. New children go through AppendOwned, which
// records each one twice: as owner in Owned_ and as a raw pointer in Children. The two lists must
// stay in step, so children leave Children before they are freed. Replaced ones wait in Retired_
// until FreeRetiredChildren or the destructor runs.
bool IsBlank(char C) { return C == ' ' || C == '\t' || C == '\n' || C == '\r' || C == '\f'; }

bool IsHex(char C) { return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F'); }

// Compares the whole value, in lower case only. A longer value such as open-quote "x" does not
// match and is parsed, where the bare word adds no child.
bool IsContentKeyword(std::string_view C) {
  return C == "none" || C == "normal" || C == "open-quote" || C == "close-quote" || C == "no-open-quote" ||
         C == "no-close-quote";
}

}  // namespace

std::string ReadCssString(std::string_view Text, size_t& Pos, char Quote) {
  std::string out;
  size_t i = Pos + 1;
  while (i < Text.size()) {
    const char c = Text[i];
    if (c == Quote) {
      ++i;
      break;
    }
    if (c != '\\') {
      out += c;
      ++i;
      continue;
    }
    ++i;  // the backslash
    if (i >= Text.size()) break;
    const char n = Text[i];
    if (IsHex(n)) {
      uint32_t cp = 0;
      size_t k = 0;
      // Stops after six digits, so cp stays within 24 bits and cannot overflow. OR-ing 0x20 lowers
      // a letter: 'C' becomes 'c' and gives 12. The input \41 B reads 4 and 1 as 0x41, appends A,
      // swallows the space and goes on to B.
      while (k < 6 && i < Text.size() && IsHex(Text[i])) {
        const char h = Text[i];
        cp = cp * 16 + static_cast<uint32_t>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
        ++i;
        ++k;
      }
      if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
      Utf8AppendCodePoint(out, cp);
      // CR LF is tested first; otherwise the CR alone would count as the one blank and the LF
      // would land in the text.
      if (i + 1 < Text.size() && Text[i] == '\r' && Text[i + 1] == '\n')
        i += 2;
      else if (i < Text.size() && IsBlank(Text[i]))
        ++i;
    } else if (n == '\n' || n == '\f') {
      ++i;
    } else if (n == '\r') {
      ++i;
      if (i < Text.size() && Text[i] == '\n') ++i;
    } else {
      out += n;
      ++i;
    }
  }
  Pos = i;
  return out;
}

TLumoraElBeforeAfterBase::TLumoraElBeforeAfterBase(TLumoraDocumentBase* Document, bool IsBefore)
    : TLumoraHtmlTag(Document) {
  TagId = IsBefore ? lsid__tag_before : lsid__tag_after;
}

TLumoraElBeforeAfterBase::~TLumoraElBeforeAfterBase() {
  // Children holds raw pointers into Owned_, so it is emptied first and the base destructor finds
  // no dangling entries.
  Children.clear();
  Owned_.clear();
  Retired_.clear();
}

void TLumoraElBeforeAfterBase::ClearRenderItems() {
  TLumoraHtmlTag::ClearRenderItems();
  for (TLumoraElement* child : Children) child->ClearRenderItems();
}

void TLumoraElBeforeAfterBase::FreeRetiredChildren() { Retired_.clear(); }

std::string TLumoraElBeforeAfterBase::ChildrenContentText() const {
  std::string text;
  for (const TLumoraElement* child : Children) {
    if (child->IsText()) {
      child->AppendTextContent(text);
    } else {
      // The marker bytes keep an image apart from text: a picture a.png and the string "a.png"
      // must not compare equal in MergeStyle.
      text += '\1';
      text += child->GetAttribute("src", "");
      text += '\1';
    }
  }
  return text;
}

void TLumoraElBeforeAfterBase::AppendOwned(std::unique_ptr<TLumoraElement> Child) {
  TLumoraElement* raw = Child.get();
  Owned_.push_back(std::move(Child));
  AppendChild(raw);
}

void TLumoraElBeforeAfterBase::AddContentText(std::string_view Text) {
  size_t start = 0;
  auto flush = [&](size_t End) {
    if (End > start) AppendOwned(std::make_unique<TLumoraElText>(Document, Text.substr(start, End - start)));
  };
  // Each blank becomes its own space element. "a  b" gives four children: a, space, space, b;
  // flush skips the empty run between the two spaces.
  for (size_t i = 0; i < Text.size(); ++i) {
    if (!IsBlank(Text[i])) continue;
    flush(i);
    AppendOwned(std::make_unique<TLumoraElSpace>(Document, Text.substr(i, 1)));
    start = i + 1;
  }
  flush(Text.size());
}

void TLumoraElBeforeAfterBase::ApplyFunction(const std::string& Name, std::string_view Arguments) {
  if (Name == "attr") {
    const std::string attr = LowerCase(TrimChars(Arguments, kCssBlanks));
    if (Parent) {
      const std::string value = Parent->GetAttribute(attr, "");
      if (!value.empty()) AddContentText(value);
    }
  } else if (Name == "counter" || Name == "counters") {
    std::vector<std::string> pieces;
    SplitString(Arguments, pieces, ",", "", "\"");
    for (std::string& p : pieces) p = TrimChars(p, kCssBlanks);
    if (Name == "counters") {
      AddContentText(CountersText(pieces));
    } else if (pieces.size() >= 2) {
      AddContentText(CounterText(pieces[0], pieces[1]));
    } else if (pieces.size() == 1) {
      AddContentText(CounterText(pieces[0], ""));
    }
  } else if (Name == "url") {
    std::string address = TrimChars(Arguments, kCssBlanks);
    if (!address.empty() && (address.front() == '\'' || address.front() == '"')) address.erase(0, 1);
    if (!address.empty() && (address.back() == '\'' || address.back() == '"')) address.pop_back();
    if (address.empty()) return;
    auto image = std::make_unique<TLumoraElImage>(Document);
    // The pointer is taken now because image is null after the move, and the attributes are parsed
    // once the picture is in the tree.
    TLumoraElImage* raw = image.get();
    image->SetAttribute("src", address);
    image->SetAttribute("style", "display:inline-block");
    image->SetTagName("img");
    AppendOwned(std::move(image));
    raw->ParseAttributes();
  }
}

void TLumoraElBeforeAfterBase::MergeStyle(const TLumoraStyle& Style) {
  TLumoraHtmlTag::MergeStyle(Style);
  // 2. The declared content as text.
  std::string c;
  // Read after the base merge, so this is the merged value. The qualified call is needed because
  // the parameter Style hides the method.
  const TLumoraPropertyValue& v = TLumoraHtmlTag::Style().GetProperty(lsid_content);
  if (v.Kind == pvString) {
    c = v.StrValue;
  } else if (v.Kind == pvTokens && v.HasVar && v.ValueTokens) {
    c = TrimChars(SubstituteVarsInText(CssTokensToText(*v.ValueTokens, 0, -1, /*Spaced=*/true), this),
                  kCssBlanks);
  }
  // 3. Unchanged content keeps its children, unless it reads attributes (which may have changed).
  if (!Children.empty() && c == Data_ && LowerCase(c).find("attr") == std::string::npos) return;
  // 4. The current children go aside.
  const std::string old = ChildrenContentText();
  // The old children stay alive in previous while Children is emptied, so they can be put back or
  // retired below.
  std::vector<std::unique_ptr<TLumoraElement>> previous = std::move(Owned_);
  Owned_.clear();
  while (!Children.empty()) RemoveChild(Children.back());
  // 5. The new children.
  const bool keyword = c.empty() || IsContentKeyword(c);
  if (!keyword) {
    std::string word;
    // Loose characters gather in word until a bracket makes them a function name. For "No. "
    // counter(item) the string is added first, word then collects " counter", and the bracket
    // calls ApplyFunction with counter and item.
    for (size_t i = 0; i < c.size();) {
      const char ch = c[i];
      if (ch == '"' || ch == '\'') {
        word.clear();
        AddContentText(ReadCssString(c, i, ch));
      } else if (ch == '(') {
        const std::string name = LowerCase(TrimChars(word, kCssBlanks));
        size_t close = c.find(')', i + 1);
        // An unclosed call takes the rest of the text; i then ends one past the size, which stops
        // the loop.
        if (close == std::string::npos) close = c.size();
        ApplyFunction(name, std::string_view(c).substr(i + 1, close - i - 1));
        i = close + 1;
        word.clear();
      } else {
        word += ch;
        ++i;
      }
    }
  }
  // 6. Keep the old children when nothing (or the same) came of it; otherwise retire them. An empty
  // string makes an empty box: only the keywords and an undeclared content keep the old children.
  auto putBack = [&]() {
    while (!Children.empty()) RemoveChild(Children.back());
    Owned_ = std::move(previous);
    for (const auto& child : Owned_) AppendChild(child.get());
  };
  // Data_ is left alone, so it still names the text that the restored children were made from.
  if (keyword) {
    putBack();
    return;
  }
  // The same result from different text, or from attributes read again, keeps the old elements, so
  // render items pointing at them stay valid and no Invalidate is needed.
  if (!previous.empty() && ChildrenContentText() == old) {
    Data_ = c;
    putBack();  // the new ones are freed here
    return;
  }
  Data_ = c;
  for (auto& child : previous) {
    if (Document) Document->ForgetElement(child.get());
    child->SetParent(nullptr);
    Retired_.push_back(std::move(child));
  }
  // The loop emptied the pointers but not the vector, so empty() still tells whether there were
  // old children to replace.
  if (!previous.empty() && Document) Document->Invalidate();
}

TLumoraElement* CreatePseudoElement(TLumoraDocumentBase* Document, bool IsBefore) {
  if (!Document) return nullptr;
  std::unique_ptr<TLumoraElement> box;
  if (IsBefore)
    box = std::make_unique<TLumoraElBefore>(Document);
  else
    box = std::make_unique<TLumoraElAfter>(Document);
  return Document->AddElement(std::move(box));
}
