// ASN.1 schema nodes, the schema compiler and the process-wide cache of compiled schemas.
#include "netlib/crypto/asn1.h"

#include "base/strings.h"
#include "base/threads.h"
#include "netlib/crypto/bytes.h"
#include "netlib/crypto/support.h"

#include <mutex>
#include <stdexcept>
#include <utility>

// Compiles short texts that describe ASN.1 structures into trees of nodes and hands out private
// copies of them to be filled. CompileSchema parses a text recursively, with AddChild picking the
// node class; CloneCompiledSchema compiles a built-in text on first use, keeps the tree under
// SchemaLock and clones it for the caller. A parent owns its children and they point back through
// Parent, which the flag helpers follow to the root, so a copied node must have its Parent set
// into its new tree. An array node holds its element pattern in Children and the actual elements
// in Items.
const TASN1ClassInfo TypeTable[kASN1DataTypeCount] = {
    {0x3F, "ANY"},          {0x3F, "ARRAY"},        {0x3F, "CHOICE"},     {0x3F, "CHOICE"},
    {0x01, "BOOL"},         {0x02, "INT"},          {0x03, "BIT"},        {0x04, "OCTSTR"},
    {0x05, "NULL"},         {0x06, "OID"},          {0x0A, "ENUM"},       {0x0C, "UTF8STR"},
    {0x12, "NUMERICSTR"},   {0x13, "PRINTABLESTR"}, {0x14, "TELETEXSTR"}, {0x15, "VIDEOTEXSTR"},
    {0x16, "IA5STR"},       {0x19, "GRAPHICSTR"},   {0x1A, "VISIBLESTR"}, {0x1B, "GENERALSTR"},
    {0x1C, "UNIVERSALSTR"}, {0x1E, "BMPSTR"},       {0x17, "UTCTIME"},    {0x18, "GENTIME"},
    {0x30, "SEQ"},          {0x31, "SET"},
};

// The row number is the enum value, so the table must keep the order of TVantroCryptoASN1DataType.
// CHOICE stands in two rows and the first one wins here; the simple choice is made only later, by
// ConvertSimpleChoice.
TVantroCryptoASN1DataType TypeOfKeyword(std::string_view Keyword) {
  for (int i = 0; i < kASN1DataTypeCount; ++i)
    if (Keyword == TypeTable[i].Keyword) return static_cast<TVantroCryptoASN1DataType>(i);
  throw EVantroCryptoError(seInvalidDataFormat);
}

// Compares the whole identifier byte, so a context tag such as 0xA0 is not found and raises. 0x3F
// stands in the first four rows and gives the first, ANY.
TVantroCryptoASN1DataType TypeOfIdentifier(uint8_t Identifier) {
  for (int i = 0; i < kASN1DataTypeCount; ++i)
    if (Identifier == TypeTable[i].Identifier) return static_cast<TVantroCryptoASN1DataType>(i);
  throw EVantroCryptoError(seInvalidDataFormat);
}

// ---------------------------------------------------------------------------------------------------------
// Nodes

namespace {

// lcSame ends up as a plain leaf because there is no source node here to take the class from;
// Clone handles that value itself, through NewInstance.
std::unique_ptr<TVantroCryptoLexemInfo> MakeNode(TVantroCryptoLexemClass Class) {
  switch (Class) {
    case lcOid:
      return std::make_unique<TVantroCryptoOidLexemInfo>();
    case lcComplex:
      return std::make_unique<TVantroCryptoComplexLexemInfo>();
    case lcArray:
      return std::make_unique<TVantroCryptoArrayLexemInfo>();
    case lcRoot:
      return std::make_unique<TVantroCryptoRootLexemInfo>();
    case lcBase:
    case lcSame:
      break;
  }
  return std::make_unique<TVantroCryptoLexemInfo>();
}

[[noreturn]] void RaiseNotFound(std::string_view Name) {
  throw EVantroCryptoError(seElementNotFound, "ASN.1 element '" + std::string(Name) + "' was not found");
}

}  // namespace

TVantroCryptoLexemInfo::TVantroCryptoLexemInfo() = default;

