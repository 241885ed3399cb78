// Tests of the drawing canvas and its text blocks on a recording back end with fixed advances (every code
// point is 10 pixels wide, lines are 20 high), and a few on the real text engine.
#include "render/graphics/drawing_canvas.h"

#include "render/graphics/encoding.h"
#include "render/graphics/internal/cairo_canvas.h"
#include "tests/support/null_canvas.h"
#include "tests/support/test_fonts.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Checks the drawing canvas through a fake back end that logs its calls as strings, so that tests
// compare lists of text instead of pixels. Its constant font metrics let expected coordinates be
// worked out by hand. A test attaches the canvas, sets pen, brush or font, draws, then compares
// Calls and clears it before the next step. Font tests count CreateFont calls, and layout tests
// compare the text of the resulting lines. The last test draws with Cairo instead and looks at
// pixels.
class TFixedFont : public TLumoraFontObject {
 public:
  explicit TFixedFont(std::string Key) : Key(std::move(Key)) {}
  std::string Key;
};

// Default stream formatting gives six significant digits without trailing zeros: 5 prints as "5"
// and 1000000 as "1e+06". The expected strings below depend on this.
std::string F(float V) {
  std::ostringstream o;
  o << V;
  return o.str();
}

// Records every call as text; measures 10 pixels per code point.
class TFixedCanvas : public TNullCanvas {
 public:
  // Called here and not left to a base destructor, where virtual calls would no longer reach this
  // class's overrides.
  ~TFixedCanvas() override { ReleaseSharedFonts(); }
  std::vector<std::string> Calls;
  // Counts real font creations, so a test can tell a new font from a cached one.
  int FontsCreated = 0;
  bool BackEndBreaks = false;  // GetTextEnds answers with word ends of its own

  void Log(const std::string& S) { Calls.push_back(S); }
  std::string Last() const { return Calls.empty() ? "" : Calls.back(); }

