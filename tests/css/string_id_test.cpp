// Tests of the interned-name table.
#include "render/css/string_id.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// The identifier the next new name will get (interning a probe name uses one up).
int32_t NextIdAfterProbe(const char* Probe) { return InternStringId(Probe) + 1; }

TEST(TLumoraStringId, FixedNamesRoundTrip) {
  std::set<std::string> seen;
  for (int32_t id = 0; id < kFixedStringIdCount; ++id) {
    SCOPED_TRACE(id);
    const std::string& name = StringIdToName(id);
    EXPECT_EQ(name, StringIdEnumName(id));
    EXPECT_EQ(NameToStringId(name), id);
    EXPECT_EQ(InternStringId(name), id);
    EXPECT_TRUE(seen.insert(name).second) << "duplicate " << name;
  }
  EXPECT_EQ(StringIdEnumName(-1), "");
  EXPECT_EQ(StringIdEnumName(kFixedStringIdCount), "");
}

TEST(TLumoraStringId, DerivedNamesAtTheRangeEdges) {
  const struct {
    int32_t Id;
    const char* Name;
  } cases[] = {
      {lsid_a, "a"},
      {37, "div"},
      {lsid_annotation_xml, "annotation-xml"},      // 151
      {lsid__tag_before, "-tag-before"},            // 152: two underscores give a leading hyphen
      {lsid__tag_after, "-tag-after"},              // 153
      {lsid_before, "before"},                      // 154
      {lsid_root, "root"},                          // 156
      {lsid_empty, "empty"},                        // 177
      {lsid_background, "background"},              // 178
      {lsid_background_color, "background-color"},  // 179
      {lsid__lumora_border_spacing_x, "-lumora-border-spacing-x"},
      {lsid_color, "color"},                                        // 268
      {lsid_counter_increment, "counter-increment"},                // 338
      {lsid_deg, "deg"},                                            // 339
      {lsid_initial, "initial"},                                    // 343
      {lsid_repeating_conic_gradient, "repeating-conic-gradient"},  // 351
      {lsid_charset, "charset"},                                    // 352
      {lsid_supports, "supports"},                                  // 357
      {lsid_and, "and"},                                            // 358
      {lsid_monochrome, "monochrome"},                              // 380
  };
  EXPECT_EQ(lsid_annotation_xml, 151);
  EXPECT_EQ(lsid_background, 178);
  EXPECT_EQ(lsid_color, 268);
  EXPECT_EQ(lsid_counter_increment, 338);
  EXPECT_EQ(lsid_charset, 352);
  EXPECT_EQ(lsid_and, 358);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(StringIdToName(c.Id), c.Name);
    EXPECT_EQ(NameToStringId(c.Name), c.Id);
  }
}

TEST(TLumoraStringId, EmptyAndStarFollowTheFixedNames) {
  EXPECT_EQ(EmptyStringId(), 381);
  EXPECT_EQ(StarStringId(), 382);
  EXPECT_EQ(StringIdToName(EmptyStringId()), "");
  EXPECT_EQ(StringIdToName(StarStringId()), "*");
  EXPECT_EQ(NameToStringId(""), EmptyStringId());
  EXPECT_EQ(NameToStringId("*"), StarStringId());
}

TEST(TLumoraStringId, CaseRules) {
  EXPECT_EQ(NameToStringId("DIV"), lsid_div);
  EXPECT_EQ(NameToStringId("div"), lsid_div);
  const int32_t exact = InternStringId("Div");
  EXPECT_GT(exact, StarStringId());
  EXPECT_NE(exact, lsid_div);
  EXPECT_EQ(StringIdToName(exact), "Div");
  EXPECT_EQ(InternStringId("Div"), exact);

  // Custom property names keep their case; "--" alone is an ordinary (already lower-case) name.
  const int32_t custom = NameToStringId("--Main-Color");
  EXPECT_EQ(StringIdToName(custom), "--Main-Color");
  EXPECT_NE(NameToStringId("--main-color"), custom);
  const int32_t dashes = NameToStringId("--");
  EXPECT_GT(dashes, StarStringId());
  EXPECT_EQ(StringIdToName(dashes), "--");

  // Only A-Z are folded: "Ä" (C3 84) stays as written while the ASCII letters around it are lowered.
  const int32_t umlaut = NameToStringId("X\xC3\x84Y");
  EXPECT_EQ(StringIdToName(umlaut), "x\xC3\x84y");
  EXPECT_NE(NameToStringId("x\xC3\xA4y"), umlaut);
}

