// The JSON tree, its iterative parser and writer.
#include "core/json.h"

#include "base/format.h"
#include "core/unicode_text.h"

#include <charconv>
#include <cmath>
#include <ostream>

namespace {

bool IsDigit(char16_t C) { return C >= u'0' && C <= u'9'; }

// Returns -1 for a character that is no hex digit, including the u'\0' that Peek gives at the end
// of the text.
int HexValue(char16_t C) {
  if (C >= u'0' && C <= u'9') return C - u'0';
  if (C >= u'a' && C <= u'f') return C - u'a' + 10;
  if (C >= u'A' && C <= u'F') return C - u'A' + 10;
  return -1;
}

bool IsHigh(char16_t C) { return C >= 0xD800 && C <= 0xDBFF; }
bool IsLow(char16_t C) { return C >= 0xDC00 && C <= 0xDFFF; }

// Widens char by char, so it suits ASCII input such as the output of std::to_chars; it does not
// decode UTF-8.
std::u16string Ascii16(std::string_view S) { return std::u16string(S.begin(), S.end()); }

// Length of the longest prefix of Text that matches the number grammar (0 when none).
size_t NumberPrefix(std::u16string_view T) {
  size_t i = 0;
  if (i < T.size() && T[i] == u'-') ++i;
  if (i >= T.size() || !IsDigit(T[i])) return 0;
  // A leading zero ends the integer part, so "01" gives 1, and IsValidJsonNumber rejects it
  // because the length is 2.
  if (T[i] == u'0') {
    ++i;
  } else {
    while (i < T.size() && IsDigit(T[i])) ++i;
  }
  if (i < T.size() && T[i] == u'.') {
    // An unfinished fraction or exponent gives 0 rather than the length of the shorter number
    // before it: "1." and "1e+" both give 0.
    if (i + 1 >= T.size() || !IsDigit(T[i + 1])) return 0;
    i += 2;
    while (i < T.size() && IsDigit(T[i])) ++i;
  }
  if (i < T.size() && (T[i] == u'e' || T[i] == u'E')) {
    size_t j = i + 1;
    if (j < T.size() && (T[j] == u'+' || T[j] == u'-')) ++j;
    if (j >= T.size() || !IsDigit(T[j])) return 0;
    while (j < T.size() && IsDigit(T[j])) ++j;
    i = j;
  }
  return i;
}

// Used for string values and member names alike. A slash and characters outside ASCII are written
// as they are; quotes, backslashes and control characters are escaped.
void AppendQuoted(TUnicodeBuilder& B, std::u16string_view S) {
  static const char16_t kHex[] = u"0123456789ABCDEF";
  B.AppendChar(u'"');
  for (size_t i = 0; i < S.size(); ++i) {
    const char16_t c = S[i];
    switch (c) {
      case u'"':
        B.Append(u"\\\"");
        break;
      case u'\\':
        B.Append(u"\\\\");
        break;
      case 0x08:
        B.Append(u"\\b");
        break;
      case 0x09:
        B.Append(u"\\t");
        break;
      case 0x0A:
        B.Append(u"\\n");
        break;
      case 0x0C:
        B.Append(u"\\f");
        break;
      case 0x0D:
        B.Append(u"\\r");
        break;
      default:
        if (c < 0x20) {
          B.Append(u"\\u00");
          B.AppendChar(kHex[c >> 4]);
          B.AppendChar(kHex[c & 15]);
        } else if (IsHigh(c)) {
          if (i + 1 >= S.size() || !IsLow(S[i + 1]))
            throw EJsonError("String contains an unpaired UTF-16 surrogate");
          B.AppendChar(c);
          // Stepping i over the low half keeps the loop from meeting it again and taking it for an
          // unpaired one.
          B.AppendChar(S[++i]);
        } else if (IsLow(c)) {
          throw EJsonError("String contains an unpaired UTF-16 surrogate");
        } else {
          B.AppendChar(c);
        }
    }
  }
  B.AppendChar(u'"');
}

void AppendRepeated(TUnicodeBuilder& B, std::u16string_view S, int Times) {
  for (int i = 0; i < Times; ++i) B.Append(S);
}

// Walks the tree with a stack of open containers instead of recursion, so depth costs heap memory
// and not call stack. Each pass either writes one child of the innermost container or closes that
// container.
void WriteTree(TUnicodeBuilder& B, const TJsonNode* Root, bool Pretty, std::u16string_view Indent,
               std::u16string_view LineBreak) {
  struct TFrame {
    const TJsonNode* Node;
    const TJsonNode* Next;
    int Depth;
  };
  std::vector<TFrame> stack;
  // Writes a scalar, or opens a container (pushing it when it has children).
  auto open = [&](const TJsonNode* N, int Depth) {
    switch (N->Kind()) {
      case jkNull:
        B.Append(u"null");
        break;
      case jkBoolean:
      case jkNumber:
        B.Append(N->Value());
        break;
      case jkString:
        AppendQuoted(B, N->Value());
        break;
      case jkArray:
      case jkObject:
        B.AppendChar(N->Kind() == jkArray ? u'[' : u'{');
        // An empty container is closed at once and not pushed, so it stays "[]" or "{}" in pretty
        // output too.
        if (N->Count() == 0)
          B.AppendChar(N->Kind() == jkArray ? u']' : u'}');
        else
          stack.push_back({N, N->FirstChild(), Depth});
        break;
    }
  };
  // A scalar root is finished by this call; the stack stays empty and the loop does not run.
  open(Root, 0);
  while (!stack.empty()) {
    TFrame& f = stack.back();
    const TJsonNode* container = f.Node;
    const int depth = f.Depth;
    // No child is left, so the closing bracket goes on its own line at the container's depth, one
    // indent less than its children.
    if (!f.Next) {
      if (Pretty) {
        B.Append(LineBreak);
        AppendRepeated(B, Indent, depth);
      }
      B.AppendChar(container->Kind() == jkArray ? u']' : u'}');
      stack.pop_back();
      continue;
    }
    const TJsonNode* child = f.Next;
    // The frame must move on before open() runs, because a push there can reallocate the stack and
    // leave f dangling. The container and depth were copied out for the same reason.
    f.Next = child->NextSibling();
    if (child != container->FirstChild()) B.AppendChar(u',');
    if (Pretty) {
      B.Append(LineBreak);
      // With a two-space indent, {"a":[1]} puts "a" at two spaces (depth 0 + 1) and the 1 at four
      // (depth 1 + 1).
      AppendRepeated(B, Indent, depth + 1);
    }
    if (container->Kind() == jkObject) {
      AppendQuoted(B, child->Name());
      B.AppendChar(u':');
      if (Pretty) B.AppendChar(u' ');
    }
    open(child, depth + 1);  // may grow the stack; f is not used after this
  }
}

}  // namespace

