// The HTML parser: ParseHtml turns any byte string into a tree of TLumoraHtmlNode objects with the
// document's quirks mode. The document reads the tree once to build its elements and frees it.
//
// Parsing is the HTML standard's tree construction (insertion modes, the stack of open elements, the list
// of active formatting elements, the adoption agency, foster parenting, foreign content) over the tokens of
// html_tokenizer.h, for whole documents only and with scripting off, and with these differences:
// - no DOCTYPE node: the DOCTYPE only sets the quirks mode (from a shorter list of quirky identifiers);
// - a template's children are ordinary children of the template element;
// - text is gathered and merged into the preceding text node, and runs of ASCII white space make nodes of
//   their own kind (nkWhitespace); text placed before a table always makes a new node;
// - SVG element names stay lower-case, the first 54 SVG attribute renamings and MathML's definitionURL are
//   applied, and xlink, xml and xmlns attributes keep their written names without a namespace;
// - special and formatting elements are known by name whatever their namespace;
// - bounds for hostile input: ordinary start tags are dropped once 512 elements are open (void and text
//   elements up to 520), the list of active formatting elements keeps at most 16 entries, the end of the
//   file is processed at most 576 times;
// - the adoption agency and the reconstruction of formatting elements append without foster parenting,
//   text foster-parented out of a table neither reconstructs formatting elements nor clears frameset-ok,
//   and an end tag of a formatting element that is not in the list of active formatting elements is
//   ignored.
// Nothing is reported and nothing fails.
#pragma once

#include "render/css/quirks_mode.h"
#include "render/dom/html_attribute.h"
#include "render/dom/html_tokenizer.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum TLumoraHtmlNodeKind : uint8_t {
  nkDocument,
  nkElement,
  nkText,
  nkWhitespace,  // a text node whose every byte is TAB, LF, FF, CR or space
  nkComment,
};

enum TLumoraHtmlNamespace : uint8_t { nsHtml, nsSvg, nsMathMl };

class TLumoraHtmlNode;
using TLumoraHtmlNodeList = std::vector<std::unique_ptr<TLumoraHtmlNode>>;

// One node of a parsed document. A node owns its children; Parent is a plain link kept in step with the
// parent's child list by the operations below.
class TLumoraHtmlNode {
 public:
  explicit TLumoraHtmlNode(TLumoraHtmlNodeKind Kind) : Kind_(Kind) {}
  // Frees the whole subtree (without recursion, so any depth is safe). Does not detach the node.
  ~TLumoraHtmlNode();
  TLumoraHtmlNode(const TLumoraHtmlNode&) = delete;
  TLumoraHtmlNode& operator=(const TLumoraHtmlNode&) = delete;

  TLumoraHtmlNodeKind Kind() const { return Kind_; }
  const TLumoraHtmlNodeList& Children() const { return Children_; }
  TLumoraHtmlNode* Parent() const { return Parent_; }

  // Appends Child (which has no parent) and returns it.
  TLumoraHtmlNode* AppendChild(std::unique_ptr<TLumoraHtmlNode> Child);
  // Inserts Child in front of Reference; appends when Reference is not a child of this node.
  TLumoraHtmlNode* InsertBefore(std::unique_ptr<TLumoraHtmlNode> Child, const TLumoraHtmlNode* Reference);
  // Takes Child out of the children and hands it over with its parent cleared; null when it is not a child.
  std::unique_ptr<TLumoraHtmlNode> RemoveChild(TLumoraHtmlNode* Child);
  // Appends every child of From, in order, and leaves From without children.
  void MoveChildren(TLumoraHtmlNode& From);
  // A node of the same kind, name, data, namespace and attributes, without children or parent.
  std::unique_ptr<TLumoraHtmlNode> CloneNode() const;
  // The value of the first attribute of exactly that name; empty when there is none.
  std::string GetAttribute(std::string_view Name) const;
  bool HasAttribute(std::string_view Name) const;

  // The tag name (ASCII lower-case) of an element; empty for other kinds.
  std::string Name;
  // The text of a text, white-space or comment node (UTF-8).
  std::string Data;
  TLumoraHtmlNamespace Namespace = nsHtml;
  // In source order. Names are lower-case except the SVG and MathML renamings (viewBox, definitionURL...).
  std::vector<TLumoraHtmlAttribute> Attributes;
  // The document's mode; meaningful on the document node only.
  TLumoraQuirksMode QuirksMode = qmNoQuirks;

 private:
  friend class TLumoraTreeBuilder;

  TLumoraHtmlNodeKind Kind_;
  // The scopes an element of the stack of open elements bounds, worked out once when the tree builder
  // makes it: the scope searches read it for every element they pass.
  uint8_t ScopeStops_ = 0;
  TLumoraHtmlNodeList Children_;
  TLumoraHtmlNode* Parent_ = nullptr;
};

