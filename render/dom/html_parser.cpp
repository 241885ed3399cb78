// The HTML parser's node tree and the tree builder's shared machinery: the token loop, insertion, the stack
// of open elements, the list of active formatting elements, the adoption agency, foreign content and the
// depth filter. The insertion modes are in html_insertion_modes.cpp.
#include "render/dom/html_parser.h"

#include "base/strings.h"
#include "render/dom/internal/html_names.h"

#include <algorithm>
#include <utility>

using namespace std::string_view_literals;

namespace {

// Bounds for hostile input.
constexpr size_t kMaxOpenElements = 512;         // ordinary start tags are dropped from here on
// At a depth of 512 to 519 a void or text element still opens while an ordinary start tag is
// dropped. From 520 on, both are dropped.
constexpr size_t kMaxOpenElementsForVoid = 520;  // void and text elements may still open up to here
constexpr size_t kMaxDroppedTags = 64;
// Markers count towards this bound too, since they sit in the same list.
constexpr size_t kMaxActiveFormatting = 16;
// Larger than the 520 depth bound, so a run of end-of-file passes that closes one element at a
// time can get through a full stack.
constexpr int kMaxEndOfFilePasses = 576;
constexpr int kAdoptionOuterPasses = 8;

// Node is Ancestor or lies inside it.
bool IsInclusiveAncestor(const TLumoraHtmlNode* Ancestor, const TLumoraHtmlNode* Node) {
  // Walks up the parent links from Node. A null Node gives false.
  for (; Node != nullptr; Node = Node->Parent())
    if (Node == Ancestor) return true;
  return false;
}

// Empty text counts as whitespace, because the loop then finds nothing against it.
bool AllWhitespace(std::string_view Text) {
  for (char c : Text)
    if (!IsHtmlWhitespace(static_cast<uint8_t>(c))) return false;
  return true;
}

// Attribute order does not matter. With equal counts, looking up A's attributes in B is enough as
// long as no name repeats within an element.
bool SameAttributes(const TLumoraHtmlNode& A, const TLumoraHtmlNode& B) {
  if (A.Attributes.size() != B.Attributes.size()) return false;
  for (const TLumoraHtmlAttribute& a : A.Attributes) {
    bool found = false;
    for (const TLumoraHtmlAttribute& b : B.Attributes)
      if (a.Name == b.Name && a.Value == b.Value) {
        found = true;
        break;
      }
    if (!found) return false;
  }
  return true;
}

}  // namespace

// ---- Nodes

TLumoraHtmlNode::~TLumoraHtmlNode() {
  // Takes the subtree apart with an explicit list instead of recursion, so a deeply nested tree
  // cannot exhaust the call stack. A node's children move to the list before the node dies, so its
  // own destructor finds nothing left to do.
  TLumoraHtmlNodeList pending = std::move(Children_);
  while (!pending.empty()) {
    std::unique_ptr<TLumoraHtmlNode> node = std::move(pending.back());
    pending.pop_back();
    for (auto& child : node->Children_) pending.push_back(std::move(child));
    node->Children_.clear();
  }
}

namespace {

constexpr size_t kFirstChildRoom = 4;

}  // namespace

// Takes ownership and returns a plain pointer. It stays valid when Children_ grows, because the
// vector moves the owning pointers and not the nodes. Child must not be null.
TLumoraHtmlNode* TLumoraHtmlNode::AppendChild(std::unique_ptr<TLumoraHtmlNode> Child) {
  Child->Parent_ = this;
  // Room for a few at the first: most elements hold a handful of children, and a parsed tree lives only
  // while a document is built from it.
  if (Children_.empty()) Children_.reserve(kFirstChildRoom);
  Children_.push_back(std::move(Child));
  return Children_.back().get();
}

// When Reference is null or not a child of this node, the new child goes to the end instead.
TLumoraHtmlNode* TLumoraHtmlNode::InsertBefore(std::unique_ptr<TLumoraHtmlNode> Child,
                                               const TLumoraHtmlNode* Reference) {
  for (size_t i = Children_.size(); i-- > 0;) {
    if (Children_[i].get() == Reference) {
      Child->Parent_ = this;
      return Children_.insert(Children_.begin() + static_cast<ptrdiff_t>(i), std::move(Child))->get();
    }
  }
  return AppendChild(std::move(Child));
}

// Hands ownership back to the caller, so ignoring the result destroys the whole subtree. Gives
// null when Child is not a direct child.
std::unique_ptr<TLumoraHtmlNode> TLumoraHtmlNode::RemoveChild(TLumoraHtmlNode* Child) {
  for (size_t i = Children_.size(); i-- > 0;) {
    if (Children_[i].get() == Child) {
      std::unique_ptr<TLumoraHtmlNode> node = std::move(Children_[i]);
      Children_.erase(Children_.begin() + static_cast<ptrdiff_t>(i));
      node->Parent_ = nullptr;
      return node;
    }
  }
  return nullptr;
}

