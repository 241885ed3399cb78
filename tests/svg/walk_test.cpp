// The SVG element walk: display, visibility, the element budget, use and symbol, switch, nested svg and
// images.
#include "render/svg/svg_renderer.h"
#include "tests/svg/recording_canvas.h"
#include "tests/svg/recording_renderer.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::string> Draw(const std::string& Body, const char* Root = "<svg viewBox='0 0 100 100'>") {
  TRecordingRenderer r;
  r.Load(Root + Body + "</svg>");
  r.DrawDocument();
  return r.Log;
}

// The fills painted, in order.
std::vector<std::string> Fills(const std::string& Body) { return LinesStarting(Draw(Body), "PaintPath"); }

const std::string kRect = "<rect width='1' height='1'";

// A back end that fails (as a fetch callback or the font system may) at every image, or at every MoveTo,
// while Failing is set.
class TFailingRenderer : public TRecordingRenderer {
 public:
  enum { fNone, fImage, fMoveTo } Failing = fNone;
  void MoveTo(float X, float Y) override {
    if (Failing == fMoveTo) throw std::runtime_error("MoveTo failed");
    TRecordingRenderer::MoveTo(X, Y);
  }
  void DrawImage(const std::string& Href, float X, float Y, float W, float H) override {
    if (Failing == fImage) throw std::runtime_error("DrawImage failed");
    TRecordingRenderer::DrawImage(Href, X, Y, W, H);
  }
};

}  // namespace

TEST(SvgWalk, DisplayAndVisibility) {
  struct {
    std::string Body;
    size_t Painted;
  } cases[] = {
      {"<g display='none'>" + kRect + "/></g>", 0},
      {"<g style='display:none'>" + kRect + "/></g>", 0},
      {"<style>g { display: none }</style><g>" + kRect + "/></g>", 0},
      {"<style>g { display: none }</style><g display='inline'>" + kRect + "/></g>", 1},
      {"<g display='None'>" + kRect + "/></g>", 1},  // exactly "none" only
      {"<g visibility='hidden'>" + kRect + " visibility='visible'/>" + kRect + "/></g>", 1},
      {kRect + " visibility='hidden'/>", 0},
      {"<g visibility='collapse'><g>" + kRect + " visibility='visible'/></g></g>", 1},
      {"<symbol>" + kRect + "/></symbol>", 0},
      {"<defs>" + kRect + "/></defs><marker>" + kRect + "/></marker><clipPath>" + kRect + "/></clipPath>", 0},
      {"<a>" + kRect + "/></a><unknown>" + kRect + "/></unknown>", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Body);
    EXPECT_EQ(Fills(c.Body).size(), c.Painted);
  }
}

TEST(SvgWalk, GroupFrame) {
  EXPECT_EQ(Draw("<g transform='translate(1 2)' opacity='0.5'>" + kRect + "/></g>"),
            (std::vector<std::string>{"SaveState", "Transform 1 0 0 1 1 2", "PushOpacity 0.5", "SaveState",
                                      "MoveTo 0 0", "LineTo 1 0", "LineTo 1 1", "LineTo 0 1", "ClosePath",
                                      "PaintPath fill=#000000FF stroke=none", "RestoreState", "PopOpacity",
                                      "RestoreState"}));
}

TEST(SvgWalk, UseReferences) {
  // The referenced content inherits from the use.
  EXPECT_EQ(Fills("<defs>" + kRect + " id='r'/></defs><use href='#r' fill='red'/>"),
            std::vector<std::string>{"PaintPath fill=#FF0000FF stroke=none"});
  // x and y translate; a use of its own ancestor draws nothing; a missing or remote reference neither.
  EXPECT_EQ(LinesStarting(Draw("<defs>" + kRect + " id='r'/></defs><use xlink:href='#r' x='5' y='6'/>"),
                          "Transform"),
            std::vector<std::string>{"Transform 1 0 0 1 5 6"});
  EXPECT_TRUE(Fills("<g id='g'>" + kRect + "/><use href='#g'/></g>").size() == 1);
  EXPECT_TRUE(Fills("<use id='u' href='#u'/>").empty());
  EXPECT_TRUE(Fills("<use href='#missing'/><use href='other.svg#r'/>").empty());
}

