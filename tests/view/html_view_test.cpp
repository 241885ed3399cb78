// The HTML view control on a real X server with real input: wheel, keys, the scroll-bar track, selecting and
// copying to the clipboard, zooming with Ctrl+wheel, Tab leaving a page without focusable elements, the
// fading bar on screen, visibility, and destruction requested from inside a handler.
#include "render/view/wx/html_view.h"

#include "render/view/document.h"
#include "render/view/wx/system_colors.h"
#include "tests/support/gui/gui_session.h"
#include "tests/support/keysyms.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/notebook.h>
#include <wx/panel.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

class HtmlView : public testing::Test {
 protected:
  void SetUp() override {
    if (!Session().Ok()) GTEST_SKIP() << Session().Error();
    Frame = new wxFrame(nullptr, wxID_ANY, "html view", wxPoint(0, 0), wxSize(500, 700));
    Host = new wxPanel(Frame);
    View = new TLumoraHtmlView(Host, wxID_ANY, wxPoint(10, 10), wxSize(302, 602));  // 300 × 600 inside
    Next = new wxButton(Host, wxID_ANY, "next", wxPoint(330, 10), wxDefaultSize, 0, wxDefaultValidator,
                        "btNext");
  }
  void TearDown() override {
    if (Frame) Frame->Destroy();
    Session().Pump(10);
  }
  static TGuiSession& Session() { return TGuiSession::Get(); }
  bool Show(const std::string& Html) {
    View->LoadFromString(Html);
    return Session().ShowAndWait(Frame) && Session().WaitUntil([&] { return View->PaintCount() > 0; }) &&
           Session().WaitUntil([&] { return !View->Core().LayoutPending(); });
  }
  static std::string TallPage(int Height) {
    return "<html><body style=\"margin:0\"><div style=\"height:" + std::to_string(Height) +
           "px\"></div></body></html>";
  }
  float ScrollY() const { return View->Core().ScrollY(); }

  wxFrame* Frame = nullptr;
  wxPanel* Host = nullptr;
  TLumoraHtmlView* View = nullptr;
  wxButton* Next = nullptr;
};

}  // namespace

TEST_F(HtmlView, NewViewDefaults) {
  EXPECT_EQ(View->Zoom(), 1.0);
  EXPECT_EQ(View->ColorScheme(), lcsAuto);
  EXPECT_EQ(View->Color(), clWhite);
  EXPECT_TRUE(View->AcceptsFocusFromKeyboard());
  TLumoraHtmlView plain(Host);
  EXPECT_EQ(plain.GetSize(), wxSize(400, 300));
  EXPECT_TRUE(plain.HasFlag(wxBORDER_SIMPLE));
}

TEST(HtmlViewRepaint, RequestsCoverWholeDevicePixels) {
  // x 10.2 wide 5.5: the columns from 10 up to, not including, 16.
  EXPECT_EQ(InvalidationRect(TLumoraPosition::Create(10.2f, 3.0f, 5.5f, 2.0f)), wxRect(10, 3, 6, 2));
  EXPECT_EQ(InvalidationRect(TLumoraPosition::Create(-0.5f, 0.5f, 1.0f, 0.2f)), wxRect(-1, 0, 2, 1));
}

TEST_F(HtmlView, WheelAndKeysScrollThePage) {
  ASSERT_TRUE(Show(TallPage(1000)));
  ASSERT_EQ(View->Core().ContentHeight(), 1000);
  Session().Wheel(View, 100, 300, -1);  // one notch towards the user
  EXPECT_TRUE(Session().WaitUntil([&] { return ScrollY() == 40; })) << ScrollY();
  Session().Wheel(View, 100, 300, 1);
  EXPECT_TRUE(Session().WaitUntil([&] { return ScrollY() == 0; })) << ScrollY();
  // The horizontal wheel never scrolls the page.
  Session().Wheel(View, 100, 300, -1, /*Horizontal=*/true);
  Session().Pump(50);
  EXPECT_EQ(ScrollY(), 0);

  Session().Click(View, 100, 300);
  Session().Key(kXkNext);
  EXPECT_TRUE(Session().WaitUntil([&] { return ScrollY() == 400; })) << ScrollY();
  Session().Key(kXkPrior);
  EXPECT_TRUE(Session().WaitUntil([&] { return ScrollY() == 0; })) << ScrollY();
  Session().Key(kXkEnd);
  EXPECT_TRUE(Session().WaitUntil([&] { return ScrollY() == 400; })) << ScrollY();
  Session().Key(kXkHome);
  EXPECT_TRUE(Session().WaitUntil([&] { return ScrollY() == 0; })) << ScrollY();
  Session().Key(kXkDown);
  EXPECT_TRUE(Session().WaitUntil([&] { return ScrollY() == 40; })) << ScrollY();
}

