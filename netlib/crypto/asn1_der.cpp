// The DER reader: matching a document's octets against a compiled schema tree.
//
// Positions inside a node are content offsets (from the node's first content octet); positions stored in the
// nodes are absolute offsets in the document. Every element is bounded by its parent's content, so the
// schema's depth bounds the recursion whatever the input.
#include "netlib/crypto/asn1.h"
#include "netlib/crypto/bytes.h"
#include "netlib/crypto/internal/asn1_checks.h"
#include "netlib/crypto/support.h"

#include <cstring>
#include <limits>

// Matches a document against a private copy of a schema tree, then copies the values found into
// the tree's nodes. The load methods replace Stream and Root, MatchRoot makes the root node span
// the input, and MatchChildren pairs elements with schema children; it hands each element's
// content to CheckContent, which comes back to MatchChildren for nested structures. A mismatch
// with the schema returns false, while a broken identifier or length raises. Values are copied
// only once the whole input has matched. Root keeps a pointer to the octets, so it has to be
// dropped before Stream.
std::unique_ptr<TVantroCryptoRootLexemInfo> CloneCompiledSchema(TVantroCryptoASN1Description Description);

namespace {

using asn1_checks::AddPosition;
using asn1_checks::RaiseInvalid;

int64_t ContentStart(const TVantroCryptoLexemInfo& N) {
  return AddPosition(N.Data.Offset, N.Data.HeaderLength);
}

// Looks at the current DataType, not DeclaredType: once ResolveChoice has stored the found type in
// a simple choice, the node no longer counts as a choice and is not resolved twice.
bool IsChoice(const TVantroCryptoLexemInfo& C) {
  return C.Data.DataType == dtChoice || C.Data.DataType == dtSimpleChoice;
}

void ClearEmpty(TVantroCryptoLexemInfo& C) { C.Flags &= static_cast<uint8_t>(~lfEmpty); }

class TDerMatcher {
 public:
  explicit TDerMatcher(const TBytes& Source) : Source_(Source) {}

  bool MatchChildren(TVantroCryptoComplexLexemInfo& N, int64_t& Pos);

 private:
  const TBytes& Source_;

  uint8_t Octet(const TVantroCryptoLexemInfo& N, int64_t& Pos) {
    // Bounding by the node's own content, not just by the source, keeps a nested element from
    // reading into its parent's next sibling.
    if (Pos < 0 || Pos >= N.Data.Length) RaiseInvalid();
    const int64_t at = AddPosition(ContentStart(N), Pos);
    if (at >= static_cast<int64_t>(Source_.size())) RaiseInvalid();
    ++Pos;
    return Source_[static_cast<size_t>(at)];
  }

  // The first identifier octet; a high tag number is validated, not kept.
  uint8_t ReadIdentifier(const TVantroCryptoLexemInfo& N, int64_t& Pos) {
    const uint8_t b = Octet(N, Pos);
    if ((b & 0x1F) == 0x1F) {
      uint8_t o = Octet(N, Pos);
      // The number must be in its shortest form: a first octet of 80 is a leading zero group, and
      // a number below 31 belongs in the one-octet form, so 1F 1E is refused and 1F 1F accepted.
      if (o == 0x80) RaiseInvalid();
      if (!(o & 0x80)) {
        if (o < 31) RaiseInvalid();
      } else {
        while (o & 0x80) o = Octet(N, Pos);
      }
    }
    return b;
  }

  int64_t ReadLength(const TVantroCryptoLexemInfo& N, int64_t& Pos) {
    const uint8_t l = Octet(N, Pos);
    if (l < 0x80) return l;
    const int n = l & 0x7F;
    // Refuses 80, the indefinite length that DER forbids, and a length field that runs past the
    // node's content.
    if (n == 0 || n > 8 || N.Data.Length - Pos < n) RaiseInvalid();
    uint64_t v = 0;
    for (int k = 0; k < n; ++k) {
      const uint8_t o = Octet(N, Pos);
      // A leading zero octet is not minimal, and eight octets with the top bit set would turn
      // negative as int64_t. 82 01 00 passes and gives 256; 81 7F fails below because 127 fits the
      // short form.
      if (k == 0 && (o == 0 || (n == 8 && o >= 0x80))) RaiseInvalid();
      v = (v << 8) | o;
    }
    if (v < 128) RaiseInvalid();
    return static_cast<int64_t>(v);
  }

