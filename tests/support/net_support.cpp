// Loopback ports, peers and network namespaces.
#include "tests/support/net_support.h"

#include "tests/support/emulation.h"
#include "tests/support/temp_dir.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// Gives network tests their surroundings: free ports, helper processes, network namespaces and
// failing connects. Programs start through posix_spawnp, either as a long-lived TPeerProcess with
// a log file or through RunProgram, which waits and collects the output. The namespace code drives
// the ip tool through RunProgram, after CanUseNetNamespaces has probed once whether that works. A
// namespace can then be used by a child process through Command or Exec, or by a thread through
// RunInside or TInsideNamespace. RunWithConnectFailing instead forks, so its system call filter
// stays out of the calling process.
extern char** environ;

namespace {

bool Bindable(int Family, uint16_t Port) {
  const int s = socket(Family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  int one = 1;
  // Lets a port whose old connections linger in TIME_WAIT count as free.
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  bool ok;
  if (Family == AF_INET) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(Port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  } else {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(Port);
    a.sin6_addr = in6addr_loopback;
    ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  close(s);
  return ok;
}

// The process id separates test programs running at the same time, the counter separates uses
// within one: 1234_0, then 1234_1.
std::string UniqueSuffix() {
  static std::atomic<int> counter{0};
  return std::to_string(getpid()) + "_" + std::to_string(counter++);
}

// The result points into Argv's strings, so Argv must outlive it and stay unchanged. The closing
// null is what the spawn calls need to find the end.
std::vector<char*> CArgv(const std::vector<std::string>& Argv) {
  std::vector<char*> v;
  for (const std::string& a : Argv) v.push_back(const_cast<char*>(a.c_str()));
  v.push_back(nullptr);
  return v;
}

}  // namespace

// The kernel picks an IPv4 port, and the same number is then tried on ::1 if that exists, so one
// port serves both families. Nothing holds the port after the return, so the caller should bind it
// soon.
uint16_t FreeLoopbackPort() {
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) break;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    uint16_t port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
    close(s);
    if (port != 0 && (!HaveIPv6Loopback() || Bindable(AF_INET6, port))) return port;
  }
  throw std::runtime_error("no free loopback port");
}

bool HaveIPv6Loopback() {
  // Probed once per process. Binding ::1 also catches systems that create IPv6 sockets but have no
  // loopback address.
  static const bool have = [] {
    const int s = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    const bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
  }();
  return have;
}

