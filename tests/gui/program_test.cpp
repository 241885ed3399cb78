// The pulsarin program as a person starts it, on the test desktop in a home of its own: it opens its window,
// Ctrl+N adds a host that is pinged and turns online in the table, the views switch, a second start hands
// over to the first and ends, a session end (SIGTERM) keeps settings and statistics, a restart opens with
// what was kept, a data folder that cannot be made gives an error box and a failed exit, and a language
// chosen from the menu restarts the program after an orderly end.
#include "gui/program.h"

#include "core/lang.h"
#include "core/settings.h"
#include "core/storage.h"
#include "tests/core/db_test_util.h"
#include "tests/desktop/desktop_peers.h"
#include "tests/support/app_driver.h"
#include "tests/support/display.h"
#include "tests/support/emulation.h"
#include "tests/support/loopback.h"
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace {

std::string ProgramPath() { return BinaryDir() + "/gui/pulsarin"; }

// Most conditions here start a program (xdotool, sqlite3): they are looked at less often.
bool WaitFor(const std::function<bool()>& Done, int TimeoutMs = kWaitMs) {
  return PollUntil(Done, TimeoutMs, 50);
}

// The visible window with exactly this title, activated; its X id, or "" when there is none.
std::string ActivateWindow(const std::string& Title, int TimeoutMs = kWaitMs) {
  std::string id;
  WaitFor(
      [&] {
        std::string out;
        if (RunProgram({"xdotool", "search", "--onlyvisible", "--name", "^" + Title + "$"}, &out) != 0 ||
            out.empty())
          return false;
        id = out.substr(0, out.find('\n'));
        return true;
      },
      TimeoutMs);
  if (!id.empty()) RunProgram({"xdotool", "windowactivate", "--sync", id});
  return id;
}

// The size of the window's client area as the X server reports it, "WxH".
std::string WindowSize(const std::string& Id) {
  std::string out;
  if (RunProgram({"xdotool", "getwindowgeometry", "--shell", Id}, &out) != 0) return "";
  auto value = [&](const std::string& Key) {
    const size_t at = out.find(Key + "=");
    return at == std::string::npos
               ? std::string()
               : out.substr(at + Key.size() + 1, out.find('\n', at) - at - Key.size() - 1);
  };
  return value("WIDTH") + "x" + value("HEIGHT");
}

// Pixels of the image within Tol of the colour (every channel).
int CountNear(const TTestImage& I, int R, int G, int B, int Tol) {
  int n = 0;
  for (int y = 0; y < I.Height; ++y)
    for (int x = 0; x < I.Width; ++x) {
      const uint8_t* p = I.Pixel(x, y);
      if (std::abs(p[0] - R) <= Tol && std::abs(p[1] - G) <= Tol && std::abs(p[2] - B) <= Tol) ++n;
    }
  return n;
}

// Pixels where two images of one size differ by more than 40 in a channel.
int CountDifferent(const TTestImage& A, const TTestImage& B) {
  if (A.Width != B.Width || A.Height != B.Height) return A.Width * A.Height;
  int n = 0;
  for (int y = 0; y < A.Height; ++y)
    for (int x = 0; x < A.Width; ++x) {
      const uint8_t *p = A.Pixel(x, y), *q = B.Pixel(x, y);
      if (std::abs(p[0] - q[0]) > 40 || std::abs(p[1] - q[1]) > 40 || std::abs(p[2] - q[2]) > 40) ++n;
    }
  return n;
}

// Each test has a home of its own (the programs started here inherit it), whose database already says not
// to look for updates: no test reaches the maker's site.
class TProgramTest : public TCoreDBTest {
 protected:
  void SetUp() override {
    TCoreDBTest::SetUp();
    if (!std::filesystem::exists(ProgramPath())) GTEST_SKIP() << ProgramPath() << " was not built";
    if (!Driver.Ok()) GTEST_SKIP() << Driver.Error();
    REQUIRE_SQLITE_TOOL();
    GetSettingsManager().WriteBool("AUTO_UPDATE", false);
    GetSettingsManager().Save();
    FreeSettingsManager();
    FreeDatabase();
  }
  // The program may be writing: the tool waits for its lock up to 5 s.
  std::string Query(const std::string& Sql) {
    std::string out;
    EXPECT_EQ(RunProgram({SystemTool("sqlite3"), "-cmd", ".timeout 5000", DbPath(), Sql}, &out), 0) << out;
    return out;
  }
  // Looks at a rectangle of the window (client coordinates) until Done says yes; the last look stays in Shot.
  bool WatchUntil(int X, int Y, int W, int H, const std::function<bool(const TTestImage&)>& Done) {
    return Driver.WatchUntil(Shot, X, Y, W, H, Done);
  }

  // The language the next start shows (the local settings file beside the database).
  void ChooseLanguage(const std::string& Name) {
    WriteFileText(Home_->DataHome() + "/Quorvane/Pulsarin/Pulsarin.ini",
                  "[General]\nLanguage=" + Name + "\n");
  }
  // Starts the program (Env added to its environment), waits for its window and answers the window's X id.
  std::string Start(const std::map<std::string, std::string>& Env = {}) {
    Driver.Launch({ProgramPath()}, Env);
    if (!Driver.WaitForWindow("Pulsarin")) return "";
    return ActivateWindow("Pulsarin");
  }
  // Starts the program and waits only until its window shows and has the focus, not until it is drawn: for
  // checks of the window's size and of what an end stores. The window's X id, or "".
  std::string StartUndrawn() {
    Driver.Launch({ProgramPath()});
    return ActivateWindow("Pulsarin");
  }
  // Waits for the window to have the size "WxH"; the size it has at the end.
  std::string WaitForSize(const std::string& Id, const std::string& Size) {
    std::string size;
    WaitFor([&] { return (size = WindowSize(Id)) == Size; });
    return size;
  }
  // Ends the program with File, Exit (Ctrl+Q); true when it ended in order.
  bool Exit() { return Driver.Xdo({"key", "ctrl+q"}) && Driver.WaitForExit() == 0; }

  // Three starts in Language from the default size, each ended with File, Exit: each opens at the size the
  // one before stored, 1000 x 680 inside the window manager's frame.
  void StartThreeTimesKeepingTheSize(const std::string& Language) {
    ChooseLanguage(Language);
    for (int start = 1; start <= 3; ++start) {
      SCOPED_TRACE("start " + std::to_string(start));
      const std::string window = StartUndrawn();
      ASSERT_FALSE(window.empty()) << Driver.Output();
      EXPECT_EQ(WaitForSize(window, "1000x680"), "1000x680");
      ASSERT_TRUE(Exit()) << Driver.Output();
      EXPECT_EQ(Query("SELECT VALUE FROM SETTING WHERE NAME = 'WINDOW_WIDTH'"), "1000\n");
      EXPECT_EQ(Query("SELECT VALUE FROM SETTING WHERE NAME = 'WINDOW_HEIGHT'"), "680\n");
    }
  }
  // Nothing the toolkit or its libraries print (warnings, critical messages) in the last run's output.
  void ExpectNoToolkitWarning() {
    const std::string output = Driver.Output();
    for (const char* kind : {"Gtk-", "GLib-", "GLib-GObject-", "Pango-", "Gdk-"})
      EXPECT_EQ(output.find(kind), std::string::npos) << output;
  }
  // A host with a tag, then a start in Language at the stored size of 1000 x 680, resized to Width x Height
  // when that differs; the three views are shown. Nothing up to then, nor up to the end, prints a toolkit
  // warning.
  void ShowAtSize(const std::string& Language, int Width, int Height) {
    Query(
        "INSERT INTO TAG (NAME, COLOR, SORT_ORDER) VALUES ('office', 255, 0);"
        "INSERT INTO HOST (ADDRESS, DISPLAY_NAME, ENABLED, SORT_ORDER) VALUES ('127.0.0.1', 'lo', 1, 0);"
        "INSERT INTO HOST_TAG (HOST_ID, TAG_ID) SELECT H.ID, T.ID FROM HOST H, TAG T;"
        "INSERT OR REPLACE INTO SETTING (NAME, VALUE) VALUES ('WINDOW_WIDTH', '1000'), "
        "('WINDOW_HEIGHT', '680');");
    ChooseLanguage(Language);
    const std::string window = Start();
    ASSERT_FALSE(window.empty()) << Driver.Output();
    const std::string size = std::to_string(Width) + "x" + std::to_string(Height);
    if (WindowSize(window) != size) {
      ASSERT_TRUE(Driver.Xdo({"windowsize", window, std::to_string(Width), std::to_string(Height)}));
    }
    EXPECT_TRUE(WaitFor([&] { return WindowSize(window) == size; })) << WindowSize(window);
    // Each view in turn: shown once the window looks different from the view before.
    const int w = Width - 10, h = Height - 120;
    ASSERT_TRUE(Driver.Screenshot(Shot, 0, 0, w, h));
    for (const char* key : {"ctrl+2", "ctrl+3", "ctrl+1"}) {
      const TTestImage before = Shot;
      ASSERT_TRUE(Driver.Xdo({"key", key}));
      EXPECT_TRUE(WatchUntil(0, 0, w, h, [&](const TTestImage& I) {
        return CountDifferent(I, before) > w * h / 50;
      })) << key;
    }
    ExpectNoToolkitWarning();
    ASSERT_TRUE(Exit()) << Driver.Output();
    ExpectNoToolkitWarning();
  }

  // Help, Language (the menu's last item), the language of that name; the question answered with its
  // default, Yes. True once the answer is given.
  bool RestartInLanguage(const std::string& Name) {
    const std::vector<std::string> names = GetLanguage().GetLanguageNames();
    const size_t index = std::find(names.begin(), names.end(), Name) - names.begin();
    if (index >= names.size()) return false;
    if (!Driver.Xdo({"key", "--delay", "150", "alt+h", "Up", "Right"})) return false;
    for (size_t i = 0; i < index; ++i)
      if (!Driver.Xdo({"key", "Down"})) return false;
    if (!Driver.Xdo({"key", "Return"})) return false;
    if (!WaitFor([&] {
          std::string out;
          return RunProgram({"xdotool", "search", "--onlyvisible", "--name", "^Pulsarin$"}, &out) == 0 &&
                 std::count(out.begin(), out.end(), '\n') >= 2;  // the window and the question
        }))
      return false;
    return Driver.Xdo({"key", "Return"});
  }
  // The process id of the copy a restart started once its window shows, or 0.
  int NewCopy(int OldPid) {
    int pid = 0;
    WaitFor([&] {
      std::string out;
      if (RunProgram({"xdotool", "search", "--onlyvisible", "--name", "^Pulsarin$", "getwindowpid"}, &out) !=
          0)
        return false;
      pid = std::atoi(out.c_str());
      return pid > 0 && pid != OldPid;
    });
    return pid != OldPid ? pid : 0;
  }
  // Ends the restarted copy as a session end would; true once it has ended.
  bool EndNewCopy(int Pid) {
    if (kill(Pid, SIGTERM) != 0) return false;
    // (Not this test's child: it is gone, or a zombie waiting for its new parent, once it has ended.)
    return WaitFor(
        [&] {
          std::string stat;
          try {
            stat = ReadFileText("/proc/" + std::to_string(Pid) + "/stat");
          } catch (const std::exception&) {
            return true;
          }
          const size_t paren = stat.rfind(')');
          return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
        },
        15000);
  }

  TAppDriver Driver;
  TTestImage Shot;
};

}  // namespace