// ---- Errors ----

EJsonParseError::EJsonParseError(const std::string& BareMessage, int32_t Position, int32_t Line,
                                 int32_t Column)
    : EJsonError(Format("%s at line %d, column %d", {BareMessage, Line, Column})),
      BareMessage_(BareMessage),
      Position_(Position),
      Line_(Line),
      Column_(Column) {}

bool IsValidJsonNumber(std::u16string_view Text) {
  // The empty test is needed because NumberPrefix gives 0 for empty text, which would equal its
  // size.
  return !Text.empty() && NumberPrefix(Text) == Text.size();
}

// ---- TJsonNode ----

TJsonNode::TJsonNode(TJsonNodeKind Kind) : Kind_(Kind) {
  // WriteTree copies Value_ unchanged for these two kinds, so a new node needs text that is
  // already valid JSON.
  if (Kind == jkBoolean) Value_ = u"false";
  if (Kind == jkNumber) Value_ = u"0";
}

TJsonNode::~TJsonNode() {
  // Iterative, so that deep trees cannot exhaust the stack.
  std::vector<std::unique_ptr<TJsonNode>> pending = std::move(Children_);
  while (!pending.empty()) {
    // Each node hands its children to the pending list before it is destroyed at the end of the
    // pass, so its own destructor finds nothing left to descend into.
    std::unique_ptr<TJsonNode> n = std::move(pending.back());
    pending.pop_back();
    for (auto& c : n->Children_) pending.push_back(std::move(c));
    // The moved-from entries are null pointers. Without this clear the node's destructor would
    // take them over as pending nodes and dereference them.
    n->Children_.clear();
  }
}

