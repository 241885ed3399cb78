// pulsarin-dev svg2png FILE|@RESOURCE OUT.png [--size N] [--time T]: an SVG document drawn by the program's
// SVG renderer into a PNG (16-bit RGBA, transparent background). --size N makes the longer side N pixels,
// keeping the document's proportions; without it the document's own size is used. --time T draws an animated
// document as it shows T seconds after its start (0 without it). "@NAME" reads the program's resource of that
// name. Images the document refers to by URL are not fetched (data: URIs are drawn).
#include "base/strings.h"
#include "render/graphics/engine.h"
#include "render/svg/svg_renderer_canvas.h"
#include "resources/resources.h"
#include "tools/commands.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>

int DevSvg2Png(std::span<char*> Args) {
  long size = 0;
  double time = 0;
  bool usage = Args.size() < 2;
  for (size_t i = 2; !usage && i < Args.size(); i += 2) {
    if (i + 1 >= Args.size()) {
      usage = true;
    } else if (std::strcmp(Args[i], "--size") == 0) {
      char* end = nullptr;
      size = std::strtol(Args[i + 1], &end, 10);
      if (!end || *end || size < 1 || size > 8192) {
        std::fprintf(stderr, "svg2png: --size needs a number of pixels from 1 to 8192\n");
        return 2;
      }
    } else if (std::strcmp(Args[i], "--time") == 0) {
      const std::optional<double> t = TryStrToFloat(Args[i + 1]);
      if (!t || !(*t >= 0) || *t > 10000000) {
        std::fprintf(stderr, "svg2png: --time needs a number of seconds from 0 to 10000000\n");
        return 2;
      }
      time = *t;
    } else {
      usage = true;
    }
  }
  if (usage) {
    std::fprintf(stderr, "usage: pulsarin-dev svg2png FILE|@RESOURCE OUT.png [--size N] [--time T]\n");
    return 2;
  }
  std::string text;
  if (Args[0][0] == '@') {
    const std::span<const uint8_t> res = FindResource(Args[0] + 1);
    if (res.empty()) {
      std::fprintf(stderr, "svg2png: there is no resource named %s\n", Args[0] + 1);
      return 1;
    }
    text.assign(reinterpret_cast<const char*>(res.data()), res.size());
  } else {
    std::ifstream in(Args[0], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "svg2png: cannot open %s\n", Args[0]);
      return 1;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  RegisterSvgImageRenderer();
  TLumoraCanvas& canvas = *GetThreadCanvas();
  TLumoraSvgCanvasRenderer renderer(&canvas);
  float w = 0, h = 0;
  if (!renderer.LoadSvg(text, w, h)) {
    std::fprintf(stderr, "svg2png: %s is not an SVG document the renderer can read\n", Args[0]);
    return 1;
  }
  // Sizes are worked out in double precision and checked before they become whole pixels: a document may
  // declare up to 1e15 user units.
  double width = std::ceil(static_cast<double>(w)), height = std::ceil(static_cast<double>(h));
  if (size > 0) {
    const double longer = std::max(static_cast<double>(w), static_cast<double>(h));
    width = longer > 0 ? std::max(1.0, std::round(size * w / longer)) : 0;
    height = longer > 0 ? std::max(1.0, std::round(size * h / longer)) : 0;
  }
  if (!(width >= 1) || !(height >= 1) || width * height > static_cast<double>(kLumoraMaxPixels)) {
    std::fprintf(
        stderr,
        "svg2png: the picture would be %.0f x %.0f pixels (at most %lld pixels in all); give --size\n", width,
        height, static_cast<long long>(kLumoraMaxPixels));
    return 1;
  }
  renderer.SetAnimationTime(time);
  const int pixelsW = static_cast<int>(width), pixelsH = static_cast<int>(height);
  canvas.BeginPixelCapture(pixelsW, pixelsH, TLumoraWebColor::Transparent());
  renderer.RenderSvg(0, 0, static_cast<float>(width), static_cast<float>(height));
  if (canvas.DrawingFailed()) {
    canvas.EndPixelCapture();
    std::fprintf(stderr, "svg2png: drawing %s failed; no picture written\n", Args[0]);
    return 1;
  }
  canvas.SaveCapturePngFile(Args[1]);
  canvas.EndPixelCapture();
  std::printf("%s: %g x %g, drawn at %d x %d\n", Args[0], w, h, pixelsW, pixelsH);
  return 0;
}
