// The SVG renderer's XML reader.
//
// One pass over the bytes with a position; each construct is read by a small function that leaves the
// position after what it consumed. Unterminated comments, processing instructions and CDATA sections run
// to the end of the text; a missing end tag closes at the end of the text; an end tag closes the innermost
// open element whatever its name.
#include "render/svg/simple_xml.h"

#include "base/strings.h"
#include "render/graphics/encoding.h"
#include "render/svg/svg_chars.h"

namespace {

// Turns XML text into a tree of elements and text nodes. ParseXml skips what precedes the first
// element and calls ParseElement, which reads the name and attributes and leaves the content to
// ParseChildren. These two call each other for nested elements, while P.Depth counts the open
// levels. They share one position, and each loop relies on the functions it calls, or on its own
// step, to move it forward.
const std::string kEmpty;

using svg_chars::IsBlank;

// Near the end substr gives a shorter piece that compares unequal, so no length check is needed.
// P.Pos must not exceed the length.
bool At(const TXmlParser& P, std::string_view S) { return P.Data.substr(P.Pos, S.size()) == S; }

void SkipBlanks(TXmlParser& P) {
  while (P.Pos < P.Len && IsBlank(P.Data[P.Pos])) ++P.Pos;
}

// Moves past the next occurrence of Terminator, or to the end.
void SkipPast(TXmlParser& P, std::string_view Terminator) {
  const size_t f = P.Data.find(Terminator, P.Pos);
  P.Pos = f == std::string_view::npos ? P.Len : f + Terminator.size();
}

// A declaration such as <!DOCTYPE ...>, at its "<!": nested "<" and ">" are counted so that an internal
// subset of declarations is skipped whole.
void SkipDeclaration(TXmlParser& P) {
  // For <!DOCTYPE svg [<!ENTITY a "b">]> the depth goes 1, 2, 1, 0, and the inner ">" does not end
  // the skip.
  int depth = 1;
  ++P.Pos;  // the "<" itself is the depth we start from
  while (P.Pos < P.Len && depth > 0) {
    const char c = P.Data[P.Pos++];
    if (c == '<')
      ++depth;
    else if (c == '>')
      --depth;
  }
}

// At a stop byte this returns an empty name without moving, so a caller that loops has to step on
// by itself.
std::string ReadName(TXmlParser& P) {
  const size_t start = P.Pos;
  while (P.Pos < P.Len) {
    const char c = P.Data[P.Pos];
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '/' || c == '=' || c == '>') break;
    ++P.Pos;
  }
  return std::string(P.Data.substr(start, P.Pos - start));
}

std::string DecodeEntity(std::string_view Name) {
  if (Name == "lt") return "<";
  if (Name == "gt") return ">";
  if (Name == "amp") return "&";
  if (Name == "quot") return "\"";
  if (Name == "apos") return "'";
  if (Name.size() >= 2 && Name[0] == '#') {
    uint32_t value = 0;
    // "#x" with no digits is not taken as hex; its "x" then fails as a decimal digit and the
    // reference stays literal.
    const bool hex = Name.size() >= 3 && (Name[1] == 'x' || Name[1] == 'X');
    for (size_t i = hex ? 2 : 1; i < Name.size(); ++i) {
      const char c = Name[i];
      uint32_t digit;
      if (c >= '0' && c <= '9')
        digit = static_cast<uint32_t>(c - '0');
      else if (hex && c >= 'a' && c <= 'f')
        digit = static_cast<uint32_t>(c - 'a' + 10);
      else if (hex && c >= 'A' && c <= 'F')
        digit = static_cast<uint32_t>(c - 'A' + 10);
      else {
        value = 0;
        break;
      }
      value = value * (hex ? 16 : 10) + digit;
      if (value > 0x10FFFF) value = 0x110000;  // held there: no overflow however long the digits run
    }
    // Surrogates and values beyond Unicode become the replacement character, so the output remains
    // valid UTF-8.
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) value = 0xFFFD;
    // Zero, whether written as such or set by a bad digit, falls through to the literal form.
    if (value > 0) {
      std::string out;
      Utf8AppendCodePoint(out, value);
      return out;
    }
  }
  // An unknown reference is put back as written: "&nbsp;" stays "&nbsp;".
  std::string literal = "&";
  literal += Name;
  literal += ';';
  return literal;
}

