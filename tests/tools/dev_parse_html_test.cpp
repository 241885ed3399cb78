// pulsarin-dev parse-html: a file's tree in the layout of the tree-construction tests, and its quirks mode.
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/dev_tool.h"

#include <gtest/gtest.h>

#include <string>

// Runs the built tool on small pages in a temporary directory and compares its exit status and
// captured output with the expected text. A page with a doctype and one without give the two
// modes, and the option is passed once before and once after the file name.
TEST(DevParseHtml, PrintsTheTree) {
  TTempDir dir("pulsarin-devparsehtml");
  // The byte order mark must leave no text node, viewbox must come out as viewBox, and the
  // self-closed rect keeps the comment beside the svg.
  WriteFileText(
      dir.File("page.html"),
      "\xEF\xBB\xBF<!DOCTYPE html><title>T</title><p class=b id=a>x<svg viewbox=1><rect/></svg><!--c-->");
  std::string out;
  ASSERT_EQ(RunProgram({DevTool(), "parse-html", dir.File("page.html")}, &out), 0);
  EXPECT_EQ(out,
            "| <html>\n"
            "|   <head>\n"
            "|     <title>\n"
            "|       \"T\"\n"
            "|   <body>\n"
            "|     <p>\n"
            "|       class=\"b\"\n"
            "|       id=\"a\"\n"
            "|       \"x\"\n"
            "|       <svg svg>\n"
            "|         viewBox=\"1\"\n"
            "|         <svg rect>\n"
            "|       <!-- c -->\n");
  ASSERT_EQ(RunProgram({DevTool(), "parse-html", "--quirks-mode", dir.File("page.html")}, &out), 0);
  EXPECT_TRUE(out.starts_with("no-quirks\n| <html>\n")) << out;

  WriteFileText(dir.File("old.html"), "<p>x");
  ASSERT_EQ(RunProgram({DevTool(), "parse-html", dir.File("old.html"), "--quirks-mode"}, &out), 0);
  EXPECT_TRUE(out.starts_with("quirks\n")) << out;
}

TEST(DevParseHtml, ReportsBadArguments) {
  std::string out;
  // No file name is a usage error, 2; an unreadable file is 1.
  EXPECT_EQ(RunProgram({DevTool(), "parse-html"}, &out), 2);
  EXPECT_EQ(RunProgram({DevTool(), "parse-html", "/nonexistent/file.html"}, &out), 1);
}
