// ASN.1 schemas, the DER reader and the value readers of the cryptography code.
//
// The cryptography code never takes a DER structure apart by hand. Each structure it reads (an X.509
// certificate, an RSA key, an ECDSA signature value, RSASSA-PSS parameters) is described by a short schema
// text in a small ASN.1-like notation, compiled once per process into a tree of nodes. A document is read by
// matching its octets against a private copy of that tree: every element found gets its position, length and
// actual type, absent OPTIONAL elements stay empty, and the document is accepted only when it matches the
// schema completely and uses DER's minimal encodings. Values are then read out by element name.
//
// The notation, one element after another, separated by blanks and commas:
//   ["Name"] [OPTIONAL] ["[" n "]"] [IMPLICIT] KEYWORD ["[]"] [ "(" dotted OID ")" | "{" elements "}" ]
// e.g.  "Extensions" OPTIONAL [3] SEQ[] {SEQ {"ExtnID" OID, "Critical" OPTIONAL BOOL, "ExtnValue" OCTSTR}}
// "[]" after the keyword makes an array: its block is the template of one item and the element's content
// must split exactly into such items. A CHOICE whose alternatives are all plain values (BOOL, INT, NULL,
// ENUM, strings, times; none IMPLICIT) becomes a single "simple choice" leaf that accepts any of their types.
#pragma once

#include "base/bytes.h"
#include "base/date_time.h"
#include "base/enum_set.h"
#include "netlib/crypto/types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

enum TVantroCryptoASN1DataType : uint8_t {
  dtAny,
  dtImplicitArray,
  dtChoice,
  dtSimpleChoice,
  dtBoolean,
  dtInteger,
  dtBit,
  dtOctetString,
  dtNull,
  dtObjectIdentifier,
  dtEnumerated,
  dtUTF8String,
  dtNumericString,
  dtPrintableString,
  dtTeletexString,
  dtVideotexString,
  dtIA5String,
  dtGraphicString,
  dtVisibleString,
  dtGeneralString,
  dtUniversalString,
  dtBMPString,
  dtUTCTime,
  dtGeneralizedTime,
  dtSequence,
  dtSet,
};
constexpr int kASN1DataTypeCount = dtSet + 1;

using TVantroCryptoASN1DataTypes = TEnumSet<TVantroCryptoASN1DataType, 32>;

// The character-string types, and those among them whose content octets are the characters themselves (the
// others hold UTF-8, UCS-4 or UCS-2).
inline constexpr TVantroCryptoASN1DataTypes kASN1StringTypes = {
    dtUTF8String,    dtNumericString, dtPrintableString, dtTeletexString,   dtVideotexString, dtIA5String,
    dtGraphicString, dtVisibleString, dtGeneralString,   dtUniversalString, dtBMPString};
inline constexpr TVantroCryptoASN1DataTypes kASN1SingleByteStringTypes = {
    dtNumericString, dtPrintableString, dtTeletexString, dtVideotexString,
    dtIA5String,     dtGraphicString,   dtVisibleString, dtGeneralString};

// One row of the type table: the DER identifier octet of the universal type (constructed form for SEQ and
// SET; 3F for the types that have no identifier of their own) and the schema keyword.
struct TASN1ClassInfo {
  uint8_t Identifier;
  const char* Keyword;
};
extern const TASN1ClassInfo TypeTable[kASN1DataTypeCount];

// The first row in member order with that keyword (case-sensitive) or identifier octet; so "CHOICE" gives
// dtChoice and 3F gives dtAny. Nothing matching raises EVantroCryptoError seInvalidDataFormat.
TVantroCryptoASN1DataType TypeOfKeyword(std::string_view Keyword);
TVantroCryptoASN1DataType TypeOfIdentifier(uint8_t Identifier);

// Where one element lies in the source and what it is. Positions are absolute octet offsets in the source.
struct TVantroCryptoLexemData {
  TBytes Value;                                // the content octets once copied into memory (empty before)
  int64_t Offset = 0;                          // the element's first octet (its identifier)
  int64_t Length = 0;                          // content octets
  int32_t HeaderLength = 0;                    // identifier and length octets, explicit tag wrappers included
  TVantroCryptoASN1DataType DataType = dtAny;  // for ANY and simple choices: the type actually found
};

