// Tests of text on the Cairo canvas: fonts, metrics, widths against HarfBuzz, small capitals, line breaks,
// drawing and memory fonts. The fonts are pinned (test_fonts.h).
#include "render/graphics/internal/cairo_canvas.h"
#include "tests/support/net_support.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_fonts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <hb-ot.h>
#include <hb.h>
#include <pango/pangocairo.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace {

#define REQUIRE_FONTS() \
  if (!TestFontsError().empty()) GTEST_SKIP() << TestFontsError()

TLumoraFontDescription Desc(const std::string& Family, float Size, int Weight = 400, uint8_t Variant = 0) {
  TLumoraFontDescription d;
  d.Family = Family;
  d.Size = Size;
  d.Weight = Weight;
  d.Variant = Variant;
  return d;
}

// The advance sum of Text shaped by HarfBuzz in the font file at Size pixels.
double HarfBuzzWidth(const char* File, const std::string& Text, double Size) {
  hb_blob_t* blob = hb_blob_create_from_file(File);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  const unsigned upem = hb_face_get_upem(face);
  hb_buffer_t* buf = hb_buffer_create();
  hb_buffer_add_utf8(buf, Text.data(), static_cast<int>(Text.size()), 0, -1);
  hb_buffer_guess_segment_properties(buf);
  hb_shape(font, buf, nullptr, 0);
  unsigned n = 0;
  hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
  double sum = 0;
  for (unsigned i = 0; i < n; ++i) sum += pos[i].x_advance;
  hb_buffer_destroy(buf);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return sum * Size / upem;
}

// The width Pango gives a layout of Text in Font in a context set up as the canvas sets up its own.
float PangoLayoutWidth(TLumoraFontHandle Font, const std::string& Text) {
  const auto* font = dynamic_cast<const TLumoraCairoFont*>(Font);
  const TGObjectPtr<PangoFontMap> map(pango_cairo_font_map_new());
  pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map.get()), 96);
  const TGObjectPtr<PangoContext> context(pango_font_map_create_context(map.get()));
  const TCairoFontOptionsPtr options(cairo_font_options_create());
  cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context.get(), options.get());
  pango_context_set_round_glyph_positions(context.get(), FALSE);
  const TGObjectPtr<PangoLayout> layout(pango_layout_new(context.get()));
  pango_layout_set_font_description(layout.get(), font->Desc.get());
  pango_layout_set_text(layout.get(), Text.data(), static_cast<int>(Text.size()));
  PangoRectangle logical;
  pango_layout_get_extents(layout.get(), nullptr, &logical);
  return static_cast<float>(logical.width) / PANGO_SCALE;
}

}  // namespace

// Text is measured without a layout where the font's face covers it: the widths are still the layout's, to
// the unit, with kerning, ligatures and spaces, in every size, weight and style; other text goes through a
// layout (text past a word in length too).
TEST(CairoText, WidthsAreThoseOfPangoLayouts) {
  REQUIRE_FONTS();
  TLumoraCairoCanvas c;
  const std::string texts[] = {"Hello, world",
                               "AVATAR Wavy To",
                               "office fluffy waffle",
                               "12:34 ms",
                               " ",
                               "",
                               "  two  spaces ",
                               "#1 *2 (x) [y] {z} a~b|c",
                               "\"quoted\" 'it's' `tick`",
                               "Grüße",
                               "naïve café",
                               "tab\there",
                               std::string(5000, 'w')};
  for (const char* family : {"DejaVu Sans", "Liberation Serif", "DejaVu Sans Mono"})
    for (float size : {7.0f, 13.333f, 16.0f, 40.5f})
      for (int weight : {400, 700})
        for (uint8_t style : {0, 1}) {
          TLumoraFontDescription d = Desc(family, size, weight);
          d.Style = style;
          TLumoraFontMetrics m;
          TLumoraFontHandle f = c.CreateFont(d, m);
          ASSERT_NE(f, nullptr);
          for (const std::string& text : texts) {
            SCOPED_TRACE(std::string(family) + " " + std::to_string(size) + " " + std::to_string(weight) +
                         (style ? " italic: " : ": ") + text.substr(0, 40));
            EXPECT_EQ(c.MeasureText(text, f), PangoLayoutWidth(f, text));
          }
          c.DeleteFont(f);
        }
}

