// The sound dialog: the file test, Test through the desktop's player, OK and Cancel; the file edits' browse
// button of this and the program dialog in the program's language.
#include "gui/sound_settings.h"

#include "core/lang.h"
#include "gui/exec_settings.h"
#include "tests/gui/dialog_driver.h"
#include "tests/support/fake_program.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/filepicker.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <functional>
#include <string>

// Checks which paths count as a sound file, then drives the real dialogs from inside their modal
// loops. The fixture hands its steps over before opening the dialog, because the opening call
// returns only once a button has closed it. A fake paplay records what Test would have played, and
// a box answerer shows whether a message came up. The last test runs the same way over two dialogs
// with the language switched.
TEST(TSoundFile, ExistsOnlyForARegularFile) {
  TTempDir dir;
  const std::string wav = dir.File("Alert.WAV");
  WriteFileText(wav, "RIFF");
  std::filesystem::create_symlink(wav, dir.File("link.wav"));
  // Its target is never created, so the link itself exists but leads nowhere; the check has to
  // follow links to tell it from link.wav.
  std::filesystem::create_symlink(dir.File("gone.wav"), dir.File("dangling.wav"));
  EXPECT_TRUE(SoundFileExists(wav));
  EXPECT_TRUE(SoundFileExists(dir.File("link.wav")));
  EXPECT_FALSE(SoundFileExists(dir.File("dangling.wav")));
  EXPECT_FALSE(SoundFileExists(dir.File("missing.wav")));
  EXPECT_FALSE(SoundFileExists(dir.Path()));
  EXPECT_FALSE(SoundFileExists(""));
}

class TSoundDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!TGuiSession::Get().Ok()) GTEST_SKIP() << TGuiSession::Get().Error();
  }
  // Opens the dialog on Path, types Typed into its file field, presses Test, then the button named Close.
  bool Run(std::string& Path, const std::string& Typed, const char* Close) {
    // Must come before SoundSettingsDialog, which blocks; the steps wait for the window that call
    // opens.
    RunInModal([&] {
      wxWindow* dlg = WaitForDialog("fmSoundSettings");
      ASSERT_NE(dlg, nullptr);
      Caption_ = dlg->GetLabel().utf8_string();
      auto* picker = Child<wxFilePickerCtrl>(dlg, "feFile");
      ASSERT_NE(picker, nullptr);
      // Read before typing, so it holds the path the caller passed in.
      Shown_ = picker->GetTextCtrl()->GetValue().utf8_string();
      // An empty Typed means an emptied field, not an untouched one; otherwise the old path would
      // still be there when OK is pressed.
      if (Typed.empty())
        picker->GetTextCtrl()->Clear();
      else
        TypeInto(picker->GetTextCtrl(), Typed);
      ClickControl(Child<wxButton>(dlg, "btTest"));
      TGuiSession::Get().Pump(100);
      ClickControl(Child<wxButton>(dlg, Close));
    });
    return SoundSettingsDialog(nullptr, Path);
  }
  std::string Caption_, Shown_;
};

TEST_F(TSoundDialogTest, TestPlaysTheTypedFileAndOkKeepsIt) {
  TFakeProgramDir bin(/*OnlyThis=*/true);
  TFakeProgram& player = bin.Add("paplay");
  TTempDir dir;
  const std::string wav = dir.File("bell.WAV");
  WriteFileText(wav, "RIFF");
  TBoxAnswerer boxes;
  std::string path = "/old/sound.wav";
  ASSERT_TRUE(Run(path, wav, "btOK"));
  EXPECT_EQ(Caption_, "Sound Settings");
  EXPECT_EQ(Shown_, "/old/sound.wav");
  EXPECT_EQ(path, wav);
  // The player's call may arrive after the dialog has closed. Waiting for it also keeps Calls()[0]
  // from indexing an empty list.
  ASSERT_TRUE(player.WaitForCalls(1));
  EXPECT_EQ(player.Calls()[0], std::vector<std::string>{wav});
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(TSoundDialogTest, TestWithAMissingOrEmptyFileDoesNothingAndShowsNothing) {
  TFakeProgramDir bin(/*OnlyThis=*/true);
  TFakeProgram& player = bin.Add("paplay");
  TBoxAnswerer boxes;
  std::string path = "/old/sound.wav";
  // Cancel returns false and the typed name is dropped, so path keeps its old value.
  EXPECT_FALSE(Run(path, "/no/such/file.wav", "btCancel"));
  EXPECT_EQ(path, "/old/sound.wav");
  // OK with an empty name stores an empty path: no sound later.
  EXPECT_TRUE(Run(path, "", "btOK"));
  EXPECT_EQ(path, "");
  // A call that should not come cannot be waited for, so events are pumped for a fixed time before
  // both runs are checked together.
  TGuiSession::Get().Pump(200);
  EXPECT_TRUE(player.Calls().empty());
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(TSoundDialogTest, TheFileEditsBrowseButtonSpeaksTheProgramsLanguage) {
  // The toolkit's own caption of the button would stay English.
  struct TGerman {
    TGerman() { GetLanguage().SetLanguage("German"); }
    // The language is shared by the whole program; restoring it in the destructor covers early
    // returns too, and the caption test above expects English.
    ~TGerman() { GetLanguage().SetLanguage("English"); }
  } german;
  struct TCase {
    const char* Dialog;
    const char* Edit;
    std::function<void()> Open;
  };
  const TCase cases[] = {
      {"fmSoundSettings", "feFile",
       [] {
         std::string path;
         SoundSettingsDialog(nullptr, path);
       }},
      {"fmExecSettings", "feProgram",
       [] {
         std::string program, args;
         ExecSettingsDialog(nullptr, program, args);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Dialog);
    std::string caption;
    RunInModal([&] {
      wxWindow* dlg = WaitForDialog(c.Dialog);
      ASSERT_NE(dlg, nullptr);
      auto* picker = Child<wxFilePickerCtrl>(dlg, c.Edit);
      ASSERT_NE(picker, nullptr);
      // Without a button the caption stays empty, and the comparison after the dialog closes
      // reports it.
      if (wxControl* button = picker->GetPickerCtrl()) caption = button->GetLabel().utf8_string();
      ClickControl(Child<wxButton>(dlg, "btCancel"));
    });
    c.Open();
    EXPECT_EQ(caption, "Durchsuchen...");
  }
}
