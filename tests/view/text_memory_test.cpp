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
    // About 600 bytes built and 690 to 730 laid out today: each of the two runs (the word and its space) is
    // an element of 120 bytes, a render item of 136 and a line-box item, with the pointers that list them.
    // A full computed-style record is over 2 KB: a word and its space must not carry one each (5.6 KB then).
    EXPECT_GT(built, 0);
    EXPECT_LT(built, 700);
    EXPECT_LT(laid, 850);
  }
}