// A value can be part of a private key (one built-in schema has D, P and Q), so each node wipes
// its own. Copies made by AssignTo are nodes too and wipe theirs.
TVantroCryptoLexemInfo::~TVantroCryptoLexemInfo() { WipeBytes(Data.Value); }

// The base class behaves as a leaf: it has no items, finds no child and resolves to itself. Calls
// that make sense only for arrays or choices throw instead of doing nothing.
TVantroCryptoLexemInfo* TVantroCryptoLexemInfo::GetItem(int) const {
  throw EVantroCryptoError(seInvalidInputArgs);
}

int32_t TVantroCryptoLexemInfo::GetItemCount() const { return 0; }

void TVantroCryptoLexemInfo::SetItemCount(int32_t) { throw EVantroCryptoError(seCannotConvert); }

// Copies the node's own fields but neither Parent nor children. Dest may be of another class than
// the source, which is why the overrides copy their extra field only after a dynamic_cast
// succeeds.
void TVantroCryptoLexemInfo::AssignTo(TVantroCryptoLexemInfo& Dest) const {
  Dest.Data.Value = Data.Value;
  Dest.Data.Offset = Data.Offset;
  Dest.Data.Length = Data.Length;
  Dest.Data.HeaderLength = Data.HeaderLength;
  Dest.Data.DataType = Data.DataType;
  Dest.DeclaredType = DeclaredType;
  Dest.Name = Name;
  Dest.Tag = Tag;
  Dest.Flags = Flags;
  Dest.TypeSet = TypeSet;
}

std::unique_ptr<TVantroCryptoLexemInfo> TVantroCryptoLexemInfo::Clone(
    TVantroCryptoLexemClass NodeClass) const {
  std::unique_ptr<TVantroCryptoLexemInfo> copy = NodeClass == lcSame ? NewInstance() : MakeNode(NodeClass);
  AssignTo(*copy);
  // The copy's Parent is the node it was cloned from. That is right for an array's new element,
  // whose parent is the array; other callers must set Parent themselves.
  copy->Parent = const_cast<TVantroCryptoLexemInfo*>(this);
  return copy;
}

TVantroCryptoLexemInfo* TVantroCryptoLexemInfo::FindChild(std::string_view Name) { RaiseNotFound(Name); }

TVantroCryptoLexemInfo* TVantroCryptoLexemInfo::Resolved() { return this; }

void TVantroCryptoLexemInfo::SelectAlternative(std::string_view) {
  throw EVantroCryptoError(seInvalidInputArgs);
}

std::unique_ptr<TVantroCryptoLexemInfo> TVantroCryptoLexemInfo::NewInstance() const {
  return std::make_unique<TVantroCryptoLexemInfo>();
}

void TVantroCryptoOidLexemInfo::AssignTo(TVantroCryptoLexemInfo& Dest) const {
  TVantroCryptoLexemInfo::AssignTo(Dest);
  if (auto* oid = dynamic_cast<TVantroCryptoOidLexemInfo*>(&Dest)) oid->Oid = Oid;
}

std::unique_ptr<TVantroCryptoLexemInfo> TVantroCryptoOidLexemInfo::NewInstance() const {
  return std::make_unique<TVantroCryptoOidLexemInfo>();
}

// Children go before the node's own value is wiped (the base destructor runs last).
TVantroCryptoComplexLexemInfo::~TVantroCryptoComplexLexemInfo() { Children.clear(); }

void TVantroCryptoComplexLexemInfo::AssignTo(TVantroCryptoLexemInfo& Dest) const {
  TVantroCryptoLexemInfo::AssignTo(Dest);
  // Selected is an index into Children, and it stays right in a clone because Clone copies the
  // children in the same order.
  if (auto* complex = dynamic_cast<TVantroCryptoComplexLexemInfo*>(&Dest)) complex->Selected = Selected;
}

