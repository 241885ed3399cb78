// pulsarin-dev render-html --select-all: the page rendered through the document with all its text selected,
// and the selected text printed (paragraphs on lines of their own, text after a br on a new line, hidden
// text left out).
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/dev_tool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

TEST(DevRenderHtmlSelect, PrintsTheSelectedText) {
  TTempDir dir("pulsarin-devrenderselect");
  WriteFileText(dir.File("page.html"),
                "<!DOCTYPE html><html><head><title>Not shown</title></head><body>"
                "<h1>Hosts</h1><p>Two <b>are</b> down.</p><p>Line one<br>line two</p>"
                "<p style='visibility:hidden'>secret</p><p style='user-select:none'>chrome</p>"
                "<ul><li>alpha</li><li>beta</li></ul></body></html>");
  std::string out;
  ASSERT_EQ(RunProgram({DevTool(), "render-html", dir.File("page.html"), dir.File("out.png"), "--select-all"},
                       &out),
            0)
      << out;
  EXPECT_NE(out.find("Hosts\nTwo are down.\nLine one\nline two\nalpha\nbeta"), std::string::npos) << out;
  EXPECT_EQ(out.find("secret"), std::string::npos) << out;
  EXPECT_EQ(out.find("chrome"), std::string::npos) << out;
  EXPECT_EQ(out.find("Not shown"), std::string::npos) << out;
  EXPECT_GT(std::filesystem::file_size(dir.File("out.png")), 0u);
}