// Text up to the stop byte (or the end) with references decoded; the position stays at the stop byte.
std::string ReadText(TXmlParser& P, char Stop) {
  size_t end = P.Pos;
  while (end < P.Len && P.Data[end] != Stop && P.Data[end] != '&') ++end;
  // Text without references is copied in one piece.
  if (end >= P.Len || P.Data[end] == Stop) {
    std::string plain(P.Data.substr(P.Pos, end - P.Pos));
    P.Pos = end;
    return plain;
  }
  std::string out;
  while (P.Pos < P.Len && P.Data[P.Pos] != Stop) {
    if (P.Data[P.Pos] == '&') {
      const size_t nameStart = P.Pos + 1;
      size_t n = 0;
      // The bounded look-ahead keeps text with many bare "&" from being scanned to its end for
      // each one.
      while (n < 33 && nameStart + n < P.Len) {
        const char c = P.Data[nameStart + n];
        if (c == ';' || c == Stop || c == '<' || IsBlank(c)) break;
        ++n;
      }
      if (nameStart + n < P.Len && P.Data[nameStart + n] == ';') {
        out += DecodeEntity(P.Data.substr(nameStart, n));
        P.Pos = nameStart + n + 1;
      } else {
        // Not a reference, as in "a & b": the "&" is kept and reading resumes right after it.
        out += '&';
        P.Pos = nameStart;
      }
      continue;
    }
    size_t run = P.Pos;
    while (run < P.Len && P.Data[run] != Stop && P.Data[run] != '&') ++run;
    out.append(P.Data.substr(P.Pos, run - P.Pos));
    P.Pos = run;
  }
  return out;
}

std::string ReadAttributeValue(TXmlParser& P) {
  SkipBlanks(P);
  if (P.Pos >= P.Len) return {};
  const char q = P.Data[P.Pos];
  // An unquoted value is left unread, and the attribute loop then takes it as a name: width=5
  // gives an empty "width" and an attribute "5" with the value "5".
  if (q != '"' && q != '\'') return {};
  ++P.Pos;
  std::string value = ReadText(P, q);
  if (P.Pos < P.Len && P.Data[P.Pos] == q) ++P.Pos;
  return value;
}

// The content of an element nested too deep: moves past its end tag, counting the tags in between.
void SkipElementContent(TXmlParser& P) {
  // Starts at 1 for the element whose start tag has already been read.
  int count = 1;
  while (P.Pos < P.Len && count > 0) {
    if (P.Data[P.Pos] != '<') {
      ++P.Pos;
      continue;
    }
    if (At(P, "</")) {
      --count;
      SkipPast(P, ">");
    } else if (At(P, "<!--")) {
      SkipPast(P, "-->");
    } else if (At(P, "<![CDATA[")) {
      SkipPast(P, "]]>");
    } else if (At(P, "<?")) {
      SkipPast(P, "?>");
    } else if (At(P, "<!")) {
      SkipDeclaration(P);
    } else {
      // A start tag: to its ">", stepping over quoted values.
      ++P.Pos;
      char last = 0;
      while (P.Pos < P.Len && P.Data[P.Pos] != '>') {
        const char c = P.Data[P.Pos];
        if (c == '"' || c == '\'') {
          // A ">" inside quotes must not end the tag.
          const size_t close = P.Data.find(c, P.Pos + 1);
          P.Pos = close == std::string_view::npos ? P.Len : close + 1;
          // Recording the quote keeps a value that ends in "/", as in href="a/", from looking like
          // a self-closing tag.
          last = c;
          continue;
        }
        last = c;
        ++P.Pos;
      }
      if (P.Pos < P.Len) ++P.Pos;
      if (last != '/') ++count;
    }
  }
}

std::unique_ptr<TDOMElement> ParseElement(TXmlParser& P);

void ParseChildren(TXmlParser& P, TDOMElement& Element) {
  // Whitespace between elements is mostly indentation and is dropped, but inside text and tspan it
  // can separate words. The comparison works for upper-case tags too, since ParseElement
  // lower-cases names.
  const bool keepBlankText = Element.TagName == "text" || Element.TagName == "tspan";
  while (P.Pos < P.Len) {
    if (P.Data[P.Pos] == '<') {
      if (At(P, "</")) {
        P.Pos += 2;
        ReadName(P);
        SkipPast(P, ">");
        return;
      }
      if (At(P, "<!--")) {
        SkipPast(P, "-->");
      } else if (At(P, "<![CDATA[")) {
        // Steps over the nine bytes of the marker. The content is stored undecoded and, unlike
        // ordinary text, even when blank.
        P.Pos += 9;
        const size_t end = P.Data.find("]]>", P.Pos);
        const size_t stop = end == std::string_view::npos ? P.Len : end;
        if (stop > P.Pos) {
          auto text = std::make_unique<TDOMNode>(TDOMNode::ntText);
          text->NodeValue.assign(P.Data.substr(P.Pos, stop - P.Pos));
          Element.AppendChild(std::move(text));
        }
        P.Pos = end == std::string_view::npos ? P.Len : end + 3;
      } else if (At(P, "<?")) {
        SkipPast(P, "?>");
      } else if (At(P, "<!")) {
        SkipDeclaration(P);
      } else if (std::unique_ptr<TDOMElement> child = ParseElement(P)) {
        Element.AppendChild(std::move(child));
      }
      continue;
    }
    std::string text = ReadText(P, '<');
    bool blank = true;
    for (char c : text)
      if (!IsBlank(c)) {
        blank = false;
        break;
      }
    if (blank && !(keepBlankText && !text.empty())) continue;
    auto node = std::make_unique<TDOMNode>(TDOMNode::ntText);
    node->NodeValue = std::move(text);
    Element.AppendChild(std::move(node));
  }
}

