// Other programs started with an argument vector.
#include "desktop/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

// Turns a program name into an executable path, launches it through posix_spawn and collects its
// exit with waitpid. A pid from SpawnProgram stays a zombie after its exit until it is waited for,
// so the caller passes it on to WaitExit or ReapInBackground. WaitExit polls, and hands a child
// that outlasts its timeout to ReapInBackground, so nobody may wait for that pid again.
extern char** environ;

std::string FindProgram(const std::string& Name) {
  if (Name.empty()) return {};
  auto executable = [](const std::string& P) {
    struct stat st {};
    return stat(P.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(P.c_str(), X_OK) == 0;
  };
  if (Name.find('/') != std::string::npos) return executable(Name) ? Name : std::string();
  const char* path = std::getenv("PATH");
  const std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    const size_t end = dirs.find(':', start);
    std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Empty and relative entries are skipped, so the working directory never supplies a program:
    // with ":bin:/usr/bin" only /usr/bin is searched.
    if (!dir.empty() && dir[0] == '/') {
      const std::string candidate = dir + "/" + Name;
      if (executable(candidate)) return candidate;
    }
    if (end == std::string::npos) return {};
    start = end + 1;
  }
}

pid_t SpawnProgram(const std::vector<std::string>& Argv, const TSpawnOptions& Options) {
  if (Argv.empty()) {
    errno = EINVAL;
    return -1;
  }
  // Options.Path only chooses the file to run; the child still sees Argv[0] as its name.
  const std::string path = Options.Path.empty() ? FindProgram(Argv[0]) : Options.Path;
  if (path.empty()) {
    errno = ENOENT;
    return -1;
  }
  std::vector<char*> argv;
  // The pointers borrow the strings of Argv, which must stay unchanged until posix_spawn returns.
  for (const std::string& a : Argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (Options.NullStdin) posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A blocked signal mask and ignored signals survive exec, so both are reset: the child starts
  // with nothing blocked and default handling.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (Options.NewSession) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attr, flags);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  std::vector<char*> envp;
  if (Options.Environment) {
    for (const std::string& e : *Options.Environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }
  pid_t pid = -1;
  const int rc =
      posix_spawn(&pid, path.c_str(), &fa, &attr, argv.data(), Options.Environment ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    // posix_spawn returns its error code; it is put into errno last, after the cleanup calls.
    errno = rc;
    return -1;
  }
  return pid;
}

void ReapInBackground(pid_t Pid) {
  if (Pid <= 0) return;
  std::thread([Pid] {
    int status = 0;
    while (waitpid(Pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

bool WaitExit(pid_t Pid, int TimeoutMs, int& Status) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  for (;;) {
    // Polling comes before the deadline test, so a TimeoutMs of 0 still notices a child that has
    // already ended.
    const pid_t r = waitpid(Pid, &Status, WNOHANG);
    if (r == Pid) return true;
    if (r < 0 && errno != EINTR) {
      // Someone else collected it (a SIGCHLD handler that reaps everything): the exit status is lost.
      Status = 0;
      return true;
    }
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ReapInBackground(Pid);
  return false;
}

std::string PathArgument(const std::string& Path) {
  return !Path.empty() && Path[0] == '-' ? "./" + Path : Path;
}