TEST_F(TProgramTest, StartAddHandOverAndSessionEnd) {
  Driver.Launch({ProgramPath()});
  ASSERT_TRUE(Driver.WaitForWindow("Pulsarin")) << Driver.Output();
  const std::string main = ActivateWindow("Pulsarin");
  ASSERT_FALSE(main.empty());
  // 1000 x 680 is the window inside the window manager's frame.
  EXPECT_EQ(WindowSize(main), "1000x680");

  // Ctrl+N, an address typed, Enter: the host is stored and pinged.
  ASSERT_TRUE(Driver.Xdo({"key", "ctrl+n"}));
  ASSERT_FALSE(ActivateWindow("Add Host").empty()) << Driver.Output();
  ASSERT_TRUE(Driver.Xdo({"type", "--delay", "20", "127.0.0.1"}));
  ASSERT_TRUE(Driver.Xdo({"key", "Return"}));
  ASSERT_TRUE(WaitFor([&] { return Query("SELECT ADDRESS FROM HOST") == "127.0.0.1\n"; })) << Driver.Output();
  // Its row turns online: the status image at the start of the table's first row is the green dot.
  auto online = [](const TTestImage& I) { return CountNear(I, 0x63, 0xBE, 0x1E, 40) >= 20; };
  EXPECT_TRUE(WatchUntil(0, 100, 60, 150, online)) << Driver.Output();

  // The views switch with Ctrl+2, Ctrl+3 and Ctrl+1: each page looks different, and the table comes back.
  const int w = 990, h = 560, area = w * h;
  TTestImage table, tiles;
  ASSERT_TRUE(Driver.Screenshot(table, 0, 0, w, h));
  ASSERT_TRUE(Driver.Xdo({"key", "ctrl+2"}));
  EXPECT_TRUE(
      WatchUntil(0, 0, w, h, [&](const TTestImage& I) { return CountDifferent(I, table) > area / 50; }));
  tiles = Shot;
  ASSERT_TRUE(Driver.Xdo({"key", "ctrl+3"}));
  EXPECT_TRUE(WatchUntil(0, 0, w, h, [&](const TTestImage& I) {
    return CountDifferent(I, table) > area / 50 && CountDifferent(I, tiles) > area / 50;
  }));
  ASSERT_TRUE(Driver.Xdo({"key", "ctrl+1"}));
  EXPECT_TRUE(
      WatchUntil(0, 0, w, h, [&](const TTestImage& I) { return CountDifferent(I, table) < area / 50; }));
  EXPECT_TRUE(WatchUntil(0, 100, 60, 150, online));

  // A second start hands its command line over and ends at once; the first keeps running.
  {
    TPeerProcess second({ProgramPath()}, {{"DISPLAY", TTestDesktop::Get().Display()}});
    const int status = second.WaitForExit();
    ASSERT_NE(status, -1) << "the second start did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << second.Output();
  }
  EXPECT_TRUE(Driver.Running());

  // The session ends after the pings that turned the row online: settings and the minute's statistics are
  // written.
  ASSERT_GT(Driver.Pid(), 0);
  ASSERT_EQ(kill(Driver.Pid(), SIGTERM), 0);
  EXPECT_EQ(Driver.WaitForExit(), 0) << Driver.Output();
  EXPECT_EQ(Query("SELECT VALUE FROM SETTING WHERE NAME='WINDOW_WIDTH'"), "1000\n");
  EXPECT_EQ(Query("SELECT VALUE FROM SETTING WHERE NAME='DETAIL_PANEL_VISIBLE'"), "1\n");
  EXPECT_EQ(Query("SELECT COUNT(*) > 0 FROM PING_STATS_MINUTE"), "1\n");
}