  float MeasureText(std::string_view Text, TLumoraFontHandle) override {
    // Positions are 1-based byte offsets, and Utf8NextCodePoint moves pos forward. A combining
    // accent counts as a code point of its own, so "e" + accent + "f" measures 30.
    size_t pos = 1, n = 0;
    while (pos <= Text.size()) {
      Utf8NextCodePoint(Text, pos);
      ++n;
    }
    return 10.0f * static_cast<float>(n);
  }
  void SaveState() override { Log("Save"); }
  void RestoreState() override { Log("Restore"); }
  // The radii are left out of the log, so a test on clipping sees only the rectangle.
  void PushClipRect(const TLumoraPosition& B, const TLumoraBorderRadii&) override {
    Log("Clip " + F(B.X) + "," + F(B.Y) + "," + F(B.Width) + "," + F(B.Height));
  }
  void FillRect(float X, float Y, float W, float H, const TLumoraWebColor& C) override {
    Log("FillRect " + F(X) + "," + F(Y) + "," + F(W) + "," + F(H) + " " + TLumoraWebColor::ToHex(C));
  }
  // Logs just the horizontal radii, clockwise from the top left.
  void FillRoundRect(float, float, float, float, const TLumoraBorderRadii& R,
                     const TLumoraWebColor&) override {
    Log("FillRoundRect " + F(R.TopLeftX) + "," + F(R.TopRightX) + "," + F(R.BottomRightX) + "," +
        F(R.BottomLeftX));
  }
  // The metrics are the same for any font apart from FontSize, so layout results do not depend on
  // the size a test picks.
  TLumoraFontHandle CreateFont(const TLumoraFontDescription& D, TLumoraFontMetrics& M) override {
    ++FontsCreated;
    M = TLumoraFontMetrics{};
    M.FontSize = D.Size;
    M.Height = 20;
    M.Ascent = 16;
    M.XHeight = 8;
    M.Valid = true;
    return new TFixedFont(D.Family + "/" + std::to_string(D.Weight) + "/" + std::to_string(D.Style));
  }
  void DrawText(std::string_view Text, TLumoraFontHandle, const TLumoraWebColor&, float X, float Y, float W,
                float H) override {
    Log("DrawText '" + std::string(Text) + "' " + F(X) + "," + F(Y) + "," + F(W) + "," + F(H));
  }
  void DrawTextLine(std::string_view Text, TLumoraFontHandle, const TLumoraWebColor&, float X, float Y,
                    bool Rtl) override {
    Log("DrawTextLine '" + std::string(Text) + "' " + F(X) + "," + F(Y) + (Rtl ? " rtl" : ""));
  }
  // Returning false leaves the search for line breaks to the drawing canvas; BackEndBreaks
  // switches to the other path. The ends are byte offsets just past each word and its space:
  // "hello world" gives 6 and 11.
  bool GetTextEnds(std::string_view Text, TLumoraFontHandle, float, bool, TLumoraTextEnds& Ends) override {
    Ends.clear();
    if (!BackEndBreaks) return false;
    for (size_t i = 0; i < Text.size(); ++i)
      if (Text[i] == ' ') Ends.push_back(static_cast<int32_t>(i + 1));
    Ends.push_back(static_cast<int32_t>(Text.size()));
    return true;
  }
  void DrawImage(TLumoraImageHandle, float X, float Y, float, float) override {
    Log("DrawImage " + F(X) + "," + F(Y));
  }
  void FillEllipse(float X, float Y, float W, float H, const TLumoraWebColor&) override {
    Log("FillEllipse " + F(X) + "," + F(Y) + "," + F(W) + "," + F(H));
  }
  void DrawEllipse(float, float, float, float, const TLumoraWebColor&, float W) override {
    Log("DrawEllipse " + F(W));
  }
  void DrawRect(float X, float Y, float W, float H, const TLumoraWebColor&, float LW) override {
    Log("DrawRect " + F(X) + "," + F(Y) + "," + F(W) + "," + F(H) + " " + F(LW));
  }
  void DrawLine(float X1, float Y1, float X2, float Y2, const TLumoraWebColor&, float W,
                uint8_t Dash) override {
    Log("DrawLine " + F(X1) + "," + F(Y1) + "," + F(X2) + "," + F(Y2) + " " + F(W) + " d" +
        std::to_string(Dash));
  }
  // High is the last index of the float array, not a point count: three points are six floats,
  // logged as 5.
  void DrawPolyline(const float*, int32_t High, const TLumoraWebColor&, float) override {
    Log("DrawPolyline " + std::to_string(High));
  }
  void BeginPath() override { Log("BeginPath"); }
  void MoveTo(float X, float Y) override { Log("MoveTo " + F(X) + "," + F(Y)); }
  void LineTo(float X, float Y) override { Log("LineTo " + F(X) + "," + F(Y)); }
  void CurveTo(float, float, float, float, float X3, float Y3) override {
    Log("CurveTo " + F(X3) + "," + F(Y3));
  }
  void ClosePath() override { Log("ClosePath"); }
  void FillPath(const TLumoraWebColor&, uint8_t Rule) override { Log("FillPath " + std::to_string(Rule)); }
  void StrokePath(const TLumoraWebColor&, float W) override { Log("StrokePath " + F(W)); }
  void FillStrokePath(const TLumoraWebColor&, const TLumoraWebColor&, float, uint8_t) override {
    Log("FillStrokePath");
  }
};

std::vector<std::string> Texts(const TLumoraTextLayoutLines& Lines) {
  std::vector<std::string> r;
  for (const auto& l : Lines) r.push_back(l.Text);
  return r;
}

}  // namespace

TEST(TLumoraDrawingCanvas, DoesNothingWithoutACanvas) {
  TLumoraDrawingCanvas d;
  d.Rectangle(0, 0, 10, 10);
  d.TextOut(0, 0, "x");
  EXPECT_EQ(d.TextWidth("abc"), 0);
  EXPECT_EQ(d.TextHeight(), 0);
  TLumoraTextBlockMetrics m;
  d.MeasureTextBlock("abc", 100, 100, DefaultTextStyle(), m);
  EXPECT_EQ(m.LineCount, 0);
}

