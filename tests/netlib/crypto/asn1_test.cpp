// The ASN.1 schema compiler, the DER matcher and the value readers, on hand-made encodings.
#include "netlib/crypto/asn1.h"

#include "netlib/crypto/asn1_document.h"
#include "netlib/crypto/support.h"
#include "tests/netlib/crypto/test_util.h"
#include "tests/netlib/support/asn1_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

// The root owns the compiled tree, so nodes taken from it are valid only while the returned
// pointer lives.
std::unique_ptr<TVantroCryptoRootLexemInfo> Compile(std::string_view Text) {
  auto root = std::make_unique<TVantroCryptoRootLexemInfo>();
  // The range runs from 1 to the text length, so positions count from 1 and the last one is
  // included: 1 to 3 for "INT".
  CompileSchema(Text, 1, static_cast<int>(Text.size()), *root);
  return root;
}

// The cast is unchecked, so Node must be of a class derived from the complex node. A wrong Index
// raises std::out_of_range through at() and does not read past the end.
TVantroCryptoLexemInfo& Child(TVantroCryptoLexemInfo& Node, size_t Index) {
  return *static_cast<TVantroCryptoComplexLexemInfo&>(Node).Children.at(Index);
}

using cryptotest::CodeOf;

// Returns the message of the exception that Fn raises. The fixed text for "nothing raised" differs
// from the messages expected here, so a call that fails to raise makes the comparison fail.
template <typename F>
std::string MessageOf(F&& Fn) {
  try {
    Fn();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(nothing raised)";
}

// A document loaded under a built-in schema; Ok is Load's answer.
struct TLoaded {
  // Holds the tree that the test inspects, so pointers from FindElement are valid only as long as
  // this object.
  TVantroCryptoASN1Compiler Holder;
  bool Ok = false;
};

// There are two ways to fail: a mismatch leaves Ok false, while an encoding that cannot be read
// raises out of this function and no object is returned.
std::unique_ptr<TLoaded> LoadHex(TVantroCryptoASN1Description D, std::string_view HexText) {
  auto l = std::make_unique<TLoaded>();
  l->Ok = l->Holder.LoadFromBytes(D, Hex(HexText));
  return l;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Schema compiler

TEST(TVantroCryptoASN1Compiler, CompilesASequenceOfTwoIntegers) {
  auto root = Compile(R"(SEQ {"R" INT, "S" INT})");
  ASSERT_EQ(root->Children.size(), 1u);
  TVantroCryptoLexemInfo& seq = *root->Children[0];
  EXPECT_EQ(seq.NodeClass(), lcComplex);
  EXPECT_EQ(seq.Name, "");
  // SEQUENCE is universal tag 16 (0x10) with the constructed bit 0x20, hence 0x30.
  EXPECT_EQ(seq.Tag, 0x30);
  EXPECT_EQ(seq.Data.DataType, dtSequence);
  // A freshly compiled schema has a structure but no values, so its nodes start out empty.
  EXPECT_TRUE(seq.HasFlag(lfEmpty));
  ASSERT_EQ(static_cast<TVantroCryptoComplexLexemInfo&>(seq).Children.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    TVantroCryptoLexemInfo& c = Child(seq, i);
    EXPECT_EQ(c.NodeClass(), lcBase);
    EXPECT_EQ(c.Name, i == 0 ? "R" : "S");
    EXPECT_EQ(c.Tag, 0x02);
    EXPECT_TRUE(c.HasFlag(lfEmpty));
    // The parent link must point to the enclosing node, as code climbing the tree relies on it.
    EXPECT_EQ(c.Parent, &seq);
  }
}

TEST(TVantroCryptoASN1Compiler, TagsFlagsAndNodeClasses) {
  // A tag in brackets is context-specific (0x80). Explicit tagging adds the constructed bit, so
  // [0] INT gives A0 and [3] SEQ[] gives A3. IMPLICIT keeps the form of the type it replaces: [1]
  // on a BIT gives 81, [2] on a SEQ gives A2.
  struct {
    const char* Text;
    uint8_t Tag;
    uint8_t Flags;  // flags expected set (besides lfEmpty where it stays)
    TVantroCryptoASN1DataType Type;
    TVantroCryptoLexemClass Class;
  } cases[] = {
      {R"("Version" OPTIONAL [0] INT)", 0xA0, lfOptional, dtInteger, lcBase},
      {R"("IssuerUniqueID" OPTIONAL [1] IMPLICIT BIT)", 0x81, lfOptional | lfImplicit, dtBit, lcComplex},
      {R"([2] IMPLICIT SEQ {INT})", 0xA2, lfImplicit, dtSequence,
       lcComplex},  // constructed stays constructed
      {R"("X" ANY)", 0xFF, 0, dtAny, lcComplex},
      {R"(CHOICE {"A" INT, "B" ANY})", 0x3F, 0, dtChoice, lcComplex},
      {R"("Items" SEQ[] {"First" INT, "Second" INT})", 0x30, 0, dtSequence, lcArray},
      {R"(OID)", 0x06, 0, dtObjectIdentifier, lcOid},
      {R"(OCTSTR)", 0x04, 0, dtOctetString, lcComplex},
      {R"(GENTIME)", 0x18, 0, dtGeneralizedTime, lcBase},
      {R"([3] SEQ[] {SEQ {OID}})", 0xA3, 0, dtSequence, lcArray},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    auto root = Compile(c.Text);
    ASSERT_EQ(root->Children.size(), 1u);
    const TVantroCryptoLexemInfo& n = *root->Children[0];
    EXPECT_EQ(n.Tag, c.Tag);
    // The mask looks only at the flags a row names. Others, such as lfEmpty, may be set as well,
    // and a row with 0 makes no statement about flags.
    EXPECT_EQ(n.Flags & c.Flags, c.Flags);
    EXPECT_EQ(n.Data.DataType, c.Type);
    // Both types agree only before loading. Data.DataType can later change to the type found in
    // the encoding.
    EXPECT_EQ(n.DeclaredType, c.Type);
    EXPECT_EQ(n.NodeClass(), c.Class);
  }
}

TEST(TVantroCryptoASN1Compiler, ArrayChildrenFormTheItemTemplate) {
  auto root = Compile(R"("Items" SEQ[] {"First" INT, "Second" INT})");
  auto& array = static_cast<TVantroCryptoArrayLexemInfo&>(*root->Children[0]);
  EXPECT_EQ(array.Name, "Items");
  // The children of an array describe one item and are not items themselves, so there are two
  // children while GetItemCount is still 0.
  ASSERT_EQ(array.Children.size(), 2u);
  EXPECT_EQ(array.Children[1]->Name, "Second");
  EXPECT_EQ(array.GetItemCount(), 0);
  // With no items yet, even index 0 is refused; the template is not handed out as an item.
  EXPECT_EQ(CodeOf([&] { array.GetItem(0); }), seInvalidInputArgs);
}

TEST(TVantroCryptoASN1Compiler, PlainChoicesBecomeSimpleChoices) {
  // A choice whose alternatives are all plain types without names becomes one base node that holds
  // the permitted types in TypeSet, so there are no child nodes to look up afterwards.
  auto root = Compile(R"(SEQ {"T" CHOICE {UTCTIME, GENTIME}, "S" CHOICE {UTF8STR, BMPSTR, IA5STR}})");
  TVantroCryptoLexemInfo& t = Child(*root->Children[0], 0);
  EXPECT_EQ(t.NodeClass(), lcBase);
  EXPECT_EQ(t.Data.DataType, dtSimpleChoice);
  EXPECT_EQ(t.DeclaredType, dtSimpleChoice);
  EXPECT_EQ(t.Name, "T");
  // The simple choice has to keep the name and the parent link of the choice written in the
  // schema, or searches and upward walks would break at this node.
  EXPECT_EQ(t.Parent, root->Children[0].get());
  EXPECT_EQ(t.TypeSet, TVantroCryptoASN1DataTypes({dtUTCTime, dtGeneralizedTime}));
  TVantroCryptoLexemInfo& s = Child(*root->Children[0], 1);
  EXPECT_EQ(s.TypeSet, TVantroCryptoASN1DataTypes({dtUTF8String, dtBMPString, dtIA5String}));

  // ANY is not a plain value: the choice keeps its alternatives.
  auto complex = Compile(R"(CHOICE {"IntegerValue" INT, "OpaqueValue" ANY})");
  EXPECT_EQ(complex->Children[0]->Data.DataType, dtChoice);
  // With the alternatives kept as children, they can still be chosen by name.
  EXPECT_EQ(static_cast<TVantroCryptoComplexLexemInfo&>(*complex->Children[0]).Children.size(), 2u);
}

TEST(TVantroCryptoASN1Compiler, FixedObjectIdentifiersAndNullsArePresentFromTheStart) {
  // The identifier has its value in the schema text and a NULL has no content to wait for, so
  // neither needs input before it counts as present.
  auto root = Compile(R"(SEQ {"Alg" SEQ {"Id" OID(1.2.840.113549.1.1.1), "P" NULL}})");
  TVantroCryptoLexemInfo& seq = *root->Children[0];
  TVantroCryptoLexemInfo& alg = Child(seq, 0);
  auto& id = static_cast<TVantroCryptoOidLexemInfo&>(Child(alg, 0));
  EXPECT_EQ(id.Oid, "1.2.840.113549.1.1.1");
  EXPECT_FALSE(id.HasFlag(lfEmpty));
  // Presence spreads upward: a filled node inside makes the enclosing sequences non-empty too.
  EXPECT_FALSE(alg.HasFlag(lfEmpty));
  EXPECT_FALSE(seq.HasFlag(lfEmpty));
  EXPECT_FALSE(Child(alg, 1).HasFlag(lfEmpty));  // NULL
}

TEST(TVantroCryptoASN1Compiler, RefusesMalformedSchemaTexts) {
  const char* bad[] = {
      R"([0] IMPLICIT CHOICE {INT, BOOL})",  // IMPLICIT on a CHOICE
      R"(IMPLICIT INT)",                     // IMPLICIT without a tag
      R"([1] IMPLICIT ANY)",                 //
      R"([5] IMPLICIT ARRAY)",               //
      R"(SEQ)",                              // SEQ needs its block
      R"(SET, INT)",                         //
      R"(CHOICE)",                           //
      R"(INTEGER)",                          // not a keyword of the table
      R"("Name INT)",                        // unterminated name
      R"([0 INT)",                           // unterminated tag
      R"(SEQ {INT)",                         // unterminated block
      R"(OID(1.2.3)",                        // unterminated value
      R"(INT[ )",                            // "[" not followed by "]"
      R"("Only a name")",                    // empty keyword
      R"(int)",                              // keywords are case-sensitive
  };
  // Each text has to be refused with the same error code, whether the mistake is in the brackets,
  // the keyword or the combination of tag and type.
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_EQ(CodeOf([&] { Compile(text); }), seInvalidDataFormat);
  }
  // A tag that is not a number raises std::invalid_argument, the type that std::stoi uses, so code
  // catching only EVantroCryptoError does not see it.
  EXPECT_THROW(Compile("[x] INT"), std::invalid_argument);
}

