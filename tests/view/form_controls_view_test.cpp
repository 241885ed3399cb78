// Form controls and inline SVG on a laid-out page with the native host on the Cairo canvas: clicks, keys,
// drags, double clicks and wheel turns through the document's routing, and the painted pixels probed at
// chosen points (faces by state, focus ring, selection band, caret, stripes, meter colours, thumbs).
#include "render/dom/el_input.h"
#include "render/dom/el_progress.h"
#include "render/dom/el_svg.h"
#include "render/dom/el_text_input.h"
#include "render/graphics/animated_image.h"
#include "render/graphics/engine.h"
#include "render/layout/render_item.h"
#include "render/view/document.h"
#include "render/view/native_container.h"
#include "tests/support/test_fonts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Apart from the serialised SVG text case, the tests build a TPage, which lays out a small body in
// a 400 by 300 view and hands input to the document. They then check element state directly or
// compare pixels. Pixels are those of the last Paint, so a test paints again after input whose
// look it probes, while boxes come from the latest layout. A test that needs real fonts starts
// with REQUIRE_FONTS, because skipping works by returning from the test body itself.
#define REQUIRE_FONTS() \
  if (!TestFontsError().empty()) GTEST_SKIP() << TestFontsError()

// The probe offsets in the tests depend on these rules. With 14px side padding on buttons, 12 px
// left of the content box is still on the face; with 4px on text inputs, 4 px left of it is the
// first padding column. Tables have no rules here, so the table test passes its own.
constexpr const char* kMaster =
    "html,body,div,p,form,fieldset,label{display:block} body{margin:0} head,style{display:none}"
    "label{display:inline} span{display:inline}"
    "input,textarea,button{font-family:'DejaVu Sans';font-size:13.333px;margin:0em;line-height:normal;"
    "display:inline-block;box-sizing:border-box}"
    "input[type=checkbox],input[type=radio]{vertical-align:middle}"
    "progress,meter{display:inline-block;vertical-align:-0.2em}"
    "button,input[type=submit]{padding:4px 14px;vertical-align:middle}"
    "input[type=text],input[type=password],input:not([type]){padding:2px 4px;vertical-align:middle}"
    "textarea{padding:4px;vertical-align:middle}";

// Channels are int rather than uint8_t so that a failed comparison prints numbers instead of
// characters.
struct TRgb {
  int R, G, B;
  bool operator==(const TRgb&) const = default;
};
std::ostream& operator<<(std::ostream& S, const TRgb& C) {
  return S << "(" << C.R << ", " << C.G << ", " << C.B << ")";
}

class TPage {
 public:
  // The order of these members matters: the host holds a raw pointer to the canvas and the
  // document one to the host, and members are destroyed in reverse, so the document goes first and
  // the canvas last.
  std::unique_ptr<TLumoraCanvas> CanvasOwner = CreateDefaultCanvas();
  TLumoraNativeContainer Host{CanvasOwner.get()};
  std::unique_ptr<TLumoraDocument> Doc;