// Node flags.
constexpr uint8_t lfRawTlv = 1;  // the data covers a whole identifier-length-content triple
constexpr uint8_t lfEmpty = 2;   // the element has no value
constexpr uint8_t lfImplicit = 4;
constexpr uint8_t lfOptional = 8;
constexpr uint8_t lfLoaded = 32;  // content copied into Value
constexpr uint8_t lfModified = 64;

// The node classes, for Clone.
enum TVantroCryptoLexemClass : uint8_t { lcSame, lcBase, lcOid, lcComplex, lcArray, lcRoot };

class TVantroCryptoLexemInfo;
using TVantroCryptoLexemInfos = std::vector<std::unique_ptr<TVantroCryptoLexemInfo>>;

// One node of a schema tree; the same tree, once matched, describes one document.
//
// A compiled node carries lfEmpty (NULL nodes and OID nodes with a fixed value excepted); matching clears it
// on every element found. lfModified is set only by SelectAlternative and SetItemCount. A tree belongs to one
// thread at a time. Parent is a link, never owned: children and items are owned by their parent.
class TVantroCryptoLexemInfo {
 public:
  TVantroCryptoLexemInfo();
  virtual ~TVantroCryptoLexemInfo();
  TVantroCryptoLexemInfo(const TVantroCryptoLexemInfo&) = delete;
  TVantroCryptoLexemInfo& operator=(const TVantroCryptoLexemInfo&) = delete;

  TVantroCryptoLexemData Data;
  TVantroCryptoASN1DataType DeclaredType = dtAny;  // as written in the schema; DataType follows the data
  TVantroCryptoLexemInfo* Parent = nullptr;
  std::string Name;
  uint8_t Flags = lfEmpty;
  TVantroCryptoASN1DataTypes TypeSet;  // the types a simple choice accepts
  uint8_t Tag = 0xFF;                  // the identifier octet the element must carry in the data

  bool HasFlag(uint8_t F) const { return (Flags & F) != 0; }

  // The item at Index of an array that was read; anything else raises seInvalidInputArgs, as does an array
  // without items. An index outside the items raises std::out_of_range.
  virtual TVantroCryptoLexemInfo* GetItem(int Index) const;
  // The number of items of an array; 0 for every other node.
  virtual int32_t GetItemCount() const;
  // Resizes an array of SEQ, SET or ARRAY type (seCannotConvert otherwise): items beyond Count are freed,
  // missing ones are copies of this node; 0 or less frees all items. Marks the node and its ancestors
  // modified.
  virtual void SetItemCount(int32_t Count);
  // Copies Data (Value as a new copy), DeclaredType, Name, Tag, Flags and TypeSet; not Parent.
  virtual void AssignTo(TVantroCryptoLexemInfo& Dest) const;
  // A copy of this node (of NodeClass, or of this node's own class for lcSame) whose Parent is this node.
  // A complex node's children are copied too, each with its Parent set to the copy; array items never are.
  virtual std::unique_ptr<TVantroCryptoLexemInfo> Clone(TVantroCryptoLexemClass NodeClass = lcSame) const;
  // The descendant of that name (search order of FindDescendant); raises seElementNotFound with
  // "ASN.1 element '<Name>' was not found" when there is none.
  virtual TVantroCryptoLexemInfo* FindChild(std::string_view Name);
  // The alternative a CHOICE resolved to, else this node.
  virtual TVantroCryptoLexemInfo* Resolved();
  // Makes the alternative of that name the selected one of a CHOICE (seInvalidInputArgs for any other node
  // or an unknown name); clears lfEmpty on it and its ancestors and marks them modified.
  virtual void SelectAlternative(std::string_view Name);

  virtual TVantroCryptoLexemClass NodeClass() const { return lcBase; }

 protected:
  // The virtual constructor.
  virtual std::unique_ptr<TVantroCryptoLexemInfo> NewInstance() const;
};

// An OBJECT IDENTIFIER element, with the dotted value the schema fixes (empty when it fixes none).
class TVantroCryptoOidLexemInfo : public TVantroCryptoLexemInfo {
 public:
  std::string Oid;
  void AssignTo(TVantroCryptoLexemInfo& Dest) const override;
  TVantroCryptoLexemClass NodeClass() const override { return lcOid; }

 protected:
  std::unique_ptr<TVantroCryptoLexemInfo> NewInstance() const override;
};

