// pulsarin-dev draw-demo writes a sheet a person can look at: a real PNG with the expected shapes in place.
#include "tests/support/image_compare.h"
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

TEST(DevDrawDemo, WritesTheSheet) {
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

TEST(DevDrawDemo, WritesEightBitsUnlessAskedForSixteen) {
  TTempDir dir;
  // The bit depth is byte 24 of a PNG (in the IHDR chunk after the signature, length, type, width, height).
  const auto depth = [](const std::string& File) {
    std::ifstream in(File, std::ios::binary);
    char head[25] = {};
    in.read(head, sizeof head);
    return static_cast<int>(static_cast<uint8_t>(head[24]));
  };
  const std::string eight = dir.File("eight.png"), sixteen = dir.File("sixteen.png");
  ASSERT_EQ(RunProgram({BinaryDir() + "/tools/pulsarin-dev", "draw-demo", eight}), 0);
  ASSERT_EQ(RunProgram({BinaryDir() + "/tools/pulsarin-dev", "draw-demo", sixteen, "--16"}), 0);
  EXPECT_EQ(depth(eight), 8);
  EXPECT_EQ(depth(sixteen), 16);
  // The same picture either way.
  TTestImage a, b;
  std::string err;
  ASSERT_TRUE(ReadPng(eight, a, err)) << err;
  ASSERT_TRUE(ReadPng(sixteen, b, err)) << err;
  ASSERT_EQ(a.Width, b.Width);
  ASSERT_EQ(a.Height, b.Height);
  int differing = 0;
  for (int y = 0; y < a.Height; ++y)
    for (int x = 0; x < a.Width; ++x)
      for (int k = 0; k < 4; ++k) differing += a.Pixel(x, y)[k] != b.Pixel(x, y)[k] ? 1 : 0;
  EXPECT_EQ(differing, 0);
}