TEST(CairoText, WidthsMatchHarfBuzzAdvances) {
  REQUIRE_FONTS();
  TLumoraCairoCanvas c;
  TLumoraFontMetrics m;
  TLumoraFontHandle f = c.CreateFont(Desc("DejaVu Sans", 16), m);
  ASSERT_NE(f, nullptr);
  for (const char* text : {"Hello, world", "AVATAR Wavy", "12:34 ms", "Grüße"}) {
    SCOPED_TRACE(text);
    EXPECT_NEAR(c.MeasureText(text, f), HarfBuzzWidth(kDejaVuSansFile, text, 16), 0.02);
  }
  EXPECT_GT(c.MeasureText("word ", f), c.MeasureText("word", f));  // trailing white space counts
  // Widths do not depend on the target's transform.
  c.BeginPixelCapture(10, 10, TLumoraWebColor::White());
  c.ConcatTransform(3.3f, 0, 0, 3.3f, 0, 0);
  EXPECT_NEAR(c.MeasureText("Hello, world", f), HarfBuzzWidth(kDejaVuSansFile, "Hello, world", 16), 0.02);
  c.EndPixelCapture();
  c.DeleteFont(f);
}

TEST(CairoText, MetricsComeFromTheFontTables) {
  REQUIRE_FONTS();
  hb_blob_t* blob = hb_blob_create_from_file(kDejaVuSansFile);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  hb_position_t asc, desc, gap, xh;
  ASSERT_TRUE(hb_ot_metrics_get_position(font, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &asc));
  ASSERT_TRUE(hb_ot_metrics_get_position(font, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &desc));
  hb_ot_metrics_get_position(font, HB_OT_METRICS_TAG_HORIZONTAL_LINE_GAP, &gap);
  hb_ot_metrics_get_position_with_fallback(font, HB_OT_METRICS_TAG_X_HEIGHT,
                                           &xh);  // from the glyph when the table has none
  const double k = 20.0 / hb_face_get_upem(face);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);

  TLumoraCairoCanvas c;
  TLumoraFontMetrics m;
  TLumoraFontHandle f = c.CreateFont(Desc("DejaVu Sans", 20), m);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(m.Valid);
  EXPECT_EQ(m.FontSize, 20);
  EXPECT_NEAR(m.Ascent, asc * k, 1e-4);
  EXPECT_NEAR(m.Descent, -desc * k, 1e-4);
  EXPECT_NEAR(m.Height, (asc - desc + gap) * k, 1e-4);
  EXPECT_NEAR(m.XHeight, xh * k, 1e-4);
  EXPECT_FLOAT_EQ(m.ChWidth, 12);
  EXPECT_FLOAT_EQ(m.SubShift, 0.25f * m.Ascent);
  EXPECT_FLOAT_EQ(m.SuperShift, 0.35f * m.Ascent);
  c.DeleteFont(f);
  TLumoraFontMetrics untouched;
  untouched.Height = 99;
  EXPECT_EQ(c.CreateFont(Desc("DejaVu Sans", 0), untouched), nullptr);  // no size: no font
  EXPECT_EQ(untouched.Height, 99);
}

TEST(CairoText, FamiliesResolveToInstalledFaces) {
  REQUIRE_FONTS();
  TLumoraCairoCanvas c;
  struct TCase {
    const char* List;
    const char* Want;
  } cases[] = {
      {"Arial", "Liberation Sans"},   // the metric-compatible stand-in
      {"sans-serif", "DejaVu Sans"},  // Segoe UI's nearest
      {"monospace", "DejaVu Sans Mono"}, {"'Nope', DejaVu Serif", "DejaVu Serif"},
      {"Helvetica", "Liberation Sans"},  // legacy name → Arial → its stand-in
      {"Unknown Face", "DejaVu Sans"},   {"dejavu sans", "dejavu sans"},  // an exact family, as written
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.List);
    TLumoraFontMetrics m;
    auto* f = dynamic_cast<TLumoraCairoFont*>(c.CreateFont(Desc(t.List, 12), m));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Family, t.Want);
    c.DeleteFont(f);
  }
  EXPECT_TRUE(c.FamilyExists("Liberation Mono"));
  EXPECT_FALSE(c.FamilyExists("Liberation Serif"));  // not among the pinned fonts
  EXPECT_FALSE(c.FamilyExists("DejaVu"));            // only whole family names count
  // Weights are clamped; any style other than 1 is upright.
  TLumoraFontMetrics m;
  TLumoraFontHandle light = c.CreateFont(Desc("DejaVu Sans", 12, 0), m);
  TLumoraFontHandle heavy = c.CreateFont(Desc("DejaVu Sans", 12, 1000), m);
  EXPECT_NE(light, nullptr);
  EXPECT_NE(heavy, nullptr);
  EXPECT_GT(c.MeasureText("Bold text", heavy), c.MeasureText("Bold text", light));
  c.DeleteFont(light);
  c.DeleteFont(heavy);
}

