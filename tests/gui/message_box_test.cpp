// The message box: buttons, default and cancel rules, validation, copying, the GUI-thread rule.
#include "gui/message_box.h"

#include "tests/gui/dialog_driver.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <thread>

namespace {

class TMessageBoxTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!TGuiSession::Get().Ok()) GTEST_SKIP() << TGuiSession::Get().Error();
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
    ASSERT_NE(box, nullptr);
    seen = ReadBox(box);
    S().Key(XK_Escape);
    S().WaitUntil([&] { return !ModalOpen("fmDialog"); });
  });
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
  ShowErrorBox("R&D <router> \"x\"\nsecond  line", "Oops");
  EXPECT_EQ(seen.Title, "Oops");
  EXPECT_EQ(seen.Text, "R&D <router> \"x\"\nsecond  line");
  EXPECT_EQ(seen.Icon, "error");
}

TEST_F(TMessageBoxTest, InputsWithoutButtonsGetOkAndCancel) {
  TBoxSpec spec = InitBoxSpec(bkQuestion, "Rename", "New name:");
  spec.Inputs = {{"Name", "old", false}, {"", "secret", true}};
  spec.Options = {"one", "two"};
  spec.SelectedOption = 1;
  spec.CheckText = "Remember";
  BoxSetup.Translate = [](const std::string& T) { return T == "Cancel" ? std::string("Abbrechen") : T; };
  TSeenBox seen;
  RunInModal([&] {
    auto* box = dynamic_cast<wxDialog*>(WaitForDialog("fmDialog"));
    ASSERT_NE(box, nullptr);
    seen = ReadBox(box);
    EXPECT_NE(Child<wxTextCtrl>(box, "edValue"), nullptr);
    EXPECT_NE(Child<wxTextCtrl>(box, "edValue1"), nullptr);
    EXPECT_NE(Child<wxRadioButton>(box, "rbOption1"), nullptr);
    EXPECT_NE(Child<wxCheckBox>(box, "cbCheck"), nullptr);
    // The first edit has the focus; typing changes it, but Cancel answers the initial values.
    S().TypeText("xyz");
    ClickControl(Child<wxButton>(box, "btChoice1"));
  });
  const TBoxResult r = ExecuteBox(spec);
  EXPECT_EQ(seen.Buttons, (std::vector<std::string>{"OK", "Abbrechen"}));
  EXPECT_EQ(r.Button, 1);
  EXPECT_EQ(r.Values, (std::vector<std::string>{"old", "secret"}));
  EXPECT_EQ(r.Option, 1);
  EXPECT_FALSE(r.Checked);
}

TEST_F(TMessageBoxTest, OkAnswersTheEditedValues) {
  TBoxSpec spec = InitBoxSpec(bkPlain, "", "Values");
  spec.Inputs = {{"A", "", false}};
  spec.Options = {"x", "y"};  // none checked at start
  spec.CheckText = "Check";
  RunInModal([&] {
    auto* box = dynamic_cast<wxDialog*>(WaitForDialog("fmDialog"));
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(Child<wxRadioButton>(box, "rbOption0")->GetValue());
    EXPECT_FALSE(Child<wxRadioButton>(box, "rbOption1")->GetValue());
    S().TypeText("Ünïcödé");
    ClickControl(Child<wxRadioButton>(box, "rbOption1"));
    ClickControl(Child<wxCheckBox>(box, "cbCheck"));
    ClickControl(Child<wxButton>(box, "btChoice0"));
  });
  const TBoxResult r = ExecuteBox(spec);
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
  TBoxSpec spec = InitBoxSpec(bkInformation, "", "Enter a number");
  spec.Inputs = {{"First", "", false}, {"Second", "", false}};
  spec.Buttons = {"Done"};
  int asked = 0;
  TSeenBox afterRefusal;
  long style = 0;
  RunInModal([&] {
    auto* box = dynamic_cast<wxDialog*>(WaitForDialog("fmDialog"));
    ASSERT_NE(box, nullptr);
    style = box->GetWindowStyleFlag();
    S().Key(XK_Escape);  // runs the validation, which refuses
    S().WaitUntil([&] { return asked == 1; });
    S().Pump(50);
    EXPECT_TRUE(box->IsShown());
    afterRefusal = ReadBox(box);
    S().TypeText("42");
    EXPECT_EQ(ReadBox(box).Text, "Enter a number");
    S().Key(XK_Return);
  });
  const TBoxResult r = ExecuteBox(spec, [&](const TBoxResult& R, std::string& Error, int32_t& Focus) {
    ++asked;
    if (R.Values[1] == "42") return true;
    Error = "Not a number";
    Focus = 1;
    return false;
  });
  EXPECT_EQ(style & wxCLOSE_BOX, 0);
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
  TBoxSpec spec = InitBoxSpec(bkInformation, "", "x");
  spec.Inputs = {{"", "", false}};
  std::string shown;
  bool first = true;
  RunInModal([&] {
    auto* box = dynamic_cast<wxDialog*>(WaitForDialog("fmDialog"));
    ASSERT_NE(box, nullptr);
    ClickControl(Child<wxButton>(box, "btChoice0"));
    shown = ReadBox(box).Text;
    ClickControl(Child<wxButton>(box, "btChoice0"));
  });
  const TBoxResult r = ExecuteBox(spec, [&](const TBoxResult&, std::string&, int32_t&) {
    const bool ok = !first;
    first = false;
    return ok;
  });
  EXPECT_EQ(shown, "Dieser Wert ist nicht zulässig.");
  EXPECT_EQ(r.Button, 0);
}

TEST_F(TMessageBoxTest, CtrlCCopiesCaptionTextOptionsAndButtons) {
  TBoxSpec spec = InitBoxSpec(bkQuestion, "Import", "Import <b>3</b> hosts?");
  spec.Options = {"Replace", "Merge"};
  spec.Inputs = {{"Tag", "", false}};
  spec.CheckText = "Remember";
  spec.Buttons = {"&Import", "Cancel && close"};
  std::string copied;
  RunInModal([&] {
    auto* box = dynamic_cast<wxDialog*>(WaitForDialog("fmDialog"));
    ASSERT_NE(box, nullptr);
    S().Key('c', {XK_Control_L});
    copied = S().ClipboardText();
  });
  ExecuteBox(spec);
  EXPECT_EQ(copied,
            "Import\r\n\r\nImport 3 hosts?\r\n\r\nReplace\r\nMerge\r\nTag\r\nRemember\r\n[Import]  [Cancel & "
            "close]\r\n");
}

TEST_F(TMessageBoxTest, OtherThreadsAreRefused) {
  std::string error;
  std::thread([&] {
    try {
      ShowInfoBox("x");
    } catch (const EInvalidOperation& e) {
      error = e.what();
    }
  }).join();
  EXPECT_EQ(error, "A message box can be shown from the main thread only");
}