std::unique_ptr<TVantroCryptoLexemInfo> TVantroCryptoComplexLexemInfo::Clone(
    TVantroCryptoLexemClass NodeClass) const {
  std::unique_ptr<TVantroCryptoLexemInfo> copy = TVantroCryptoLexemInfo::Clone(NodeClass);
  // If the requested class cannot hold children, the copy is returned without them.
  if (auto* complex = dynamic_cast<TVantroCryptoComplexLexemInfo*>(copy.get())) {
    complex->Children.reserve(Children.size());
    for (const auto& child : Children) {
      std::unique_ptr<TVantroCryptoLexemInfo> c = child->Clone();
      // Replaces the link to the source child that Clone left. Without this, marking the copy as
      // modified would climb into the source tree.
      c->Parent = complex;
      complex->Children.push_back(std::move(c));
    }
  }
  return copy;
}

TVantroCryptoLexemInfo* TVantroCryptoComplexLexemInfo::FindChild(std::string_view Name) {
  if (TVantroCryptoLexemInfo* found = FindDescendant(*this, Name)) return found;
  RaiseNotFound(Name);
}

// Follows one level only: a selected alternative that is itself a CHOICE is returned as it is. A
// CHOICE with no selection, or with an index out of range, returns itself.
TVantroCryptoLexemInfo* TVantroCryptoComplexLexemInfo::Resolved() {
  if (Data.DataType == dtChoice && Selected >= 0 && Selected < static_cast<int32_t>(Children.size()))
    return Children[static_cast<size_t>(Selected)].get();
  return this;
}

// Picks the first alternative whose name matches exactly. Nothing is changed before a match, so an
// unknown name throws and leaves the earlier selection in place.
void TVantroCryptoComplexLexemInfo::SelectAlternative(std::string_view Name) {
  if (Data.DataType != dtChoice) throw EVantroCryptoError(seInvalidInputArgs);
  for (size_t i = 0; i < Children.size(); ++i) {
    if (Children[i]->Name == Name) {
      Selected = static_cast<int32_t>(i);
      Flags &= static_cast<uint8_t>(~lfEmpty);
      Children[i]->Flags &= static_cast<uint8_t>(~lfEmpty);
      // Starts at the alternative's parent, which is this CHOICE, and goes on to the root. An
      // enclosing optional element thus no longer counts as empty, even though the alternative may
      // have no value yet.
      ClearEmptyUpward(*Children[i]);
      MarkModifiedUpward(*this);
      return;
    }
  }
  throw EVantroCryptoError(seInvalidInputArgs);
}

std::unique_ptr<TVantroCryptoLexemInfo> TVantroCryptoComplexLexemInfo::NewInstance() const {
  return std::make_unique<TVantroCryptoComplexLexemInfo>();
}

TVantroCryptoArrayLexemInfo::~TVantroCryptoArrayLexemInfo() { Items.reset(); }

// There are two kinds of failure: an array without an item list raises EVantroCryptoError, while
// an index outside an existing list raises std::out_of_range.
TVantroCryptoLexemInfo* TVantroCryptoArrayLexemInfo::GetItem(int Index) const {
  if (!Items) throw EVantroCryptoError(seInvalidInputArgs);
  if (Index < 0 || static_cast<size_t>(Index) >= Items->Count())
    throw std::out_of_range("List index out of bounds (" + IntToStr(Index) + ")");
  return (*Items)[static_cast<size_t>(Index)];
}

int32_t TVantroCryptoArrayLexemInfo::GetItemCount() const {
  return Items ? static_cast<int32_t>(Items->Count()) : 0;
}

// Works only for ARRAY, SEQ and SET elements; an array of INT, for example, throws. Items that
// remain keep their contents. A count of zero or less drops the list, after which GetItem throws
// and FindDescendant searches the element pattern again.
void TVantroCryptoArrayLexemInfo::SetItemCount(int32_t Count) {
  if (Data.DataType != dtImplicitArray && Data.DataType != dtSequence && Data.DataType != dtSet)
    throw EVantroCryptoError(seCannotConvert);
  if (Count > 0) {
    if (!Items) Items = std::make_unique<TVantroCryptoObjectList<TVantroCryptoLexemInfo>>();
    while (Items->Count() > static_cast<size_t>(Count)) Items->Delete(Items->Count() - 1);
    while (Items->Count() < static_cast<size_t>(Count)) Items->Add(Clone());
  } else {
    Items.reset();
  }
  MarkModifiedUpward(*this);
}

