// Tests of the native host's @font-face faces: the choice by weight and style, loading from files and the
// fetch hook, faces that cannot load, and text measured in a page's own font on the real text stack.
#include "render/css/font_face.h"
#include "render/graphics/engine.h"
#include "render/view/document.h"
#include "render/view/native_container.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_fonts.h"
#include "tests/view/element_lookup.h"
#include "tests/view/native_test_host.h"
#include "tests/view/recording_host_canvas.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

const char* kLiberationFolder = "/usr/share/fonts/truetype/liberation2";

#define REQUIRE_LIBERATION_SERIF()                                                            \
  if (!std::filesystem::exists(std::string(kLiberationFolder) + "/LiberationSerif-Bold.ttf")) \
  GTEST_SKIP() << "Liberation Serif is not installed (scripts/install-deps installs it)"

void AddFace(TLumoraFontFaceRegistry& Registry, const std::string& Family, int32_t Weight, bool Italic,
             std::vector<TLumoraFontFaceSrc> Sources, const std::string& Base = kLiberationFolder) {
  auto entry = std::make_unique<TLumoraFontFaceEntry>();
  entry->Family = Family;
  entry->Weight = Weight;
  entry->Italic = Italic;
  entry->Sources = std::move(Sources);
  entry->BaseUrl = Base;
  Registry.Entries.push_back(std::move(entry));
}

TLumoraFontDescription Desc(const std::string& Family, int32_t Weight, uint8_t Style = 0) {
  TLumoraFontDescription d;
  TLumoraFontDescription::Init(d);
  d.Family = Family;
  d.Size = 16;
  d.Weight = Weight;
  d.Style = Style;
  return d;
}

// The family list the canvas was asked for by one CreateFont.
std::string AskedFamily(TLumoraNativeContainer& Host, TRecordingHostCanvas& Canvas, TLumoraDocument* Document,
                        const TLumoraFontDescription& D) {
  Canvas.Log.clear();
  TLumoraFontMetrics m;
  TLumoraFontHandle font = Host.CreateFont(D, Document, m);
  Host.DeleteFont(font);
  for (const std::string& line : Canvas.Log)
    if (line.rfind("CreateFont ", 0) == 0) return line.substr(11, line.rfind(" / ") - 11);
  return "(no font)";
}

int Count(const std::vector<std::string>& Log, const std::string& Line) {
  return static_cast<int>(std::count(Log.begin(), Log.end(), Line));
}

TEST(TLumoraNativeContainer, FontFaceChosenByWeight) {
  REQUIRE_LIBERATION_SERIF();
  TRecordingHostCanvas canvas;
  TTestNativeContainer host(&canvas);
  auto doc = std::make_unique<TLumoraDocument>(&host);
  TLumoraFontFaceRegistry& faces = doc->FontFaces();
  AddFace(faces, "Page Face", 400, false, {{"LiberationSerif-Regular.ttf", ""}});
  AddFace(faces, "Page Face", 700, false, {{"LiberationSerif-Bold.ttf", "truetype"}});
  // 600 is 100 from the bold face and 200 from the regular one; the registered family has a space and is
  // quoted; letter case of the page's family does not matter.
  EXPECT_EQ(AskedFamily(host, canvas, doc.get(), Desc("'page face', serif", 600)),
            "\"Liberation Serif\", serif");
  EXPECT_TRUE(faces.Entries[1]->Loaded);
  EXPECT_NE(faces.Entries[1]->FontHandle, 0u);
  EXPECT_EQ(faces.Entries[1]->LoadedFamily, "Liberation Serif");
  EXPECT_FALSE(faces.Entries[0]->LoadAttempted);  // never needed
  EXPECT_EQ(AskedFamily(host, canvas, doc.get(), Desc("\"Page Face\"", 900)), "\"Liberation Serif\"");
  EXPECT_EQ(Count(canvas.Log, "AddMemoryFont"), 0);  // loaded once
  EXPECT_EQ(AskedFamily(host, canvas, doc.get(), Desc(" Page Face ,, monospace", 300)),
            "\"Liberation Serif\", monospace");
  EXPECT_TRUE(faces.Entries[0]->Loaded);
  // Families the rules do not name pass through; a list naming none of them is not touched at all.
  EXPECT_EQ(AskedFamily(host, canvas, doc.get(), Desc("'Other Face', serif", 400)), "'Other Face', serif");
  // The container never gives the memory fonts back; the document does when it goes.
  EXPECT_EQ(Count(canvas.Log, "RemoveMemoryFont"), 0);
  canvas.Log.clear();
  doc.reset();
  EXPECT_EQ(Count(canvas.Log, "RemoveMemoryFont"), 2);
}