TEST(TLumoraDrawingCanvas, ShapesTurnIntoCanvasCalls) {
  TFixedCanvas c;
  TLumoraDrawingCanvas d;
  d.Attach(&c);
  d.Rectangle(1, 2, 3, 4);
  // The defaults are a white, opaque brush and a solid pen of width 1; the fill goes out before
  // the outline, so the outline stays on top.
  EXPECT_EQ(c.Calls, (std::vector<std::string>{"FillRect 1,2,3,4 FFFFFFFF", "DrawRect 1,2,3,4 1"}));
  c.Calls.clear();
  d.Pen().Style = 1;  // dashed: four dashed lines
  d.Brush().Clear = true;
  d.Rectangle(0, 0, 10, 5);
  // Pen style 1 reaches the back end as dash value 3. The sides run clockwise from the top left,
  // each starting where the one before ended.
  EXPECT_EQ(c.Calls, (std::vector<std::string>{"DrawLine 0,0,10,0 1 d3", "DrawLine 10,0,10,5 1 d3",
                                               "DrawLine 10,5,0,5 1 d3", "DrawLine 0,5,0,0 1 d3"}));
  c.Calls.clear();
  d.Ellipse(0, 0, 4, 4);  // the outline stays solid
  EXPECT_EQ(c.Calls, (std::vector<std::string>{"DrawEllipse 1"}));
  c.Calls.clear();
  // The radius of 100 is limited to half the shorter side, min(10, 40) / 2 = 5, so the path starts
  // at x = 5 on the top edge.
  d.RoundRect(0, 0, 10, 40, 100);  // radius 5; the outline is a solid path
  ASSERT_FALSE(c.Calls.empty());
  EXPECT_EQ(c.Calls.front(), "BeginPath");
  EXPECT_EQ(c.Calls[1], "MoveTo 5,0");
  EXPECT_EQ(c.Last(), "StrokePath 1");
  c.Calls.clear();
  d.SetFillColor(TLumoraWebColor::Create(1, 2, 3));
  // The last argument is a bit mask of the rounded corners: 1 is the top left and 4 the bottom
  // right. This call only fills, so no outline is logged although a pen is set.
  d.RoundRectCorners(0, 0, 10, 10, 4, 1 | 4);
  EXPECT_EQ(c.Calls, (std::vector<std::string>{"FillRoundRect 4,0,4,0"}));
  c.Calls.clear();
  d.RoundRectCorners(0, 0, 10, 10, 4, 0);  // no corners: a plain rectangle
  EXPECT_EQ(c.Calls, (std::vector<std::string>{"FillRect 0,0,10,10 010203FF"}));
  c.Calls.clear();
  // No points means no calls at all, not even an empty path.
  d.Polygon({});
  EXPECT_TRUE(c.Calls.empty());
  d.SetStrokeColor(TLumoraWebColor::Black(), 2, 2);
  d.Polyline({{0, 0}, {1, 1}, {2, 0}});  // dotted: one line per segment
  EXPECT_EQ(c.Calls, (std::vector<std::string>{"DrawLine 0,0,1,1 2 d2", "DrawLine 1,1,2,0 2 d2"}));
  c.Calls.clear();
  d.Pen().Style = 0;
  d.Polyline({{0, 0}, {1, 1}, {2, 0}});
  EXPECT_EQ(c.Calls, (std::vector<std::string>{"DrawPolyline 5"}));
  c.Calls.clear();
  // With a clear brush the closed path is only stroked; once Clear is false, fill and outline go
  // out as one call.
  d.Polygon({{0, 0}, {5, 0}, {0, 5}});
  EXPECT_EQ(c.Last(), "StrokePath 2");
  d.Brush().Clear = false;
  d.Polygon({{0, 0}, {5, 0}, {0, 5}});
  EXPECT_EQ(c.Last(), "FillStrokePath");
}