std::unique_ptr<TVantroCryptoLexemInfo> TVantroCryptoArrayLexemInfo::NewInstance() const {
  return std::make_unique<TVantroCryptoArrayLexemInfo>();
}

std::unique_ptr<TVantroCryptoLexemInfo> TVantroCryptoRootLexemInfo::NewInstance() const {
  return std::make_unique<TVantroCryptoRootLexemInfo>();
}

// IsArray takes precedence over the type, so OID[] gets an array node and not an OID node. Parent
// owns the result; the returned pointer survives later additions because the vector holds
// pointers, not the nodes themselves.
TVantroCryptoLexemInfo* AddChild(TVantroCryptoComplexLexemInfo& Parent, TVantroCryptoASN1DataType Type,
                                 bool IsArray) {
  TVantroCryptoLexemClass cls = lcBase;
  if (IsArray)
    cls = lcArray;
  else if (Type == dtAny || Type == dtImplicitArray || Type == dtChoice || Type == dtBit ||
           Type == dtOctetString || Type == dtSequence || Type == dtSet)
    cls = lcComplex;
  else if (Type == dtObjectIdentifier)
    cls = lcOid;
  std::unique_ptr<TVantroCryptoLexemInfo> node = MakeNode(cls);
  node->Data.DataType = Type;
  node->DeclaredType = Type;
  node->Parent = &Parent;
  Parent.Children.push_back(std::move(node));
  return Parent.Children.back().get();
}

// Searches below Node and never compares Node's own name. All direct children are compared before
// any of them is entered, so at each level a near match wins over a deeper one.
TVantroCryptoLexemInfo* FindDescendant(TVantroCryptoLexemInfo& Node, std::string_view Name) {
  if (Node.NodeClass() == lcArray) {
    auto& array = static_cast<TVantroCryptoArrayLexemInfo&>(Node);
    // Once an array has items, only they are searched and the first item with a match wins. The
    // pattern in Children would otherwise give a node that belongs to no element.
    if (array.Items && array.Items->Count() > 0) {
      for (const auto& item : *array.Items)
        if (TVantroCryptoLexemInfo* found = FindDescendant(*item, Name)) return found;
      return nullptr;
    }
  }
  auto* complex = dynamic_cast<TVantroCryptoComplexLexemInfo*>(&Node);
  if (!complex) return nullptr;
  for (const auto& child : complex->Children)
    if (child->Name == Name) return child.get();
  for (const auto& child : complex->Children) {
    auto* c = dynamic_cast<TVantroCryptoComplexLexemInfo*>(child.get());
    if (!c) continue;
    // For a child CHOICE with a selection, only the selected alternative is looked at, so names in
    // the others are not found. Without a selection, the search goes through all its alternatives.
    if (c->Data.DataType == dtChoice && c->Selected >= 0) {
      if (c->Selected >= static_cast<int32_t>(c->Children.size())) continue;
      TVantroCryptoLexemInfo* alt = c->Children[static_cast<size_t>(c->Selected)].get();
      if (alt->Name == Name) return alt;
      if (dynamic_cast<TVantroCryptoComplexLexemInfo*>(alt))
        if (TVantroCryptoLexemInfo* found = FindDescendant(*alt, Name)) return found;
    } else if (!c->Children.empty()) {
      if (TVantroCryptoLexemInfo* found = FindDescendant(*c, Name)) return found;
    }
  }
  return nullptr;
}

// Begins at the parent and leaves Node's own flag to the caller, unlike MarkModifiedUpward, which
// includes Node.
void ClearEmptyUpward(TVantroCryptoLexemInfo& Node) {
  for (TVantroCryptoLexemInfo* p = Node.Parent; p; p = p->Parent) p->Flags &= static_cast<uint8_t>(~lfEmpty);
}