TEST(CairoText, SmallCapitals) {
  REQUIRE_FONTS();
  std::string upper;
  std::vector<std::pair<size_t, size_t>> lowered;
  SmallCapsText("Abc Dß\xC4\xB1", upper, lowered);  // ß has no single upper case; ı upper-cases to I
  EXPECT_EQ(upper, "ABC D\xC3\x9FI");
  EXPECT_EQ(lowered, (std::vector<std::pair<size_t, size_t>>{{1, 3}, {7, 8}}));

  TLumoraCairoCanvas c;
  TLumoraFontMetrics m;
  TLumoraFontHandle caps = c.CreateFont(Desc("DejaVu Sans", 20, 400, 1), m);
  TLumoraFontHandle full = c.CreateFont(Desc("DejaVu Sans", 20), m);
  TLumoraFontHandle small = c.CreateFont(Desc("DejaVu Sans", 16), m);
  EXPECT_NEAR(c.MeasureText("Ab", caps), c.MeasureText("A", full) + c.MeasureText("B", small), 0.05);
  TLumoraTextEnds ends{1};
  EXPECT_FALSE(c.GetTextEnds("Ab cd", caps, 100, false, ends));
  EXPECT_TRUE(ends.empty());
  for (auto f : {caps, full, small}) c.DeleteFont(f);
}

TEST(CairoText, LineEnds) {
  REQUIRE_FONTS();
  TLumoraCairoCanvas c;
  TLumoraFontMetrics m;
  TLumoraFontHandle f = c.CreateFont(Desc("DejaVu Sans", 14), m);
  TLumoraTextEnds ends;
  const float one = std::max(c.MeasureText("hello", f), c.MeasureText("world", f)) + 4;
  ASSERT_TRUE(c.GetTextEnds("hello world", f, one, false, ends));
  EXPECT_EQ(ends, (TLumoraTextEnds{6, 11}));
  ASSERT_TRUE(c.GetTextEnds("h\xC3\xA9llo w\xC3\xB6rld", f,
                            std::max(c.MeasureText("h\xC3\xA9llo", f), c.MeasureText("w\xC3\xB6rld", f)) + 4,
                            false, ends));
  EXPECT_EQ(ends, (TLumoraTextEnds{7, 13}));
  ASSERT_TRUE(c.GetTextEnds("hello world", f, 1000, false, ends));
  EXPECT_EQ(ends, (TLumoraTextEnds{11}));
  // Malformed bytes are laid out as replacement characters; the ends still count the caller's bytes.
  const std::string bad = std::string("\xFF") + "ab" + "\xE2\x82" + "cd efgh";  // 12 bytes
  const std::string shown = std::string("\xEF\xBF\xBD") + "ab" + "\xEF\xBF\xBD" + "cd";
  ASSERT_TRUE(c.GetTextEnds(bad, f, c.MeasureText(shown, f) + 4, false, ends));
  EXPECT_EQ(ends, (TLumoraTextEnds{8, 12}));
  ASSERT_TRUE(c.GetTextEnds("one\ntwo", f, 1000, false, ends));
  EXPECT_EQ(ends, (TLumoraTextEnds{4, 7}));  // the line break belongs to the first line
  ASSERT_TRUE(c.GetTextEnds("abcdefghijkl", f, c.MeasureText("abcd", f) + 1, false, ends));
  EXPECT_GE(ends.size(), 3u);  // a word longer than the width is broken
  EXPECT_EQ(ends.back(), 12);
  ASSERT_TRUE(c.GetTextEnds("hello world", f, one, true, ends));
  EXPECT_EQ(ends, (TLumoraTextEnds{6, 11}));
  c.DeleteFont(f);
}