TEST(TLumoraDrawingCanvas, ClipRectAndFonts) {
  TLumoraDrawingCanvas d;
  // The right edge is rounded up, but a tiny excess is dropped first: 100.005 stays 100, while
  // 100.02 becomes 101. Float noise in a width thus does not add a pixel column.
  struct TCase {
    float W;
    int32_t Right;
  } cases[] = {{100.0f, 100}, {100.005f, 100}, {100.02f, 101}};
  TFixedCanvas c;
  for (const TCase& t : cases) {
    d.AttachSized(&c, t.W, 10, 1);
    EXPECT_EQ(d.GetClipRect().Right, t.Right);
  }
  // Set beforehand to show that SetFont replaces the style instead of adding to it. An empty
  // family name falls back to sans-serif.
  d.Font().Style = dfsItalic;
  TLumoraDrawingFont& f = d.SetFont("", 12, TLumoraWebColor::Create(255, 0, 0), false);
  EXPECT_EQ(f.Family, "sans-serif");
  EXPECT_EQ(f.Style, 0);
}

TEST(TLumoraDrawingCanvas, FontRingKeepsFourFonts) {
  TFixedCanvas c;
  TLumoraDrawingCanvas d;
  d.Attach(&c);
  // Five fonts pass through four slots, so F4 takes the place of F0 and F1 to F4 remain. TextWidth
  // is called each time because measuring needs the realised font.
  for (int i = 0; i < 5; ++i) {
    d.SetFont("F" + std::to_string(i), 12, TLumoraWebColor::Black(), false);
    d.TextWidth("x");
  }
  EXPECT_EQ(c.FontsCreated, 5);
  d.SetFont("F1", 12, TLumoraWebColor::Black(), false);  // still in the ring: no lookup at all
  d.TextWidth("x");
  EXPECT_EQ(c.FontsCreated, 5);
  d.SetFont("F0", 12, TLumoraWebColor::Black(), false);  // overwritten by the fifth: a shared-font cache hit
  d.TextWidth("x");
  EXPECT_EQ(c.FontsCreated, 5);
  EXPECT_NE(d.CurrentFont(), nullptr);
  // Bold makes another font; underline does not.
  d.Font().Style = dfsUnderline;
  d.TextWidth("x");
  EXPECT_EQ(c.FontsCreated, 5);
  d.Font().Style = dfsBold;
  d.TextWidth("x");
  EXPECT_EQ(c.FontsCreated, 6);
  // Another canvas (another id) drops the realised fonts; the same one keeps them.
  TFixedCanvas other;
  // Detaching alone keeps the realised fonts; they go when a different canvas is attached.
  d.Detach();
  d.Attach(&c);
  EXPECT_NE(d.CurrentFont(), nullptr);
  d.Attach(&other);
  EXPECT_EQ(d.CurrentFont(), nullptr);
}

TEST(TLumoraDrawingCanvas, TextAndDecorations) {
  TFixedCanvas c;
  TLumoraDrawingCanvas d;
  d.Attach(&c);
  d.Font().Style = dfsUnderline | dfsStrikeOut;
  d.TextOut(5, 7, "abc");
  EXPECT_EQ(c.Calls, (std::vector<std::string>{"DrawText 'abc' 5,7,1e+06,1e+06", "DrawLine 5,25,35,25 1 d0",
                                               "DrawLine 5,19,35,19 1 d0"}));
  c.Calls.clear();
  d.TextOut(5, 7, "");  // width 0: no lines
  EXPECT_EQ(c.Calls.size(), 1u);
  c.Calls.clear();
  d.Font().Style = 0;
  // Alignment 1 is right and 6 is bottom: x = 100 - 40 = 60 and y = 50 - 20 = 30.
  d.TextRect(0, 0, 100, 50, "abcd", 1, 6);
  EXPECT_EQ(c.Calls, (std::vector<std::string>{"DrawText 'abcd' 60,30,40,20"}));
  c.Calls.clear();
  // Alignment 2 and 5 centre the text: x = (100 - 40) / 2 = 30 and y = (50 - 20) / 2 = 15. The box
  // passed on still reaches to the far edges, so it is 70 by 35.
  d.TextRect(0, 0, 100, 50, "abcd", 2, 5);
  EXPECT_EQ(c.Calls, (std::vector<std::string>{"DrawText 'abcd' 30,15,70,35"}));
  EXPECT_EQ(d.TextExtent("abcd").X, 40);
  EXPECT_EQ(d.TextExtent("abcd").Y, 20);
}