// Returns the topmost node reached, which is Node itself when it has no parent.
TVantroCryptoLexemInfo* MarkModifiedUpward(TVantroCryptoLexemInfo& Node) {
  TVantroCryptoLexemInfo* top = &Node;
  for (TVantroCryptoLexemInfo* p = &Node; p; p = p->Parent) {
    p->Flags |= lfModified;
    top = p;
  }
  return top;
}

// ---------------------------------------------------------------------------------------------------------
// The schema compiler

namespace {

[[noreturn]] void RaiseSchema() { throw EVantroCryptoError(seInvalidDataFormat); }

bool IsBlank(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; }

// The leaf that replaces a simple choice keeps only a set of data types, so an alternative with an
// implicit tag would lose that tag and is refused.
bool IsSimpleAlternative(const TVantroCryptoLexemInfo& Alt) {
  const TVantroCryptoASN1DataType t = Alt.Data.DataType;
  if (Alt.HasFlag(lfImplicit)) return false;
  return t == dtBoolean || t == dtInteger || t == dtNull || t == dtEnumerated ||
         kASN1StringTypes.Contains(t) || t == dtUTCTime || t == dtGeneralizedTime;
}

// Turns the CHOICE just compiled as Parent's last child into a simple-choice leaf when all its alternatives
// are plain values.
void ConvertSimpleChoice(TVantroCryptoComplexLexemInfo& Parent) {
  auto& choice = static_cast<TVantroCryptoComplexLexemInfo&>(*Parent.Children.back());
  TVantroCryptoASN1DataTypes types;
  for (const auto& alt : choice.Children) {
    if (!IsSimpleAlternative(*alt)) return;
    types.Include(alt->Data.DataType);
  }
  choice.TypeSet = types;
  std::unique_ptr<TVantroCryptoLexemInfo> leaf = std::make_unique<TVantroCryptoLexemInfo>();
  // Has to come before the replacement below, which destroys the node that choice refers to. Name,
  // tag, flags and TypeSet carry over; the names of the alternatives do not.
  choice.AssignTo(*leaf);
  leaf->Data.DataType = dtSimpleChoice;
  leaf->DeclaredType = dtSimpleChoice;
  leaf->Parent = &Parent;
  Parent.Children.back() = std::move(leaf);
}

}  // namespace

