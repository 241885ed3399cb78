// pulsarin-dev --help: every subcommand is listed once.
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

TEST(DevHelp, ListsEachCommandOnce) {
  std::string out;
  ASSERT_EQ(RunProgram({BinaryDir() + "/tools/pulsarin-dev", "--help"}, &out), 0) << out;
  // Command lines are indented by two spaces, their descriptions by six.
  std::map<std::string, int> seen;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (line.size() > 2 && line.compare(0, 2, "  ") == 0 && line[2] != ' ')
      ++seen[line.substr(2, line.find(' ', 2) - 2)];
  for (const char* name : {"version", "digest", "draw-demo", "decode"}) EXPECT_EQ(seen[name], 1) << name;
  for (const auto& [name, count] : seen) EXPECT_EQ(count, 1) << name << " is listed " << count << " times";
}
