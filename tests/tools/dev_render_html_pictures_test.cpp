// pulsarin-dev render-html paints pages without text (backgrounds, gradients, rounded borders, outlines)
// as headless Chromium does: each case page of tests/layout/pictures against the browser's screenshot kept
// beside it (scripts/regen-paint-fixtures).
#include "tests/support/image_compare.h"
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/dev_tool.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DevRenderHtml, PagesWithoutTextMatchTheBrowser) {
  TTempDir dir;
  const std::string root = SourceDir() + "/tests/layout/pictures/";
  for (const char* name : {"backgrounds", "gradients", "rounded"}) {
    SCOPED_TRACE(name);
    std::string log;
    const std::string out = dir.File(std::string(name) + ".png");
    ASSERT_EQ(RunProgram({DevTool(), "render-html", root + "cases/" + name + ".html", out}, &log), 0) << log;
    TTestImage ours, browser;
    std::string err;
    ASSERT_TRUE(ReadPng(out, ours, err)) << err;
    ASSERT_TRUE(ReadPng(root + "expected/" + name + ".png", browser, err)) << err;
    std::string message;
    // Edges are smoothed differently and gradients dithered or interpolated a little differently: within
    // 24 per channel everywhere but on a small share of the pixels (1 %).
    const TImageDiff diff = CompareImages(ours, browser, 24);
    ASSERT_TRUE(diff.SameSize) << ours.Width << " x " << ours.Height;
    EXPECT_LE(diff.PixelsOverTolerance, 800u * 600u / 100u) << diff.Describe();
    if (diff.PixelsOverTolerance > 800u * 600u / 100u) ImagesMatch(ours, browser, 24, name, message);
  }
}

}  // namespace