void TLumoraHtmlNode::MoveChildren(TLumoraHtmlNode& From) {
  // Without this check the loop would push into the very vector it is walking.
  if (&From == this) return;
  for (auto& child : From.Children_) {
    child->Parent_ = this;
    Children_.push_back(std::move(child));
  }
  From.Children_.clear();
}

// Copies the node without its children or parent. ScopeStops_ must come along: it is worked out in
// InsertElementForToken, which clones bypass on their way to the stack, and the scope walks read
// it.
std::unique_ptr<TLumoraHtmlNode> TLumoraHtmlNode::CloneNode() const {
  auto node = std::make_unique<TLumoraHtmlNode>(Kind_);
  node->Name = Name;
  node->Data = Data;
  node->Namespace = Namespace;
  node->Attributes = Attributes;
  node->QuirksMode = QuirksMode;
  node->ScopeStops_ = ScopeStops_;
  return node;
}

// A missing attribute and one with an empty value both give an empty string; HasAttribute tells
// them apart.
std::string TLumoraHtmlNode::GetAttribute(std::string_view Name) const {
  for (const TLumoraHtmlAttribute& a : Attributes)
    if (a.Name == Name) return a.Value;
  return {};
}

bool TLumoraHtmlNode::HasAttribute(std::string_view Name) const {
  for (const TLumoraHtmlAttribute& a : Attributes)
    if (a.Name == Name) return true;
  return false;
}

// ---- The stack of open elements

namespace {

bool IsParagraph(const TLumoraHtmlNode* Node) { return Node->Namespace == nsHtml && Node->Name == "p"sv; }

}  // namespace

// Paragraphs_ counts the HTML p elements in Items_, so each change to the stack must go through
// these methods. A node's name and namespace must not change while it is on the stack, or the
// count would drift when it leaves.
void TLumoraOpenElements::push_back(TLumoraHtmlNode* Node) {
  Items_.push_back(Node);
  Paragraphs_ += IsParagraph(Node);
}

// The stack must not be empty. The node is inspected before it goes, as the count depends on what
// it is.
void TLumoraOpenElements::pop_back() {
  Paragraphs_ -= IsParagraph(Items_.back());
  Items_.pop_back();
}

void TLumoraOpenElements::Insert(size_t I, TLumoraHtmlNode* Node) {
  Items_.insert(Items_.begin() + static_cast<ptrdiff_t>(I), Node);
  Paragraphs_ += IsParagraph(Node);
}

void TLumoraOpenElements::Erase(size_t I) {
  Paragraphs_ -= IsParagraph(Items_[I]);
  Items_.erase(Items_.begin() + static_cast<ptrdiff_t>(I));
}

// The outgoing node and the incoming one are counted separately, so swapping a p for its clone
// leaves the total unchanged.
void TLumoraOpenElements::Replace(size_t I, TLumoraHtmlNode* Node) {
  Paragraphs_ -= IsParagraph(Items_[I]);
  Items_[I] = Node;
  Paragraphs_ += IsParagraph(Node);
}

// Only shrinks: an N at or above the current size changes nothing. Popping one by one keeps the
// paragraph count right.
void TLumoraOpenElements::resize(size_t N) {
  while (Items_.size() > N) pop_back();
}

void TLumoraOpenElements::clear() {
  Items_.clear();
  Paragraphs_ = 0;
}

// ---- Parsing

std::unique_ptr<TLumoraHtmlNode> ParseHtml(std::string_view Text) {
  // A UTF-8 byte-order mark belongs to the file, not to the text.
  if (Text.starts_with("\xEF\xBB\xBF")) Text.remove_prefix(3);
  TLumoraTreeBuilder builder(Text);
  return builder.Run();
}

TLumoraTreeBuilder::TLumoraTreeBuilder(std::string_view Text)
    : Tokenizer_(Text), Document_(std::make_unique<TLumoraHtmlNode>(nkDocument)) {
  Document_->QuirksMode = qmNoQuirks;
}

TLumoraTreeBuilder::~TLumoraTreeBuilder() = default;

// Pulls tokens and feeds them through the depth filter to the insertion modes or foreign content.
// A handler that sets Reprocess_ gets the same token again, usually under another mode or current
// node. The document is moved out at the end, so a builder can run only once.
std::unique_ptr<TLumoraHtmlNode> TLumoraTreeBuilder::Run() {
  TLumoraToken token;
  int endOfFilePasses = 0;
  for (;;) {
    if (!Reprocess_) Tokenizer_.NextToken(token);
    // Cleared before processing, so that a set flag afterwards can only come from this pass.
    Reprocess_ = false;
    // A dropped tag changes neither the stack nor the CDATA setting, and it leaves a waiting
    // SkipNextLineFeed_ in force for the next token.
    if ((token.Kind == ttStartTag || token.Kind == ttEndTag) && FilterDeepTag(token)) continue;
    if (SkipNextLineFeed_ && token.Kind == ttCharacter && token.CodePoint == '\n') {
      SkipNextLineFeed_ = false;
    } else {
      // The flag lasts for one token. It is cleared before ProcessToken rather than after, so that
      // the handler can set it for the token that follows.
      SkipNextLineFeed_ = false;
      ProcessToken(token);
    }
    // Must happen before the next token is read, because the tokenizer needs to know what the
    // current node is by then.
    UpdateCdataAllowed();
    if (token.Kind == ttEndOfFile) {
      ++endOfFilePasses;
      // Ends when no handler wants the end of the file again, or on pass 577 even if one still
      // does.
      if (!Reprocess_ || endOfFilePasses > kMaxEndOfFilePasses) break;
    }
  }
  Reprocess_ = false;
  // Has to precede clearing the stack: the text's parent is found through the open elements, and
  // with none left it would land in the document node.
  FlushPendingText();
  OpenElements_.clear();
  ActiveFormatting_.clear();
  HeadElement_ = FormElement_ = nullptr;
  return std::move(Document_);
}