// A stored size opens the next start; Ctrl+Q ends it normally and keeps the hosts.
TEST_F(TProgramTest, AStoredSizeOpensTheNextStartAndCtrlQEndsIt) {
  Query(
      "INSERT INTO HOST (ADDRESS, ENABLED, SORT_ORDER) VALUES ('127.0.0.1', 1, 0);"
      "INSERT OR REPLACE INTO SETTING (NAME, VALUE) VALUES ('WINDOW_WIDTH', '800'), ('WINDOW_HEIGHT', "
      "'680');");
  const std::string main = StartUndrawn();
  ASSERT_FALSE(main.empty()) << Driver.Output();
  EXPECT_EQ(WaitForSize(main, "800x680"), "800x680");
  EXPECT_TRUE(Exit()) << Driver.Output();
  EXPECT_EQ(Query("SELECT COUNT(*) FROM HOST"), "1\n");
}

// The window manager's frame and the fonts of the menu and the title differ by language: the size kept must
// not grow or shrink by them from one start to the next.
TEST_F(TProgramTest, TheSizeStoredAtTheEndIsTheSizeTheNextStartOpensWithInJapanese) {
  StartThreeTimesKeepingTheSize("Japanese");
}

TEST_F(TProgramTest, TheSizeStoredAtTheEndIsTheSizeTheNextStartOpensWithInEnglish) {
  StartThreeTimesKeepingTheSize("English");
}

