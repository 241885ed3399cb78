// pulsarin-dev render-html renders through the native host: a page's @font-face font is loaded from the
// page's folder or over http, and text set in it measures differently from text in a family nobody defines;
// a page whose linked sheet brings a font, a GIF picture and a tiled SVG background shows all three, read
// from the page's folder or from a web server on loopback alike.
#include "tests/support/image_compare.h"
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_server.h"
#include "tests/tools/dev_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const char* kFace = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf";

// The box render-html reports for the element with the id (x, y, width, height); all -1 without one.
std::array<float, 4> Box(const std::string& Json, const std::string& Id) {
  std::array<float, 4> box{-1, -1, -1, -1};
  const size_t at = Json.find("\"" + Id + "\": [");
  if (at == std::string::npos) return box;
  const char* p = Json.c_str() + at + Id.size() + 5;
  for (float& v : box) {
    char* end = nullptr;
    v = std::strtof(p, &end);
    p = end + 1;  // past the comma
  }
  return box;
}

float BoxWidth(const std::string& Json, const std::string& Id) { return Box(Json, Id)[2]; }

bool PixelIs(const TTestImage& Image, float X, float Y, uint8_t R, uint8_t G, uint8_t B) {
  const int x = static_cast<int>(X), y = static_cast<int>(Y);
  if (x < 0 || y < 0 || x >= Image.Width || y >= Image.Height) return false;
  const uint8_t* p = Image.Pixel(x, y);
  return std::abs(p[0] - R) <= 2 && std::abs(p[1] - G) <= 2 && std::abs(p[2] - B) <= 2;
}

std::string PixelText(const TTestImage& Image, float X, float Y) {
  const int x = static_cast<int>(X), y = static_cast<int>(Y);
  if (x < 0 || y < 0 || x >= Image.Width || y >= Image.Height) return "outside the picture";
  const uint8_t* p = Image.Pixel(x, y);
  return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
}

// Writes a site into Folder: css/site.css (display rules, an @font-face rule for fonts/face.ttf, a tiled
// SVG background of 20 x 20 with green squares at its top-left and bottom-right quarters), img/anim.gif (a
// 40 x 30 GIF, red then blue) and img/bg.svg. False when ImageMagick is missing.
bool WriteSite(const std::string& Folder, std::string& Log) {
  std::filesystem::create_directories(Folder + "/css");
  std::filesystem::create_directories(Folder + "/fonts");
  std::filesystem::create_directories(Folder + "/img");
  std::filesystem::copy_file(kFace, Folder + "/fonts/face.ttf");
  WriteFileText(Folder + "/img/bg.svg",
                "\xEF\xBB\xBF<svg xmlns='http://www.w3.org/2000/svg' width='20' height='20'>"
                "<rect width='10' height='10' fill='#00aa00'/><rect x='10' y='10' width='10' height='10' "
                "fill='#00aa00'/></svg>");
  WriteFileText(
      Folder + "/css/site.css",
      "head { display: none } html, body, div, h1 { display: block } body { margin: 8px }\n"
      "@font-face { font-family: 'Page Face'; src: url(../fonts/face.ttf); font-weight: 700 }\n"
      "h1 { font-family: 'Page Face', sans-serif; font-weight: 700; font-size: 32px; color: #880033;"
      " margin: 0 0 10px }\n"
      "h1.ref { font-family: 'No Such Face', sans-serif }\n"
      "#bg { width: 200px; height: 60px; background: url(../img/bg.svg) repeat;"
      " border: 2px solid black }\n");
  const std::string convert = SystemTool("convert");
  if (convert.empty()) {
    Log = "ImageMagick is not installed";
    return false;
  }
  return RunProgram({convert, "-delay", "50", "-size", "40x30", "xc:red", "xc:blue", "-loop", "0",
                     Folder + "/img/anim.gif"},
                    &Log) == 0;
}

