// One small document per drawing rule (gradient transforms, focal points, exact curve boxes, luminance masks,
// viewport fitting, bounding-box clip units, clip path transforms, spread methods of linear and radial
// gradients over hundreds of periods, percentage stroke widths, the full-circle arc, miter limits, hsl
// colours), drawn on the real canvas at the root's width and height (64 x 64 when it gives none) and
// compared pixel by pixel with the picture rsvg-convert drew of it (tests/svg/data/rules/NAME.png, made by
// scripts/regen-svg-references).
#include "render/svg/svg_renderer_canvas.h"
#include "tests/support/image_compare.h"
#include "tests/support/temp_dir.h"
#include "tests/svg/svg_pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

namespace {

constexpr int kSize = 64;

// The root element's width and height in whole pixels, as the regeneration script reads them.
void PictureSize(const std::string& Svg, int& Width, int& Height) {
  Width = Height = kSize;
  std::smatch root, w, h;
  if (!std::regex_search(Svg, root, std::regex("<svg\\b[^>]*>"))) return;
  const std::string tag = root.str();
  if (std::regex_search(tag, w, std::regex("\\swidth\\s*=\\s*[\"']([0-9]+)[\"']")) &&
      std::regex_search(tag, h, std::regex("\\sheight\\s*=\\s*[\"']([0-9]+)[\"']"))) {
    Width = std::stoi(w[1]);
    Height = std::stoi(h[1]);
  }
}

}  // namespace

TEST(SvgRules, MatchReferencePictures) {
  RegisterSvgImageRenderer();
  const std::string dir = SourceDir() + "/tests/svg/data/rules";
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".svg") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 19u);
  for (const std::string& svg : files) {
    const std::string name = std::filesystem::path(svg).stem().string();
    SCOPED_TRACE(name);
    TTestImage reference, ours;
    std::string error;
    ASSERT_TRUE(ReadPng(dir + "/" + name + ".png", reference, error))
        << error << " (scripts/regen-svg-references makes it)";
    const std::string text = ReadFileText(svg);
    int width = kSize, height = kSize;
    PictureSize(text, width, height);
    ASSERT_TRUE(DrawSvgPicture(text, width, height, ours));
    // Anti-aliased edges differ by a few levels between the rasterisers; a wrong rule moves whole areas.
    constexpr int kTolerance = 24;
    const TTestImage expected = Premultiplied(reference);
    const TImageDiff diff = CompareImages(ours, expected, kTolerance);
    ASSERT_TRUE(diff.SameSize);
    const double share =
        static_cast<double>(diff.PixelsOverTolerance) / (static_cast<double>(width) * height);
    if (share > 0.01) {
      std::string message;
      ImagesMatch(ours, expected, kTolerance, "rules-" + name, message);
      ADD_FAILURE() << diff.Describe() << "; " << share * 100 << "% of the pixels differ\n" << message;
    }
  }
}
