// The operating-system utilities, checked against the system itself and its standard tools.
#include "desktop/os_util.h"

#include "base/date_time.h"
#include "desktop/os_util_linux.h"
#include "tests/support/dbus_fake.h"
#include "tests/support/display.h"
#include "tests/support/emulation.h"
#include "tests/support/fake_program.h"
#include "tests/support/net_support.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wx_app.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/settings.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Tools end their output with a newline, which would make comparisons with a bare name fail.
// Leading blanks and other trailing characters, such as tabs, stay.
std::string Trimmed(std::string S) {
  while (!S.empty() && (S.back() == '\n' || S.back() == ' ')) S.pop_back();
  return S;
}

// The output of a system tool, or a skip of the test when the tool is missing.
std::string ToolOutput(const std::vector<std::string>& Argv) {
  std::string out;
  // A non-zero result gives the same empty string as a tool that printed nothing, so callers must
  // check for empty before they parse or compare, as the disk test does before it skips.
  if (RunProgram(Argv, &out) != 0) return {};
  return Trimmed(out);
}

// Gives the value in kB as the kernel writes it, so callers multiply by 1024, or 0 when no line
// has the key. The colon is part of the match, so a key that merely begins with the same letters
// is passed over. std::stoull skips the padding before the number and stops at the unit behind it.
uint64_t MeminfoKb(const std::string& Key) {
  std::ifstream in("/proc/meminfo");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(Key + ":", 0) == 0) return std::stoull(line.substr(Key.size() + 1));
  return 0;
}

const char* const kFileManagerXml = R"(<node><interface name="org.freedesktop.FileManager1">
  <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
</interface></node>)";

// Read returns a single variant, so a reply is written as a one-element tuple around a variant,
// "(<...>,)". A second pair of angle brackets in a reply is a variant inside that variant.
const char* const kPortalXml = R"(<node><interface name="org.freedesktop.portal.Settings">
  <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="v" direction="out"/></method>
</interface></node>)";

// A locale of our own in a temporary LOCPATH, holding only the week rules (and English names).
class TWeekLocale {
 public:
  // Writes a locale source and compiles it with localedef into a directory named after the locale,
  // so that LOCPATH set to Path() and a locale variable set to Name lead to it. A failure is kept
  // in Ok() and Error() rather than asserted, which lets the test skip where localedef cannot do
  // the job.
  TWeekLocale(const std::string& Name, const std::string& Week, int FirstWeekday) {
    const std::string source = Dir_.File(Name + ".src");
    std::ostringstream s;
    // The names and formats are plain ASCII, which the character map given to localedef covers.
    // What varies between the cases is the last line: week holds the days in a week, a reference
    // date and the days the first week needs, and first_weekday counts from the weekday of that
    // date, starting at 1.
    s << "LC_TIME\n"
      << "abday \"Sun\";\"Mon\";\"Tue\";\"Wed\";\"Thu\";\"Fri\";\"Sat\"\n"
      << "day \"Sunday\";\"Monday\";\"Tuesday\";\"Wednesday\";\"Thursday\";\"Friday\";\"Saturday\"\n"
      << "abmon "
         "\"Jan\";\"Feb\";\"Mar\";\"Apr\";\"May\";\"Jun\";\"Jul\";\"Aug\";\"Sep\";\"Oct\";\"Nov\";\"Dec\"\n"
      << "mon "
         "\"January\";\"February\";\"March\";\"April\";\"May\";\"June\";\"July\";\"August\";\"September\";"
         "\"October\";\"November\";\"December\"\n"
      << "d_t_fmt \"%a %b %e %H:%M:%S %Y\"\nd_fmt \"%m/%d/%y\"\nt_fmt \"%H:%M:%S\"\nam_pm \"AM\";\"PM\"\n"
      << "t_fmt_ampm \"%I:%M:%S %p\"\n"
      << "week " << Week << "\nfirst_weekday " << FirstWeekday << "\nEND LC_TIME\n";
    WriteFileText(source, s.str());
    // localedef returns 1 when it wrote the locale but had warnings, which a locale with missing
    // categories gives. So 0 and 1 both pass, and the directory check makes sure that there is a
    // result.
    std::string out;
    // -c: the other categories are missing on purpose.
    Ok_ = RunProgram({"localedef", "-c", "-f", "ANSI_X3.4-1968", "-i", source, Dir_.File(Name)}, &out) <= 1 &&
          fs::is_directory(Dir_.File(Name));
    Error_ = out;
  }
  bool Ok() const { return Ok_; }
  const std::string& Error() const { return Error_; }
  const std::string& Path() const { return Dir_.Path(); }