// Renders a page that links SheetUrl and shows img/anim.gif relative to PictureBase, and checks the
// picture: the heading in the page's face, the GIF's first frame, the tiled SVG background.
void CheckSitePage(const TTempDir& Dir, const std::string& SheetUrl, const std::string& PictureBase) {
  WriteFileText(Dir.File("page.html"),
                "<!DOCTYPE html><html><head><title>Site</title><link rel='stylesheet' href='" + SheetUrl +
                    "'></head><body><h1 id='h'>Hamburgefonstiv</h1><h1 id='ref' class='ref'>Hamburgefonstiv"
                    "</h1><img id='gif' src='" +
                    PictureBase + "img/anim.gif'><div id='bg'></div></body></html>");
  std::string log;
  ASSERT_EQ(RunProgram({DevTool(), "render-html", Dir.File("page.html"), Dir.File("site.png"), "--boxes",
                        "--width", "400", "--height", "300"},
                       &log),
            0)
      << log;
  TTestImage img;
  std::string err;
  ASSERT_TRUE(ReadPng(Dir.File("site.png"), img, err)) << err;

  // The linked sheet applied: block headings in its colour, in the face it defines (which measures
  // differently from the fallback of a family nobody defines).
  const auto h = Box(log, "h"), ref = Box(log, "ref");
  ASSERT_GT(h[2], 0) << log;
  EXPECT_FLOAT_EQ(h[0], 8) << log;
  bool coloured = false;
  for (int y = static_cast<int>(h[1]); y < h[1] + h[3] && !coloured; ++y)
    for (int x = static_cast<int>(h[0]); x < h[0] + 300 && !coloured; ++x)
      coloured = PixelIs(img, x, y, 0x88, 0x00, 0x33);
  EXPECT_TRUE(coloured) << "no text in the sheet's colour";
  // Text widths: the heading's ink ends elsewhere than the reference's.
  auto inkRight = [&](const std::array<float, 4>& B) {
    int right = -1;
    for (int y = static_cast<int>(B[1]); y < B[1] + B[3]; ++y)
      for (int x = static_cast<int>(B[0]); x < B[0] + B[2]; ++x)
        if (PixelIs(img, x, y, 0x88, 0x00, 0x33)) right = std::max(right, x);
    return right;
  };
  EXPECT_NE(inkRight(h), inkRight(ref));

  // The GIF shows its first frame.
  const auto gif = Box(log, "gif");
  ASSERT_EQ(gif[2], 40) << log;
  ASSERT_EQ(gif[3], 30) << log;
  EXPECT_TRUE(PixelIs(img, gif[0] + 20, gif[1] + 15, 255, 0, 0)) << PixelText(img, gif[0] + 20, gif[1] + 15);

  // The SVG background tiles from the padding box, inside the 2-pixel border.
  const auto bg = Box(log, "bg");
  ASSERT_EQ(bg[2], 204) << log;
  const float x0 = bg[0] + 2, y0 = bg[1] + 2;
  const struct {
    float X, Y;
    bool Green;
  } probes[] = {{5, 5, true},    {15, 5, false},  {15, 15, true},  {5, 15, false},
                {185, 45, true}, {195, 55, true}, {195, 45, false}};
  for (const auto& p : probes) {
    SCOPED_TRACE(std::to_string(p.X) + "," + std::to_string(p.Y));
    if (p.Green)
      EXPECT_TRUE(PixelIs(img, x0 + p.X, y0 + p.Y, 0, 0xaa, 0)) << PixelText(img, x0 + p.X, y0 + p.Y);
    else
      EXPECT_TRUE(PixelIs(img, x0 + p.X, y0 + p.Y, 255, 255, 255)) << PixelText(img, x0 + p.X, y0 + p.Y);
  }
  EXPECT_TRUE(PixelIs(img, bg[0], bg[1] + 30, 0, 0, 0)) << "the border";
}

// Runs render-html on a page whose text "t" is set in the face at FontUrl and whose text "ref" is set in a
// family no rule defines; answers both widths.
bool Render(const TTempDir& Dir, const std::string& FontUrl, float& Page, float& Ref, std::string& Log) {
  WriteFileText(
      Dir.File("page.html"),
      "<!DOCTYPE html><html><head><style>@font-face { font-family: 'Page Face'; src: url(" + FontUrl +
          "); font-weight: 700 }\nbody { font-weight: 700; font-size: 24px }\n"
          "#t { font-family: 'Page Face', sans-serif } #ref { font-family: 'No Such Face', sans-serif }"
          "</style></head><body><span id='t'>Hamburgefonstiv</span><br><span id='ref'>"
          "Hamburgefonstiv</span></body></html>");
  Log.clear();
  if (RunProgram({DevTool(), "render-html", Dir.File("page.html"), Dir.File("out.png"), "--boxes"}, &Log) !=
      0)
    return false;
  Page = BoxWidth(Log, "t");
  Ref = BoxWidth(Log, "ref");
  return Page > 0 && Ref > 0;
}

}  // namespace

TEST(DevRenderHtml, LoadsThePagesFontFaces) {
  if (!std::filesystem::exists(kFace)) GTEST_SKIP() << "Liberation Serif is not installed";
  TTempDir dir;
  std::filesystem::create_directories(dir.File("fonts"));
  float page = 0, ref = 0;
  std::string log;

  // The face missing: both texts fall back alike.
  ASSERT_TRUE(Render(dir, "fonts/face.ttf", page, ref, log)) << log;
  EXPECT_FLOAT_EQ(page, ref);

  // Beside the page, named relative to it.
  std::filesystem::copy_file(kFace, dir.File("fonts/face.ttf"));
  ASSERT_TRUE(Render(dir, "fonts/face.ttf", page, ref, log)) << log;
  EXPECT_NE(page, ref);
  const float local = page;

  // Over http from a web server on loopback.
  TNginxPeer server;
  if (!server.Ok()) GTEST_SKIP() << server.Error();
  std::filesystem::copy_file(kFace, server.Root() + "/face.ttf");
  ASSERT_TRUE(Render(dir, "http://127.0.0.1:" + std::to_string(server.Port()) + "/face.ttf", page, ref, log))
      << log;
  EXPECT_FLOAT_EQ(page, local);
}