TEST(TLumoraDrawingCanvas, Ellipsis) {
  TFixedCanvas c;
  TLumoraDrawingCanvas d;
  d.Attach(&c);
  EXPECT_EQ(d.EllipsizeText("abc", 30), "abc");
  // The ellipsis is one code point and takes 10 of the width. "abcd" needs 40, so it is cut; "abc"
  // plus ellipsis would be 40 again, while "ab" plus ellipsis is 30 and fits.
  EXPECT_EQ(d.EllipsizeText("abcd", 39), "ab\xE2\x80\xA6");
  EXPECT_EQ(d.EllipsizeText("abc", 29), "a\xE2\x80\xA6");  // "ab…" is as wide as "abc" here
  EXPECT_EQ(d.EllipsizeText("abc", 20), "a\xE2\x80\xA6");
  // Even a box narrower than the ellipsis gets the ellipsis, not an empty string.
  EXPECT_EQ(d.EllipsizeText("abc", 5), "\xE2\x80\xA6");
  // The true flag asks for an ellipsis although the text fits; trailing spaces are removed before
  // it is added.
  EXPECT_EQ(d.EllipsizeLine("ab  ", 100, true), "ab\xE2\x80\xA6");
  EXPECT_EQ(d.EllipsizeText("ab cd", 39), "ab\xE2\x80\xA6");  // the space before the ellipsis goes
  // The arguments after the text are a 1-based start, the position past the end, and the width.
  // The first cluster measures 20 and fits 25; with "f" it would be 30. The result is the position
  // after the prefix, here byte 4, where "f" starts.
  EXPECT_EQ(d.FitTextPrefix("e\xCC\x81"
                            "f",
                            1, 5, 25, ""),
            4u);  // "e" + combining accent is one cluster
  // When not even one cluster fits, the start comes back, which means an empty prefix.
  EXPECT_EQ(d.FitTextPrefix("abc", 1, 4, 5, ""), 1u);
}

TEST(TLumoraDrawingCanvas, WrapBreaks) {
  TFixedCanvas c;
  TLumoraDrawingCanvas d;
  d.Attach(&c);
  // The result is the 1-based byte position where the next piece starts: five letters and two
  // spaces end at 7, so 8.
  EXPECT_EQ(d.NextWrapBreak("hello  world", 1), 8u);              // a word with its trailing spaces
  EXPECT_EQ(d.NextWrapBreak("\xE4\xB8\xAD\xE6\x96\x87", 1), 4u);  // one ideograph
  EXPECT_EQ(d.NextWrapBreak("\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 x", 1), 11u);  // Hangul: only at spaces
  // Starting at the end returns the end.
  EXPECT_EQ(d.NextWrapBreak("abc", 4), 4u);
  // A fullwidth comma is a fullwidth form: a break is allowed on either side of it, Latin letters or not.
  const std::string comma = std::string("ab") + "\xEF\xBC\x8C" + "cd";
  // The comma takes bytes 3 to 5, so the first piece ends before it at 3, and the piece starting
  // there ends at 6.
  EXPECT_EQ(d.NextWrapBreak(comma, 1), 3u);
  EXPECT_EQ(d.NextWrapBreak(comma, 3), 6u);
}