// Compiles the elements between positions First and Last, both inclusive and counted from 1, and
// appends them to Parent. The parts of an element come in a fixed order: "name", OPTIONAL, [tag],
// IMPLICIT, keyword, [], and then a {block} or an (oid). For SEQ {"R" INT, "S" INT} the outer call
// covers 1 to 22, finds the braces at 5 and 22, and calls itself for 6 to 21.
void CompileSchema(std::string_view Text, int First, int Last, TVantroCryptoComplexLexemInfo& Parent) {
  const int textLength = static_cast<int>(Text.size());
  if (Last > textLength) Last = textLength;
  auto at = [&](int P) { return Text[static_cast<size_t>(P - 1)]; };
  auto skipSpaces = [&](int& P) {
    while (P <= Last && at(P) == ' ') ++P;
  };
  auto nextWordIs = [&](int P, std::string_view Word) {
    const int n = static_cast<int>(Word.size());
    return P >= 1 && P + n - 1 <= Last && Text.substr(static_cast<size_t>(P - 1), Word.size()) == Word;
  };
  // Returns 0 for not found, which cannot be a real position because counting starts at 1.
  auto findFrom = [&](int P, char C) {
    for (int q = P; q <= Last; ++q)
      if (at(q) == C) return q;
    return 0;
  };

  const TVantroCryptoASN1DataType parentType = Parent.Data.DataType;
  const bool blockParent = parentType == dtChoice || parentType == dtBit || parentType == dtOctetString ||
                           parentType == dtSequence || parentType == dtSet;
  int pos = First;
  while (pos < Last) {
    while (pos <= Last && (IsBlank(at(pos)) || at(pos) == ',')) ++pos;
    // Blanks before a closing brace can move pos to Last + 1, where the caller's brace stands. The
    // test therefore uses the text's length as its limit and not Last.
    if (blockParent && pos >= 1 && pos <= textLength && at(pos) == '}') return;

    std::string name;
    if (pos <= Last && at(pos) == '"') {
      const int close = findFrom(pos + 1, '"');
      if (!close) RaiseSchema();
      // The 1-based position of the opening quote is also the 0-based index of the character after
      // it. With quotes at 6 and 8, this takes one character from index 6.
      name.assign(Text.substr(static_cast<size_t>(pos), static_cast<size_t>(close - pos - 1)));
      pos = close + 1;
      skipSpaces(pos);
    }
    bool optional = false;
    if (nextWordIs(pos, "OPTIONAL")) {
      optional = true;
      pos += 8;
      skipSpaces(pos);
    }
    int64_t tagNumber = -1;
    if (pos <= Last && at(pos) == '[') {
      const int close = findFrom(pos + 1, ']');
      if (!close) RaiseSchema();
      const std::string number(Text.substr(static_cast<size_t>(pos), static_cast<size_t>(close - pos - 1)));
      const std::optional<int64_t> n = TryStrToInt64(number);
      // A tag that is no number, or does not fit 32 bits, raises std::invalid_argument, unlike the
      // other syntax errors here, which raise EVantroCryptoError.
      if (!n || *n < INT32_MIN || *n > INT32_MAX)
        throw std::invalid_argument("'" + number + "' is not a valid integer value");
      tagNumber = *n;
      pos = close + 1;
      skipSpaces(pos);
    }
    bool implicit = false;
    if (nextWordIs(pos, "IMPLICIT")) {
      implicit = true;
      pos += 8;
      skipSpaces(pos);
    }
    const int keywordStart = pos;
    while (pos <= Last && ((at(pos) >= 'A' && at(pos) <= 'Z') || (at(pos) >= '0' && at(pos) <= '9'))) ++pos;
    const std::string_view keyword =
        Text.substr(static_cast<size_t>(keywordStart - 1), static_cast<size_t>(pos - keywordStart));
    skipSpaces(pos);
    bool isArray = false;
    // A bracket after the keyword can only be the array mark [], whereas the one before it holds a
    // tag number.
    if (pos < Last && at(pos) == '[') {
      if (at(pos + 1) != ']') RaiseSchema();
      isArray = true;
      pos += 2;
      skipSpaces(pos);
    }
    if (keyword.empty()) RaiseSchema();
    const TVantroCryptoASN1DataType type = TypeOfKeyword(keyword);
    // IMPLICIT replaces the type's own tag, so it needs a number to put there and a type that has
    // a tag of its own, which ANY, ARRAY and CHOICE lack.
    if (implicit && (type == dtAny || type == dtImplicitArray || type == dtChoice || tagNumber < 0))
      RaiseSchema();

    uint8_t tag;
    // An untagged INT gets 0x02 from the table, [1] IMPLICIT BIT gets 0x81 and [3] SEQ[] gets
    // 0xA3. An implicit SEQ or SET also lands at 0xA0 and up, like an explicit tag, so only
    // lfImplicit tells the two apart.
    if (tagNumber < 0)
      tag = type == dtAny ? 0xFF : TypeTable[type].Identifier;
    else if (implicit && type != dtImplicitArray && type != dtSequence && type != dtSet)
      tag = static_cast<uint8_t>(0x80 | tagNumber);
    else
      tag = static_cast<uint8_t>(0xA0 | tagNumber);

    TVantroCryptoLexemInfo* node = AddChild(Parent, type, isArray);
    node->Tag = tag;
    node->Name = std::move(name);
    if (implicit) node->Flags |= lfImplicit;
    if (optional) node->Flags |= lfOptional;

    switch (type) {
      default:  // ANY, BOOL, INT, ENUM, the string and the time types: a plain leaf
        break;
      case dtNull:
        // A NULL has no content to wait for, so it starts out as not empty. Its parents keep their
        // flag, unlike with the fixed OID below.
        node->Flags &= static_cast<uint8_t>(~lfEmpty);
        break;
      case dtObjectIdentifier:
        if (pos <= Last && at(pos) == '(') {
          const int close = findFrom(pos + 1, ')');
          if (!close) RaiseSchema();
          if (auto* oid = dynamic_cast<TVantroCryptoOidLexemInfo*>(node))
            oid->Oid.assign(Text.substr(static_cast<size_t>(pos), static_cast<size_t>(close - pos - 1)));
          // An OID given in the schema is already a value, so neither this node nor the ones above
          // it count as empty.
          node->Flags &= static_cast<uint8_t>(~lfEmpty);
          ClearEmptyUpward(*node);
          pos = close + 1;
        }
        break;
      case dtImplicitArray:
      case dtChoice:
      case dtBit:
      case dtOctetString:
      case dtSequence:
      case dtSet:
        if (pos <= Last && at(pos) == '{') {
          ++pos;
          // Finds the brace that closes this block by counting the nested ones: each inner { has
          // to be paired off before a } at depth 0 is accepted.
          int depth = 0, close = 0;
          for (int q = pos; q <= Last; ++q) {
            if (at(q) == '{') {
              ++depth;
            } else if (at(q) == '}') {
              if (depth == 0) {
                close = q;
                break;
              }
              --depth;
            }
          }
          if (!close) RaiseSchema();
          // The cast holds because AddChild makes a complex or an array node for every type that
          // reaches this case.
          CompileSchema(Text, pos, close - 1, static_cast<TVantroCryptoComplexLexemInfo&>(*node));
          pos = close + 1;
          // May destroy the node that node points to, so node must not be used after this call.
          if (type == dtChoice && !isArray) ConvertSimpleChoice(Parent);
        } else if (type == dtChoice || type == dtSequence || type == dtSet) {
          RaiseSchema();
        }
        break;
      case dtSimpleChoice:
        RaiseSchema();
    }
  }
}

