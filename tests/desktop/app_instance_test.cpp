/*
 * Checks that one copy of a program holds a lock and that later starts pass it their arguments
 * over a Unix socket. A hand-over goes from SendToPrimary to the primary's listener, which queues
 * a call through the dispatcher; OnMessage runs only when the test runs its TCallPump, so a test
 * has to pump before it looks at Messages. Lock and socket files lie in XDG_RUNTIME_DIR under
 * names made from session and identity. Cases that need a real second process, such as a killed
 * holder, start DESKTOP_INSTANCE_PEER or fork.
 */
#include "desktop/app_instance.h"

#include "desktop/app_instance_unix.h"
#include "tests/support/call_pump.h"
#include "tests/support/display.h"
#include "tests/support/net_support.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using TArgs = std::vector<std::string>;
using TClock = std::chrono::steady_clock;

// Used for comparing and for trace output. An empty list and a list of one empty string both give
// "", so a caller that must tell them apart has to compare the size too.
std::string Join(const TArgs& Args) {
  std::string s;
  for (size_t i = 0; i < Args.size(); ++i) s += (i ? "|" : "") + Args[i];
  return s;
}

// A unique identity per test, so that tests never meet each other's locks.
std::string TestId() {
  // The process id keeps test programs running side by side apart; the counter does the same for
  // the tests within one process.
  static std::atomic<int> n{0};
  return "test" + std::to_string(getpid()) + "x" + std::to_string(++n);
}

// A primary copy in this process whose hand-overs are run by the test's own call pump.
class TPrimary {
 public:
  // The handler captures this, so the object must stay at its address while the instance can still
  // deliver. TryAcquire is left to the test, which can change the handler or prepare files first.
  explicit TPrimary(const std::string& Id) : Instance(std::make_unique<TPlatformAppInstance>(Id)) {
    Instance->SetDispatcher(Pump.Dispatcher());
    Instance->OnMessage = [this](TAppInstance& Sender, const TArgs& Args) {
      EXPECT_EQ(&Sender, Instance.get());
      Messages.push_back(Args);
    };
  }
  // Runs queued hand-overs until Count messages have arrived or TimeoutMs has passed.
  bool WaitForMessages(size_t Count, int TimeoutMs = kWaitMs) {
    // Waits for at least Count, so surplus messages do not show here. Tests that demand an exact
    // number pump a little longer and then check the size.
    return RunCallsUntil(
        Pump, [&] { return Messages.size() >= Count; }, TimeoutMs);
  }

  // Members are destroyed in reverse order, so Instance goes first, while the pump and the message
  // list its callbacks use still exist. Keep Instance last.
  TCallPump Pump;
  std::vector<TArgs> Messages;
  std::unique_ptr<TPlatformAppInstance> Instance;
};

// A raw client of an instance's socket, for senders that behave unlike the program.
int ConnectRaw(const std::string& Path) {
  // Returns a connected descriptor that the caller must close, or -1 when nobody accepts
  // connections at the path.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // The address was zeroed and one byte is held back from the copy, so the path always ends in a
  // null.
  std::strncpy(a.sun_path, Path.c_str(), sizeof a.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// One send may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a closed peer show
// up as a failed assertion instead of a SIGPIPE that would end the test program.
void WriteAll(int Fd, const std::string& Bytes) {
  for (size_t sent = 0; sent < Bytes.size();) {
    const ssize_t n = send(Fd, Bytes.data() + sent, Bytes.size() - sent, MSG_NOSIGNAL);
    ASSERT_GT(n, 0);
    sent += static_cast<size_t>(n);
  }
}

// Reads the variable anew on each call, so it follows changes made by a test. It must be set at
// that moment, because a string cannot be built from a null pointer.
std::string RuntimeDir() { return std::getenv("XDG_RUNTIME_DIR"); }

}  // namespace

// Every entry is closed by CR LF, so an empty argument is a bare break and a final break adds no
// further entry. Reading also accepts a lone CR or LF.
TEST(TAppInstance, WireFormat) {
  EXPECT_EQ(HandOverBytes({"/usr/bin/pulsarin", "a b", ""}), "/usr/bin/pulsarin\r\na b\r\n\r\n");
  EXPECT_EQ(HandOverBytes({}), "");
  struct TCase {
    const char* Bytes;
    const char* Expected;  // entries joined by "|"
    size_t Count;
  } cases[] = {
      {"prog\r\na b\r\n", "prog|a b", 2},
      {"prog\na\nb", "prog|a|b", 3},        // lone LF, no final break
      {"prog\ra\r", "prog|a", 2},           // lone CR
      {"prog\r\n\r\nb\r\n", "prog||b", 3},  // an empty argument stays
      {"\r\n", "", 1},
      {"", "", 0},
      {"a\n\rb", "a||b", 3},  // LF then CR is two breaks
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Bytes);
    const TArgs args = HandOverArgs(c.Bytes);
    EXPECT_EQ(args.size(), c.Count);
    EXPECT_EQ(Join(args), c.Expected);
  }
  // An argument holding a line break arrives as two entries.
  EXPECT_EQ(HandOverArgs(HandOverBytes({"p", "two\nlines"})), (TArgs{"p", "two", "lines"}));
}

