// The alert program: argument splitting, the environment it gets, starting it without a shell and without
// leaving a zombie, and its dialog.
#include "gui/exec_settings.h"

#include "gui/message_box.h"
#include "tests/core/db_test_util.h"
#include "tests/gui/dialog_driver.h"
#include "tests/support/display.h"
#include "tests/support/emulation.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/button.h>
#include <wx/filepicker.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <fstream>

namespace {

// A script that writes what it was started with (the system's interpreter itself: a wrapper script in between
// would rebuild the environment in an order of its own) to <its path>.out: its pid, then one line per
// argument (between brackets) and every PULSAR_ entry of its raw environment block, in order.
std::string RecordingScript(const TTempDir& Dir, const std::string& Name = "alert script.py") {
  // The path is also the key to the run's result: the script derives its output names from it, so
  // two scripts in one directory need different names to keep their records apart.
  const std::string path = Dir.File(Name);
  // The script writes its lines to a .tmp file and renames that to .out as its last step. The .out
  // file therefore appears complete, and a reader that waits for it to exist never sees half a
  // record.
  WriteFileText(path,
                "#!/usr/bin/python3\n"
                "import os, sys\n"
                "lines = ['pid %d' % os.getpid()]\n"
                "lines += ['arg [%s]' % a for a in sys.argv[1:]]\n"
                "env = open('/proc/self/environ', 'rb').read().decode().split('\\0')\n"
                "lines += ['env ' + e for e in env if e.startswith('PULSAR_')]\n"
                "tmp = sys.argv[0] + '.tmp'\n"
                "open(tmp, 'w').write('\\n'.join(lines) + '\\n')\n"
                "os.rename(tmp, sys.argv[0] + '.out')\n");
  // The mode 0755 sets the execute bit, without which the system refuses to start the file
  // directly.
  chmod(path.c_str(), 0755);
  return path;
}

// The record of the script's run, once it is there.
std::vector<std::string> Record(const std::string& Script, int TimeoutMs = kWaitMs) {
  const std::string out = Script + ".out";
  // Existence is enough to wait for, since the script renames a finished file into place. On a
  // timeout the result is an empty vector, so callers have to check before they index it or step
  // past its first line.
  if (!WaitUntil([&] { return std::filesystem::exists(out); }, TimeoutMs)) return {};
  std::vector<std::string> lines;
  std::ifstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Takes the number out of the first line: "pid 4242" gives 4242, because the prefix is four
// characters long. An empty record, or one that starts differently, gives 0.
int PidOf(const std::vector<std::string>& Record) {
  return !Record.empty() && Record[0].starts_with("pid ") ? std::stoi(Record[0].substr(4)) : 0;
}

// The process has been collected: its /proc entry is gone (a zombie keeps it, in state Z).
bool Reaped(int Pid) {
  // The record appears while the script is still running, so the process may need a moment to exit
  // and be collected. That is why this polls instead of looking once.
  return WaitUntil([&] { return !std::filesystem::exists("/proc/" + std::to_string(Pid)); });
}

}  // namespace

// Whole vectors are compared, so an extra, missing or empty word fails a case. The difference
// matters for quotes: an empty text gives no words at all, while a pair of quotes with nothing
// between them gives one empty word.
TEST(TAlertProgram, SplitsArgumentsLikeACommandLine) {
  const struct {
    const char* Text;
    std::vector<std::string> Words;
  } cases[] = {
      {"", {}},
      {"  \t\r\n ", {}},
      {"a b\tc\r\nd", {"a", "b", "c", "d"}},
      {R"("two words" 'single quoted')", {"two words", "single quoted"}},
      // Quotes inside a word stay; separators inside them do not split.
      {R"(x"y z"w --opt='a b')", {R"(x"y z"w)", "--opt='a b'"}},
      // A word that begins and ends with the same quote loses only those two.
      {R"("a"b"c" 'it''s')", {R"(a"b"c)", "it''s"}},
      {R"("")", {""}},
      {R"('"')", {R"(")"}},
      // An unclosed quote runs to the end.
      {R"(a "b c)", {"a", R"("b c)"}},
  };
  for (const auto& c : cases) {
    // Names the input text in a failure message, as the cases share one expectation.
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(SplitArguments(c.Text), c.Words);
  }
}

// The inherited PULSAR_KIND and PULSAR_COUNT must go and the three new entries follow at the end
// in a fixed order. PULSAR_HOSTSX only shares its beginning with PULSAR_HOSTS, so it must stay:
// the match is on the whole name before the equals sign.
TEST(TAlertProgram, ReplacesInheritedAlertVariables) {
  const std::vector<std::string> env = AlertEnvironment(
      {"HOME=/h", "PULSAR_KIND=stale", "PULSAR_HOSTSX=kept", "PULSAR_COUNT=9", "LANG=C"}, "a, b", "loss", 2);
  // Comparing the full list also rules out duplicates: with a leftover PULSAR_KIND=stale, which
  // value a program sees would depend on how it searches the block.
  EXPECT_EQ(env, (std::vector<std::string>{"HOME=/h", "PULSAR_HOSTSX=kept", "LANG=C", "PULSAR_HOSTS=a, b",
                                           "PULSAR_KIND=loss", "PULSAR_COUNT=2"}));
}

TEST(TAlertProgram, RunsWithArgumentsAndTheAlertInItsEnvironment) {
  TTempDir dir;
  const std::string script = RecordingScript(dir);
  // These two are set in the test's own environment, which the started program would inherit. The
  // script lists raw entries, so a stale value that was kept beside the new one would show up as
  // an additional line.
  TScopedEnv stale("PULSAR_KIND", "stale");
  TScopedEnv count("PULSAR_COUNT", "99");
  // The arguments are chosen to expose a shell: one would expand $HOME and treat the semicolon as
  // the end of a command. The two spaces inside the single quotes must survive as well.
  ASSERT_TRUE(RunAlertProgram(script, R"(one "two words" 'three  four' x"y z"w $HOME;ls)", "router, R&D box",
                              "latency", 2));
  const std::vector<std::string> rec = Record(script);
  // Stops here on an empty record, because the range below starts at begin() + 1, which is invalid
  // for an empty vector.
  ASSERT_FALSE(rec.empty());
  // The first line is left out of the comparison, since the pid differs from run to run.
  EXPECT_EQ(std::vector<std::string>(rec.begin() + 1, rec.end()),
            (std::vector<std::string>{"arg [one]", "arg [two words]", "arg [three  four]", R"(arg [x"y z"w])",
                                      "arg [$HOME;ls]", "env PULSAR_HOSTS=router, R&D box",
                                      "env PULSAR_KIND=latency", "env PULSAR_COUNT=2"}));
  // Checked after the record, which supplies the pid: once the script has ended, its entry must
  // vanish without the test waiting on the child itself.
  EXPECT_TRUE(Reaped(PidOf(rec)));
}

TEST(TAlertProgram, GetsTheVariablesWithoutArguments) {
  TTempDir dir;
  const std::string script = RecordingScript(dir);
  // An empty argument text must give no argument at all, not one empty argument, which would be
  // recorded as "arg []".
  ASSERT_TRUE(RunAlertProgram(script, "", "web", "check", 1));
  const std::vector<std::string> rec = Record(script);
  EXPECT_EQ(
      std::vector<std::string>(rec.begin() + std::min<size_t>(1, rec.size()), rec.end()),
      (std::vector<std::string>{"env PULSAR_HOSTS=web", "env PULSAR_KIND=check", "env PULSAR_COUNT=1"}));
  EXPECT_TRUE(Reaped(PidOf(rec)));
}

// Three paths that can be told apart from a program before anything runs: an empty one, one whose
// file is gone, and a directory.
TEST(TAlertProgram, WhatCannotBeStartedGivesFalse) {
  TTempDir dir;
  const std::string deleted = RecordingScript(dir, "deleted.py");
  // The file was a working script a moment ago, so its absence is the only reason for the start to
  // fail.
  std::filesystem::remove(deleted);
  for (const std::string& path : {std::string(), deleted, dir.Path()}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(RunAlertProgram(path, "x", "h", "latency", 1));
  }
}

// Files that exist but that the system refuses to run: only the failed exec tells.
TEST(TAlertProgram, WhatTheSystemCannotRunGivesFalse) {
  SKIP_UNDER_EMULATION(
      "qemu-user runs posix_spawn's vfork as a fork, so a failed exec is not reported to the parent");
  TTempDir dir;
  // This file gets no execute bit, although its text would be a valid script.
  const std::string plain = dir.File("not-executable.py");
  WriteFileText(plain, "#!/bin/sh\nexit 0\n");
  const std::string badInterpreter = dir.File("bad-interpreter");
  WriteFileText(badInterpreter, "#!/nonexistent/interpreter\n");
  // With the execute bit set, this file passes a permission check. Its start fails only when the
  // system looks for the interpreter named in its first line.
  chmod(badInterpreter.c_str(), 0755);
  for (const std::string& path : {plain, badInterpreter}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(RunAlertProgram(path, "x", "h", "latency", 1));
  }
}

// Starts the script through a symbolic link and checks that the argument arrives and the process
// is collected, just as for a direct start.
TEST(TAlertProgram, LinksAreFollowed) {
  TTempDir dir;
  const std::string script = RecordingScript(dir);
  const std::string link = dir.File("link");
  std::filesystem::create_symlink(script, link);
  ASSERT_TRUE(RunAlertProgram(link, "via-link", "h", "loss", 1));
  // The script names its record after the path it was started by.
  const std::vector<std::string> rec = Record(link);
  // Index 1 is read next, so the record needs at least the pid line and one argument line.
  ASSERT_GE(rec.size(), 2u);
  EXPECT_EQ(rec[1], "arg [via-link]");
  EXPECT_TRUE(Reaped(PidOf(rec)));
}

TEST(TAlertProgram, ABareNameIsLookedUpOnTheSearchPath) {
  // Two directories are needed to test the order of the search: the first holds a decoy and the
  // second the real script, both under the same name.
  TTempDir first, second;
  const std::string script = RecordingScript(second, "alert.sh");
  // A file of that name that cannot be run comes earlier on the path and is passed over.
  WriteFileText(first.File("alert.sh"), "not a program\n");
  // Mode 0644 leaves the decoy readable but not executable, so a search that only asked whether
  // the file exists would stop at it.
  chmod(first.File("alert.sh").c_str(), 0644);
  // The usual system directories stay on the path because it is replaced as a whole for the length
  // of this test.
  TScopedEnv path("PATH", first.Path() + ":" + second.Path() + ":/usr/bin:/bin");
  // An empty Found means that nothing was found. A name with a slash comes back unchanged and is
  // not checked for existence: nothing here creates /x/alert.sh, yet it is returned.
  const struct {
    std::string Program;
    std::string Found;
  } cases[] = {
      {"alert.sh", script},           {"no-such-alert-program", ""}, {"", ""},
      {"./alert.sh", "./alert.sh"},  // a path is taken as it is
      {"/x/alert.sh", "/x/alert.sh"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Program);
    EXPECT_EQ(FindAlertProgram(c.Program), c.Found);
  }
}

TEST(TAlertProgram, ABareNameStoredEarlierRunsFromTheSearchPath) {
  TTempDir dir;
  const std::string script = RecordingScript(dir, "alert.sh");
  TScopedEnv path("PATH", dir.Path() + ":/usr/bin:/bin");
  // The bare name goes straight to the start function, without the dialog that would have turned
  // it into a full path.
  ASSERT_TRUE(RunAlertProgram("alert.sh", "", "web", "check", 1));
  // The record is looked for beside the script in the temporary directory. It appears there only
  // if the program was started by its full path, since the script builds the output name from the
  // path it was given.
  const std::vector<std::string> rec = Record(script);
  ASSERT_FALSE(rec.empty());
  EXPECT_TRUE(Reaped(PidOf(rec)));
  // A bare name that the search does not find must be reported as a failed start.
  EXPECT_FALSE(RunAlertProgram("no-such-alert-program", "", "web", "check", 1));
}

// Runs the base set-up first and then skips the test, rather than failing it, where no GUI session
// can be had. A skip in SetUp keeps the test body from running, so the bodies need no check of
// their own.
class TExecSettingsDialogTest : public TCoreDBTest {
 protected:
  void SetUp() override {
    TCoreDBTest::SetUp();
    if (!TGuiSession::Get().Ok()) GTEST_SKIP() << TGuiSession::Get().Error();
  }
};

TEST_F(TExecSettingsDialogTest, TestRunsTheProgramAsTypedAndOkReturnsIt) {
  TTempDir dir;
  const std::string script = RecordingScript(dir);
  TBoxAnswerer boxes;
  std::string program = "/old/program", args = "--old";
  std::string caption;
  // Set up before the dialog opens, because ExecSettingsDialog blocks until it is closed. The
  // steps work on the open dialog and capture local variables by reference, so these have to
  // outlive the modal call.
  RunInModal([&] {
    wxWindow* dlg = WaitForDialog("fmExecSettings");
    ASSERT_NE(dlg, nullptr);
    // Copied while the dialog exists, to be checked after it has closed.
    caption = dlg->GetLabel().utf8_string();
    auto* picker = Child<wxFilePickerCtrl>(dlg, "feProgram");
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->GetTextCtrl()->GetValue(), "/old/program");
    TypeInto(picker->GetTextCtrl(), script);
    TypeInto(Child<wxTextCtrl>(dlg, "leArgs"), "--host \"a b\"");
    // Test comes before OK, when the caller's variables still hold the old values. The recorded
    // run can therefore only have used what is in the fields.
    ClickControl(Child<wxButton>(dlg, "btTest"));
    ClickControl(Child<wxButton>(dlg, "btOK"));
    TGuiSession::Get().WaitUntil([&] { return !ModalOpen("fmExecSettings"); });
  });
  ASSERT_TRUE(ExecSettingsDialog(nullptr, program, args));
  EXPECT_EQ(caption, "Execute Settings");
  EXPECT_EQ(program, script);
  EXPECT_EQ(args, "--host \"a b\"");
  // No message box may appear: a successful test start is silent.
  EXPECT_TRUE(boxes.Boxes().empty());
  const std::vector<std::string> rec = Record(script);
  // The sample alert of the Test button is one latency alert for "Test host". The start of the
  // range is capped at the record's size, so a missing record fails the comparison instead of
  // forming an invalid range.
  EXPECT_EQ(std::vector<std::string>(rec.begin() + std::min<size_t>(1, rec.size()), rec.end()),
            (std::vector<std::string>{"arg [--host]", "arg [a b]", "env PULSAR_HOSTS=Test host",
                                      "env PULSAR_KIND=latency", "env PULSAR_COUNT=1"}));
}