// Searches fixed directories rather than PATH and returns an empty string when none has an
// executable of that name.
std::string SystemTool(const std::string& Name) {
  for (const char* dir : {"/usr/bin/", "/usr/sbin/", "/bin/", "/sbin/"}) {
    const std::string p = dir + Name;
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return {};
}

// Standard error goes to a log file that Output reads; standard output joins it unless PipeStdout
// sends it to ReadLine. Without KeepStdin the peer reads from /dev/null. Throws when the log, a
// pipe or the process cannot be created.
TPeerProcess::TPeerProcess(std::vector<std::string> Argv, std::map<std::string, std::string> Env,
                           bool KeepStdin, bool PipeStdout) {
  static TTempDir logs("pulsarin-peers");
  static std::atomic<int> n{0};
  LogPath_ = logs.File("peer" + std::to_string(n++) + ".log");
  const int logFd = open(LogPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (logFd < 0) throw std::runtime_error("cannot create " + LogPath_);
  int pipeFds[2] = {-1, -1};
  // Close-on-exec keeps the original pipe ends out of the child, while the copies made by dup2
  // stay open. Otherwise the child would hold the write end of its own input and never see it end.
  if (KeepStdin && pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  int outFds[2] = {-1, -1};
  if (PipeStdout && pipe2(outFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (KeepStdin)
    posix_spawn_file_actions_adddup2(&fa, pipeFds[0], 0);
  else
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, PipeStdout ? outFds[1] : logFd, 1);
  posix_spawn_file_actions_adddup2(&fa, logFd, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A process group of its own, so that Stop reaches the peer's children too.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  // 0 makes the child's own process id the group id, which is why Stop can signal -Pid_.
  posix_spawnattr_setpgroup(&attr, 0);
  // Signals blocked in the calling thread would otherwise stay blocked in the peer, SIGTERM among
  // them.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);

  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    const std::string key = entry.substr(0, entry.find('='));
    // Inherited entries that Env overrides are dropped, so no name appears twice: with LANG=C in
    // Env, the old LANG goes and the new one is added below.
    if (!Env.count(key)) envStore.push_back(entry);
  }
  for (const auto& [k, v] : Env) envStore.push_back(k + "=" + v);
  // Comes before CArgv, which keeps pointers into the final strings.
  Argv = WithEmulator(std::move(Argv));
  auto argv = CArgv(Argv);
  auto envp = CArgv(envStore);
  const int rc = posix_spawnp(&Pid_, Argv[0].c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  close(logFd);
  if (KeepStdin) {
    close(pipeFds[0]);
    StdinFd_ = pipeFds[1];
  }
  if (PipeStdout) {
    // While the parent held this write end, ReadLine would never see the end of the peer's output.
    close(outFds[1]);
    StdoutFd_ = outFds[0];
  }
  // posix_spawnp returns the error number itself. The pipe ends are closed by hand because the
  // destructor does not run for an object whose constructor throws.
  if (rc != 0) {
    Pid_ = -1;
    if (StdinFd_ >= 0) close(StdinFd_);
    if (StdoutFd_ >= 0) close(StdoutFd_);
    throw std::runtime_error("cannot start " + Argv[0] + ": " + std::strerror(rc));
  }
}

TPeerProcess::~TPeerProcess() { Stop(); }

// Also collects the exit status of a peer that has ended. That works once per process, so Reaped_
// records it and Status_ keeps the raw wait status for Stop.
bool TPeerProcess::Running() {
  if (Pid_ < 0 || Reaped_) return false;
  int status = 0;
  const pid_t r = waitpid(Pid_, &status, WNOHANG);
  if (r == Pid_) {
    Reaped_ = true;
    Status_ = status;
    return false;
  }
  return true;
}

// Stop runs in both cases, so a peer that outlasts the timeout is ended too, and -1 is returned
// for it. Otherwise the result is the raw wait status: exit code 3 arrives as 768 and needs
// WEXITSTATUS. The peer's input stays open during the wait, so one that reads until end of input
// does not finish by itself.
int TPeerProcess::WaitForExit(int TimeoutMs) {
  const bool ended = PollUntil([&] { return !Running(); }, TimeoutMs, 20);
  const int status = Stop();
  return ended ? status : -1;
}

// Closes the pipes, sends SIGTERM to the group, waits about two seconds (100 times 20 ms) and then
// uses SIGKILL. Calling it again is harmless and returns the stored status. A reaped peer is not
// signalled, since its process id may already belong to another process.
int TPeerProcess::Stop() {
  if (StdinFd_ >= 0) {
    close(StdinFd_);
    StdinFd_ = -1;
  }
  if (StdoutFd_ >= 0) {
    close(StdoutFd_);
    StdoutFd_ = -1;
  }
  if (Pid_ < 0) return -1;
  if (!Reaped_) {
    kill(-Pid_, SIGTERM);
    for (int i = 0; i < 100 && Running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!Reaped_) {
      kill(-Pid_, SIGKILL);
      int status = 0;
      if (waitpid(Pid_, &status, 0) == Pid_) Status_ = status;
      Reaped_ = true;
    }
  }
  return Status_;
}

// Makes a real connection and closes it at once, so the peer sees one extra client. Host must be a
// numeric address, as inet_pton does not resolve names; a colon selects IPv6. Gives up early when
// the peer ends.
bool TPeerProcess::WaitForPort(const std::string& Host, uint16_t Port, int TimeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  const bool v6 = Host.find(':') != std::string::npos;
  while (std::chrono::steady_clock::now() < until) {
    if (!Running()) return false;
    const int s = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool ok = false;
    if (v6) {
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_port = htons(Port);
      inet_pton(AF_INET6, Host.c_str(), &a.sin6_addr);
      ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    } else {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(Port);
      inet_pton(AF_INET, Host.c_str(), &a.sin_addr);
      ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    close(s);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Searches the whole log from its start, so text written before the call matches too. With
// PipeStdout the log holds only standard error.
bool TPeerProcess::WaitForOutput(const std::string& Text, int TimeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (std::chrono::steady_clock::now() < until) {
    if (Output().find(Text) != std::string::npos) return true;
    // Reads once more, because the peer may have written the text between the search above and its
    // exit.
    if (!Running()) return Output().find(Text) != std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Returns false without KeepStdin and after Stop. It blocks while the pipe is full and the peer
// does not read.
bool TPeerProcess::WriteStdin(const std::string& Text) {
  if (StdinFd_ < 0) return false;
  size_t done = 0;
  while (done < Text.size()) {
    const ssize_t n = write(StdinFd_, Text.data() + done, Text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Bytes past the line end stay in StdoutBuffer_ for the next call: "ok\r\nne" yields "ok" and
// leaves "ne". Buffered lines are handed out before the descriptor is checked, so they can still
// be read after Stop. Trailing text without a newline is not returned.
bool TPeerProcess::ReadLine(std::string& Line, int TimeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  for (;;) {
    const size_t end = StdoutBuffer_.find('\n');
    if (end != std::string::npos) {
      Line = StdoutBuffer_.substr(0, end);
      if (!Line.empty() && Line.back() == '\r') Line.pop_back();
      StdoutBuffer_.erase(0, end + 1);
      return true;
    }
    if (StdoutFd_ < 0) return false;
    // Recomputed in each round, so that output arriving in pieces cannot stretch the total
    // timeout.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
            .count();
    if (left <= 0) return false;
    pollfd p{StdoutFd_, POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char buf[4096];
    const ssize_t n = read(StdoutFd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // the child closed its output
    StdoutBuffer_.append(buf, static_cast<size_t>(n));
  }
}

std::string TPeerProcess::Output() const {
  std::ifstream in(LogPath_, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Returns the exit code, or -1 when the program could not start or was ended by a signal. Both
// output streams share one pipe, so their text arrives interleaved.
int RunProgram(const std::vector<std::string>& Argv, std::string* Output) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, out[1], 2);
  const std::vector<std::string> run = WithEmulator(Argv);
  auto argv = CArgv(run);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, run[0].c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // Must precede the loop: with the parent's write end open, read would never report the end.
  // After a failed start no writer is left, so the loop ends at once.
  close(out[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  // Drained before waitpid, since a child blocked on a full pipe would never exit.
  while ((n = read(out[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  if (Output) *Output = text;
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool CanUseNetNamespaces(std::string& Why) {
  static int state = -1;  // -1 unknown, 0 no, 1 yes
  static std::string reason;
  if (state < 0) {
    if (geteuid() != 0) {
      state = 0;
      reason = "network namespaces need root";
    } else if (SystemTool("ip").empty()) {
      state = 0;
      reason = "the ip program (iproute2) is not installed";
    } else {
      // Being root is not enough, for example in a restricted container, so a namespace is really
      // created and then removed. The answer is cached for the rest of the process.
      const std::string name = "pulsarin_probe_" + UniqueSuffix();
      std::string out;
      if (RunProgram({"ip", "netns", "add", name}, &out) != 0) {
        state = 0;
        reason = "the kernel refused a network namespace: " + out;
      } else {
        RunProgram({"ip", "netns", "del", name});
        state = 1;
      }
    }
  }
  Why = reason;
  return state == 1;
}

// Does not throw when namespaces are unavailable; Ok_ stays false and Error_ says why.
TNetNamespace::TNetNamespace() : Name_("pulsarin_" + UniqueSuffix()) {
  if (!CanUseNetNamespaces(Error_)) return;
  std::string out;
  if (RunProgram({"ip", "netns", "add", Name_}, &out) != 0) {
    Error_ = "ip netns add failed: " + out;
    return;
  }
  Ok_ = true;
  Ip({"link", "set", "lo", "up"});
}

TNetNamespace::~TNetNamespace() {
  if (Ok_) RunProgram({"ip", "netns", "del", Name_});
}

bool TNetNamespace::Ip(const std::vector<std::string>& Args) {
  // With -n, ip itself acts inside the namespace, so no shell or exec step is needed.
  std::vector<std::string> argv = {"ip", "-n", Name_};
  argv.insert(argv.end(), Args.begin(), Args.end());
  std::string out;
  if (RunProgram(argv, &out) != 0) {
    Error_ = "ip";
    for (const auto& a : Args) Error_ += " " + a;
    Error_ += ": " + out;
    return false;
  }
  return true;
}

// Only builds the command line, so the result can go to a TPeerProcess as well as to RunProgram.
std::vector<std::string> TNetNamespace::Command(const std::vector<std::string>& Argv) const {
  std::vector<std::string> argv = {"ip", "netns", "exec", Name_};
  argv.insert(argv.end(), Argv.begin(), Argv.end());
  return argv;
}

int TNetNamespace::Exec(const std::vector<std::string>& Argv, std::string* Output) {
  // The emulator has to wrap the inner program, the one ip starts inside the namespace. RunProgram
  // applies it separately to the outer ip command.
  return RunProgram(Command(WithEmulator(Argv)), Output);
}

bool TNetNamespace::Sysctl(const std::string& Key, const std::string& Value) {
  std::string out;
  if (Exec({"sysctl", "-q", "-w", Key + "=" + Value}, &out) != 0) {
    Error_ = "sysctl " + Key + ": " + out;
    return false;
  }
  return true;
}

// Exec does not record failures, so Error() stays as it was even when sysctl rejects a key.
void TNetNamespace::SendIcmpErrorsUnlimited() {
  // An empty rate mask exempts every type from both limits; a kernel that lacks one of the keys still gets
  // the others.
  Exec({"sysctl", "-q", "-w", "net.ipv4.icmp_ratelimit=0", "net.ipv6.icmp.ratelimit=0",
        "net.ipv4.icmp_ratemask=0", "net.ipv6.icmp.ratemask="});
}

// setns moves only the calling thread, so Fn runs on a fresh one that ends afterwards, and the
// caller's namespace never changes. The call blocks until Fn is done. Sockets created in Fn keep
// belonging to the namespace, even when another thread uses them later.
void TNetNamespace::RunInside(const std::function<void()>& Fn) {
  std::exception_ptr failure;
  std::thread t([&] {
    try {
      const std::string path = "/var/run/netns/" + Name_;
      const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) throw std::runtime_error("cannot open " + path);
      const int rc = setns(fd, CLONE_NEWNET);
      close(fd);
      if (rc != 0) throw std::runtime_error(std::string("setns failed: ") + std::strerror(errno));
      Fn();
    } catch (...) {
      // An exception leaving a thread's function would terminate the process, so it is carried
      // over and rethrown after the join.
      failure = std::current_exception();
    }
  });
  t.join();
  if (failure) std::rethrow_exception(failure);
}

// Moves the current thread itself, for code that cannot be handed over as a function. The object
// must be destroyed on the same thread, since the destructor's setns acts on whichever thread runs
// it.
TInsideNamespace::TInsideNamespace(TNetNamespace& Ns) {
  // thread-self rather than self, because self would name the main thread's namespace.
  Own_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (Own_ < 0) {
    Error_ = std::string("cannot open the thread's namespace: ") + std::strerror(errno);
    return;
  }
  const std::string path = "/var/run/netns/" + Ns.Name();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Error_ = "cannot open " + path;
    return;
  }
  const int rc = setns(fd, CLONE_NEWNET);
  // Saved before close, which may overwrite errno.
  const int err = errno;
  close(fd);
  if (rc != 0) {
    Error_ = std::string("setns failed: ") + std::strerror(err);
    return;
  }
  Ok_ = true;
}

TInsideNamespace::~TInsideNamespace() {
  if (Ok_ && setns(Own_, CLONE_NEWNET) != 0) std::abort();  // the thread must not stay in a namespace
  // Own_ may be open although entering failed, so it is closed independently of Ok_.
  if (Own_ >= 0) close(Own_);
}

// Creates a veth pair with one end directly in each namespace, then sets addresses and brings both
// ends up. Stops at the first failure of an ip command and leaves the earlier steps in place; the
// pair disappears when either namespace is deleted.
bool ConnectNamespaces(TNetNamespace& A, const std::string& IfA, const std::vector<std::string>& AddrsA,
                       TNetNamespace& B, const std::string& IfB, const std::vector<std::string>& AddrsB,
                       std::string& Error) {
  std::string out;
  if (RunProgram({"ip", "link", "add", IfA, "netns", A.Name(), "type", "veth", "peer", "name", IfB, "netns",
                  B.Name()},
                 &out) != 0) {
    Error = "ip link add veth failed: " + out;
    return false;
  }
  struct TSide {
    TNetNamespace& Ns;
    const std::string& If;
    const std::vector<std::string>& Addrs;
  };
  for (TSide side : {TSide{A, IfA, AddrsA}, TSide{B, IfB, AddrsB}}) {
    side.Ns.Sysctl("net.ipv6.conf." + side.If + ".accept_dad", "0");
    // The kernel applies the larger of the interface's value and the "all" value, so both have to
    // be 0.
    side.Ns.Sysctl("net.ipv6.conf.all.accept_dad", "0");
    for (const std::string& addr : side.Addrs) {
      std::vector<std::string> args = {"addr", "add", addr, "dev", side.If};
      // Duplicate address detection would leave an IPv6 address tentative for a while, and binding
      // to it would fail. IPv4 addresses, recognised by having no colon, do not take the flag.
      if (addr.find(':') != std::string::npos) args.push_back("nodad");
      if (!side.Ns.Ip(args)) {
        Error = side.Ns.Error();
        return false;
      }
    }
    if (!side.Ns.Ip({"link", "set", side.If, "up"})) {
      Error = side.Ns.Error();
      return false;
    }
  }
  // The kernel reports a new link's carrier a moment after it is set up; wait until both ends are up, so
  // that routes and packets of the caller do not race it.
  for (TSide side : {TSide{A, IfA, AddrsA}, TSide{B, IfB, AddrsB}}) {
    std::string out;
    // Up to 300 rounds with 10 ms pauses, so at least three seconds per end before giving up.
    for (int i = 0; i < 300; ++i) {
      out.clear();
      RunProgram({"ip", "-n", side.Ns.Name(), "link", "show", "dev", side.If}, &out);
      if (out.find("state UP") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (out.find("state UP") == std::string::npos) {
      Error = side.If + " did not come up: " + out;
      return false;
    }
  }
  return true;
}

// Runs Body in a forked child where connect fails with Errno, and returns its result as an exit
// code. Changes that Body makes to memory are lost to the caller. Only the low 8 bits survive, so
// 256 arrives as 0. Body should stay within 0 to 251: 252 means the child was killed, 253 that
// Body threw, and 255 is turned into -1 for a failed setup. Other architectures return -1 without
// running Body.
int RunWithConnectFailing(int Errno, const std::function<int()>& Body) {
#if defined(__x86_64__)
  constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
  return -1;
#endif
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // The architecture is tested first because system call numbers differ between architectures.
    // The jump offsets count instructions: a wrong architecture skips 3 and a call other than
    // connect skips 1, both landing on the final ALLOW. Inserting an instruction means adjusting
    // them.
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_connect, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<uint32_t>(Errno) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    // The kernel demands no_new_privs before an unprivileged process may install a filter, so the
    // order matters.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
      _exit(255);
    // The filter is in place when a connect fails as asked.
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(9);
    if (probe < 0 || connect(probe, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 || errno != Errno)
      _exit(255);
    close(probe);
    int result = 254;
    try {
      result = Body();
    } catch (...) {
      result = 253;
    }
    // Skips exit handlers and the flushing of stdio buffers inherited from the parent, which could
    // otherwise print twice. Body has to flush its own stdio output.
    _exit(result & 0xFF);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  if (!WIFEXITED(status)) return 252;
  return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}