// A node with children (ANY, ARRAY, CHOICE, BIT, OCTSTR, SEQ, SET).
class TVantroCryptoComplexLexemInfo : public TVantroCryptoLexemInfo {
 public:
  ~TVantroCryptoComplexLexemInfo() override;
  TVantroCryptoLexemInfos Children;  // in schema order
  int32_t Selected = -1;             // the alternative a CHOICE resolved to

  void AssignTo(TVantroCryptoLexemInfo& Dest) const override;
  std::unique_ptr<TVantroCryptoLexemInfo> Clone(TVantroCryptoLexemClass NodeClass = lcSame) const override;
  TVantroCryptoLexemInfo* FindChild(std::string_view Name) override;
  TVantroCryptoLexemInfo* Resolved() override;
  void SelectAlternative(std::string_view Name) override;
  TVantroCryptoLexemClass NodeClass() const override { return lcComplex; }

 protected:
  std::unique_ptr<TVantroCryptoLexemInfo> NewInstance() const override;
};

// An element declared with "[]": Children are the template of one item, Items the items read from the data
// (null when there are none).
class TVantroCryptoArrayLexemInfo : public TVantroCryptoComplexLexemInfo {
 public:
  ~TVantroCryptoArrayLexemInfo() override;
  std::unique_ptr<TVantroCryptoObjectList<TVantroCryptoLexemInfo>> Items;

  TVantroCryptoLexemInfo* GetItem(int Index) const override;
  int32_t GetItemCount() const override;
  void SetItemCount(int32_t Count) override;
  TVantroCryptoLexemClass NodeClass() const override { return lcArray; }

 protected:
  std::unique_ptr<TVantroCryptoLexemInfo> NewInstance() const override;
};

// The top of a schema tree: its children are the schema's top-level elements; Source is the document's
// octets (not owned).
class TVantroCryptoRootLexemInfo : public TVantroCryptoArrayLexemInfo {
 public:
  const TBytes* Source = nullptr;
  TVantroCryptoLexemClass NodeClass() const override { return lcRoot; }

 protected:
  std::unique_ptr<TVantroCryptoLexemInfo> NewInstance() const override;
};

// Compiles the characters First .. Last (1-based, inclusive) of Text into new children of Parent (a complex
// node). Malformed text raises seInvalidDataFormat (a tag number that is no integer: std::invalid_argument);
// what was built before the error stays in Parent.
void CompileSchema(std::string_view Text, int First, int Last, TVantroCryptoComplexLexemInfo& Parent);
// Appends a new node of the class that Type and IsArray call for to Parent's children.
TVantroCryptoLexemInfo* AddChild(TVantroCryptoComplexLexemInfo& Parent, TVantroCryptoASN1DataType Type,
                                 bool IsArray);
// The first element of that name: direct children first, then depth-first through complex children (the
// selected alternative of a resolved CHOICE, the items of an array that was read, else its template).
TVantroCryptoLexemInfo* FindDescendant(TVantroCryptoLexemInfo& Node, std::string_view Name);
// Clears lfEmpty on every ancestor of Node (not on Node).
void ClearEmptyUpward(TVantroCryptoLexemInfo& Node);
// Sets lfModified on Node and every ancestor; returns the topmost node.
TVantroCryptoLexemInfo* MarkModifiedUpward(TVantroCryptoLexemInfo& Node);

// The built-in schemas.
enum TVantroCryptoASN1Description : uint8_t {
  asn1_CERTIFICATE_DESC,
  asn1_EC_SIGN_DESC,
  asn1_RSA_PUBLIC_KEY_PKCS1_DESC,
  asn1_RSA_PRIVATE_KEY_PKCS1_DESC,
  asn1_RSASSA_PSS_PARAMS_DESC,
  asn1_ENUMERATED_DESC,
  asn1_UNIVERSAL_STRING_DESC,
  asn1_UTC_TIME_DESC,
  asn1_STRING_DESC,
  asn1_COMPLEX_CHOICE_DESC,
  asn1_PREDEFINED_ARRAY_DESC,
  asn1_WRAPPED_CHOICE_DESC,
};
constexpr int kASN1DescriptionCount = asn1_WRAPPED_CHOICE_DESC + 1;
extern const std::string_view SchemaTexts[kASN1DescriptionCount];

