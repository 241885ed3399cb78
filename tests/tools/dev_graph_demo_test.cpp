// pulsarin-dev graph-demo writes a sheet of graphs in every colour scheme: a real PNG with the schemes'
// backgrounds where the graphs stand, and the state switches when an X display is at hand.
#include "tests/support/display.h"
#include "tests/support/image_compare.h"
#include "tests/support/net_support.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs graph-demo with DISPLAY as given and reads the sheet.
void RunDemo(const TTempDir& Dir, TTestImage& Img, std::string& Log) {
  const std::string out = Dir.File("sheet.png");
  ASSERT_EQ(RunProgram({BinaryDir() + "/tools/pulsarin-dev", "graph-demo", out}, &Log), 0) << Log;
  std::string err;
  ASSERT_TRUE(ReadPng(out, Img, err)) << err;
  ASSERT_EQ(Img.Width, 1200);
  ASSERT_EQ(Img.Height, 40 + 7 * 236);
}

// Each scheme's block starts 236 px below the last; its detail graph fills (10, top + 20, 480, 200).
int BlockTop(int Scheme) { return 40 + 236 * Scheme; }

}  // namespace

TEST(DevGraphDemo, WritesTheSheetWithoutADisplay) {
  TScopedEnv display("DISPLAY", nullptr);
  TTempDir dir;
  TTestImage img;
  std::string log;
  RunDemo(dir, img, log);
  if (HasFatalFailure()) return;
  EXPECT_NE(log.find("state switches left out"), std::string::npos) << log;
  // The graph backgrounds of the first (Citrus, $808080) and the last scheme (Sunset, black), beside the
  // time labels.
  EXPECT_EQ(Rgb(img, 15, BlockTop(0) + 215), "128,128,128");
  EXPECT_EQ(Rgb(img, 15, BlockTop(6) + 215), "0,0,0");
  EXPECT_EQ(Rgb(img, 5, 5), "255,255,255");
  // No switches.
  EXPECT_EQ(Rgb(img, 875, BlockTop(0) + 193), "255,255,255");
  EXPECT_EQ(RunProgram({BinaryDir() + "/tools/pulsarin-dev", "graph-demo"}), 2);
}

TEST(DevGraphDemo, DrawsTheStateSwitchesOnAnXDisplay) {
  TXvfb xvfb;
  if (!xvfb.Ok()) GTEST_SKIP() << xvfb.Error();
  TTempDir dir;
  TTestImage img;
  std::string log;
  RunDemo(dir, img, log);
  if (HasFatalFailure()) return;
  EXPECT_EQ(log.find("state switches left out"), std::string::npos) << log;
  // The first switch (150 × 24 at (820, top + 188)) has its middle segment selected: the highlight colour,
  // not the white sheet and not the unselected segments' window colour.
  const std::string selected = Rgb(img, 875, BlockTop(0) + 193),
                    unselected = Rgb(img, 825, BlockTop(0) + 193);
  EXPECT_NE(selected, "255,255,255");
  EXPECT_NE(selected, unselected);
  EXPECT_EQ(Rgb(img, 875, BlockTop(6) + 193), selected);  // the same in every scheme
}