  // Lays the page out at once, so Box and the clicks that rely on it work before the first Paint.
  // Css is appended after the master rules and so wins over rules of equal specificity.
  explicit TPage(const std::string& Body, const std::string& Css = "") {
    Host.ClientWidth = 400;
    Host.ClientHeight = 300;
    Doc = TLumoraDocument::CreateFromString("<html><body>" + Body + "</body></html>", &Host,
                                            std::string(kMaster) + Css, "");
    Doc->Render(400);
  }
  template <typename T = TLumoraElement>
  T* Get(const char* Id) {
    // Null means either that the id is absent or that the element is of another type than T.
    return dynamic_cast<T*>(Doc->GetElementById(Id));
  }
  // The content box of an element in document coordinates.
  TLumoraPosition Box(const char* Id) {
    TLumoraElement* e = Doc->GetElementById(Id);
    EXPECT_TRUE(e && !e->GetRenderItems().empty()) << Id;
    // EXPECT_TRUE only records the failure, and ASSERT cannot be used in a function that returns a
    // value, so the condition is tested again and an empty box is returned.
    if (!e || e->GetRenderItems().empty()) return {};
    // Only the first render item counts. The result is a copy, so a box taken before later input
    // is still the old one if the layout moves.
    return static_cast<TLumoraRenderItem*>(e->GetRenderItems()[0])->GetAbsolutePosition();
  }
  // Both coordinate pairs get the same point, since the page is painted at 0, 0 and is not
  // scrolled.
  void Click(float X, float Y) {
    Doc->MouseDown(X, Y, X, Y);
    Doc->MouseUp(X, Y, X, Y);
  }
  // A negative offset stands for the middle of that axis, so points left of or above the content
  // box need Click with explicit coordinates.
  void ClickAt(const char* Id, float DX = -1, float DY = -1) {
    const TLumoraPosition b = Box(Id);
    Click(b.X + (DX < 0 ? b.Width / 2 : DX), b.Y + (DY < 0 ? b.Height / 2 : DY));
  }
  // Sends one key press per byte, so the text must be ASCII: a multi-byte UTF-8 character would
  // arrive in pieces.
  void Type(std::string_view Text) {
    for (char c : Text) Doc->KeyPress(std::string(1, c));
  }
  // Paints the page and keeps its pixels.
  void Paint() {
    // Input since the last layout may have changed sizes or styles, so the page is laid out again
    // before it is drawn.
    Doc->Render(400);
    // The white backdrop is what probes expecting kWhite see wherever nothing is drawn.
    CanvasOwner->BeginPixelCapture(400, 300, TLumoraWebColor::White());
    Doc->Paint(nullptr, 0, 0, TLumoraPosition{});
    uint8_t* px = nullptr;
    int32_t w = 0, h = 0, stride = 0;
    ASSERT_TRUE(CanvasOwner->ReadCapturedPixels(px, w, h, stride));
    // The pixels are copied because the canvas's buffer is freed just below. Rows are stride bytes
    // apart, which need not be 4 times the width, so the stride is kept for At.
    Pixels_.assign(px, px + static_cast<size_t>(stride) * h);
    Stride_ = stride;
    CanvasOwner->FreePixelBuffer(px);
    CanvasOwner->EndPixelCapture();
  }
  TRgb At(float X, float Y) const {
    // Needs an earlier Paint and a point inside the capture. Fractions round down to the pixel
    // that contains the point: (65.6, 8) reads row 8, column 65, at byte 8 * stride + 260.
    const uint8_t* p =
        &Pixels_[static_cast<size_t>(std::floor(Y)) * Stride_ + static_cast<size_t>(std::floor(X)) * 4];
    return TRgb{p[2], p[1], p[0]};  // B, G, R, A (opaque here)
  }

 private:
  std::vector<uint8_t> Pixels_;
  int32_t Stride_ = 0;
};

const TRgb kWhite{255, 255, 255};
const TRgb kBlue{0, 112, 201};

TEST(FormControlsView, CheckboxAndRadioFacesFollowClicks) {
  REQUIRE_FONTS();
  // The two radios share the name g, so choosing r must also clear s. The last checkbox is
  // disabled and checked, so a click that wrongly got through would show as a cleared box.
  TPage page(
      "<input type=checkbox id=c><input type=radio id=r name=g><input type=radio id=s name=g checked>"
      "<input type=checkbox id=d disabled checked>");
  page.Paint();
  const TLumoraPosition c = page.Box("c");
  EXPECT_EQ(c.Width, 16);
  EXPECT_EQ(page.At(c.X + 4, c.Y + 4), (TRgb{192, 192, 192}));
  const TLumoraPosition d = page.Box("d");
  EXPECT_EQ(page.At(d.X + 4, d.Y + 4), (TRgb{140, 140, 140}));
  const TLumoraPosition s = page.Box("s");
  EXPECT_EQ(page.At(s.X + 8, s.Y + 8), kWhite);  // the dot
  EXPECT_EQ(page.At(s.X + 8, s.Y + 3), kBlue);   // the face around it
  page.ClickAt("c");
  page.ClickAt("r");
  page.ClickAt("d");
  // The boxes read before the clicks are used again below, which holds because a change of state
  // does not change a control's size.
  page.Paint();
  EXPECT_TRUE(page.Get<TLumoraElCheckbox>("c")->Checked());
  EXPECT_EQ(page.At(c.X + 4, c.Y + 4), kBlue);
  const TLumoraPosition r = page.Box("r");
  EXPECT_EQ(page.At(r.X + 8, r.Y + 3), kBlue);
  EXPECT_EQ(page.At(s.X + 8, s.Y + 3), (TRgb{192, 192, 192}));
  EXPECT_TRUE(page.Get<TLumoraElCheckbox>("d")->Checked());
}

TEST(FormControlsView, LabelTextClickTogglesItsCheckboxOnce) {
  REQUIRE_FONTS();
  TPage page("<label id=l><input type=checkbox id=c><span id=t>Remember me</span></label>");
  page.ClickAt("t");
  EXPECT_TRUE(page.Get<TLumoraElCheckbox>("c")->Checked());
  // This click hits the checkbox and also lies inside its label. If both reacted, the box would
  // toggle twice and end up checked again.
  page.ClickAt("c");
  EXPECT_FALSE(page.Get<TLumoraElCheckbox>("c")->Checked());
}