 private:
  // Holds both the source and the compiled locale, so the object has to stay alive while LOCPATH
  // names its path.
  TTempDir Dir_;
  bool Ok_ = false;
  std::string Error_;
};

}  // namespace

TEST(TPlatformOSUtil, UserComputerAndRightsMatchTheSystemTools) {
  TOSUtil& os = GetOSUtil();
  const std::string user = ToolOutput({"id", "-un"});
  ASSERT_FALSE(user.empty());
  EXPECT_EQ(os.GetUserName(), user);
  EXPECT_EQ(os.GetComputerName(), ToolOutput({"uname", "-n"}));
  // id -u prints the effective user ID, so being an administrator means running as root here, not
  // membership of some group.
  EXPECT_EQ(os.IsAdmin(), ToolOutput({"id", "-u"}) == "0");
  EXPECT_EQ(os.GetCommonAppDataFolder(), "/var/lib");
  EXPECT_FALSE(fs::exists("/var/lib/Quorvane"));  // nothing is made there
}

TEST(TPlatformOSUtil, AppDataFolderIsMadeOwnerOnlyAndSubfoldersAreNot) {
  TTempDir dir;
  // Neither deep nor data exists yet, so the call has to make both levels, and the slash at the
  // end must not come back in the result.
  TScopedEnv data("XDG_DATA_HOME", dir.File("deep/data/"));
  TOSUtil& os = GetOSUtil();
  EXPECT_EQ(os.GetAppDataFolder(), dir.File("deep/data"));
  ASSERT_TRUE(fs::is_directory(dir.File("deep/data")));
  struct stat st {};
  ASSERT_EQ(stat(dir.File("deep/data").c_str(), &st), 0);
  // The mask drops the file type bits of st_mode and leaves the permissions: the owner has
  // everything, group and others nothing.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // GetAppDataDir joins the parts that are not empty, without doubled or trailing slashes, and
  // makes no folder. The check after these calls depends on that: a caller has to create the
  // subfolder before writing to it.
  EXPECT_EQ(os.GetAppDataDir("Quorvane", "Pulsarin"), dir.File("deep/data/Quorvane/Pulsarin"));
  EXPECT_EQ(os.GetAppDataDir("", ""), dir.File("deep/data"));
  EXPECT_EQ(os.GetAppDataDir("Quorvane", ""), dir.File("deep/data/Quorvane"));
  EXPECT_EQ(os.GetAppDataDir("", "Pulsarin"), dir.File("deep/data/Pulsarin"));
  EXPECT_FALSE(fs::exists(dir.File("deep/data/Quorvane")));

  // A relative XDG_DATA_HOME is ignored, as the XDG rules say.
  data.Set("relative");
  // With the relative value ignored the folder comes from HOME, so HOME must point into the
  // temporary folder or the call would work in the real home.
  TScopedEnv home("HOME", dir.File("home"));
  EXPECT_EQ(os.GetAppDataFolder(), dir.File("home/.local/share"));
}

TEST(TPlatformOSUtil, DiskFreeMatchesDf) {
  TTempDir dir;
  uint64_t free = 0, total = 0;
  ASSERT_TRUE(GetOSUtil().GetDiskFree(dir.Path(), free, total));
  // The avail column is the space an ordinary user can still fill, without the blocks reserved for
  // root, and that is the figure GetDiskFree is held to.
  const std::string df = ToolOutput({"df", "-B1", "--output=size,avail", dir.Path()});
  if (df.empty()) GTEST_SKIP() << "df is missing";
  // df prints a heading line first; reading starts behind its newline, at the two numbers in
  // bytes.
  std::istringstream in(df.substr(df.find('\n') + 1));
  uint64_t dfTotal = 0, dfFree = 0;
  ASSERT_TRUE(in >> dfTotal >> dfFree) << df;
  EXPECT_EQ(total, dfTotal);
  // Others write to the same disk meanwhile.
  EXPECT_NEAR(static_cast<double>(free), static_cast<double>(dfFree), 256.0 * 1024 * 1024);
  EXPECT_LE(free, total);

  // Odd starting values show that a failed call leaves both outputs as they were. Zeros could not
  // tell an untouched output from a cleared one.
  uint64_t keepFree = 7, keepTotal = 9;
  EXPECT_FALSE(GetOSUtil().GetDiskFree(dir.File("missing/x"), keepFree, keepTotal));
  EXPECT_EQ(keepFree, 7u);
  EXPECT_EQ(keepTotal, 9u);
}