TEST_F(TProgramTest, ADataFolderThatCannotBeMadeGivesAnErrorBoxAndAFailedExit) {
  // A file where the program's folder should go.
  std::filesystem::remove_all(Home_->DataHome() + "/Quorvane");
  WriteFileText(Home_->DataHome() + "/Quorvane", "not a folder");
  Driver.Launch({ProgramPath()});
  ASSERT_TRUE(Driver.WaitForWindow("Pulsarin")) << Driver.Output();
  ASSERT_FALSE(ActivateWindow("Pulsarin").empty());
  ASSERT_TRUE(Driver.Xdo({"key", "Return"}));
  EXPECT_EQ(Driver.WaitForExit(), 1) << Driver.Output();
  EXPECT_NE(Driver.Output().find("cannot open its database"), std::string::npos) << Driver.Output();
}

TEST_F(TProgramTest, ALanguageChosenFromTheMenuRestartsTheProgramAfterAnOrderlyEnd) {
  SKIP_UNDER_EMULATION("the program starts itself again through /proc/self/exe, which runs only natively");
  // A host to ping, so that the end has statistics to write.
  RunSqlite(
      DbPath(),
      "INSERT INTO HOST (ADDRESS, DISPLAY_NAME, ENABLED, SORT_ORDER) VALUES ('127.0.0.1', 'lo', 1, 0);");
  Driver.Launch({ProgramPath(), "--some-switch"});
  ASSERT_TRUE(Driver.WaitForWindow("Pulsarin")) << Driver.Output();
  ASSERT_FALSE(ActivateWindow("Pulsarin").empty());
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const int oldPid = Driver.Pid();

  ASSERT_TRUE(RestartInLanguage("German"));

  // The old copy ends in order: exit code 0, the language stored, the minute's results written.
  EXPECT_EQ(Driver.WaitForExit(), 0) << Driver.Output();
  EXPECT_EQ(Query("SELECT COUNT(*) > 0 FROM PING_STATS_MINUTE"), "1\n");
  EXPECT_NE(ReadFileText(Home_->DataHome() + "/Quorvane/Pulsarin/Pulsarin.ini").find("Language=German"),
            std::string::npos);

  // The new copy: started with "/restart" and the old arguments, its window open.
  const int newPid = NewCopy(oldPid);
  ASSERT_GT(newPid, 0);
  const std::string cmdline = ReadFileText("/proc/" + std::to_string(newPid) + "/cmdline");
  EXPECT_NE(cmdline.find(std::string("/restart\0--some-switch", 22)), std::string::npos);
  // It ends as a session end would.
  EXPECT_TRUE(EndNewCopy(newPid));
}

