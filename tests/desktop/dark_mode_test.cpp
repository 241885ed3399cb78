// Dark mode: the palette, the colour arithmetic, the painters drawn into bitmaps, and the switch under a
// real toolkit on the test desktop.
#include "desktop/dark_mode.h"

#include "desktop/dark_mode_draw.h"
#include "desktop/os_util.h"
#include "render/graphics/bitmap.h"
#include "render/graphics/engine.h"
#include "resources/resources.h"
#include "tests/support/display.h"
#include "tests/support/scoped_env.h"
#include "tests/support/wx_app.h"
#include "tests/support/x_client.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr TColor Rgb(int R, int G, int B) { return R | (G << 8) | (B << 16); }

std::string Text(TColor C) {
  return std::to_string(C & 0xFF) + "," + std::to_string((C >> 8) & 0xFF) + "," +
         std::to_string((C >> 16) & 0xFF);
}

// Whether the pixel at the centre of Window on screen is dark; Pixel gets what was read. Polled until the
// window has painted, which a loaded machine may take seconds to do.
bool CentrePixelIsDark(TXClient& X, TXWindow Window, uint32_t& Pixel) {
  const std::optional<TXRect> r = X.Rect(Window);
  if (!r) return false;
  Pixel = X.PixelAt(r->CenterX(), r->CenterY());
  return IsDarkColor(Pixel >> 16, (Pixel >> 8) & 0xFF, Pixel & 0xFF);
}

// A bitmap painted by one painter over a known background, read back pixel by pixel.
class TPainted {
 public:
  TPainted(int W, int H, const std::function<void(TLumoraDrawingCanvas&)>& Paint,
           TLumoraWebColor Background = TLumoraWebColor::Create(255, 0, 255))
      : Bitmap_(W, H) {
    TLumoraDrawingCanvas* c = Bitmap_.BeginDrawCleared(Background);
    EXPECT_NE(c, nullptr);
    if (c) Paint(*c);
    Bitmap_.EndDraw();
  }
  // "r,g,b" of an opaque pixel.
  std::string At(int X, int Y) const {
    const uint8_t* p = Bitmap_.ScanLine(Y) + X * 4;
    return std::to_string(p[2]) + "," + std::to_string(p[1]) + "," + std::to_string(p[0]);
  }
  const uint8_t* Raw(int X, int Y) const { return Bitmap_.ScanLine(Y) + X * 4; }

 private:
  TLumoraBitmap Bitmap_;
};

const std::string kBack = "255,0,255";

// Whether "r,g,b" is within Tolerance of the expected channels (glyph artwork is smoothed).
bool Near(const std::string& Actual, int R, int G, int B, int Tolerance = 8) {
  int r = -999, g = -999, b = -999;
  std::sscanf(Actual.c_str(), "%d,%d,%d", &r, &g, &b);
  return std::abs(r - R) <= Tolerance && std::abs(g - G) <= Tolerance && std::abs(b - B) <= Tolerance;
}
std::string Grey(int V) { return std::to_string(V) + "," + std::to_string(V) + "," + std::to_string(V); }

}  // namespace

TEST(DarkPalette, TableAndIndexes) {
  struct TCase {
    int Index;
    TColor Color;
  } cases[] = {
      {COLOR_SCROLLBAR, Rgb(53, 53, 53)},
      {COLOR_ACTIVECAPTION, Rgb(42, 130, 218)},
      {COLOR_MENU, Rgb(42, 42, 42)},
      {COLOR_WINDOW, Rgb(42, 42, 42)},
      {COLOR_WINDOWFRAME, Rgb(20, 20, 20)},
      {COLOR_WINDOWTEXT, Rgb(255, 255, 255)},
      {COLOR_HIGHLIGHT, Rgb(42, 130, 218)},
      {COLOR_BTNFACE, Rgb(53, 53, 53)},
      {COLOR_BTNSHADOW, Rgb(35, 35, 35)},
      {COLOR_GRAYTEXT, Rgb(160, 160, 160)},
      {COLOR_BTNTEXT, Rgb(255, 255, 255)},
      {COLOR_BTNHIGHLIGHT, Rgb(66, 66, 66)},
      {COLOR_3DDKSHADOW, Rgb(20, 20, 20)},
      {COLOR_3DLIGHT, Rgb(40, 40, 40)},
      {COLOR_INFOTEXT, Rgb(53, 53, 53)},
      {COLOR_INFOBK, Rgb(255, 255, 255)},  // tooltips stay light
      {25, 0},
      {COLOR_HOTLIGHT, Rgb(66, 66, 66)},
      {COLOR_MENUHILIGHT, Rgb(42, 130, 218)},
      {COLOR_MENUBAR, Rgb(42, 42, 42)},
      {31, Rgb(53, 53, 53)},
      {32, 0},
      {40, 0},
      {-1, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Index);
    EXPECT_EQ(Text(DarkGetSysColor(c.Index)), Text(c.Color));
  }
  EXPECT_EQ(DarkSysWebColor(COLOR_WINDOW), TLumoraWebColor::Create(42, 42, 42));
}