TEST(DevRenderHtml, ShowsALinkedSheetsFontPictureAndBackground) {
  if (!std::filesystem::exists(kFace)) GTEST_SKIP() << "Liberation Serif is not installed";

  {
    SCOPED_TRACE("from the page's folder");
    TTempDir dir;
    std::string log;
    if (!WriteSite(dir.Path(), log)) GTEST_SKIP() << log;
    CheckSitePage(dir, "css/site.css", "");
  }
  {
    // The sheet's own references resolve against the server's folder of the sheet.
    SCOPED_TRACE("from a web server");
    TNginxPeer server;
    if (!server.Ok()) GTEST_SKIP() << server.Error();
    std::string log;
    if (!WriteSite(server.Root(), log)) GTEST_SKIP() << log;
    const std::string site = "http://127.0.0.1:" + std::to_string(server.Port()) + "/";
    TTempDir dir;
    CheckSitePage(dir, site + "css/site.css", site);
  }
}

// An inline SVG whose gradient the rasteriser cannot take loses that paint only: the paragraph after it is
// still painted and the command succeeds.
TEST(DevRenderHtml, ADegenerateInlineSvgPaintSparesTheRestOfThePage) {
  TTempDir dir;
  WriteFileText(dir.File("page.html"),
                "<html><body style='margin:0'><svg width='50' height='50'><radialGradient id='g' "
                "gradientTransform='scale(1e-30)'><stop offset='0' stop-color='red'/><stop offset='1' "
                "stop-color='blue'/></radialGradient><rect width='50' height='50' fill='url(#g)'/></svg>"
                "<p id='after' style='margin:0;height:20px;background:#00ff00'></p></body></html>");
  std::string log;
  ASSERT_EQ(RunProgram({DevTool(), "render-html", dir.File("page.html"), dir.File("page.png"), "--width",
                        "200", "--height", "100", "--boxes"},
                       &log),
            0)
      << log;
  const std::array<float, 4> box = Box(log, "after");
  ASSERT_GT(box[3], 0) << log;
  TTestImage img;
  std::string err;
  ASSERT_TRUE(ReadPng(dir.File("page.png"), img, err)) << err;
  const uint8_t* p = img.Pixel(100, static_cast<int>(box[1] + box[3] / 2));
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[1], 255);
  EXPECT_EQ(p[2], 0);
}

// The standalone pulsarin-render-html draws the same page as the subcommand, boxes and all, and loads no GUI
// toolkit: its needed libraries hold the canvas's Cairo and no GTK, GDK or wxWidgets.
TEST(DevRenderHtml, StandaloneRendererLinksNoWidgetLibrary) {
  const std::string tool = BinaryDir() + "/tools/pulsarin-render-html";
  TTempDir dir;
  WriteFileText(dir.File("page.html"),
                "<html><body style='margin:0'><p id='p' style='margin:0;height:20px;background:#00ff00'>x</p>"
                "<svg id='s' width='40' height='20'><circle cx='10' cy='10' r='8' fill='#0000ff'/></svg>"
                "</body></html>");
  std::string a, b;
  ASSERT_EQ(RunProgram({tool, dir.File("page.html"), dir.File("a.png"), "--width", "100", "--height", "60",
                        "--boxes"},
                       &a),
            0)
      << a;
  ASSERT_EQ(RunProgram({DevTool(), "render-html", dir.File("page.html"), dir.File("b.png"), "--width", "100",
                        "--height", "60", "--boxes"},
                       &b),
            0)
      << b;
  EXPECT_EQ(a, b);
  EXPECT_GT(Box(a, "s")[2], 0) << a;
  TTestImage pa, pb;
  std::string err;
  ASSERT_TRUE(ReadPng(dir.File("a.png"), pa, err)) << err;
  ASSERT_TRUE(ReadPng(dir.File("b.png"), pb, err)) << err;
  EXPECT_EQ(CompareImages(pa, pb, 0).PixelsOverTolerance, 0u);
  EXPECT_TRUE(PixelIs(pa, 90, 10, 0, 255, 0)) << PixelText(pa, 90, 10);
  std::string log;
  EXPECT_EQ(RunProgram({tool, dir.File("page.html")}, &log), 2);

  std::string needed;
  ASSERT_EQ(RunProgram({"readelf", "-d", tool}, &needed), 0) << needed;
  EXPECT_NE(needed.find("libcairo"), std::string::npos) << needed;
  for (const char* gui : {"libgtk", "libgdk-", "libwx_"})
    EXPECT_EQ(needed.find(gui), std::string::npos) << gui;
}
