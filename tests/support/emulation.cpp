// The emulator of a cross build, as CMake found it.
#include "tests/support/emulation.h"

#include "tests/support/temp_dir.h"

#include <filesystem>

namespace {

// The emulator's command line, its words separated by '|'; empty in a native build.
const std::vector<std::string>& Emulator() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> out;
    const std::string all = PULSARIN_TEST_EMULATOR;
    size_t start = 0;
    while (start < all.size()) {
      size_t end = all.find('|', start);
      if (end == std::string::npos) end = all.size();
      if (end > start) out.push_back(all.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }();
  return words;
}

}  // namespace

bool UnderEmulation() { return !Emulator().empty(); }

std::vector<std::string> WithEmulator(std::vector<std::string> Argv) {
  if (!UnderEmulation() || Argv.empty()) return Argv;
  if (Argv[0] == "/proc/self/exe") {
    // The emulator shows the emulated program here; starting the link itself would start the emulator.
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) Argv[0] = self.string();
  }
  const std::string tree = BinaryDir() + "/";
  if (Argv[0].compare(0, tree.size(), tree) != 0) return Argv;
  std::vector<std::string> out = Emulator();
  out.insert(out.end(), Argv.begin(), Argv.end());
  return out;
}