TEST(DarkColors, LightenAndDarkenTheButtonFace) {
  const TColor base = Rgb(53, 53, 53);
  struct TCase {
    int P;
    int Lighten;
  } lighten[] = {{104, 55}, {116, 61}, {117, 62}, {124, 66}, {140, 74}, {146, 77}, {158, 84},
                 {160, 85}, {164, 87}, {166, 88}, {174, 92}, {176, 93}, {200, 106}};
  for (const TCase& c : lighten) {
    SCOPED_TRACE(c.P);
    EXPECT_EQ(Text(LightenColor(base, c.P)), Grey(c.Lighten));
  }
  EXPECT_EQ(Text(DarkenColor(base, 116)), Grey(46));
  EXPECT_EQ(Text(DarkenColor(base, 140)), Grey(38));
  // Below 100 the two turn into each other: 10000 div 50 = 200.
  EXPECT_EQ(LightenColor(base, 50), DarkenColor(base, 200));
  EXPECT_EQ(DarkenColor(base, 50), LightenColor(base, 200));
  // Hue and saturation stay; the value is clamped at white.
  EXPECT_EQ(Text(LightenColor(Rgb(100, 50, 25), 120)), "120,60,30");
  EXPECT_EQ(Text(LightenColor(Rgb(200, 100, 0), 200)), "255,128,0");
  EXPECT_EQ(Text(DarkenColor(Rgb(0, 0, 0), 150)), "0,0,0");
  // A percentage of 0 or less changes nothing (and divides by nothing).
  for (int p : {0, -5, -10000}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(LightenColor(base, p), base);
    EXPECT_EQ(DarkenColor(base, p), base);
  }
  EXPECT_EQ(Text(DarkenColor(base, 1)), Text(LightenColor(base, 10000)));
}

TEST(DarkDrawEdge, RaisedOuterAndSunkenInnerMakeATwoPixelFrame) {
  TLumoraRect adjusted{0, 0, 10, 8};
  const TPainted p(12, 10, [&](TLumoraDrawingCanvas& c) {
    EXPECT_TRUE(DarkDrawEdge(c, adjusted, BDR_RAISEDOUTER | BDR_SUNKENINNER, BF_RECT | BF_ADJUST));
  });
  const std::string light = Grey(66), dark = Grey(35);
  struct TProbe {
    int X, Y;
    std::string Color;
  } probes[] = {
      {0, 0, light}, {5, 0, light},  {0, 4, light},  // outer ring, top and left
      {9, 3, dark},  {4, 7, dark},   {8, 7, dark},   // outer ring, right and bottom
      {9, 7, kBack},                                 // the last corner is left out
      {1, 1, dark},  {5, 1, dark},   {1, 4, dark},   // inner ring, top and left
      {8, 3, light}, {4, 6, light},                  // inner ring, right and bottom
      {4, 4, kBack}, {10, 0, kBack}, {0, 8, kBack},  // inside and outside
  };
  for (const TProbe& q : probes) {
    SCOPED_TRACE(std::to_string(q.X) + "," + std::to_string(q.Y));
    EXPECT_EQ(p.At(q.X, q.Y), q.Color);
  }
  EXPECT_EQ(adjusted.Left, 2);
  EXPECT_EQ(adjusted.Top, 2);
  EXPECT_EQ(adjusted.Right, 8);
  EXPECT_EQ(adjusted.Bottom, 6);

  TLumoraRect empty{5, 5, 5, 9};
  const TPainted q(4, 4, [&](TLumoraDrawingCanvas& c) { EXPECT_FALSE(DarkDrawEdge(c, empty, 0xF, 0xF)); });
  // Only the sides asked for; without BF_ADJUST the rectangle stays; the content rectangle of the theme edge.
  TLumoraRect r{0, 0, 6, 6}, content{};
  const TPainted s(8, 8, [&](TLumoraDrawingCanvas& c) {
    DarkDrawEdge(c, r, BDR_SUNKENOUTER, BF_TOP);
    DarkDrawThemeEdge(c, {0, 0, 6, 6}, BDR_RAISEDINNER, BF_RECT | BF_ADJUST, &content);
  });
  EXPECT_EQ(s.At(3, 0), Grey(35));  // sunken: dark on top
  EXPECT_EQ(r.Right, 6);
  EXPECT_EQ(content.Left, 2);
  EXPECT_EQ(content.Right, 4);
}