TJsonNode* TJsonNode::PrevSibling() const {
  // Index_ is the node's slot in its parent's list, so a sibling is found without a search. A root
  // has no parent and gives null.
  return Parent_ && Index_ > 0 ? Parent_->Children_[static_cast<size_t>(Index_ - 1)].get() : nullptr;
}

TJsonNode* TJsonNode::NextSibling() const {
  return Parent_ && Index_ + 1 < Parent_->Count() ? Parent_->Children_[static_cast<size_t>(Index_ + 1)].get()
                                                  : nullptr;
}

// Links the child without checks, for AddChild, which has made them, and for the parser, which
// knows the context. Duplicate member names are not looked for.
TJsonNode* TJsonNode::Append(std::unique_ptr<TJsonNode> Child, std::u16string_view Name) {
  Child->Name_ = Name;
  Child->Parent_ = this;
  // Has to be read before the push, while Count() is still the slot the child is about to take.
  Child->Index_ = Count();
  Children_.push_back(std::move(Child));
  return Children_.back().get();
}

// The checked way to attach a node. The child belongs to this call from the start, so apart from
// the case of an existing parent, a refused child is destroyed when the exception leaves.
TJsonNode* TJsonNode::AddChild(std::unique_ptr<TJsonNode> Child, std::u16string_view Name, bool HasName) {
  if (!Child) throw EJsonError("Child is not assigned");
  if (Child->Parent_) {
    // The parent's list still holds this node; letting the parameter destroy it would free it a
    // second time later.
    Child.release();  // owned by its parent; never freed here
    throw EJsonError("Child already has a parent");
  }
  if (Kind_ == jkObject && !HasName) throw EJsonError("Object values require a member name");
  if (Kind_ == jkArray && HasName) throw EJsonError("Array values cannot have a member name");
  if (Kind_ != jkObject && Kind_ != jkArray)
    throw EJsonError("Values can only be added to arrays or objects");
  return Append(std::move(Child), Kind_ == jkObject ? Name : std::u16string_view());
}

TJsonNode* TJsonNode::AddNull() { return AddChild(std::make_unique<TJsonNode>(jkNull), {}, false); }
TJsonNode* TJsonNode::AddNullMember(std::u16string_view Name) {
  return AddChild(std::make_unique<TJsonNode>(jkNull), Name, true);
}

TJsonNode* TJsonNode::AddBoolean(bool Value) {
  auto n = std::make_unique<TJsonNode>(jkBoolean);
  n->SetBoolean(Value);
  return AddChild(std::move(n), {}, false);
}
TJsonNode* TJsonNode::AddBooleanMember(std::u16string_view Name, bool Value) {
  auto n = std::make_unique<TJsonNode>(jkBoolean);
  n->SetBoolean(Value);
  return AddChild(std::move(n), Name, true);
}