TEST(TVantroCryptoASN1Compiler, BuiltInSchemasCompileAndCloneIntoPrivateTrees) {
  // The loop goes by the enum's count, so a newly added description is covered without a change
  // here.
  for (int d = 0; d < kASN1DescriptionCount; ++d) {
    SCOPED_TRACE(d);
    TVantroCryptoASN1Compiler a, b;
    // A null source loads the bare schema and succeeds; no input is matched.
    ASSERT_TRUE(a.Load(static_cast<TVantroCryptoASN1Description>(d), nullptr));
    ASSERT_TRUE(b.Load(static_cast<TVantroCryptoASN1Description>(d), nullptr));
    ASSERT_TRUE(a.Root);
    // Each compiler gets its own tree. With a shared one, values or item counts set through one
    // object would show up in the other.
    EXPECT_NE(a.Root.get(), b.Root.get());
    // The root has no parent, which is what ends a walk along the Parent links.
    EXPECT_EQ(a.Root->Parent, nullptr);
    EXPECT_FALSE(a.Root->Children.empty());
  }
}

TEST(TVantroCryptoLexemInfo, FindChildSearchesChildrenFirstThenDepthFirst) {
  TVantroCryptoASN1Compiler h;
  // Nothing is loaded, so the searches below run over the template of the schema.
  ASSERT_TRUE(h.Load(asn1_CERTIFICATE_DESC, nullptr));
  // "AttrType" exists under Issuer and Subject: the first in search order is Issuer's.
  TVantroCryptoLexemInfo* attrType = h.FindElement("AttrType");
  ASSERT_TRUE(attrType);
  // Climbs from the node that was found to the enclosing name, to learn which of the two AttrType
  // nodes the search returned. A null p would mean that it lies under neither.
  const TVantroCryptoLexemInfo* p = attrType;
  while (p && p->Name != "Issuer" && p->Name != "Subject") p = p->Parent;
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Name, "Issuer");
  EXPECT_EQ(h.FindElement("SignatureValue")->Data.DataType, dtBit);
  const std::string msg = MessageOf([&] { h.FindElement("NoSuchElement"); });
  EXPECT_EQ(msg, "ASN.1 element 'NoSuchElement' was not found");
  EXPECT_EQ(CodeOf([&] { h.FindElement("NoSuchElement"); }), seElementNotFound);
}

TEST(TVantroCryptoLexemInfo, SelectAlternativeAndItemCount) {
  TVantroCryptoASN1Compiler h;
  ASSERT_TRUE(h.Load(asn1_COMPLEX_CHOICE_DESC, nullptr));
  // FindChild returns the base type, while Selected and Children belong to the complex node, so
  // the test needs the cast.
  auto* choice = static_cast<TVantroCryptoComplexLexemInfo*>(h.Root->FindChild("Value"));
  ASSERT_EQ(choice->Data.DataType, dtChoice);
  // Before a selection, a choice resolves to itself and not to null.
  EXPECT_EQ(choice->Resolved(), choice);
  choice->SelectAlternative("IntegerValue");
  EXPECT_EQ(choice->Selected, 2);
  EXPECT_EQ(choice->Resolved()->Name, "IntegerValue");
  EXPECT_FALSE(choice->HasFlag(lfEmpty));
  // The change is recorded at the root as well, not just at the choice.
  EXPECT_TRUE(h.Root->HasFlag(lfModified));
  // The search returns the selected alternative in place of the choice, so the node found under
  // "Value" carries the name "IntegerValue".
  EXPECT_EQ(h.FindElement("Value")->Name, "IntegerValue");
  EXPECT_EQ(CodeOf([&] { choice->SelectAlternative("Missing"); }), seInvalidInputArgs);
  EXPECT_EQ(CodeOf([&] { choice->Children[0]->SelectAlternative("x"); }), seInvalidInputArgs);

  TVantroCryptoASN1Compiler a;
  ASSERT_TRUE(a.Load(asn1_PREDEFINED_ARRAY_DESC, nullptr));
  TVantroCryptoLexemInfo* items = a.Root->FindChild("Items");
  // Growing the array makes new items from the template; each has the array as its parent.
  items->SetItemCount(3);
  EXPECT_EQ(items->GetItemCount(), 3);
  EXPECT_EQ(items->GetItem(2)->Parent, items);
  // Shrinking is allowed too, down to zero.
  items->SetItemCount(1);
  EXPECT_EQ(items->GetItemCount(), 1);
  items->SetItemCount(0);
  EXPECT_EQ(items->GetItemCount(), 0);
  // "First" is still found with zero items, because the template remains. It is a plain integer,
  // so item access is refused in both directions.
  EXPECT_THROW(a.Root->FindChild("First")->GetItem(0), EVantroCryptoError);
  EXPECT_EQ(CodeOf([&] { a.Root->FindChild("First")->SetItemCount(1); }), seCannotConvert);
}