TEST_F(TExecSettingsDialogTest, AFailedTestIsReportedAndCancelKeepsTheValues) {
  TBoxAnswerer boxes;
  std::string program = "/nonexistent/alert", args = "x";
  RunInModal([&] {
    wxWindow* dlg = WaitForDialog("fmExecSettings");
    ASSERT_NE(dlg, nullptr);
    ClickControl(Child<wxButton>(dlg, "btTest"));
    // The failure box has to be seen and answered before the next steps can use the dialog again.
    ASSERT_TRUE(boxes.WaitForBoxes(1));
    // Changes a field just before Cancel, so that a dialog which wrote its fields back anyway
    // would be caught by the checks on program and args.
    TypeInto(Child<wxTextCtrl>(dlg, "leArgs"), "changed");
    ClickControl(Child<wxButton>(dlg, "btCancel"));
  });
  EXPECT_FALSE(ExecSettingsDialog(nullptr, program, args));
  EXPECT_EQ(program, "/nonexistent/alert");
  EXPECT_EQ(args, "x");
  // Guards the index below and also shows that Cancel raised no box of its own.
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].Text, "Could not start the program.");
  EXPECT_EQ(boxes.Boxes()[0].Icon, "error");
}

TEST_F(TExecSettingsDialogTest, ConfiguredWhenAProgramIsStored) {
  EXPECT_FALSE(ExecConfigured());
  // Written directly to the settings, so the answer has to follow the stored value and not a
  // dialog that was opened before.
  GetSettingsManager().WriteString("EXEC_PROGRAM", "/usr/bin/true");
  EXPECT_TRUE(ExecConfigured());
}