TEST(FormControlsView, ButtonsWithAndWithoutAuthorStyle) {
  REQUIRE_FONTS();
  TPage page(
      "<button id=a>OK</button> <input type=submit id=b> <button id=c style='border:1px solid #000'>"
      "Go</button>");
  page.Paint();
  const TLumoraPosition a = page.Box("a");
  // Box gives the content box, so 12 px to its left is 2 px inside the 14px padding, clear of the
  // text.
  EXPECT_EQ(page.At(a.X - 12, a.Y), (TRgb{239, 239, 239}));  // the grey face in the padding
  const TLumoraPosition c = page.Box("c");
  EXPECT_EQ(page.At(c.X - 12, c.Y), kWhite);  // a styled button has no chrome
  EXPECT_GT(page.Box("b").Width, a.Width);    // "Submit" is wider than "OK"
  // Hover and press change the face.
  page.Doc->MouseMove(a.X + 2, a.Y + 2, a.X + 2, a.Y + 2);
  page.Paint();
  EXPECT_EQ(page.At(a.X - 12, a.Y), (TRgb{228, 228, 228}));
  page.Doc->MouseDown(a.X + 2, a.Y + 2, a.X + 2, a.Y + 2);
  page.Paint();
  EXPECT_EQ(page.At(a.X - 12, a.Y), (TRgb{200, 200, 200}));
  page.Doc->MouseUp(a.X + 2, a.Y + 2, a.X + 2, a.Y + 2);
}

TEST(FormControlsView, TextInputFocusRingCaretAndSelection) {
  REQUIRE_FONTS();
  // The value is five blanks, so the pixel probes meet no glyphs while there is still text to
  // select.
  TPage page("<input id=i value='     '> <input id=j style='border:1px solid #000'>");
  auto* in = page.Get<TLumoraElTextBase>("i");
  const TLumoraPosition c = page.Box("i");
  page.Paint();
  EXPECT_EQ(page.At(c.X - 4, c.Y + 2), (TRgb{153, 153, 153}));  // the frame's ring at the padding's edge
  // One pixel into the first blank is nearer its left side than its right, so the caret goes to 0.
  page.ClickAt("i", 1, c.Height / 2);
  EXPECT_EQ(page.Doc->FocusedElement(), in);
  EXPECT_EQ(in->CaretPos(), 0);
  // The caret is switched off first to show that its column is otherwise white; the second paint
  // then differs by the caret alone.
  page.Host.CaretShown = false;
  page.Paint();
  EXPECT_EQ(page.At(c.X - 4, c.Y + 2), kBlue);  // the 2 px focus ring
  // The ring covers the columns at -4 and -3, so -2 is the first one inside it.
  EXPECT_EQ(page.At(c.X - 2, c.Y + 2), kWhite);
  EXPECT_EQ(page.At(c.X, c.Y + c.Height / 2), kWhite);
  page.Host.CaretShown = true;
  page.Paint();
  // The caret stands on the content's left edge and may fall on the pixel on either side of it, so
  // the darker of the two is tested.
  const TRgb left = page.At(c.X - 1, c.Y + c.Height / 2), right = page.At(c.X, c.Y + c.Height / 2);
  EXPECT_LT(std::min(left.R, right.R), 200) << left << right;  // the caret, only while the flag is on
  // A selection of the blanks is a band of the highlight colour.
  page.Doc->KeyDown('A', TLumoraShiftState{lskCtrl});
  page.Paint();
  EXPECT_EQ(page.At(c.X + 3, c.Y + c.Height / 2), (TRgb{51, 102, 204}));
  // An author border: no ring, no focus ring.
  page.ClickAt("j");
  page.Paint();
  const TLumoraPosition j = page.Box("j");
  // With 4px padding, -3 is the column where the second pixel of a focus ring would be. It stays
  // white although the click focused the input.
  EXPECT_EQ(page.At(j.X - 3, j.Y + 2), kWhite);
}