TEST(DarkGlyphs, AllTwentyResourcesArePalettePngsOfTheirSize) {
  for (const char* kind : {"CHECK_ON_", "CHECK_OFF_", "RADIO_ON_", "RADIO_OFF_"})
    for (int size : {16, 20, 24, 28, 32}) {
      const std::string name = kind + std::to_string(size);
      SCOPED_TRACE(name);
      const std::span<const uint8_t> data = FindResource(name);
      ASSERT_GT(data.size(), 33u);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data()) + 1, 3), "PNG");
      // IHDR: width, height, bit depth 4 or 8, colour type 3 (palette).
      auto be32 = [&](size_t At) {
        return (data[At] << 24) | (data[At + 1] << 16) | (data[At + 2] << 8) | data[At + 3];
      };
      EXPECT_EQ(be32(16), size);
      EXPECT_EQ(be32(20), size);
      EXPECT_TRUE(data[24] == 4 || data[24] == 8);
      EXPECT_EQ(data[25], 3);
    }
}

TEST(DarkGlyphs, CheckBoxSizeStateAndPlace) {
  struct TCase {
    const char* Name;
    TLumoraRect R;
    int State;
    TLumoraRect Glyph;  // where the glyph lands
    const char* Face;   // what fills it: "on" (the accent), "off" (the dark face), "grey", "none"
  } cases[] = {
      {"checked in 40x40 uses 32", {0, 0, 40, 40}, CBS_CHECKEDNORMAL, {4, 4, 36, 36}, "on"},
      {"unchecked 18x18 uses 16", {0, 0, 18, 18}, CBS_UNCHECKEDNORMAL, {1, 1, 17, 17}, "off"},
      {"12x40 uses 16, centred", {0, 0, 12, 40}, CBS_CHECKEDHOT, {-2, 12, 14, 28}, "on"},
      {"unchecked pressed shows checked", {0, 0, 24, 24}, CBS_UNCHECKEDPRESSED, {0, 0, 24, 24}, "on"},
      {"checked pressed shows unchecked", {0, 0, 24, 24}, CBS_CHECKEDPRESSED, {0, 0, 24, 24}, "off"},
      {"checked disabled is grey", {0, 0, 24, 24}, CBS_CHECKEDDISABLED, {0, 0, 24, 24}, "grey"},
      {"mixed draws nothing", {0, 0, 24, 24}, CBS_MIXEDNORMAL, {0, 0, 24, 24}, "none"},
      {"offset rectangle", {10, 4, 31, 25}, CBS_CHECKEDNORMAL, {10, 4, 30, 24}, "on"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TPainted p(44, 44, [&](TLumoraDrawingCanvas& dc) { DrawDarkCheckBox(dc, c.State, c.R); });
    int accent = 0, face = 0, grey = 0, painted = 0, outside = 0;
    for (int y = 0; y < 44; ++y)
      for (int x = 0; x < 44; ++x) {
        const std::string px = p.At(x, y);
        const bool inGlyph = x >= c.Glyph.Left && x < c.Glyph.Right && y >= c.Glyph.Top && y < c.Glyph.Bottom;
        if (px == kBack) continue;
        if (!inGlyph) {
          ++outside;
          continue;
        }
        ++painted;
        accent += Near(px, 42, 130, 218, 16);
        face += Near(px, 45, 45, 45, 6);
        const uint8_t* raw = p.Raw(x, y);
        grey += raw[0] == raw[1] && raw[1] == raw[2] && Near(px, 100, 100, 100, 40);
      }
    const int area = (c.Glyph.Right - std::max(c.Glyph.Left, 0)) * (c.Glyph.Bottom - c.Glyph.Top);
    EXPECT_EQ(outside, 0);
    const std::string f(c.Face);
    if (f == "none") {
      EXPECT_EQ(painted, 0);
    } else {
      EXPECT_GT(painted, area / 3);
    }
    if (f == "on") {
      EXPECT_GT(accent, painted / 2);
    } else if (f == "off") {
      EXPECT_GT(face, painted / 3);
      EXPECT_EQ(accent, 0);
    } else if (f == "grey") {
      EXPECT_GT(grey, painted / 2);
    }
  }
}

TEST(DarkGlyphs, RadioButtons) {
  const TPainted on(24, 24, [](TLumoraDrawingCanvas& dc) {
    DrawDarkRadioButton(dc, RBS_CHECKEDNORMAL, {0, 0, 24, 24});
  });
  const TPainted off(24, 24, [](TLumoraDrawingCanvas& dc) { DrawDarkRadioButton(dc, 3, {0, 0, 24, 24}); });
  const TPainted grey(24, 24, [](TLumoraDrawingCanvas& dc) {
    DrawDarkRadioButton(dc, RBS_CHECKEDDISABLED, {0, 0, 24, 24});
  });
  EXPECT_TRUE(Near(on.At(12, 12), 255, 255, 255)) << on.At(12, 12);  // the dot
  EXPECT_TRUE(Near(on.At(12, 6), 42, 130, 218)) << on.At(12, 6);
  EXPECT_TRUE(Near(off.At(12, 12), 45, 45, 45)) << off.At(12, 12);  // a pressed radio button shows no change
  const uint8_t* px = grey.Raw(12, 6);
  EXPECT_EQ(px[0], px[2]);
  EXPECT_EQ(px[1], px[2]);
  EXPECT_LT(px[2], 160);
}

TEST(DarkThemeDrawBackground, HeaderItems) {
  const TLumoraRect r{0, 0, 40, 20};
  const TPainted normal(40, 20, [&](TLumoraDrawingCanvas& c) {
    EXPECT_TRUE(DarkThemeDrawBackground(c, teHeader, HP_HEADERITEM, HIS_NORMAL, r));
  });
  EXPECT_EQ(normal.At(10, 0), Grey(87));   // top line, lighten 164
  EXPECT_EQ(normal.At(10, 19), Grey(38));  // bottom line, darken 140
  EXPECT_EQ(normal.At(39, 10), Grey(55));  // right edge, lighten 104
  EXPECT_EQ(normal.At(38, 10), Grey(84));  // inside it, lighten 158
  EXPECT_EQ(normal.At(10, 1), Grey(66));   // the gradient starts at lighten 124...
  const int mid = normal.Raw(10, 10)[0];
  EXPECT_GE(mid, 61);  // ...and runs down to lighten 116
  EXPECT_LE(mid, 66);
  const TPainted hot(40, 20, [&](TLumoraDrawingCanvas& c) {
    EXPECT_TRUE(DarkThemeDrawBackground(c, teHeader, HP_HEADERITEM, HIS_HOT, r));
  });
  EXPECT_EQ(hot.At(10, 1), Grey(92));  // lighten 174
  const TPainted last(40, 20, [&](TLumoraDrawingCanvas& c) {
    EXPECT_TRUE(DarkThemeDrawBackground(c, teHeader, HP_HEADERITEMRIGHT, HIS_SORTEDHOT, r));
  });
  EXPECT_NE(last.At(39, 10), Grey(55));  // the rightmost item has no separator
  EXPECT_EQ(last.At(10, 1), Grey(92));
  const TPainted other(40, 20, [&](TLumoraDrawingCanvas& c) {
    EXPECT_TRUE(DarkThemeDrawBackground(c, teHeader, 2, HIS_NORMAL, r));
  });
  EXPECT_EQ(other.At(10, 10), kBack);
}

TEST(DarkThemeDrawBackground, MenuToolBarTabAndProgress) {
  // Menu: items on (45, 45, 45), hot ones highlighted; the separator line in the middle.
  const TPainted item(40, 10, [](TLumoraDrawingCanvas& c) {
    DarkThemeDrawBackground(c, teMenu, MENU_POPUPITEM, MPI_NORMAL, {0, 0, 40, 10});
  });
  EXPECT_EQ(item.At(5, 5), "45,45,45");
  const TPainted hot(40, 10, [](TLumoraDrawingCanvas& c) {
    DarkThemeDrawBackground(c, teMenu, MENU_POPUPITEM, MPI_HOT, {0, 0, 40, 10});
  });
  EXPECT_EQ(hot.At(5, 5), "42,130,218");
  const TPainted separator(40, 9, [](TLumoraDrawingCanvas& c) {
    DarkThemeDrawBackground(c, teMenu, MENU_POPUPSEPARATOR, MPI_NORMAL, {0, 0, 40, 9});
  });
  EXPECT_EQ(separator.At(20, 4), "112,112,112");
  EXPECT_EQ(separator.At(20, 3), "45,45,45");
  const TPainted checkBack(20, 20, [](TLumoraDrawingCanvas& c) {
    DarkThemeDrawBackground(c, teMenu, MENU_POPUPCHECKBACKGROUND, 1, {0, 0, 20, 20});
  });
  EXPECT_EQ(checkBack.At(10, 10), "81,81,81");
  EXPECT_EQ(checkBack.At(0, 10), kBack);  // inset by one pixel
  EXPECT_EQ(checkBack.At(1, 10), "45,45,45");

  // Tool-bar buttons.
  const TPainted checked(30, 30, [](TLumoraDrawingCanvas& c) {
    DarkThemeDrawBackground(c, teToolBar, TP_BUTTON, TS_CHECKED, {0, 0, 30, 30});
  });
  EXPECT_EQ(checked.At(15, 15), Grey(77));  // lighten 146 inside
  EXPECT_EQ(checked.At(15, 0), Grey(38));   // frame, darken 140
  EXPECT_EQ(checked.At(15, 1), Grey(74));   // inner frame, lighten 140
  const TPainted pressed(30, 30, [](TLumoraDrawingCanvas& c) {
    DarkThemeDrawBackground(c, teToolBar, TP_BUTTON, TS_PRESSED, {0, 0, 30, 30});
  });
  EXPECT_EQ(pressed.At(15, 15), Grey(46));
  const TPainted normal(30, 30, [](TLumoraDrawingCanvas& c) {
    DarkThemeDrawBackground(c, teToolBar, TP_BUTTON, TS_NORMAL, {0, 0, 30, 30});
  });
  EXPECT_EQ(normal.At(15, 0), Grey(53));  // no frame
  const TPainted disabled(30, 30, [](TLumoraDrawingCanvas& c) {
    DarkThemeDrawBackground(c, teToolBar, TP_BUTTON, TS_DISABLED, {0, 0, 30, 30});
  });
  EXPECT_EQ(disabled.At(15, 0), Grey(53));

  // Tabs: a selected first tab, a hot one, the pane.
  const TPainted selected(30, 20, [](TLumoraDrawingCanvas& c) {
    DarkThemeDrawBackground(c, teTab, TABP_TABITEM, TIS_SELECTED, {0, 0, 30, 20});
  });
  EXPECT_EQ(selected.At(10, 10), Grey(93));  // lighten 176, inset
  EXPECT_EQ(selected.At(10, 0), Grey(85));   // top line
  EXPECT_EQ(selected.At(0, 10), Grey(85));   // left line, to the bottom less one
  EXPECT_EQ(selected.At(0, 19), kBack);
  EXPECT_EQ(selected.At(29, 18), Grey(85));  // right line
  EXPECT_EQ(selected.At(29, 19), kBack);
  EXPECT_EQ(selected.At(10, 19), kBack);  // the bottom row stays open
  const TPainted hotTab(30, 20, [](TLumoraDrawingCanvas& c) {
    DarkThemeDrawBackground(c, teTab, TABP_TABITEMLEFTEDGE, TIS_HOT, {0, 0, 30, 20});
  });
  EXPECT_EQ(hotTab.At(10, 10), Grey(106));
  EXPECT_EQ(hotTab.At(0, 19), Grey(85));  // parts 2, 4, 6, 8 have a full left edge
  EXPECT_EQ(hotTab.At(29, 19), Grey(85));
  const TPainted pane(30, 20, [](TLumoraDrawingCanvas& c) {
    DarkThemeDrawBackground(c, teTab, TABP_PANE, 1, {0, 0, 30, 20});
  });
  EXPECT_EQ(pane.At(10, 10), Grey(53));
  EXPECT_EQ(pane.At(29, 19), Grey(85));

  // Progress: a dark trough; the bar keeps its normal drawing.
  const TPainted trough(30, 10, [](TLumoraDrawingCanvas& c) {
    EXPECT_TRUE(DarkThemeDrawBackground(c, teProgress, PP_TRANSPARENTBAR, 1, {0, 0, 30, 10}));
  });
  EXPECT_EQ(trough.At(0, 0), Grey(35));
  EXPECT_EQ(trough.At(15, 5), Grey(53));
  const TPainted fill(30, 10, [](TLumoraDrawingCanvas& c) {
    EXPECT_FALSE(DarkThemeDrawBackground(c, teProgress, 5, 1, {0, 0, 30, 10}));
  });
  EXPECT_EQ(fill.At(15, 5), kBack);

  // Group box: a frame only; push buttons and unknown elements keep their normal drawing.
  const TPainted group(40, 30, [](TLumoraDrawingCanvas& c) {
    EXPECT_TRUE(DarkThemeDrawBackground(c, teButton, BP_GROUPBOX, 1, {0, 0, 40, 30}));
    EXPECT_FALSE(DarkThemeDrawBackground(c, teButton, BP_PUSHBUTTON, 1, {0, 0, 40, 30}));
    EXPECT_FALSE(DarkThemeDrawBackground(c, teTreeView, 1, 1, {0, 0, 40, 30}));
  });
  EXPECT_EQ(group.At(20, 0), Grey(66));
  EXPECT_EQ(group.At(20, 15), kBack);
}

TEST(DarkThemeText, Colours) {
  struct TCase {
    TThemeElement Element;
    int Part, State;
    int Index;
  } cases[] = {
      {teToolTip, 1, 1, COLOR_INFOTEXT},
      {teMenu, MENU_POPUPITEM, MPI_NORMAL, COLOR_BTNTEXT},
      {teMenu, MENU_POPUPITEM, MPI_DISABLED, COLOR_GRAYTEXT},
      {teMenu, MENU_POPUPITEM, MPI_DISABLEDHOT, COLOR_GRAYTEXT},
      {teButton, BP_PUSHBUTTON, 1, COLOR_BTNTEXT},
      {teButton, BP_PUSHBUTTON, PBS_DISABLED, COLOR_GRAYTEXT},
      {teButton, BP_CHECKBOX, CBS_UNCHECKEDDISABLED, COLOR_GRAYTEXT},
      {teButton, BP_CHECKBOX, CBS_CHECKEDDISABLED, COLOR_GRAYTEXT},
      {teButton, BP_CHECKBOX, CBS_MIXEDDISABLED, COLOR_GRAYTEXT},
      {teButton, BP_CHECKBOX, CBS_CHECKEDHOT, COLOR_BTNTEXT},
      {teButton, BP_RADIOBUTTON, RBS_CHECKEDDISABLED, COLOR_GRAYTEXT},
      {teButton, BP_GROUPBOX, GBS_DISABLED, COLOR_GRAYTEXT},
      {teHeader, HP_HEADERITEM, HIS_HOT, COLOR_BTNTEXT},
      {teWindow, 1, 1, COLOR_BTNTEXT},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Element) + "/" + std::to_string(c.Part) + "/" + std::to_string(c.State));
    EXPECT_EQ(DarkThemeTextColor(c.Element, c.Part, c.State), DarkGetSysColor(c.Index));
  }
  // Drawn in that colour: white text of an enabled item on black.
  const TPainted text(
      60, 20,
      [](TLumoraDrawingCanvas& c) {
        c.SetFont("DejaVu Sans", 14, TLumoraWebColor::Black(), true);
        DarkThemeDrawText(c, teButton, BP_PUSHBUTTON, 1, "MMM", {0, 0, 60, 20}, 2, 5);
        EXPECT_EQ(c.Font().Color, TLumoraWebColor::Black());  // the font's own colour is kept
      },
      TLumoraWebColor::Black());
  int brightest = 0;
  for (int x = 0; x < 60; ++x)
    for (int y = 0; y < 20; ++y) brightest = std::max<int>(brightest, text.Raw(x, y)[1]);
  EXPECT_GT(brightest, 200);
}

