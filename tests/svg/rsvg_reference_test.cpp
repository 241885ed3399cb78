// Pictures drawn by the SVG renderer on the real canvas against rsvg-convert's, pixel by pixel: a fixed
// sample of the Adwaita icons and the program's own status icons, at 16, 32 and 256 pixels.
#include "render/graphics/engine.h"
#include "render/svg/svg_renderer_canvas.h"
#include "resources/resources.h"
#include "tests/support/image_compare.h"
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"
#include "tests/svg/svg_pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const char* kIconDir = "/usr/share/icons/Adwaita/scalable";

// What the renderer leaves out (filters, masks beyond its simple forms, text on paths): files using these
// are not compared.
bool UsesUnsupported(const std::string& Text) {
  for (const char* word : {"<filter", "filter=", "<mask", "mask=", "textPath", "<foreignObject"})
    if (Text.find(word) != std::string::npos) return true;
  return false;
}

struct TComparison {
  int Tolerance = 24;          // per premultiplied channel
  double AllowedShare = 0.01;  // of the pixels
};

// Height 0: as wide as high.
void CompareWithRsvg(const std::string& Name, const std::string& Svg, int Size, const TComparison& Rule,
                     int Height = 0) {
  const int width = Size, height = Height > 0 ? Height : Size;
  SCOPED_TRACE(Name + " at " + std::to_string(width) + " x " + std::to_string(height));
  TTempDir dir;
  const std::string svgPath = dir.File("in.svg"), pngPath = dir.File("ref.png");
  WriteFileText(svgPath, Svg);
  std::string out;
  ASSERT_EQ(RunProgram({"rsvg-convert", "-w", std::to_string(width), "-h", std::to_string(height), svgPath,
                        "-o", pngPath},
                       &out),
            0)
      << out;
  TTestImage reference, ours;
  std::string error;
  ASSERT_TRUE(ReadPng(pngPath, reference, error)) << error;
  ASSERT_TRUE(DrawSvgPicture(Svg, width, height, ours));
  const TTestImage ref = Premultiplied(reference);
  const TImageDiff diff = CompareImages(ours, ref, Rule.Tolerance);
  ASSERT_TRUE(diff.SameSize);
  const double share = static_cast<double>(diff.PixelsOverTolerance) / (static_cast<double>(width) * height);
  if (share > Rule.AllowedShare) {
    std::string message;
    ImagesMatch(ours, ref, Rule.Tolerance,
                std::filesystem::path(Name).stem().string() + "-" + std::to_string(width), message);
    ADD_FAILURE() << diff.Describe() << "; " << share * 100 << "% of the pixels differ\n" << message;
  }
}

}  // namespace

class SvgAgainstRsvg : public ::testing::Test {
 protected:
  void SetUp() override {
    if (SystemTool("rsvg-convert").empty())
      GTEST_FAIL() << "rsvg-convert is missing (librsvg2-bin, scripts/install-deps)";
    RegisterSvgImageRenderer();
  }
};

namespace {

// The sample: every 16th icon in name order (about 40 files), each drawn at three sizes.
constexpr size_t kIconStep = 16;
// The sample is drawn in this many tests of its own, each taking every kIconShards-th file of it, so that
// they run side by side.
constexpr int kIconShards = 8;

std::vector<std::string> AdwaitaIconFiles() {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(kIconDir))
    if (e.is_regular_file() && e.path().extension() == ".svg") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

TEST_F(SvgAgainstRsvg, AdwaitaSampleHasEnoughIconsToCompare) {
  ASSERT_TRUE(std::filesystem::is_directory(kIconDir))
      << "adwaita-icon-theme is missing (scripts/install-deps)";
  const std::vector<std::string> files = AdwaitaIconFiles();
  ASSERT_GE(files.size(), 100u);
  int comparable = 0;
  for (size_t i = 0; i < files.size(); i += kIconStep)
    comparable += UsesUnsupported(ReadFileText(files[i])) ? 0 : 1;
  EXPECT_GE(comparable, 30);
}

class SvgAgainstRsvgIcons : public SvgAgainstRsvg, public ::testing::WithParamInterface<int> {};

TEST_P(SvgAgainstRsvgIcons, AdwaitaIcons) {
  ASSERT_TRUE(std::filesystem::is_directory(kIconDir))
      << "adwaita-icon-theme is missing (scripts/install-deps)";
  const std::vector<std::string> files = AdwaitaIconFiles();
  int compared = 0;
  for (size_t i = kIconStep * static_cast<size_t>(GetParam()); i < files.size();
       i += kIconStep * kIconShards) {
    const std::string text = ReadFileText(files[i]);
    if (UsesUnsupported(text)) continue;
    for (int size : {16, 32, 256}) CompareWithRsvg(files[i], text, size, TComparison{});
    ++compared;
  }
  EXPECT_GE(compared, 1);
}

INSTANTIATE_TEST_SUITE_P(Shards, SvgAgainstRsvgIcons, ::testing::Range(0, kIconShards));

TEST_F(SvgAgainstRsvg, StatusIcons) {
  for (const char* name :
       {"STATUS_ONLINE_SVG", "STATUS_DEGRADED_SVG", "STATUS_OFFLINE_SVG", "STATUS_PAUSED_SVG",
        "STATUS_MONITORING_SVG", "STATUS_ALERT_ON_SVG", "STATUS_ALERT_OFF_SVG", "STATUS_ALERT_HELD_SVG"}) {
    const std::span<const uint8_t> res = FindResource(name);
    ASSERT_FALSE(res.empty()) << name;
    const std::string text(reinterpret_cast<const char*>(res.data()), res.size());
    for (int size : {16, 32, 256}) CompareWithRsvg(name, text, size, TComparison{});
  }
}

// One file per feature. Text (DejaVu Sans) differs in sub-pixel glyph placement at the edges of the glyphs:
// compared at a larger size with a looser share.
TEST_F(SvgAgainstRsvg, HandWrittenFeatures) {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(SourceDir() + "/tests/svg/data/render"))
    if (e.path().extension() == ".svg") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 8u);
  for (const std::string& f : files) {
    const std::string text = ReadFileText(f);
    if (f.ends_with("/text.svg")) {
      CompareWithRsvg(f, text, 256, TComparison{32, 0.06}, 128);
      continue;
    }
    for (int size : {32, 64, 256}) CompareWithRsvg(f, text, size, TComparison{});
  }
}