TEST(FormControlsView, TypingEditingAndTheCaretRect) {
  REQUIRE_FONTS();
  TPage page("<input id=i>");
  auto* in = page.Get<TLumoraElTextBase>("i");
  page.ClickAt("i");
  page.Type("hello world");
  EXPECT_EQ(in->Text(), "hello world");
  // Ctrl+Left goes from the end to the start of "world", at 6. Backspace then removes the blank
  // before it and leaves the caret at 5, just after "hello".
  EXPECT_TRUE(page.Doc->KeyDown(lvkLeft, TLumoraShiftState{lskCtrl}));
  EXPECT_TRUE(page.Doc->KeyDown(lvkBack, TLumoraShiftState{}));
  EXPECT_EQ(in->Text(), "helloworld");
  float x = 0, y = 0, h = 0;
  ASSERT_TRUE(page.Doc->GetCaretRect(x, y, h));
  const TLumoraPosition c = page.Box("i");
  EXPECT_NEAR(x, c.X + page.Host.TextWidth("hello", in->GetComputedCss().Font), 0.01);
  EXPECT_EQ(y, c.Y);
  EXPECT_GT(h, 10);
  // Typing past the right edge scrolls the text: the caret stays 4 px inside.
  page.Doc->KeyDown(lvkEnd, TLumoraShiftState{});
  page.Type(" and a long tail of text that does not fit");
  page.Paint();
  float dx = 0, dy = 0;
  ASSERT_TRUE(in->GetCaretOffset(dx, dy));
  EXPECT_GT(in->ScrollX(), 0);
  // The offset is measured from the content box with scrolling taken into account, so it stays
  // within the box however long the text grows.
  EXPECT_NEAR(dx, c.Width - 4, 0.01);
  page.Doc->KeyDown(lvkHome, TLumoraShiftState{});
  page.Paint();
  EXPECT_EQ(in->ScrollX(), 0);
}

TEST(FormControlsView, UpAndDownKeepThePixelColumn) {
  REQUIRE_FONTS();
  TPage page("<textarea id=t cols=40 rows=4>WW\niiiiiiiiii</textarea>");
  auto* area = page.Get<TLumoraElTextArea>("t");
  page.ClickAt("t");
  // Position 2 is the end of "WW". The line break takes that position, so the second line begins
  // at 3, which is why the expected carets are 3 + best.
  area->MoveCaretTo(2, false);
  EXPECT_TRUE(page.Doc->KeyDown(lvkDown, TLumoraShiftState{}));
  // The i's are narrow: the column of "WW" is several of them.
  TLumoraFontHandle font = area->GetComputedCss().Font;
  const float w = page.Host.TextWidth("WW", font);
  int32_t best = 0;
  // Finds how many i's come nearest in width to "WW"; on a tie the strict comparison keeps the
  // smaller count.
  for (int32_t n = 0; n <= 10; ++n)
    if (std::fabs(page.Host.TextWidth(std::string(static_cast<size_t>(n), 'i'), font) - w) <
        std::fabs(page.Host.TextWidth(std::string(static_cast<size_t>(best), 'i'), font) - w))
      best = n;
  // If best were 2, keeping the character column would give the same caret as keeping the pixel
  // column, and the test would prove nothing.
  EXPECT_GT(best, 2);
  EXPECT_EQ(area->CaretPos(), 3 + best);
  EXPECT_TRUE(page.Doc->KeyDown(lvkDown, TLumoraShiftState{}));  // from the last line: handled, no move
  EXPECT_EQ(area->CaretPos(), 3 + best);
  EXPECT_TRUE(page.Doc->KeyDown(lvkUp, TLumoraShiftState{}));
  EXPECT_EQ(area->CaretPos(), 2);
}

TEST(FormControlsView, DoubleClickAndWordDrag) {
  REQUIRE_FONTS();
  TPage page("<input id=i size=40 value='alpha beta gamma'>");
  auto* in = page.Get<TLumoraElTextBase>("i");
  TLumoraFontHandle font = in->GetComputedCss().Font;
  const TLumoraPosition c = page.Box("i");
  const float y = c.Y + c.Height / 2;
  const float inAlpha = c.X + page.Host.TextWidth("al", font);
  const float inGamma = c.X + page.Host.TextWidth("alpha beta ga", font);
  page.Doc->MouseDown(inAlpha, y, inAlpha, y);
  page.Doc->MouseUp(inAlpha, y, inAlpha, y);
  page.Doc->MouseDown(inAlpha, y, inAlpha, y);
  // The double click is reported after the second press and before its release, so the moves that
  // follow still belong to a drag and extend the selection by whole words.
  EXPECT_TRUE(page.Doc->DoubleClickFocused());
  EXPECT_EQ(in->GetSelectedText(), "alpha");
  page.Doc->MouseMoveFocused(inGamma, y);
  EXPECT_EQ(in->GetSelectedText(), "alpha beta gamma");
  // This release ends the word drag; the next press must start again by characters.
  page.Doc->MouseUp(inGamma, y, inGamma, y);
  // A plain press and drag selects by characters.
  page.Doc->MouseDown(inAlpha, y, inAlpha, y);
  page.Doc->MouseMoveFocused(inGamma, y);
  page.Doc->MouseUp(inGamma, y, inGamma, y);
  // The drag runs from position 2, after "al", to 13, after "alpha beta ga".
  EXPECT_EQ(in->GetSelectedText(), "pha beta ga");
}