TEST(TAppInstance, IdentityIsTheMd5OfTheProgramPath) {
  EXPECT_EQ(AppInstanceId(""), "d41d8cd98f00b204e9800998ecf8427e");  // RFC 1321 test suite
  EXPECT_EQ(AppInstanceId("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_NE(AppInstanceId("/opt/Pulsarin/pulsarin"), AppInstanceId("/opt/pulsarin/pulsarin"));
  // The path comes out with symbolic links resolved, so starts through different links share one
  // identity.
  EXPECT_EQ(ProgramPath(), std::filesystem::canonical("/proc/self/exe").string());
}

TEST(TAppInstance, SecondStartOfTheSameProgramEndsAfterTheHandOver) {
  TPeerProcess first({DESKTOP_INSTANCE_PEER, "start"});
  // The second start must not run before this line appears, or it could win the lock itself.
  ASSERT_TRUE(first.WaitForOutput("primary")) << first.Output();
  // The lock is named after the program's own path.
  const std::string id = AppInstanceId(std::filesystem::canonical(DESKTOP_INSTANCE_PEER).string());
  EXPECT_TRUE(
      std::filesystem::exists(RuntimeDir() + "/AppInstance-" + AppInstanceSession() + "-" + id + ".lock"));
  std::string out;
  EXPECT_EQ(RunProgram({DESKTOP_INSTANCE_PEER, "start", "a b", "c"}, &out), 0);
  EXPECT_EQ(out, "secondary\n");
  const std::string program = std::filesystem::canonical(DESKTOP_INSTANCE_PEER).string();
  // The message starts with the program path, followed by the arguments after the peer's own
  // command word "start", which is not passed on.
  EXPECT_TRUE(first.WaitForOutput("message: " + program + "|a b|c")) << first.Output();
}

TEST(TAppInstance, RestartSwitch) {
  struct TCase {
    TArgs Args;
    bool Expected;
  } cases[] = {
      {{"/restart"}, true},  {{"-restart"}, true},   {{"file.db", "/restart"}, true},
      {{"/Restart"}, false},  // lower case only
      {{"/RESTART"}, false}, {{"--restart"}, false}, {{"restart"}, false},
      {{}, false},
  };
  // The switch counts at any position, as "file.db", "/restart" shows, but only as an exact match
  // with a single slash or dash.
  for (const TCase& c : cases) {
    SCOPED_TRACE(Join(c.Args));
    EXPECT_EQ(HasRestartSwitch(c.Args), c.Expected);
  }
}

TEST(TAppInstance, SessionNameIsSafeForAFileName) {
  // The session id is preferred, then DISPLAY, and "none" is left when all three variables are
  // unset. Colon and slash are percent-encoded, so "../x" becomes "..%2Fx" and stays a single file
  // name instead of leading out of the folder.
  TScopedEnv session("XDG_SESSION_ID", nullptr), display("DISPLAY", ":0.0"),
      wayland("WAYLAND_DISPLAY", nullptr);
  EXPECT_EQ(AppInstanceSession(), "%3A0.0");
  session.Set("c2");
  EXPECT_EQ(AppInstanceSession(), "c2");
  session.Set("../x");
  EXPECT_EQ(AppInstanceSession(), "..%2Fx");
  session.Set(nullptr);
  display.Set(nullptr);
  EXPECT_EQ(AppInstanceSession(), "none");
  TPlatformAppInstance instance("0123");
  EXPECT_EQ(instance.LockPath(), RuntimeDir() + "/AppInstance-none-0123.lock");
  EXPECT_EQ(instance.SocketPath(), RuntimeDir() + "/AppInstance-none-0123.sock");
}

TEST(TAppInstance, SecondStartHandsItsArgumentsOver) {
  const std::string id = TestId();
  TPrimary primary(id);
  ASSERT_TRUE(primary.Instance->TryAcquire());
  EXPECT_TRUE(primary.Instance->IsPrimary());
  EXPECT_TRUE(primary.Instance->HoldsLock());
  EXPECT_EQ(primary.Instance->GuardError(), "");

  // Both instances live in one process, so the lock must exclude a second holder there too; fcntl
  // record locks belong to the process and would not.
  TPlatformAppInstance second(id);
  EXPECT_FALSE(second.TryAcquire());
  EXPECT_FALSE(second.IsPrimary());
  // An empty error separates "another copy is running" from "the guard could not be set up", where
  // TryAcquire fails as well.
  EXPECT_EQ(second.GuardError(), "");
  EXPECT_TRUE(second.SendToPrimary({"/opt/pulsarin/pulsarin", "a b", "c"}));
  ASSERT_TRUE(primary.WaitForMessages(1));
  EXPECT_EQ(primary.Messages[0], (TArgs{"/opt/pulsarin/pulsarin", "a b", "c"}));

  // Another identity (another program path) is another lock.
  TPlatformAppInstance other(TestId());
  EXPECT_TRUE(other.TryAcquire());
}

TEST(TAppInstance, SlowWriterIsReadToItsEnd) {
  TPrimary primary(TestId());
  ASSERT_TRUE(primary.Instance->TryAcquire());
  std::thread writer([&] {
    const int fd = ConnectRaw(primary.Instance->SocketPath());
    ASSERT_GE(fd, 0);
    // The first part stops in the middle of an entry. The listener has to gather bytes until the
    // connection closes; delivering per read would split "first" into "fir" and "st".
    WriteAll(fd, "prog\r\nfir");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    WriteAll(fd, "st\r\nsecond\r\n");
    close(fd);
  });
  ASSERT_TRUE(primary.WaitForMessages(1));
  writer.join();
  EXPECT_EQ(primary.Messages[0], (TArgs{"prog", "first", "second"}));
}

TEST(TAppInstance, EmptyAndOversizedHandOversAreDropped) {
  TPrimary primary(TestId());
  ASSERT_TRUE(primary.Instance->TryAcquire());
  const std::string path = primary.Instance->SocketPath();
  int fd = ConnectRaw(path);  // connects and goes away without a byte
  ASSERT_GE(fd, 0);
  close(fd);
  std::thread big([&] {
    const int c = ConnectRaw(path);
    ASSERT_GE(c, 0);
    const std::string chunk(65536, 'x');
    size_t total = 0;
    // The listener stops reading at the limit and closes; the writer then sees an error.
    while (total <= TPlatformAppInstance::kHandOverMaxBytes + chunk.size()) {
      if (send(c, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0) break;
      total += chunk.size();
    }
    close(c);
  });
  big.join();
  TPlatformAppInstance second(primary.Instance->Id());
  // Sent after both bad hand-overs, this one serves as a marker: if it is the only message to
  // arrive, the others produced nothing. The extra 200 ms of pumping below gives a wrongly queued
  // message time to show up.
  ASSERT_TRUE(second.SendToPrimary({"after"}));
  ASSERT_TRUE(primary.WaitForMessages(1));
  primary.Pump.RunPending(200);
  ASSERT_EQ(primary.Messages.size(), 1u);
  EXPECT_EQ(primary.Messages[0], TArgs{"after"});
}

TEST(TAppInstance, StaleSocketAndAPrimaryStillStarting) {
  const std::string id = TestId();
  TPlatformAppInstance probe(id);
  {
    // A socket file left by a copy that was killed: bound once, never removed.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, probe.SocketPath().c_str(), sizeof a.sun_path - 1);
    // bind creates the socket file and close does not remove it, so connecting to it is refused
    // just as after a crash.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    close(fd);
  }
  ASSERT_TRUE(std::filesystem::exists(probe.SocketPath()));
  // The second start sends while nobody listens yet; the primary comes up a moment later.
  std::atomic<int> sent{-1};
  // The value -1 means the sender has not finished; it is read only after the join.
  std::thread sender([&] { sent = probe.SendToPrimary({"early"}) ? 1 : 0; });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  TPrimary primary(id);
  // Binding to an existing path fails, so the primary has to clear the leftover file before it can
  // listen.
  ASSERT_TRUE(primary.Instance->TryAcquire());
  ASSERT_TRUE(primary.WaitForMessages(1));
  sender.join();
  EXPECT_EQ(sent.load(), 1);
  EXPECT_EQ(primary.Messages[0], TArgs{"early"});
}

TEST(TAppInstance, NobodyListeningMeansSendFails) {
  TPlatformAppInstance lonely(TestId());
  // Sending keeps retrying while nobody listens, so a short time-out keeps this test quick.
  lonely.SetSendTimeoutMs(300);
  EXPECT_FALSE(lonely.SendToPrimary({"x"}));  // gives up after its time-out
}

TEST(TAppInstance, ClosingWhileAHandOverWaitsForTheGuiDoesNotHang) {
  TPrimary primary(TestId());
  ASSERT_TRUE(primary.Instance->TryAcquire());
  TPlatformAppInstance second(primary.Instance->Id());
  ASSERT_TRUE(second.SendToPrimary({"late"}));
  // Wait until the listener has queued the call, then free the instance without running the queue.
  PollUntil([&] { return primary.Pump.Pending() > 0; });
  ASSERT_EQ(primary.Pump.Pending(), 1u);
  // The listener must not wait for the queued call to run, since nothing pumps here and the
  // destructor would never return.
  primary.Instance.reset();
  // The queued call outlives the instance and must do nothing.
  EXPECT_EQ(primary.Pump.RunPending(), 1u);
  EXPECT_TRUE(primary.Messages.empty());
}

TEST(TAppInstance, MessagesWithoutAHandlerAreDropped) {
  TPrimary primary(TestId());
  primary.Instance->OnMessage = nullptr;
  ASSERT_TRUE(primary.Instance->TryAcquire());
  TPlatformAppInstance second(primary.Instance->Id());
  // Success tells the sender that the bytes were handed over, not that a handler saw them.
  ASSERT_TRUE(second.SendToPrimary({"nobody"}));
  size_t ran = 0;
  // The count is kept from the first run that did something, which shows that the call was queued
  // and run even without a handler.
  PollUntil([&] { return (ran = primary.Pump.RunPending(50)) > 0; });
  EXPECT_EQ(ran, 1u);
  EXPECT_TRUE(primary.Messages.empty());
}

TEST(TAppInstance, NoPrivateRuntimeFolderRunsUnguardedAndSaysWhy) {
  TTempDir dir;
  const std::string file = dir.File("plain-file");
  WriteFileText(file, "x");
  const std::string open = dir.File("open");
  std::filesystem::create_directory(open);
  // The mode is set explicitly because the one given by create_directory depends on the umask.
  // 0755 lets others read the folder, so it is refused, while 0700 below passes that check and
  // leaves the lock file as the only obstacle.
  chmod(open.c_str(), 0755);
  const std::string blocked = dir.File("blocked");
  std::filesystem::create_directory(blocked);
  chmod(blocked.c_str(), 0700);
  struct TCase {
    const char* Runtime;  // null: unset
    std::string Expected;
  } cases[] = {
      {nullptr, "XDG_RUNTIME_DIR is not set"},
      {"", "XDG_RUNTIME_DIR is not set"},
      {"/nonexistent/pulsarin", "/nonexistent/pulsarin: No such file or directory"},
      {file.c_str(), file + " is not a folder"},
      {open.c_str(), open + " is not a private folder of this user"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Expected);
    TScopedEnv runtime("XDG_RUNTIME_DIR", c.Runtime);
    TPlatformAppInstance instance(TestId());
    EXPECT_FALSE(instance.TryAcquire());
    // A failed guard must not stop the program: the copy counts as primary without holding the
    // lock. IsPrimary alone therefore does not prove that the lock is held.
    EXPECT_TRUE(instance.IsPrimary());  // the program starts all the same
    EXPECT_FALSE(instance.HoldsLock());
    EXPECT_EQ(instance.GuardError(), c.Expected);
    EXPECT_NE(instance.GuardErrorText().find(c.Expected), std::string::npos);
  }
  // A lock file that cannot be opened (here a folder stands in its place).
  TScopedEnv runtime("XDG_RUNTIME_DIR", blocked);
  TPlatformAppInstance instance(TestId());
  std::filesystem::create_directory(instance.LockPath());
  EXPECT_FALSE(instance.TryAcquire());
  EXPECT_TRUE(instance.IsPrimary());
  EXPECT_EQ(instance.GuardError(), instance.LockPath() + ": Is a directory");
  // A running copy is no guard error.
  TPlatformAppInstance guarded(TestId());
  EXPECT_EQ(guarded.GuardErrorText(), "");
}

TEST(TAppInstance, RestartWaitsForTheHolderToEnd) {
  const std::string id = TestId();
  TPeerProcess holder({DESKTOP_INSTANCE_PEER, "hold", id});
  ASSERT_TRUE(holder.WaitForOutput("primary")) << holder.Output();

  TPrimary restarted(id);
  // Returns without waiting for the lock, so for a while the copy is primary but HoldsLock is
  // false. The check after 200 ms shows that it does not take the lock while the holder lives.
  restarted.Instance->StartLockAcquire();
  EXPECT_TRUE(restarted.Instance->IsPrimary());  // its GUI runs at once
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(restarted.Instance->HoldsLock());

  // SIGKILL leaves the holder no chance to clean up. The kernel frees its lock when it ends, but
  // its socket file stays behind.
  kill(holder.Pid(), SIGKILL);
  const auto killed = TClock::now();
  holder.Stop();
  while (!restarted.Instance->HoldsLock() && TClock::now() - killed < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(restarted.Instance->HoldsLock());
  std::printf("the restarted copy took the lock %lld ms after the holder was killed\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - killed).count()));
  // The killed holder's socket file was stale; the new holder receives hand-overs.
  EXPECT_EQ(RunProgram({DESKTOP_INSTANCE_PEER, "send", id, "after restart"}), 0);
  ASSERT_TRUE(restarted.WaitForMessages(1));
  EXPECT_EQ(restarted.Messages[0], (TArgs{"peer", "after restart"}));
}

TEST(TAppInstance, TwentySecondStartsAtOnceAreAllHandedOver) {
  const std::string id = TestId();
  TPrimary primary(id);
  ASSERT_TRUE(primary.Instance->TryAcquire());
  std::vector<std::unique_ptr<TPeerProcess>> senders;
  // The senders start without waiting for each other, so their connections overlap and the order
  // of arrival is open. That is why the texts go into a set: 20 different ones mean that none was
  // lost.
  for (int i = 0; i < 20; ++i)
    senders.push_back(std::make_unique<TPeerProcess>(
        std::vector<std::string>{DESKTOP_INSTANCE_PEER, "send", id, "start " + std::to_string(i)}));
  ASSERT_TRUE(primary.WaitForMessages(20)) << primary.Messages.size() << " arrived";
  std::set<std::string> seen;
  for (const TArgs& m : primary.Messages) {
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0], "peer");
    seen.insert(m[1]);
  }
  EXPECT_EQ(seen.size(), 20u);
  for (auto& s : senders) {
    const int status = s->WaitForExit();
    ASSERT_NE(status, -1) << "a sender did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << s->Output();
  }
}

TEST(TAppInstance, PeersOfAnotherUserAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  TPrimary primary(TestId());
  ASSERT_TRUE(primary.Instance->TryAcquire());
  // Let another user reach the socket, as careless folders would.
  const std::string home = std::getenv("HOME");
  // Opens folders and socket to everyone, so file modes cannot be what stops the other user; the
  // refusal has to come from the listener's check of its peer.
  chmod(home.c_str(), 0711);
  chmod(RuntimeDir().c_str(), 0711);
  chmod(primary.Instance->SocketPath().c_str(), 0777);
  const pid_t child = fork();
  // The child leaves through _exit, so it runs neither the destructors nor the rest of the test
  // program copied by fork.
  if (child == 0) {
    // The group has to change first, since a process that has given up root may no longer change
    // it. Codes 10 and 11 tell a failed switch of user from a failed connection.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    const int fd = ConnectRaw(primary.Instance->SocketPath());
    if (fd < 0) _exit(11);
    // The listener may already have closed the connection (it refuses the peer at once), so the send may
    // fail: either way nothing may arrive.
    const char msg[] = "intruder\r\n";
    [[maybe_unused]] const ssize_t sent = send(fd, msg, sizeof msg - 1, MSG_NOSIGNAL);
    close(fd);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // The private modes come back before the first assertion that could leave the test early.
  chmod(RuntimeDir().c_str(), 0700);
  chmod(home.c_str(), 0700);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  TPlatformAppInstance second(primary.Instance->Id());
  ASSERT_TRUE(second.SendToPrimary({"same user"}));
  ASSERT_TRUE(primary.WaitForMessages(1));
  primary.Pump.RunPending(200);
  ASSERT_EQ(primary.Messages.size(), 1u);
  EXPECT_EQ(primary.Messages[0], TArgs{"same user"});
}

TEST(TAppInstance, ChildProcessesInheritNeitherLockNorSocket) {
  TPrimary primary(TestId());
  ASSERT_TRUE(primary.Instance->TryAcquire());
  std::string out;
  // ls lists its own open descriptors with their targets, so a lock or listening socket that was
  // not closed on exec would appear in its output. The search for "socket:" matches any inherited
  // socket.
  ASSERT_EQ(RunProgram({"ls", "-l", "/proc/self/fd/"}, &out), 0);
  EXPECT_EQ(out.find(primary.Instance->LockPath()), std::string::npos) << out;
  EXPECT_EQ(out.find("socket:"), std::string::npos) << out;
}