TEST_F(TExecSettingsDialogTest, OkStoresABareNameAsTheProgramOnThePathOrRefusesIt) {
  TTempDir dir;
  const std::string script = RecordingScript(dir, "alert.sh");
  TScopedEnv path("PATH", dir.Path() + ":/usr/bin:/bin");
  TBoxAnswerer boxes;
  std::string program, args;
  bool refusedStayedOpen = false;
  RunInModal([&] {
    wxWindow* dlg = WaitForDialog("fmExecSettings");
    ASSERT_NE(dlg, nullptr);
    auto* edit = Child<wxFilePickerCtrl>(dlg, "feProgram")->GetTextCtrl();
    TypeInto(edit, "no-such-alert-program");
    ClickControl(Child<wxButton>(dlg, "btOK"));
    ASSERT_TRUE(boxes.WaitForBoxes(1));
    // Gives the dialog time to close after the box is answered. Without the pause, a dialog that
    // was about to close could still count as open.
    TGuiSession::Get().Pump(50);
    refusedStayedOpen = ModalOpen("fmExecSettings");
    // The same open dialog is used again: after the refusal the user can correct the name and
    // press OK once more.
    TypeInto(edit, "alert.sh");
    ClickControl(Child<wxButton>(dlg, "btOK"));
    TGuiSession::Get().WaitUntil([&] { return !ModalOpen("fmExecSettings"); });
  });
  ASSERT_TRUE(ExecSettingsDialog(nullptr, program, args));
  EXPECT_TRUE(refusedStayedOpen);
  // The bare name typed was "alert.sh", but the full path comes back, so a later change of PATH
  // does not alter which file is meant.
  EXPECT_EQ(program, script);
  // One box for two presses of OK: only the unknown name was refused.
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].Text, "No program of this name was found on the search path (PATH).");
  // What OK stored runs.
  EXPECT_TRUE(RunAlertProgram(program, "", "h", "loss", 1));
  EXPECT_FALSE(Record(script).empty());
}