// Inside a table a control's box is placed relative to its row, and the row relative to its row group: the
// pointer and the caret are mapped through both, as the painter places them.
TEST(FormControlsView, TextControlsInATableRowMapThePointerAndTheCaret) {
  REQUIRE_FONTS();
  TPage page(
      "<table><tr><td>a first row<br>of two lines</td></tr>"
      "<tr><td><textarea id=t rows=4>one\ntwo\nthree</textarea> <input id=i value='alpha beta'></td></tr>"
      "</table>",
      "table{display:table;border-spacing:6px} tbody{display:table-row-group} tr{display:table-row}"
      "td{display:table-cell;padding:3px}");
  auto* area = page.Get<TLumoraElTextArea>("t");
  const TLumoraPosition c = page.Box("t");
  const float lh = area->TextLineHeight();
  ASSERT_GT(c.Y, 2 * lh);  // the second row starts below the first one's two lines
  page.Click(c.X + 1, c.Y + lh * 1.5f);
  int32_t line = -1, col = -1;
  area->GetCaretLineCol(line, col);
  EXPECT_EQ(line, 1);
  EXPECT_EQ(col, 0);
  float x = 0, y = 0, h = 0;
  ASSERT_TRUE(page.Doc->GetCaretRect(x, y, h));
  EXPECT_NEAR(x, c.X, 0.01);
  EXPECT_NEAR(y, c.Y + lh, 0.01);
  // A one-line input in the same cell: a press just right of "alpha" puts the caret after it.
  auto* in = page.Get<TLumoraElTextBase>("i");
  const TLumoraPosition b = page.Box("i");
  page.Click(b.X + page.Host.TextWidth("alpha", in->GetComputedCss().Font) + 0.5f, b.Y + b.Height / 2);
  EXPECT_EQ(in->CaretPos(), 5);
  ASSERT_TRUE(page.Doc->GetCaretRect(x, y, h));
  EXPECT_NEAR(y, b.Y, 0.01);
}

TEST(FormControlsView, ThumbDragAndWheel) {
  REQUIRE_FONTS();
  std::string lines;
  for (int i = 0; i < 10; ++i) lines += "line " + std::to_string(i) + "\n";
  // Without the final line break there are exactly ten lines, 180 px at 18 px each. An eleventh,
  // empty line would change the thumb and the scroll range.
  lines.pop_back();
  TPage page("<textarea id=t>" + lines + "</textarea>",
             "#t{padding:0;border:0;width:200px;height:90px;line-height:18px}");
  auto* area = page.Get<TLumoraElTextArea>("t");
  const TLumoraPosition c = page.Box("t");
  ASSERT_EQ(c.Height, 90);
  float x = 0, w = 0, top = 0, th = 0, max = 0;
  // The view shows 90 of 180 px, so the thumb is half of the 90 px track, 45, and the furthest
  // scroll is 180 - 90 = 90.
  ASSERT_TRUE(area->GetScrollbar(c.Width, c.Height, x, w, top, th, max));
  EXPECT_EQ(th, 45);
  EXPECT_EQ(top, 0);
  EXPECT_EQ(max, 90);
  // The cursor is the arrow over the bar.
  EXPECT_EQ(area->GetCursor(c.X + c.Width - 3, c.Y + 5), "default");
  // A wheel turn towards the user scrolls three lines.
  EXPECT_TRUE(page.Doc->MouseWheel(c.X + 5, c.Y + 5, -120));
  EXPECT_EQ(area->ScrollY(), 54);
  // Two notches back would be 108 px, more than the 54 scrolled, so the position stops at 0.
  EXPECT_TRUE(page.Doc->MouseWheel(c.X + 5, c.Y + 5, 240));
  EXPECT_EQ(area->ScrollY(), 0);
  // Grab the thumb 10 px below its top and drag it down by 45 px: the end.
  const float bx = c.X + c.Width - 5;
  page.Doc->MouseDown(bx, c.Y + 10, bx, c.Y + 10);
  EXPECT_EQ(area->ScrollY(), 0);
  // The thumb keeps the 10 px grip. It has 90 - 45 = 45 px of free track, so a move from 10 to 55
  // covers all of it and scrolls the full 90.
  page.Doc->MouseMoveFocused(bx, c.Y + 55);
  EXPECT_EQ(area->ScrollY(), 90);
  // Back at 32.5 the thumb is 22.5 px from its start, half of the free track, hence a scroll of
  // 45.
  page.Doc->MouseMoveFocused(bx, c.Y + 32.5f);
  EXPECT_EQ(area->ScrollY(), 45);
  page.Doc->MouseUp(bx, c.Y + 32.5f, bx, c.Y + 32.5f);
  ASSERT_TRUE(area->GetScrollbar(c.Width, c.Height, x, w, top, th, max));
  EXPECT_EQ(top, 22.5f);
}

