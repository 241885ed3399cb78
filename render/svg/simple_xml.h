// The SVG renderer's own small XML reader and the plain tree it builds.
//
// The reader knows no namespaces, no DTD, no validation and no error reporting. It is forgiving: whatever it
// cannot read is skipped and it never raises. Element names lose their namespace prefix and are lower-cased
// in ASCII ("svg:linearGradient" is stored as "lineargradient"); attribute names lose their prefix but keep
// their letter case ("xlink:href" is "href", "viewBox" stays "viewBox"). Only the five predefined entities
// and character references are decoded; DOCTYPE entities are the loader's business (ExpandDoctypeEntities).
//
// All text is UTF-8 and handled as bytes: malformed sequences are replaced by U+FFFD before reading.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One node of the tree. A node owns its children; the sibling and parent links are plain references into
// the same tree. Only the reader builds trees, so their depth is bounded (MaxXmlDepth), and destroying a node
// recurses only as deep as the tree is.
class TDOMNode {
 public:
  enum : uint8_t { ntElement = 0, ntText = 1, ntDocument = 2 };

  explicit TDOMNode(uint8_t Type) : NodeType(Type) {}
  virtual ~TDOMNode() = default;
  TDOMNode(const TDOMNode&) = delete;
  TDOMNode& operator=(const TDOMNode&) = delete;

  // Takes ownership of Child and links it after the current last child.
  void AppendChild(std::unique_ptr<TDOMNode> Child);

  uint8_t NodeType;       // ntElement, ntText (ntDocument for the document object)
  std::string NodeValue;  // the text of a text node; empty for elements
  TDOMNode* FirstChild = nullptr;
  TDOMNode* LastChild = nullptr;
  TDOMNode* NextSibling = nullptr;
  TDOMNode* PreviousSibling = nullptr;
  TDOMNode* ParentNode = nullptr;

 private:
  std::vector<std::unique_ptr<TDOMNode>> Children_;  // owns what the links point at, in order
};

class TDOMElement : public TDOMNode {
 public:
  explicit TDOMElement(std::string Name) : TDOMNode(ntElement), TagName(std::move(Name)) {}

  // The value of the first attribute whose name equals Name byte for byte; empty when there is none (an
  // attribute written empty and a missing one read the same).
  const std::string& GetAttribute(std::string_view Name) const;

  std::string TagName;  // without prefix, ASCII lower case
  // Parallel lists in document order; duplicate names stay.
  std::vector<std::string> AttrNames;
  std::vector<std::string> AttrValues;
};

// A parsed document; it owns its root element.
class TXMLDocument : public TDOMNode {
 public:
  explicit TXMLDocument(std::unique_ptr<TDOMElement> Root);
  TDOMElement* DocumentElement() const { return Root_.get(); }

 private:
  std::unique_ptr<TDOMElement> Root_;
};

// Elements nested deeper than this below the root are kept without their content.
inline constexpr int32_t MaxXmlDepth = 256;

// The reader's state over one text. Pos is the 0-based index of the next byte.
struct TXmlParser {
  std::string_view Data;
  size_t Pos = 0;
  size_t Len = 0;
  int32_t Depth = 0;  // open elements whose content is being read
};

// The tree of an XML text, or nullptr when no root element could be read (empty text, or text other than
// white space, comments, processing instructions and declarations before the first element). Everything
// after the root element is ignored.
std::unique_ptr<TXMLDocument> ParseXml(std::string_view Text);
