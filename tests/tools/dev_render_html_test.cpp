// pulsarin-dev render-html renders through the native host: a page's @font-face font is loaded from the
// page's folder or over http, and text set in it measures differently from text in a family nobody defines.
#include "tests/support/net_support.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string DevTool() { return BinaryDir() + "/tools/pulsarin-dev"; }

const char* kFace = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf";

// The width render-html reports for the element with the id, or -1.
float BoxWidth(const std::string& Json, const std::string& Id) {
  const size_t at = Json.find("\"" + Id + "\": [");
  if (at == std::string::npos) return -1;
  size_t pos = at + Id.size() + 5;
  for (int comma = 0; comma < 2; ++comma) pos = Json.find(',', pos) + 1;
  return std::strtof(Json.c_str() + pos, nullptr);
}

// Runs render-html on a page whose text "t" is set in the face at FontUrl and whose text "ref" is set in a
// family no rule defines; answers both widths.
bool Render(const TTempDir& Dir, const std::string& FontUrl, float& Page, float& Ref, std::string& Log) {
  WriteFileText(Dir.File("page.html"),
                "<!DOCTYPE html><html><head><style>@font-face { font-family: 'Page Face'; src: url(" +
                    FontUrl +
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
  const char* old = std::getenv("ASAN_OPTIONS");
  const std::string saved = old ? old : "";
  TScopedEnv asan("ASAN_OPTIONS", saved.empty() ? std::string("detect_leaks=0") : saved + ":detect_leaks=0");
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