// ---------------------------------------------------------------------------------------------------------
// DER matching

TEST(TVantroCryptoAsn1Document, ReadsAnEcdsaSignatureValue) {
  // Read as 30 06 for the sequence with 3 + 3 content octets, then 02 01 05 for the integer 5 and
  // 02 01 07 for the integer 7.
  TVantroCryptoAsn1Document doc(afEcSignature, Hex("30 06 02 01 05 02 01 07"));
  EXPECT_EQ(doc.GetUnsignedInteger("R"), Hex("05"));
  EXPECT_EQ(doc.GetUnsignedInteger("S"), Hex("07"));
  // The extra 00 lies behind the sequence. The input has to be used up completely, so even one
  // octet left over is refused.
  EXPECT_EQ(MessageOf([] { TVantroCryptoAsn1Document d(afEcSignature, Hex("30 06 02 01 05 02 01 07 00")); }),
            "The ASN.1 document is malformed");
  // An empty input would be malformed under a known format. That the message speaks of the format
  // shows that the format is checked first.
  EXPECT_EQ(MessageOf([] { TVantroCryptoAsn1Document d(static_cast<TVantroCryptoAsn1Format>(5), TBytes{}); }),
            "Unsupported ASN.1 format");
  EXPECT_EQ(MessageOf([&] { doc.FindElement(""); }), "ASN.1 element name must not be empty");
}

// Outcome of loading one encoding: matched, malformed (Load false), or an error code raised while reading.
enum TOutcome { kMatch, kMalformed, kRaisesFormat, kRaisesConvert };

// A readable element that does not fit the schema makes Load return false, as with 04 where an
// INTEGER is due. A length form that DER forbids raises, as with 81 05, where the short form would
// do. The time rows show that bad content can raise too.
TEST(TVantroCryptoASN1Compiler, EncodingEdgeCases) {
  // 128 needs the octets 00 80, since 80 alone is -128. In 00 7F and FF 80 the first octet adds
  // nothing, so DER forbids it. The matcher checks for the shortest form and not for the sign, so
  // a negative S still matches.
  struct {
    const char* Why;
    TVantroCryptoASN1Description Schema;
    // Whole encodings, including the outer sequence that the single-value schemas have as well: 30
    // 05 13 03 41 2D 42 is a sequence around the PrintableString "A-B".
    const char* Der;
    // Optional fields are matched in schema order. In the last row [2] comes first, so the [0]
    // behind it has no place left and the match fails. In the short wrapper row, A0 04 holds the
    // integer 2A and one octet too many.
    TOutcome Expected;
  } cases[] = {
      {"minimal integers", asn1_EC_SIGN_DESC, "30 07 02 02 00 80 02 01 80", kMatch},  // negative S matches
      {"integer with a redundant 00", asn1_EC_SIGN_DESC, "30 07 02 02 00 7F 02 01 01", kMalformed},
      {"integer with a redundant FF", asn1_EC_SIGN_DESC, "30 07 02 02 FF 80 02 01 01", kMalformed},
      {"empty integer", asn1_EC_SIGN_DESC, "30 05 02 00 02 01 01", kMalformed},
      {"long form below 128", asn1_EC_SIGN_DESC, "30 81 05 02 01 01 02 01 01", kRaisesFormat},
      {"indefinite length", asn1_EC_SIGN_DESC, "30 80 02 01 01 02 01 01 00 00", kRaisesFormat},
      {"nine length octets", asn1_EC_SIGN_DESC, "30 89 01 01 01 01 01 01 01 01 01", kRaisesFormat},
      {"length octets past the end", asn1_EC_SIGN_DESC, "30 82 01", kRaisesFormat},
      {"length with a leading zero", asn1_EC_SIGN_DESC, "30 82 00 06 02 01 05 02 01 07", kRaisesFormat},
      {"length beyond the parent", asn1_EC_SIGN_DESC, "30 07 02 01 05 02 01 07", kMalformed},
      {"trailing octet", asn1_EC_SIGN_DESC, "30 06 02 01 05 02 01 07 00", kMalformed},
      {"missing second integer", asn1_EC_SIGN_DESC, "30 03 02 01 05", kMalformed},
      {"wrong tag", asn1_EC_SIGN_DESC, "30 06 02 01 05 04 01 07", kMalformed},
      {"empty document", asn1_EC_SIGN_DESC, "", kMalformed},
      {"one octet", asn1_CERTIFICATE_DESC, "30", kMalformed},
      {"empty certificate", asn1_CERTIFICATE_DESC, "", kMalformed},
      {"high tag number form", asn1_EC_SIGN_DESC, "30 07 02 01 05 1F 1E 01 07", kRaisesFormat},  // 30 < 31
      {"high tag starting with 80", asn1_EC_SIGN_DESC, "30 07 02 01 05 9F 80 01 07", kRaisesFormat},
      {"unknown universal tag", asn1_STRING_DESC, "30 03 07 01 41", kRaisesFormat},
      {"enumerated", asn1_ENUMERATED_DESC, "30 03 0A 01 02", kMatch},
      {"universal string", asn1_UNIVERSAL_STRING_DESC, "30 06 1C 04 00 01 F6 00", kMatch},
      {"universal string above 10FFFF", asn1_UNIVERSAL_STRING_DESC, "30 06 1C 04 00 11 00 00", kRaisesFormat},
      {"utc time", asn1_UTC_TIME_DESC, "30 0F 17 0D 34 39 31 32 33 31 32 33 35 39 35 39 5A", kMatch},
      {"utc time of 11 octets", asn1_UTC_TIME_DESC, "30 0D 17 0B 34 39 31 32 33 31 32 33 35 39 5A",
       kRaisesConvert},
      {"utc time without Z", asn1_UTC_TIME_DESC, "30 0F 17 0D 34 39 31 32 33 31 32 33 35 39 35 39 30",
       kRaisesFormat},
      {"utc time in month 13", asn1_UTC_TIME_DESC, "30 0F 17 0D 34 39 31 33 33 31 32 33 35 39 35 39 5A",
       kRaisesFormat},
      {"printable string", asn1_STRING_DESC, "30 05 13 03 41 2D 42", kMatch},
      {"printable string with @", asn1_STRING_DESC, "30 05 13 03 41 40 42", kMalformed},
      {"ia5 string with 80", asn1_STRING_DESC, "30 03 16 01 80", kMalformed},
      {"utf8 overlong", asn1_STRING_DESC, "30 04 0C 02 C0 80", kMalformed},
      {"utf8 emoji", asn1_STRING_DESC, "30 06 0C 04 F0 9F 98 80", kMatch},
      {"bmp string odd length", asn1_STRING_DESC, "30 03 1E 01 41", kMalformed},
      {"integer where a string is due", asn1_STRING_DESC, "30 03 02 01 01", kMalformed},
      {"choice: null", asn1_COMPLEX_CHOICE_DESC, "30 02 05 00", kMatch},
      {"choice: null with content", asn1_COMPLEX_CHOICE_DESC, "30 03 05 01 00", kMalformed},
      {"choice: empty sequence", asn1_COMPLEX_CHOICE_DESC, "30 02 30 00", kMatch},
      {"choice: sequence with a number", asn1_COMPLEX_CHOICE_DESC, "30 05 30 03 02 01 09", kMatch},
      {"choice: raw element", asn1_COMPLEX_CHOICE_DESC, "30 04 81 02 AB CD", kMatch},
      {"wrapped choice", asn1_WRAPPED_CHOICE_DESC, "30 05 A0 03 02 01 2A", kMatch},
      {"wrapped choice, wrong wrapper", asn1_WRAPPED_CHOICE_DESC, "30 05 A1 03 02 01 2A", kMalformed},
      {"wrapped choice, short wrapper", asn1_WRAPPED_CHOICE_DESC, "30 06 A0 04 02 01 2A 00", kMalformed},
      {"array of two items", asn1_PREDEFINED_ARRAY_DESC, "30 0C 02 01 01 02 01 02 02 01 03 02 01 04", kMatch},
      {"array, half an item", asn1_PREDEFINED_ARRAY_DESC, "30 09 02 01 01 02 01 02 02 01 03", kMalformed},
      {"empty array", asn1_PREDEFINED_ARRAY_DESC, "30 00", kMatch},
      {"rsa public key", asn1_RSA_PUBLIC_KEY_PKCS1_DESC, "30 08 02 03 00 C3 4F 02 01 03", kMatch},
      {"pss params all defaults", asn1_RSASSA_PSS_PARAMS_DESC, "30 00", kMatch},
      {"pss params salt only", asn1_RSASSA_PSS_PARAMS_DESC, "30 05 A2 03 02 01 20", kMatch},
      {"pss params out of order", asn1_RSASSA_PSS_PARAMS_DESC, "30 0A A2 03 02 01 20 A0 03 06 01 2A",
       kMalformed},
  };
  for (const auto& c : cases) {
    // The encoding is part of the trace, so a failing row can be told from its neighbours without
    // counting.
    SCOPED_TRACE(std::string(c.Why) + ": " + c.Der);
    TOutcome got;
    try {
      got = LoadHex(c.Schema, c.Der)->Ok ? kMatch : kMalformed;
    } catch (const EVantroCryptoError& e) {
      got = e.Code == seInvalidDataFormat ? kRaisesFormat
            : e.Code == seCannotConvert   ? kRaisesConvert
                                          : kMalformed;
      // An unforeseen error code is first stored as kMalformed. Without this failure it would pass
      // unnoticed in rows that expect kMalformed.
      if (got == kMalformed) ADD_FAILURE() << "unexpected error: " << e.what();
    }
    EXPECT_EQ(got, c.Expected);
  }
}

