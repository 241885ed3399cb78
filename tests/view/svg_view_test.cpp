// The SVG view on the shared test desktop: fitting and placement, the inner background, checkerboard and
// frame, the current colour, loading from lines and resources, and the animation clock (frames change, the
// timer idles through holds, pausing, hiding).
#include "render/view/wx/svg_view.h"

#include "render/view/wx/system_colors.h"
#include "tests/support/gui/gui_session.h"
#include "tests/support/image_compare.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/settings.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

namespace {

// How long since it was made: a clock never runs further than that, however busy the machine; a
// few milliseconds more for the clocks' own grain.
class TWallClock {
 public:
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start_).count() + 0.02;
  }

 private:
  std::chrono::steady_clock::time_point Start_ = std::chrono::steady_clock::now();
};

// A square and a 2:1 picture, each one colour all over.
const char* kSquare =
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10' width='10' height='10'>"
    "<rect width='10' height='10' fill='#0000ff'/></svg>";
const char* kWide =
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 20 10' width='20' height='10'>"
    "<rect width='20' height='10' fill='#0000ff'/></svg>";
const char* kEmptySquare = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'/>";
// Red and blue in turns of 100 ms, for ever.
const char* kBlinking =
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'>"
    "<rect width='10' height='10' fill='red'><animate attributeName='fill' values='red;blue' "
    "calcMode='discrete' dur='0.2s' repeatCount='indefinite'/></rect></svg>";
// Changes at 0.6 s, then holds for good.
const char* kLateStep =
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'>"
    "<rect width='10' height='10' fill='red'><set attributeName='fill' to='blue' "
    "begin='0.6s'/></rect></svg>";
// Moves all the time.
const char* kMoving =
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'>"
    "<rect width='10' height='10' fill='red'><animate attributeName='x' values='0;10;0' "
    "dur='1s' repeatCount='indefinite'/></rect></svg>";

class SvgView : public testing::Test {
 protected:
  void SetUp() override {
    if (!Session().Ok()) GTEST_SKIP() << Session().Error();
    RefreshSystemColors();
    Frame = new wxFrame(nullptr, wxID_ANY, "svg view", wxPoint(0, 0), wxSize(400, 300));
    Host = new wxPanel(Frame);
  }
  void TearDown() override {
    if (Frame) Frame->Destroy();
    Session().Pump(10);
  }
  static TGuiSession& Session() { return TGuiSession::Get(); }
  // A view on the host, magenta around the picture, shown and painted once.
  TLumoraSvgView* MakeView(const char* Svg, wxSize Size = wxSize(64, 64)) {
    auto* v = new TLumoraSvgView(Host, wxID_ANY, wxPoint(10, 10), Size, "pbLogo");
    v->SetColor(0x00FF00FF);
    v->SetText(Svg);
    EXPECT_TRUE(Session().ShowAndWait(Frame));
    EXPECT_TRUE(Session().WaitUntil([&] { return v->Loaded(); }));
    return v;
  }
  static void Sleep(int Ms) { std::this_thread::sleep_for(std::chrono::milliseconds(Ms)); }

  wxFrame* Frame = nullptr;
  wxPanel* Host = nullptr;
};

}  // namespace

TEST_F(SvgView, Defaults) {
  auto* v = new TLumoraSvgView(Host);
  EXPECT_EQ(v->GetSize(), wxSize(100, 100));
  EXPECT_EQ(v->Alignment(), saCenterBoth);
  EXPECT_EQ(v->ColorInner(), clNone);
  EXPECT_EQ(v->ColorInnerBorder(), clNone);
  EXPECT_EQ(v->ColorCheckers(), clNone);
  EXPECT_EQ(v->CheckersSize(), 8);
  EXPECT_EQ(v->Zoom(), 1.0);
  EXPECT_FALSE(v->Paused());
  EXPECT_EQ(v->CurrentColor(), clDefault);
  EXPECT_TRUE(v->Lines().empty());
  EXPECT_FALSE(v->AnimationTimer().Enabled());
  EXPECT_EQ(v->AnimationTimer().Interval(), 15u);
}

TEST_F(SvgView, LimitsOfZoomAndCheckers) {
  auto* v = new TLumoraSvgView(Host);
  struct {
    double In, Out;
  } zooms[] = {{10, 4}, {0.1, 0.25}, {2.5, 2.5}, {-1, 0.25}, {std::nan(""), 0.25}, {4, 4}};
  for (const auto& z : zooms) {
    v->SetZoom(z.In);
    EXPECT_EQ(v->Zoom(), z.Out) << z.In;
  }
  for (const int n : {0, -5}) {
    v->SetCheckersSize(n);
    EXPECT_EQ(v->CheckersSize(), 1) << n;
  }
  v->SetCheckersSize(12);
  EXPECT_EQ(v->CheckersSize(), 12);
}