// The application's own wheel handler runs first: one that takes the wheel keeps the page still, one that
// passes it on lets the page scroll.
TEST_F(HtmlView, ApplicationWheelHandlerComesFirst) {
  ASSERT_TRUE(Show(TallPage(1000)));
  bool take = true;
  int seen = 0;
  View->Bind(wxEVT_MOUSEWHEEL, [&](wxMouseEvent& Event) {
    ++seen;
    if (!take) Event.Skip();
  });
  Session().Wheel(View, 100, 300, -1);
  // The view's own handling would have run in the same dispatch.
  ASSERT_TRUE(Session().WaitUntil([&] { return seen == 1; }));
  EXPECT_EQ(ScrollY(), 0);
  take = false;
  Session().Wheel(View, 100, 300, -1);
  EXPECT_TRUE(Session().WaitUntil([&] { return ScrollY() == 40; })) << ScrollY();
  EXPECT_EQ(seen, 2);
}

TEST_F(HtmlView, TrackClickAndTheBarOnScreen) {
  ASSERT_TRUE(Show(TallPage(1000)));
  // No bar before the first scroll. The view has painted, but a loaded machine may put the pixels on screen
  // later: the screen is read until the page (white, away from the strip) shows.
  TTestImage before;
  ASSERT_TRUE(Session().WaitUntil([&] {
    before = Session().Grab(View);
    return before.Width > 296 && before.Height > 100 && before.Pixel(100, 100)[0] == 255;
  })) << "page not on screen";
  const uint8_t* p = before.Pixel(296, 100);
  EXPECT_EQ(p[0], 255);
  View->Core().SetScrollY(360);
  Session().Wheel(View, 100, 300, -1);  // scrolling shows the bar
  // The bar starts fading as soon as the scroll ends; the pointer over its strip holds it at full strength,
  // so that a loaded machine cannot miss the moment.
  Session().MoveTo(View, 296, 300);
  ASSERT_TRUE(Session().WaitUntil([&] { return View->Core().ScrollbarOpacity() == 1.0f; }));
  // The thumb (grey, 160 of 255 over white) sits at the bottom of the strip: x 294 .. 298. A loaded machine
  // may paint it some frames after the bar reached full strength, so the screen is read until it shows.
  TTestImage shown;
  EXPECT_TRUE(Session().WaitUntil([&] {
    shown = Session().Grab(View);
    return shown.Width > 296 && shown.Height > 500 && shown.Pixel(296, 500)[0] < 200;
  })) << "thumb not drawn";
  if (shown.Width > 296 && shown.Height > 500) {
    p = shown.Pixel(296, 500);
    EXPECT_EQ(p[0], p[1]);
  }
  // Then, with the pointer gone from the strip, it fades out completely.
  Session().MoveTo(View, 100, 300);
  EXPECT_TRUE(Session().WaitUntil([&] { return View->Core().ScrollbarOpacity() == 0.0f; }));
  // A click on the track above the thumb: one view up, not past the top.
  View->Core().Scrollbar().ShowMode = 0;
  View->Core().SetScrollY(300);
  Session().Click(View, 296, 20);
  EXPECT_TRUE(Session().WaitUntil([&] { return ScrollY() == 0; })) << ScrollY();
}

TEST_F(HtmlView, DragSelectsAndCtrlCCopies) {
  ASSERT_TRUE(
      Show("<html><body style=\"margin:0;font:16px sans-serif\"><p style=\"margin:0\">alpha beta "
           "gamma</p><p style=\"margin:0\">delta</p></body></html>"));
  Session().MoveTo(View, 1, 8);
  Session().Press();
  Session().MoveTo(View, 150, 12);
  Session().MoveTo(View, 290, 28);
  Session().Release();
  ASSERT_TRUE(View->GetDocument()->HasSelection());
  Session().Key('c', {kXkControl});
  EXPECT_TRUE(Session().WaitUntil([&] { return Session().ClipboardText().find("alpha") == 0; }))
      << Session().ClipboardText();
  EXPECT_NE(Session().ClipboardText().find("gamma\nde"), std::string::npos) << Session().ClipboardText();
  // Ctrl+A selects everything.
  Session().Key('a', {kXkControl});
  Session().Key('c', {kXkControl});
  EXPECT_TRUE(Session().WaitUntil([&] { return Session().ClipboardText() == "alpha beta gamma\ndelta"; }))
      << Session().ClipboardText();
}

TEST_F(HtmlView, TextInputsPasteAndCopyThroughTheSystemClipboard) {
  ASSERT_TRUE(Show("<html><body style=\"margin:0\"><input id=\"i\" style=\"width:200px\"></body></html>"));
  Session().Click(View, 20, 10);
  Session().TypeText("ab");
  ASSERT_TRUE(SetClipboardText("cd"));
  Session().Key('v', {kXkControl});
  Session().Key('a', {kXkControl});
  Session().Key('c', {kXkControl});
  EXPECT_TRUE(Session().WaitUntil([&] { return Session().ClipboardText() == "abcd"; }))
      << Session().ClipboardText();
}