  bool ResolveChoice(TVantroCryptoComplexLexemInfo& N, TVantroCryptoLexemInfo*& C, uint8_t& Id, int64_t& Len,
                     int64_t& Pos, int64_t& SavedPos);
  bool CheckContent(TVantroCryptoLexemInfo& C, TVantroCryptoASN1DataType T, int64_t Len);
  bool MatchItems(TVantroCryptoArrayLexemInfo& C, int64_t Len);
};

bool TDerMatcher::ResolveChoice(TVantroCryptoComplexLexemInfo& N, TVantroCryptoLexemInfo*& C, uint8_t& Id,
                                int64_t& Len, int64_t& Pos, int64_t& SavedPos) {
  TVantroCryptoLexemInfo* choice = C;
  // Class bits in the Tag mean the choice sits inside an explicit wrapper, which its inner element
  // must fill exactly. For A0 03 02 01 05, end is 5; the inner header leaves Pos at 4 with Len 1,
  // which again gives 5.
  if (choice->Tag & 0xC0) {
    if (Id != choice->Tag) return false;
    const int64_t end = AddPosition(Pos, Len);
    // Remembers where the inner element starts, so that a raw ANY alternative can later be
    // recorded without the wrapper.
    SavedPos = Pos;
    Id = ReadIdentifier(N, Pos);
    Len = ReadLength(N, Pos);
    if (AddPosition(Pos, Len) != end) return false;
  }
  if (!choice->TypeSet.Empty()) {
    const TVantroCryptoASN1DataType t = TypeOfIdentifier(Id);
    if (!choice->TypeSet.Contains(t)) return false;
    choice->Data.DataType = t;
    ClearEmpty(*choice);
    return true;
  }
  auto* complex = dynamic_cast<TVantroCryptoComplexLexemInfo*>(choice);
  if (!complex) return false;
  for (size_t k = 0; k < complex->Children.size(); ++k) {
    TVantroCryptoLexemInfo* alt = complex->Children[k].get();
    // The first fitting alternative wins, so an ANY hides those listed after it. C is redirected
    // to the alternative, which receives the position and length; the choice node itself only
    // records Selected.
    if (alt->Tag == Id || alt->Data.DataType == dtAny) {
      complex->Selected = static_cast<int32_t>(k);
      ClearEmpty(*choice);
      C = alt;
      return true;
    }
  }
  return false;
}

bool TDerMatcher::MatchItems(TVantroCryptoArrayLexemInfo& C, int64_t Len) {
  int64_t off = 0;
  const int64_t start = ContentStart(C);
  if (Len > 0) C.Items = std::make_unique<TVantroCryptoObjectList<TVantroCryptoLexemInfo>>();
  while (off < Len) {
    // The clone takes over the array's Flags, where lfEmpty is already cleared, so Materialize
    // will descend into the item. As a plain complex node it is matched once against the template.
    std::unique_ptr<TVantroCryptoLexemInfo> owned = C.Clone(lcComplex);
    auto* item = static_cast<TVantroCryptoComplexLexemInfo*>(owned.get());
    C.Items->Add(std::move(owned));
    item->Data.Offset = AddPosition(start, off);
    item->Data.HeaderLength = 0;
    // An item's end is unknown until it is matched, so it first spans all that remains. With an
    // INT template and content 02 01 05 02 01 07, the first item starts with length 6 and is cut
    // to 3, and the second starts at 3.
    item->Data.Length = Len - off;
    int64_t j = 0;
    if (!MatchChildren(*item, j)) return false;
    // A template of only OPTIONAL elements can match without consuming anything; without this
    // check the loop would never end.
    if (j < 1 || j > Len - off) return false;
    item->Data.Length = j;
    off += j;
  }
  return true;
}

// Checks the content rules of type T and descends into nested elements. C.Data must already hold
// the position and length, because the octets are read through it.
bool TDerMatcher::CheckContent(TVantroCryptoLexemInfo& C, TVantroCryptoASN1DataType T, int64_t Len) {
  const TVantroCryptoLexemData& d = C.Data;
  auto octetAt = [&](int64_t At) {
    uint8_t b = 0;
    TVantroCryptoASN1Reader::ReadContent(&Source_, d, At, &b, 1);
    return b;
  };
  switch (T) {
    case dtImplicitArray:
    case dtOctetString:
    case dtSequence:
    case dtSet: {
      auto* complex = dynamic_cast<TVantroCryptoComplexLexemInfo*>(&C);
      // Without child elements in the schema the content is accepted unparsed. With them, even an
      // OCTET STRING is read as nested DER that must end exactly at the content's end.
      if (!complex || complex->Children.empty()) return true;
      if (C.NodeClass() == lcArray) return MatchItems(static_cast<TVantroCryptoArrayLexemInfo&>(C), Len);
      int64_t j = 0;
      return MatchChildren(*complex, j) && j == d.Length;
    }
    case dtBit: {
      if (d.Length < 1) return false;
      // The first octet counts the unused low bits of the last one, and DER wants those to be
      // zero. With 4 unused bits the mask is 0F, so a last octet of F0 passes and F8 fails.
      const uint8_t unused = octetAt(0);
      if (unused > 7) return false;
      if (d.Length == 1 && unused != 0) return false;
      if (unused > 0 && (octetAt(d.Length - 1) & ((1u << unused) - 1)) != 0) return false;
      auto* complex = dynamic_cast<TVantroCryptoComplexLexemInfo*>(&C);
      if (complex && !complex->Children.empty()) {
        if (unused != 0) return false;
        // Nested elements start after the unused-bits octet, and they need whole octets, hence the
        // zero count required above.
        int64_t j = 1;
        return MatchChildren(*complex, j) && j == d.Length;
      }
      return true;
    }
    case dtInteger:
    case dtEnumerated: {
      if (d.Length < 1) return false;
      if (d.Length >= 2) {
        const uint8_t b0 = octetAt(0), b1 = octetAt(1);
        // The first nine bits must not all be equal, or the first octet would be redundant: 00 7F
        // and FF 80 are refused, 00 80 and FF 7F are accepted.
        if (b0 == 0x00 && b1 < 0x80) return false;
        if (b0 == 0xFF && b1 >= 0x80) return false;
      }
      return true;
    }
    case dtBoolean: {
      if (d.Length != 1) return false;
      const uint8_t b = octetAt(0);
      return b == 0x00 || b == 0xFF;
    }
    case dtNull:
      return d.Length == 0;
    case dtObjectIdentifier: {
      if (d.Length < 1) return false;
      const std::string oid = TVantroCryptoASN1Reader::AsOid(&Source_, d);
      // A value fixed by the schema must match exactly. A different one fails the document even
      // for an OPTIONAL element, since skipping is decided by identifier before the content is
      // looked at.
      if (auto* fixed = dynamic_cast<TVantroCryptoOidLexemInfo*>(&C))
        if (!fixed->Oid.empty() && fixed->Oid != oid) return false;
      return true;
    }
    case dtUniversalString:
      return static_cast<int64_t>(TVantroCryptoASN1Reader::AsString(&Source_, d).size()) <= d.Length;
    case dtUTCTime:
    case dtGeneralizedTime: {
      // Refused here because AsDateTime would return 0 for empty content instead of failing.
      if (d.Length < 1) return false;
      const TDateTime v = TVantroCryptoASN1Reader::AsDateTime(&Source_, d);
      return v == v;
    }
    case dtAny:
      return true;
    case dtChoice:
    case dtSimpleChoice:
      RaiseInvalid();
    default:
      if (kASN1StringTypes.Contains(T))
        return TVantroCryptoASN1Reader::IsValidStringContent(T,
                                                             TVantroCryptoASN1Reader::AsBytes(&Source_, d));
      break;
  }
  return false;
}

// Matches N's children in schema order from content offset Pos and leaves Pos after the last
// element used. True does not mean that the content is used up: callers compare Pos with the
// length, or, for array items, go on from there.
bool TDerMatcher::MatchChildren(TVantroCryptoComplexLexemInfo& N, int64_t& Pos) {
  const size_t count = N.Children.size();
  size_t i = 0;
  while (i < count) {
    // An element takes at least two octets, so the remaining children must all be OPTIONAL. A
    // single stray octet is left unconsumed for the caller's length check to refuse.
    if (N.Data.Length - Pos < 2) {
      for (; i < count; ++i)
        if (!N.Children[i]->HasFlag(lfOptional)) return false;
      return true;
    }
    int64_t elemStart = Pos, savedPos = Pos;
    bool rawAny = false;
    TVantroCryptoLexemInfo* c = N.Children[i].get();
    uint8_t id = 0;
    int64_t len;
    TVantroCryptoASN1DataType t;

    // Passes over an absent OPTIONAL child, which keeps its lfEmpty, and compares the identifier
    // already read with the next child. Fails at a required child or at the end of the list.
    auto advance = [&]() {
      if (!c->HasFlag(lfOptional)) return false;
      if (++i >= count) return false;
      c = N.Children[i].get();
      return true;
    };

    // An ARRAY has no identifier or length of its own: its items fill the parent's content from
    // the first octet.
    if (c->Data.DataType == dtImplicitArray) {
      elemStart = 0;
      len = N.Data.Length;
      t = dtImplicitArray;
    } else {
      id = ReadIdentifier(N, Pos);
      len = ReadLength(N, Pos);
      if (len > N.Data.Length - Pos) return false;

      // Absent tagged children are skipped first, then absent universal ones. For an OPTIONAL [0]
      // followed by INT, identifier 02 does not fit A0, so the INT is tried and matches.
      while (c->Tag != id && (c->Tag & 0xC0) != 0 && c->Data.DataType != dtAny)
        if (!advance()) return false;
      if (IsChoice(*c)) {
        if (!ResolveChoice(N, c, id, len, Pos, savedPos)) return false;
      } else {
        while (c->Tag != id && c->Data.DataType != dtAny && !IsChoice(*c))
          if (!advance()) return false;
      }
      // Handles a choice reached by skipping OPTIONAL children, and a selected alternative that is
      // itself a choice.
      if (IsChoice(*c) && !ResolveChoice(N, c, id, len, Pos, savedPos)) return false;

      t = c->Data.DataType;
      if (c->Data.DataType == dtAny) {
        // A universal element gives the ANY node its real type. A tagged one says nothing about
        // its type, so it is kept whole, identifier and length included.
        if ((id & 0xC0) == 0) {
          t = TypeOfIdentifier(id);
        } else {
          t = dtAny;
          rawAny = true;
        }
        c->Data.DataType = t;
      } else if (!c->HasFlag(lfImplicit)) {
        // An explicit wrapper must hold exactly one element. elemStart stays at the wrapper, so
        // HeaderLength covers both headers: A3 05 30 03 gives 4. IMPLICIT elements skip this and
        // keep their declared type.
        if (id & 0xC0) {
          const int64_t end = AddPosition(Pos, len);
          id = ReadIdentifier(N, Pos);
          len = ReadLength(N, Pos);
          if (AddPosition(Pos, len) != end) return false;
        }
        t = TypeOfIdentifier(id);
        if (t != c->Data.DataType) return false;
      }
    }

    const int64_t header = Pos - elemStart;
    if (header > std::numeric_limits<int32_t>::max() || header < std::numeric_limits<int32_t>::min())
      throw EVantroCryptoError(seInternalError, "ASN.1 data size exceeds the supported range");
    // Position, length and the cleared lfEmpty must be in place before CheckContent, which reads
    // through Data and clones array items from this node.
    c->Data.Offset = AddPosition(ContentStart(N), elemStart);
    c->Data.HeaderLength = static_cast<int32_t>(header);
    c->Data.Length = len;
    Pos = AddPosition(Pos, len);
    ClearEmpty(*c);

    if (!CheckContent(*c, t, len)) return false;

    // Redescribed only after the check: with no header, the content becomes the whole triple. A0
    // 03 02 01 05 is recorded with length 5 rather than 3.
    if (rawAny) {
      c->Data.Offset = AddPosition(ContentStart(N), savedPos);
      c->Data.HeaderLength = 0;
      c->Data.Length = Pos - savedPos;
      c->Flags |= lfRawTlv;
    }
    ++i;
  }
  return true;
}

// Copies the content of every present leaf (and childless complex element) into its Value.
void Materialize(TVantroCryptoLexemInfo& Node, const TBytes* Source) {
  if (Node.HasFlag(lfEmpty)) return;
  if (Node.NodeClass() == lcArray) {
    auto& array = static_cast<TVantroCryptoArrayLexemInfo&>(Node);
    // Values live in the items; the template children stay unmatched and are not visited.
    if (array.Items && array.Items->Count() > 0) {
      for (const auto& item : *array.Items) Materialize(*item, Source);
      return;
    }
  }
  if (auto* complex = dynamic_cast<TVantroCryptoComplexLexemInfo*>(&Node)) {
    if (!complex->Children.empty()) {
      for (const auto& child : complex->Children) Materialize(*child, Source);
      return;
    }
  }
  WipeBytes(Node.Data.Value);
  if (Node.Data.Length < 0)
    throw EVantroCryptoError(seInternalError, "ASN.1 value is too large for this platform");
  if (Node.Data.Length > 0) {
    if (!Source) throw EVantroCryptoError(seInternalError, "ASN.1 element has no source data");
    const int64_t at = ContentStart(Node);
    if (AddPosition(at, Node.Data.Length) > static_cast<int64_t>(Source->size()))
      throw EVantroCryptoError(seInvalidDataFormat, "Stream read error");
    Node.Data.Value.assign(Source->begin() + at, Source->begin() + at + Node.Data.Length);
  }
  Node.Flags |= lfLoaded;
}

void WipeStream(std::unique_ptr<TBytes>& Stream) {
  // Clears the octets before they are released, since a document may be a private key. Callers
  // must drop Root first, because it points at them.
  WipeMemoryStream(Stream.get());
  Stream.reset();
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// TVantroCryptoASN1Compiler

TVantroCryptoASN1Compiler::TVantroCryptoASN1Compiler() = default;

TVantroCryptoASN1Compiler::~TVantroCryptoASN1Compiler() {
  Root.reset();
  WipeStream(Stream);
}

bool TVantroCryptoASN1Compiler::LoadFromBytes(TVantroCryptoASN1Description Description, const TBytes& Bytes) {
  // Copied before anything is released, so Bytes may even belong to the document being replaced.
  auto copy = std::make_unique<TBytes>(Bytes);
  Root.reset();
  WipeStream(Stream);
  Stream = std::move(copy);
  return Load(Description, Stream.get(), 0);
}

bool TVantroCryptoASN1Compiler::Load(TVantroCryptoASN1Description Description, const TBytes* Source,
                                     int64_t Position) {
  // A foreign source is copied from Position on and loaded again as the own Stream at 0, so
  // element offsets count from Position: 10 octets read from 4 become a 6-octet document.
  if (Source && Source != Stream.get()) {
    if (Position < 0 || Position > static_cast<int64_t>(Source->size()))
      throw EVantroCryptoError(seInternalError, "ASN.1 input stream position is out of bounds");
    auto copy = std::make_unique<TBytes>(Source->begin() + Position, Source->end());
    Root.reset();
    WipeStream(Stream);
    Stream = std::move(copy);
    return Load(Description, Stream.get(), 0);
  }
  Root.reset();
  // True only for a null Source here, which drops the previous document and leaves just the empty
  // tree.
  if (Stream.get() != Source) WipeStream(Stream);
  Root = CloneCompiledSchema(Description);
  if (!Source) return true;
  return MatchRoot(Source, Position);
}

bool TVantroCryptoASN1Compiler::LoadFromBytesWithSchema(std::string_view SchemaText, const TBytes& Bytes) {
  auto copy = std::make_unique<TBytes>(Bytes);
  Root.reset();
  WipeStream(Stream);
  Stream = std::move(copy);
  Root = std::make_unique<TVantroCryptoRootLexemInfo>();
  // The range is 1-based and inclusive, so the text's size is its last character.
  CompileSchema(SchemaText, 1, static_cast<int>(SchemaText.size()), *Root);
  return MatchRoot(Stream.get(), 0);
}

bool TVantroCryptoASN1Compiler::MatchRoot(const TBytes* Source, int64_t Position) {
  if (Position < 0 || Position > static_cast<int64_t>(Source->size()))
    throw EVantroCryptoError(seInternalError, "ASN.1 input stream position is out of bounds");
  // The root acts as an element without a header, so its content starts right at Position.
  Root->Data.Offset = Position;
  Root->Data.Length = static_cast<int64_t>(Source->size()) - Position;
  Root->Source = Source;
  int64_t j = 0;
  TDerMatcher matcher(*Source);
  // Octets left after the last schema element also fail the load; no Value is filled then.
  if (!matcher.MatchChildren(*Root, j) || j != Root->Data.Length) return false;
  // Must come before Materialize, which returns at once on a node marked empty.
  Root->Flags &= static_cast<uint8_t>(~lfEmpty);
  Materialize(*Root, Source);
  return true;
}

TVantroCryptoLexemInfo* TVantroCryptoASN1Compiler::FindElement(std::string_view Name) {
  if (!Root) return nullptr;
  // An unknown name raises in FindChild, so null is returned only when there is no tree.
  TVantroCryptoLexemInfo* node = Root->FindChild(Name);
  return node->Resolved();
}
