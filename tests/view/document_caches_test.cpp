// What one document leaves behind in the process once it is gone: the names it brought, the widths and
// fonts it measured, counted in entries and in heap blocks (counting_new.h), never in time.
#include "render/css/string_id.h"
#include "render/graphics/engine.h"
#include "render/view/document.h"
#include "tests/support/alloc/counting_new.h"
#include "tests/support/test_fonts.h"
#include "tests/view/element_lookup.h"
#include "tests/view/native_test_host.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

namespace {

// A page of its own: words, class and id values, an unknown tag, an attribute and a custom property no other
// page uses, in one font.
std::string Page(int N) {
  const std::string n = std::to_string(N);
  std::string html = "<!DOCTYPE html><style>.cls-" + n + " { --prop-" + n +
                     ": 1 } body { font: 16px 'DejaVu Sans' }</style><body><div class=cls-" + n + " id=id-" +
                     n + " data-attr-" + n + "=x><tag-" + n + ">";
  for (int i = 0; i < 200; ++i) html += "w" + n + "x" + std::to_string(i) + " ";
  return html + "</tag-" + n + "><table><tr><td>cell " + n + "</table></div>";
}

void RenderAndDrop(const std::string& Html, TLumoraContainer& Host) {
  std::unique_ptr<TLumoraDocument> doc = TLumoraDocument::CreateFromString(Html, &Host, std::nullopt, "");
  for (float width : {800.0f, 37.0f}) doc->Render(width);
}

// Once the first page has warmed the process up, a page with words and names of its own, and the same page
// again, leave no heap block behind: the names go with the last document, and the width cache has room.
TEST(TLumoraDocumentCaches, APageLeavesNothingBehind) {
  if (!TestFontsError().empty()) GTEST_SKIP() << TestFontsError();
  const std::unique_ptr<TLumoraCanvas> canvas = CreateDefaultCanvas();
  TTestNativeContainer host(canvas.get());
  ASSERT_EQ(DocumentStringIdCount(), 0u);
  RenderAndDrop(Page(0), host);
  RenderAndDrop(Page(0), host);
  EXPECT_EQ(DocumentStringIdCount(), 0u);
  // Counted without a trace or a failure message in between: both take heap blocks of their own.
  const int pages[] = {1, 2, 2, 3};
  int64_t names[std::size(pages)] = {}, namesAfter[std::size(pages)] = {}, left[std::size(pages)] = {},
          bytes[std::size(pages)] = {};
  const int64_t blocks = LiveHeapBlocks();
  for (size_t i = 0; i < std::size(pages); ++i) {
    {
      std::unique_ptr<TLumoraDocument> doc =
          TLumoraDocument::CreateFromString(Page(pages[i]), &host, std::nullopt, "");
      names[i] = static_cast<int64_t>(DocumentStringIdCount());
    }
    namesAfter[i] = static_cast<int64_t>(DocumentStringIdCount());
    RenderAndDrop(Page(pages[i]), host);
    left[i] = LiveHeapBlocks() - blocks;
    bytes[i] = LiveHeapBytes();
  }
  // The same page again grows nothing either, not even inside blocks already held (a cache's buffer).
  EXPECT_EQ(bytes[2], bytes[1]);
  for (size_t i = 0; i < std::size(pages); ++i) {
    SCOPED_TRACE(pages[i]);
    EXPECT_GE(names[i], 4);  // the class, id, tag and attribute names at least
    EXPECT_EQ(namesAfter[i], 0);
    EXPECT_EQ(left[i], 0);
  }
}

// Pages with more words and fonts than the caches hold: the width cache and the idle font pool stay at their
// bounds and the widths stay right.
TEST(TLumoraDocumentCaches, ManyWordsAndFontsStayBounded) {
  if (!TestFontsError().empty()) GTEST_SKIP() << TestFontsError();
  const std::unique_ptr<TLumoraCanvas> canvas = CreateDefaultCanvas();
  TTestNativeContainer host(canvas.get());
  std::string words = "<body style=\"font: 16px 'DejaVu Sans'\"><p id=p>";
  for (int i = 0; i < 6000; ++i) words += "word" + std::to_string(i) + " ";
  std::unique_ptr<TLumoraDocument> doc = TLumoraDocument::CreateFromString(words, &host, std::nullopt, "");
  doc->Render(800);
  TLumoraFontHandle font = ById(*doc, "p")->GetComputedCss().Font;
  ASSERT_NE(font, nullptr);
  EXPECT_LE(canvas->TextWidthCacheSize(font), TLumoraTextWidthCache::kMaxEntries);
  EXPECT_GT(canvas->TextWidthCacheSize(font), 0u);
  EXPECT_FLOAT_EQ(canvas->CachedTextWidth(font, "word5999"), canvas->MeasureText("word5999", font));
  EXPECT_FLOAT_EQ(canvas->CachedTextWidth(font, "word1"), canvas->MeasureText("word1", font));
  doc.reset();

  std::string sizes = "<body>";
  for (int i = 0; i < 80; ++i) sizes += "<p style='font-size:" + std::to_string(8 + i) + "px'>x</p>";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    RenderAndDrop(sizes, host);
    EXPECT_EQ(canvas->IdleFontCount(), TLumoraCanvas::kMaxIdleFonts);
    EXPECT_EQ(canvas->PooledFontCount(), TLumoraCanvas::kMaxIdleFonts);
  }
}

// A name the master sheet shares with a page that was already open when the sheet was parsed lasts with the
// sheet: a later page with that class still gets the sheet's rule once both earlier pages are gone.
TEST(TLumoraDocumentCaches, MasterSheetNamesOutliveThePagesAroundThem) {
  const std::unique_ptr<TLumoraCanvas> canvas = CreateDefaultCanvas();
  TTestNativeContainer host(canvas.get());
  const char* master = "html,body,p{display:block} .master-cache-test{display:none}";
  const char* page = "<p id=p class=master-cache-test>x</p>";
  auto first = TLumoraDocument::CreateFromString(page, &host, std::nullopt, "");  // brings the name first
  auto second = TLumoraDocument::CreateFromString(page, &host, master, "");
  EXPECT_EQ(ById(*second, "p")->GetComputedCss().Display, ldNone);
  first.reset();
  second.reset();
  EXPECT_EQ(DocumentStringIdCount(), 0u);
  auto third = TLumoraDocument::CreateFromString(page, &host, master, "");
  EXPECT_EQ(ById(*third, "p")->GetComputedCss().Display, ldNone);
}

}  // namespace