TEST(FormControlsView, ProgressAndMeter) {
  REQUIRE_FONTS();
  // For the meters the optimum of 80 lies above high, so 75 is in the best region, 50 in the next
  // and 20 in the furthest. The three colours checked at the end follow that order.
  TPage page(
      "<div><progress id=a></progress></div><div><progress id=b value=0></progress></div>"
      "<div><progress id=c value=0.01></progress></div><div><progress id=d value=2 max=0></progress></div>"
      "<div><meter id=g min=0 max=100 low=30 high=70 optimum=80 value=75></meter></div>"
      "<div><meter id=y min=0 max=100 low=30 high=70 optimum=80 value=50></meter></div>"
      "<div><meter id=r min=0 max=100 low=30 high=70 optimum=80 value=20></meter></div>");
  page.Paint();
  const TRgb track{230, 230, 230};
  // Indeterminate: stripes of the bar colour across the track.
  const TLumoraPosition a = page.Box("a");
  EXPECT_EQ(a.Width, 160);
  EXPECT_EQ(a.Height, 16);
  // The 140 columns between the rounded ends are counted, and only a minimum of each colour is
  // required, so the test does not depend on where the stripes start or on blended edge pixels.
  int blue = 0, grey = 0;
  for (float x = a.X + 10; x < a.X + 150; x += 1) {
    const TRgb p = page.At(x, a.Y + 8);
    blue += p == kBlue;
    grey += p == track;
  }
  EXPECT_GT(blue, 20);
  EXPECT_GT(grey, 20);
  const TLumoraPosition b = page.Box("b");
  EXPECT_EQ(page.At(b.X + 8, b.Y + 8), track);  // value 0: no bar
  const TLumoraPosition c = page.Box("c");
  // A share of 0.01 of 160 px would be only 1.6 px. The minimum width of 16 puts x + 8 on the bar
  // and x + 20 beyond it.
  EXPECT_EQ(page.At(c.X + 8, c.Y + 8), kBlue);  // at least as wide as its rounded ends (16 px)
  EXPECT_EQ(page.At(c.X + 20, c.Y + 8), track);
  const TLumoraPosition d = page.Box("d");
  EXPECT_EQ(page.At(d.X + 150, d.Y + 8), kBlue);  // max 0 is 1: a full bar
  EXPECT_EQ(page.At(page.Box("g").X + 20, page.Box("g").Y + 8), (TRgb{84, 179, 40}));
  EXPECT_EQ(page.At(page.Box("y").X + 20, page.Box("y").Y + 8), (TRgb{250, 196, 55}));
  EXPECT_EQ(page.At(page.Box("r").X + 20, page.Box("r").Y + 8), (TRgb{217, 83, 79}));
}

TEST(FormControlsView, RangeThumbFollowsPointerAndKeys) {
  REQUIRE_FONTS();
  TPage page("<input type=range id=r min=0 max=100 step=10 value=50>");
  auto* r = page.Get<TLumoraElRange>("r");
  // The thumb's centre travels 144 px, starting 8 px in, so a value v out of 100 sits at 8 + 1.44
  // * v: 80 for 50 and 65.6 for 40.
  const TLumoraPosition c = page.Box("r");
  page.Paint();
  // The thumb's white face at the middle of the track (8 px from each end).
  EXPECT_EQ(page.At(c.X + 80, c.Y + 8), kWhite);
  EXPECT_EQ(page.At(c.X + 30, c.Y + 8), kBlue);
  // A press anywhere on the track moves the thumb there. At 2 px the pointer is before the start
  // of the travel, so the value is held at min.
  page.Doc->MouseDown(c.X + 2, c.Y + 8, c.X + 2, c.Y + 8);
  EXPECT_EQ(page.Doc->FocusedElement(), r);
  EXPECT_EQ(r->Value(), 0);
  page.Doc->MouseMoveFocused(c.X + 500, c.Y + 8);  // past the end: pinned at max
  EXPECT_EQ(r->Value(), 100);
  page.Doc->MouseMoveFocused(c.X + 8 + 144 * 0.34f, c.Y + 8);
  // The pointer is at 34, which the step of 10 snaps to 30.
  EXPECT_EQ(r->Value(), 30);
  page.Doc->MouseUp(c.X, c.Y, c.X, c.Y);
  // One step up from 30. The release at the left edge must not have set the value, or this would
  // start from 0.
  EXPECT_TRUE(page.Doc->KeyDown(lvkRight, TLumoraShiftState{}));
  EXPECT_EQ(r->Value(), 40);
  page.Paint();
  EXPECT_EQ(page.At(c.X + 8 + 144 * 0.4f, c.Y + 8), kWhite);
}