TEST(TPlatformOSUtil, PhysicalMemoryMatchesProcMeminfo) {
  uint64_t available = 0, total = 0;
  ASSERT_TRUE(GetOSUtil().GetPhysicalMemory(available, total));
  // The total does not move between two readings and is compared exactly. The available amount
  // does, so it may differ by a twentieth of the total, about 0.8 GiB on a machine with 16 GiB.
  EXPECT_EQ(total, MeminfoKb("MemTotal") * 1024);
  EXPECT_GT(available, 0u);
  EXPECT_LE(available, total);
  EXPECT_NEAR(static_cast<double>(available), static_cast<double>(MeminfoKb("MemAvailable") * 1024),
              static_cast<double>(total) / 20);
}

TEST(TPlatformOSUtil, FileTimesAndSize) {
  TTempDir dir;
  const std::string file = dir.File("data.bin");
  WriteFileText(file, std::string(1234, 'x'));
  // Modified at 2001-02-03 04:05:06.5 local time.
  const TDateTime when = EncodeDateTime(2001, 2, 3, 4, 5, 6);
  // The first entry is the access time and the second the modification time; both get the same
  // moment.
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = DateTimeToUnix(when, /*Local=*/true);
  times[0].tv_nsec = times[1].tv_nsec = 500000000;
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

  TDateTime created = 0, modified = 0;
  uint64_t size = 0;
  ASSERT_TRUE(GetOSUtil().GetFileTimes(file, created, modified, size));
  EXPECT_EQ(size, 1234u);
  // Half a second is about 5.8e-6 of a day, while the tolerance of 1e-9 is under a tenth of a
  // millisecond, so a result cut to whole seconds fails.
  EXPECT_NEAR(modified, when + 0.5 / 86400, 1e-9);
  // The birth time where the file system keeps one (stat %W), else the change time: both now, not 2001.
  const std::string birth = ToolOutput({"stat", "-c", "%W %Z", file});
  std::istringstream in(birth);
  int64_t w = 0, z = 0;
  ASSERT_TRUE(in >> w >> z) << birth;
  // stat prints 0 for a birth time it does not know, and the change time then takes its place. It
  // prints whole seconds, hence the tolerance of one second.
  EXPECT_NEAR(created, UnixToDateTime(w != 0 ? w : z, /*Local=*/true), 1.0 / 86400);

  ASSERT_TRUE(GetOSUtil().GetFileTimes(dir.Path(), created, modified, size));
  EXPECT_EQ(size, 0u);  // a folder has no size of its own

  // One variable serves for both times, since a failed call must write neither.
  TDateTime keep = 42;
  uint64_t keepSize = 5;
  EXPECT_FALSE(GetOSUtil().GetFileTimes(dir.File("missing"), keep, keep, keepSize));
  EXPECT_EQ(keep, 42);
  EXPECT_EQ(keepSize, 5u);
}

TEST(TPlatformOSUtil, FirstDayOfWeekFollowsTheUsersLocale) {
  struct TCase {
    const char* Name;
    const char* Week;
    int FirstWeekday;
    // Days run from 1 for Monday to 7 for Sunday. 1997-11-30 was a Sunday and 1997-12-01 a Monday,
    // and first_weekday - 1 days are added to that start. For xx_SAT, Sunday plus six days is
    // Saturday, 6; for xx_MON, Sunday plus one day wraps round to Monday, 1.
    int Expected;
  } cases[] = {
      {"xx_SUN", "7;19971130;1", 1, 7},  // weeks counted from Sunday, starting on Sunday (en_US)
      {"xx_MON", "7;19971130;4", 2, 1},  // the second day from Sunday: Monday (de_DE)
      {"xx_SAT", "7;19971130;1", 7, 6},  // the seventh day from Sunday: Saturday (ar_EG)
      {"xx_ISO", "7;19971201;4", 1, 1},  // weeks counted from a Monday, starting on it
      {"xx_WED", "7;19971201;4", 3, 3},  // two days after Monday
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TWeekLocale locale(c.Name, c.Week, c.FirstWeekday);
    // A skip leaves the whole test, so the checks of the C locale and the unknown locale below the
    // loop do not run either.
    if (!locale.Ok()) GTEST_SKIP() << "localedef cannot build test locales: " << locale.Error();
    // The C library looks for locales in this folder first. The variables are declared after the
    // locale, so they are restored before its folder goes.
    TScopedEnv path("LOCPATH", locale.Path());
    // LC_ALL outranks LC_TIME, so it has to be removed again before LC_TIME can be tested on its
    // own.
    TScopedEnv all("LC_ALL", c.Name);
    EXPECT_EQ(GetOSUtil().GetFirstDayOfWeek(), c.Expected);
    // LC_TIME counts when LC_ALL is not set; the process's own locale does not matter.
    all.Set(nullptr);
    TScopedEnv time("LC_TIME", c.Name);
    EXPECT_EQ(GetOSUtil().GetFirstDayOfWeek(), c.Expected);
  }
  TScopedEnv all("LC_ALL", "C");
  EXPECT_EQ(GetOSUtil().GetFirstDayOfWeek(), 7);  // the C locale's week starts on Sunday
  // A name that cannot be loaded gives Monday, not the Sunday of the C locale, so the two cases
  // must stay apart in the code.
  all.Set("zz_NOWHERE.UTF-8");
  EXPECT_EQ(GetOSUtil().GetFirstDayOfWeek(), 1);  // no such locale
}

