// The compact text of a text run: source and display text survive every form and size.
#include "render/dom/internal/run_text.h"

#include "render/dom/document_base.h"
#include "render/dom/text_element.h"
#include "render/graphics/encoding.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

TEST(TLumoraRunText, KeepsSourceAndDisplayTextOfEverySize) {
  const struct {
    const char* Name;
    size_t Size;
  } cases[] = {
      {"empty", 0},
      {"one byte", 1},
      {"longest kept in place", 7},
      {"shortest on the heap", 8},
      {"eleven bytes", 11},
      {"twelve bytes", 12},
      {"long word", 20},
      // Sizes around 2^24, past any size a few bytes beside an address could hold.
      {"just under 16 MiB", (size_t{1} << 24) - 1},
      {"16 MiB", size_t{1} << 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Every byte value, NUL included, so that no padding or size byte can pass for text.
    std::string source(c.Size, '\0');
    for (size_t i = 0; i < c.Size; ++i) source[i] = static_cast<char>(i * 7 + 3);
    TLumoraRunText text(source);
    EXPECT_TRUE(text.View() == source);
    EXPECT_EQ(text.size(), c.Size);
    EXPECT_FALSE(text.HasDisplay());
    EXPECT_TRUE(text.Display().empty());

    for (const std::string& display : {std::string("SHOWN"), std::string(), source + source}) {
      text.SetDisplay(display);
      EXPECT_TRUE(text.HasDisplay());
      EXPECT_TRUE(text.Display() == display);
      EXPECT_TRUE(text.View() == source);
    }
    text.ClearDisplay();
    EXPECT_FALSE(text.HasDisplay());
    EXPECT_TRUE(text.Display().empty());
    EXPECT_TRUE(text.View() == source);
  }
}

// A run keeps no record of used selectors or counters: it answers null and ignores a counter set on it,
// while its text and break classes stay what they were made from.
TEST(TLumoraElText, KeepsNoCountersOrSelectors) {
  TLumoraDocumentBase doc(nullptr);
  const struct {
    const char* Text;
    uint8_t First, Last;  // break classes
  } cases[] = {
      {"", 0, 0},
      {"word", static_cast<uint8_t>(TextBreakClass('w')), static_cast<uint8_t>(TextBreakClass('d'))},
      {"(quickly)", static_cast<uint8_t>(TextBreakClass('(')), static_cast<uint8_t>(TextBreakClass(')'))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    auto* run = static_cast<TLumoraElText*>(doc.AddElement(std::make_unique<TLumoraElText>(&doc, c.Text)));
    run->SetCounter(1, 5);
    run->IncrementCounter(2, 1);  // no parent: instantiated on the run itself, which keeps none
    EXPECT_EQ(run->GetCounters(), nullptr);
    EXPECT_EQ(run->GetUsedSelectors(), nullptr);
    run->FreeCounters();
    run->FreeUsedSelectors();
    EXPECT_EQ(run->SourceText(), c.Text);
    EXPECT_EQ(run->GetText(), c.Text);
    EXPECT_FALSE(run->UseDisplayText());
    EXPECT_EQ(run->FirstBreakClass(), c.First);
    EXPECT_EQ(run->LastBreakClass(), c.Last);
  }
}
