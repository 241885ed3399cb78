// Start at login: the autostart entry as desktop tools read it.
#include "desktop/auto_start.h"

#include "tests/support/display.h"
#include "tests/support/net_support.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Each test gets a new fixture and so its own Home_. Entry() spells the expected path out by hand,
// so the tests do not take it from TAutoStart::EntryPath().
class TAutoStartTest : public testing::Test {
 protected:
  TTempXdgHome Home_;
  std::string Entry() const { return Home_.ConfigHome() + "/autostart/quorvane-pulsarin.desktop"; }
};

// A program at an awkward path that records how it was started.
std::string MakeRecordingProgram(const std::string& Folder, const std::string& Record) {
  fs::create_directories(Folder);
  const std::string program = Folder + "/run me.sh";
  // The script writes its own path, a "|" and its argument count. Record stands in single quotes
  // inside the script, so it must not contain one itself.
  WriteFileText(program, "#!/bin/sh\nprintf '%s|%s' \"$0\" \"$#\" > '" + Record + "'\n");
  chmod(program.c_str(), 0755);
  return program;
}

}  // namespace

TEST_F(TAutoStartTest, EnablingWritesAValidEntryAndDisablingRemovesIt) {
  TAutoStart autoStart("/opt/Quorvane Pulsarin/pulsarin");
  EXPECT_EQ(TAutoStart::Folder(), Home_.ConfigHome() + "/autostart");
  EXPECT_EQ(TAutoStart::EntryPath(), Entry());
  EXPECT_FALSE(autoStart.GetEnabled());
  autoStart.SetEnabled(true);
  EXPECT_TRUE(autoStart.GetEnabled());
  EXPECT_EQ(ReadFileText(Entry()),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Quorvane Pulsarin\n"
            "Comment=Starts the network monitor when you log in\n"
            "Exec=\"/opt/Quorvane Pulsarin/pulsarin\"\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  struct stat st {};
  ASSERT_EQ(stat(Entry().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(fs::directory_iterator(TAutoStart::Folder()) == fs::directory_iterator(), false);
  // A default-made directory_iterator is the end, so the distance counts the files. Exactly 1
  // means the entry stands alone, with no temporary file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(TAutoStart::Folder()), fs::directory_iterator()), 1);

  const std::string validate = SystemTool("desktop-file-validate");
  if (!validate.empty()) {
    std::string out;
    EXPECT_EQ(RunProgram({validate, Entry()}, &out), 0) << out;
    EXPECT_EQ(out, "");
  }

  autoStart.SetEnabled(false);
  EXPECT_FALSE(autoStart.GetEnabled());
  EXPECT_FALSE(fs::exists(Entry()));
  EXPECT_NO_THROW(autoStart.SetEnabled(false));  // nothing to remove
}

TEST_F(TAutoStartTest, ExecValueQuotesAndEscapesByTheDesktopEntryRules) {
  // Two layers of escaping add up. Quoting puts a backslash before a quote, "$", a backtick or a
  // backslash, then the desktop file's string rules double every backslash. So $ becomes \\$ and a
  // single backslash becomes four. A "%" is doubled because a single one starts a field code, and
  // a tab character comes out as the two characters \t.
  struct TCase {
    const char* Path;
    const char* Value;
  } cases[] = {
      {"/usr/bin/pulsarin", R"("/usr/bin/pulsarin")"},
      {"/opt/a b/p", R"("/opt/a b/p")"},
      {R"(/opt/"q"/p)", R"("/opt/\\"q\\"/p")"},
      {"/opt/$HOME/p", R"("/opt/\\$HOME/p")"},
      {"/opt/`x`/p", R"("/opt/\\`x\\`/p")"},
      {R"(/opt/back\slash/p)", R"("/opt/back\\\\slash/p")"},
      {"/opt/100%/p%u", R"(/usr/bin/env "/opt/100%%/p%%u")"},  // a "%" is only found through env
      {"/opt/a=1%/p", R"("/opt/a=1%%/p")"},  // env would take it for a variable       {"/opt/caf\xC3\xA9/p",
                                             // "\"/opt/caf\xC3\xA9/p\""},
      {"/opt/tab\there", R"("/opt/tab\there")"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(TAutoStart::ExecValue(c.Path), c.Value);
  }
}

TEST_F(TAutoStartTest, TheDesktopStartsTheProgramAtAnAwkwardPath) {
  const std::string gio = SystemTool("gio");
  if (gio.empty()) GTEST_SKIP() << "gio is not installed";
  const std::string validate = SystemTool("desktop-file-validate");
  const char* folders[] = {
      "Pro gram \"files\" $HOME `id` back\\slash caf\xC3\xA9",
      "100% sure \"q\" $x",  // with "%": started through env
  };
  for (const char* folder : folders) {
    SCOPED_TRACE(folder);
    TTempDir dir;
    // The record lies beside the awkward folder, not in it, so the quotes and "$" in the folder's
    // name never reach the script's redirection.
    const std::string record = dir.File("started");
    const std::string program = MakeRecordingProgram(dir.File(folder), record);
    TAutoStart autoStart(program);
    autoStart.SetEnabled(true);
    std::string out;
    if (!validate.empty()) {
      EXPECT_EQ(RunProgram({validate, Entry()}, &out), 0) << out;
    }
    ASSERT_EQ(RunProgram({gio, "launch", Entry()}, &out), 0) << out;
    // The launcher may return before the program has run, and the shell creates the file before
    // printf fills it. Waiting for existence alone could therefore read an empty record.
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(record) && !ReadFileText(record).empty(); }));
    EXPECT_EQ(ReadFileText(record), program + "|0");  // the exact path, no arguments
  }
}

TEST_F(TAutoStartTest, AnEntryOfAnotherCopyCountsAsEnabled) {
  TAutoStart autoStart("/new/pulsarin");
  fs::create_directories(TAutoStart::Folder());
  WriteFileText(Entry(), TAutoStart::EntryText("/old/pulsarin"));
  // GetEnabled does not compare the path in Exec with its own, so an entry for /old/pulsarin
  // counts for /new/pulsarin too.
  EXPECT_TRUE(autoStart.GetEnabled());
  autoStart.UpdateEnabled(true);  // no change of state: the old entry stays
  EXPECT_NE(ReadFileText(Entry()).find("Exec=\"/old/pulsarin\""), std::string::npos);
  autoStart.SetEnabled(true);  // enabling again writes the current path
  EXPECT_NE(ReadFileText(Entry()).find("Exec=\"/new/pulsarin\""), std::string::npos);
  autoStart.UpdateEnabled(false);
  EXPECT_FALSE(fs::exists(Entry()));
  autoStart.UpdateEnabled(false);
  EXPECT_FALSE(autoStart.GetEnabled());
}

TEST_F(TAutoStartTest, AHiddenEntryCountsAsRemoved) {
  TAutoStart autoStart("/usr/bin/pulsarin");
  fs::create_directories(TAutoStart::Folder());
  // The added line still belongs to the [Desktop Entry] group. The file exists, so GetEnabled has
  // to read its content to answer false.
  WriteFileText(Entry(), TAutoStart::EntryText("/usr/bin/pulsarin") + "Hidden=true\n");
  EXPECT_FALSE(autoStart.GetEnabled());
  // The hidden entry reads as disabled, so this is a change of state and the entry is written
  // afresh, which drops the Hidden line.
  autoStart.UpdateEnabled(true);
  EXPECT_TRUE(autoStart.GetEnabled());
  EXPECT_EQ(ReadFileText(Entry()).find("Hidden"), std::string::npos);
}

TEST_F(TAutoStartTest, FailuresRaiseAndLeaveTheFolderAsItWas) {
  TAutoStart autoStart("/usr/bin/pulsarin");
  // The autostart folder's place is taken by a file.
  fs::create_directories(Home_.ConfigHome());
  WriteFileText(TAutoStart::Folder(), "not a folder");
  try {
    autoStart.SetEnabled(true);
    FAIL() << "no error";
  } catch (const EAutoStartError& e) {
    // rfind with position 0 can only match at the start, so this checks the prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(std::string(e.what()).rfind("Cannot open registry key: " + TAutoStart::Folder(), 0), 0u)
        << e.what();
  }
  EXPECT_EQ(ReadFileText(TAutoStart::Folder()), "not a folder");
  EXPECT_FALSE(autoStart.GetEnabled());
  EXPECT_NO_THROW(autoStart.SetEnabled(false));

  // An entry that cannot be removed: the folder is read-only (only binding for an ordinary user).
  fs::remove(TAutoStart::Folder());
  autoStart.SetEnabled(true);
  if (geteuid() != 0) {
    // Deleting a file needs write permission on its folder, not on the file, so mode 0555 blocks
    // the removal while the entry stays readable for GetEnabled.
    chmod(TAutoStart::Folder().c_str(), 0555);
    EXPECT_THROW(autoStart.SetEnabled(false), EAutoStartError);
    EXPECT_TRUE(autoStart.GetEnabled());
    // The checks above are EXPECT, not ASSERT, so a failure still reaches this line and the folder
    // becomes writable again.
    chmod(TAutoStart::Folder().c_str(), 0755);
  }
  // No temporary file is left beside the entry.
  EXPECT_EQ(std::distance(fs::directory_iterator(TAutoStart::Folder()), fs::directory_iterator()), 1);
}

TEST_F(TAutoStartTest, TheProcessWideObjectNamesTheRunningProgram) {
  AutoStart().SetEnabled(true);
  const std::string exe = fs::read_symlink("/proc/self/exe").string();
  // The running path goes through ExecValue, so the check holds even where the test binary's path
  // needs escaping. The closing newline makes the whole value match, not just its beginning.
  EXPECT_NE(ReadFileText(Entry()).find("Exec=" + TAutoStart::ExecValue(exe) + "\n"), std::string::npos);
  AutoStart().SetEnabled(false);
  EXPECT_FALSE(AutoStart().GetEnabled());
}