TEST(TVantroCryptoASN1Compiler, BooleansBitStringsAndObjectIdentifiersInACertificateShape) {
  // Extensions of a certificate carry BOOLEANs; build a minimal certificate around one extension.
  auto cert = [](const std::string& Ext, const std::string& Spk, const std::string& AlgOid) {
    // The fields are serial number, signature algorithm, empty issuer, validity, empty subject,
    // key and optional extensions. Version is left out, which means version 1. Der returns hex
    // text, so the parts are joined as strings and turned into octets once, at the end.
    const std::string tbs = Der(0x02, "01") + Der(0x30, Der(0x06, "2A")) + Der(0x30, "") +
                            Der(0x30, Der(0x17, Ascii("200101000000Z")) + Der(0x17, Ascii("300101000000Z"))) +
                            Der(0x30, "") + Der(0x30, Der(0x30, Der(0x06, AlgOid)) + Der(0x03, Spk)) +
                            (Ext.empty() ? "" : Der(0xA3, Der(0x30, Der(0x30, Ext))));
    // Around the signed part come the signature algorithm and an empty signature: the bit string
    // content 00 says that no bits are unused and holds no data.
    return Hex(Der(0x30, Der(0x30, tbs) + Der(0x30, Der(0x06, "2A")) + Der(0x03, "00")));
  };
  struct {
    const char* Why;
    // All three are contents in hex without their own header. An empty Ext drops the whole [3]
    // element; Spk includes the leading octet that counts the unused bits.
    std::string Ext, Spk, Oid;
    // DER writes TRUE as FF only, so 01 fails. In 07 80 the seven low bits are unused and zero; 07
    // 81 sets one of them, 08 is more than an octet can leave unused, and 01 alone claims an
    // unused bit with no data octet.
    TOutcome Expected;
  } cases[] = {
      {"boolean FF", Der(0x06, "551D0F") + Der(0x01, "FF") + Der(0x04, "00"), "00", "2A", kMatch},
      {"boolean 00", Der(0x06, "551D0F") + Der(0x01, "00") + Der(0x04, "00"), "00", "2A", kMatch},
      {"boolean 01", Der(0x06, "551D0F") + Der(0x01, "01") + Der(0x04, "00"), "00", "2A", kMalformed},
      {"no critical flag", Der(0x06, "551D0F") + Der(0x04, "00"), "00", "2A", kMatch},
      {"bit string 07 80", "", "0780", "2A", kMatch},
      {"bit string 07 81", "", "0781", "2A", kMalformed},
      {"bit string 08 00", "", "0800", "2A", kMalformed},
      {"bit string 01 alone", "", "01", "2A", kMalformed},
      {"bit string empty", "", "", "2A", kMalformed},
      {"oid starting 80", "", "00", "8001", kRaisesFormat},
      {"oid ending inside an arc", "", "00", "86", kRaisesFormat},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Why);
    TOutcome got;
    try {
      TVantroCryptoASN1Compiler h;
      got = h.LoadFromBytes(asn1_CERTIFICATE_DESC, cert(c.Ext, c.Spk, c.Oid)) ? kMatch : kMalformed;
    } catch (const EVantroCryptoError& e) {
      got = e.Code == seInvalidDataFormat ? kRaisesFormat : kMalformed;
    }
    EXPECT_EQ(got, c.Expected);
  }
  // A version-1 certificate has no [0] Version: the serial number skips it.
  TVantroCryptoAsn1Document doc(afCertificate, cert("", "0780", "2A"));
  EXPECT_TRUE(doc.FindElement("Version")->HasFlag(lfEmpty));
  // Reading an absent integer raises, because no octets is not a number. An absent identifier
  // further down reads as an empty string instead.
  EXPECT_EQ(CodeOf([&] { doc.GetUnsignedInteger("Version"); }), seInvalidDataFormat);
  EXPECT_EQ(doc.GetUnsignedInteger("SerialNumber"), Hex("01"));
  // The count octet 07 is not part of the result, only the data octet 80 is.
  EXPECT_EQ(doc.GetBytes("SubjectPublicKey"), Hex("80"));
  // No extensions: the search ends in the empty template.
  TVantroCryptoLexemInfo* extnId = doc.FindElement("ExtnID");
  EXPECT_TRUE(extnId->HasFlag(lfEmpty));
  EXPECT_EQ(doc.GetOid("ExtnID"), "");
  // 2A is 42, and 42 = 1 * 40 + 2 gives the arcs 1 and 2.
  EXPECT_EQ(doc.GetOid("PublicKeyAlgorithm"), "1.2");
}

