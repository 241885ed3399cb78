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

constexpr int kSmall = 1000, kLarge = 11000;

// A page of Count copies of Item, with Before and After around them.
std::string RepeatedPage(const char* Before, const char* Item, int Count, const char* After) {
  std::string html = std::string("<!DOCTYPE html><html><body>") + Before;
  for (int i = 0; i < Count; ++i) html += Item;
  return html + After + "</body></html>";
}

// The heap bytes one more Item costs once built and once laid out: the difference between pages of kLarge
// and kSmall items, so that sheets, fonts and the page's frame cancel out. A first page warms the host up
// (what it keeps once, such as measured fonts, would otherwise land in the small page and make each item look
// cheaper than it is). Recorded as test properties.
struct TCost {
  double Built = 0;
  double Laid = 0;
};

TCost CostPerItem(const std::string& Name, const char* Before, const char* Item, const char* After) {
  TFakeHost host;
  HeldBy(RepeatedPage(Before, Item, kSmall, After), host);  // warms the host up
  const THeld small = HeldBy(RepeatedPage(Before, Item, kSmall, After), host);
  const THeld large = HeldBy(RepeatedPage(Before, Item, kLarge, After), host);
  TCost cost;
  cost.Built = static_cast<double>(large.Built - small.Built) / (kLarge - kSmall);
  cost.Laid = static_cast<double>(large.Laid - small.Laid) / (kLarge - kSmall);
  ::testing::Test::RecordProperty(Name + " built", std::to_string(cost.Built));
  ::testing::Test::RecordProperty(Name + " laid out", std::to_string(cost.Laid));
  return cost;
}

}  // namespace

TEST(TLumoraDocumentMemory, AWordCostsBytesNotKilobytes) {
  // Each word comes with the white-space run after it.
  const struct {
    const char* Name;
    const char* Before;  // page text before the words
    const char* Word;    // one word and its space
    const char* After;
    double Bound;  // bytes, built or laid out
  } cases[] = {
      {"words of one paragraph", "<p>", "word ", "</p>", 280},
      // Longer than a run keeps in place: the text and its size are on the heap (a 40-byte block).
      {"long words", "<p>", "internationalisation ", "</p>", 320},
      // A tab is shown as spaces, a transformed word in capitals: the run keeps a display text on the heap
      // (a 24-byte block).
      {"preformatted words", "<pre>", "word\t", "</pre>", 305},
      {"transformed words", "<p style='text-transform:uppercase'>", "word ", "</p>", 305},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto [built, laid] = CostPerItem(c.Name, c.Before, c.Word, c.After);
    // 272 bytes here for a short word, built or laid out, and that plus the block for one kept on the heap
    // (312 and 296): each of the two runs (the word and its space) is an element of 56 bytes (its links,
    // style record and render-item pointers, registry slot and flags, its width, and 8 bytes of text: up
    // to 7 in place, else the block's address) and a render item of 56 (element, parent, box and flags: a
    // leaf's children, edges and layout caches are one null pointer), with the three pointers that list
    // it (the registry, the parent's children, the parent item's children). A leaf holds no counters or
    // used selectors, and the layout keeps neither line items nor lines. Either record 16 bytes larger
    // goes over the bounds, as does a full computed-style record (over 2 KB) for a word or its space.
    EXPECT_GT(built, 0);
    EXPECT_LT(built, c.Bound);
    EXPECT_LT(laid, c.Bound);
    // Laying out adds next to nothing per word: a word that kept a line item, box edges or a child list
    // after layout would cost tens of bytes more.
    EXPECT_LT(laid - built, 16);
  }
}

TEST(TLumoraDocumentMemory, ElementsStyledAlikeShareOneStyleRecord) {
  // Spans (each with a word and the space after it) and list items styled alike read one computed-style
  // record and one declaration block: a record of over 2 KB per element would more than double what each
  // costs.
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto [built, laid] = CostPerItem(c.Name, c.Before, c.Element, c.After);
    // About 800 to 1,100 bytes built and up to 30 more laid out here; about 150 more each with a
    // declaration block of its own (the counts below catch that), over 3,400 with a computed-style record
    // each. The bounds leave about a quarter for another allocator or library.
    EXPECT_GT(built, 0);
    EXPECT_LT(built, 1370);
    EXPECT_LT(laid, 1400);
    // However many elements, the page holds a handful of distinct records and declaration blocks.
    TFakeHost host;
    std::unique_ptr<TLumoraDocument> doc = TLumoraDocument::CreateFromString(
        RepeatedPage(c.Before, c.Element, kLarge, c.After), &host, std::nullopt, "");
    EXPECT_LT(doc->StyleRecordCount(), 20u);
    EXPECT_LT(doc->DeclarationBlockCount(), 20u);
  }
}