TEST(InlineSvg, SerialisedText) {
  // The cases cover a fill copied from the style when there is no fill attribute, an existing fill
  // attribute left alone, entities decoded and escaped again, and single-quoted attributes
  // rewritten with double quotes. The xmlns is added in the cases with only a width, not where
  // xmlns:xlink is present or there are no attributes.
  const struct {
    const char* Html;
    const char* Svg;
  } cases[] = {
      {"<svg width=10><circle r=\"2\" style=\"fill: red\"></circle></svg>",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\"><circle r=\"2\" style=\"fill: red\" "
       "fill=\"red\"/></svg>"},
      {"<svg width=10><circle fill=blue style=\"fill: red\"/></svg>",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\"><circle fill=\"blue\" style=\"fill: "
       "red\"/></svg>"},
      {"<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\"><text>a&amp;b &lt;'&gt;</text></svg>",
       "<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\"><text>a&amp;b &lt;'&gt;</text></svg>"},
      {"<svg><rect title='\"q\" &amp; &lt;r&gt;'/></svg>",
       "<svg><rect title=\"&quot;q&quot; &amp; &lt;r&gt;\"/></svg>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Html);
    const std::unique_ptr<TLumoraCanvas> canvas = CreateDefaultCanvas();
    TLumoraNativeContainer host(canvas.get());
    std::unique_ptr<TLumoraDocument> doc = TLumoraDocument::CreateFromString(
        std::string("<html><body>") + c.Html + "</body></html>", &host, kMaster, "");
    TLumoraElSvg* svg = nullptr;
    // The assignment inside the condition leaves svg null when no element matches, which the
    // assertion after the loop catches.
    for (TLumoraElement* e : doc->Elements())
      if ((svg = dynamic_cast<TLumoraElSvg*>(e))) break;
    ASSERT_TRUE(svg);
    // This document is never laid out, so the SVG text has to be asked for explicitly.
    svg->EnsureLoaded();
    EXPECT_EQ(svg->SvgText(), c.Svg);
  }
  // The apostrophe stays as it is; attributes are written in double quotes, where it needs no
  // escape.
  EXPECT_EQ(XmlEscape("a&<>\"'"), "a&amp;&lt;&gt;&quot;'");
}

TEST(InlineSvg, DrawnWithTheTextColourAsCurrentColor) {
  REQUIRE_FONTS();
  // The second svg is malformed on purpose: it must not stop the page from being laid out and
  // painted.
  TPage page(
      "<div style='color:#0000ff'><svg id=s width=40 height=20 viewBox='0 0 40 20'>"
      "<rect width=40 height=20 fill=currentColor /></svg></div><svg id=bad><nonsense</svg>");
  const TLumoraPosition s = page.Box("s");
  EXPECT_EQ(s.Width, 40);
  EXPECT_EQ(s.Height, 20);
  page.Paint();
  EXPECT_EQ(page.At(s.X + 20, s.Y + 10), (TRgb{0, 0, 255}));
  // Five pixels past the 40 px wide drawing nothing may be painted.
  EXPECT_EQ(page.At(s.X + 45, s.Y + 10), kWhite);
}

}  // namespace

namespace {

// A details element toggled restyles the whole page: what the user typed, selected, checked and slid stays.
TEST(FormControlsView, UserStateSurvivesADetailsToggle) {
  REQUIRE_FONTS();
  TPage page(
      "<details><summary id=s>More</summary><p>Body</p></details><input id=i value=abc>"
      "<input type=checkbox id=c checked><input type=range id=r value=20>");
  auto* in = page.Get<TLumoraElTextBase>("i");
  // The middle of the input is right of the short "abc", so the caret goes to the end and the
  // typed letters follow it.
  page.ClickAt("i");
  page.Type("de");
  // Selects the "e" and leaves the caret at 4, the position expected after the toggle.
  page.Doc->KeyDown(lvkLeft, TLumoraShiftState{lskShift});
  page.ClickAt("c");
  page.Doc->KeyDown(lvkHome, TLumoraShiftState{});  // the focus moved to nothing: no effect
  page.ClickAt("r", 8, 8);
  const float value = page.Get<TLumoraElRange>("r")->Value();
  EXPECT_EQ(value, 0);
  int changes = 0;
  // Set only now, so that changes caused by the earlier typing and clicks are not counted.
  page.Doc->OnChange = [&](TLumoraDocument&) { ++changes; };
  page.ClickAt("s", 2, 4);
  page.Doc->Render(400);
  EXPECT_GT(changes, 0);
  // "-" is the fallback for a missing attribute, so this holds for an open attribute with an empty
  // value too.
  EXPECT_TRUE(page.Doc->GetElementById("s")->GetParent()->GetAttribute("open", "-") != "-");
  // This uses the pointer taken before the toggle, so the element itself must have been kept, with
  // its text, caret and undo history, and not built anew.
  EXPECT_EQ(in->Text(), "abcde");
  EXPECT_EQ(in->CaretPos(), 4);  // (the selection went with the focus)
  EXPECT_TRUE(in->CanUndo());
  EXPECT_FALSE(page.Get<TLumoraElCheckbox>("c")->Checked());
  EXPECT_EQ(page.Get<TLumoraElRange>("r")->Value(), value);
}

}  // namespace