TEST(TVantroCryptoASN1Compiler, ArraysAnyAndChoicesArePositioned) {
  // Two name sets, the first with two attributes.
  const std::string name = Der(0x31, Der(0x30, Der(0x06, "550406") + Der(0x13, Ascii("DE"))) +
                                         Der(0x30, Der(0x06, "55040A") + Der(0x0C, Ascii("Org")))) +
                           Der(0x31, Der(0x30, Der(0x06, "550403") + Der(0x0C, Ascii("Host"))));
  // Optional fields are mixed on purpose of coverage: Version, issuer identifier (81) and
  // extensions (A3) are there, the subject identifier is not. The validity uses one time type for
  // each date.
  const std::string tbs =
      Der(0xA0, Der(0x02, "02")) + Der(0x02, "00FF") +
      Der(0x30, Der(0x06, "2A864886F70D01010B") + Der(0x05, "")) + Der(0x30, name) +
      Der(0x30, Der(0x17, Ascii("491231235959Z")) + Der(0x18, Ascii("20500101000000Z"))) + Der(0x30, "") +
      Der(0x30,
          Der(0x30, Der(0x06, "2A8648CE3D0201") + Der(0x06, "2A8648CE3D030107")) + Der(0x03, "0004AABB")) +
      Der(0x81, "00FF") +
      Der(0xA3, Der(0x30, Der(0x30, Der(0x06, "551D13") + Der(0x01, "FF") + Der(0x04, "3000"))));
  // The outer algorithm has a context-specific A0 element as its parameters, unlike the NULL of
  // the inner one, so both ways of filling an ANY occur in one document.
  const TBytes der =
      Hex(Der(0x30, Der(0x30, tbs) + Der(0x30, Der(0x06, "2A864886F70D01010B") + Der(0xA0, Der(0x02, "01"))) +
                        Der(0x03, "00ABCD")));
  TVantroCryptoAsn1Document doc(afCertificate, der);
  TVantroCryptoLexemInfo* issuer = doc.FindElement("Issuer");
  // GetItem(1) is used below, so a wrong count has to stop the test here.
  ASSERT_EQ(issuer->GetItemCount(), 2);
  EXPECT_EQ(issuer->GetItem(0)->NodeClass(), lcComplex);
  TVantroCryptoLexemInfo* attrs0 = issuer->GetItem(0)->FindChild("Attrs");
  EXPECT_EQ(attrs0->GetItemCount(), 2);
  EXPECT_EQ(issuer->GetItem(1)->FindChild("Attrs")->GetItemCount(), 1);
  // The search enters the loaded items and returns the first one: 55 is 85 = 2 * 40 + 5, so 55 04
  // 06 reads as 2.5.4.6.
  EXPECT_EQ(doc.GetOid("AttrType"), "2.5.4.6");
  EXPECT_EQ(GetString(*attrs0->GetItem(1)->FindChild("AttrValue")), u"Org");
  EXPECT_EQ(attrs0->GetItem(1)->FindChild("AttrValue")->Data.DataType, dtUTF8String);
  EXPECT_EQ(doc.FindElement("Subject")->GetItemCount(), 0);
  EXPECT_EQ(doc.GetUnsignedInteger("Version"), Hex("02"));
  // The content is 00 FF; the 00 only keeps the number positive and is dropped.
  EXPECT_EQ(doc.GetUnsignedInteger("SerialNumber"), Hex("FF"));
  // For a universal type inside an ANY, the node takes on that type, so callers can tell a NULL
  // from a curve identifier by DataType.
  EXPECT_EQ(doc.FindElement("TbsSignatureParameters")->Data.DataType, dtNull);
  EXPECT_EQ(doc.FindElement("PublicKeyParameters")->Data.DataType, dtObjectIdentifier);
  EXPECT_EQ(doc.GetOid("PublicKeyParameters"), "1.2.840.10045.3.1.7");
  EXPECT_EQ(doc.GetBytes("SubjectPublicKey"), Hex("04AABB"));
  EXPECT_EQ(doc.FindElement("NotBefore")->Data.DataType, dtUTCTime);
  EXPECT_EQ(doc.FindElement("NotAfter")->Data.DataType, dtGeneralizedTime);
  // The tag 81 hides the type of the element, so the schema has to supply it: the content 00 FF is
  // read as a bit string and loses its count octet.
  EXPECT_EQ(doc.GetBytes("IssuerUniqueID"), Hex("FF"));
  EXPECT_TRUE(doc.FindElement("SubjectUniqueID")->HasFlag(lfEmpty));
  // With an extension loaded, the search finds the item and not the empty template.
  EXPECT_EQ(doc.GetOid("ExtnID"), "2.5.29.19");
  EXPECT_EQ(doc.GetBytes("ExtnValue"), Hex("3000"));
  // A context-specific element in an ANY keeps its whole triple.
  TVantroCryptoLexemInfo* outer = doc.FindElement("OuterSignatureParameters");
  EXPECT_TRUE(outer->HasFlag(lfRawTlv));
  EXPECT_EQ(outer->Data.DataType, dtAny);
  // Since the type behind a context-specific tag is unknown, the header is kept with the content;
  // callers have to parse it themselves.
  EXPECT_EQ(doc.GetBytes("OuterSignatureParameters"), Hex("A0 03 02 01 01"));
  // Positions: the explicit [0] Version covers both headers.
  TVantroCryptoLexemInfo* version = doc.FindElement("Version");
  // The element is A0 03 02 01 02: four header octets, A0 03 and 02 01, and then one content
  // octet.
  EXPECT_EQ(version->Data.HeaderLength, 4);
  EXPECT_EQ(version->Data.Length, 1);
  EXPECT_TRUE(version->HasFlag(lfLoaded));
  // Offset stays at the outer tag, so Offset + HeaderLength is where the value begins.
  EXPECT_EQ(der[static_cast<size_t>(version->Data.Offset)], 0xA0);
}