TEST_F(SvgView, FitsAndPlacesThePicture) {
  auto* v = MakeView(kSquare);
  float x, y, w, h;
  v->PictureRect(64, 64, x, y, w, h);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 64);
  ASSERT_TRUE(Session().WaitUntil([&] { return Rgb(Session().Grab(v), 0, 0) == "0,0,255"; }));
  EXPECT_EQ(Rgb(Session().Grab(v), 63, 63), "0,0,255");

  // A 2:1 picture: 64 × 32, centred vertically at y = 16.
  v->SetText(kWide);
  ASSERT_TRUE(Session().WaitUntil([&] { return v->Loaded(); }));
  v->PictureRect(64, 64, x, y, w, h);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 32);
  EXPECT_EQ(y, 16);
  ASSERT_TRUE(Session().WaitUntil([&] { return Rgb(Session().Grab(v), 32, 15) == "255,0,255"; }));
  const TTestImage img = Session().Grab(v);
  EXPECT_EQ(Rgb(img, 32, 16), "0,0,255");
  EXPECT_EQ(Rgb(img, 32, 47), "0,0,255");
  EXPECT_EQ(Rgb(img, 32, 48), "255,0,255");

  // Alignments and zoom on a 100 × 50 client with the square picture.
  v->SetText(kSquare);
  ASSERT_TRUE(Session().WaitUntil([&] { return v->Loaded(); }));
  struct {
    TLumoraSvgAlign Align;
    double Zoom;
    float X, Y, W;
  } cases[] = {
      {saTopLeft, 1, 0, 0, 50},
      {saCenterHorz, 1, 25, 0, 50},
      {saCenterVert, 1, 0, 0, 50},
      {saCenterBoth, 1, 25, 0, 50},
      {saCenterBoth, 0.5, 37.5, 12.5, 25},
      {saCenterBoth, 4, -50, -75, 200},  // past the client area, starting at negative positions
      {saTopLeft, 4, 0, 0, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Align) + " zoom " + std::to_string(c.Zoom));
    v->SetAlignment(c.Align);
    v->SetZoom(c.Zoom);
    v->PictureRect(100, 50, x, y, w, h);
    EXPECT_EQ(x, c.X);
    EXPECT_EQ(y, c.Y);
    EXPECT_EQ(w, c.W);
    EXPECT_EQ(h, c.W);
  }
}

