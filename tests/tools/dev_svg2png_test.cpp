// pulsarin-dev svg2png draws files and the program's SVG resources into PNG files of the asked size.
#include "tests/support/image_compare.h"
#include "tests/support/net_support.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string DevTool() { return BinaryDir() + "/tools/pulsarin-dev"; }

}  // namespace

TEST(DevSvg2Png, DrawsFilesAndResources) {
  // fontconfig's own leak while it reads the system configuration is not the program's (as for draw-demo).
  const char* old = std::getenv("ASAN_OPTIONS");
  const std::string saved = old ? old : "";
  TScopedEnv asan("ASAN_OPTIONS", saved.empty() ? std::string("detect_leaks=0") : saved + ":detect_leaks=0");
  TTempDir dir;
  WriteFileText(dir.File("wide.svg"),
                "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 20 10'><rect width='10' height='10' "
                "fill='#ff0000'/></svg>");
  std::string log;
  ASSERT_EQ(
      RunProgram({DevTool(), "svg2png", dir.File("wide.svg"), dir.File("wide.png"), "--size", "40"}, &log), 0)
      << log;
  TTestImage img;
  std::string err;
  ASSERT_TRUE(ReadPng(dir.File("wide.png"), img, err)) << err;
  EXPECT_EQ(img.Width, 40);  // the longer side
  EXPECT_EQ(img.Height, 20);
  EXPECT_EQ(img.Pixel(10, 10)[0], 255);  // the red half
  EXPECT_EQ(img.Pixel(10, 10)[3], 255);
  EXPECT_EQ(img.Pixel(30, 10)[3], 0);  // transparent background

  ASSERT_EQ(
      RunProgram({DevTool(), "svg2png", "@STATUS_OFFLINE_SVG", dir.File("off.png"), "--size", "32"}, &log), 0)
      << log;
  ASSERT_TRUE(ReadPng(dir.File("off.png"), img, err)) << err;
  EXPECT_EQ(img.Width, 32);
  EXPECT_EQ(img.Pixel(3, 16)[0], 0xE7);  // the disc's edge

  EXPECT_EQ(RunProgram({DevTool(), "svg2png", dir.File("missing.svg"), dir.File("x.png")}, &log), 1);
  EXPECT_EQ(RunProgram({DevTool(), "svg2png", "@NO_SUCH_SVG", dir.File("x.png")}, &log), 1);
  EXPECT_EQ(RunProgram({DevTool(), "svg2png", dir.File("wide.svg"), dir.File("x.png"), "--size", "0"}, &log),
            2);
  EXPECT_EQ(RunProgram({DevTool(), "svg2png", dir.File("wide.svg")}, &log), 2);
  WriteFileText(dir.File("junk.svg"), "no markup here");
  EXPECT_EQ(RunProgram({DevTool(), "svg2png", dir.File("junk.svg"), dir.File("x.png")}, &log), 1);
}