TEST(TVantroCryptoASN1Compiler, ChoicesResolveToTheirAlternative) {
  auto l = LoadHex(asn1_COMPLEX_CHOICE_DESC, "30 05 30 03 02 01 09");
  ASSERT_TRUE(l->Ok);
  TVantroCryptoLexemInfo* v = l->Holder.FindElement("Value");
  // The choice is matched by its sequence alternative, and the node found under "Value" bears the
  // name of that alternative.
  EXPECT_EQ(v->Name, "EmptyValue");
  EXPECT_EQ(GetUnsignedInteger(*l->Holder.FindElement("OptionalNumber")), Hex("09"));

  // Assigning to l frees the previous tree, so v points to nothing valid until it is looked up
  // again.
  l = LoadHex(asn1_COMPLEX_CHOICE_DESC, "30 04 81 02 AB CD");
  ASSERT_TRUE(l->Ok);
  v = l->Holder.FindElement("Value");
  EXPECT_EQ(v->Name, "OpaqueValue");
  EXPECT_TRUE(v->HasFlag(lfRawTlv));
  // The result includes the header 81 02, as for other raw elements; a reader that expects only AB
  // CD has to skip it.
  EXPECT_EQ(GetBytes(*v), Hex("81 02 AB CD"));

  l = LoadHex(asn1_WRAPPED_CHOICE_DESC, "30 05 A0 03 02 01 2A");
  ASSERT_TRUE(l->Ok);
  v = l->Holder.FindElement("Value");
  EXPECT_EQ(v->Name, "IntegerValue");
  // The wrapper A0 03 and the integer header 02 01 are counted together, so the content 2A follows
  // directly.
  EXPECT_EQ(v->Data.HeaderLength, 4);  // both headers
  EXPECT_EQ(GetUnsignedInteger(*v), Hex("2A"));

  l = LoadHex(asn1_STRING_DESC, "30 05 1E 03 00 41 00");
  EXPECT_FALSE(l->Ok);  // odd BMP length inside the right frame
  // The same frame with an even length: 00 41 and 00 42 are the two UTF-16 units "A" and "B".
  l = LoadHex(asn1_STRING_DESC, "30 06 1E 04 00 41 00 42");
  ASSERT_TRUE(l->Ok);
  EXPECT_EQ(l->Holder.FindElement("Value")->Data.DataType, dtBMPString);
  EXPECT_EQ(GetString(*l->Holder.FindElement("Value")), u"AB");

  // Four integers in a row with no sequence around each pair: the template takes two at a time,
  // which gives the items (1, 2) and (3, 4).
  l = LoadHex(asn1_PREDEFINED_ARRAY_DESC, "30 0C 02 01 01 02 01 02 02 01 03 02 01 04");
  ASSERT_TRUE(l->Ok);
  TVantroCryptoLexemInfo* items = l->Holder.FindElement("Items");
  ASSERT_EQ(items->GetItemCount(), 2);
  EXPECT_EQ(GetUnsignedInteger(*items->GetItem(1)->FindChild("Second")), Hex("04"));
  EXPECT_EQ(GetUnsignedInteger(*l->Holder.FindElement("First")), Hex("01"));
  // Past the end of a filled array the error is std::out_of_range and not EVantroCryptoError,
  // unlike GetItem on an array with no items.
  EXPECT_THROW(items->GetItem(2), std::out_of_range);
}

TEST(TVantroCryptoASN1Compiler, LoadFromAStreamPosition) {
  // Two octets of other data come first, so the document starts at index 2.
  const TBytes source = Hex("FF FF 30 06 02 01 05 02 01 07");
  TVantroCryptoASN1Compiler h;
  EXPECT_TRUE(h.Load(asn1_EC_SIGN_DESC, &source, 2));
  EXPECT_EQ(GetUnsignedInteger(*h.FindElement("S")), Hex("07"));
  // The source has 10 octets, so position 11 lies outside it and raises before anything is
  // matched.
  EXPECT_EQ(MessageOf([&] { h.Load(asn1_EC_SIGN_DESC, &source, 11); }),
            "ASN.1 input stream position is out of bounds");
  // Position 0 holds FF where the 30 of the sequence is due. That is an ordinary mismatch, so the
  // result is false. The same compiler object can be loaded again after a success or an error.
  EXPECT_FALSE(h.Load(asn1_EC_SIGN_DESC, &source, 0));
}

// ---------------------------------------------------------------------------------------------------------
// Value readers

namespace {

// The content is placed in Value directly, so the reader tests can pass nullptr as the source.
// There is no header, and Length has to equal the size of Value.
TVantroCryptoLexemData Element(TVantroCryptoASN1DataType Type, std::string_view HexContent) {
  TVantroCryptoLexemData d;
  d.Value = Hex(HexContent);
  d.Length = static_cast<int64_t>(d.Value.size());
  d.DataType = Type;
  return d;
}

}  // namespace

TEST(TVantroCryptoASN1Reader, UnsignedIntegers) {
  // The rows follow the sign rule: 00 80 is 128 and loses its 00, 80 alone is negative and is
  // refused, 00 7F has a needless 00, and zero keeps its single octet. Empty content is an error
  // and not zero.
  struct {
    const char* Content;
    const char* Expected;  // nullptr: seInvalidDataFormat
  } cases[] = {
      {"00 80", "80"}, {"80", nullptr},        {"00 7F", nullptr},
      {"00", "00"},    {"01 00 01", "010001"}, {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Content);
    const TVantroCryptoLexemData d = Element(dtInteger, c.Content);
    if (c.Expected)
      EXPECT_EQ(TVantroCryptoASN1Reader::AsUnsignedInteger(nullptr, d), Hex(c.Expected));
    else
      EXPECT_EQ(CodeOf([&] { TVantroCryptoASN1Reader::AsUnsignedInteger(nullptr, d); }), seInvalidDataFormat);
  }
  // The type is checked apart from the content: 00 would be a valid integer, but a bit string is
  // not converted.
  EXPECT_EQ(CodeOf([] { TVantroCryptoASN1Reader::AsUnsignedInteger(nullptr, Element(dtBit, "00")); }),
            seCannotConvert);
}

TEST(TVantroCryptoASN1Reader, ObjectIdentifiers) {
  // Octets give 7 bits each, high group first: 86 48 is 6 * 128 + 72 = 840. The first number joins
  // two arcs: 27 is 39 and gives 0.39, 50 is 80 and gives 2.0, and 88 37 is 8 * 128 + 55 = 1079,
  // which gives 2 and 1079 - 80 = 999. An arc starting with 80 has an empty leading group and is
  // refused.
  struct {
    const char* Content;
    const char* Expected;  // nullptr: seInvalidDataFormat
  } cases[] = {
      {"2A 86 48 86 F7 0D 01 01 01", "1.2.840.113549.1.1.1"},
      {"55 1D 0F", "2.5.29.15"},
      {"2B 65 70", "1.3.101.112"},
      {"00", "0.0"},
      {"27", "0.39"},
      {"50", "2.0"},
      {"88 37 03", "2.999.3"},                                           // a large first arc under 2
      {"2A 81 FF FF FF FF FF FF FF FF 7F", "1.2.18446744073709551615"},  // 2^64 - 1
      {"2A 82 80 80 80 80 80 80 80 80 00", nullptr},                     // 2^64
      {"80 01", nullptr},
      {"86", nullptr},
      {"2A 80 01", nullptr},  // a later arc starting with 80
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Content);
    // The largest arc that fits has 64 bits; the next higher value must raise and not wrap around
    // to 0. Empty content gives an empty string, which is what GetOid returns for an absent
    // element.
    const TVantroCryptoLexemData d = Element(dtObjectIdentifier, c.Content);
    if (c.Expected)
      EXPECT_EQ(TVantroCryptoASN1Reader::AsOid(nullptr, d), c.Expected);
    else
      EXPECT_EQ(CodeOf([&] { TVantroCryptoASN1Reader::AsOid(nullptr, d); }), seInvalidDataFormat);
  }
  EXPECT_EQ(CodeOf([] { TVantroCryptoASN1Reader::AsOid(nullptr, Element(dtInteger, "01")); }),
            seCannotConvert);
}

