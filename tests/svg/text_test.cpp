// SVG text: white space, positions, per-character x lists, anchors, baseline shifts, hidden runs. The
// recording renderer measures 10 units per byte.
#include "render/svg/svg_renderer.h"
#include "tests/svg/recording_canvas.h"
#include "tests/svg/recording_renderer.h"

#include <gtest/gtest.h>

namespace {

// The text runs drawn for the document's content.
std::vector<std::string> Runs(const std::string& Body) {
  TRecordingRenderer r;
  r.Load("<svg>" + Body + "</svg>");
  r.DrawDocument();
  return LinesStarting(r.Log, "DrawText");
}

}  // namespace

TEST(SvgText, WhiteSpace) {
  struct {
    std::string Body;
    std::vector<std::string> Runs;
  } cases[] = {
      {"<text x='10' y='20'>  Hello   world  </text>", {"DrawText 'Hello world' 10 20"}},
      // The first run keeps its trailing space; the tspan's leading space is dropped.
      {"<text>a <tspan> b</tspan></text>", {"DrawText 'a ' 0 0", "DrawText 'b' 20 0"}},
      // Without a space before it, the tspan's leading space stays.
      {"<text>a<tspan> b</tspan></text>", {"DrawText 'a' 0 0", "DrawText ' b' 10 0"}},
      // A trailing space before more text in a following tspan stays.
      {"<text><tspan>a </tspan>b</text>", {"DrawText 'a ' 0 0", "DrawText 'b' 20 0"}},
      // A text node that is a single space before a tspan with its own x is dropped; a trailing space of
      // a longer run stays.
      {"<text>a<tspan x='50'>b</tspan> <tspan x='80'>c</tspan></text>",
       {"DrawText 'a' 0 0", "DrawText 'b' 50 0", "DrawText 'c' 80 0"}},
      {"<text>a <tspan x='50'>b</tspan></text>", {"DrawText 'a ' 0 0", "DrawText 'b' 50 0"}},
      // Trailing space at the end of the text goes; so does a leading one at its start.
      {"<text><tspan> a </tspan></text>", {"DrawText 'a' 0 0"}},
      // Line breaks are removed, not turned into spaces; a tab is a space.
      {"<text>a\nb\tc</text>", {"DrawText 'ab c' 0 0"}},
      {"<text xml:space='preserve'>\ta\nb  </text>", {"DrawText ' a b  ' 0 0"}},
      {"<text>   </text>", {}},
      {"<text><desc>d</desc><title>t</title> </text>", {}},
      // Space, line break, space between two letters: one space.
      {"<text>a \n b</text>", {"DrawText 'a b' 0 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Body);
    EXPECT_EQ(Runs(c.Body), c.Runs);
  }
}

TEST(SvgText, PositionsAndAnchors) {
  struct {
    std::string Body;
    std::vector<std::string> Runs;
  } cases[] = {
      {"<text x='10' y='20' dx='1' dy='2'>ab</text>", {"DrawText 'ab' 11 22"}},
      {"<text x='1 2 3' y='5'>ab</text>", {"DrawText 'ab' 0 5"}},  // lists are read only on tspan
      {"<text x='2em' font-size='10'>a</text>", {"DrawText 'a' 20 0"}},
      // A middle anchor on a 40-wide run at 100 starts it at 80.
      {"<text x='100' text-anchor='middle'>abcd</text>", {"DrawText 'abcd' 80 0"}},
      {"<text x='100' text-anchor='end'>abcd</text>", {"DrawText 'abcd' 60 0"}},
      // Only the text before a tspan with its own x is measured; the tspan is anchored at its own x.
      {"<text x='100' text-anchor='middle'>ab<tspan x='150'>cdef</tspan></text>",
       {"DrawText 'ab' 90 0", "DrawText 'cdef' 130 0"}},
      {"<text x='0'>ab<tspan dx='5' dy='3'>c</tspan>d</text>",
       {"DrawText 'ab' 0 0", "DrawText 'c' 25 3", "DrawText 'd' 35 3"}},
      {"<text x='0' y='10'>a<tspan y='30'>b</tspan>c</text>",
       {"DrawText 'a' 0 10", "DrawText 'b' 10 30", "DrawText 'c' 20 30"}},
      // Per-character positions; the rest of the text after the list runs on.
      {"<text><tspan x='10 20 30'>abcd</tspan>e</text>",
       {"DrawText 'a' 10 0", "DrawText 'b' 20 0", "DrawText 'c' 30 0", "DrawText 'd' 40 0",
        "DrawText 'e' 50 0"}},
      {"<text><tspan x='10 20 30' y='5 6'>ab</tspan>c</text>",
       {"DrawText 'a' 10 5", "DrawText 'b' 20 6", "DrawText 'c' 30 6"}},
      {"<text y='7'><tspan x='10 20' y='5' dx='1' dy='1'>abc</tspan></text>",
       {"DrawText 'a' 11 6", "DrawText 'b' 21 6", "DrawText 'c' 31 6"}},
      // An x list with no text leaves the position alone.
      {"<text x='3'><tspan x='10 20'></tspan>z</text>", {"DrawText 'z' 3 0"}},
      // Baseline shifts apply inside the tspan and end with it.
      {"<text y='50' font-size='20'>a<tspan baseline-shift='super'>b</tspan>c</text>",
       {"DrawText 'a' 0 50", "DrawText 'b' 10 42", "DrawText 'c' 20 50"}},
      // A hidden tspan is not drawn but moves the following text on.
      {"<text>a<tspan visibility='hidden'>bb</tspan>c</text>", {"DrawText 'a' 0 0", "DrawText 'c' 30 0"}},
      {"<text visibility='hidden'>a<tspan visibility='visible'>b</tspan></text>", {"DrawText 'b' 10 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Body);
    EXPECT_EQ(Runs(c.Body), c.Runs);
  }
}

// Percentages of text positions are shares of the viewport: x and dx of its width, y and dy of its height,
// on text and on tspan (single values and lists); em stays a font size, plain numbers user units.
TEST(SvgText, PercentagesOfTheViewport) {
  struct {
    std::string Body;
    std::vector<std::string> Runs;
  } cases[] = {
      {"<text x='50%' y='50%'>ab</text>", {"DrawText 'ab' 100 50"}},
      // Centred on the viewport: a 20-wide run at 100 starts at 90.
      {"<text x='50%' y='50%' text-anchor='middle'>ab</text>", {"DrawText 'ab' 90 50"}},
      {"<text x='10' y='10' dx='10%' dy='10%'>a</text>", {"DrawText 'a' 30 20"}},
      {"<text x='2em' y='1.5em' font-size='10'>a</text>", {"DrawText 'a' 20 15"}},
      {"<text x=' 25% ' y='20'>a</text>", {"DrawText 'a' 50 20"}},
      {"<text>a<tspan x='25%' y='40%' dx='1em' font-size='10'>b</tspan></text>",
       {"DrawText 'a' 0 0", "DrawText 'b' 60 40"}},
      {"<text>a<tspan dx='5%' dy='5%'>b</tspan></text>", {"DrawText 'a' 0 0", "DrawText 'b' 20 5"}},
      // Lists: each item on its own; items without a unit stay numbers.
      {"<text><tspan x='10% 50 2em' y='10%' font-size='10'>abcd</tspan></text>",
       {"DrawText 'a' 20 10", "DrawText 'b' 50 10", "DrawText 'c' 20 10", "DrawText 'd' 30 10"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Body);
    TRecordingRenderer r;
    r.Load("<svg width='200' height='100'>" + c.Body + "</svg>");
    r.DrawDocument();
    EXPECT_EQ(LinesStarting(r.Log, "DrawText"), c.Runs);
  }
}

TEST(SvgText, Frame) {
  TRecordingRenderer r;
  r.Load("<svg><text transform='translate(1 2)' opacity='0.5'>a</text><text> </text></svg>");
  r.DrawDocument();
  EXPECT_EQ(r.Log, (std::vector<std::string>{"SaveState", "Transform 1 0 0 1 1 2", "PushOpacity 0.5",
                                             "DrawText 'a' 0 0", "PopOpacity", "RestoreState"}));
}

TEST(SvgText, CollapseSpaces) {
  EXPECT_EQ(TLumoraSvgRendererBase::CollapseSpaces("  a \n\r  b\t\tc  ", false), " a b c ");
  EXPECT_EQ(TLumoraSvgRendererBase::CollapseSpaces("a\n\r\tb", true), "a   b");
  EXPECT_EQ(TLumoraSvgRendererBase::CollapseSpaces("", false), "");
}
