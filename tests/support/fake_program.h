// Fake programs on PATH for tests of code that starts helper programs (openers, sound players, alert
// programs): each records the arguments of every call and exits with a chosen status.
//
//   TFakeProgramDir bin;                        // a folder put in front of PATH for the object's lifetime
//   TFakeProgram& open = bin.Add("xdg-open");   // exits 0
//   ... the code under test runs xdg-open ...
//   ASSERT_TRUE(open.WaitForCalls(1));
//   EXPECT_EQ(open.Calls()[0], (std::vector<std::string>{"/tmp/a b.txt"}));
#pragma once

#include "tests/support/display.h"
#include "tests/support/temp_dir.h"

#include <memory>
#include <string>
#include <vector>

class TScopedEnv;

class TFakeProgram {
 public:
  // A script at Path that records its arguments and exits with ExitCode after SleepMs milliseconds.
  TFakeProgram(std::string Path, int ExitCode = 0, int SleepMs = 0);
  const std::string& Path() const { return Path_; }
  // The arguments of every call so far (the program name not included), oldest first.
  std::vector<std::vector<std::string>> Calls() const;
  // Waits (pumping the test's events) until at least Count calls were recorded.
  bool WaitForCalls(size_t Count, int TimeoutMs = kWaitMs) const;

 private:
  std::string Path_;
  std::string Record_;
};

// A temporary folder of fake programs, in front of PATH while the object lives (or, with OnlyThis, the whole
// PATH, so that no real program of the same name is found).
class TFakeProgramDir {
 public:
  explicit TFakeProgramDir(bool OnlyThis = false);
  ~TFakeProgramDir();
  const std::string& Path() const { return Dir_.Path(); }
  TFakeProgram& Add(const std::string& Name, int ExitCode = 0, int SleepMs = 0);

 private:
  TTempDir Dir_;
  std::unique_ptr<TScopedEnv> PathEnv_;
  std::vector<std::unique_ptr<TFakeProgram>> Programs_;
};