TEST(CairoText, StrokedTextIgnoresEarlierStrokeSettings) {
  REQUIRE_FONTS();
  // The same outline text, alone and after a dotted line (round caps and joins, a small miter limit):
  // every stroke parameter of the text is its own, so the two pictures are the same.
  auto draw = [](bool DottedFirst) {
    TLumoraCairoCanvas c;
    TLumoraFontMetrics m;
    TLumoraFontHandle f = c.CreateFont(Desc("DejaVu Sans", 60), m);
    c.BeginPixelCapture(160, 100, TLumoraWebColor::White());
    if (DottedFirst) c.DrawLine(0, 95, 160, 95, TLumoraWebColor::Black(), 4, bsDotted);
    c.StrokeText("VW", f, m, TLumoraWebColor::Black(), 6, 10, 75);
    uint8_t* px;
    int32_t w, h, stride;
    std::vector<uint8_t> rows;
    if (c.ReadCapturedPixels(px, w, h, stride)) {
      rows.assign(px, px + static_cast<size_t>(stride) * 88);
      c.FreePixelBuffer(px);
    }
    c.DeleteFont(f);
    return rows;
  };
  const std::vector<uint8_t> alone = draw(false);
  ASSERT_FALSE(alone.empty());
  EXPECT_EQ(draw(true), alone);
}

TEST(CairoText, PointsToPixelsTruncates) {
  TLumoraCairoCanvas c;
  EXPECT_EQ(c.PointsToPixels(10.5f), 14);
  EXPECT_EQ(c.PointsToPixels(10), 13);
}

TEST(CairoText, DrawsAtTheBaseline) {
  REQUIRE_FONTS();
  TLumoraCairoCanvas c;
  TLumoraFontMetrics m;
  TLumoraFontHandle f = c.CreateFont(Desc("DejaVu Sans", 40), m);
  c.BeginPixelCapture(200, 120, TLumoraWebColor::White());
  c.DrawTextBaseline("H", f, m, TLumoraWebColor::Black(), 10, 50);
  c.DrawText("H", f, TLumoraWebColor::Black(), 100, 10, 100, 60);  // baseline at 10 + ascent
  c.StrokeText("H", f, m, TLumoraWebColor::Black(), 0, 10, 110);   // width 0: nothing
  uint8_t* px;
  int32_t w, h, stride;
  ASSERT_TRUE(c.ReadCapturedPixels(px, w, h, stride));
  auto inkRows = [&](int X0, int X1, int& Top, int& Bottom) {
    Top = -1;
    Bottom = -1;
    for (int y = 0; y < h; ++y)
      for (int x = X0; x < X1; ++x)
        if (px[y * stride + x * 4] < 128) {
          if (Top < 0) Top = y;
          Bottom = y;
        }
  };
  int top, bottom;
  inkRows(0, 90, top, bottom);
  EXPECT_EQ(bottom, 49);                 // the H sits on the baseline row 50
  EXPECT_NEAR(top, 50 - 0.729 * 40, 2);  // cap height of the face
  inkRows(95, 200, top, bottom);
  EXPECT_EQ(bottom, static_cast<int>(std::lround(10 + m.Ascent)) - 1);
  c.FreePixelBuffer(px);
  c.EndPixelCapture();
  c.DeleteFont(f);
}

TEST(CairoText, MemoryFonts) {
  REQUIRE_FONTS();
  TLumoraCairoCanvas c;
  uintptr_t handle = 99;
  const char junk[] = "this is not a font";
  EXPECT_FALSE(c.AddMemoryFont(junk, sizeof junk, handle));
  EXPECT_EQ(handle, 0u);
  const std::string data = ReadFileText(kLiberationSerifFile);
  ASSERT_FALSE(data.empty());
  EXPECT_FALSE(c.FamilyExists("Liberation Serif"));
  ASSERT_TRUE(c.AddMemoryFont(data.data(), static_cast<int32_t>(data.size()), handle));
  EXPECT_NE(handle, 0u);
  EXPECT_TRUE(c.FamilyExists("Liberation Serif"));
  TLumoraFontMetrics m;
  auto* f = dynamic_cast<TLumoraCairoFont*>(c.CreateFont(Desc("Times New Roman", 12), m));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Family, "Liberation Serif");
  c.DeleteFont(f);
  c.RemoveMemoryFont(handle);
  EXPECT_FALSE(c.FamilyExists("Liberation Serif"));
}