// The text is checked while the node is still detached, so invalid text throws and leaves the tree
// as it was.
TJsonNode* TJsonNode::AddNumberText(std::u16string_view Text) {
  auto n = std::make_unique<TJsonNode>(jkNumber);
  n->SetNumberText(Text);
  return AddChild(std::move(n), {}, false);
}
TJsonNode* TJsonNode::AddNumberTextMember(std::u16string_view Name, std::u16string_view Text) {
  auto n = std::make_unique<TJsonNode>(jkNumber);
  n->SetNumberText(Text);
  return AddChild(std::move(n), Name, true);
}
TJsonNode* TJsonNode::AddNumberMember(std::u16string_view Name, double Value) {
  auto n = std::make_unique<TJsonNode>(jkNumber);
  n->SetNumber(Value);
  return AddChild(std::move(n), Name, true);
}

// The value is stored unchecked; an unpaired surrogate in it shows up as an EJsonError when the
// tree is written.
TJsonNode* TJsonNode::AddString(std::u16string_view Value) {
  auto n = std::make_unique<TJsonNode>(jkString);
  n->Value_ = Value;
  return AddChild(std::move(n), {}, false);
}
TJsonNode* TJsonNode::AddStringMember(std::u16string_view Name, std::u16string_view Value) {
  auto n = std::make_unique<TJsonNode>(jkString);
  n->Value_ = Value;
  return AddChild(std::move(n), Name, true);
}

TJsonNode* TJsonNode::AddArray() { return AddChild(std::make_unique<TJsonNode>(jkArray), {}, false); }
TJsonNode* TJsonNode::AddArrayMember(std::u16string_view Name) {
  return AddChild(std::make_unique<TJsonNode>(jkArray), Name, true);
}
TJsonNode* TJsonNode::AddObject() { return AddChild(std::make_unique<TJsonNode>(jkObject), {}, false); }
TJsonNode* TJsonNode::AddObjectMember(std::u16string_view Name) {
  return AddChild(std::make_unique<TJsonNode>(jkObject), Name, true);
}

void TJsonNode::RequireKind(TJsonNodeKind Kind, const char* Message) const {
  if (Kind_ != Kind) throw EJsonError(Message);
}

// A linear scan in insertion order, so with duplicate names the first one added is returned. Names
// compare exactly, including case.
TJsonNode* TJsonNode::FindMember(std::u16string_view Name) const {
  RequireKind(jkObject, "Member lookup requires an object");
  for (const auto& c : Children_)
    if (c->Name_ == Name) return c.get();
  return nullptr;
}

// False means that the member is absent; calling this on a node that is not an object throws,
// through FindMember.
bool TJsonNode::TryGetMember(std::u16string_view Name, TJsonNode*& Node) const {
  Node = FindMember(Name);
  return Node != nullptr;
}

TJsonNode* TJsonNode::GetChild(int32_t Index) const {
  if (Kind_ != jkArray && Kind_ != jkObject) throw EJsonError("Child lookup requires an array or object");
  if (Index < 0 || Index >= Count()) throw EJsonError(Format("Child index %d is out of range", {Index}));
  return Children_[static_cast<size_t>(Index)].get();
}

// The reference points into the node itself, so it must not outlive the node, and a later
// SetString changes what it shows.
const std::u16string& TJsonNode::GetString() const {
  RequireKind(jkString, "Value is not a string");
  return Value_;
}

void TJsonNode::SetString(std::u16string_view Value) {
  RequireKind(jkString, "Value is not a string");
  Value_ = Value;
}

const std::u16string& TJsonNode::GetNumberText() const {
  RequireKind(jkNumber, "Value is not a number");
  return Value_;
}

// The text is kept as given, so "1.50" or a number with thirty digits is written back without
// rounding. Invalid text throws before the old value is replaced.
void TJsonNode::SetNumberText(std::u16string_view Text) {
  RequireKind(jkNumber, "Value is not a number");
  if (!IsValidJsonNumber(Text)) throw EJsonError("Invalid JSON number");
  Value_ = Text;
}