TEST(TVantroCryptoASN1Reader, BitStringsBooleansAndText) {
  // Only a bit string has a count octet to drop; the same 07 80 comes back whole from an octet
  // string.
  EXPECT_EQ(TVantroCryptoASN1Reader::AsBytes(nullptr, Element(dtBit, "00")), TBytes{});
  EXPECT_EQ(TVantroCryptoASN1Reader::AsBytes(nullptr, Element(dtBit, "07 80")), Hex("80"));
  EXPECT_EQ(TVantroCryptoASN1Reader::AsBytes(nullptr, Element(dtOctetString, "07 80")), Hex("0780"));
  EXPECT_TRUE(TVantroCryptoASN1Reader::AsBoolean(nullptr, Element(dtBoolean, "FF")));
  // An empty boolean reads as false, which suits an absent flag whose default is FALSE.
  EXPECT_FALSE(TVantroCryptoASN1Reader::AsBoolean(nullptr, Element(dtBoolean, "")));
  EXPECT_EQ(CodeOf([] { TVantroCryptoASN1Reader::AsBoolean(nullptr, Element(dtInteger, "01")); }),
            seCannotConvert);
  // Integers are shown as upper-case hex without spaces and with their leading 00, while the
  // content of a sequence is shown with spaces between the octets.
  EXPECT_EQ(TVantroCryptoASN1Reader::AsText(nullptr, Element(dtInteger, "00 AB 0f")), "00AB0F");
  EXPECT_EQ(TVantroCryptoASN1Reader::AsText(nullptr, Element(dtBit, "00 AB")), "AB");
  EXPECT_EQ(TVantroCryptoASN1Reader::AsText(nullptr, Element(dtBit, "00")), "");
  EXPECT_EQ(TVantroCryptoASN1Reader::AsText(nullptr, Element(dtSequence, "02 01 05")), "02 01 05");
  EXPECT_EQ(TVantroCryptoASN1Reader::AsText(nullptr, Element(dtBoolean, "FF")), "True");
  EXPECT_EQ(TVantroCryptoASN1Reader::AsText(nullptr, Element(dtNull, "")), "");
  // The text form is UTF-8, so the BMP unit 00 E9 becomes the two octets C3 A9.
  EXPECT_EQ(TVantroCryptoASN1Reader::AsText(nullptr, Element(dtBMPString, "00 E9 00 74")), "\xC3\xA9t");
  EXPECT_EQ(TVantroCryptoASN1Reader::AsText(nullptr, Element(dtPrintableString, "41 42")), "AB");
  // Octets above 7F in a TeletexString have no agreed meaning here, so each becomes U+FFFD and is
  // not refused.
  EXPECT_EQ(TVantroCryptoASN1Reader::AsString(nullptr, Element(dtTeletexString, "41 E9")), u"A\uFFFD");
  EXPECT_EQ(TVantroCryptoASN1Reader::AsString(nullptr, Element(dtUTF8String, "C3 A9")), u"\u00E9");
  EXPECT_EQ(TVantroCryptoASN1Reader::AsString(nullptr, Element(dtObjectIdentifier, "55 04 03")), u"2.5.4.3");
}

TEST(TVantroCryptoASN1Reader, StringDecoders) {
  EXPECT_EQ(CodeOf([] { TVantroCryptoASN1Reader::DecodeBmpString(Hex("00 41 00")); }), seInvalidDataFormat);
  // D800 is half of a surrogate pair, and BMP strings cannot hold pairs, so it is refused and not
  // passed on into the UTF-16 result.
  EXPECT_EQ(CodeOf([] { TVantroCryptoASN1Reader::DecodeBmpString(Hex("D8 00")); }), seInvalidDataFormat);
  // 110000 is one past the last Unicode code point, 10FFFF.
  EXPECT_EQ(CodeOf([] { TVantroCryptoASN1Reader::DecodeUniversalString(Hex("00 11 00 00")); }),
            seInvalidDataFormat);
  EXPECT_EQ(CodeOf([] { TVantroCryptoASN1Reader::DecodeUniversalString(Hex("00 00 D8 00")); }),
            seInvalidDataFormat);
  // Universal strings use four octets for each character, so three octets cannot be a whole one.
  EXPECT_EQ(CodeOf([] { TVantroCryptoASN1Reader::DecodeUniversalString(Hex("00 00 41")); }),
            seInvalidDataFormat);
  EXPECT_EQ(TVantroCryptoASN1Reader::DecodeUniversalString(Hex("00 01 F6 00")), u"\U0001F600");
  // The result is UTF-16, so one character above FFFF takes two units: 1F600 becomes D83D and
  // DE00. Sizes therefore count units and not characters.
  EXPECT_EQ(TVantroCryptoASN1Reader::DecodeUniversalString(Hex("00 01 F6 00")).size(), 2u);
  // ED A0 80 would be the surrogate D800 written in UTF-8, which the UTF-8 standard does not
  // allow.
  EXPECT_EQ(CodeOf([] { TVantroCryptoASN1Reader::DecodeUtf8String(Hex("ED A0 80")); }), seInvalidDataFormat);
}

TEST(TVantroCryptoASN1Reader, StringCharacterSets) {
  // This check answers with true or false and does not raise. In the rows, C0 80 spends two octets
  // on the value 0, F4 90 80 80 would be 110000, and E2 82 lacks its third octet. EF BF BF is
  // U+FFFF, which is well-formed and accepted.
  struct {
    TVantroCryptoASN1DataType Type;
    const char* Content;
    bool Valid;
  } cases[] = {
      {dtPrintableString, "41 7A 30 20 27 28 29 2B 2C 2D 2E 2F 3A 3D 3F", true},
      {dtPrintableString, "40", false},  // @
      {dtPrintableString, "2A", false},  // *
      {dtPrintableString, "00", false},
      {dtIA5String, "7F 00 40", true},
      {dtIA5String, "80", false},
      {dtNumericString, "31 20 32", true},
      {dtNumericString, "41", false},
      {dtVisibleString, "20 7E", true},
      {dtVisibleString, "1F", false},
      {dtUTF8String, "C0 80", false},        // overlong
      {dtUTF8String, "ED A0 80", false},     // surrogate
      {dtUTF8String, "F4 90 80 80", false},  // above 10FFFF
      {dtUTF8String, "E2 82", false},        // truncated
      {dtUTF8String, "F0 9F 98 80", true},
      {dtUTF8String, "EF BF BF", true},
      {dtBMPString, "DC 00", false},
      {dtBMPString, "FF FD", true},
      {dtTeletexString, "FF 00", true},  // no character-set test
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.Type) << " " << c.Content);
    EXPECT_EQ(TVantroCryptoASN1Reader::IsValidStringContent(c.Type, Hex(c.Content)), c.Valid);
  }
}