// Parses a whole document (UTF-8; a leading byte-order mark is skipped). The result is a document node
// whose children are one html element (holding head and body, or frameset) and the comments around it;
// the caller owns it.
std::unique_ptr<TLumoraHtmlNode> ParseHtml(std::string_view Text);

enum TLumoraInsertionMode : uint8_t {
  imInitial,
  imBeforeHtml,
  imBeforeHead,
  imInHead,
  imInHeadNoscript,
  imAfterHead,
  imInBody,
  imText,
  imInTable,
  imInTableText,
  imInCaption,
  imInColumnGroup,
  imInTableBody,
  imInRow,
  imInCell,
  imInSelect,
  imInSelectInTable,
  imInTemplate,
  imAfterBody,
  imInFrameset,
  imAfterFrameset,
  imAfterAfterBody,
  imAfterAfterFrameset,
};

// The stack of open elements: links into the tree, bottom first, kept with the number of HTML p elements
// among them (every block start tag looks for an open p to close, and most of the time there is none).
// Names and namespaces of the elements do not change while they are on the stack.
class TLumoraOpenElements {
 public:
  bool empty() const { return Items_.empty(); }
  size_t size() const { return Items_.size(); }
  TLumoraHtmlNode* operator[](size_t I) const { return Items_[I]; }
  TLumoraHtmlNode* front() const { return Items_.front(); }
  TLumoraHtmlNode* back() const { return Items_.back(); }
  auto begin() const { return Items_.begin(); }
  auto end() const { return Items_.end(); }

  void push_back(TLumoraHtmlNode* Node);
  void pop_back();
  void Insert(size_t I, TLumoraHtmlNode* Node);
  void Erase(size_t I);
  void Replace(size_t I, TLumoraHtmlNode* Node);
  // Keeps the first N elements.
  void resize(size_t N);
  void clear();
  size_t ParagraphCount() const { return Paragraphs_; }

 private:
  std::vector<TLumoraHtmlNode*> Items_;
  size_t Paragraphs_ = 0;
};

// Builds the tree of one text: construct, Run once, discard.
//
// State: Mode moves from imInitial by the mode rules and by ResetInsertionMode; ReturnMode is set on
// entering imText or imInTableText and read on leaving them; TemplateModes grows at each template start tag
// and shrinks at each template end tag or template end of file. OpenElements and ActiveFormatting only
// refer to nodes of the tree (or to the shared marker node); text waits in PendingText until anything else
// is inserted or a tag, DOCTYPE or the end of the file arrives. After Run the stack is empty and the tree
// belongs to the caller.
class TLumoraTreeBuilder {
 public:
  explicit TLumoraTreeBuilder(std::string_view Text);
  ~TLumoraTreeBuilder();
  TLumoraTreeBuilder(const TLumoraTreeBuilder&) = delete;
  TLumoraTreeBuilder& operator=(const TLumoraTreeBuilder&) = delete;

  // Runs the token loop to the end of the text and hands out the document node.
  std::unique_ptr<TLumoraHtmlNode> Run();

 private:
  enum TScope : uint8_t { scDefault, scButton, scListItem, scTable };

  // The token loop and dispatch.
  void ProcessToken(TLumoraToken& Token);
  bool FilterDeepTag(const TLumoraToken& Token);
  void UpdateCdataAllowed();
  void ProcessForeignContent(TLumoraToken& Token);
  void ProcessInMode(TLumoraToken& Token) { ProcessMode(Mode_, Token); }
  void ProcessMode(TLumoraInsertionMode Mode, TLumoraToken& Token);