// A % pair is replaced when the text between is the name of a defined variable. Otherwise the
// first % is copied and its partner may open the next pair: in "100% of %PULSAR_A%" the name " of
// " is not defined, so the second % starts PULSAR_A and the result is "100% of alpha".
TEST(TPlatformOSUtil, ExpandEnvironment) {
  TScopedEnv a("PULSAR_A", "alpha");
  TScopedEnv b("PULSAR_B", "%PULSAR_A%");
  TScopedEnv e("PULSAR_EMPTY", "");
  // A null value removes the variable, unlike the empty string above, which leaves it defined;
  // expansion treats the two differently.
  TScopedEnv u("PULSAR_UNSET", nullptr);
  struct TCase {
    const char* In;
    const char* Out;
  } cases[] = {
      {"", ""},
      {"no variables", "no variables"},
      {"%PULSAR_A%", "alpha"},
      {"x%PULSAR_A%y%PULSAR_A%z", "xalphayalphaz"},
      {"%PULSAR_UNSET%", "%PULSAR_UNSET%"},               // undefined: left as written
      {"%PULSAR_UNSET%PULSAR_A%", "%PULSAR_UNSETalpha"},  // its closing % may open the next one
      {"100% of %PULSAR_A%", "100% of alpha"},
      {"%PULSAR_EMPTY%|", "|"},      // defined as empty
      {"%PULSAR_B%", "%PULSAR_A%"},  // values are not expanded again
      {"%%", "%%"},
      {"50%", "50%"},
      {"%PULSAR_A", "%PULSAR_A"},                         // no closing %
      {"%pulsar_a%", "%pulsar_a%"},                       // names are case-sensitive here
      {"%PULSAR_A%$(echo no)`x`", "alpha$(echo no)`x`"},  // never a shell
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.In);
    EXPECT_EQ(GetOSUtil().ExpandEnvironment(c.In), c.Out);
  }
}

TEST(TPlatformOSUtil, FolderWritableLeavesNothingBehind) {
  TTempDir dir;
  EXPECT_TRUE(GetOSUtil().IsFolderWritable(dir.Path()));
  EXPECT_TRUE(GetOSUtil().IsFolderWritable(dir.Path() + "/"));
  // Both calls above found the folder writable, and whatever they did to find out must be gone
  // again.
  EXPECT_TRUE(fs::is_empty(dir.Path()));
  EXPECT_FALSE(GetOSUtil().IsFolderWritable(dir.File("missing")));
  // Root or the owner can write to this file, but it is not a folder, so the answer has to be no.
  WriteFileText(dir.File("file"), "x");
  EXPECT_FALSE(GetOSUtil().IsFolderWritable(dir.File("file")));
}