TEST(TVantroCryptoASN1Reader, TimesAreUtcTurnedLocal) {
  // With the local zone at UTC the result shows the same fields as the text, so the table needs no
  // offsets.
  TScopedTZ tz("UTC0");
  // Two-digit years are split at 50: 49 means 2049 and 50 means 1950. GeneralizedTime carries four
  // digits and needs no such rule.
  struct {
    TVantroCryptoASN1DataType Type;
    const char* Text;
    int Year, Month, Day, Hour, Minute, Second;
  } cases[] = {
      {dtUTCTime, "491231235959Z", 2049, 12, 31, 23, 59, 59},
      {dtUTCTime, "500101000000Z", 1950, 1, 1, 0, 0, 0},
      {dtUTCTime, "000229120000Z", 2000, 2, 29, 12, 0, 0},
      {dtGeneralizedTime, "20500101000000Z", 2050, 1, 1, 0, 0, 0},
      {dtGeneralizedTime, "99991231235959Z", 9999, 12, 31, 23, 59, 59},
      {dtGeneralizedTime, "00010101000000Z", 1, 1, 1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    // Ascii turns the text into the hex form that Element expects.
    const TDateTime v = TVantroCryptoASN1Reader::AsDateTime(nullptr, Element(c.Type, Ascii(c.Text)));
    EXPECT_EQ(v, EncodeDateTime(c.Year, c.Month, c.Day, c.Hour, c.Minute, c.Second));
  }
  // The length is judged first: a UTCTime needs 13 octets and a GeneralizedTime 15, and any other
  // length gives seCannotConvert. With the right length, a missing Z, a non-digit or a field out
  // of range gives seInvalidDataFormat.
  struct {
    TVantroCryptoASN1DataType Type;
    const char* Text;
    TVantroCryptoErrorCode Code;
  } bad[] = {
      {dtUTCTime, "4912312359Z", seCannotConvert},        // 11 octets
      {dtUTCTime, "491231235959+0100", seCannotConvert},  // offsets are not DER
      {dtGeneralizedTime, "20500101000000.5Z", seCannotConvert},
      {dtUTCTime, "4912312359590", seInvalidDataFormat},
      {dtUTCTime, "491331235959Z", seInvalidDataFormat},  // month 13
      {dtUTCTime, "490230000000Z", seInvalidDataFormat},  // 30 February
      {dtUTCTime, "491231240000Z", seInvalidDataFormat},  // hour 24
      {dtUTCTime, "491231235960Z", seInvalidDataFormat},  // second 60
      {dtUTCTime, "49123123595 Z", seInvalidDataFormat},
      {dtGeneralizedTime, "00000101000000Z", seInvalidDataFormat},  // year 0
      {dtInteger, "491231235959Z", seCannotConvert},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(CodeOf([&] { TVantroCryptoASN1Reader::AsDateTime(nullptr, Element(c.Type, Ascii(c.Text))); }),
              c.Code);
  }
  // An empty value gives 0 and does not raise, although its length is not 13 either.
  EXPECT_EQ(TVantroCryptoASN1Reader::AsDateTime(nullptr, Element(dtUTCTime, "")), 0);
}

TEST(TVantroCryptoASN1Reader, TimesFollowTheLocalZoneRules) {
  // Central European rules: +1 in winter, +2 in summer.
  TScopedTZ tz("CET-1CEST,M3.5.0,M10.5.0/3");
  // The offset is the one in force on the date being read, not the one of today: 12:00 UTC in
  // January is 13:00 local time.
  EXPECT_EQ(TVantroCryptoASN1Reader::AsDateTime(nullptr, Element(dtUTCTime, Ascii("260115120000Z"))),
            EncodeDateTime(2026, 1, 15, 13, 0, 0));
  EXPECT_EQ(TVantroCryptoASN1Reader::AsDateTime(nullptr, Element(dtUTCTime, Ascii("260715120000Z"))),
            EncodeDateTime(2026, 7, 15, 14, 0, 0));
  // The shift is carried through the whole date: 23:30 UTC on 31 December is 00:30 on 1 January of
  // the next year.
  EXPECT_EQ(
      TVantroCryptoASN1Reader::AsDateTime(nullptr, Element(dtGeneralizedTime, Ascii("20261231233000Z"))),
      EncodeDateTime(2027, 1, 1, 0, 30, 0));
}

TEST(TVantroCryptoASN1Reader, ReadContentChecksRanges) {
  TVantroCryptoLexemData d = Element(dtOctetString, "01 02 03");
  uint8_t buf[4] = {};
  // Arguments are the start within the content, the buffer and the count: two octets from index 1
  // give 02 and 03.
  TVantroCryptoASN1Reader::ReadContent(nullptr, d, 1, buf, 2);
  EXPECT_EQ(buf[0], 2);
  EXPECT_EQ(buf[1], 3);
  // The start is in range, but 2 + 2 goes past the three octets, so the sum has to be checked and
  // not just the start.
  EXPECT_EQ(CodeOf([&] { TVantroCryptoASN1Reader::ReadContent(nullptr, d, 2, buf, 2); }),
            seInvalidDataFormat);
  EXPECT_EQ(CodeOf([&] { TVantroCryptoASN1Reader::ReadContent(nullptr, d, -1, buf, 1); }),
            seInvalidDataFormat);
  // From the source when the value is not in memory yet.
  const TBytes source = Hex("AA 04 02 0B 0C");
  // Value stays empty, so the content comes from the source at Offset + HeaderLength = 1 + 2 = 3,
  // where 0B 0C begins.
  TVantroCryptoLexemData s;
  s.Offset = 1;
  s.HeaderLength = 2;
  s.Length = 2;
  s.DataType = dtOctetString;
  EXPECT_EQ(TVantroCryptoASN1Reader::AsBytes(&source, s), Hex("0B 0C"));
  // The range is measured against Length here too: 1 + 2 is more than the two octets of the
  // element.
  EXPECT_EQ(CodeOf([&] { TVantroCryptoASN1Reader::ReadContent(&source, s, 1, buf, 2); }),
            seInvalidDataFormat);
  // A negative length must be caught before it is turned into an unsigned size, where it would
  // become huge.
  s.Length = -1;
  EXPECT_EQ(MessageOf([&] { TVantroCryptoASN1Reader::AsBytes(&source, s); }),
            "ASN.1 value is too large for this platform");
  s.Length = 2;
  // Offset + HeaderLength would exceed the largest 64-bit value, so the sum has to be checked
  // without computing it in a form that overflows.
  s.Offset = INT64_MAX - 1;
  EXPECT_EQ(MessageOf([&] { TVantroCryptoASN1Reader::AsBytes(&source, s); }),
            "ASN.1 data size exceeds the supported range");
}

TEST(TVantroCryptoAsn1Document, DocumentsMayBeOpenedFromSeveralThreadsAtOnce) {
  // The compiled schemas are shared; each document works on its own copy of the tree.
  FreeCompiledSchemas();
  // With the compiled schemas just released, the first documents opened by the threads also
  // compete to compile them again.
  std::vector<std::thread> threads;
  // Atomic because the threads increment it without a lock.
  std::atomic<int> good{0};
  for (int t = 0; t < 8; ++t) {
    // t is captured by value, as the loop variable changes while the threads run; good is shared
    // by reference and outlives them because of the joins below.
    threads.emplace_back([&good, t] {
      for (int i = 0; i < 50; ++i) {
        // Neighbouring threads and rounds use different formats, so both schemas are in use at
        // once. The same octets fit both, as each is a sequence of two integers.
        const TVantroCryptoAsn1Format f = (t + i) % 2 ? afEcSignature : afRsaPublicKey;
        TVantroCryptoAsn1Document doc(f, Hex("30 06 02 01 05 02 01 07"));
        // Both names stand for the second integer, 07. A tree shared between documents could show
        // up here as a wrong or missing value.
        if (doc.GetUnsignedInteger(f == afEcSignature ? "S" : "PubExp") == Hex("07")) ++good;
      }
    });
  }
  // All threads have to be joined before the count is read, and before the vector is destroyed,
  // since destroying a joinable thread ends the program.
  for (std::thread& t : threads) t.join();
  // 8 threads with 50 documents each.
  EXPECT_EQ(good, 400);
}
