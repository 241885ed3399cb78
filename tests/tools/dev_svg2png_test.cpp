// pulsarin-dev svg2png draws files and the program's SVG resources into PNG files of the asked size.
#include "tests/support/image_compare.h"
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/dev_tool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

TEST(DevSvg2Png, DrawsFilesAndResources) {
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

// An animated icon drawn at chosen times matches the frames a headless browser took of it at those times
// (tests/svg/data/smil/make_fixtures.py).
TEST(DevSvg2Png, DrawsAnimatedIconAtChosenTimes) {
  TTempDir dir;
  const std::string data = SourceDir() + "/tests/svg/data/smil/";
  TTestImage previous;
  for (const char* t : {"0.25", "1.5", "2.6", "5"}) {
    SCOPED_TRACE(std::string("at ") + t);
    std::string log;
    const std::string out = dir.File(std::string("icon_") + t + ".png");
    ASSERT_EQ(RunProgram({DevTool(), "svg2png", data + "icon.svg", out, "--time", t}, &log), 0) << log;
    TTestImage ours, frame;
    std::string err;
    ASSERT_TRUE(ReadPng(out, ours, err)) << err;
    ASSERT_TRUE(ReadPng(data + "icon_at_" + t + ".png", frame, err)) << err;
    const TImageDiff diff = CompareImages(ours, frame, 32);
    ASSERT_TRUE(diff.SameSize) << ours.Width << " x " << ours.Height;
    // Edges are smoothed a little differently; everything else agrees.
    EXPECT_LE(diff.PixelsOverTolerance, 64 * 64 / 50u) << diff.Describe();
    // Each frame differs from the one before it.
    if (!previous.Rgba.empty()) {
      EXPECT_GT(CompareImages(ours, previous, 32).PixelsOverTolerance, 50u);
    }
    previous = ours;
  }
  std::string log;
  for (const char* bad : {"-1", "abc", "1e8", "nan"}) {
    EXPECT_EQ(RunProgram({DevTool(), "svg2png", data + "icon.svg", dir.File("x.png"), "--time", bad}, &log),
              2)
        << bad;
  }
  EXPECT_EQ(RunProgram({DevTool(), "svg2png", data + "icon.svg", dir.File("x.png"), "--time"}, &log), 2);
  // Both options, in either order.
  ASSERT_EQ(RunProgram(
                {DevTool(), "svg2png", data + "icon.svg", dir.File("s.png"), "--time", "1.5", "--size", "32"},
                &log),
            0)
      << log;
  TTestImage small;
  std::string err;
  ASSERT_TRUE(ReadPng(dir.File("s.png"), small, err)) << err;
  EXPECT_EQ(small.Width, 32);
}

// Paints whose values the rasteriser cannot take (a gradient scaled to nothing, a pattern tile of 0.00001,
// a circle of radius 1e20 stroked 1e19 wide) are skipped one by one: the square drawn after each still shows
// and the command succeeds. A document too large to draw is refused with a message, not drawn at a size
// that wrapped around.
TEST(DevSvg2Png, DegenerateValuesLoseOnlyTheirOwnPaint) {
  TTempDir dir;
  const struct {
    const char* Name;
    const char* Paint;
  } cases[] = {
      {"tiny radial gradient",
       "<radialGradient id='g' gradientTransform='scale(1e-30)'><stop offset='0' stop-color='red'/>"
       "<stop offset='1' stop-color='blue'/></radialGradient><rect width='64' height='64' fill='url(#g)'/>"},
      {"tiny pattern tile",
       "<pattern id='p' patternUnits='userSpaceOnUse' width='0.00001' height='0.00001'>"
       "<rect width='0.000005' height='0.00001' fill='red'/></pattern>"
       "<rect width='64' height='64' fill='url(#p)'/>"},
      {"huge circle", "<circle cx='32' cy='32' r='1e20' fill='none' stroke='red' stroke-width='1e19'/>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFileText(dir.File("in.svg"),
                  std::string("<svg xmlns='http://www.w3.org/2000/svg' width='64' height='64'>") + c.Paint +
                      "<rect x='40' y='40' width='20' height='20' fill='#00ff00'/></svg>");
    std::string log;
    ASSERT_EQ(RunProgram({DevTool(), "svg2png", dir.File("in.svg"), dir.File("out.png")}, &log), 0) << log;
    TTestImage img;
    std::string err;
    ASSERT_TRUE(ReadPng(dir.File("out.png"), img, err)) << err;
    const uint8_t* p = img.Pixel(50, 50);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 255);
    EXPECT_EQ(p[3], 255);
  }
  WriteFileText(dir.File("big.svg"), "<svg xmlns='http://www.w3.org/2000/svg' width='1e15' height='1e15'/>");
  std::string log;
  EXPECT_EQ(RunProgram({DevTool(), "svg2png", dir.File("big.svg"), dir.File("big.png")}, &log), 1);
  EXPECT_NE(log.find("svg2png: the picture would be 99999998"), std::string::npos) << log;  // 1e15 as a float
  EXPECT_FALSE(std::filesystem::exists(dir.File("big.png")));
  // With a size it is drawn.
  EXPECT_EQ(RunProgram({DevTool(), "svg2png", dir.File("big.svg"), dir.File("big.png"), "--size", "8"}, &log),
            0)
      << log;
}

// The converter on its own draws what the subcommand draws and needs no widget library (nothing of GTK or
// wxWidgets among the libraries it loads), which is what lets it start quickly.
TEST(DevSvg2Png, StandaloneConverterLinksNoWidgetLibrary) {
  const std::string tool = BinaryDir() + "/tools/pulsarin-svg2png";
  TTempDir dir;
  WriteFileText(dir.File("in.svg"),
                "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 20 10'><circle cx='5' cy='5' r='4' "
                "fill='hsl(120, 100%, 25%)'/></svg>");
  std::string log;
  ASSERT_EQ(RunProgram({tool, dir.File("in.svg"), dir.File("a.png"), "--size", "40"}, &log), 0) << log;
  ASSERT_EQ(RunProgram({DevTool(), "svg2png", dir.File("in.svg"), dir.File("b.png"), "--size", "40"}, &log),
            0)
      << log;
  TTestImage a, b;
  std::string err;
  ASSERT_TRUE(ReadPng(dir.File("a.png"), a, err)) << err;
  ASSERT_TRUE(ReadPng(dir.File("b.png"), b, err)) << err;
  EXPECT_EQ(CompareImages(a, b, 0).PixelsOverTolerance, 0u);
  EXPECT_EQ(a.Pixel(10, 10)[1], 128);  // hsl(120, 100%, 25%) is #008000
  EXPECT_EQ(RunProgram({tool, dir.File("in.svg")}, &log), 2);

  std::string needed;
  ASSERT_EQ(RunProgram({"readelf", "-d", tool}, &needed), 0) << needed;
  EXPECT_NE(needed.find("libcairo"), std::string::npos) << needed;
  for (const char* gui : {"libgtk", "libgdk-", "libwx_"})
    EXPECT_EQ(needed.find(gui), std::string::npos) << gui;
}