TEST(TLumoraDrawingCanvas, TextBlockLayoutTable) {
  // Lines are 20 high, so a height of 50 holds two whole lines and the rest is cut. "hello" is 50
  // wide and fits 55, but with its space it would be 60, so a trailing space must not count
  // against the width. In a box narrower than a character each line still takes one, or the layout
  // could not move on. A final line break closes its line without opening another. With W 0 and no
  // wrapping the text stays whole and is not marked as truncated.
  struct TCase {
    const char* Name;
    std::string Text;
    float W, H;
    // BackEnd runs the case on word ends from GetTextEnds instead of the canvas's own break
    // search; both ways must give the same lines.
    bool WordWrap, Ellipsis, BackEnd;
    std::vector<std::string> Lines;
    bool Truncated;
  } cases[] = {
      {"CR LF is one break", "a\r\nb", 100, 100, true, false, false, {"a", "b"}, false},
      {"LF CR are two", "a\n\rb", 100, 100, true, false, false, {"a", "", "b"}, false},
      {"final break adds nothing", "abc\n", 100, 100, true, false, false, {"abc"}, false},
      {"two breaks, two empty lines", "\n\n", 100, 100, true, false, false, {"", ""}, false},
      {"empty text", "", 100, 100, true, false, false, {}, false},
      {"word wrap trims the space", "hello world", 55, 100, true, false, false, {"hello", "world"}, false},
      {"back end breaks", "hello world", 55, 100, true, false, true, {"hello", "world"}, false},
      {"long word broken", "abcdefgh", 30, 1000, true, false, false, {"abc", "def", "gh"}, false},
      {"narrower than a character", "abc", 5, 1000, true, false, false, {"a", "b", "c"}, false},
      {"ideographs wrap anywhere",
       "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97",
       20,
       1000,
       true,
       false,
       false,
       {"\xE4\xB8\xAD\xE6\x96\x87", "\xE5\xAD\x97"},
       false},
      {"Hangul wraps at spaces",
       "\xED\x95\x9C\xEA\xB5\xAD \xEC\x96\xB4",
       25,
       1000,
       true,
       false,
       false,
       {"\xED\x95\x9C\xEA\xB5\xAD", "\xEC\x96\xB4"},
       false},  // the two-syllable word stays whole
      {"height cut with ellipsis",
       "1\n2\n3\n4\n5\n6\n7\n8\n9\n10",
       100,
       50,
       true,
       true,
       false,
       {"1", "2\xE2\x80\xA6"},
       true},
      {"height cut without ellipsis", "1\n2\n3", 100, 50, true, false, false, {"1", "2"}, true},
      {"no wrap, ellipsis", "abcdef", 40, 100, false, true, false, {"abc\xE2\x80\xA6"}, true},
      {"no width: ellipsis appended", "abc", 0, 100, false, true, false, {"abc"}, false},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Name);
    TFixedCanvas c;
    c.BackEndBreaks = t.BackEnd;
    TLumoraDrawingCanvas d;
    d.Attach(&c);
    TLumoraTextStyle s = DefaultTextStyle();
    s.WordWrap = t.WordWrap;
    s.Ellipsis = t.Ellipsis;
    TLumoraTextLayoutLines lines;
    TLumoraTextBlockMetrics m;
    d.WrapTextLines(t.Text, t.W, t.H, s, lines, m);
    EXPECT_EQ(Texts(lines), t.Lines);
    EXPECT_EQ(m.Truncated, t.Truncated);
    EXPECT_EQ(m.LineCount, static_cast<int32_t>(t.Lines.size()));
    // Only the lines that were kept count towards the height.
    EXPECT_EQ(m.Height, 20.0f * t.Lines.size());
  }
}

