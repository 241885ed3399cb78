// What a word of text costs the engine: heap bytes counted through the allocator (counting_new.h) for pages
// of many words, built, styled and laid out on the fixed-advance fake host.
#include "render/view/document.h"
#include "tests/support/alloc/counting_new.h"
#include "tests/support/engine/fake_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace {

// Heap bytes a document of Html holds once built (tree, styles, render tree) and, in Laid, once laid out
// at 800 px as well.
struct THeld {
  int64_t Built = 0;
  int64_t Laid = 0;
};

THeld HeldBy(const std::string& Html, TFakeHost& Host) {
  const int64_t before = LiveHeapBytes();
  std::unique_ptr<TLumoraDocument> doc = TLumoraDocument::CreateFromString(Html, &Host, std::nullopt, "");
  THeld held;
  held.Built = LiveHeapBytes() - before;
  doc->Render(800);
  held.Laid = LiveHeapBytes() - before;
  return held;
}

}  // namespace

TEST(TLumoraDocumentMemory, AWordCostsBytesNotKilobytes) {
  // Each page holds Words words (each with the white-space run after it); the cost per word is the
  // difference between a large and a small page, so that sheets, fonts and the page's frame cancel out.
  const struct {
    const char* Name;
    const char* Before;  // page text before the words
    const char* Word;    // one word and its space
    const char* After;
  } cases[] = {
      {"words of one paragraph", "<p>", "word ", "</p>"},
      // Longer than a short string keeps inline: the text itself is on the heap.
      {"long words", "<p>", "internationalisation ", "</p>"},
      {"preformatted words", "<pre>", "word\t", "</pre>"},
      {"transformed words", "<p style='text-transform:uppercase'>", "word ", "</p>"},
  };
  constexpr int kSmall = 1000, kLarge = 11000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TFakeHost host;
    auto page = [&](int Words) {
      std::string html = std::string("<!DOCTYPE html><html><body>") + c.Before;
      for (int i = 0; i < Words; ++i) html += c.Word;
      return html + c.After + "</body></html>";
    };
    const THeld small = HeldBy(page(kSmall), host), large = HeldBy(page(kLarge), host);
    const double built = static_cast<double>(large.Built - small.Built) / (kLarge - kSmall);
    const double laid = static_cast<double>(large.Laid - small.Laid) / (kLarge - kSmall);
    RecordProperty(std::string(c.Name) + " built", std::to_string(built));
    RecordProperty(std::string(c.Name) + " laid out", std::to_string(laid));
    // About 800 bytes built and 950 laid out today, mostly the two runs and their two render items. A full
    // computed-style record is over 2 KB: a word and its space must not carry one each (5.6 KB then).
    EXPECT_GT(built, 0);
    EXPECT_LT(built, 1500);
    EXPECT_LT(laid, 2000);
  }
}

TEST(TLumoraDocumentMemory, ElementsStyledAlikeShareOneStyleRecord) {
  // Spans (each with a word and the space after it) and list items styled alike read one computed-style
  // record: one of over 2 KB per element would more than double what each costs.
  const struct {
    const char* Name;
    const char* Before;
    const char* Element;
    const char* After;
  } cases[] = {
      {"spans", "<p>", "<span>word</span> ", "</p>"},
      {"classed spans", "<style>.w{color:green}</style><p>", "<span class=w>word</span> ", "</p>"},
      {"list items", "<ul>", "<li>item</li>", "</ul>"},
  };
  constexpr int kSmall = 1000, kLarge = 11000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TFakeHost host;
    auto page = [&](int Elements) {
      std::string html = std::string("<!DOCTYPE html><html><body>") + c.Before;
      for (int i = 0; i < Elements; ++i) html += c.Element;
      return html + c.After + "</body></html>";
    };
    const THeld small = HeldBy(page(kSmall), host), large = HeldBy(page(kLarge), host);
    const double built = static_cast<double>(large.Built - small.Built) / (kLarge - kSmall);
    const double laid = static_cast<double>(large.Laid - small.Laid) / (kLarge - kSmall);
    RecordProperty(std::string(c.Name) + " built", std::to_string(built));
    RecordProperty(std::string(c.Name) + " laid out", std::to_string(laid));
    // About 1,400 to 2,100 bytes built and 300 more laid out today; over 3,600 with a record each.
    EXPECT_GT(built, 0);
    EXPECT_LT(built, 3000);
    EXPECT_LT(laid, 3500);
    // However many elements, the page holds a handful of distinct records.
    std::unique_ptr<TLumoraDocument> doc =
        TLumoraDocument::CreateFromString(page(kLarge), &host, std::nullopt, "");
    EXPECT_LT(doc->StyleRecordCount(), 20u);
  }
}