void TJsonNode::SetNumber(double Value) {
  RequireKind(jkNumber, "Value is not a number");
  // NaN and the infinities have no form in the JSON number grammar.
  if (!std::isfinite(Value)) throw EJsonError("Value cannot be represented as a JSON number");
  char buf[64];
  // Fifteen significant digits hide binary noise: 0.1 + 0.2 becomes "0.3". A double that needs
  // more digits does not read back exactly. Unlike printf, to_chars does not depend on the locale,
  // so the decimal separator is a point.
  const auto res = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::general, 15);
  std::string text(buf, res.ptr);
  // "1e+20" -> "1E20", "1.5e-05" -> "1.5E-5".
  const size_t e = text.find('e');
  if (e != std::string::npos) {
    std::string exponent = text.substr(e + 1);
    bool negative = false;
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
      negative = exponent[0] == '-';
      exponent.erase(0, 1);
    }
    // Drops the padding zeros, "05" to "5". An exponent of nothing but zeros becomes "0", as an
    // empty one would break the grammar.
    const size_t nz = exponent.find_first_not_of('0');
    exponent = nz == std::string::npos ? "0" : exponent.substr(nz);
    text = text.substr(0, e) + "E" + (negative ? "-" : "") + exponent;
  }
  const std::u16string t = Ascii16(text);
  if (!IsValidJsonNumber(t)) throw EJsonError("Value cannot be represented as a JSON number");
  Value_ = t;
}

// Works on the stored text, so whole numbers written as "1.0" or "1E2" are refused as well. The
// full 64-bit range is accepted: -9223372036854775808 passes, while 9223372036854775808 overflows
// and throws.
int64_t TJsonNode::GetInt64() const {
  if (Kind_ != jkNumber) throw EJsonError("Value is not an Int64");
  std::string text;
  for (char16_t c : Value_) {
    if (!(IsDigit(c) || c == u'-')) throw EJsonError("Value is not an Int64");
    text.push_back(static_cast<char>(c));
  }
  int64_t v = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  // The pointer test demands that the whole text was used.
  if (res.ec != std::errc() || res.ptr != text.data() + text.size() || text.empty())
    throw EJsonError("Value is not an Int64");
  return v;
}

bool TJsonNode::GetBoolean() const {
  RequireKind(jkBoolean, "Value is not a Boolean");
  return Value_ == u"true";
}

void TJsonNode::SetBoolean(bool Value) {
  RequireKind(jkBoolean, "Value is not a Boolean");
  Value_ = Value ? u"true" : u"false";
}

// Writes the subtree from this node, with indentation starting at zero. Text is assigned after the
// whole tree has been written, so a throw on a bad string leaves it unchanged.
void TJsonNode::ToText(std::u16string& Text, bool Pretty, std::u16string_view Indent,
                       std::u16string_view LineBreak) const {
  TUnicodeBuilder b;
  WriteTree(b, this, Pretty, Indent, LineBreak);
  Text = b.ToString();
}

// ---- Parser ----

class TJsonParser {
 public:
  // Keeps a view, not a copy: the text must outlive the parser.
  TJsonParser(std::u16string_view Text, int32_t MaxDepth) : T_(Text), MaxDepth_(MaxDepth) {}

  std::unique_ptr<TJsonNode> ParseDocument() {
    // Must come first, because Peek reports the end of the text as u'\0'; with real nulls ruled
    // out, that value has one meaning.
    CheckRawNull();
    if (Peek() == 0xFEFF) Advance();
    SkipWhiteSpace();
    std::unique_ptr<TJsonNode> root = ParseValueStart();
    // The root is owned here while its content is read, so an error at some depth frees the partly
    // built tree as the exception passes.
    ParseContainers(root.get());
    SkipWhiteSpace();
    if (Pos_ < T_.size()) Fail("Unexpected text after JSON value");
    return root;
  }

 private:
  [[noreturn]] void Fail(const char* Message) {
    // Pos_ is the next unread character, so the error points at the character that was refused.
    // The reported position is one-based and counts UTF-16 units.
    throw EJsonParseError(Message, static_cast<int32_t>(Pos_ + 1), Line_, Column_);
  }