TEST_F(TProgramTest, ALanguageRestartMailsNoAlertAgainForARuleThatStayedActive) {
  SKIP_UNDER_EMULATION("the program starts itself again through /proc/self/exe, which runs only natively");
  TMailPeer mail("plain");
  ASSERT_TRUE(mail.Ok()) << mail.Output();
  // Two hosts with a TCP probe each second: "steady" on a port where every connect is refused, "fresh" on a
  // port that accepts until the test closes it after the restart.
  TTestListener refused(/*IPv6=*/false, 16, /*Listen=*/false);
  auto accepting = std::make_unique<TTestListener>(/*IPv6=*/false, /*Backlog=*/1024);
  auto probe = [](uint16_t Port) {
    return R"({"v":1,"nextId":2,"interval":1,"checks":[{"id":1,"kind":"tcp","port":)" + std::to_string(Port) +
           "}]}";
  };
  Query(
      "INSERT INTO HOST (ADDRESS, DISPLAY_NAME, ENABLED, SORT_ORDER, EXTRA_CHECKS) VALUES ('127.0.0.1', "
      "'steady', 1, 0, '" +
      probe(refused.Port()) + "'), ('127.0.0.1', 'fresh', 1, 1, '" + probe(accepting->Port()) + "');");
  // Failing probes mail at once, without the cooldown (the settings allow a minute at least; the program,
  // and the copy it restarts, is told to allow none); no notification windows.
  Query(
      "INSERT OR REPLACE INTO SETTING (NAME, VALUE) VALUES ('ALERT_CHECK_ENABLED', '1'), "
      "('ALERT_COOLDOWN_MINS', '0'), ('ALERT_DESKTOP', '0'), ('ALERT_EMAIL', '1'), ('EMAIL_USE_CLOUD', '0'), "
      "('EMAIL_SMTP_HOST', '127.0.0.1'), ('EMAIL_SMTP_PORT', '" +
      std::to_string(mail.Port()) + "'), ('EMAIL_SMTP_TYPE', '0'), ('EMAIL_TO', 'ops@example.org');");
  ASSERT_FALSE(Start({{"PULSARIN_TEST_LEAST_ALERT_COOLDOWN", "0"}}).empty()) << Driver.Output();
  ASSERT_TRUE(WaitFor([&] { return mail.Received() >= 1; })) << Driver.Output() << mail.Output();
  EXPECT_NE(mail.Message(1).find("steady"), std::string::npos) << mail.Message(1);
  EXPECT_EQ(mail.Message(1).find("fresh"), std::string::npos) << mail.Message(1);

  const int oldPid = Driver.Pid();
  ASSERT_TRUE(RestartInLanguage("German"));
  EXPECT_EQ(Driver.WaitForExit(), 0) << Driver.Output();
  const int newPid = NewCopy(oldPid);
  ASSERT_GT(newPid, 0);
  // Steady's probe fails from the new copy's first run on, fresh's only from now: were steady's rule new to
  // the new copy, it would be mailed before fresh's, or in the same mail.
  accepting.reset();
  EXPECT_TRUE(WaitFor([&] {
    for (int n = 2; n <= mail.Received(); ++n)
      if (mail.Message(n).find("fresh") != std::string::npos) return true;
    return false;
  })) << mail.Output();
  for (int n = 2; n <= mail.Received(); ++n)
    EXPECT_EQ(mail.Message(n).find("steady"), std::string::npos) << mail.Message(n);
  EXPECT_TRUE(EndNewCopy(newPid));
}