TEST(TPlatformOSUtil, ReadOnlyFolderIsNotWritableForAnOrdinaryUser) {
  TTempDir dir;
  const std::string ro = dir.File("ro"), rw = dir.File("rw");
  fs::create_directory(ro);
  fs::create_directory(rw);
  // The child runs as another user and needs search permission on the parent folder. Without it
  // even rw would be out of reach and the second expectation would fail.
  chmod(dir.Path().c_str(), 0755);
  chmod(ro.c_str(), 0555);
  chmod(rw.c_str(), 0777);
  // The check runs as an ordinary user: root may write anywhere, so as root it runs in a child that has
  // become "nobody".
  auto check = [&](const std::string& Folder) -> int {
    if (geteuid() != 0) return GetOSUtil().IsFolderWritable(Folder) ? 1 : 0;
    const pid_t pid = fork();
    if (pid == 0) {
      // The group has to change first: once the user ID is given up, the process may no longer
      // change its group. Exit code 9 is neither of the two answers, so a failed switch fails both
      // expectations.
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(9);
      // The answer travels as the exit code. _exit ends the child at once, so it neither goes on
      // with the tests nor writes out buffers copied from the parent.
      _exit(GetOSUtil().IsFolderWritable(Folder) ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, which matches no expected answer.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(check(ro), 0);
  EXPECT_EQ(check(rw), 1);
  EXPECT_TRUE(fs::is_empty(ro));
  EXPECT_TRUE(fs::is_empty(rw));
  chmod(ro.c_str(), 0755);
}

TEST(TPlatformOSUtil, ShellOpenRunsXdgOpenWithTheExactPath) {
  TFakeProgramDir bin;
  TFakeProgram& open = bin.Add("xdg-open");
  // Blanks, quotes, $, backquotes and % would be changed by a shell or a format string. They
  // arrive intact only if the path is passed on as one argument of its own.
  const std::string paths[] = {"/tmp/a b/it's \"quoted\" $HOME `x` %d.txt", "https://example.org/?q=a&b=c",
                               "-rf"};
  for (const std::string& p : paths) EXPECT_TRUE(GetOSUtil().ShellOpen(p)) << p;
  // The recorded calls are read after all three have arrived, since the opener runs as a separate
  // process.
  ASSERT_TRUE(open.WaitForCalls(3));
  const auto calls = open.Calls();
  EXPECT_EQ(calls[0], std::vector<std::string>{paths[0]});
  EXPECT_EQ(calls[1], std::vector<std::string>{paths[1]});
  // A relative name with a leading hyphen gets "./" in front, which names the same file but cannot
  // be read as an option.
  EXPECT_EQ(calls[2], std::vector<std::string>{"./-rf"});  // never taken for an option
}

TEST(TPlatformOSUtil, ShellOpenReportsTheOpenersAnswer) {
  {
    TFakeProgramDir bin;
    // An opener that ends with a non-zero code within the wait makes ShellOpen return false.
    bin.Add("xdg-open", /*ExitCode=*/4);
    EXPECT_FALSE(GetOSUtil().ShellOpen("/nonexistent/file"));
  }
  {
    // An opener that waits for the application it started: still running after the wait counts as opened.
    TFakeProgramDir bin;
    TFakeProgram& open = bin.Add("xdg-open", 0, /*SleepMs=*/3000);
    EXPECT_TRUE(GetOSUtil().ShellOpen("/tmp/x"));
    EXPECT_TRUE(open.WaitForCalls(1));
  }
  {
    TFakeProgramDir bin(/*OnlyThis=*/true);  // no xdg-open anywhere
    EXPECT_FALSE(GetOSUtil().ShellOpen("/tmp/x"));
  }
  EXPECT_FALSE(GetOSUtil().ShellOpen(""));
}

TEST(TPlatformOSUtil, PlaySoundFileStartsTheFirstPlayerFound) {
  TTempDir dir;
  const std::string sound = dir.File("alert tone.wav");
  WriteFileText(sound, "RIFF....WAVE");
  {
    // With the fake folder as the only place searched, a player installed on the machine can
    // neither be started nor change the choice. The next two blocks show that paplay and pw-play
    // both come before aplay; nothing here fixes their order between themselves.
    TFakeProgramDir bin(/*OnlyThis=*/true);
    TFakeProgram& paplay = bin.Add("paplay");
    TFakeProgram& aplay = bin.Add("aplay");
    EXPECT_TRUE(GetOSUtil().PlaySoundFile(sound));
    ASSERT_TRUE(paplay.WaitForCalls(1));
    EXPECT_EQ(paplay.Calls()[0], std::vector<std::string>{sound});
    EXPECT_TRUE(aplay.Calls().empty());
  }
  {
    TFakeProgramDir bin(/*OnlyThis=*/true);
    TFakeProgram& pwplay = bin.Add("pw-play");
    TFakeProgram& aplay = bin.Add("aplay");
    EXPECT_TRUE(GetOSUtil().PlaySoundFile(sound));
    ASSERT_TRUE(pwplay.WaitForCalls(1));
    EXPECT_TRUE(aplay.Calls().empty());
  }
  {
    TFakeProgramDir bin(/*OnlyThis=*/true);
    TFakeProgram& aplay = bin.Add("aplay");
    // A missing file, a folder and an empty name play nothing.
    EXPECT_FALSE(GetOSUtil().PlaySoundFile(dir.File("missing.wav")));
    EXPECT_FALSE(GetOSUtil().PlaySoundFile(dir.Path()));
    EXPECT_FALSE(GetOSUtil().PlaySoundFile(""));
    EXPECT_TRUE(GetOSUtil().PlaySoundFile(sound));
    ASSERT_TRUE(aplay.WaitForCalls(1));
    // The refused names come before the good one, so a player wrongly started for them might
    // record its call late. The extra wait gives it time to show up in the count.
    PumpFor(50);
    EXPECT_EQ(aplay.Calls().size(), 1u);
  }
  {
    TFakeProgramDir bin(/*OnlyThis=*/true);  // no player at all
    EXPECT_FALSE(GetOSUtil().PlaySoundFile(sound));
  }
}

TEST(TPlatformOSUtil, ShowInExplorerAsksTheFileManager) {
  TDBusSession bus;
  ASSERT_TRUE(bus.Ok()) << bus.Error();
  // The service needs a session bus to register on, so the bus is started and checked first.
  TFakeDBusService files("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", kFileManagerXml);
  ASSERT_TRUE(files.Ok()) << files.Error();
  TFakeProgramDir bin;
  // Stands in for the fallback: it must stay unused when the file manager takes the call.
  TFakeProgram& open = bin.Add("xdg-open");
  TTempDir dir;
  const std::string file = dir.File("a b#%é.txt");
  WriteFileText(file, "x");
  EXPECT_TRUE(GetOSUtil().ShowInExplorer(file));
  ASSERT_TRUE(files.WaitForCalls(1));
  const TFakeDBusService::TCall call = files.Calls()[0];
  EXPECT_EQ(call.Method, "ShowItems");
  // The path becomes a file URI: the blank turns into %20, # into %23, % into %25 and é into its
  // two UTF-8 bytes, %C3%A9. Left as they are, # would start a fragment and % an escape, and the
  // file manager would look for another file.
  EXPECT_EQ(call.Args, "(['file://" + dir.Path() + "/a%20b%23%25%C3%A9.txt'], '')");
  EXPECT_TRUE(open.Calls().empty());
}

TEST(TPlatformOSUtil, ShowInExplorerFallsBackToOpeningTheFolder) {
  TFakeProgramDir bin;
  TFakeProgram& open = bin.Add("xdg-open");
  TTempDir dir;
  const std::string file = dir.File("report 1.txt");
  WriteFileText(file, "x");
  // No session bus at all.
  EXPECT_TRUE(GetOSUtil().ShowInExplorer(file));
  // A bus without a file manager.
  {
    TDBusSession bus;
    ASSERT_TRUE(bus.Ok()) << bus.Error();
    EXPECT_TRUE(GetOSUtil().ShowInExplorer(file));
  }
  ASSERT_TRUE(open.WaitForCalls(2));
  // The fallback opens the folder that holds the file, as a plain path and not as a URI. Opening
  // the file itself would start its application.
  EXPECT_EQ(open.Calls()[0], std::vector<std::string>{dir.Path()});
  EXPECT_EQ(open.Calls()[1], std::vector<std::string>{dir.Path()});
}

// The word dark counts in any case, but only at the end of the name and after a colon or a hyphen.
// "darkness" and "Mint-Y-Dark-Aqua" contain it elsewhere and stay light.
TEST(TPlatformOSUtil, DarkThemeFromGtkTheme) {
  struct TCase {
    const char* Theme;
    bool Dark;
  } cases[] = {
      {"Adwaita:dark", true},   {"Adwaita-dark", true}, {"HighContrast:DARK", true}, {"Adwaita", false},
      {"Adwaita:light", false}, {"darkness", false},    {"Mint-Y-Dark-Aqua", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Theme);
    TScopedEnv theme("GTK_THEME", c.Theme);
    EXPECT_EQ(GetOSUtil().IsDarkTheme(), c.Dark);
  }
}

TEST(TPlatformOSUtil, DarkThemeFromGtkSettingsFiles) {
  if (wxTheApp) GTEST_SKIP() << "the toolkit runs in this process: its own settings count";
  TTempDir dir;
  TScopedEnv theme("GTK_THEME", nullptr);
  TScopedEnv config("XDG_CONFIG_HOME", dir.File("user"));
  // The folders are searched in this order after the user's own one, so sys1 outranks sys2. The
  // steps below fill them from the weakest to the strongest, and each new file overrides the ones
  // already there.
  TScopedEnv system("XDG_CONFIG_DIRS", dir.File("sys1") + ":" + dir.File("sys2"));
  for (const char* d : {"user", "sys1", "sys2"}) fs::create_directories(dir.File(d) + "/gtk-3.0");
  auto write = [&](const char* Where, const std::string& Text) {
    WriteFileText(dir.File(Where) + "/gtk-3.0/settings.ini", "[Settings]\n" + Text);
  };
  EXPECT_FALSE(GetOSUtil().IsDarkTheme());
  write("sys2", "gtk-application-prefer-dark-theme=1\n");
  EXPECT_TRUE(GetOSUtil().IsDarkTheme());
  write("sys1", "gtk-theme-name=Adwaita\n");  // the first file with a word on it wins
  EXPECT_FALSE(GetOSUtil().IsDarkTheme());
  write("user", "gtk-theme-name = Adwaita-dark\n");
  EXPECT_TRUE(GetOSUtil().IsDarkTheme());
  // Within one file the preference for dark wins over the name of a light theme.
  write("user", "gtk-application-prefer-dark-theme=true\ngtk-theme-name=Adwaita\n");
  EXPECT_TRUE(GetOSUtil().IsDarkTheme());
  write("user", "gtk-application-prefer-dark-theme=false\n");
  EXPECT_FALSE(GetOSUtil().IsDarkTheme());
  // Unreadable input must not throw or count as dark. sys2 still asks for dark here, but sys1
  // comes before it and names a light theme.
  write("user", "gtk-application-prefer-dark-theme=[broken\n\x01\xff");
  EXPECT_FALSE(GetOSUtil().IsDarkTheme());
}

TEST(TPlatformOSUtil, DarkThemeFromTheDesktopPortal) {
  if (wxTheApp) GTEST_SKIP() << "the toolkit runs in this process: its own settings count";
  TTempDir dir;
  TScopedEnv theme("GTK_THEME", nullptr);
  // These folders hold no settings files, so nothing answers before the portal is asked.
  TScopedEnv config("XDG_CONFIG_HOME", dir.File("user"));
  TScopedEnv system("XDG_CONFIG_DIRS", dir.File("sys"));
  struct TCase {
    const char* Reply;  // nullptr: the portal answers with an error
    bool Dark;
  } cases[] = {
      {"(<<uint32 1>>,)", true},   // the value in a variant in a variant, as portals send it
      {"(<uint32 1>,)", true},     // as the interface describes it
      {"(<<uint32 2>>,)", false},  // prefers light
      {"(<<uint32 0>>,)", false},  // no preference
      {"(<<'dark'>>,)", false},    // a wrong type never throws
      {nullptr, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Reply ? c.Reply : "error");
    // A new bus in each round leaves no service or recorded call from the round before, which the
    // count of exactly one call relies on.
    TDBusSession bus;
    ASSERT_TRUE(bus.Ok()) << bus.Error();
    std::map<std::string, std::string> replies;
    if (c.Reply) replies["Read"] = c.Reply;
    TFakeDBusService portal("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", kPortalXml,
                            replies);
    ASSERT_TRUE(portal.Ok()) << portal.Error();
    EXPECT_EQ(GetOSUtil().IsDarkTheme(), c.Dark);
    // One question per check: a plain variant and a nested one are both unpacked from the same
    // reply, without asking again.
    ASSERT_EQ(portal.Calls().size(), 1u);
    EXPECT_EQ(portal.Calls()[0].Args, "('org.freedesktop.appearance', 'color-scheme')");
  }
  // No bus, or a bus without a portal: light.
  EXPECT_FALSE(GetOSUtil().IsDarkTheme());
  TDBusSession bus;
  EXPECT_FALSE(GetOSUtil().IsDarkTheme());
}

TEST(TPlatformOSUtil, ToolkitWindowColourAndSettings) {
  if (wxTheApp) GTEST_SKIP() << "the toolkit already runs in this process with another theme";
  // Before the toolkit runs there is no window colour to judge.
  EXPECT_FALSE(GetOSUtil().IsDarkWindowColor());
  // Without the toolkit there is no setting to read and the width falls back to 16.
  EXPECT_EQ(GetOSUtil().GetSmallIconSize().Width, 16);
  // GTK reads this variable when it starts, so it must be set before the application is created on
  // the next line.
  TScopedEnv theme("GTK_THEME", "Adwaita:dark");
  REQUIRE_TEST_WX_APP();
  EXPECT_TRUE(GetOSUtil().IsDarkWindowColor());
  const TIconSize icon = GetOSUtil().GetSmallIconSize();
  EXPECT_EQ(icon.Width, 16);
  EXPECT_EQ(icon.Height, 16);
  // From another thread the toolkit is not asked.
  bool fromThread = true;
  // The variable starts as true, so false can come only from the call in the thread. The join
  // makes sure that the result is there before it is read.
  std::thread([&] { fromThread = GetOSUtil().IsDarkWindowColor(); }).join();
  EXPECT_FALSE(fromThread);

  // With the toolkit running, its settings decide (GTK_THEME aside).
  theme.Set(nullptr);
  // Both properties are set to light, so the next answer does not depend on the desktop's own
  // settings.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, "gtk-theme-name",
               "Adwaita", nullptr);
  EXPECT_FALSE(GetOSUtil().IsDarkTheme());
  // The theme name is still Adwaita, so this preference alone turns the answer to dark.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  EXPECT_TRUE(GetOSUtil().IsDarkTheme());
}

TEST(IsDarkColor, LuminanceBelowOneHalf) {
  struct TCase {
    uint8_t R, G, B;
    bool Dark;
  } cases[] = {
      {0, 0, 0, true},       {255, 255, 255, false}, {42, 42, 42, true},
      {127, 127, 127, true}, {128, 128, 128, false},  // 128/255 is just above one half
      {255, 0, 0, true},     {0, 255, 0, false},     {0, 0, 255, true},
      {255, 255, 0, false},  {0, 178, 0, true},  // 0.7152 * 178 / 255 = 0.4992
      {0, 179, 0, false},                        // 0.5020
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.R) + "," + std::to_string(c.G) + "," + std::to_string(c.B));
    // The weights add up to 1, so a grey has its own value divided by 255: 127 gives 0.498 and 128
    // gives 0.502. Green alone can pass one half, red and blue alone cannot.
    const double y = (0.2126 * c.R + 0.7152 * c.G + 0.0722 * c.B) / 255;
    // The formula checks the function's arithmetic, and the hand-written column below checks the
    // formula as well.
    EXPECT_EQ(IsDarkColor(c.R, c.G, c.B), y < 0.5);
    EXPECT_EQ(IsDarkColor(c.R, c.G, c.B), c.Dark);
  }
}