// CDATA sections are recognised only while the current node is a foreign element; with an empty
// stack they are not.
void TLumoraTreeBuilder::UpdateCdataAllowed() {
  const TLumoraHtmlNode* node = CurrentNode();
  Tokenizer_.SetAllowCdata(node != nullptr && node->Namespace != nsHtml);
}

// Returns true when the tag is to be ignored. Dropped start tags are remembered so that their end
// tags vanish too. If a div is dropped at depth 512, its end tag must not close some div further
// down that really is open.
bool TLumoraTreeBuilder::FilterDeepTag(const TLumoraToken& Token) {
  const size_t depth = OpenElements_.size();
  if (depth < kMaxOpenElements) {
    // Back under the limit, the old records no longer apply and would swallow end tags of elements
    // that did open.
    DroppedTags_.clear();
    return false;
  }
  if (Token.Kind == ttStartTag) {
    if (depth < kMaxOpenElementsForVoid && IsDeepAllowedTag(Token.Name)) return false;
    // Once 64 tags are recorded, further ones are still dropped but leave no record.
    if (DroppedTags_.size() < kMaxDroppedTags) DroppedTags_.push_back(Token.Name);
    return true;
  }
  // The latest match wins. With div, b and i recorded, an end tag for b leaves just div; an end
  // tag without a record goes on to normal processing.
  for (size_t i = DroppedTags_.size(); i-- > 0;) {
    if (DroppedTags_[i] == Token.Name) {
      DroppedTags_.resize(i);  // this record and every later one are forgotten
      return true;
    }
  }
  return false;
}

void TLumoraTreeBuilder::ProcessToken(TLumoraToken& Token) {
  // Pending text belongs where the stack stands now, so it is written out before the token can
  // change the stack. Characters may extend it, and comments flush it themselves in AppendComment.
  if (Token.Kind != ttCharacter && Token.Kind != ttComment) FlushPendingText();
  const TLumoraHtmlNode* node = CurrentNode();
  // HTML content, an empty stack and the end of the file go to the insertion mode. A foreign
  // current node also does so for the integration point cases below; everything else is foreign
  // content.
  if (node == nullptr || node->Namespace == nsHtml || Token.Kind == ttEndOfFile) {
    ProcessInMode(Token);
    return;
  }
  const bool start = Token.Kind == ttStartTag;
  const bool character = Token.Kind == ttCharacter;
  if (IsMathMlTextIntegrationPoint(*node)) {
    // These two names stay MathML even at a text integration point.
    if ((start && Token.Name != "mglyph"sv && Token.Name != "malignmark"sv) || character) {
      ProcessInMode(Token);
      return;
    }
  }
  if (start && Token.Name == "svg"sv && node->Namespace == nsMathMl && node->Name == "annotation-xml"sv) {
    ProcessInMode(Token);
    return;
  }
  // End tags and comments do not qualify here, so at an integration point they still go to the
  // foreign content rules.
  if ((start || character) && IsHtmlIntegrationPoint(*node)) {
    ProcessInMode(Token);
    return;
  }
  ProcessForeignContent(Token);
}