TEST_F(HtmlView, CtrlWheelZoomsOutAndBackToExactlyOne) {
  ASSERT_TRUE(Show(TallPage(1000)));
  Session().MoveTo(View, 100, 100);
  for (int i = 0; i < 2; ++i) {
    Session().KeyDown(kXkControl);
    Session().Wheel(View, 100, 100, -1);
    Session().KeyUp(kXkControl);
  }
  EXPECT_TRUE(Session().WaitUntil([&] { return View->Zoom() < 0.9; })) << View->Zoom();
  for (int i = 0; i < 2; ++i) {
    Session().KeyDown(kXkControl);
    Session().Wheel(View, 100, 100, 1);
    Session().KeyUp(kXkControl);
  }
  EXPECT_TRUE(Session().WaitUntil([&] { return View->Zoom() == 1.0; })) << View->Zoom();
  EXPECT_EQ(ScrollY(), 0);  // Ctrl+wheel never scrolls
}

TEST_F(HtmlView, TabWithNothingFocusableMovesToTheNextControl) {
  ASSERT_TRUE(Show("<p>only text</p>"));
  View->SetFocus();
  ASSERT_TRUE(Session().WaitUntil([&] { return View->HasFocus(); }));
  Session().Key(kXkTab);
  EXPECT_TRUE(Session().WaitUntil([&] { return Next->HasFocus(); }));
}

TEST_F(HtmlView, FragmentJumpPausesTheWheel) {
  ASSERT_TRUE(
      Show("<html><body style=\"margin:0\"><div style=\"height:500px\"></div><p id=\"caf\xC3\xA9\" "
           "style=\"margin:0\">here</p><div style=\"height:1000px\"></div></body></html>"));
  int64_t now = 5000;
  View->Core().Clock = [&] { return now; };
  View->Core().AnchorClick(nullptr, "#caf%C3%A9");
  EXPECT_EQ(ScrollY(), 500);
  Session().Wheel(View, 100, 300, -1);
  Session().Pump(30);
  EXPECT_EQ(ScrollY(), 500);  // within 200 ms of the jump
  now += 200;
  Session().Wheel(View, 100, 300, -1);
  EXPECT_TRUE(Session().WaitUntil([&] { return ScrollY() == 540; })) << ScrollY();
}

TEST_F(HtmlView, DestroyFromInsideAHandlerWaitsForIt) {
  ASSERT_TRUE(Show(TallPage(1000)));
  bool destroyed = false;
  View->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& E) {
    if (E.GetWindow() == View) destroyed = true;
    E.Skip();
  });
  bool aliveAfterDestroyCall = false;
  bool asked = false;
  View->OnScrollChanged = [&] {
    if (asked) return;
    asked = true;
    View->Destroy();
    aliveAfterDestroyCall = !destroyed;
  };
  Session().Wheel(View, 100, 300, -1);
  EXPECT_TRUE(Session().WaitUntil([&] { return destroyed; }));
  EXPECT_TRUE(aliveAfterDestroyCall);
  View = nullptr;
}

TEST_F(HtmlView, HiddenViewSuspendsAnimations) {
  ASSERT_TRUE(Show("<p>x</p>"));
  EXPECT_FALSE(View->AnimationsSuspended());
  Host->Hide();  // an ancestor hides: the view is no longer shown on screen
  EXPECT_TRUE(Session().WaitUntil([&] { return View->AnimationsSuspended(); }));
  Host->Show();
  EXPECT_TRUE(Session().WaitUntil([&] { return !View->AnimationsSuspended(); }));
}

TEST_F(HtmlView, AnimatedImageStopsOnAHiddenNotebookPageAndResumes) {
  // Two 8 × 8 frames, 100 ms each, looping (ImageMagick).
  char dir[] = "/tmp/html-view-gif-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string gif = std::string(dir) + "/anim.gif";
  const std::string command =
      "convert -delay 10 -size 8x8 xc:red xc:blue -loop 0 '" + gif + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "ImageMagick's convert is missing";
  std::ifstream in(gif, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(gif.c_str());
  rmdir(dir);
  ASSERT_FALSE(bytes.empty());

  auto* book = new wxNotebook(Host, wxID_ANY, wxPoint(0, 0), wxSize(400, 300));
  auto* page = new wxPanel(book);
  auto* other = new wxPanel(book);
  book->AddPage(page, "page");
  book->AddPage(other, "other");
  auto* view = new TLumoraHtmlView(page, wxID_ANY, wxPoint(0, 0), wxSize(200, 100));
  view->AddImage("anim", bytes);
  view->LoadFromString("<img src=\"#anim\" width=\"8\" height=\"8\">");
  View->Hide();
  ASSERT_TRUE(Session().ShowAndWait(Frame));
  ASSERT_TRUE(Session().WaitUntil([&] {
    return view->PaintCount() > 0 && view->Core().AnimationCount() > 0;
  })) << "the image does not animate";
  EXPECT_TRUE(view->Core().AnimationTimer().Enabled());
  book->SetSelection(1);
  EXPECT_TRUE(Session().WaitUntil([&] { return view->AnimationsSuspended(); }));
  EXPECT_FALSE(view->Core().AnimationTimer().Enabled());
  book->SetSelection(0);
  EXPECT_TRUE(Session().WaitUntil([&] { return !view->AnimationsSuspended(); }));
  EXPECT_TRUE(Session().WaitUntil([&] { return view->Core().AnimationTimer().Enabled(); }));
}