TEST(TLumoraStringId, NewNamesGetTheNextIdentifier) {
  const int32_t a = InternStringId("string-id-test-new-a");
  const int32_t b = InternStringId("string-id-test-new-b");
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(InternStringId("string-id-test-new-a"), a);
  EXPECT_EQ(StringIdToName(b), "string-id-test-new-b");
  EXPECT_EQ(StringIdToName(b + 1), "");  // not handed out yet
  EXPECT_EQ(StringIdToName(-1), "");
}

TEST(TLumoraStringId, IsPropertyNameInternsNothing) {
  const struct {
    const char* Name;
    bool Expected;
  } cases[] = {
      {"COLOR", true},              // 268 after lowering
      {"counter-increment", true},  // 338, the last property
      {"background", true},         // 178, the first property
      {"--x", true},                // a custom property
      {"colour", false},            // unknown: not added
      {"deg", false},               // 339, just past the properties
      {"empty", false},             // 177, just before them
      {"--", false},                // too short to be a custom property
      {"", false},
  };
  const int32_t before = NextIdAfterProbe("string-id-test-probe-1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(IsPropertyName(c.Name), c.Expected);
  }
  EXPECT_EQ(InternStringId("string-id-test-probe-2"), before);
}

// A name first met while a document lives goes when the last document goes, and its identifier never comes
// back; names met with no document alive, or inside a lasting scope, stay.
TEST(TLumoraStringId, DocumentNamesGoWithTheLastDocument) {
  const int32_t before = InternStringId("string-id-test-doc-before");
  RetainDocumentStringIds();
  RetainDocumentStringIds();  // two documents
  const int32_t page = InternStringId("string-id-test-doc-page");
  const int32_t pinned = InternStringId("string-id-test-doc-pinned");
  int32_t lasting = 0;
  {
    TLumoraLastingStringIds scope;
    lasting = InternStringId("string-id-test-doc-lasting");
    EXPECT_EQ(InternStringId("string-id-test-doc-pinned"), pinned);  // asked for again: now it lasts
  }
  EXPECT_GE(page, kFirstDocumentStringId);
  EXPECT_LT(lasting, kFirstDocumentStringId);
  EXPECT_EQ(DocumentStringIdCount(), 1u);  // the page's name; the pinned one lasts
  EXPECT_EQ(InternStringId("string-id-test-doc-before"), before);
  ReleaseDocumentStringIds();
  EXPECT_EQ(StringIdToName(page), "string-id-test-doc-page");  // one document still lives
  ReleaseDocumentStringIds();
  EXPECT_EQ(DocumentStringIdCount(), 0u);
  const struct {
    int32_t Id;
    const char* Name;  // what the identifier names now
  } cases[] = {
      {before, "string-id-test-doc-before"},
      {page, ""},  // gone with the last document
      {pinned, "string-id-test-doc-pinned"},
      {lasting, "string-id-test-doc-lasting"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Id);
    EXPECT_EQ(StringIdToName(c.Id), c.Name);
  }
  // Met again with no document alive: a lasting name with a new identifier, never the old one.
  const int32_t again = InternStringId("string-id-test-doc-page");
  EXPECT_NE(again, page);
  EXPECT_LT(again, kFirstDocumentStringId);
  ReleaseDocumentStringIds();  // one release too many changes nothing
  EXPECT_EQ(StringIdToName(again), "string-id-test-doc-page");
}

}  // namespace
