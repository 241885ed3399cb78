// The message box: buttons, default and cancel rules, validation, copying, the GUI-thread rule.
#include "gui/message_box.h"

#include "render/view/document.h"
#include "render/view/wx/html_view.h"
#include "tests/gui/dialog_driver.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <thread>

namespace {

// These tests open real message boxes in a live GUI session and check what the box shows and what
// the call returns. A show call returns only once its box is closed, so each test first hands
// RunInModal a driver that finds the dialog by name, copies what it needs and may type or click.
// The test body then makes the call and compares the copies with the result. All tests share the
// global BoxSetup, which the fixture resets before and after each one.
class TMessageBoxTest : public testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp at once and the test body does not run, so a machine without a
    // usable GUI session reports a skip with its reason, not a failure.
    if (!TGuiSession::Get().Ok()) GTEST_SKIP() << TGuiSession::Get().Error();
    // Starting from a default setup keeps one test's Translate or ColorMode out of the next. The
    // caption set below is what a box with an empty title shows.
    BoxSetup = TBoxSetup();
    BoxSetup.Caption = "Pulsarin";
  }
  void TearDown() override { BoxSetup = TBoxSetup(); }
  TGuiSession& S() { return TGuiSession::Get(); }
};

}  // namespace

TEST_F(TMessageBoxTest, OneTextGivesOneOkButtonThatEscapeCloses) {
  TSeenBox seen;
  RunInModal([&] {
    auto* box = dynamic_cast<wxDialog*>(WaitForDialog("fmDialog"));
    // An ASSERT in a driver leaves only the lambda. The test body goes on, so the checks after the
    // call still run against the initial values.
    ASSERT_NE(box, nullptr);
    seen = ReadBox(box);
    S().Key(XK_Escape);
    S().WaitUntil([&] { return !ModalOpen("fmDialog"); });
  });
  // The text is markup: the bold tags vanish and &amp;amp; is read as a single ampersand. With no
  // buttons and no inputs given, the box gets a single OK, which Escape answers as index 0.
  const TBoxResult r = ExecuteBox(InitBoxSpec(bkWarning, "", "Disk <b>almost</b> full &amp; slow"));
  EXPECT_EQ(r.Button, 0);
  EXPECT_EQ(seen.Title, "Pulsarin");
  EXPECT_EQ(seen.Text, "Disk almost full & slow");
  EXPECT_EQ(seen.Buttons, std::vector<std::string>{"OK"});
  EXPECT_EQ(seen.Icon, "warning");
}

TEST_F(TMessageBoxTest, PlainTextIsShownAsWritten) {
  TSeenBox seen;
  RunInModal([&] {
    auto* box = dynamic_cast<wxDialog*>(WaitForDialog("fmDialog"));
    ASSERT_NE(box, nullptr);
    seen = ReadBox(box);
  });
  // Unlike InitBoxSpec, this call takes plain text. Read as markup, the word in angle brackets
  // would be lost as a tag, and the line break and double space would collapse.
  ShowErrorBox("R&D <router> \"x\"\nsecond  line", "Oops");
  EXPECT_EQ(seen.Title, "Oops");
  EXPECT_EQ(seen.Text, "R&D <router> \"x\"\nsecond  line");
  EXPECT_EQ(seen.Icon, "error");
}