std::unique_ptr<TDOMElement> ParseElement(TXmlParser& P) {
  if (P.Pos >= P.Len || P.Data[P.Pos] != '<') return nullptr;
  ++P.Pos;
  std::string name = ReadName(P);
  if (name.empty()) return nullptr;
  // Namespace prefixes are dropped here and for attributes: "svg:rect" becomes "rect" and
  // "xlink:href" becomes "href".
  if (const size_t colon = name.find(':'); colon != std::string::npos) name.erase(0, colon + 1);
  name = LowerCase(name);
  auto element = std::make_unique<TDOMElement>(std::move(name));

  while (P.Pos < P.Len) {
    SkipBlanks(P);
    if (P.Pos >= P.Len || P.Data[P.Pos] == '/' || P.Data[P.Pos] == '>') break;
    std::string attr = ReadName(P);
    if (attr.empty()) {
      ++P.Pos;  // a stray "=" or the like
      continue;
    }
    if (const size_t colon = attr.find(':'); colon != std::string::npos) attr.erase(0, colon + 1);
    SkipBlanks(P);
    std::string value;
    if (P.Pos < P.Len && P.Data[P.Pos] == '=') {
      ++P.Pos;
      value = ReadAttributeValue(P);
    } else {
      // An attribute without "=" gets its own name as value.
      value = attr;
    }
    // Names and values are parallel lists that must grow together, as GetAttribute pairs them by
    // index.
    element->AttrNames.push_back(std::move(attr));
    element->AttrValues.push_back(std::move(value));
  }

  bool empty = false;
  if (P.Pos < P.Len && P.Data[P.Pos] == '/') {
    ++P.Pos;
    empty = true;
  }
  if (P.Pos < P.Len && P.Data[P.Pos] == '>') ++P.Pos;
  if (!empty) {
    // Bounds the recursion. An element at the limit is kept with its attributes but without
    // content, which is skipped iteratively.
    if (P.Depth < MaxXmlDepth) {
      ++P.Depth;
      ParseChildren(P, *element);
      --P.Depth;
    } else {
      SkipElementContent(P);
    }
  }
  return element;
}

}  // namespace

// Children_ owns the node, while the sibling and parent links are plain pointers, so the raw
// pointer is taken before the move. Child must not be null.
void TDOMNode::AppendChild(std::unique_ptr<TDOMNode> Child) {
  TDOMNode* c = Child.get();
  c->PreviousSibling = LastChild;
  c->NextSibling = nullptr;
  if (LastChild)
    LastChild->NextSibling = c;
  else
    FirstChild = c;
  LastChild = c;
  c->ParentNode = this;
  Children_.push_back(std::move(Child));
}

const std::string& TDOMElement::GetAttribute(std::string_view Name) const {
  // With duplicates, such as "href" beside "xlink:href", the first one in the tag wins.
  for (size_t i = 0; i < AttrNames.size(); ++i)
    if (AttrNames[i] == Name) return AttrValues[i];
  // The caller gets a reference, so a missing attribute needs a string that outlives the call.
  return kEmpty;
}

TXMLDocument::TXMLDocument(std::unique_ptr<TDOMElement> Root)
    : TDOMNode(ntDocument), Root_(std::move(Root)) {}

std::unique_ptr<TXMLDocument> ParseXml(std::string_view Text) {
  const std::string data = Utf8Sanitize(Text);
  TXmlParser p;
  p.Data = data;
  p.Len = data.size();
  // Skips a UTF-8 byte order mark, which would otherwise count as text before the root.
  if (p.Len > 2 && data.compare(0, 3, "\xEF\xBB\xBF") == 0) p.Pos = 3;
  while (p.Pos < p.Len) {
    SkipBlanks(p);
    if (p.Pos >= p.Len) break;
    if (At(p, "<?")) {
      SkipPast(p, "?>");
    } else if (At(p, "<!--")) {
      SkipPast(p, "-->");
    } else if (At(p, "<!")) {
      SkipDeclaration(p);
    } else {
      break;
    }
  }
  if (p.Pos >= p.Len) return nullptr;
  // Plain text before the first tag makes this fail, and whatever follows the root element is not
  // read.
  std::unique_ptr<TDOMElement> root = ParseElement(p);
  if (!root) return nullptr;
  return std::make_unique<TXMLDocument>(std::move(root));
}