// ---------------------------------------------------------------------------------------------------------
// Built-in schemas and their cache

namespace {

// A macro, because only literals can be joined inside the constant below. Issuer and Subject thus
// contain the same names, and a search from the root meets Issuer's first; to reach Subject's,
// find "Subject" and search from there.
#define ASN1_NAME_BLOCK R"({"Attrs" SET[] {"Attr" SEQ {"AttrType" OID, "AttrValue" ANY}}})"

constexpr std::string_view kCertificateSchema =
    R"(SEQ {"TBSCertificate" SEQ {"Version" OPTIONAL [0] INT, "SerialNumber" INT, )"
    R"("Signature" SEQ {"TbsSignatureAlgorithm" OID, "TbsSignatureParameters" OPTIONAL ANY}, )"
    R"("Issuer" SEQ[] )" ASN1_NAME_BLOCK R"(, )"
    R"("Validity" SEQ {"NotBefore" CHOICE {UTCTIME, GENTIME}, "NotAfter" CHOICE {UTCTIME, GENTIME}}, )"
    R"("Subject" SEQ[] )" ASN1_NAME_BLOCK R"(, )"
    R"("SubjectPublicKeyInfo" SEQ {"Algorithm" SEQ {"PublicKeyAlgorithm" OID, )"
    R"("PublicKeyParameters" OPTIONAL ANY}, "SubjectPublicKey" BIT}, )"
    R"("IssuerUniqueID" OPTIONAL [1] IMPLICIT BIT, "SubjectUniqueID" OPTIONAL [2] IMPLICIT BIT, )"
    R"("Extensions" OPTIONAL [3] SEQ[] {SEQ {"ExtnID" OID, "Critical" OPTIONAL BOOL, "ExtnValue" OCTSTR}}}, )"
    R"("SignatureAlgorithm" SEQ {"OuterSignatureAlgorithm" OID, "OuterSignatureParameters" OPTIONAL ANY}, )"
    R"("SignatureValue" BIT})";

#undef ASN1_NAME_BLOCK

constexpr std::string_view kPssParamsSchema =
    R"(SEQ {"PssHashAlgorithm" OPTIONAL [0] SEQ {"PssHashOid" OID, "PssHashParameters" OPTIONAL ANY}, )"
    R"("PssMaskGenAlgorithm" OPTIONAL [1] SEQ {"PssMaskGenOid" OID, )"
    R"("PssMaskGenParameters" OPTIONAL SEQ {"PssMaskHashOid" OID, "PssMaskHashParameters" OPTIONAL ANY}}, )"
    R"("PssSaltLength" OPTIONAL [2] INT, "PssTrailerField" OPTIONAL [3] INT})";

TMutex SchemaLock;
std::unique_ptr<TVantroCryptoRootLexemInfo> CompiledSchemas[kASN1DescriptionCount] GUARDED_BY(SchemaLock);

}  // namespace

