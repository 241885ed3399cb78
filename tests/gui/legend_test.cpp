// The HTML text helpers: escaping, plain text as HTML, and formatting with the values in bold.
#include "gui/legend.h"

#include <gtest/gtest.h>

TEST(HtmlText, EscapeReplacesTheFourMarkupCharacters) {
  EXPECT_EQ(HtmlEscape("a&b <c> \"d\" 'e'"), "a&amp;b &lt;c&gt; &quot;d&quot; 'e'");
  // "&" first: an entity in the text is shown as written, not read.
  EXPECT_EQ(HtmlEscape("&lt;"), "&amp;lt;");
  EXPECT_EQ(HtmlEscape(""), "");
}

TEST(HtmlText, TextToHtmlKeepsBreaksTabsAndSpaceRuns) {
  const struct {
    const char* Text;
    const char* Html;
  } cases[] = {
      {"a\tb", "a &nbsp; &nbsp;b"},  // a tab is four spaces: two " &nbsp;" groups
      {"a   b", "a &nbsp; b"},       // three spaces: one group and a plain space
      {"a b", "a b"},
      {"one\r\ntwo\rthree\nfour", "one<br>two<br>three<br>four"},
      {"\r\n\r\n", "<br><br>"},
      {"<b> & \"x\"", "&lt;b&gt; &amp; &quot;x&quot;"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(TextToHtml(c.Text), c.Html);
  }
}

TEST(HtmlText, FormatHtmlSetsTheValuesInBold) {
  EXPECT_EQ(FormatHtml("Maximum %d tags per host.", {8}), "Maximum <b>8</b> tags per host.");
  EXPECT_EQ(FormatHtml("%s & %s", {"<a>", "b"}), "<b>&lt;a&gt;</b> &amp; <b>b</b>");
  EXPECT_EQ(FormatHtml("100%% of %d", {3}), "100% of <b>3</b>");
  EXPECT_EQ(FormatHtml("no values", {}), "no values");
  // Explicit indexes; the next placeholder goes on after the indexed one.
  EXPECT_EQ(FormatHtml("%1:s before %0:s, then %s", {"a", "b"}), "<b>b</b> before <b>a</b>, then <b>b</b>");
  // Width and precision travel with the placeholder.
  EXPECT_EQ(FormatHtml("[%5d] %.2f", {42, 1.5}), "[<b> &nbsp; 42</b>] <b>1.50</b>");
  // A star takes an argument too.
  EXPECT_EQ(FormatHtml("%*d|%s", {4, 7, "x"}), "<b> &nbsp; 7</b>|<b>x</b>");
}

TEST(HtmlText, FormatHtmlShowsPlaceholdersThatDoNotFit) {
  // Translations are outside input: a placeholder without its argument, of the wrong kind or with an index
  // out of range is shown as written, never read from elsewhere.
  const struct {
    const char* Fmt;
    const char* Html;
  } cases[] = {
      {"%d and %d", "<b>5</b> and <b>%1:d</b>"},
      {"%s", "<b>%0:s</b>"},
      {"%9:d", "<b>%9:d</b>"},
      {"%99999999999999999999:d", "<b>%"},  // the index is never read as a number that wraps
      {"tail %", "tail %"},
      {"%-", "%-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Fmt);
    const std::string html = FormatHtml(c.Fmt, {5});
    EXPECT_EQ(html.substr(0, std::string(c.Html).size()), c.Html);
  }
}

TEST(Legend, PercentUsesTheShortestForm) {
  EXPECT_EQ(FormatPercent(2), "2%");
  EXPECT_EQ(FormatPercent(0.5), "0.5%");  // the C locale of the tests: a point
  EXPECT_EQ(FormatPercent(10), "10%");
}

TEST(Legend, EntriesTakeTheThresholds) {
  const std::string html = LegendHtml(51, 200, 500, [](int32_t K) { return "img" + std::to_string(K); });
  EXPECT_NE(html.find("Excellent: up to 25 ms, no loss"), std::string::npos);  // G div 2
  EXPECT_NE(html.find("Online: up to 51 ms, under 2% loss"), std::string::npos);
  EXPECT_NE(html.find("Poor: up to 500 ms, under 5% loss"), std::string::npos);
  EXPECT_NE(html.find("<div class=\"entry\"><img src=\"img5\" alt=\"\"><div>Paused</div></div>"),
            std::string::npos);
  EXPECT_EQ(html.find("img4"), std::string::npos);  // the monitoring icon is not explained
  // Two bars lit: the first two full, the others faint.
  EXPECT_NE(
      html.find("<span class=\"bar\"><i style=\"background:#ef4444\"></i><i style=\"background:#f97316\">"
                "</i><i style=\"background:#eab308;opacity:.2\"></i>"),
      std::string::npos);
  EXPECT_NE(html.find("<span class=\"swatch\" style=\"background:#63be1e\"></span>"), std::string::npos);
  EXPECT_EQ(html.substr(0, 38), "<div class=\"group\">Host status</div><d");
}