TEST_F(TMessageBoxTest, InputsWithoutButtonsGetOkAndCancel) {
  TBoxSpec box = InitBoxSpec(bkQuestion, "Rename", "New name:");
  box.Inputs = {{"Name", "old", false}, {"", "secret", true}};
  box.Options = {"one", "two"};
  box.SelectedOption = 1;
  box.CheckText = "Remember";
  // The default button labels go through Translate. OK comes back unchanged, so only the second
  // label differs in the check below.
  BoxSetup.Translate = [](const std::string& T) { return T == "Cancel" ? std::string("Abbrechen") : T; };
  TSeenBox seen;
  RunInModal([&] {
    auto* box = dynamic_cast<wxDialog*>(WaitForDialog("fmDialog"));
    ASSERT_NE(box, nullptr);
    seen = ReadBox(box);
    // The first edit is named without a number and the second ends in 1, whereas options and
    // buttons count from 0.
    EXPECT_NE(Child<wxTextCtrl>(box, "edValue"), nullptr);
    EXPECT_NE(Child<wxTextCtrl>(box, "edValue1"), nullptr);
    EXPECT_NE(Child<wxRadioButton>(box, "rbOption1"), nullptr);
    EXPECT_NE(Child<wxCheckBox>(box, "cbCheck"), nullptr);
    // The first edit has the focus; typing changes it, but Cancel answers the initial values.
    S().TypeText("xyz");
    ClickControl(Child<wxButton>(box, "btChoice1"));
  });
  const TBoxResult r = ExecuteBox(box);
  EXPECT_EQ(seen.Buttons, (std::vector<std::string>{"OK", "Abbrechen"}));
  EXPECT_EQ(r.Button, 1);
  EXPECT_EQ(r.Values, (std::vector<std::string>{"old", "secret"}));
  // Option 1 is the SelectedOption the box started with; the driver touches no radio button.
  EXPECT_EQ(r.Option, 1);
  EXPECT_FALSE(r.Checked);
}

TEST_F(TMessageBoxTest, OkAnswersTheEditedValues) {
  TBoxSpec box = InitBoxSpec(bkPlain, "", "Values");
  box.Inputs = {{"A", "", false}};
  box.Options = {"x", "y"};  // none checked at start
  box.CheckText = "Check";
  RunInModal([&] {
    auto* box = dynamic_cast<wxDialog*>(WaitForDialog("fmDialog"));
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(Child<wxRadioButton>(box, "rbOption0")->GetValue());
    EXPECT_FALSE(Child<wxRadioButton>(box, "rbOption1")->GetValue());
    // The typing relies on the first edit having the focus as the box opens. The non-ASCII letters
    // check that the value comes back as the same UTF-8 text.
    S().TypeText("Ünïcödé");
    ClickControl(Child<wxRadioButton>(box, "rbOption1"));
    ClickControl(Child<wxCheckBox>(box, "cbCheck"));
    ClickControl(Child<wxButton>(box, "btChoice0"));
  });
  const TBoxResult r = ExecuteBox(box);
  EXPECT_EQ(r.Button, 0);
  EXPECT_EQ(r.Values, std::vector<std::string>{"Ünïcödé"});
  EXPECT_EQ(r.Option, 1);
  EXPECT_TRUE(r.Checked);
}

TEST_F(TMessageBoxTest, QuestionAnswersByButton) {
  for (const int press : {0, 1}) {
    SCOPED_TRACE(press);
    TSeenBox seen;
    RunInModal([&] {
      auto* box = dynamic_cast<wxDialog*>(WaitForDialog("fmDialog"));
      ASSERT_NE(box, nullptr);
      seen = ReadBox(box);
      ClickControl(Child<wxButton>(box, "btChoice" + std::to_string(press)));
    });
    // The first button answers true and the second false, so press 0 expects true and press 1
    // expects false.
    EXPECT_EQ(ShowMessageBox("Delete 3 hosts?", "Delete"), press == 0);
    EXPECT_EQ(seen.Buttons, (std::vector<std::string>{"Yes", "No"}));
    EXPECT_EQ(seen.Icon, "question");
  }
  // Escape is the second (cancel) button.
  RunInModal([&] {
    ASSERT_NE(WaitForDialog("fmDialog"), nullptr);
    S().Key(XK_Escape);
  });
  EXPECT_FALSE(ShowMessageBox("Sure?", "", "Go", "Stay"));
}

