// Starting other programs (openers, sound players, the user's alert program, the program itself) with an
// argument vector.
//
// Never through a shell: arguments reach the program exactly as given. Children get no descriptor of ours
// beyond standard input, output and error, so that a lock or socket of this process never outlives it in a
// helper.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The absolute path of an executable named Name found in $PATH (Name itself when it holds a "/" and is
// executable); empty when there is none.
std::string FindProgram(const std::string& Name);

struct TSpawnOptions {
  // The path of the program to run; empty: Argv[0] looked up in $PATH.
  std::string Path;
  // Start the child in a session of its own (it is not ended with this process's terminal or group).
  bool NewSession = false;
  // Standard input from /dev/null rather than ours.
  bool NullStdin = true;
  // The child's environment as NAME=VALUE entries; null: this process's environment.
  const std::vector<std::string>* Environment = nullptr;
};

// Starts Argv; the child's pid, or -1 with errno set. The child's exit is not collected: call Reap or
// WaitExit.
pid_t SpawnProgram(const std::vector<std::string>& Argv, const TSpawnOptions& Options = {});

// Collects the child's exit on a background thread, so that it leaves no zombie.
void ReapInBackground(pid_t Pid);

// Waits up to TimeoutMs for the child to end: true with its exit status (as waitpid gives it) when it ended;
// false when it still runs (it is then reaped in the background).
bool WaitExit(pid_t Pid, int TimeoutMs, int& Status);

// A path as an argument to a program that reads options: one that starts with "-" gets "./" in front, so
// that it cannot be taken for an option.
std::string PathArgument(const std::string& Path);