TEST(TLumoraNativeContainer, FontFaceTiesStylesAndFallbacks) {
  REQUIRE_LIBERATION_SERIF();
  TRecordingHostCanvas canvas;
  TTestNativeContainer host(&canvas);
  TLumoraDocument doc(&host);
  TLumoraFontFaceRegistry& faces = doc.FontFaces();
  AddFace(faces, "Tie", 300, false, {{"LiberationSerif-Regular.ttf", ""}});
  AddFace(faces, "Tie", 500, false, {{"LiberationSerif-Bold.ttf", ""}});
  AddFace(faces, "Styled", 400, true, {{"LiberationSerif-Italic.ttf", ""}});
  AddFace(faces, "Styled", 900, false, {{"LiberationSerif-Bold.ttf", ""}});
  // A face whose first source is missing loads from its second.
  AddFace(faces, "Second", 400, false, {{"missing.ttf", ""}, {"LiberationSerif-Regular.ttf", ""}});
  // A face that cannot load at all gives way to the next best of its family.
  AddFace(faces, "Broken", 700, false, {{"missing.ttf", ""}});
  AddFace(faces, "Broken", 100, false, {{"LiberationSerif-Regular.ttf", ""}});

  EXPECT_EQ(AskedFamily(host, canvas, &doc, Desc("Tie", 400)), "\"Liberation Serif\"");
  EXPECT_TRUE(faces.Entries[0]->Loaded);  // equal distances: the first rule wins
  EXPECT_FALSE(faces.Entries[1]->LoadAttempted);

  EXPECT_EQ(AskedFamily(host, canvas, &doc, Desc("Styled", 400)), "\"Liberation Serif\"");
  EXPECT_FALSE(faces.Entries[2]->LoadAttempted);  // a style mismatch outweighs any weight
  EXPECT_TRUE(faces.Entries[3]->Loaded);
  EXPECT_EQ(AskedFamily(host, canvas, &doc, Desc("Styled", 900, /*Style=*/1)), "\"Liberation Serif\"");
  EXPECT_TRUE(faces.Entries[2]->Loaded);

  EXPECT_EQ(AskedFamily(host, canvas, &doc, Desc("Second", 400)), "\"Liberation Serif\"");
  EXPECT_TRUE(faces.Entries[4]->Loaded);

  EXPECT_EQ(AskedFamily(host, canvas, &doc, Desc("Broken", 700)), "\"Liberation Serif\"");
  EXPECT_TRUE(faces.Entries[5]->LoadAttempted);
  EXPECT_FALSE(faces.Entries[5]->Loaded);
  EXPECT_TRUE(faces.Entries[6]->Loaded);
}

TEST(TLumoraNativeContainer, FontFacesThatNeverLoad) {
  TRecordingHostCanvas canvas;
  TTestNativeContainer host(&canvas);
  TTempDir dir;
  WriteFileText(dir.File("junk.ttf"), "this is not a font");
  TLumoraDocument doc(&host);
  TLumoraFontFaceRegistry& faces = doc.FontFaces();
  AddFace(faces, "Webby", 400, false, {{"webby.woff2", "woff2"}}, dir.Path());
  AddFace(faces, "Junk", 400, false, {{"junk.ttf", ""}, {"/dev/zero", ""}}, dir.Path());
  AddFace(faces, "Other Format", 400, false, {{"x.otf", "opentype"}, {"x.ttf", "TrueType"}}, dir.Path());
  // The family falls back to its own name, written as the page wrote it.
  EXPECT_EQ(AskedFamily(host, canvas, &doc, Desc("Webby, sans-serif", 400)), "Webby, sans-serif");
  EXPECT_TRUE(faces.Entries[0]->LoadAttempted);
  EXPECT_FALSE(faces.Entries[0]->Loaded);
  EXPECT_EQ(AskedFamily(host, canvas, &doc, Desc("Junk", 400)), "Junk");
  EXPECT_EQ(Count(canvas.Log, "AddMemoryFont refused"), 1);  // the device was never read
  EXPECT_EQ(AskedFamily(host, canvas, &doc, Desc("'Other Format'", 400)), "'Other Format'");
  // Failed faces are not tried again.
  EXPECT_EQ(AskedFamily(host, canvas, &doc, Desc("Junk", 400)), "Junk");
  EXPECT_EQ(Count(canvas.Log, "AddMemoryFont refused"), 0);

  // No rules, or no registry: the description goes to the canvas as it is, quotes and all (another weight
  // the second time: the canvas's font pool answers a repeated request without making the font again).
  TLumoraDocument none(&host);
  EXPECT_EQ(AskedFamily(host, canvas, &none, Desc("'Quoted Name', serif", 400)), "'Quoted Name', serif");
  EXPECT_EQ(AskedFamily(host, canvas, nullptr, Desc("'Quoted Name', serif", 700)), "'Quoted Name', serif");
  EXPECT_EQ(AskedFamily(host, canvas, &none, Desc("'Quoted Name', serif", 400)), "(no font)");  // pooled
}

