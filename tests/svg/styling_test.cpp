// SVG styling: drawing states from attributes, declarations and style sheets, inherited down the tree.
#include "render/svg/svg_renderer.h"
#include "tests/svg/recording_renderer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The state of the element with this id, computed from the root's state down its ancestors as the walk
// does.
TLumoraSvgState StateOf(TRecordingRenderer& R, const char* Id) {
  const TDOMElement* target = R.FindById(Id);
  EXPECT_NE(target, nullptr) << Id;
  // A default state lets the caller's remaining checks run, while the failure above already names
  // the id.
  if (!target) return {};
  std::vector<const TDOMElement*> path;
  // The root is left out because RootState supplies its part, such as the font size set on <svg>
  // in the TextProperties test. Inserting at the front turns the upward walk into outermost-first
  // order.
  for (const TDOMNode* n = target; n && n != R.Root(); n = n->ParentNode)
    path.insert(path.begin(), static_cast<const TDOMElement*>(n));
  TLumoraSvgState s = R.RootState();
  for (const TDOMElement* e : path) {
    // The child is a separate object because ComputeState still reads the parent's values from s;
    // s takes over the result only once the call is done.
    TLumoraSvgState child;
    R.ComputeState(child, e, s);
    s = child;
  }
  return s;
}

// Reduces a fill to one comparable text: "none", a reference, or a colour as #RRGGBBAA. The order
// matters, since a state with a reference is reported by that reference and its FillColor is not
// shown.
std::string Fill(const TLumoraSvgState& S) {
  if (!S.HasFill) return "none";
  if (!S.FillRef.empty()) return "url(#" + S.FillRef + ")";
  return ColorText(S.FillColor);
}

}  // namespace

