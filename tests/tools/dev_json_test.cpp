// pulsarin-dev json on good and bad files, and on probe settings.
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/dev_tool.h"

#include <gtest/gtest.h>

#include <string>

TEST(DevJson, RewritesOrReportsThePosition) {
  TTempDir dir("pulsarin-devjson");
  WriteFileText(dir.File("good.json"), "\xEF\xBB\xBF{ \"a\" : [1.50E+02, \"\\u00e9\"] }\r\n");
  WriteFileText(dir.File("bad.json"), "{\r\n  \"a\": [1,]\r\n}");
  std::string out;
  EXPECT_EQ(RunProgram({DevTool(), "json", dir.File("good.json")}, &out), 0);
  EXPECT_EQ(out, "{\"a\":[1.50E+02,\"\xC3\xA9\"]}\n");
  EXPECT_EQ(RunProgram({DevTool(), "json", "--pretty", dir.File("good.json")}, &out), 0);
  EXPECT_EQ(out, "{\n  \"a\": [\n    1.50E+02,\n    \"\xC3\xA9\"\n  ]\n}\n");
  EXPECT_EQ(RunProgram({DevTool(), "json", dir.File("bad.json")}, &out), 1);
  EXPECT_NE(out.find("Expected JSON value at line 2, column 11"), std::string::npos) << out;
  EXPECT_EQ(RunProgram({DevTool(), "json"}, &out), 2);
}

TEST(DevJson, ListsProbeSettings) {
  TTempDir dir("pulsarin-devjson");
  WriteFileText(dir.File("checks.json"),
                "{\"checks\":[{\"kind\":\"http\",\"scheme\":\"https\",\"port\":8443,\"path\":\"health\"},"
                "{\"kind\":\"tcp\",\"id\":5,\"port\":22},{\"kind\":\"smtp\"}]}");
  std::string out;
  EXPECT_EQ(RunProgram({DevTool(), "json", "--checks", dir.File("checks.json")}, &out), 0);
  // With no interval given, 30 s applies. The http entry has no id and gets 6, one above the
  // highest given, which leaves 7 next.
  EXPECT_NE(out.find("interval 30 s, next id 7, 2 probes, 1 kept entries of other kinds"), std::string::npos)
      << out;
  EXPECT_NE(out.find("#6 http https://HOST:8443/health"), std::string::npos) << out;
  EXPECT_NE(out.find("#5 tcp HOST:22"), std::string::npos) << out;
}
