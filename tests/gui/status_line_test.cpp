// The status line's text: chip, group links with counts and filter marks, the alert state, the style sheet
// and the links it answers.
#include "gui/status_line.h"

#include "core/lang.h"

#include <gtest/gtest.h>

namespace {

// Builds status line states by hand, renders them to HTML and compares the result with exact
// markup. Two helpers supply the input: one gives each icon slot its own short marker, so the
// expected text shows which icon was picked, and the other turns host counts into a state with a
// fixed clock. The tests then set the filter or alert fields they need before rendering. Link
// parsing, time formatting, the style sheet and the real icon resources are checked directly,
// without a state. The fixture sets the global language first, because the expected texts are
// English.
TStatusIcons Icons() {
  TStatusIcons i;
  i.Groups[sgOnline] = "<svg id=on/>";
  i.Groups[sgDegraded] = "<svg id=de/>";
  i.Groups[sgOffline] = "<svg id=of/>";
  i.Groups[sgPaused] = "<svg id=pa/>";
  i.Monitoring = "<svg id=mo/>";
  i.AlertOn = "<svg id=an/>";
  i.AlertOff = "<svg id=af/>";
  i.AlertHeld = "<svg id=ah/>";
  return i;
}

// Unknown hosts have no count of their own and go only into the sgAll total. State(0, 0, 0, 3, 1)
// gives 3 paused out of 4, which is how a test tells "all paused" from "some not yet checked".
// Filter and the alert fields keep their defaults.
TStatusLineState State(int Online, int Degraded, int Offline, int Paused, int Unknown = 0) {
  TStatusLineState s;
  s.Counts[sgOnline] = Online;
  s.Counts[sgDegraded] = Degraded;
  s.Counts[sgOffline] = Offline;
  s.Counts[sgPaused] = Paused;
  s.Counts[sgAll] = Online + Degraded + Offline + Paused + Unknown;
  s.Now = EncodeDateTime(2026, 3, 14, 15, 30, 0);
  return s;
}

class TStatusLineTest : public testing::Test {
 protected:
  void SetUp() override { GetLanguage().SetLanguage("English"); }
};

}  // namespace

// The one test that compares the complete string, so it also fixes the order of the items and the
// absence of anything between them. The others search for fragments.
TEST_F(TStatusLineTest, WholeLineForATypicalState) {
  TStatusLineState s = State(5, 1, 0, 2);
  s.Filter = sgDegraded;
  s.AlertsActive = true;
  EXPECT_EQ(BuildStatusLineHtml(s, Icons()),
            "<div class=\"line\">"
            "<span class=\"chip live\"><svg id=mo/><span>Monitoring</span></span>"
            "<a class=\"item online\" href=\"kq:online\"><svg id=on/><span>Online: 5</span></a>"
            "<a class=\"item degraded on\" href=\"kq:degraded\"><svg id=de/><span>Degraded: 1</span></a>"
            "<a class=\"item offline zero\" href=\"kq:offline\"><svg id=of/><span>Offline: 0</span></a>"
            "<a class=\"item paused\" href=\"kq:paused\"><svg id=pa/><span>Paused: 2</span></a>"
            "<a class=\"item end\" href=\"kq:alerts\"><svg id=an/><span>Alerts on</span></a>"
            "</div>");
}

TEST_F(TStatusLineTest, NoHostsIsIdleWithoutIconAndEveryGroupZero) {
  const std::string html = BuildStatusLineHtml(State(0, 0, 0, 0), Icons());
  EXPECT_NE(html.find("<span class=\"chip\">Idle</span>"), std::string::npos) << html;
  // The closing quote after "zero" matters: it proves that no further class, such as the filter's
  // "on", follows.
  for (const char* key : {"online", "degraded", "offline", "paused"})
    EXPECT_NE(html.find(std::string("class=\"item ") + key + " zero\""), std::string::npos) << key;
  EXPECT_NE(html.find("Offline: 0"), std::string::npos);
}