  // The insertion modes (html_insertion_modes.cpp).
  void ModeInitial(TLumoraToken& Token);
  void ModeBeforeHtml(TLumoraToken& Token);
  void ModeBeforeHead(TLumoraToken& Token);
  void ModeInHead(TLumoraToken& Token);
  void ModeInHeadNoscript(TLumoraToken& Token);
  void ModeAfterHead(TLumoraToken& Token);
  void ModeInBody(TLumoraToken& Token);
  void InBodyStartTag(TLumoraToken& Token);
  void InBodyEndTag(TLumoraToken& Token);
  void ModeText(TLumoraToken& Token);
  void ModeInTable(TLumoraToken& Token);
  void ModeInTableText(TLumoraToken& Token);
  void ModeInCaption(TLumoraToken& Token);
  void ModeInColumnGroup(TLumoraToken& Token);
  void ModeInTableBody(TLumoraToken& Token);
  void ModeInRow(TLumoraToken& Token);
  void ModeInCell(TLumoraToken& Token);
  void ModeInSelect(TLumoraToken& Token);
  void ModeInSelectInTable(TLumoraToken& Token);
  void ModeInTemplate(TLumoraToken& Token);
  void ModeAfterBody(TLumoraToken& Token);
  void ModeInFrameset(TLumoraToken& Token);
  void ModeAfterFrameset(TLumoraToken& Token);
  void ModeAfterAfterBody(TLumoraToken& Token);
  void ModeAfterAfterFrameset(TLumoraToken& Token);
  // Whitespace and comments inserted, a DOCTYPE dropped, <html> handled as in body, as the modes in and after
  // the head, the column group and the frameset take them; false for any other token.
  bool TakeCommonToken(TLumoraToken& Token);
  void Reprocess(TLumoraInsertionMode Mode) {
    Mode_ = Mode;
    Reprocess_ = true;
  }
  void StartGenericText(TLumoraToken& Token, TLumoraTokenizerState State);
  void SwitchTemplateMode(TLumoraInsertionMode Mode);

  // Insertion.
  TLumoraHtmlNode* CurrentNode() const { return OpenElements_.empty() ? nullptr : OpenElements_.back(); }
  void InsertCharacters(std::string_view Data) { PendingText_ += Data; }
  void FlushPendingText();
  TLumoraHtmlNode* InsertElementForToken(const TLumoraToken& Token, TLumoraHtmlNamespace Namespace);
  TLumoraHtmlNode* InsertHtmlElement(std::string_view Name);
  void InsertComment(const std::string& Data);
  void AppendComment(TLumoraHtmlNode& Parent, const std::string& Data);
  TLumoraHtmlNode* InsertNode(std::unique_ptr<TLumoraHtmlNode> Node);
  bool FosterTarget() const;
  void FosterParentLocation(TLumoraHtmlNode*& Parent, TLumoraHtmlNode*& Before) const;

  // The stack of open elements.
  bool HasElementInScope(std::string_view Name, TScope Scope = scDefault) const;
  bool HasElementInScope(std::span<const std::string_view> Names, TScope Scope) const;
  bool HasElementInScope(std::initializer_list<std::string_view> Names, TScope Scope) const {
    return HasElementInScope(std::span(Names.begin(), Names.size()), Scope);
  }
  bool HasElementInSelectScope(std::string_view Name) const;
  bool HasElementOnStack(std::string_view Name) const;
  int StackIndexOf(const TLumoraHtmlNode* Node) const;
  // Pending text belongs to the current node: it is flushed before that node leaves the stack.
  void PopElement() {
    FlushPendingText();
    OpenElements_.pop_back();
  }
  void PopUntilPopped(std::string_view Name);
  void PopUntilPopped(std::span<const std::string_view> Names);
  void PopUntilPopped(std::initializer_list<std::string_view> Names) {
    PopUntilPopped(std::span(Names.begin(), Names.size()));
  }
  void PopUntilNodePopped(const TLumoraHtmlNode* Node);
  void PopUntilOneOf(std::span<const std::string_view> Names);
  void GenerateImpliedEndTags(std::string_view Except = {});
  void ClosePElement();
  void ResetInsertionMode();
  void CloseCell();

  // The list of active formatting elements.
  void PushMarker();
  void PushActiveFormatting(TLumoraHtmlNode* Element);
  void ClearActiveFormattingToMarker();
  void ReconstructActiveFormatting();
  int ActiveFormattingIndexOf(const TLumoraHtmlNode* Node) const;
  void RemoveFromActiveFormatting(const TLumoraHtmlNode* Node);
  void RunAdoptionAgency(const std::string& Subject);

  TLumoraTokenizer Tokenizer_;
  std::unique_ptr<TLumoraHtmlNode> Document_;
  TLumoraInsertionMode Mode_ = imInitial;
  TLumoraInsertionMode ReturnMode_ = imInitial;
  TLumoraOpenElements OpenElements_;
  std::vector<TLumoraHtmlNode*> ActiveFormatting_;
  std::vector<TLumoraInsertionMode> TemplateModes_;
  TLumoraHtmlNode* HeadElement_ = nullptr;
  TLumoraHtmlNode* FormElement_ = nullptr;
  bool Reprocess_ = false;
  bool FramesetOk_ = true;
  bool SkipNextLineFeed_ = false;
  bool FosterParenting_ = false;
  // Names of start tags the depth filter dropped, whose end tags it drops in turn (at most 64).
  std::vector<std::string> DroppedTags_;
  std::string PendingTableText_;
  bool PendingTableTextHasNonSpace_ = false;
  std::string PendingText_;
};