// The holder of one document: its matched tree and a private copy of its octets.
//
// Root and Stream are replaced together by each load. A failed load leaves whatever tree was built in Root.
// The destructor zeroes the copy of the octets and, through the nodes, every value read.
class TVantroCryptoASN1Compiler {
 public:
  TVantroCryptoASN1Compiler();
  ~TVantroCryptoASN1Compiler();
  TVantroCryptoASN1Compiler(const TVantroCryptoASN1Compiler&) = delete;
  TVantroCryptoASN1Compiler& operator=(const TVantroCryptoASN1Compiler&) = delete;

  std::unique_ptr<TVantroCryptoRootLexemInfo> Root;
  std::unique_ptr<TBytes> Stream;

  // Takes a copy of Bytes as the document and matches it against the schema.
  bool LoadFromBytes(TVantroCryptoASN1Description Description, const TBytes& Bytes);
  // Matches the octets of Source from Position on against the schema: true when the whole input matches it
  // exactly. A null Source only gives the empty tree (true). Broken encodings raise EVantroCryptoError.
  bool Load(TVantroCryptoASN1Description Description, const TBytes* Source, int64_t Position = 0);
  // Takes a copy of Bytes and matches it against a schema written in the notation (compiled for this call
  // only): for structures outside the built-in set, such as certificate extensions.
  bool LoadFromBytesWithSchema(std::string_view SchemaText, const TBytes& Bytes);
  // The element of that name (null without a document); a resolved CHOICE gives its selected alternative.
  TVantroCryptoLexemInfo* FindElement(std::string_view Name);

 private:
  bool MatchRoot(const TBytes* Source, int64_t Position);
};

// Frees the compiled schema trees (they are otherwise kept until the process ends).
void FreeCompiledSchemas();

// Reading values out of one matched element. Source is the document's octets; it may be null when the
// content is already in Data.Value. Readers never change the tree.
class TVantroCryptoASN1Reader {
 public:
  // Count content octets from content offset Offset into Buffer.
  static void ReadContent(const TBytes* Source, const TVantroCryptoLexemData& Data, int64_t Offset,
                          uint8_t* Buffer, int64_t Count);
  // The content octets; of a BIT STRING, the octets after the unused-bits octet.
  static TBytes AsBytes(const TBytes* Source, const TVantroCryptoLexemData& Data);
  // A non-negative INTEGER as a big-endian magnitude without leading zeros (zero gives the octet 00).
  static TBytes AsUnsignedInteger(const TBytes* Source, const TVantroCryptoLexemData& Data);
  // An OBJECT IDENTIFIER as dotted decimal text (empty content gives "").
  static std::string AsOid(const TBytes* Source, const TVantroCryptoLexemData& Data);
  // A UTCTime or GeneralizedTime (Z form, no fraction) as a local date-time; empty content gives 0.
  static TDateTime AsDateTime(const TBytes* Source, const TVantroCryptoLexemData& Data);
  static bool AsBoolean(const TBytes* Source, const TVantroCryptoLexemData& Data);
  // The element as UTF-16 text, decoded by its type.
  static std::u16string AsString(const TBytes* Source, const TVantroCryptoLexemData& Data);
  // The element as UTF-8 text: decoded strings, hexadecimal integers and bit strings, dotted OIDs,
  // "yyyy-mm-dd hh:nn:ss" times, "True"/"False", and blank-separated hexadecimal for anything else.
  static std::string AsText(const TBytes* Source, const TVantroCryptoLexemData& Data);
  static std::u16string DecodeUtf8String(const TBytes& Octets);
  static std::u16string DecodeBmpString(const TBytes& Octets);
  static std::u16string DecodeUniversalString(const TBytes& Octets);
  // Whether Octets are valid content of a string type (character sets of X.680; UTF-8 well-formed).
  static bool IsValidStringContent(TVantroCryptoASN1DataType Type, const TBytes& Octets);
  static bool IsWellFormedUtf8(const uint8_t* P, size_t N);
};

// The document octets of the tree that Node belongs to; seInvalidInputArgs when its top is no root node.
const TBytes* RootSource(const TVantroCryptoLexemInfo& Node);
// The readers above applied to a node.
TBytes GetBytes(const TVantroCryptoLexemInfo& Node);
std::u16string GetString(const TVantroCryptoLexemInfo& Node);
std::string GetText(const TVantroCryptoLexemInfo& Node);
TBytes GetUnsignedInteger(const TVantroCryptoLexemInfo& Node);
std::string GetOid(const TVantroCryptoLexemInfo& Node);
TDateTime GetDateTime(const TVantroCryptoLexemInfo& Node);