// The first argument is the program's own name and is dropped. Any /restart among the others goes
// too, whatever its case, and a single one is put in front, so repeated restarts do not pile up
// switches. Near matches such as -restart and /restarts are kept in order.
TEST(RestartArguments, SwitchFirstThenTheOtherArgumentsExactly) {
  EXPECT_EQ(RestartArguments({"/usr/bin/pulsarin"}), std::vector<std::string>{"/restart"});
  EXPECT_EQ(RestartArguments({}), std::vector<std::string>{"/restart"});
  EXPECT_EQ(
      RestartArguments({"p", "/restart", "/RESTART", "a b", "/Restart", "-restart", "/restarts", "x\"y"}),
      (std::vector<std::string>{"/restart", "a b", "-restart", "/restarts", "x\"y"}));
}

TEST(TPlatformOSUtil, RestartStartsTheProgramAgainWithTheExactArguments) {
  SKIP_UNDER_EMULATION("the program starts itself again through /proc/self/exe, which runs only natively");
  TTempDir dir;
  const std::string record = dir.File("record");
  // Tells the started program where to write its arguments. The restarted copy inherits it, as the
  // record expected below begins with the added switch.
  TScopedEnv env("PULSARIN_RESTART_RECORD", record);
  std::string out;
  const int rc = RunProgram(
      {DESKTOP_RESTART_PROBE, "a b", "/RESTART", "it's \"quoted\"", "", "$HOME", "--nowidget"}, &out);
  EXPECT_EQ(rc, 0) << out;  // the first copy ends at once with exit code 0
  // The first copy has already ended and the second runs on its own, so its record has to be
  // waited for.
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(record); })) << out;
  // The first line is the number of arguments, then one line for each. /RESTART has become the
  // leading /restart, the empty argument is the blank line, and $HOME is unchanged because no
  // shell takes part.
  EXPECT_EQ(ReadFileText(record), "6\n/restart\na b\nit's \"quoted\"\n\n$HOME\n--nowidget\n");
}