TEST(TLumoraDrawingCanvas, TextBlockMetricsAndDrawing) {
  TFixedCanvas c;
  TLumoraDrawingCanvas d;
  d.Attach(&c);
  TLumoraTextStyle s = DefaultTextStyle();
  TLumoraTextBlockMetrics m;
  d.MeasureTextBlock("hello world", 55, 45, s, m);  // 2.25 line heights: two lines
  EXPECT_EQ(m.LineCount, 2);
  // The wider line without its trailing space: "hello" or "world", five characters each.
  EXPECT_EQ(m.Width, 50);
  EXPECT_EQ(m.LineHeight, 20);
  EXPECT_EQ(m.Ascent, 16);
  EXPECT_FALSE(m.Overflow);
  d.MeasureTextBlock("hello world", 0, 45, s, m);
  EXPECT_TRUE(m.Overflow);  // no width

  // The same alignment codes as in TextRect, right and bottom. The right edge is 110, so "ab"
  // starts at 90 and "cdef" at 70. Two lines take 40 of the 60, so the first is at 10 + 60 - 40 =
  // 30. Save and Clip have to come before the text and Restore after it, so that the clip does not
  // outlive the block.
  s.HorzAlign = 1;
  s.VertAlign = 6;
  d.DrawTextBlock(10, 10, 100, 60, "ab\ncdef", s, m);
  EXPECT_EQ(c.Calls, (std::vector<std::string>{"Save", "Clip 10,10,100,60", "DrawTextLine 'ab' 90,30",
                                               "DrawTextLine 'cdef' 70,50", "Restore"}));
  c.Calls.clear();
  s = DefaultTextStyle();
  s.WordWrap = false;
  s.RightToLeft = 1;
  // Without clipping the state is neither saved nor restored, so the text line is the only call.
  s.Clip = false;
  // The text is 40 wide in a box of 20, so it starts at 20 - 40 = -20.
  d.DrawTextBlock(0, 0, 20, 100, "abcd", s, m);  // wider than the box: its end meets the right edge
  EXPECT_EQ(c.Calls, (std::vector<std::string>{"DrawTextLine 'abcd' -20,0 rtl"}));
  c.Calls.clear();
  s.Clip = true;
  d.DrawTextBlock(0, 0, 0, 100, "abcd", s, m);  // a zero-width box with clipping draws nothing
  EXPECT_TRUE(c.Calls.empty());
  // The metrics are filled in even though nothing was drawn.
  EXPECT_EQ(m.LineCount, 1);
}

TEST(TLumoraDrawingCanvas, WrapsWithTheRealTextEngine) {
  if (!TestFontsError().empty()) GTEST_SKIP() << TestFontsError();
  TLumoraCairoCanvas c;
  TLumoraDrawingCanvas d;
  d.Attach(&c);
  d.SetFont("DejaVu Sans", 14, TLumoraWebColor::Black(), false);
  // Real advances differ between fonts, so the width is taken from the words themselves: either
  // word fits with 2 pixels to spare, both together do not.
  const float w = std::max(d.TextWidth("hello"), d.TextWidth("world")) + 2;
  TLumoraTextLayoutLines lines;
  TLumoraTextBlockMetrics m;
  d.WrapTextLines("hello world", w, 1000, DefaultTextStyle(), lines, m);
  EXPECT_EQ(Texts(lines), (std::vector<std::string>{"hello", "world"}));
  const std::string e = d.EllipsizeText("The quick brown fox", 60);
  EXPECT_LE(d.TextWidth(e), 60);
  // U+2026 is three bytes long in UTF-8, so the last three bytes are compared.
  EXPECT_EQ(e.substr(e.size() - 3), "\xE2\x80\xA6");
  c.BeginPixelCapture(120, 60, TLumoraWebColor::White());
  d.DrawTextBlock(0, 0, 120, 60, "hello world", DefaultTextStyle(), m);
  uint8_t* px;
  int32_t pw, ph, stride;
  // An ASSERT, because the pointer and sizes are uninitialised until this call succeeds.
  ASSERT_TRUE(c.ReadCapturedPixels(px, pw, ph, stride));
  int ink = 0;
  // Looks at one channel of each four-byte pixel. Black text on a white background makes any value
  // below 128 count as ink, and a low threshold keeps the check independent of exact glyph shapes.
  for (int i = 0; i < ph * stride; i += 4) ink += px[i] < 128;
  EXPECT_GT(ink, 20);
  // The pixel buffer comes from the canvas, so it is handed back to it, before the capture ends.
  c.FreePixelBuffer(px);
  c.EndPixelCapture();
}