// The memory-font folders below a runtime folder.
std::vector<std::string> FontFolders(const std::string& Runtime) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(Runtime))
    if (e.path().filename().string().rfind("pulsarin-fonts-", 0) == 0) found.push_back(e.path().string());
  return found;
}

TEST(CairoText, MemoryFontFilesGoWithTheirFonts) {
  REQUIRE_FONTS();
  const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string data = ReadFileText(kLiberationSerifFile);
  TLumoraCairoCanvas c;
  uintptr_t a = 0, b = 0;
  ASSERT_TRUE(c.AddMemoryFont(data.data(), static_cast<int32_t>(data.size()), a));
  ASSERT_TRUE(c.AddMemoryFont(data.data(), static_cast<int32_t>(data.size()), b));
  ASSERT_EQ(FontFolders(runtime).size(), 1u);
  c.RemoveMemoryFont(a);
  EXPECT_EQ(FontFolders(runtime).size(), 1u);  // b still uses it
  c.RemoveMemoryFont(b);
  EXPECT_TRUE(FontFolders(runtime).empty());
  // A font that fontconfig refuses leaves nothing behind either.
  const char junk[] = "not a font";
  EXPECT_FALSE(c.AddMemoryFont(junk, sizeof junk, a));
  EXPECT_TRUE(FontFolders(runtime).empty());
}

TEST(CairoText, StaleMemoryFontFoldersOfEarlierRunsAreRemoved) {
  REQUIRE_FONTS();
  const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
  auto make = [&](const std::string& Name, bool WithLock) {
    const std::string dir = runtime + "/" + Name;
    std::filesystem::create_directory(dir);
    WriteFileText(dir + "/font-1.bin", "left behind");
    if (WithLock) WriteFileText(dir + "/.lock", "");
    return dir;
  };
  const std::string crashed = make("pulsarin-fonts-crashed", true);  // its process is gone
  const std::string running = make("pulsarin-fonts-running", true);  // another process holds the lock
  const std::string old = make("pulsarin-fonts-old", false);         // no lock, two minutes old
  const std::string fresh = make("pulsarin-fonts-fresh", false);     // no lock, being made right now
  const int held = open((running + "/.lock").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  const timespec twoMinutesAgo[2] = {{time(nullptr) - 120, 0}, {time(nullptr) - 120, 0}};
  utimensat(AT_FDCWD, old.c_str(), twoMinutesAgo, 0);

  const std::string data = ReadFileText(kLiberationSerifFile);
  TLumoraCairoCanvas c;
  uintptr_t handle = 0;
  ASSERT_TRUE(c.AddMemoryFont(data.data(), static_cast<int32_t>(data.size()), handle));
  EXPECT_FALSE(std::filesystem::exists(crashed));
  EXPECT_FALSE(std::filesystem::exists(old));
  EXPECT_TRUE(std::filesystem::exists(running + "/font-1.bin"));
  EXPECT_TRUE(std::filesystem::exists(fresh + "/font-1.bin"));
  c.RemoveMemoryFont(handle);
  close(held);
  std::filesystem::remove_all(running);
  std::filesystem::remove_all(fresh);
}

// Run in a child process by the next test: adds a memory font under the runtime folder the parent names and
// exits without removing it.
TEST(CairoText, DISABLED_ChildKeepsAMemoryFontUntilExit) {
  const char* runtime = std::getenv("PULSARIN_TEST_FONT_RUNTIME");
  ASSERT_NE(runtime, nullptr);
  setenv("XDG_RUNTIME_DIR", runtime, 1);
  const std::string data = ReadFileText(kLiberationSerifFile);
  TLumoraCairoCanvas c;
  uintptr_t handle = 0;
  ASSERT_TRUE(c.AddMemoryFont(data.data(), static_cast<int32_t>(data.size()), handle));
  ASSERT_EQ(FontFolders(runtime).size(), 1u);
}

TEST(CairoText, MemoryFontFilesGoWhenTheProcessExits) {
  REQUIRE_FONTS();
  TTempDir runtime;
  TScopedEnv env("PULSARIN_TEST_FONT_RUNTIME", runtime.Path());
  std::string output;
  const int rc =
      RunProgram({std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_also_run_disabled_tests",
                  "--gtest_filter=CairoText.DISABLED_ChildKeepsAMemoryFontUntilExit"},
                 &output);
  ASSERT_EQ(rc, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
  EXPECT_TRUE(FontFolders(runtime.Path()).empty());
}