TEST_F(SvgView, CheckerboardAndFrame) {
  auto* v = MakeView(kEmptySquare);
  // Red checkers over ColorInner left at clNone: white and red cells of 8 pixels, the top-left one white.
  v->SetColorCheckers(0x000000FF);
  ASSERT_TRUE(Session().WaitUntil([&] { return Rgb(Session().Grab(v), 10, 2) == "255,0,0"; }));
  TTestImage img = Session().Grab(v);
  EXPECT_EQ(Rgb(img, 2, 2), "255,255,255");
  EXPECT_EQ(Rgb(img, 7, 7), "255,255,255");
  EXPECT_EQ(Rgb(img, 8, 0), "255,0,0");
  EXPECT_EQ(Rgb(img, 2, 10), "255,0,0");
  EXPECT_EQ(Rgb(img, 10, 10), "255,255,255");
  EXPECT_EQ(Rgb(img, 63, 63), "255,255,255");  // row 7 + column 7: even
  // Cells of 5 pixels over ColorInner green on a 64 × 32 picture at y = 16: cut at the right and bottom
  // edges, nothing outside the picture rectangle.
  v->SetText("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 20 10'/>");
  v->SetCheckersSize(5);
  v->SetColorInner(0x0000FF00);
  ASSERT_TRUE(Session().WaitUntil([&] { return Rgb(Session().Grab(v), 5, 16) == "255,0,0"; }));
  img = Session().Grab(v);
  EXPECT_EQ(Rgb(img, 4, 16), "0,255,0");
  EXPECT_EQ(Rgb(img, 62, 17), "0,255,0");  // column 12 (4 px wide), row 0
  EXPECT_EQ(Rgb(img, 57, 17), "255,0,0");
  EXPECT_EQ(Rgb(img, 2, 47), "0,255,0");  // row 6 (2 px high)
  EXPECT_EQ(Rgb(img, 7, 47), "255,0,0");
  EXPECT_EQ(Rgb(img, 7, 48), "255,0,255");
  EXPECT_EQ(Rgb(img, 7, 15), "255,0,255");
  // Zoomed out: a 32 × 32 board at (16, 16).
  v->SetText(kEmptySquare);
  v->SetZoom(0.5);
  ASSERT_TRUE(Session().WaitUntil([&] { return Rgb(Session().Grab(v), 16, 16) == "0,255,0"; }));
  img = Session().Grab(v);
  EXPECT_EQ(Rgb(img, 21, 16), "255,0,0");
  EXPECT_EQ(Rgb(img, 47, 47), "0,255,0");  // row 6, column 6, cut to 2 × 2 pixels
  EXPECT_EQ(Rgb(img, 44, 47), "255,0,0");
  EXPECT_EQ(Rgb(img, 15, 16), "255,0,255");
  EXPECT_EQ(Rgb(img, 48, 47), "255,0,255");
  // A frame of one pixel inside the picture rectangle.
  v->SetColorCheckers(clNone);
  v->SetColorInnerBorder(0x00000000);
  ASSERT_TRUE(Session().WaitUntil([&] { return Rgb(Session().Grab(v), 16, 30) == "0,0,0"; }));
  img = Session().Grab(v);
  EXPECT_EQ(Rgb(img, 47, 30), "0,0,0");
  EXPECT_EQ(Rgb(img, 30, 16), "0,0,0");
  EXPECT_EQ(Rgb(img, 30, 47), "0,0,0");
  EXPECT_EQ(Rgb(img, 17, 30), "0,255,0");  // inside: ColorInner alone
  EXPECT_EQ(Rgb(img, 30, 46), "0,255,0");
}

TEST_F(SvgView, CurrentColor) {
  auto* v = MakeView(
      "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'><rect width='10' height='10' "
      "fill='currentColor'/></svg>");
  const wxColour text = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
  const std::string textRgb =
      std::to_string(text.Red()) + "," + std::to_string(text.Green()) + "," + std::to_string(text.Blue());
  ASSERT_TRUE(Session().WaitUntil([&] { return Rgb(Session().Grab(v), 30, 30) == textRgb; }))
      << Rgb(Session().Grab(v), 30, 30) << " != " << textRgb;
  v->SetForegroundColour(wxColour(0, 128, 0));  // the font colour
  v->Refresh();
  ASSERT_TRUE(Session().WaitUntil([&] { return Rgb(Session().Grab(v), 30, 30) == "0,128,0"; }));
  v->SetCurrentColor(0x00FF0000);  // $00BBGGRR: blue
  EXPECT_TRUE(Session().WaitUntil([&] { return Rgb(Session().Grab(v), 30, 30) == "0,0,255"; }));
}

TEST_F(SvgView, LinesAndResources) {
  auto* v = MakeView(kSquare);
  EXPECT_EQ(v->IntrinsicWidth(), 10);
  v->SetText("a\r\nb\rc\n\nd\n");
  EXPECT_EQ(v->Lines(), (std::vector<std::string>{"a", "b", "c", "", "d"}));
  EXPECT_EQ(v->Text(), "a\nb\nc\n\nd\n");
  EXPECT_FALSE(v->Loaded());  // read again by the next paint
  ASSERT_TRUE(Session().WaitUntil([&] { return v->Loaded(); }));
  EXPECT_EQ(v->IntrinsicWidth(), 0);  // not SVG: only the background
  EXPECT_EQ(Rgb(Session().Grab(v), 30, 30), "255,0,255");

  // A missing resource raises and leaves the lines alone.
  v->SetText(kSquare);
  const std::vector<std::string> before = v->Lines();
  try {
    v->LoadFromResource("NO_SUCH_SVG");
    ADD_FAILURE() << "no error";
  } catch (const EResNotFound& e) {
    EXPECT_STREQ(e.what(), "Resource NO_SUCH_SVG not found");
  }
  EXPECT_EQ(v->Lines(), before);
  v->LoadFromResource("STATUS_ONLINE_SVG");
  EXPECT_NE(v->Lines(), before);
  ASSERT_TRUE(Session().WaitUntil([&] { return v->Loaded(); }));
  EXPECT_EQ(v->IntrinsicWidth(), 16);
  EXPECT_FALSE(v->AnimationTimer().Enabled());  // a still picture needs no clock
}

