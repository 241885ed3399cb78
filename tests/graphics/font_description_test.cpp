// Tests for font descriptions, their cache keys and family resolution.
#include "render/graphics/font_description.h"

#include "tests/support/engine/font_key_changes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <vector>

TEST(TLumoraFontDescription, CacheKey) {
  TLumoraFontDescription d;
  // Set before Init so that the w=400 in the key proves Init overwrites old values and does not
  // merely rely on a fresh object.
  d.Weight = 1;
  TLumoraFontDescription::Init(d);
  d.Family = "Arial";
  d.Size = 13;
  // The key is compared as exact text: a whole size has no decimal point, and the initial emphasis
  // colour takes eight hex digits where the red one below takes six.
  EXPECT_EQ(TLumoraFontDescription::CacheKey(d), "Arial:sz=13:st=0:va=0:w=400:ephs=:ephc=000000FF:ephp=0");
  d.Size = 13.5f;
  d.Style = 1;
  d.Variant = 1;
  d.Weight = 700;
  d.EmphasisStyle = "dot";
  d.EmphasisColor = TLumoraWebColor::Create(255, 0, 0, 0);
  d.EmphasisPosition = 2;
  EXPECT_EQ(TLumoraFontDescription::CacheKey(d), "Arial:sz=13.5:st=1:va=1:w=700:ephs=dot:ephc=FF0000:ephp=2");
  // The decoration fields are not part of the key, so descriptions that differ only there share
  // one cache key.
  TLumoraFontDescription e = d;
  e.DecorationLine = 3;
  e.DecorationColor = TLumoraWebColor::White();
  EXPECT_EQ(TLumoraFontDescription::CacheKey(e), TLumoraFontDescription::CacheKey(d));
}

// SameKey answers as comparing the two keys would, for a change of every field, and for the changes that sit
// at the edge of how a key is written (the next float, negative zero, an alpha step, the current-colour
// mark).
TEST(TLumoraFontDescription, SameKeyAgreesWithCacheKey) {
  TLumoraFontDescription base;
  base.Family = "Arial";
  base.Size = 13;
  std::vector<TFontKeyChange> cases = FontKeyChanges();
  const std::vector<TFontKeyChange> edges = {
      {"nothing", [](TLumoraFontDescription&) {}},
      {"next size", [](TLumoraFontDescription& D) { D.Size = std::nextafter(13.0f, 14.0f); }},
      {"negative zero", [](TLumoraFontDescription& D) { D.Size = -0.0f; }},
      {"weight by one", [](TLumoraFontDescription& D) { D.Weight = 401; }},
      {"emphasis alpha",
       [](TLumoraFontDescription& D) { D.EmphasisColor = TLumoraWebColor::Create(0, 0, 0, 254); }},
      {"emphasis current colour", [](TLumoraFontDescription& D) { D.EmphasisColor.IsCurrentColor = false; }},
      {"decoration",
       [](TLumoraFontDescription& D) {
         // None of these three fields is written to the key, so both sides of the comparison must
         // report equality.
         D.DecorationLine = 1;
         D.DecorationStyle = 2;
         D.DecorationColor = TLumoraWebColor::White();
       }},
  };
  cases.insert(cases.end(), edges.begin(), edges.end());
  for (const auto& [name, change] : cases) {
    SCOPED_TRACE(name);
    // Each case starts from a fresh copy of base, so changes do not add up.
    TLumoraFontDescription changed = base;
    change(changed);
    // The expected answer is computed from the two keys and not listed per case. A change to how
    // CacheKey writes a field therefore has to be matched in SameKey.
    EXPECT_EQ(TLumoraFontDescription::SameKey(base, changed),
              TLumoraFontDescription::CacheKey(base) == TLumoraFontDescription::CacheKey(changed));
  }
}

// The list is tried from left to right, and each item goes through its mappings before the next is
// considered: "Helvetica, Verdana" gives Arial although Verdana is installed. With no match the
// fallbacks apply, and with nothing installed the answer is still "Arial".
TEST(ResolveFontFamily, FollowsTheListAndTheMaps) {
  struct TCase {
    const char* List;
    // Matched exactly, including case, so the "SANS-SERIF" row shows that the resolver itself
    // ignores case in generic names.
    std::set<std::string> Installed;
    const char* Want;
  } cases[] = {
      {"'Segoe UI', sans-serif", {"Segoe UI"}, "Segoe UI"},
      {"Helvetica, Arial", {"Arial", "Helvetica Neue"}, "Arial"},  // legacy map before the next item
      {"Helvetica, Verdana", {"Arial", "Verdana"}, "Arial"},
      {"SANS-SERIF", {"Segoe UI"}, "Segoe UI"},
      {"System-UI", {"Segoe UI"}, "Segoe UI"},
      {"", {"Segoe UI", "Arial"}, "Segoe UI"},
      {"Nope, Nada", {"Arial"}, "Arial"},
      {"Nope", {}, "Arial"},
      {"\"Courier\"", {"Courier New"}, "Courier New"},
      {" monospace ", {"Consolas"}, "Consolas"},
      // This system's stand-ins for faces found elsewhere.
      {"sans-serif", {"DejaVu Sans", "Liberation Sans"}, "DejaVu Sans"},
      {"Arial", {"DejaVu Sans", "Liberation Sans"}, "Liberation Sans"},
      {"serif", {"DejaVu Serif", "Liberation Serif"}, "Liberation Serif"},
      {"monospace", {"DejaVu Sans Mono", "Liberation Mono"}, "DejaVu Sans Mono"},
      {"Courier", {"Liberation Mono"}, "Liberation Mono"},
      {"Unknown", {"DejaVu Sans"}, "DejaVu Sans"},
      {"My Font, serif", {"My Font", "Liberation Serif"}, "My Font"},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.List);
    // Availability comes from the case's own set, so the result does not depend on the fonts of
    // the machine running the test.
    EXPECT_EQ(ResolveFontFamily(t.List, [&](const std::string& f) { return t.Installed.count(f) > 0; }),
              t.Want);
  }
  EXPECT_EQ(MapGenericFontFamily("Fantasy"), "Impact");
  // The two maps report a miss differently: the generic one returns its input, the legacy one an
  // empty string.
  EXPECT_EQ(MapGenericFontFamily("My Face"), "My Face");
  EXPECT_EQ(MapLegacyFontFamily("MS Sans Serif"), "Microsoft Sans Serif");
  EXPECT_EQ(MapLegacyFontFamily("Arial"), "");
}

// Only the first item of the list counts, after trimming spaces and quotes and ignoring case, and
// it must match as a whole. That is why "monospaced" and "Consolas, monospace" both fail.
TEST(IsMonospaceFamily, Cases) {
  EXPECT_TRUE(IsMonospaceFamily("  'monospace', serif"));
  EXPECT_TRUE(IsMonospaceFamily("MONOSPACE"));
  EXPECT_FALSE(IsMonospaceFamily("monospaced"));
  EXPECT_FALSE(IsMonospaceFamily("Consolas, monospace"));
  EXPECT_FALSE(IsMonospaceFamily(""));
}