void TLumoraTreeBuilder::ProcessForeignContent(TLumoraToken& Token) {
  switch (Token.Kind) {
    case ttCharacter:
      // A NUL becomes U+FFFD, written as its three UTF-8 bytes, and leaves FramesetOk_ as it was.
      if (Token.CodePoint == 0) {
        InsertCharacters("\xEF\xBF\xBD");
      } else {
        InsertCharacters(Token.Data);
        if (!Token.Data.empty() && !IsHtmlWhitespace(static_cast<uint8_t>(Token.Data[0])))
          FramesetOk_ = false;
      }
      return;
    case ttComment:
      InsertComment(Token.Data);
      return;
    case ttStartTag: {
      // An HTML tag that cannot live in foreign content closes the foreign elements down to an
      // HTML element or integration point. Reprocessing then lets ProcessToken choose the route
      // again from the new current node.
      if (IsForeignBreakout(Token)) {
        while (!OpenElements_.empty()) {
          const TLumoraHtmlNode* n = CurrentNode();
          if (n->Namespace == nsHtml || IsMathMlTextIntegrationPoint(*n) || IsHtmlIntegrationPoint(*n)) break;
          PopElement();
        }
        Reprocess_ = true;
        return;
      }
      // A foreign child takes its parent's namespace, so the current node decides which attribute
      // adjustments apply.
      const TLumoraHtmlNamespace ns = CurrentNode()->Namespace;
      if (ns == nsMathMl)
        AdjustMathMlAttributes(Token.Attributes);
      else
        AdjustSvgAttributes(Token.Attributes);
      InsertElementForToken(Token, ns);
      // In foreign content a self-closing tag really closes: the element was pushed by the
      // insertion and leaves the stack at once.
      if (Token.SelfClosing) PopElement();
      return;
    }
    case ttEndTag: {
      TLumoraHtmlNode* current = CurrentNode();
      if (SameText(current->Name, Token.Name)) {
        PopElement();
        return;
      }
      // Looks down the stack for a foreign match and closes everything above it as well. With
      // body, svg, g and path open, an end tag for svg pops all three foreign elements, while one
      // for div reaches body first and is left to the insertion mode.
      for (size_t i = OpenElements_.size(); i-- > 0;) {
        TLumoraHtmlNode* node = OpenElements_[i];
        if (node->Namespace == nsHtml) {
          ProcessInMode(Token);
          return;
        }
        if (SameText(node->Name, Token.Name)) {
          PopUntilNodePopped(node);
          return;
        }
      }
      return;
    }
    default:  // DOCTYPE (the end of the file never comes here)
      return;
  }
}

// ---- Insertion

void TLumoraTreeBuilder::FlushPendingText() {
  if (PendingText_.empty()) return;
  TLumoraHtmlNode* parent;
  TLumoraHtmlNode* before = nullptr;
  // The empty stack is tested first, since the other two branches need a current node.
  if (OpenElements_.empty())
    parent = Document_.get();
  else if (FosterTarget())
    FosterParentLocation(parent, before);
  else
    parent = CurrentNode();
  const TLumoraHtmlNodeList& children = parent->Children();
  // Joins neighbouring runs into one node. Foster-parented text with a place before a table always
  // gets its own node instead, as the parent's last child is not what precedes that place.
  if (before == nullptr && !children.empty() &&
      (children.back()->Kind_ == nkText || children.back()->Kind_ == nkWhitespace)) {
    TLumoraHtmlNode& last = *children.back();
    last.Data += PendingText_;
    // A whitespace node becomes ordinary text once anything else joins it: a single space followed
    // by "a" ends as one text node. The change never goes the other way.
    if (last.Kind_ == nkWhitespace && !AllWhitespace(PendingText_)) last.Kind_ = nkText;
  } else {
    auto node = std::make_unique<TLumoraHtmlNode>(AllWhitespace(PendingText_) ? nkWhitespace : nkText);
    node->Data = PendingText_;  // copied: the pending text keeps its room for the next one
    if (before != nullptr)
      parent->InsertBefore(std::move(node), before);
    else
      parent->AppendChild(std::move(node));
  }
  PendingText_.clear();
}

// The flag alone is not enough: the current node must be part of the table's structure. Inside a
// td, content is inserted normally even while FosterParenting_ is set.
bool TLumoraTreeBuilder::FosterTarget() const {
  if (!FosterParenting_ || OpenElements_.empty()) return false;
  const std::string& name = CurrentNode()->Name;
  return name == "table"sv || name == "tbody"sv || name == "tfoot"sv || name == "thead"sv || name == "tr"sv;
}

// Needs a non-empty stack. A null Before means append to Parent. The indices stay -1 for an
// element that is not open, and the search stops once both are known.
void TLumoraTreeBuilder::FosterParentLocation(TLumoraHtmlNode*& Parent, TLumoraHtmlNode*& Before) const {
  int table = -1, templ = -1;
  for (int i = static_cast<int>(OpenElements_.size()) - 1; i >= 0 && (table < 0 || templ < 0); --i) {
    const std::string& name = OpenElements_[static_cast<size_t>(i)]->Name;
    if (table < 0 && name == "table"sv) table = i;
    if (templ < 0 && name == "template"sv) templ = i;
  }
  Before = nullptr;
  // A template opened above the nearest table keeps the content to itself.
  if (templ >= 0 && (table < 0 || templ > table)) {
    Parent = OpenElements_[static_cast<size_t>(templ)];
    return;
  }
  if (table < 0) {
    Parent = OpenElements_.front();
    return;
  }
  TLumoraHtmlNode* t = OpenElements_[static_cast<size_t>(table)];
  // The usual case: with html, body and table open and the table inside body, the content goes
  // into body just before the table.
  if (t->Parent() != nullptr) {
    Parent = t->Parent();
    Before = t;
    return;
  }
  // The table has been taken out of the tree, so the element below it on the stack receives the
  // content. The max covers a table at index 0.
  Parent = OpenElements_[static_cast<size_t>(std::max(table - 1, 0))];
}