// A reference beats its fallback colour if the target exists. If the target is missing, a valid
// fallback is used, an invalid one gives none, and with no fallback the reference itself stays. An
// unknown word on its own keeps the inherited paint, which is black at the top.
TEST(SvgStyling, PaintPrecedenceAndFallbacks) {
  struct {
    const char* Body;  // inside <svg>, the element of interest has id="t"
    // Expected text in the form Fill returns. For example, 50% alpha is 127.5 of 255 and comes out
    // as 80 hex, which is 128.
    const char* Fill;
  } cases[] = {
      {"<style>rect { fill: red }</style><rect id='t' fill='blue'/>", "#FF0000FF"},
      {"<style>rect { fill: red }</style><rect id='t' fill='blue' style='fill:green'/>", "#008000FF"},
      {"<rect id='t' style='fill: green !important'/>", "#000000FF"},
      {"<rect id='t' fill='url(#missing) green'/>", "#008000FF"},
      {"<rect id='t' fill='url(#missing)'/>", "url(#missing)"},
      {"<linearGradient id='g'/><rect id='t' fill='url(#g) green'/>", "url(#g)"},
      {"<rect id='t' fill='url(#missing) bogus'/>", "none"},
      {"<rect id='t' fill='URL(#g)'/>", "url(#g)"},
      {"<g fill='none'><rect id='t' fill='inherit'/></g>", "none"},
      {"<g fill='none'><rect id='t' fill='bogus'/></g>", "none"},
      {"<g fill='none'><rect id='t' fill='red'/></g>", "#FF0000FF"},
      {"<rect id='t' color='blue' fill='currentColor'/>", "#0000FFFF"},
      {"<rect id='t' color='blue' fill='CurrentColor'/>", "#0000FFFF"},
      {"<g color='blue'><rect id='t' fill='currentColor' color='currentColor'/></g>", "#0000FFFF"},
      {"<rect id='t' fill='context-stroke'/>", "#000000FF"},
      {"<rect id='t' style='FILL:Red'/>", "#FF0000FF"},
      {"<rect id='t' Fill='red'/>", "#000000FF"},
      {"<rect id='t' fill='rgb(0 0 255 / 50%)'/>", "#0000FF80"},
      {"<rect id='t' fill='var(--x, #0f0)'/>", "#00FF00FF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Body);
    TRecordingRenderer r;
    // The std::string is needed because Body is a plain pointer, and two C strings cannot be
    // joined with +.
    r.Load(std::string("<svg>") + c.Body + "</svg>");
    EXPECT_EQ(Fill(StateOf(r, "t")), c.Fill);
  }
}

TEST(SvgStyling, StrokeAndNumbers) {
  TRecordingRenderer r;
  r.Load(
      "<svg><g id='g' opacity='0.5' stroke='red' stroke-dasharray='4 2' stroke-width='3'>"
      "<rect id='a'/>"
      "<rect id='b' stroke-dasharray='inherit' opacity='50%' fill-opacity='-1' stroke-opacity='2'/>"
      "<rect id='c' stroke-dasharray='5,-1' stroke-linecap='round' stroke-linejoin='bevel' stroke='none'/>"
      "<rect id='d' stroke-linecap='bogus' stroke-width='auto' stroke-dashoffset='2' opacity='2'/>"
      "</g></svg>");
  const TLumoraSvgState g = StateOf(r, "g");
  EXPECT_EQ(g.Opacity, 0.5f);
  EXPECT_TRUE(g.HasStroke);
  EXPECT_EQ(g.StrokeWidth, 3);
  const TLumoraSvgState a = StateOf(r, "a");
  EXPECT_EQ(a.Opacity, 1);  // not inherited
  // With no dash attribute of its own, the element takes the list from its group.
  EXPECT_EQ(a.DashArray, (TLumoraSingleArray{4, 2}));
  EXPECT_EQ(ColorText(a.StrokeColor), "#FF0000FF");
  const TLumoraSvgState b = StateOf(r, "b");
  // Writing "inherit" gives an empty list here, not the group's 4 2.
  EXPECT_TRUE(b.DashArray.empty());
  // The element's own 50%, not multiplied by the group's 0.5, which would give 0.25.
  EXPECT_EQ(b.Opacity, 0.5f);
  // Out-of-range opacities are clamped to 0..1, so -1 becomes 0 and, below, 2 becomes 1.
  EXPECT_EQ(b.FillOpacity, 0);
  EXPECT_EQ(b.StrokeOpacity, 1);
  const TLumoraSvgState c = StateOf(r, "c");
  // One negative entry discards the whole list, and the group's 4 2 does not come back in its
  // place.
  EXPECT_TRUE(c.DashArray.empty());
  // Caps and joins are stored as small codes: round cap is 1 and bevel join is 2.
  EXPECT_EQ(c.LineCap, 1);
  EXPECT_EQ(c.LineJoin, 2);
  EXPECT_FALSE(c.HasStroke);
  const TLumoraSvgState d = StateOf(r, "d");
  // An unknown cap keyword gives code 0, whereas the unusable width "auto" on the same element
  // keeps the inherited 3.
  EXPECT_EQ(d.LineCap, 0);
  EXPECT_EQ(d.StrokeWidth, 3);
  EXPECT_EQ(d.DashOffset, 2);
  EXPECT_EQ(d.Opacity, 1);
}

TEST(SvgStyling, Fonts) {
  TRecordingRenderer r;
  r.Load(
      "<svg><g id='p' font-size='10' font-weight='700' font-style='italic'>"
      "<text id='em' font-size='2em'/><text id='pc' font-size='150%'/><text id='pt' font-size='12pt'/>"
      "<text id='kw' font-size='medium'/>"
      "<text id='bolder' font-weight='bolder'/><text id='n' font-style='normal' font-weight='normal'/>"
      "<text id='inh' font-style='inherit'/><text id='w' font-weight='550.5'/>"
      "<text id='fam' font-family=\"'Segoe UI', Arial\"/>"
      "<text id='sh' style=\"font: bold italic 12px/1.5 'Segoe UI', Arial\"/>"
      "<text id='sh2' style='font: 600 14px serif'/>"
      "<text id='sh3' style='font: italic bold'/>"
      "<text id='sh4' style='font: 14 serif'/>"
      "<text id='sh5' style='font: 2em mono; font-size: 20px'/>"
      "<text id='attr' font='bold 30px x'/>"
      "</g></svg>");
  // Relative sizes build on the parent's 10: 2em is 20 and 150% is 15.
  EXPECT_EQ(StateOf(r, "em").FontSize, 20);
  EXPECT_EQ(StateOf(r, "pc").FontSize, 15);
  // A point is 96/72 of a pixel, so 12pt is 16; the tolerance allows for float rounding.
  EXPECT_NEAR(StateOf(r, "pt").FontSize, 16, 1e-5);
  EXPECT_EQ(StateOf(r, "kw").FontSize, 10);  // a keyword keeps the inherited size
  EXPECT_EQ(StateOf(r, "bolder").FontWeight, 700);
  EXPECT_FALSE(StateOf(r, "n").Italic);
  EXPECT_EQ(StateOf(r, "n").FontWeight, 400);
  // The word "inherit" yields upright text although the group is italic.
  EXPECT_FALSE(StateOf(r, "inh").Italic);
  EXPECT_EQ(StateOf(r, "w").FontWeight, 550);                  // rounded half to even
  EXPECT_EQ(StateOf(r, "fam").FontFamily, "Segoe UI, Arial");  // the whole list, tried in order
  const TLumoraSvgState sh = StateOf(r, "sh");
  EXPECT_EQ(sh.FontWeight, 700);
  EXPECT_TRUE(sh.Italic);
  // The line height after the slash is skipped. Bold and italic also hold in the group, so the
  // size and the family are what prove the shorthand was read.
  EXPECT_EQ(sh.FontSize, 12);
  EXPECT_EQ(sh.FontFamily, "Segoe UI, Arial");
  const TLumoraSvgState sh2 = StateOf(r, "sh2");
  EXPECT_EQ(sh2.FontWeight, 600);
  EXPECT_EQ(sh2.FontSize, 14);
  EXPECT_EQ(sh2.FontFamily, "serif");
  const TLumoraSvgState sh3 = StateOf(r, "sh3");
  EXPECT_EQ(sh3.FontFamily, "sans-serif");  // no size: no family
  EXPECT_EQ(sh3.FontSize, 10);
  // Since 14 is used up as the weight, no size is found, and the family after it is not taken
  // either.
  EXPECT_EQ(StateOf(r, "sh4").FontWeight, 14);  // a bare number is a weight
  EXPECT_EQ(StateOf(r, "sh4").FontFamily, "sans-serif");
  // The shorthand runs before font-size, which is relative to the shorthand's size.
  EXPECT_EQ(StateOf(r, "sh5").FontSize, 20);
  EXPECT_EQ(StateOf(r, "sh5").FontFamily, "mono");
  EXPECT_EQ(StateOf(r, "attr").FontWeight, 700);  // font is read from declarations only
  // The inherited weight is 700 as well, so the size is what shows the attribute was ignored: 10
  // and not 30.
  EXPECT_EQ(StateOf(r, "attr").FontSize, 10);
}

TEST(SvgStyling, TextProperties) {
  TRecordingRenderer r;
  r.Load(
      "<svg font-size='20'>"
      "<text id='sup' baseline-shift='super'/><text id='pc' baseline-shift='50%'/>"
      "<text id='n' baseline-shift='3'/><text id='sub' baseline-shift='SUB'/>"
      "<text id='deco' text-decoration='underline line-through'/><text id='none' text-decoration='none'/>"
      "<text id='po' paint-order='stroke fill markers'/><text id='pf' paint-order='fill'/>"
      "<text id='pm' paint-order=' Markers Stroke '/><text id='ps' paint-order='fill stroke'/>"
      "<text id='db' dominant-baseline='Central'/><text id='tt' dominant-baseline='text-top'/>"
      "<text id='dbx' dominant-baseline='bogus'/>"
      "<text id='anchor' text-anchor='middle' letter-spacing='2'/><text id='ls' letter-spacing='normal'/>"
      "<g id='sp' xml:space='preserve'><text id='spc'/></g><text id='spst' style='xml:space:preserve'/>"
      "<text id='ev' fill-rule='evenodd' visibility='hidden'/>"
      "<g visibility='hidden'><text id='vis' visibility='visible'/><text id='hid'/></g>"
      "<text id='bm' mix-blend-mode='multiply'/><g mix-blend-mode='screen'><text id='bmc'/></g>"
      "</svg>");
  // Shifts are offsets in y, which grows downwards, so raising text is negative. At font size 20,
  // super gives -0.4 * 20 = -8 and sub gives 0.2 * 20 = 4; a percentage is taken of the font size.
  EXPECT_EQ(StateOf(r, "sup").BaselineShift, -8);
  EXPECT_EQ(StateOf(r, "pc").BaselineShift, -10);
  EXPECT_EQ(StateOf(r, "n").BaselineShift, -3);
  EXPECT_EQ(StateOf(r, "sub").BaselineShift, 4);
  // Decorations is a set of bit flags, so several lines can be active at once.
  EXPECT_EQ(StateOf(r, "deco").Decorations, sdUnderline | sdLineThrough);
  EXPECT_EQ(StateOf(r, "none").Decorations, 0);
  EXPECT_TRUE(StateOf(r, "po").StrokeFirst);
  EXPECT_FALSE(StateOf(r, "pf").StrokeFirst);
  // Stroke counts as first when it is named ahead of fill or, as here, when fill is not named at
  // all.
  EXPECT_TRUE(StateOf(r, "pm").StrokeFirst);
  EXPECT_FALSE(StateOf(r, "ps").StrokeFirst);
  // Baselines are stored as codes, matched in either case; an unknown keyword falls back to 0.
  EXPECT_EQ(StateOf(r, "db").DominantBaseline, 3);
  EXPECT_EQ(StateOf(r, "tt").DominantBaseline, 6);
  EXPECT_EQ(StateOf(r, "dbx").DominantBaseline, 0);
  EXPECT_EQ(StateOf(r, "anchor").TextAnchor, 2);
  EXPECT_EQ(StateOf(r, "anchor").LetterSpacing, 2);
  EXPECT_EQ(StateOf(r, "ls").LetterSpacing, 0);
  EXPECT_TRUE(StateOf(r, "sp").PreserveSpace);
  EXPECT_TRUE(StateOf(r, "spc").PreserveSpace);
  // The property is read from the attribute and passed down to children, but a style declaration
  // of the same name has no effect.
  EXPECT_FALSE(StateOf(r, "spst").PreserveSpace);
  EXPECT_TRUE(StateOf(r, "ev").EvenOdd);
  EXPECT_TRUE(StateOf(r, "ev").Hidden);
  // A visible child can sit inside a hidden group, so a hidden state must not be used to skip the
  // whole subtree.
  EXPECT_FALSE(StateOf(r, "vis").Hidden);
  EXPECT_TRUE(StateOf(r, "hid").Hidden);
  EXPECT_EQ(StateOf(r, "bm").BlendMode, 1);
  EXPECT_EQ(StateOf(r, "bmc").BlendMode, 0);  // not inherited
}

TEST(SvgStyling, Markers) {
  TRecordingRenderer r;
  r.Load(
      "<svg><g marker='url(#m)'><path id='all'/><path id='mid' marker-mid='none' marker-end='url(#e)'/></g>"
      "<path id='off' marker='none'/></svg>");
  const TLumoraSvgState all = StateOf(r, "all");
  EXPECT_EQ(all.MarkerStart, "url(#m)");
  // The shorthand on the group fills all three positions, and the path inherits them as raw text;
  // no element "m" exists in this document.
  EXPECT_EQ(all.MarkerMid, "url(#m)");
  EXPECT_EQ(all.MarkerEnd, "url(#m)");
  const TLumoraSvgState mid = StateOf(r, "mid");
  // "none" is stored as an empty string, so it cancels the inherited marker for this position
  // alone.
  EXPECT_EQ(mid.MarkerMid, "");
  EXPECT_EQ(mid.MarkerEnd, "url(#e)");
  EXPECT_EQ(StateOf(r, "off").MarkerStart, "");
}

TEST(SvgStyling, ContextPaintsInsideMarkers) {
  // Deriving from the recorder lets the test set the context paints directly, without drawing a
  // marker.
  struct TMarkerRenderer : TRecordingRenderer {
    void SetContext(const TLumoraWebColor& Fill, const TLumoraWebColor& Stroke) {
      ContextFill_ = Fill;
      ContextStroke_ = Stroke;
      // The flags must be set along with the colours. Without a context, context-stroke falls back
      // to the inherited paint, as the black result in the paint table shows.
      HasContextFill_ = HasContextStroke_ = true;
    }
  } r;
  r.Load("<svg><path id='a' fill='context-stroke' stroke='context-fill'/></svg>");
  // Setting the context after Load is early enough, because StateOf computes the state anew on
  // each call.
  r.SetContext(TLumoraWebColor::Create(1, 2, 3), TLumoraWebColor::Create(4, 5, 6));
  const TLumoraSvgState s = StateOf(r, "a");
  // The paints are crossed on purpose: fill takes the context's stroke 4, 5, 6 and stroke takes
  // its fill 1, 2, 3, so mixing them up would show.
  EXPECT_EQ(ColorText(s.FillColor), "#040506FF");
  EXPECT_EQ(ColorText(s.StrokeColor), "#010203FF");
  EXPECT_TRUE(s.HasStroke);
}

TEST(SvgStyling, GroupOpacity) {
  TRecordingRenderer r;
  r.Load("<svg/>");
  // Starts as true so that the false expected below must have been written by the call.
  bool pushed = true;
  TLumoraSvgState s;
  const TLumoraPosition area = TLumoraPosition::Create(1, 2, 3, 4);
  r.BeginGroupOpacity(s, &area, pushed);
  EXPECT_FALSE(pushed);
  s.Opacity = 0.25f;
  // A null area is allowed and pushes a layer without bounds.
  r.BeginGroupOpacity(s, nullptr, pushed);
  EXPECT_TRUE(pushed);
  r.BeginGroupOpacity(s, &area, pushed);
  EXPECT_TRUE(pushed);
  // Exactly two entries: the first call, at full opacity, pushed nothing. The second entry also
  // proves the last push, since pushed was already true before it.
  EXPECT_EQ(r.Log, (std::vector<std::string>{"PushOpacity 0.25", "PushOpacity 0.25 within 1 2 3 4"}));
}

TEST(SvgStyling, CleanFontFamily) {
  // Quotes are removed, names are trimmed, empty entries are dropped, and the rest is joined again
  // with ", " in the original order.
  EXPECT_EQ(TLumoraSvgRendererBase::CleanFontFamily("\"DejaVu Sans\""), "DejaVu Sans");
  EXPECT_EQ(TLumoraSvgRendererBase::CleanFontFamily("'A B' , C"), "A B, C");
  EXPECT_EQ(TLumoraSvgRendererBase::CleanFontFamily("ArialMT, Arial,, serif"), "ArialMT, Arial, serif");
  EXPECT_EQ(TLumoraSvgRendererBase::CleanFontFamily("monospace"), "monospace");
}