TEST_F(TMessageBoxTest, ButtonIndexesOutOfRangeFallBack) {
  // With three buttons the valid indexes are 0 to 2. For -1/-1 and 7/9 the default becomes 0 and
  // cancel the last button, 2. For 1/0 both are kept, so Escape gives 0. For 0/0 cancel would be
  // the default button itself, so Escape gives 2.
  const struct {
    int Default, Cancel;
    int EscapeGives;
  } cases[] = {{-1, -1, 2}, {7, 9, 2}, {1, 0, 0}, {0, 0, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Default << "/" << c.Cancel);
    bool defaultOk = false;
    RunInModal([&] {
      auto* box = dynamic_cast<wxDialog*>(WaitForDialog("fmDialog"));
      ASSERT_NE(box, nullptr);
      const int expectDefault = c.Default >= 0 && c.Default <= 2 ? c.Default : 0;
      defaultOk = box->GetDefaultItem() == Child<wxButton>(box, "btChoice" + std::to_string(expectDefault));
      S().Key(XK_Escape);
    });
    EXPECT_EQ(ShowBox(bkUpdate, "", "text", {"A", "B", "C"}, c.Default, c.Cancel), c.EscapeGives);
    EXPECT_TRUE(defaultOk);
  }
}

TEST_F(TMessageBoxTest, OneButtonWithValidationCanOnlyBeLeftThroughIt) {
  TBoxSpec box = InitBoxSpec(bkInformation, "", "Enter a number");
  box.Inputs = {{"First", "", false}, {"Second", "", false}};
  box.Buttons = {"Done"};
  int asked = 0;
  TSeenBox afterRefusal;
  long style = 0;
  RunInModal([&] {
    auto* box = dynamic_cast<wxDialog*>(WaitForDialog("fmDialog"));
    ASSERT_NE(box, nullptr);
    style = box->GetWindowStyleFlag();
    S().Key(XK_Escape);  // runs the validation, which refuses
    S().WaitUntil([&] { return asked == 1; });
    // Leaves time for a wrongly accepted Escape to close the box, so that the IsShown check below
    // means something.
    S().Pump(50);
    EXPECT_TRUE(box->IsShown());
    afterRefusal = ReadBox(box);
    // No click is needed before typing: the refusal set Focus to 1, so the text lands in the
    // second edit. The first change also takes the error away and brings the original text back.
    S().TypeText("42");
    EXPECT_EQ(ReadBox(box).Text, "Enter a number");
    S().Key(XK_Return);
  });
  // Returning false keeps the box open, shows Error in place of the text and moves the focus to
  // the input with index Focus. Returning true lets the box close.
  const TBoxResult r = ExecuteBox(box, [&](const TBoxResult& R, std::string& Error, int32_t& Focus) {
    ++asked;
    if (R.Values[1] == "42") return true;
    Error = "Not a number";
    Focus = 1;
    return false;
  });
  EXPECT_EQ(style & wxCLOSE_BOX, 0);
  // Once for the refused Escape and once for the accepted Return.
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(afterRefusal.Text, "Not a number");
  EXPECT_EQ(afterRefusal.Icon, "error");
  EXPECT_EQ(r.Button, 0);
  EXPECT_EQ(r.Values, (std::vector<std::string>{"", "42"}));
}

TEST_F(TMessageBoxTest, RefusalWithoutTextShowsTheTranslatedDefault) {
  BoxSetup.Translate = [](const std::string& T) {
    return T == "This value cannot be used." ? std::string("Dieser Wert ist nicht zulässig.") : T;
  };
  TBoxSpec box = InitBoxSpec(bkInformation, "", "x");
  box.Inputs = {{"", "", false}};
  std::string shown;
  bool first = true;
  RunInModal([&] {
    auto* box = dynamic_cast<wxDialog*>(WaitForDialog("fmDialog"));
    ASSERT_NE(box, nullptr);
    ClickControl(Child<wxButton>(box, "btChoice0"));
    // The first click was refused, so the box is still open and its text can be read. The second
    // click is accepted and closes it.
    shown = ReadBox(box).Text;
    ClickControl(Child<wxButton>(box, "btChoice0"));
  });
  // Refuses the first time and leaves Error empty, which makes the box fall back to its own
  // sentence, passed through Translate.
  const TBoxResult r = ExecuteBox(box, [&](const TBoxResult&, std::string&, int32_t&) {
    const bool ok = !first;
    first = false;
    return ok;
  });
  EXPECT_EQ(shown, "Dieser Wert ist nicht zulässig.");
  EXPECT_EQ(r.Button, 0);
}