// Places the node in the tree but does not open it. Pending text must be flushed beforehand, or it
// would end up after this node.
TLumoraHtmlNode* TLumoraTreeBuilder::InsertNode(std::unique_ptr<TLumoraHtmlNode> Node) {
  if (OpenElements_.empty()) return Document_->AppendChild(std::move(Node));
  if (FosterTarget()) {
    TLumoraHtmlNode* parent;
    TLumoraHtmlNode* before;
    FosterParentLocation(parent, before);
    return before != nullptr ? parent->InsertBefore(std::move(Node), before)
                             : parent->AppendChild(std::move(Node));
  }
  return CurrentNode()->AppendChild(std::move(Node));
}

TLumoraHtmlNode* TLumoraTreeBuilder::InsertElementForToken(const TLumoraToken& Token,
                                                           TLumoraHtmlNamespace Namespace) {
  FlushPendingText();
  auto node = std::make_unique<TLumoraHtmlNode>(nkElement);
  node->Name = Token.Name;
  node->Namespace = Namespace;
  node->Attributes = Token.Attributes;
  // Worked out once here and kept in the node, so the frequent scope walks test bits instead of
  // comparing names.
  node->ScopeStops_ = ScopeBoundaries(*node);
  TLumoraHtmlNode* element = InsertNode(std::move(node));
  // Even a void element is opened; the caller has to pop it.
  OpenElements_.push_back(element);
  return element;
}

// Creates an element the input did not spell out, through the same path as a real start tag but
// without attributes.
TLumoraHtmlNode* TLumoraTreeBuilder::InsertHtmlElement(std::string_view Name) {
  TLumoraToken token;
  token.Kind = ttStartTag;
  token.Name = Name;
  return InsertElementForToken(token, nsHtml);
}

// Comments go straight into the current node and are not foster-parented.
void TLumoraTreeBuilder::InsertComment(const std::string& Data) {
  AppendComment(OpenElements_.empty() ? *Document_ : *CurrentNode(), Data);
}

void TLumoraTreeBuilder::AppendComment(TLumoraHtmlNode& Parent, const std::string& Data) {
  // The flush keeps text and comment in input order. The text goes to its own place by the stack,
  // which need not be Parent.
  FlushPendingText();
  auto node = std::make_unique<TLumoraHtmlNode>(nkComment);
  node->Data = Data;
  Parent.AppendChild(std::move(node));
}

// ---- The stack of open elements

bool TLumoraTreeBuilder::HasElementInScope(std::string_view Name, TScope Scope) const {
  // The paragraph count answers the common negative case without walking the stack.
  if (Name == "p"sv && OpenElements_.ParagraphCount() == 0) return false;
  return HasElementInScope(std::span(&Name, 1), Scope);
}

bool TLumoraTreeBuilder::HasElementInScope(std::span<const std::string_view> Names, TScope Scope) const {
  // The entries must stay in the order of the TScope enumerators, which index them.
  static constexpr uint8_t kStops[] = {sbDefault, sbButton, sbListItem, sbTable};  // by TScope
  const uint8_t stops = kStops[Scope];
  // Plain pointers: this walk runs for most start tags, up to the stack's full depth.
  const std::string_view* names = Names.data();
  const size_t count = Names.size();
  for (size_t i = OpenElements_.size(); i-- > 0;) {
    const TLumoraHtmlNode& node = *OpenElements_[i];
    if (node.Namespace == nsHtml)
      for (size_t k = 0; k < count; ++k)
        if (node.Name == names[k]) return true;
    // Tested after the name, so an element that is itself a boundary can still be the one found.
    // Foreign elements never match a name but may end the search.
    if (node.ScopeStops_ & stops) return false;
  }
  return false;
}

// Works the other way round from the other scopes: every element except optgroup and option is a
// boundary.
bool TLumoraTreeBuilder::HasElementInSelectScope(std::string_view Name) const {
  for (size_t i = OpenElements_.size(); i-- > 0;) {
    const TLumoraHtmlNode& node = *OpenElements_[i];
    if (node.Namespace != nsHtml) return false;
    if (node.Name == Name) return true;
    if (node.Name != "optgroup"sv && node.Name != "option"sv) return false;
  }
  return false;
}

// Ignores scope boundaries, so it also finds elements that HasElementInScope cannot reach.
bool TLumoraTreeBuilder::HasElementOnStack(std::string_view Name) const {
  for (const TLumoraHtmlNode* node : OpenElements_)
    if (node->Namespace == nsHtml && node->Name == Name) return true;
  return false;
}

int TLumoraTreeBuilder::StackIndexOf(const TLumoraHtmlNode* Node) const {
  for (size_t i = OpenElements_.size(); i-- > 0;)
    if (OpenElements_[i] == Node) return static_cast<int>(i);
  return -1;
}