// Indexed by TVantroCryptoASN1Description, so the order must follow that enum. Two entries run
// over two lines with no comma between them, which joins the literals. A syntax error in a text
// shows only when that schema is first used.
const std::string_view SchemaTexts[kASN1DescriptionCount] = {
    kCertificateSchema,
    R"(SEQ {"R" INT, "S" INT})",
    R"(SEQ {"PubMod" INT, "PubExp" INT})",
    R"(SEQ {"Version" INT, "PubMod" INT, "PubExp" INT, "D" INT, "P" INT, "Q" INT, "DP" INT, "DQ" INT, "U" INT})",
    kPssParamsSchema,
    R"(SEQ {"Value" ENUM})",
    R"(SEQ {"Value" UNIVERSALSTR})",
    R"(SEQ {"Value" UTCTIME})",
    R"(SEQ {"Value" CHOICE {UTF8STR, NUMERICSTR, PRINTABLESTR, TELETEXSTR, VIDEOTEXSTR, IA5STR, GRAPHICSTR, )"
    R"(VISIBLESTR, GENERALSTR, BMPSTR}})",
    R"(SEQ {"Value" CHOICE {"NullValue" NULL, "EmptyValue" SEQ {"OptionalNumber" OPTIONAL INT}, )"
    R"("IntegerValue" INT, "OpaqueValue" ANY}})",
    R"("Items" SEQ[] {"First" INT, "Second" INT})",
    R"(SEQ {"Value" [0] CHOICE {"IntegerValue" INT, "OpaqueValue" ANY}})",
};

// A private copy of the compiled tree of a schema, compiling it on first use. Defined here so that the
// cache stays private to this file; the DER reader calls it through the declaration below.
std::unique_ptr<TVantroCryptoRootLexemInfo> CloneCompiledSchema(TVantroCryptoASN1Description Description);

std::unique_ptr<TVantroCryptoRootLexemInfo> CloneCompiledSchema(TVantroCryptoASN1Description Description) {
  if (Description >= kASN1DescriptionCount) throw EVantroCryptoError(seInvalidInputArgs);
  // Held through compiling and cloning, so no other thread can free or replace the tree while it
  // is being copied.
  TLockGuard lock(SchemaLock);
  std::unique_ptr<TVantroCryptoRootLexemInfo>& cached = CompiledSchemas[Description];
  if (!cached) {
    auto root = std::make_unique<TVantroCryptoRootLexemInfo>();
    const std::string_view text = SchemaTexts[Description];
    CompileSchema(text, 1, static_cast<int>(text.size()), *root);
    // Stored only after compiling succeeded; if CompileSchema throws, the slot stays empty and the
    // next call tries again.
    cached = std::move(root);
  }
  std::unique_ptr<TVantroCryptoLexemInfo> copy = cached->Clone();
  // Clone left this pointing at the cached root. Without the reset, flag changes in the private
  // copy would climb into the shared tree without the lock, and the pointer would dangle after
  // FreeCompiledSchemas.
  copy->Parent = nullptr;
  return std::unique_ptr<TVantroCryptoRootLexemInfo>(
      static_cast<TVantroCryptoRootLexemInfo*>(copy.release()));
}

// Copies already handed out own all their nodes and stay usable; the next request for a schema
// compiles it again.
void FreeCompiledSchemas() {
  TLockGuard lock(SchemaLock);
  for (auto& s : CompiledSchemas) s.reset();
}
