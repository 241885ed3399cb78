// Loopback ports, child-process peers and network namespaces for tests.
#pragma once

#include "tests/support/display.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// A TCP port that was free on 127.0.0.1 and ::1 a moment ago (bound and released at once).
uint16_t FreeLoopbackPort();

// True when ::1 can be bound on this machine (some sandboxes have no IPv6).
bool HaveIPv6Loopback();

// A child process started with an argument vector (never a shell), its output sent to a log file. The
// destructor stops it: SIGTERM to its process group, SIGKILL after a short grace, then reaps it.
class TPeerProcess {
 public:
  // Argv[0] is the program (searched in PATH). Env entries are added to the environment. Stdin stays open as
  // a pipe when KeepStdin is set, for peers that read commands (openssl s_server). With PipeStdout the
  // peer's standard output comes through a pipe that ReadLine reads (its standard error still goes to the
  // log), for peers that answer commands line by line.
  TPeerProcess(std::vector<std::string> Argv, std::map<std::string, std::string> Env = {},
               bool KeepStdin = false, bool PipeStdout = false);
  ~TPeerProcess();
  TPeerProcess(const TPeerProcess&) = delete;
  TPeerProcess& operator=(const TPeerProcess&) = delete;

  // Waits until Host:Port accepts TCP connections; false after TimeoutMs or when the process has exited.
  bool WaitForPort(const std::string& Host, uint16_t Port, int TimeoutMs = kWaitMs);
  // Waits until the log holds Text; false after TimeoutMs or when the process has exited.
  bool WaitForOutput(const std::string& Text, int TimeoutMs = kWaitMs);
  // Writes to the child's standard input (KeepStdin only).
  bool WriteStdin(const std::string& Text);
  // Reads the next line of the child's standard output, without its line end (PipeStdout only); false when
  // no whole line came within TimeoutMs or the child closed its output first.
  bool ReadLine(std::string& Line, int TimeoutMs = kWaitMs);
  bool Running();
  // Stops the process now; returns its exit status as waitpid gives it (-1 when unknown).
  int Stop();
  // Waits up to TimeoutMs for the process to end by itself; its exit status as waitpid gives it, or -1 when
  // it had not ended (it is stopped then).
  int WaitForExit(int TimeoutMs = kWaitMs);
  // Everything the process wrote to stdout and stderr so far.
  std::string Output() const;
  pid_t Pid() const { return Pid_; }

 private:
  pid_t Pid_ = -1;
  int StdinFd_ = -1;
  int StdoutFd_ = -1;
  std::string StdoutBuffer_;
  std::string LogPath_;
  int Status_ = -1;
  bool Reaped_ = false;
};

// The path of a Debian system program that tests use as a peer or a reference (/usr/bin/python3 rather
// than any other python on PATH, /usr/bin/convert rather than a stand-in); empty when it is not installed.
std::string SystemTool(const std::string& Name);

// Runs a program with an argument vector, waits for it and returns its exit status (-1 if it could not run);
// Output receives stdout and stderr when given.
int RunProgram(const std::vector<std::string>& Argv, std::string* Output = nullptr);

// A network namespace made for one test and deleted with it. Names are unique per process.
class TNetNamespace {
 public:
  TNetNamespace();
  ~TNetNamespace();
  TNetNamespace(const TNetNamespace&) = delete;
  TNetNamespace& operator=(const TNetNamespace&) = delete;

  // False (with the reason in Error) when the kernel or the sandbox refuses namespaces; tests then skip.
  bool Ok() const { return Ok_; }
  const std::string& Error() const { return Error_; }
  const std::string& Name() const { return Name_; }

  // Runs "ip ARGS..." inside the namespace; false with the output in Error on failure.
  bool Ip(const std::vector<std::string>& Args);
  // Argv as a command that runs inside the namespace (ip netns exec NAME ARGV...), for a program the test
  // starts and talks to itself.
  std::vector<std::string> Command(const std::vector<std::string>& Argv) const;
  // Runs any program inside the namespace (ip netns exec); returns its exit status.
  int Exec(const std::vector<std::string>& Argv, std::string* Output = nullptr);
  // Writes a sysctl value inside the namespace (e.g. "net.ipv4.icmp_echo_ignore_all", "1").
  bool Sysctl(const std::string& Key, const std::string& Value);
  // Lets this namespace send every ICMP error at once, however many a test asks for: no per-peer limit and
  // no share of the kernel's overall budget, which older kernels keep for the whole machine (so that tests
  // running beside this one could use it up).
  void SendIcmpErrorsUnlimited();
  // Runs Fn on a new thread that has entered this namespace, and waits for it.
  void RunInside(const std::function<void()>& Fn);

 private:
  std::string Name_;
  bool Ok_ = false;
  std::string Error_;
};

// Puts the calling thread into a namespace for a scope and back into its own afterwards. Threads the caller
// starts meanwhile are born inside the namespace and stay there: a test's GUI thread enters one for a moment
// so that the worker threads an object starts (ping threads, a route tracer) send their packets from it.
class TInsideNamespace {
 public:
  explicit TInsideNamespace(TNetNamespace& Ns);
  ~TInsideNamespace();
  TInsideNamespace(const TInsideNamespace&) = delete;
  TInsideNamespace& operator=(const TInsideNamespace&) = delete;
  // False (with the reason in Error) when the thread could not enter.
  bool Ok() const { return Ok_; }
  const std::string& Error() const { return Error_; }

 private:
  int Own_ = -1;
  bool Ok_ = false;
  std::string Error_;
};

// Connects namespace A and B by a veth pair, names the ends, brings them up and gives them addresses
// ("10.200.1.1/24", "fd00:1::1/64", ...); IPv6 duplicate address detection is turned off on both ends.
// False with the reason in Error on failure.
bool ConnectNamespaces(TNetNamespace& A, const std::string& IfA, const std::vector<std::string>& AddrsA,
                       TNetNamespace& B, const std::string& IfB, const std::vector<std::string>& AddrsB,
                       std::string& Error);

// True when this process may create network namespaces (root, and the sandbox allows it); the reason in
// Why when not.
bool CanUseNetNamespaces(std::string& Why);

// Runs Body in a forked child in which every connect() fails with Errno before it reaches the network (a
// seccomp filter on the system call), for the errors a test cannot provoke from a real peer. Returns Body's
// result (0 to 251) as the child's exit code, or -1 when the filter could not be installed (no seccomp,
// as under user-mode emulation); the caller then skips.
int RunWithConnectFailing(int Errno, const std::function<int()>& Body);