TEST_F(SvgView, AnimatedPictureChangesFrames) {
  auto* v = MakeView(kBlinking);
  EXPECT_TRUE(v->AnimationTimer().Enabled());
  bool red = false, blue = false;
  EXPECT_TRUE(Session().WaitUntil([&] {
    const std::string c = Rgb(Session().Grab(v), 30, 30);
    red |= c == "255,0,0";
    blue |= c == "0,0,255";
    return red && blue;
  }));
  EXPECT_GT(v->Player().ElapsedSeconds(), 0);
  // New lines restart the animation from 0.
  const TWallClock sinceNewText;
  v->SetText(kLateStep);
  ASSERT_TRUE(Session().WaitUntil([&] { return v->Loaded(); }));
  EXPECT_LE(v->Player().ElapsedSeconds(), sinceNewText.Seconds());
}

TEST_F(SvgView, TimerIdlesThroughHolds) {
  auto* v = MakeView(kLateStep);
  // Nothing changes before 0.6 s: the timer waits for the change instead of ticking every frame.
  EXPECT_GT(v->AnimationTimer().Interval(), 300u);
  const int64_t ticks = v->AnimationTimer().Ticks();
  ASSERT_TRUE(Session().WaitUntil([&] { return Rgb(Session().Grab(v), 30, 30) == "0,0,255"; }));
  EXPECT_LE(v->AnimationTimer().Ticks() - ticks, 3);
  // Then it holds for good: the clock stops.
  EXPECT_TRUE(Session().WaitUntil([&] { return !v->AnimationTimer().Enabled(); }));
  // A moving picture ticks every frame.
  v->SetText(kMoving);
  ASSERT_TRUE(Session().WaitUntil([&] { return v->Loaded(); }));
  EXPECT_EQ(v->AnimationTimer().Interval(), 15u);
  EXPECT_TRUE(v->AnimationTimer().Enabled());
}

TEST_F(SvgView, PausedStopsTheClockAndResumesWhereItStopped) {
  const TWallClock sinceMade;
  auto* v = MakeView(kMoving);
  ASSERT_TRUE(Session().WaitUntil([&] { return v->Player().ElapsedSeconds() > 0.1; }));
  v->SetPaused(true);
  // The clock cannot have read more than this when it stopped.
  const double atMost = sinceMade.Seconds();
  EXPECT_TRUE(v->Paused());
  EXPECT_FALSE(v->AnimationTimer().Enabled());
  const double stopped = v->Player().ElapsedSeconds();
  const int64_t ticks = v->AnimationTimer().Ticks();
  Session().Pump(400);
  EXPECT_EQ(v->AnimationTimer().Ticks(), ticks);
  EXPECT_EQ(v->Player().ElapsedSeconds(), stopped);
  const TWallClock sinceResumed;
  v->SetPaused(false);
  EXPECT_TRUE(v->AnimationTimer().Enabled());
  ASSERT_TRUE(Session().WaitUntil([&] { return v->Player().ElapsedSeconds() > stopped; }));
  // The pause does not count: the clock goes on from where it stopped, not 400 ms later.
  EXPECT_LE(v->Player().ElapsedSeconds(), atMost + sinceResumed.Seconds());
}

TEST_F(SvgView, HidingSuspendsTheAnimation) {
  const TWallClock sinceMade;
  auto* v = MakeView(kMoving);
  ASSERT_TRUE(Session().WaitUntil([&] { return v->Player().ElapsedSeconds() > 0.05; }));
  v->Hide();
  // The next tick finds it hidden and pauses the timeline; the timer stops.
  ASSERT_TRUE(Session().WaitUntil([&] { return !v->AnimationTimer().Enabled(); }));
  const double atMost = sinceMade.Seconds();  // more than the clock read when it stopped
  EXPECT_TRUE(v->Player().Cursor()->IsPaused());
  EXPECT_FALSE(v->Paused());  // not paused by the user
  const double stopped = v->Player().ElapsedSeconds();
  Session().Pump(300);
  EXPECT_EQ(v->Player().ElapsedSeconds(), stopped);
  // Shown and painted again: it goes on from where it stopped.
  const TWallClock sinceShown;
  v->Show();
  ASSERT_TRUE(Session().WaitUntil([&] { return v->AnimationTimer().Enabled(); }));
  ASSERT_TRUE(Session().WaitUntil([&] { return v->Player().ElapsedSeconds() > stopped; }));
  EXPECT_LE(v->Player().ElapsedSeconds(), atMost + sinceShown.Seconds());
}
