// The compact text of a text run: source and display text survive every form and size.
#include "render/dom/internal/run_text.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

TEST(TLumoraRunText, KeepsSourceAndDisplayTextOfEverySize) {
  const struct {
    const char* Name;
    size_t Size;
  } cases[] = {
      {"empty", 0},
      {"one byte", 1},
      {"longest kept in place", 11},
      {"shortest on the heap", 12},
      {"long word", 20},
      // The largest size kept beside the block's address, and the smallest kept in the block itself.
      {"largest size in the run", (size_t{1} << 24) - 1},
      {"size in the block", size_t{1} << 24},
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