TEST_F(TStatusLineTest, ChipByHostStates) {
  struct TCase {
    const char* Name;
    TStatusLineState State;
    const char* Chip;
  };
  const TCase cases[] = {
      {"all paused", State(0, 0, 0, 3), "<span class=\"chip\"><svg id=pa/><span>Paused</span></span>"},
      // Hosts without a result yet count for the chip's total, not as paused.
      {"paused and unknown", State(0, 0, 0, 3, 1),
       "<span class=\"chip live\"><svg id=mo/><span>Monitoring</span></span>"},
      {"one online", State(1, 0, 0, 0),
       "<span class=\"chip live\"><svg id=mo/><span>Monitoring</span></span>"},
      {"only unknown", State(0, 0, 0, 0, 2),
       "<span class=\"chip live\"><svg id=mo/><span>Monitoring</span></span>"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_NE(BuildStatusLineHtml(c.State, Icons()).find(c.Chip), std::string::npos);
  }
}

// The filter mark replaces the "zero" class instead of joining it, so a chosen group with a count
// of 0 is still drawn as chosen.
TEST_F(TStatusLineTest, TheFilteredGroupIsOnEvenWithNoHosts) {
  TStatusLineState s = State(0, 0, 0, 0);
  s.Filter = sgOffline;
  const std::string html = BuildStatusLineHtml(s, Icons());
  EXPECT_NE(html.find("class=\"item offline on\""), std::string::npos);
  EXPECT_EQ(html.find("offline zero"), std::string::npos);
}

TEST_F(TStatusLineTest, AlertItemByState) {
  const TDateTime now = EncodeDateTime(2026, 3, 14, 15, 30, 0);
  struct TCase {
    const char* Name;
    bool Active;
    // Times count in days, so the 0.01 used below is 14.4 minutes. A 0 stands for no cooldown or
    // no alert yet.
    TDateTime Cooldown, Last;
    const char* Item;
  };
  // The rows follow the precedence: inactive first, then a running cooldown, then the last alert,
  // and plain "Alerts on" when neither time is set. The held row also has a last alert, which the
  // cooldown hides.
  const TCase cases[] = {
      {"off", false, 0, 0, "<svg id=af/><span>Alerts off</span>"},
      // Inactive settings win over a cooldown that still runs.
      {"off during a cooldown", false, now + 0.01, now - 0.01, "<svg id=af/><span>Alerts off</span>"},
      {"on, never fired", true, 0, 0, "<svg id=an/><span>Alerts on</span>"},
      {"held", true, EncodeDateTime(2026, 3, 14, 15, 45, 0), EncodeDateTime(2026, 3, 14, 15, 30, 0),
       "<svg id=ah/><span>Alerts held until 15:45</span>"},
      {"last alert today", true, 0, EncodeDateTime(2026, 3, 14, 9, 5, 0),
       "<svg id=an/><span>Last alert 09:05</span>"},
      {"last alert yesterday", true, 0, EncodeDateTime(2026, 3, 13, 23, 59, 0),
       "<svg id=an/><span>Last alert 13 Mar 23:59</span>"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TStatusLineState s = State(1, 0, 0, 0);
    s.Now = now;
    s.AlertsActive = c.Active;
    s.CooldownEnd = c.Cooldown;
    s.LastAlert = c.Last;
    const std::string html = BuildStatusLineHtml(s, Icons());
    // Searching from the opening tag to the closing one pins the whole item, so an extra class or
    // trailing text would fail.
    EXPECT_NE(html.find(std::string("<a class=\"item end\" href=\"kq:alerts\">") + c.Item + "</a>"),
              std::string::npos)
        << html;
  }
}

TEST_F(TStatusLineTest, FormatAlertTime) {
  // One second past midnight separates calendar days from elapsed time: 23:59:59 is only two
  // seconds earlier, yet it must be shown with its date. It also shows that seconds are cut off,
  // not rounded up.
  const TDateTime today = EncodeDateTime(2026, 1, 1, 0, 0, 1);
  EXPECT_EQ(FormatAlertTime(EncodeDateTime(2026, 1, 1, 0, 0, 0), today), "00:00");
  EXPECT_EQ(FormatAlertTime(EncodeDateTime(2025, 12, 31, 23, 59, 59), today), "31 Dec 23:59");
  // A time of another day in the future (a cooldown that ends tomorrow) also names its day.
  EXPECT_EQ(FormatAlertTime(EncodeDateTime(2026, 1, 2, 0, 10, 0), today), "2 Jan 00:10");
}

TEST_F(TStatusLineTest, TranslatedTexts) {
  GetLanguage().SetLanguage("French");  // every one of these texts differs from the English
  TStatusLineState s = State(2, 0, 0, 0);
  s.AlertsActive = false;
  const std::string html = BuildStatusLineHtml(s, Icons());
  // The language is global, so it goes back to English before the checks; the rendered text is
  // already held in html.
  GetLanguage().SetLanguage("English");
  EXPECT_EQ(html.find("Online: 2"), std::string::npos) << html;
  EXPECT_EQ(html.find("Alerts off"), std::string::npos) << html;
  EXPECT_EQ(html.find(">Monitoring<"), std::string::npos) << html;
}

TEST_F(TStatusLineTest, StyleSheetEndsWithTheStatusColours) {
  const std::string& css = StatusLineCss();
  // Only the beginning and the end of the sheet are pinned; rules between them can change without
  // touching this test.
  EXPECT_TRUE(css.starts_with(".line{display:flex;flex-wrap:wrap;align-items:center;gap:4px 10px;"));
  EXPECT_TRUE(
      css.ends_with(".end{margin-left:auto}.online svg{color:#63BE1E}.degraded svg{color:#FFC61A}"
                    ".offline svg{color:#E75329}"))
      << css;
}

TEST_F(TStatusLineTest, Links) {
  struct TCase {
    const char* Url;
    bool Known, Alerts;
    TStatusGroup Group;
  };
  // Matching is exact and case-sensitive. "kq:all" is refused although sgAll is a group, since the
  // line offers no link for it.
  const TCase cases[] = {
      {"kq:online", true, false, sgOnline},
      {"kq:degraded", true, false, sgDegraded},
      {"kq:offline", true, false, sgOffline},
      {"kq:paused", true, false, sgPaused},
      {"kq:alerts", true, true, sgAll},
      {"kq:all", false, false, sgAll},
      {"kq:Online", false, false, sgAll},
      {"https://example.com/", false, false, sgAll},
      {"", false, false, sgAll},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Url);
    // Both outputs start with values that a group link has to overwrite, so a parser that left
    // them alone would fail on the first four rows.
    TStatusGroup group = sgAll;
    bool alerts = true;
    EXPECT_EQ(ParseStatusLink(c.Url, group, alerts), c.Known);
    // For an unknown link only the return value is checked, not what the outputs hold.
    if (!c.Known) continue;
    EXPECT_EQ(alerts, c.Alerts);
    // The alerts link names no group, so its Group entry in the table is not compared.
    if (!c.Alerts) {
      EXPECT_EQ(group, c.Group);
    }
  }
}

// The icons are placed straight into the line's markup, so each must be a bare svg element, with
// no XML declaration before it and no line break after it.
TEST_F(TStatusLineTest, IconsComeFromTheResources) {
  const TStatusIcons icons = LoadStatusIcons();
  for (TStatusGroup g : {sgOnline, sgDegraded, sgOffline, sgPaused}) {
    EXPECT_TRUE(icons.Groups[g].starts_with("<svg")) << g;
    EXPECT_TRUE(icons.Groups[g].ends_with("</svg>")) << g;
  }
  for (const std::string* s : {&icons.Monitoring, &icons.AlertOn, &icons.AlertOff, &icons.AlertHeld})
    EXPECT_TRUE(s->starts_with("<svg") && s->ends_with("</svg>")) << *s;
}