void TLumoraTreeBuilder::PopUntilPopped(std::string_view Name) { PopUntilPopped(std::span(&Name, 1)); }

// Pops the matching element too. Without a match the whole stack is emptied, so callers must know
// that one is open. Popped nodes stay alive, as the tree owns them.
void TLumoraTreeBuilder::PopUntilPopped(std::span<const std::string_view> Names) {
  while (!OpenElements_.empty()) {
    const TLumoraHtmlNode* node = OpenElements_.back();
    OpenElements_.pop_back();
    if (node->Namespace == nsHtml && std::find(Names.begin(), Names.end(), node->Name) != Names.end()) return;
  }
}

// Compares identity, not names, so a nearer element with the same name does not stop it.
void TLumoraTreeBuilder::PopUntilNodePopped(const TLumoraHtmlNode* Node) {
  while (!OpenElements_.empty()) {
    const TLumoraHtmlNode* node = OpenElements_.back();
    OpenElements_.pop_back();
    if (node == Node) return;
  }
}

// Unlike PopUntilPopped, leaves the matching element open as the current node.
void TLumoraTreeBuilder::PopUntilOneOf(std::span<const std::string_view> Names) {
  while (!OpenElements_.empty()) {
    const TLumoraHtmlNode* node = OpenElements_.back();
    if (node->Namespace == nsHtml && std::find(Names.begin(), Names.end(), node->Name) != Names.end()) return;
    OpenElements_.pop_back();
  }
}

// Stops at the first element whose end tag may not be implied, or at Except, which stays open for
// the caller to close.
void TLumoraTreeBuilder::GenerateImpliedEndTags(std::string_view Except) {
  while (!OpenElements_.empty()) {
    const std::string& name = CurrentNode()->Name;
    if (!IsImpliedEndTag(name) || name == Except) return;
    PopElement();
  }
}

// An HTML p must be open, or PopUntilPopped would empty the stack.
void TLumoraTreeBuilder::ClosePElement() {
  GenerateImpliedEndTags("p");
  PopUntilPopped("p");
}

// Derives the mode from the stack, top down: the first HTML element that settles it wins, and
// foreign elements and ordinary ones such as div are passed over.
void TLumoraTreeBuilder::ResetInsertionMode() {
  for (size_t i = OpenElements_.size(); i-- > 0;) {
    const TLumoraHtmlNode& node = *OpenElements_[i];
    const bool last = i == 0;
    if (node.Namespace != nsHtml) {
      if (last) break;
      continue;
    }
    const std::string& name = node.Name;
    if (name == "select"sv) {
      // A table below the select matters unless a template lies between them. With table, tr, td
      // and select open, the walk from td reaches table and picks imInSelectInTable.
      for (size_t j = i; !last && j-- > 0;) {
        const std::string& ancestor = OpenElements_[j]->Name;
        if (ancestor == "template"sv) break;
        if (ancestor == "table"sv) {
          Mode_ = imInSelectInTable;
          return;
        }
      }
      Mode_ = imInSelect;
      return;
    }
    if ((name == "td"sv || name == "th"sv) && !last) {
      Mode_ = imInCell;
      return;
    }
    if (name == "tr"sv) {
      Mode_ = imInRow;
      return;
    }
    if (name == "tbody"sv || name == "thead"sv || name == "tfoot"sv) {
      Mode_ = imInTableBody;
      return;
    }
    if (name == "caption"sv) {
      Mode_ = imInCaption;
      return;
    }
    if (name == "colgroup"sv) {
      Mode_ = imInColumnGroup;
      return;
    }
    if (name == "table"sv) {
      Mode_ = imInTable;
      return;
    }
    if (name == "template"sv) {
      Mode_ = TemplateModes_.empty() ? imInTemplate : TemplateModes_.back();
      return;
    }
    if (name == "head"sv && !last) {
      Mode_ = imInHead;
      return;
    }
    if (name == "body"sv) {
      Mode_ = imInBody;
      return;
    }
    if (name == "frameset"sv) {
      Mode_ = imInFrameset;
      return;
    }
    if (name == "html"sv) {
      // With nothing more specific above html, HeadElement_ tells whether the head has been seen
      // yet.
      Mode_ = HeadElement_ == nullptr ? imBeforeHead : imAfterHead;
      return;
    }
  }
  // Reached with an empty stack, or when the bottom element is foreign or settles nothing, such as
  // a td at index 0.
  Mode_ = imInBody;
}

// A td or th must be open. Clearing to the marker keeps formatting opened inside this cell from
// being reconstructed in the next one.
void TLumoraTreeBuilder::CloseCell() {
  GenerateImpliedEndTags();
  PopUntilPopped({"td", "th"});
  ClearActiveFormattingToMarker();
  Mode_ = imInRow;
}

// ---- The list of active formatting elements

void TLumoraTreeBuilder::PushMarker() { ActiveFormatting_.push_back(ActiveFormattingMarker()); }