// A chain of uses 11 deep draws the first 10 levels.
TEST(SvgWalk, UseDepthLimit) {
  std::string body = "<defs>" + kRect + " id='u0'/>";
  for (int i = 1; i <= 11; ++i)
    body +=
        "<g id='u" + std::to_string(i) + "'>" + kRect + "/><use href='#u" + std::to_string(i - 1) + "'/></g>";
  body += "</defs><use href='#u11'/>";
  // Level 1 is u11 (one rect), ... level 10 is u2; u1 and u0 are beyond the limit.
  EXPECT_EQ(Fills(body).size(), 10u);
}

TEST(SvgWalk, Symbols) {
  const std::string symbol = "<symbol id='s' viewBox='0 0 10 10'>" + kRect + "/></symbol>";
  // The viewBox keeps its proportions (centred, as large as fits) unless preserveAspectRatio says otherwise.
  EXPECT_EQ(LinesStarting(Draw(symbol + "<use href='#s' width='20' height='40'/>"), "Transform"),
            std::vector<std::string>{"Transform 2 0 0 2 0 10"});
  EXPECT_EQ(LinesStarting(Draw("<symbol id='s' viewBox='0 0 10 10' preserveAspectRatio='none'>" + kRect +
                               "/></symbol><use href='#s' width='20' height='40'/>"),
                          "Transform"),
            std::vector<std::string>{"Transform 2 0 0 4 0 0"});
  EXPECT_EQ(LinesStarting(Draw("<symbol id='s' viewBox='0 0 10 10' preserveAspectRatio='xMinYMax slice'>" +
                               kRect + "/></symbol><use href='#s' width='20' height='40'/>"),
                          "Transform"),
            std::vector<std::string>{"Transform 4 0 0 4 0 0"});
  EXPECT_EQ(LinesStarting(Draw("<symbol id='s' viewBox='5 5 10 10'>" + kRect +
                               "/></symbol><use href='#s' width='10' height='10'/>"),
                          "Transform"),
            std::vector<std::string>{"Transform 1 0 0 1 -5 -5"});
  EXPECT_EQ(Fills(symbol + "<use href='#s'/>").size(), 1u);
}

TEST(SvgWalk, Switch) {
  const std::string body = "<switch><text id='de' systemLanguage='de'>de</text>" + kRect +
                           " fill='#010101'/>" + kRect + " fill='#020202' systemLanguage='fr, EN'/></switch>";
  EXPECT_EQ(Fills(body), std::vector<std::string>{"PaintPath fill=#020202FF stroke=none"});
  // Without a match, the first unconditional child that asks for no features.
  EXPECT_EQ(Fills("<switch>" + kRect + " fill='#010101' requiredFeatures='x'/>" + kRect +
                  " fill='#020202'/>" + kRect + " fill='#030303'/></switch>"),
            std::vector<std::string>{"PaintPath fill=#020202FF stroke=none"});
}

TEST(SvgWalk, MatchesSystemLanguage) {
  TRecordingRenderer r;
  r.Load("<svg/>");
  EXPECT_TRUE(r.MatchesSystemLanguage("en"));
  EXPECT_TRUE(r.MatchesSystemLanguage("de,EN"));
  EXPECT_FALSE(r.MatchesSystemLanguage("en-us"));
  r.SetLanguage("en-us");
  EXPECT_TRUE(r.MatchesSystemLanguage("en"));
  EXPECT_TRUE(r.MatchesSystemLanguage("en-US"));
  EXPECT_FALSE(r.MatchesSystemLanguage("e"));
  EXPECT_FALSE(r.MatchesSystemLanguage(""));
}

