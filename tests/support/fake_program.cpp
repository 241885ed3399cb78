// Fake programs that record their arguments.
#include "tests/support/fake_program.h"

#include "tests/support/display.h"
#include "tests/support/scoped_env.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// Text in single quotes for sh.
std::string ShellQuoted(const std::string& S) {
  std::string out = "'";
  for (char c : S) {
    // Single quotes in sh allow no escape inside them, so a quote closes the string, adds an
    // escaped quote and reopens it: a'b becomes 'a'\''b'.
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

}  // namespace

TFakeProgram::TFakeProgram(std::string Path, int ExitCode, int SleepMs)
    : Path_(std::move(Path)), Record_(Path_ + ".calls") {
  // Each call: every argument followed by a NUL byte, then the byte 1; written in one go at the end.
  std::ostringstream script;
  script << "#!/bin/sh\n"
         << "{ for a in \"$@\"; do printf '%s\\0' \"$a\"; done; printf '\\001'; } >> " << ShellQuoted(Record_)
         << "\n";
  // The call is recorded before the sleep, so WaitForCalls can return while the program still
  // runs. The full path is needed because PATH may hold nothing but the fake folder; 250 ms gives
  // 0.25.
  if (SleepMs > 0) script << "/bin/sleep " << SleepMs / 1000.0 << "\n";
  script << "exit " << ExitCode << "\n";
  WriteFileText(Path_, script.str());
  chmod(Path_.c_str(), 0755);
}

std::vector<std::vector<std::string>> TFakeProgram::Calls() const {
  std::vector<std::vector<std::string>> calls;
  // Before the first call there is no record file; the read loop then ends at once and the answer
  // is empty.
  std::ifstream in(Record_, std::ios::binary);
  std::vector<std::string> current;
  std::string arg;
  char c;
  while (in.get(c)) {
    if (c == '\0') {
      // An empty argument is kept as an empty string.
      current.push_back(arg);
      arg.clear();
    } else if (c == '\1') {
      // A call counts only once its end byte is there, so a half-written one is left out. A call
      // without arguments gives an empty list.
      calls.push_back(current);
      current.clear();
    } else {
      arg += c;
    }
  }
  return calls;
}

bool TFakeProgram::WaitForCalls(size_t Count, int TimeoutMs) const {
  return WaitUntil([&] { return Calls().size() >= Count; }, TimeoutMs);
}

TFakeProgramDir::TFakeProgramDir(bool OnlyThis) : Dir_("pulsarin-bin") {
  const char* path = std::getenv("PATH");
  // With PATH unset the folder stands alone, since a trailing colon would add the current
  // directory to the search.
  const std::string value = OnlyThis || !path ? Dir_.Path() : Dir_.Path() + ":" + path;
  PathEnv_ = std::make_unique<TScopedEnv>("PATH", value);
}

// Defined here because the header only declares TScopedEnv, and unique_ptr needs the complete type
// to delete it.
TFakeProgramDir::~TFakeProgramDir() = default;

TFakeProgram& TFakeProgramDir::Add(const std::string& Name, int ExitCode, int SleepMs) {
  // Held by pointer so that references handed out earlier stay valid when the vector grows.
  Programs_.push_back(std::make_unique<TFakeProgram>(Dir_.File(Name), ExitCode, SleepMs));
  return *Programs_.back();
}