TEST(TDarkMode, NotSupportedBeforeTheToolkitRuns) {
  if (wxTheApp) GTEST_SKIP() << "the toolkit already runs in this process";
  EXPECT_FALSE(IsDarkModeSupported());
  TDarkMode mode;
  mode.Apply();
  EXPECT_FALSE(mode.Applied());
  EXPECT_FALSE(IsDarkModeApplied());
}

TEST(TDarkMode, ApplyTurnsWindowsAndSystemColoursDark) {
  if (wxTheApp) GTEST_SKIP() << "the toolkit already runs in this process";
  TScopedEnv theme("GTK_THEME", nullptr);
  REQUIRE_TEST_WX_APP();
  // Light to begin with: the toolkit's system colours answer ColorToRGB.
  g_object_set(gtk_settings_get_default(), "gtk-theme-name", "Adwaita", "gtk-application-prefer-dark-theme",
               FALSE, nullptr);
  InstallSystemColorResolver();
  const TColor clBtnFace = static_cast<TColor>(0xFF00000F);
  EXPECT_FALSE(IsDarkColor(ColorToRGB(clBtnFace) & 0xFF, (ColorToRGB(clBtnFace) >> 8) & 0xFF,
                           (ColorToRGB(clBtnFace) >> 16) & 0xFF));

  TDarkMode mode;
  ASSERT_TRUE(IsDarkModeSupported());
  mode.Apply();
  EXPECT_TRUE(mode.Applied());
  EXPECT_TRUE(IsDarkModeApplied());
  gboolean prefer = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer, nullptr);
  EXPECT_TRUE(prefer);
  EXPECT_EQ(ColorToRGB(clBtnFace), 0x353535u);  // the dark palette answers system colours
  EXPECT_TRUE(GetOSUtil().IsDarkTheme());
  mode.Apply();  // a second time changes nothing
  EXPECT_TRUE(mode.Applied());

  // A window made now is dark, and the window manager is told so.
  auto* frame = new wxFrame(nullptr, wxID_ANY, "dark frame", wxPoint(100, 100), wxSize(300, 200));
  new wxPanel(frame);
  frame->Show();
  TXClient x;
  TXWindow client = 0;
  ASSERT_TRUE(WaitUntil([&] {
    client = x.FindByTitle("dark frame");
    return client && x.Viewable(client);
  }));
  ASSERT_TRUE(WaitUntil([&] { return x.Text(client, "_GTK_THEME_VARIANT") == "dark"; }));
  uint32_t pixel = 0;
  EXPECT_TRUE(WaitUntil([&] { return CentrePixelIsDark(x, client, pixel); })) << std::hex << pixel;
  EXPECT_TRUE(GetOSUtil().IsDarkWindowColor());
  frame->Destroy();
  PumpFor(50);
}

TEST(TDarkMode, AFrameUnderADarkGtkThemeIsDark) {
  if (wxTheApp) GTEST_SKIP() << "the toolkit already runs in this process";
  TScopedEnv theme("GTK_THEME", "Adwaita:dark");
  REQUIRE_TEST_WX_APP();
  EXPECT_TRUE(GetOSUtil().IsDarkTheme());
  auto* frame = new wxFrame(nullptr, wxID_ANY, "themed frame", wxPoint(100, 100), wxSize(300, 200));
  new wxPanel(frame);
  frame->Show();
  TXClient x;
  TXWindow client = 0;
  ASSERT_TRUE(WaitUntil([&] {
    client = x.FindByTitle("themed frame");
    return client && x.Viewable(client);
  }));
  uint32_t pixel = 0;
  EXPECT_TRUE(WaitUntil([&] { return CentrePixelIsDark(x, client, pixel); })) << std::hex << pixel;
  frame->Destroy();
  PumpFor(50);
}