void TLumoraTreeBuilder::PushActiveFormatting(TLumoraHtmlNode* Element) {
  // At most three entries of the same element after the last marker: the earliest one goes.
  size_t count = 0, earliest = 0;
  for (size_t i = ActiveFormatting_.size(); i-- > 0;) {
    const TLumoraHtmlNode* entry = ActiveFormatting_[i];
    if (IsMarker(entry)) break;
    if (entry->Name == Element->Name && entry->Namespace == Element->Namespace &&
        SameAttributes(*entry, *Element)) {
      ++count;
      earliest = i;
    }
  }
  // With three equal entries already listed, the oldest goes and the new one makes three again.
  if (count > 2) ActiveFormatting_.erase(ActiveFormatting_.begin() + static_cast<ptrdiff_t>(earliest));
  // At 16 entries the front one gives way, whatever it is, so the list is back at 16 after the
  // push.
  if (ActiveFormatting_.size() > kMaxActiveFormatting - 1) ActiveFormatting_.erase(ActiveFormatting_.begin());
  ActiveFormatting_.push_back(Element);
}

// Removes the marker as well; with no marker the list ends up empty.
void TLumoraTreeBuilder::ClearActiveFormattingToMarker() {
  while (!ActiveFormatting_.empty()) {
    const TLumoraHtmlNode* entry = ActiveFormatting_.back();
    ActiveFormatting_.pop_back();
    if (IsMarker(entry)) return;
  }
}

// Reopens formatting that was closed only because its parent closed. If b is opened in a p and the
// p ends first, b leaves the stack but not this list, so the text that follows gets a clone of b.
// The stack must not be empty.
void TLumoraTreeBuilder::ReconstructActiveFormatting() {
  if (ActiveFormatting_.empty()) return;
  const TLumoraHtmlNode* last = ActiveFormatting_.back();
  if (IsMarker(last) || StackIndexOf(last) >= 0) return;
  size_t i = ActiveFormatting_.size() - 1;
  // Steps back to the first entry after the last marker or open element. For b, i, u with only b
  // open, the index goes from 2 to 1, and i and then u are reopened in their original nesting.
  while (i > 0) {
    const TLumoraHtmlNode* previous = ActiveFormatting_[i - 1];
    if (IsMarker(previous) || StackIndexOf(previous) >= 0) break;
    --i;
  }
  // At the depth limit the remaining entries stay listed and unopened.
  for (; i < ActiveFormatting_.size() && OpenElements_.size() < kMaxOpenElements; ++i) {
    const TLumoraHtmlNode* entry = ActiveFormatting_[i];
    if (IsMarker(entry)) continue;
    std::unique_ptr<TLumoraHtmlNode> clone = entry->CloneNode();
    FlushPendingText();
    TLumoraHtmlNode* element = CurrentNode()->AppendChild(std::move(clone));
    OpenElements_.push_back(element);
    // The list must point at the clone from now on, so that a later end tag closes the element
    // that is really open.
    ActiveFormatting_[i] = element;
  }
}

int TLumoraTreeBuilder::ActiveFormattingIndexOf(const TLumoraHtmlNode* Node) const {
  for (size_t i = ActiveFormatting_.size(); i-- > 0;)
    if (ActiveFormatting_[i] == Node) return static_cast<int>(i);
  return -1;
}

void TLumoraTreeBuilder::RemoveFromActiveFormatting(const TLumoraHtmlNode* Node) {
  const int i = ActiveFormattingIndexOf(Node);
  if (i >= 0) ActiveFormatting_.erase(ActiveFormatting_.begin() + i);
}