TEST(SvgWalk, NestedSvg) {
  const std::vector<std::string> log = Draw(
      "<svg x='5' y='6' width='20' height='10' viewBox='0 0 40 20'><rect width='50%' height='1'/></svg>");
  EXPECT_EQ(LinesStarting(log, "ClipToPath"), std::vector<std::string>{"ClipToPath nonzero"});
  EXPECT_EQ(LinesStarting(log, "Transform"),
            (std::vector<std::string>{"Transform 1 0 0 1 5 6", "Transform 0.5 0 0 0.5 0 0"}));
  // Percentages inside refer to the viewBox: 50% of 40.
  EXPECT_EQ(LinesStarting(log, "LineTo").at(3), "LineTo 20 0");
  EXPECT_TRUE(LinesStarting(Draw("<svg width='20' height='10' overflow='visible'>" + kRect + "/></svg>"),
                            "ClipToPath")
                  .empty());
  EXPECT_TRUE(LinesStarting(Draw("<svg>" + kRect + "/></svg>"), "ClipToPath").empty());  // no size: no clip
}

TEST(SvgWalk, Images) {
  EXPECT_EQ(LinesStarting(Draw("<image href='a.png' x='1' y='2' width='3' height='4'/>"), "DrawImage"),
            std::vector<std::string>{"DrawImage a.png 1 2 3 4"});
  EXPECT_TRUE(Draw("<image href='a.png' width='3'/>").empty());
  EXPECT_TRUE(Draw("<image width='3' height='3'/>").empty());
}

// Inside nested uses every element costs one unit of a budget of 100,000 per drawing.
TEST(SvgWalk, ElementBudget) {
  std::string rects;
  for (int i = 0; i < 1000; ++i) rects += kRect + "/>";
  std::string body = "<defs><g id='a'>" + rects + "</g>";
  body += "<g id='b'>";
  for (int i = 0; i < 200; ++i) body += "<use href='#a'/>";
  body += "</g></defs><use href='#b'/>";
  TRecordingRenderer r;
  r.Load("<svg>" + body + "</svg>");
  r.DrawDocument();
  // Level 1 (b's 200 uses) is free; level 2 (a and its 1,000 rects, 200 times) is charged.
  EXPECT_LT(r.Painted.size(), 100000u);
  EXPECT_GT(r.Painted.size(), 99000u);
  EXPECT_LE(r.ElementBudget(), 0);
  // The next drawing starts with a full budget again.
  r.Painted.clear();
  r.DrawDocument();
  EXPECT_GT(r.Painted.size(), 99000u);
}

// A drawing that fails inside a use, a marker or a clip outline of a use leaves nothing behind: after ten
// such failures the document draws as on a fresh renderer (every level of nesting, the markers and their
// context colours, the outlines of used elements).
TEST(SvgWalk, AFailedDrawingLeavesNoDepthBehind) {
  const std::string image = "<image href='a.png' width='1' height='1'/>";
  struct {
    const char* Name;
    std::string Body;
    decltype(TFailingRenderer::Failing) Failing;
  } cases[] = {
      {"use", "<defs><g id='g'>" + image + "</g></defs><use href='#g'/>", TFailingRenderer::fImage},
      {"marker",
       "<defs><marker id='m'>" + image +
           "<rect width='2' height='2' fill='context-stroke'/></marker></defs>"
           "<path d='M0 0 L5 0' stroke='red' marker-start='url(#m)'/><rect width='3' height='3' "
           "fill='context-stroke'/>",
       TFailingRenderer::fImage},
      {"clip outline",
       "<defs>" + kRect + " id='r'/></defs><clipPath id='c'><use href='#r'/></clipPath>" +
           "<rect width='5' height='5' clip-path='url(#c)'/>",
       TFailingRenderer::fMoveTo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string svg = "<svg viewBox='0 0 100 100'>" + c.Body + "</svg>";
    TRecordingRenderer fresh;
    fresh.Load(svg);
    fresh.DrawDocument();
    TFailingRenderer r;
    r.Load(svg);
    r.Failing = c.Failing;
    for (int i = 0; i < 10; ++i) EXPECT_THROW(r.DrawDocument(), std::runtime_error);
    r.Failing = TFailingRenderer::fNone;
    r.Log.clear();
    r.DrawDocument();
    EXPECT_EQ(r.Log, fresh.Log);
  }
}
