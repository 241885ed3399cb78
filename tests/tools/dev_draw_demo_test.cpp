// pulsarin-dev draw-demo writes a sheet a person can look at: a real PNG with the expected shapes in place.
#include "tests/support/image_compare.h"
#include "tests/support/net_support.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(DevDrawDemo, WritesTheSheet) {
  // Under the address sanitizer the child's leak check would report fontconfig's own leak while it parses the
  // system font configuration; the program's leaks are checked by the graphics tests, which pin the fonts.
  const char* old = std::getenv("ASAN_OPTIONS");
  const std::string saved = old ? old : "";
  TScopedEnv asan("ASAN_OPTIONS", saved.empty() ? std::string("detect_leaks=0") : saved + ":detect_leaks=0");
  TTempDir dir;
  const std::string out = dir.File("sheet.png");
  std::string log;
  ASSERT_EQ(RunProgram({BinaryDir() + "/tools/pulsarin-dev", "draw-demo", out}, &log), 0) << log;
  TTestImage img;
  std::string err;
  ASSERT_TRUE(ReadPng(out, img, err)) << err;
  EXPECT_EQ(img.Width, 1200);
  EXPECT_EQ(img.Height, 790);
  const uint8_t* blue = img.Pixel(70, 50);  // the first filled rectangle
  EXPECT_EQ(blue[0], 30);
  EXPECT_EQ(blue[1], 144);
  EXPECT_EQ(blue[2], 255);
  const uint8_t* white = img.Pixel(5, 5);
  EXPECT_EQ(white[0], 255);
  EXPECT_EQ(white[3], 255);
  EXPECT_EQ(RunProgram({BinaryDir() + "/tools/pulsarin-dev", "draw-demo"}), 2);
}
