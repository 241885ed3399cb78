// pulsarin-dev tree-demo writes a populated tree a person can look at: a real PNG with header and rows.
#include "tests/support/image_compare.h"
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

TEST(DevTreeDemo, WritesTheTree) {
  TTempDir dir;
  const std::string out = dir.File("tree.png");
  std::string log;
  ASSERT_EQ(RunProgram({BinaryDir() + "/tools/pulsarin-dev", "tree-demo", out}, &log), 0) << log;
  TTestImage img;
  std::string err;
  ASSERT_TRUE(ReadPng(out, img, err)) << err;
  EXPECT_EQ(img.Width, 900);
  EXPECT_EQ(img.Height, 420);
  // The header's face beyond the last column, and the selected row (the slowest server, sorted first)
  // highlighted across the whole width.
  const uint8_t* face = img.Pixel(880, 5);
  EXPECT_EQ(face[0], 0xF0);
  EXPECT_EQ(face[1], 0xF0);
  const uint8_t* selected = img.Pixel(880, 61);
  EXPECT_EQ(selected[0], 0x00);
  EXPECT_EQ(selected[1], 0x78);
  EXPECT_EQ(selected[2], 0xD7);
  EXPECT_EQ(RunProgram({BinaryDir() + "/tools/pulsarin-dev", "tree-demo"}), 2);
}