// Handles a formatting end tag that may be misnested. For b, "1", p, "2", end of b, "3", the first
// pass moves p out of b into b's parent and wraps "2" in a clone of b inside p. The second pass
// closes that clone, so "3" lands in p unformatted.
void TLumoraTreeBuilder::RunAdoptionAgency(const std::string& Subject) {
  TLumoraHtmlNode* current = CurrentNode();
  // An element that is current but not listed needs no repair and is simply closed.
  if (current != nullptr && current->Name == Subject && ActiveFormattingIndexOf(current) < 0) {
    PopElement();
    return;
  }
  for (int outer = 0; outer < kAdoptionOuterPasses; ++outer) {
    // The formatting element: the last entry named Subject after the last marker.
    TLumoraHtmlNode* formatting = nullptr;
    for (size_t i = ActiveFormatting_.size(); i-- > 0;) {
      TLumoraHtmlNode* entry = ActiveFormatting_[i];
      if (IsMarker(entry)) break;
      if (entry->Name == Subject) {
        formatting = entry;
        break;
      }
    }
    if (formatting == nullptr) return;
    const int formattingIndex = StackIndexOf(formatting);
    // Listed but no longer open: the stale entry is dropped so that it is not reconstructed.
    if (formattingIndex < 0) {
      RemoveFromActiveFormatting(formatting);
      return;
    }
    if (!HasElementInScope(Subject)) return;

    // The furthest block: the first special element above the formatting element.
    int furthestIndex = -1;
    for (size_t j = static_cast<size_t>(formattingIndex) + 1; j < OpenElements_.size(); ++j) {
      if (IsSpecialName(OpenElements_[j]->Name)) {
        furthestIndex = static_cast<int>(j);
        break;
      }
    }
    // No block inside means plain nesting: the formatting element and everything above it are
    // closed.
    if (furthestIndex < 0) {
      OpenElements_.resize(static_cast<size_t>(formattingIndex));
      RemoveFromActiveFormatting(formatting);
      return;
    }
    if (formattingIndex == 0) return;  // the formatting element is never the root; stay safe anyway
    TLumoraHtmlNode* furthest = OpenElements_[static_cast<size_t>(furthestIndex)];
    TLumoraHtmlNode* common = OpenElements_[static_cast<size_t>(formattingIndex) - 1];

    // The inner loop builds a chain of clones, held here until it is attached to the common ancestor.
    std::unique_ptr<TLumoraHtmlNode> floating;
    TLumoraHtmlNode* lastNode = furthest;
    TLumoraHtmlNode* bookmarkAfter = nullptr;  // null: the clone takes the formatting element's place
    // Last node out of its place, to be appended to NewParent; null when it cannot move there (it would
    // hold its own new parent; the stack's order rules that out, the check keeps the tree a tree).
    auto takeLastNode = [&](const TLumoraHtmlNode* NewParent) -> std::unique_ptr<TLumoraHtmlNode> {
      if (floating) return std::move(floating);
      if (lastNode->Parent() == nullptr || IsInclusiveAncestor(lastNode, NewParent)) return nullptr;
      return lastNode->Parent()->RemoveChild(lastNode);
    };
    int nodeIndex = furthestIndex;
    // Walks down the stack from the furthest block to the formatting element. Elements in between
    // that are not listed leave the stack; listed ones are replaced by clones that wrap what has
    // been built so far.
    for (int inner = 1;; ++inner) {
      --nodeIndex;
      if (nodeIndex < 0) break;
      TLumoraHtmlNode* node = OpenElements_[static_cast<size_t>(nodeIndex)];
      if (node == formatting) break;
      int listIndex = ActiveFormattingIndexOf(node);
      // From the fourth step on, listed elements are removed instead of cloned, which limits the
      // chain to three clones.
      if (inner > 3 && listIndex >= 0) {
        ActiveFormatting_.erase(ActiveFormatting_.begin() + listIndex);
        listIndex = -1;
      }
      if (listIndex < 0) {
        // The erase shifts only entries above nodeIndex, which the walk has already passed, but it
        // makes furthestIndex stale.
        OpenElements_.Erase(static_cast<size_t>(nodeIndex));
        continue;
      }
      std::unique_ptr<TLumoraHtmlNode> clone = node->CloneNode();
      TLumoraHtmlNode* cloned = clone.get();
      ActiveFormatting_[static_cast<size_t>(listIndex)] = cloned;
      OpenElements_.Replace(static_cast<size_t>(nodeIndex), cloned);
      // Only the first clone, the one nearest the block, becomes the bookmark.
      if (lastNode == furthest) bookmarkAfter = cloned;
      if (std::unique_ptr<TLumoraHtmlNode> moved = takeLastNode(cloned))
        cloned->AppendChild(std::move(moved));
      // The clone now owns the earlier chain, which takeLastNode moved out of floating, so
      // floating is free to hold the new outermost node.
      floating = std::move(clone);
      lastNode = cloned;
    }
    if (std::unique_ptr<TLumoraHtmlNode> moved = takeLastNode(common)) common->AppendChild(std::move(moved));

    std::unique_ptr<TLumoraHtmlNode> formattingClone = formatting->CloneNode();
    TLumoraHtmlNode* cloned = formattingClone.get();
    // The children must move before the clone is attached, otherwise the clone would be moved into
    // itself.
    cloned->MoveChildren(*furthest);
    furthest->AppendChild(std::move(formattingClone));

    if (bookmarkAfter != nullptr) {
      const int at = ActiveFormattingIndexOf(bookmarkAfter) + 1;
      // Inserted before the old entry is removed, so the position is still right. For b, i, p and
      // an end tag for b, the list goes from b, i' to b, i', b' and then to i', b'.
      ActiveFormatting_.insert(ActiveFormatting_.begin() + at, cloned);
      RemoveFromActiveFormatting(formatting);
    } else {
      const int at = ActiveFormattingIndexOf(formatting);
      if (at >= 0)
        ActiveFormatting_[static_cast<size_t>(at)] = cloned;
      else
        ActiveFormatting_.push_back(cloned);
    }
    const int formattingNow = StackIndexOf(formatting);
    if (formattingNow >= 0) OpenElements_.Erase(static_cast<size_t>(formattingNow));
    // The block's position is looked up again because the erasures above have shifted it. The
    // clone goes directly above it, matching its new place in the tree.
    OpenElements_.Insert(static_cast<size_t>(StackIndexOf(furthest) + 1), cloned);
  }
}
