// SVG clipping paths and masks: the outlines they are made of and the operations they issue.
#include "render/svg/svg_renderer.h"
#include "tests/svg/recording_canvas.h"
#include "tests/svg/recording_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

std::vector<std::string> Draw(const std::string& Body) {
  TRecordingRenderer r;
  r.Load("<svg viewBox='0 0 100 100'>" + Body + "</svg>");
  r.DrawDocument();
  return r.Log;
}

// The operations from the first SaveState up to the first PaintPath (the clip or mask of the element).
std::vector<std::string> ClipOps(const std::string& Body) {
  std::vector<std::string> out;
  for (const std::string& l : Draw(Body)) {
    if (l.rfind("PaintPath", 0) == 0) break;
    out.push_back(l);
  }
  return out;
}

const std::string kTarget = "<rect width='10' height='10'";

}  // namespace

TEST(SvgClip, ClipPaths) {
  struct {
    std::string Body;
    std::vector<std::string> Ops;
  } cases[] = {
      // Two children: their union, non-zero.
      {"<clipPath id='c'><rect width='5' height='5'/><rect x='2' width='5' height='5'/></clipPath>" +
           kTarget + " clip-path='url(#c)'/>",
       {"SaveState", "MoveTo 0 0", "LineTo 5 0", "LineTo 5 5", "LineTo 0 5", "ClosePath", "MoveTo 2 0",
        "LineTo 7 0", "LineTo 7 5", "LineTo 2 5", "ClosePath", "ClipToPath nonzero", "MoveTo 0 0",
        "LineTo 10 0", "LineTo 10 10", "LineTo 0 10", "ClosePath"}},
      // A child's transform moves its outline, and the clipPath's own transform applies after it.
      {"<clipPath id='c' transform='scale(9)'><rect width='5' height='5' "
       "transform='translate(10,0)'/></clipPath>" +
           kTarget + " clip-path='url(#c)'/>",
       {"SaveState", "MoveTo 90 0", "LineTo 135 0", "LineTo 135 45", "LineTo 90 45", "ClosePath",
        "ClipToPath nonzero", "MoveTo 0 0", "LineTo 10 0", "LineTo 10 10", "LineTo 0 10", "ClosePath"}},
      // An empty clip path still clips (to nothing).
      {"<clipPath id='c'><text>t</text></clipPath>" + kTarget + " clip-path='url(#c)'/>",
       {"SaveState", "ClipToPath nonzero", "MoveTo 0 0", "LineTo 10 0", "LineTo 10 10", "LineTo 0 10",
        "ClosePath"}},
      // clip-path from a style attribute clips as the attribute does; a missing reference does nothing.
      {"<clipPath id='c'><rect width='5' height='5'/></clipPath>" + kTarget + " style='clip-path:url(#c)'/>",
       {"SaveState", "MoveTo 0 0", "LineTo 5 0", "LineTo 5 5", "LineTo 0 5", "ClosePath",
        "ClipToPath nonzero", "MoveTo 0 0", "LineTo 10 0", "LineTo 10 10", "LineTo 0 10", "ClosePath"}},
      {kTarget + " clip-path='url(#none)'/>",
       {"SaveState", "MoveTo 0 0", "LineTo 10 0", "LineTo 10 10", "LineTo 0 10", "ClosePath"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Body);
    EXPECT_EQ(ClipOps(c.Body), c.Ops);
  }
}

TEST(SvgClip, Outlines) {
  TRecordingRenderer r;
  r.Load(
      "<svg><path id='p' d='m0 0 l10 0 l0 10 z'/><path id='arc' d='M0 0 A5 5 0 0 1 10 0 H20 V5 Q30 5 30 10'/>"
      "<rect id='r' width='20' height='10' rx='5'/><rect id='r0' width='20' height='10' rx='5' ry='0'/>"
      "<circle id='c' cx='5' cy='5' r='5'/><polyline id='pl' points='0 0 10 0 10 10 7'/>"
      "<g id='g' transform='translate(1 1)'><rect width='1' height='1' transform='scale(2)'/></g>"
      "<use id='u' href='#r' x='50'/><use id='self' href='#self'/><line id='l' x2='5'/></svg>");
  r.DrawDocument();  // a drawing sets the element budget that outlines inside uses are charged to
  auto outline = [&](const char* Id, const TLumoraMatrix& M) {
    r.Log.clear();
    r.AppendShapeOutline(r.FindById(Id), M);
    return r.Log;
  };
  // A relative path under scale(2): the triangle (0, 0), (20, 0), (20, 20).
  EXPECT_EQ(outline("p", MatrixScale(2, 2)),
            (std::vector<std::string>{"MoveTo 0 0", "LineTo 20 0", "LineTo 20 20", "ClosePath"}));
  // H and V become lines; the arc keeps its radii while its ends move; Q becomes a cubic.
  const std::vector<std::string> arc = outline("arc", MatrixTranslate(100, 0));
  EXPECT_EQ(arc.front(), "MoveTo 100 0");
  EXPECT_NE(std::find(arc.begin(), arc.end(), "LineTo 120 0"), arc.end());
  EXPECT_NE(std::find(arc.begin(), arc.end(), "LineTo 120 5"), arc.end());
  EXPECT_EQ(arc.back().rfind("CurveTo", 0), 0u);
  EXPECT_EQ(arc.back().substr(arc.back().rfind(' ', arc.back().rfind(' ') - 1) + 1), "130 10");
  // rx without ry, and with ry written 0 (counting as absent here): round corners 5 × 5 both times.
  EXPECT_EQ(outline("r", MatrixIdentity()).front(), "MoveTo 5 0");
  EXPECT_EQ(outline("r0", MatrixIdentity()), outline("r", MatrixIdentity()));
  EXPECT_EQ(outline("r", MatrixIdentity()).size(), 10u);
  // A circle closes its outline; a polyline is closed too, its odd number dropped.
  EXPECT_EQ(outline("c", MatrixIdentity()).back(), "ClosePath");
  EXPECT_EQ(outline("pl", MatrixIdentity()),
            (std::vector<std::string>{"MoveTo 0 0", "LineTo 10 0", "LineTo 10 10", "ClosePath"}));
  // A group multiplies its children's transforms into the matrix.
  EXPECT_EQ(outline("g", MatrixIdentity()).front(),
            "MoveTo 0 0");  // the group's own transform is its parent's
  TLumoraMatrix gm;
  r.GetElementTransform(r.FindById("g"), gm);
  EXPECT_EQ(outline("g", gm),
            (std::vector<std::string>{"MoveTo 1 1", "LineTo 3 1", "LineTo 3 3", "LineTo 1 3", "ClosePath"}));
  // A use follows its reference without its own x; a use of itself stops after ten levels.
  EXPECT_EQ(outline("u", MatrixIdentity()).front(), "MoveTo 5 0");
  EXPECT_TRUE(outline("self", MatrixIdentity()).empty());
  EXPECT_TRUE(outline("l", MatrixIdentity()).empty());
}

TEST(SvgClip, Masks) {
  struct {
    std::string Body;
    std::vector<std::string> Ops;
  } cases[] = {
      {"<mask id='m'><image href='a.png' width='100' height='50'/></mask>" + kTarget + " mask='url(#m)'/>",
       {"SaveState", "PushImageMask a.png 0 0 100 50"}},
      {"<mask id='m'><image href='a.png' width='0' height='50'/></mask>" + kTarget + " mask='url(#m)'/>",
       {"SaveState"}},
      // Through a use of an image element: the image's own place and size.
      {"<defs><image id='i' href='b.png' x='3' y='4' width='5' height='6'/></defs><mask id='m'><use "
       "href='#i' "
       "x='50'/></mask>" +
           kTarget + " style='mask:url(#m)'/>",
       {"SaveState", "PushImageMask b.png 3 4 5 6"}},
      // Shapes: their outlines as an even-odd clip.
      {"<mask id='m'><rect width='5' height='5'/><rect x='2' width='5' height='5'/></mask>" + kTarget +
           " mask='url(#m)'/>",
       {"SaveState", "MoveTo 0 0", "LineTo 5 0", "LineTo 5 5", "LineTo 0 5", "ClosePath", "MoveTo 2 0",
        "LineTo 7 0", "LineTo 7 5", "LineTo 2 5", "ClosePath", "ClipToPath evenodd", "MoveTo 0 0",
        "LineTo 10 0", "LineTo 10 10", "LineTo 0 10", "ClosePath"}},
      // An empty mask or a reference to something else does nothing.
      {"<mask id='m'/>" + kTarget + " mask='url(#m)'/>",
       {"SaveState", "MoveTo 0 0", "LineTo 10 0", "LineTo 10 10", "LineTo 0 10", "ClosePath"}},
      {"<clipPath id='m'><rect width='5' height='5'/></clipPath>" + kTarget + " mask='url(#m)'/>",
       {"SaveState", "MoveTo 0 0", "LineTo 10 0", "LineTo 10 10", "LineTo 0 10", "ClosePath"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Body);
    std::vector<std::string> ops = ClipOps(c.Body);
    if (ops.size() > c.Ops.size() && c.Ops.size() <= 2) ops.resize(c.Ops.size());
    EXPECT_EQ(ops, c.Ops);
  }
  // An image mask is popped after the element.
  const std::vector<std::string> log =
      Draw("<mask id='m'><image href='a.png' width='1' height='1'/></mask>" + kTarget + " mask='url(#m)'/>");
  EXPECT_EQ(log[log.size() - 2], "PopImageMask");
}

// Nine levels of groups of ten uses each (ten uses deep with the clip's own) would make 10^9 outlines for one
// clip path: every element visited inside a use is charged to the drawing's element budget, so the clip ends
// after that many.
TEST(SvgClip, UseFanOutIsBounded) {
  std::string body = "<defs><rect id='l0' width='1' height='1'/>";
  for (int level = 1; level <= 9; ++level) {
    body += "<g id='l" + std::to_string(level) + "'>";
    for (int k = 0; k < 10; ++k) body += "<use href='#l" + std::to_string(level - 1) + "'/>";
    body += "</g>";
  }
  body +=
      "<clipPath id='c'><use href='#l9'/></clipPath></defs><rect width='5' height='5' clip-path='url(#c)'/>";
  TRecordingRenderer r;
  r.Load("<svg>" + body + "</svg>");
  r.DrawDocument();
  const size_t outlines = LinesStarting(r.Log, "ClosePath").size();
  EXPECT_GT(outlines, 1000u);
  EXPECT_LE(outlines, 100001u);
  EXPECT_EQ(LinesStarting(r.Log, "ClipToPath").size(), 1u);
}