  char16_t Peek() const { return Pos_ < T_.size() ? T_[Pos_] : u'\0'; }

  // Consumes one character and keeps line and column in step; at the end of the text it changes
  // nothing.
  char16_t Advance() {
    const char16_t c = Peek();
    if (Pos_ >= T_.size()) return c;
    ++Pos_;
    if (c == u'\r') {
      ++Line_;
      Column_ = 1;
      Cr_ = true;
    } else if (c == u'\n') {
      if (!Cr_) ++Line_;
      Column_ = 1;
      Cr_ = false;
    } else {
      ++Column_;
      Cr_ = false;
    }
    return c;
  }

  void SkipWhiteSpace() {
    for (char16_t c = Peek(); c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; c = Peek()) Advance();
  }

  void CheckRawNull() const {
    // Counts for itself, because this scan runs over the whole text before Pos_ has moved.
    int32_t line = 1, column = 1;
    for (size_t i = 0; i < T_.size(); ++i) {
      if (T_[i] == 0)
        throw EJsonParseError("Raw null character is not allowed", static_cast<int32_t>(i + 1), line, column);
      if (T_[i] == u'\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
  }

  // Parses a scalar completely, or consumes the opening bracket of a container (whose content
  // ParseContainers reads). Skips white space first.
  std::unique_ptr<TJsonNode> ParseValueStart() {
    SkipWhiteSpace();
    const char16_t c = Peek();
    if (c == u'"') {
      auto n = std::make_unique<TJsonNode>(jkString);
      n->Value_ = ParseString();
      return n;
    }
    if (c == u'-' || IsDigit(c)) return ParseNumber();
    if (c == u't' || c == u'f' || c == u'n') return ParseLiteral();
    if (c == u'[' || c == u'{') {
      // Counts the containers open at this moment, not scalars: with a limit of 1, "[1]" passes
      // and "[[1]]" fails at the second bracket. Close takes the count down again.
      if (++Depth_ > MaxDepth_) Fail("Maximum nesting depth exceeded");
      Advance();
      return std::make_unique<TJsonNode>(c == u'[' ? jkArray : jkObject);
    }
    Fail("Expected JSON value");
  }

  // Reads the content of every open container below Node (when Node is a container), without recursion.
  void ParseContainers(TJsonNode* Node) {
    if (Node->Kind() != jkArray && Node->Kind() != jkObject) return;
    struct TFrame {
      TJsonNode* Node;
      bool First;
    };
    // The top frame is the innermost open container. Each pass reads one child of it or its
    // closing bracket, and a child container is completed before its parent goes on.
    std::vector<TFrame> stack{{Node, true}};
    while (!stack.empty()) {
      TFrame& f = stack.back();
      TJsonNode* c = f.Node;
      const bool array = c->Kind() == jkArray;
      const char16_t closer = array ? u']' : u'}';
      SkipWhiteSpace();
      if (f.First) {
        // The closing bracket is accepted here without a comma, which allows "[]" and "{}".
        f.First = false;
        if (Peek() == closer) {
          Close(stack);
          continue;
        }
      } else {
        if (Peek() == closer) {
          Close(stack);
          continue;
        }
        if (Peek() != u',')
          Fail(array ? "Expected comma or closing bracket" : "Expected comma or closing brace");
        // After a comma the closer is not looked for again, so "[1,]" fails with "Expected JSON
        // value" and {"a":1,} with "Expected object member name".
        Advance();
        SkipWhiteSpace();
      }
      std::u16string name;
      if (!array) {
        if (Peek() != u'"') Fail("Expected object member name");
        name = ParseString();
        SkipWhiteSpace();
        if (Peek() != u':') Fail("Expected colon after object member name");
        Advance();
        SkipWhiteSpace();
      }
      // The child joins the tree before its own content is read. Its pointer stays good while the
      // parent's list grows, since the list holds owning pointers and the nodes do not move. For
      // arrays the name is empty.
      TJsonNode* child = c->Append(ParseValueStart(), name);
      if (child->Kind() == jkArray || child->Kind() == jkObject)
        stack.push_back({child, true});  // f is stale now
    }
  }

  template <typename TStack>
  void Close(TStack& Stack) {
    // Pops the frame that the caller's f refers to, so both callers go straight on to the next
    // pass.
    Advance();
    --Depth_;
    Stack.pop_back();
  }

  // Follows the same grammar as NumberPrefix, but consumes as it goes, so that each failure has
  // its own message and position.
  std::unique_ptr<TJsonNode> ParseNumber() {
    const size_t start = Pos_;
    if (Peek() == u'-') Advance();
    if (Peek() == u'0') {
      Advance();
      if (IsDigit(Peek())) Fail("Leading zero in number");
    } else if (Peek() >= u'1' && Peek() <= u'9') {
      while (IsDigit(Peek())) Advance();
    } else {
      Fail("Invalid number");
    }
    if (Peek() == u'.') {
      Advance();
      if (!IsDigit(Peek())) Fail("Fraction requires a digit");
      while (IsDigit(Peek())) Advance();
    }
    if (Peek() == u'e' || Peek() == u'E') {
      Advance();
      if (Peek() == u'+' || Peek() == u'-') Advance();
      if (!IsDigit(Peek())) Fail("Exponent requires a digit");
      while (IsDigit(Peek())) Advance();
    }
    auto n = std::make_unique<TJsonNode>(jkNumber);
    // Stores the source text itself, with no conversion to a binary number, so digits and exponent
    // form survive a round trip.
    n->Value_ = T_.substr(start, Pos_ - start);
    return n;
  }

  std::unique_ptr<TJsonNode> ParseLiteral() {
    static constexpr std::u16string_view kLiterals[] = {u"true", u"false", u"null"};
    for (std::u16string_view lit : kLiterals) {
      if (lit[0] != Peek()) continue;
      // The three literals start with different letters, so once the first letter matches and the
      // rest does not, no other can fit. In "truex" the literal is accepted and the caller then
      // fails on the x.
      if (T_.substr(Pos_, lit.size()) != lit) break;
      // Skips Advance, so column and Cr_ are brought up to date by hand; a literal has no line
      // break, so the line stays.
      Pos_ += lit.size();
      Column_ += static_cast<int32_t>(lit.size());
      Cr_ = false;
      if (lit == u"null") return std::make_unique<TJsonNode>(jkNull);
      auto n = std::make_unique<TJsonNode>(jkBoolean);
      n->Value_ = lit;
      return n;
    }
    Fail("Invalid literal");
  }

  int ReadHex4() {
    int v = 0;
    for (int k = 0; k < 4; ++k) {
      const int h = HexValue(Peek());
      if (h < 0) Fail("Invalid Unicode escape");
      Advance();
      // Builds the number from the highest digit down: "00e9" runs through 0, 0, 14 and 14 * 16 +
      // 9 = 233.
      v = v * 16 + h;
    }
    return v;
  }

  // Reads string values and member names. The result has no unpaired surrogate, whether its
  // characters came raw or as escapes, so AppendQuoted can write it back.
  std::u16string ParseString() {
    if (Peek() != u'"') Fail("Expected string");
    Advance();
    TUnicodeBuilder b;
    while (true) {
      // Tests the position rather than the character: the u'\0' that Peek gives at the end would
      // otherwise be reported as a control character.
      if (Pos_ >= T_.size()) Fail("Unterminated string");
      const char16_t c = Peek();
      if (c == u'"') {
        Advance();
        return b.ToString();
      }
      if (c < 0x20) Fail("Unescaped control character in string");
      if (c == u'\\') {
        Advance();
        const char16_t e = Peek();
        switch (e) {
          case u'"':
          case u'/':
          case u'\\':
            b.AppendChar(e);
            Advance();
            break;
          case u'b':
            b.AppendChar(0x08);
            Advance();
            break;
          case u'f':
            b.AppendChar(0x0C);
            Advance();
            break;
          case u'n':
            b.AppendChar(0x0A);
            Advance();
            break;
          case u'r':
            b.AppendChar(0x0D);
            Advance();
            break;
          case u't':
            b.AppendChar(0x09);
            Advance();
            break;
          case u'u': {
            if (Pos_ >= T_.size()) Fail("Invalid string escape");
            Advance();
            const int v = ReadHex4();
            if (IsHigh(static_cast<char16_t>(v))) {
              // Looks at both characters of the second escape before consuming either, so the
              // error points just behind the first escape.
              if (Peek() != u'\\' || Pos_ + 1 >= T_.size() || T_[Pos_ + 1] != u'u')
                Fail("High surrogate must be followed by a low surrogate");
              Advance();
              Advance();
              const int low = ReadHex4();
              if (!IsLow(static_cast<char16_t>(low)))
                Fail("High surrogate must be followed by a low surrogate");
              b.AppendChar(static_cast<char16_t>(v));
              b.AppendChar(static_cast<char16_t>(low));
            } else if (IsLow(static_cast<char16_t>(v))) {
              Fail("Unpaired low surrogate");
            } else {
              b.AppendChar(static_cast<char16_t>(v));
            }
            break;
          }
          default:
            Fail("Invalid string escape");
        }
        continue;
      }
      if (IsHigh(c)) {
        Advance();
        // At the end of the text Peek gives u'\0', which is no low surrogate, so a high half in
        // last place fails here too.
        if (!IsLow(Peek())) Fail("Unpaired high surrogate");
        b.AppendChar(c);
        b.AppendChar(Advance());
        continue;
      }
      if (IsLow(c)) Fail("Unpaired low surrogate");
      b.AppendChar(Advance());
    }
  }

  std::u16string_view T_;
  size_t Pos_ = 0;
  int32_t Line_ = 1, Column_ = 1;
  int32_t Depth_ = 0;
  int32_t MaxDepth_;
  // True just after a CR, so that Advance can count a following LF as part of the same line break.
  bool Cr_ = false;
};

// ---- TJsonDocument ----

TJsonNode* TJsonDocument::NewRoot(TJsonNodeKind Kind) {
  // Destroys the previous tree, so node pointers taken from it become invalid. The returned
  // pointer remains owned by the document.
  Root_ = std::make_unique<TJsonNode>(Kind);
  return Root_.get();
}

void TJsonDocument::Parse(std::u16string_view Text) {
  if (MaxDepth_ < 1) throw EJsonError("MaxDepth must be at least one");
  TJsonParser parser(Text, MaxDepth_);
  // Assigned after a complete parse: when the parser throws, the previous tree stays in place.
  Root_ = parser.ParseDocument();
}

// Error positions refer to the decoded text, in UTF-16 units and not in bytes of the input.
void TJsonDocument::ParseUtf8(std::string_view Text) {
  std::u16string text;
  DecodeUtf8(text, Text, /*SkipBom=*/true);
  Parse(text);
}

void TJsonDocument::ToText(std::u16string& Text, bool Pretty, std::u16string_view Indent,
                           std::u16string_view LineBreak) const {
  if (!Root_) throw EJsonError("Document has no root value");
  Root_->ToText(Text, Pretty, Indent, LineBreak);
}

void TJsonDocument::SaveToStream(std::ostream* Stream, bool Pretty) const {
  std::u16string text;
  // The full text is built and encoded before the first byte goes out, so an empty document or a
  // bad string throws with the stream untouched. Indent and line break have no effect unless
  // Pretty is set.
  ToText(text, Pretty, u"  ", u"\n");
  std::string bytes;
  EncodeUtf8(bytes, text);
  WriteBytesToStream(Stream, bytes);
}
