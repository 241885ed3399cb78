// A strict JSON document: parser with line/column errors, a tree of nodes, and a compact or pretty writer.
//
// The parser accepts exactly the JSON grammar (no comments, trailing commas, single quotes or bare words),
// keeps every number as the text it was written with, and works on UTF-16 text. Users: a host's probe
// configuration (parsed with a nesting limit of 8 and written compactly) and request bodies built in code.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

enum TJsonNodeKind : uint8_t { jkNull, jkBoolean, jkNumber, jkString, jkArray, jkObject };

// Misuse of the tree and strings that cannot be written.
class EJsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A syntax error: "<message> at line L, column C". Position is the 1-based index of the next unconsumed
// UTF-16 code unit when the error was found (of the offending character for a raw null).
class EJsonParseError : public EJsonError {
 public:
  EJsonParseError(const std::string& BareMessage, int32_t Position, int32_t Line, int32_t Column);
  const std::string& BareMessage() const { return BareMessage_; }
  int32_t Position() const { return Position_; }
  int32_t Line() const { return Line_; }
  int32_t Column() const { return Column_; }

 private:
  std::string BareMessage_;
  int32_t Position_, Line_, Column_;
};

// One value. A node owns its children, which keep their insertion order; an object may hold a name more
// than once (look-up finds the first). Children are only ever appended, and a node never changes its tree.
class TJsonNode {
 public:
  explicit TJsonNode(TJsonNodeKind Kind);
  ~TJsonNode();
  TJsonNode(const TJsonNode&) = delete;
  TJsonNode& operator=(const TJsonNode&) = delete;

  TJsonNodeKind Kind() const { return Kind_; }
  // The member name within an object; empty for array elements and roots.
  const std::u16string& Name() const { return Name_; }
  // "true"/"false" for Booleans, the number's text, the decoded string; empty for the other kinds.
  const std::u16string& Value() const { return Value_; }
  TJsonNode* Parent() const { return Parent_; }
  TJsonNode* FirstChild() const { return Children_.empty() ? nullptr : Children_.front().get(); }
  TJsonNode* LastChild() const { return Children_.empty() ? nullptr : Children_.back().get(); }
  TJsonNode* PrevSibling() const;
  TJsonNode* NextSibling() const;
  int32_t Count() const { return static_cast<int32_t>(Children_.size()); }

  // Each creates a child, appends it and returns it. A failure (see AddChild, or a rejected value) leaves
  // this node unchanged.
  TJsonNode* AddNull();
  TJsonNode* AddNullMember(std::u16string_view Name);
  TJsonNode* AddBoolean(bool Value);
  TJsonNode* AddBooleanMember(std::u16string_view Name, bool Value);
  TJsonNode* AddNumberText(std::u16string_view Text);
  TJsonNode* AddNumberTextMember(std::u16string_view Name, std::u16string_view Text);
  TJsonNode* AddNumberMember(std::u16string_view Name, double Value);
  TJsonNode* AddString(std::u16string_view Value);
  TJsonNode* AddStringMember(std::u16string_view Name, std::u16string_view Value);
  TJsonNode* AddArray();
  TJsonNode* AddArrayMember(std::u16string_view Name);
  TJsonNode* AddObject();
  TJsonNode* AddObjectMember(std::u16string_view Name);
  // Appends Child, checking in this order: "Child is not assigned", "Child already has a parent", "Object
  // values require a member name", "Array values cannot have a member name", "Values can only be added to
  // arrays or objects". On failure the child is freed.
  TJsonNode* AddChild(std::unique_ptr<TJsonNode> Child, std::u16string_view Name, bool HasName);

  // Objects only ("Member lookup requires an object"): the first member of that exact name, or null.
  TJsonNode* FindMember(std::u16string_view Name) const;
  bool TryGetMember(std::u16string_view Name, TJsonNode*& Node) const;
  // Arrays and objects: the child at a 0-based index ("Child index %d is out of range").
  TJsonNode* GetChild(int32_t Index) const;

  const std::u16string& GetString() const;
  void SetString(std::u16string_view Value);
  const std::u16string& GetNumberText() const;
  // Text must be a JSON number ("Invalid JSON number").
  void SetNumberText(std::u16string_view Text);
  // At most 15 significant digits, exponent form (1E20, 1.5E-5) for very large or small magnitudes;
  // "Value cannot be represented as a JSON number" for NaN and infinities.
  void SetNumber(double Value);
  // A number written as a plain integer within 64 bits; "Value is not an Int64" otherwise.
  int64_t GetInt64() const;
  bool GetBoolean() const;
  void SetBoolean(bool Value);

  // Writes this node as JSON. Compact output has no white space outside strings; Pretty puts each element
  // on its own line indented by Indent per level, and one space after each member's colon. Raises
  // EJsonError "String contains an unpaired UTF-16 surrogate".
  void ToText(std::u16string& Text, bool Pretty = false, std::u16string_view Indent = u"  ",
              std::u16string_view LineBreak = u"\n") const;

 private:
  friend class TJsonParser;
  void RequireKind(TJsonNodeKind Kind, const char* Message) const;
  TJsonNode* Append(std::unique_ptr<TJsonNode> Child, std::u16string_view Name);

  TJsonNodeKind Kind_;
  std::u16string Name_;
  std::u16string Value_;
  TJsonNode* Parent_ = nullptr;
  int32_t Index_ = 0;  // position within the parent
  std::vector<std::unique_ptr<TJsonNode>> Children_;
};

// A document owns its root. Parse replaces the root only on success.
class TJsonDocument {
 public:
  TJsonDocument() = default;

  TJsonNode* Root() const { return Root_.get(); }
  // The deepest nesting of arrays and objects that Parse accepts (256 by default).
  int32_t MaxDepth() const { return MaxDepth_; }
  void SetMaxDepth(int32_t Value) { MaxDepth_ = Value; }

  // Frees the old root and installs a new node of that kind.
  TJsonNode* NewRoot(TJsonNodeKind Kind);
  // Raises EJsonError "MaxDepth must be at least one", or EJsonParseError; the old root then stays.
  void Parse(std::u16string_view Text);
  // Decodes UTF-8 (skipping a byte-order mark) first; invalid UTF-8 raises EXmlJsonUnicodeError.
  void ParseUtf8(std::string_view Text);
  // "Document has no root value" without a root.
  void ToText(std::u16string& Text, bool Pretty = false, std::u16string_view Indent = u"  ",
              std::u16string_view LineBreak = u"\n") const;
  // The text (two-space indent and LF when Pretty) as UTF-8, without a byte-order mark.
  void SaveToStream(std::ostream* Stream, bool Pretty) const;

 private:
  std::unique_ptr<TJsonNode> Root_;
  int32_t MaxDepth_ = 256;
};

// True when Text is exactly a JSON number.
bool IsValidJsonNumber(std::u16string_view Text);