TEST(TLumoraNativeContainer, RemoteFontFacesThroughTheFetchHook) {
  REQUIRE_LIBERATION_SERIF();
  TRecordingHostCanvas canvas;
  TTestNativeContainer host(&canvas);
  TLumoraDocument doc(&host);
  TLumoraFontFaceRegistry& faces = doc.FontFaces();
  AddFace(faces, "Remote", 400, false, {{"fonts/serif.ttf", ""}}, "https://fonts.test/css/");
  EXPECT_EQ(AskedFamily(host, canvas, &doc, Desc("Remote", 400)), "Remote");  // no hook: no font
  EXPECT_TRUE(faces.Entries[0]->LoadAttempted);

  faces.Entries[0]->LoadAttempted = false;
  std::vector<std::string> asked;
  host.FetchUrlHook = [&](TLumoraNativeContainer&, const std::string& Url, TBytes& Data, bool& Success) {
    asked.push_back(Url);
    Data = ReadFileData(std::string(kLiberationFolder) + "/LiberationSerif-Regular.ttf");
    Success = true;
  };
  EXPECT_EQ(AskedFamily(host, canvas, &doc, Desc("Remote", 400)), "\"Liberation Serif\"");
  EXPECT_EQ(asked, std::vector<std::string>{"https://fonts.test/css/fonts/serif.ttf"});
}

// On the real text stack: the page's family measures like the font it loaded, not like the fallback the
// name alone would give (Liberation Serif is not among the pinned fonts).
TEST(TLumoraNativeContainer, TextInAPageFont) {
  if (!TestFontsError().empty()) GTEST_SKIP() << TestFontsError();
  REQUIRE_LIBERATION_SERIF();
  const std::unique_ptr<TLumoraCanvas> canvas = CreateDefaultCanvas();
  TTestNativeContainer host(canvas.get());
  TLumoraDocument doc(&host);
  TLumoraFontFaceRegistry& faces = doc.FontFaces();
  AddFace(faces, "Page Face", 400, false, {{"LiberationSerif-Regular.ttf", ""}});
  AddFace(faces, "Page Face", 700, false, {{"LiberationSerif-Bold.ttf", ""}});
  const std::string text = "Hamburgefonstiv 0123456789";
  TLumoraFontMetrics m;
  TLumoraFontHandle before = canvas->CreateFont(Desc("Liberation Serif", 700), m);
  const float fallbackWidth = canvas->MeasureText(text, before);
  canvas->DeleteFont(before);

  TLumoraFontHandle page = host.CreateFont(Desc("'Page Face', serif", 600), &doc, m);
  ASSERT_NE(page, nullptr);
  const float pageWidth = host.TextWidth(text, page);
  TLumoraFontHandle direct = canvas->CreateFont(Desc("Liberation Serif", 700), m);
  EXPECT_FLOAT_EQ(pageWidth, canvas->MeasureText(text, direct));
  EXPECT_NE(pageWidth, fallbackWidth);
  host.DeleteFont(page);
  canvas->DeleteFont(direct);
}

// Documents drawn through one canvas share its fonts: the second document makes none, and the fonts stay
// pooled for the next document when both are gone.
TEST(TLumoraNativeContainer, DocumentsShareTheCanvasFonts) {
  if (!TestFontsError().empty()) GTEST_SKIP() << TestFontsError();
  const std::unique_ptr<TLumoraCanvas> canvas = CreateDefaultCanvas();
  TTestNativeContainer host(canvas.get());
  const char* html = "<p id=p style='font: 20px serif'>x <b id=b>y</b></p>";
  auto first = TLumoraDocument::CreateFromString(html, &host, std::nullopt, "");
  const size_t pooled = canvas->PooledFontCount();
  ASSERT_GE(pooled, 2u);
  auto second = TLumoraDocument::CreateFromString(html, &host, std::nullopt, "");
  EXPECT_EQ(canvas->PooledFontCount(), pooled);
  for (const char* id : {"p", "b"}) {
    SCOPED_TRACE(id);
    const TLumoraCssProperties& a = ById(*first, id)->GetComputedCss();
    const TLumoraCssProperties& b = ById(*second, id)->GetComputedCss();
    ASSERT_NE(a.Font, nullptr);
    EXPECT_EQ(a.Font, b.Font);
    EXPECT_TRUE(a.FontMetrics.Valid);
  }
  EXPECT_NE(ById(*first, "p")->GetComputedCss().Font, ById(*first, "b")->GetComputedCss().Font);
  first.reset();
  EXPECT_EQ(canvas->IdleFontCount(), 0u);  // the second document still holds them all
  second.reset();
  EXPECT_EQ(canvas->IdleFontCount(), pooled);
}

}  // namespace