TEST_F(TMessageBoxTest, CtrlCCopiesCaptionTextOptionsAndButtons) {
  TBoxSpec box = InitBoxSpec(bkQuestion, "Import", "Import <b>3</b> hosts?");
  box.Options = {"Replace", "Merge"};
  box.Inputs = {{"Tag", "", false}};
  box.CheckText = "Remember";
  // A single ampersand marks the access key and is dropped from the copy; a doubled one stands for
  // one real ampersand.
  box.Buttons = {"&Import", "Cancel && close"};
  std::string copied;
  RunInModal([&] {
    auto* box = dynamic_cast<wxDialog*>(WaitForDialog("fmDialog"));
    ASSERT_NE(box, nullptr);
    S().Key('c', {XK_Control_L});
    copied = S().ClipboardText();
  });
  ExecuteBox(box);
  // The copy follows a fixed order: caption, text without markup, options, input labels, check
  // text, then the buttons in brackets on one line. Lines end in CR LF.
  EXPECT_EQ(copied,
            "Import\r\n\r\nImport 3 hosts?\r\n\r\nReplace\r\nMerge\r\nTag\r\nRemember\r\n[Import]  [Cancel & "
            "close]\r\n");
}

TEST_F(TMessageBoxTest, OtherThreadsAreRefused) {
  std::string error;
  std::thread([&] {
    // The exception must be caught inside the thread, since one that escapes a thread function
    // ends the whole process. The join makes it safe to read error afterwards.
    try {
      ShowInfoBox("x");
    } catch (const EInvalidOperation& e) {
      error = e.what();
    }
  }).join();
  EXPECT_EQ(error, "A message box can be shown from the main thread only");
}

namespace {

// Looks only inside the given box. The result is null if it has no child of that name or the child
// is of another class.
TLumoraHtmlViewBase* BodyOf(wxDialog* Box) {
  return dynamic_cast<TLumoraHtmlViewBase*>(wxWindow::FindWindowByName("hvBody", Box));
}

}  // namespace

TEST_F(TMessageBoxTest, EveryEntryPointAnswersItsButtons) {
  TSeenBox seen;
  auto answer = [&](int Button) {
    // Button is captured by value because the driver runs after answer() has returned, when its
    // parameter is gone. Each answer() serves the one box shown next.
    RunInModal([&, Button] {
      auto* box = dynamic_cast<wxDialog*>(WaitForDialog("fmDialog"));
      ASSERT_NE(box, nullptr);
      seen = ReadBox(box);
      ClickControl(Child<wxButton>(box, "btChoice" + std::to_string(Button)));
    });
  };
  answer(0);
  ShowInfoBox("info", "T");
  EXPECT_EQ(seen.Icon, "information");
  EXPECT_EQ(seen.Buttons, std::vector<std::string>{"OK"});
  answer(0);
  ShowWarningBox("warn");
  EXPECT_EQ(seen.Icon, "warning");
  answer(1);
  // An empty label falls back to the standard one, here No, while the given label Go is kept.
  EXPECT_FALSE(ShowQuestionBox("Q", "<i>sure</i>?", "Go", ""));
  EXPECT_EQ(seen.Text, "sure?");
  EXPECT_EQ(seen.Buttons, (std::vector<std::string>{"Go", "No"}));
  answer(0);
  ShowSimpleBox(bkPlain, "", "plain");
  EXPECT_EQ(seen.Icon, "");
  EXPECT_EQ(seen.Buttons, std::vector<std::string>{"OK"});
  answer(2);
  EXPECT_EQ(ShowBox(bkUpdate, "", "new version", {"Download Now", "Later", "Skip"}), 2);
  EXPECT_EQ(seen.Icon, "update");
}