namespace {

TEST(FormControlsView, IntrinsicSizesOfTextControls) {
  REQUIRE_FONTS();
  // Padding and border are zero, so the boxes are the intrinsic sizes: five zeros wide for size 5,
  // twenty for a size that is not a number, and rows times the line height for the textareas.
  TPage page(
      "<input id=a size=5 style='padding:0;border:0'><input id=b size=abc style='padding:0;border:0'>"
      "<textarea id=c rows=3 style='line-height:20px;padding:0;border:0'></textarea>"
      "<textarea id=d rows=3 style='padding:0;border:0'></textarea>");
  TLumoraFontHandle font = page.Get("a")->GetComputedCss().Font;
  EXPECT_NEAR(page.Box("a").Width, page.Host.TextWidth("00000", font), 0.01);
  EXPECT_NEAR(page.Box("b").Width, page.Host.TextWidth(std::string(20, '0'), font), 0.01);
  EXPECT_EQ(page.Box("c").Height, 60);
  EXPECT_NEAR(page.Box("d").Height, 3 * page.Get("d")->GetComputedCss().FontMetrics.Height, 0.01);
}

TEST(FormControlsView, DisabledInputIsGreyWithoutCaret) {
  REQUIRE_FONTS();
  TPage page("<input id=i disabled value='     '>");
  auto* in = page.Get<TLumoraElTextBase>("i");
  page.Host.CaretShown = true;
  page.Doc->SetFocusedElement(in);  // even when it has the focus
  page.Paint();
  const TLumoraPosition c = page.Box("i");
  EXPECT_EQ(page.At(c.X + 1, c.Y + c.Height / 2), (TRgb{245, 245, 245}));
  // The column where the caret would be drawn shows the plain disabled background.
  EXPECT_EQ(page.At(c.X, c.Y + c.Height / 2), (TRgb{245, 245, 245}));
  EXPECT_EQ(page.At(c.X - 4, c.Y + 2), (TRgb{204, 204, 204}));
  EXPECT_FALSE(page.Doc->KeyPress("x"));
  EXPECT_EQ(in->Text(), "     ");
}

TEST(InlineSvg, AnimationRunsThroughTheHostUntilTheElementGoes) {
  REQUIRE_FONTS();
  const std::string html =
      "<svg id=s width=20 height=20><rect width=20 height=20 fill=red>"
      "<animate attributeName=fill from=red to=blue dur=2s repeatCount=indefinite /></rect></svg>";
  // The view's side of the host: one timed cursor per started timeline, kept until stopped.
  std::vector<std::unique_ptr<TLumoraTimedAnimationCursor>> cursors;
  int stops = 0;
  auto page = std::make_unique<TPage>("<p>still</p>");
  page->Host.StartTimelineHook = [&](TLumoraNativeContainer&, TLumoraElement* Owner,
                                     std::unique_ptr<TLumoraSvgAnimTimeline> Timeline) {
    cursors.push_back(std::make_unique<TLumoraTimedAnimationCursor>(Owner, 0, std::move(Timeline)));
    // The cast to the base class comes first, so the handle carries the base's address, which need
    // not equal that of the derived object.
    return reinterpret_cast<TLumoraAnimationHandle>(
        static_cast<TLumoraAnimationCursorBase*>(cursors.back().get()));
  };
  page->Host.StopAnimationHook = [&](TLumoraNativeContainer&, TLumoraAnimationHandle) { ++stops; };
  // The page starts with a still body so that the hooks can be in place before the animated
  // document is created and laid out.
  page->Doc = TLumoraDocument::CreateFromString("<html><body>" + html + "</body></html>", &page->Host,
                                                std::string(kMaster), "");
  page->Doc->Render(400);
  auto* svg = page->Get<TLumoraElSvg>("s");
  ASSERT_TRUE(svg && svg->Loaded());
  EXPECT_NE(svg->Animation(), 0u);
  EXPECT_EQ(cursors.size(), 1u);  // one timeline, at the first layout
  page->Paint();
  // Paint lays the page out again, which must not start a second timeline.
  EXPECT_EQ(cursors.size(), 1u);
  page->Doc.reset();  // the element goes with its document
  EXPECT_EQ(stops, 1);
}

}  // namespace