// The test variable only ever lowers the least alert cooldown: no text raises it or holds the cooldown at
// 1 minute or more.
TEST(TTestLeastAlertCooldown, OnlyAWholeNumberBelowTheSettingsLeastIsTaken) {
  const std::pair<const char*, std::optional<int32_t>> cases[] = {
      {"0", 0},
      {nullptr, std::nullopt},
      {"", std::nullopt},
      {"1", std::nullopt},
      {"-1", std::nullopt},
      {"1440", std::nullopt},
      {"4294967296", std::nullopt},
      {"zero", std::nullopt},
  };
  for (const auto& [text, least] : cases)
    EXPECT_EQ(TestLeastAlertCooldown(text), least) << (text ? text : "none");
}

TEST_F(TProgramTest, AWholeRunPrintsNoToolkitWarning) {
  Driver.Launch({ProgramPath()});
  ASSERT_TRUE(Driver.WaitForWindow("Pulsarin")) << Driver.Output();
  ASSERT_FALSE(ActivateWindow("Pulsarin").empty());
  // A host added.
  ASSERT_TRUE(Driver.Xdo({"key", "ctrl+n"}));
  ASSERT_FALSE(ActivateWindow("Add Host").empty()) << Driver.Output();
  ASSERT_TRUE(Driver.Xdo({"type", "--delay", "20", "127.0.0.1"}));
  ASSERT_TRUE(Driver.Xdo({"key", "Return"}));
  ASSERT_TRUE(WaitFor([&] { return Query("SELECT ADDRESS FROM HOST") == "127.0.0.1\n"; })) << Driver.Output();
  // Every page of the settings, then Cancel by Escape.
  ASSERT_FALSE(ActivateWindow("Pulsarin").empty());
  ASSERT_TRUE(Driver.Xdo({"key", "ctrl+comma"}));
  const std::string settings = ActivateWindow("Settings");
  ASSERT_FALSE(settings.empty()) << Driver.Output();
  for (int page = 1; page < 5; ++page) {
    ASSERT_TRUE(Driver.Xdo({"key", "ctrl+Page_Down"}));
    ASSERT_TRUE(Driver.Xdo({"sleep", "0.3"}));  // the page draws
  }
  ASSERT_TRUE(Driver.Xdo({"key", "Escape"}));
  ASSERT_TRUE(WaitFor([&] {
    std::string out;
    return RunProgram({"xdotool", "search", "--onlyvisible", "--name", "^Settings$"}, &out) != 0 ||
           out.empty();
  }));
  // The views, then Exit.
  ASSERT_FALSE(ActivateWindow("Pulsarin").empty());
  for (const char* key : {"ctrl+2", "ctrl+3", "ctrl+1"}) {
    ASSERT_TRUE(Driver.Xdo({"key", key}));
    ASSERT_TRUE(Driver.Xdo({"sleep", "0.3"}));
  }
  ASSERT_TRUE(Driver.Xdo({"key", "ctrl+q"}));
  EXPECT_EQ(Driver.WaitForExit(), 0) << Driver.Output();
  ExpectNoToolkitWarning();
}

// Every window size lays the window out without a toolkit warning, a tag in the filter bars and the
// language's fonts included: the default size, a smaller and a larger one (each a test of its own, so the
// starts run side by side), each page shown once.
TEST_F(TProgramTest, NoWindowSizePrintsAToolkitWarningInEnglish) { ShowAtSize("English", 1000, 680); }
TEST_F(TProgramTest, NoSmallerWindowPrintsAToolkitWarningInEnglish) { ShowAtSize("English", 900, 600); }
TEST_F(TProgramTest, NoLargerWindowPrintsAToolkitWarningInEnglish) { ShowAtSize("English", 1100, 800); }
TEST_F(TProgramTest, NoWindowSizePrintsAToolkitWarningInJapanese) { ShowAtSize("Japanese", 1000, 680); }
TEST_F(TProgramTest, NoSmallerWindowPrintsAToolkitWarningInJapanese) { ShowAtSize("Japanese", 900, 600); }
TEST_F(TProgramTest, NoLargerWindowPrintsAToolkitWarningInJapanese) { ShowAtSize("Japanese", 1100, 800); }