TEST_F(TMessageBoxTest, ValidationRefusingTwiceThenAccepting) {
  TBoxSpec box = InitBoxSpec(bkQuestion, "", "Port?");
  box.Inputs = {{"Port", "", false}};
  std::vector<std::string> shown;
  int asked = 0;
  RunInModal([&] {
    auto* box = dynamic_cast<wxDialog*>(WaitForDialog("fmDialog"));
    ASSERT_NE(box, nullptr);
    for (const char* typed : {"x", "99999", "443"}) {
      // SetValue replaces the whole text, so the value refused before does not stay in front of
      // the new one.
      Child<wxTextCtrl>(box, "edValue")->SetValue(typed);
      ClickControl(Child<wxButton>(box, "btChoice0"));
      // The box is read only after the two refused values; 443 is accepted and closes it.
      if (std::string(typed) != "443") shown.push_back(ReadBox(box).Text + "|" + ReadBox(box).Icon);
    }
  });
  const TBoxResult r = ExecuteBox(box, [&](const TBoxResult& R, std::string& Error, int32_t&) {
    ++asked;
    if (R.Values[0] == "x") {
      Error = "Not a number: \"x\"";
      return false;
    }
    if (R.Values[0] == "99999") {
      Error = "Out of range";
      return false;
    }
    return true;
  });
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(shown, (std::vector<std::string>{"Not a number: \"x\"|error", "Out of range|error"}));
  EXPECT_EQ(r.Button, 0);
  EXPECT_EQ(r.Values, std::vector<std::string>{"443"});
}

TEST_F(TMessageBoxTest, ControlBytesInAnErrorAreShownReplaced) {
  TSeenBox seen;
  RunInModal([&] {
    auto* box = dynamic_cast<wxDialog*>(WaitForDialog("fmDialog"));
    ASSERT_NE(box, nullptr);
    seen = ReadBox(box);
  });
  ShowErrorBox(std::string("host \x01name\x1b[0m failed"), "Error");
  // Each control byte becomes one U+FFFD, which is EF BF BD in UTF-8. The printable rest of the
  // escape sequence, [0m, stays.
  EXPECT_EQ(seen.Text, "host \xEF\xBF\xBDname\xEF\xBF\xBD[0m failed");
  EXPECT_EQ(seen.Icon, "error");
}

TEST_F(TMessageBoxTest, ColorModeChoosesTheScheme) {
  for (const uint8_t mode : {1, 2}) {
    SCOPED_TRACE(static_cast<int>(mode));
    BoxSetup.ColorMode = mode;
    // Starts as a value that neither mode expects, so a driver that never reached the box makes
    // the check fail.
    TLumoraColorScheme scheme = lcsAuto;
    RunInModal([&] {
      auto* box = dynamic_cast<wxDialog*>(WaitForDialog("fmDialog"));
      ASSERT_NE(box, nullptr);
      scheme = BodyOf(box)->ColorScheme();
    });
    ShowInfoBox("x");
    EXPECT_EQ(scheme, mode == 2 ? lcsDark : lcsLight);
  }
}

TEST_F(TMessageBoxTest, TallTextWidensTheBodyThenScrolls) {
  std::string tall;
  for (int i = 0; i < 400; ++i) tall += "line " + std::to_string(i) + "<br>";
  int width = 0;
  bool tabStop = false;
  RunInModal([&] {
    auto* box = dynamic_cast<wxDialog*>(WaitForDialog("fmDialog"));
    ASSERT_NE(box, nullptr);
    width = BodyOf(box)->GetSize().x;
    // A body that scrolls must be reachable by keyboard, or its lower lines could be read only
    // with the mouse.
    tabStop = BodyOf(box)->AcceptsFocusFromKeyboard();
  });
  ShowSimpleBox(bkInformation, "", tall);
  EXPECT_EQ(width, 720);
  EXPECT_TRUE(tabStop);
}

TEST_F(TMessageBoxTest, ControlsUnderTheBodyLineUpWithItsTextAndLimitItsHeight) {
  std::string tall;
  for (int i = 0; i < 400; ++i) tall += "line " + std::to_string(i) + "<br>";
  TBoxSpec question = InitBoxSpec(bkQuestion, "", tall);
  for (int i = 0; i < 16; ++i) question.Options.push_back("option " + std::to_string(i));
  question.Inputs = {{"Name", "", false}};
  wxRect body, edit, first;
  int summed = 64, work = 0;  // the buttons' row, then each control with the gap above it
  RunInModal([&] {
    auto* box = dynamic_cast<wxDialog*>(WaitForDialog("fmDialog"));
    ASSERT_NE(box, nullptr);
    body = BodyOf(box)->GetRect();
    edit = Child<wxTextCtrl>(box, "edValue")->GetRect();
    first = Child<wxRadioButton>(box, "rbOption0")->GetRect();
    // The gap is 12 above the first option and 4 between the following ones. The input's label
    // gets 12 again and its edit 4.
    for (int i = 0; i < 16; ++i)
      summed +=
          (i == 0 ? 12 : 4) + Child<wxRadioButton>(box, "rbOption" + std::to_string(i))->GetBestSize().y;
    summed += 12 + Child<wxStaticText>(box, "lbValue0")->GetBestSize().y;
    summed += 4 + Child<wxTextCtrl>(box, "edValue")->GetBestSize().y;
    work = wxDisplay(0u).GetClientArea().height;
  });
  ExecuteBox(question);
  // Beside the icon on the left, and up to the body's right edge (the text's) on the right.
  EXPECT_EQ(first.GetLeft(), body.GetLeft() + 46);
  EXPECT_EQ(edit.GetLeft(), body.GetLeft() + 46);
  EXPECT_EQ(edit.GetRight(), body.GetRight());
  // The scrolling body is as tall as the work area leaves beside the controls under it.
  ASSERT_GT(summed + 88, work * 4 / 10) << "the controls must be tall enough to limit the body";
  // With a work area of 1000 and summed at 500, the body gets 1000 - 588 = 412, below the cap of
  // 600. The assertion above ensures that the space left, not the 60% cap, decides. The height
  // never drops under 80.
  EXPECT_EQ(body.GetHeight(), std::max(80, std::min(work - (summed + 88), work * 6 / 10)));
}

TEST_F(TMessageBoxTest, LightAndDarkBoxesOnScreen) {
  // A note in the body takes the scheme's colours; the icon is drawn beside the text.
  const std::string text = "Update ready<div class=\"note attn\" style=\"height:30px\">note</div>";
  for (const uint8_t mode : {1, 2}) {
    SCOPED_TRACE(static_cast<int>(mode));
    BoxSetup.ColorMode = mode;
    std::string note, icon, formColour;
    RunInModal([&] {
      auto* box = dynamic_cast<wxDialog*>(WaitForDialog("fmDialog"));
      ASSERT_NE(box, nullptr);
      TLumoraHtmlViewBase* body = BodyOf(box);
      // The pixels are worth reading only after the body has painted at least once.
      ASSERT_TRUE(S().WaitUntil([&] { return body->PaintCount() > 0; }));
      S().Pump(50);
      const TTestImage shot = S().Grab(body);
      ASSERT_GT(shot.Width, 100);
      auto rgb = [&](int X, int Y) {
        const uint8_t* p = shot.Pixel(X, Y);
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02x%02x%02x", p[0], p[1], p[2]);
        return std::string(buf);
      };
      // The note is the last block and 30px high, so a point 10 above the bottom edge and 20 in
      // from the right hits its background, clear of its text.
      note = rgb(shot.Width - 20, shot.Height - 10);
      icon = rgb(16, 16);
      // The top right corner holds neither icon nor text, so it gives the plain background to
      // compare the icon's pixel with.
      formColour = rgb(shot.Width - 3, 3);
    });
    ShowSimpleBox(bkUpdate, "", text);
    EXPECT_EQ(note, mode == 2 ? "33302d" : "fff3e6");
    EXPECT_NE(icon, formColour);  // the update icon's blue, not the background
  }
}
