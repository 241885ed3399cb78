// The main window's status line text.
#include "gui/status_line.h"

#include "base/format.h"
#include "core/lang.h"
#include "gui/legend.h"
#include "resources/resources.h"

#include <cmath>

// Turns the monitoring state of one moment into a strip of HTML, and turns a clicked link back
// into a request. This table ties the two directions together: a row's key becomes the link
// address and the CSS class in BuildStatusLineHtml, and ParseStatusLink compares addresses with
// the same keys. LoadStatusIcons fetches the icon markup, which the caller passes in with each
// state. Icon markup goes into the page as it is, while texts are escaped after translation.
const std::array<TStatusGroupItem, 4> StatusGroupItems = {{
    {sgOnline, "online", "STATUS_ONLINE_SVG", LangKey("Online: %d")},
    {sgDegraded, "degraded", "STATUS_DEGRADED_SVG", LangKey("Degraded: %d")},
    {sgOffline, "offline", "STATUS_OFFLINE_SVG", LangKey("Offline: %d")},
    {sgPaused, "paused", "STATUS_PAUSED_SVG", LangKey("Paused: %d")},
}};

namespace {

// A resource's text without the characters below 33 at either end; empty when there is none.
std::string ResourceText(std::string_view Name) {
  const std::span<const uint8_t> bytes = FindResource(Name);
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  while (!text.empty() && static_cast<unsigned char>(text.front()) < 33) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) < 33) text.remove_suffix(1);
  // Copies the trimmed part, so the result does not depend on the resource's memory.
  return std::string(text);
}

// Escaping comes after the translation, so an ampersand or angle bracket in a translated text is
// shown instead of being read as markup.
std::string Translated(const char* English) { return HtmlEscape(GetLanguage().Translate(English)); }

std::string BuildCss() {
  // The selectors .online, .degraded and .offline are keys from StatusGroupItems, so renaming a
  // key means changing it here too. The chip and fill variables are not declared here; the page
  // has to include the shared style sheet for them.
  std::string css =
      ".line{display:flex;flex-wrap:wrap;align-items:center;gap:4px 10px;padding:5px 12px 7px}"
      ".item,.chip{display:flex;flex:none;align-items:center;gap:6px;white-space:nowrap}"
      ".chip{padding:2px 10px;border-radius:10px;background:var(--chip)}"
      ".live{background:var(--fill-good);color:#ffffff}"
      "a.item{color:inherit;text-decoration:none;padding:2px 8px;border-radius:10px;cursor:pointer}"
      "a.item:hover{background:var(--chip)}"
      "a.on{background:var(--chip);font-weight:600}"
      ".zero{opacity:.55}"
      "svg{display:block;flex:none;width:16px;height:16px}"
      ".chip svg{width:14px;height:14px}"
      "body{margin:0}.line{user-select:none;cursor:default}"
      ".end{margin-left:auto}"
      ".online svg{color:";
  css += ColorToHtml(StatusColor(hsOnline));
  css += "}.degraded svg{color:";
  css += ColorToHtml(StatusColor(hsDegraded));
  css += "}.offline svg{color:";
  css += ColorToHtml(StatusColor(hsOffline));
  css += "}";
  return css;
}

}  // namespace

TStatusIcons LoadStatusIcons() {
  TStatusIcons icons;
  // Stored by group value, not by table position, so the lookups by item.Group stay right if the
  // rows are reordered. The slot for sgAll stays empty.
  for (const TStatusGroupItem& item : StatusGroupItems)
    icons.Groups[item.Group] = ResourceText(item.IconResource);
  icons.Monitoring = ResourceText("STATUS_MONITORING_SVG");
  icons.AlertOn = ResourceText("STATUS_ALERT_ON_SVG");
  icons.AlertOff = ResourceText("STATUS_ALERT_OFF_SVG");
  icons.AlertHeld = ResourceText("STATUS_ALERT_HELD_SVG");
  return icons;
}

std::string StatusItemHtml(std::string_view Icon, std::string_view Text) {
  std::string html(Icon);
  html += "<span>";
  html += Text;
  html += "</span>";
  return html;
}

std::string FormatAlertTime(TDateTime Time, TDateTime Today) {
  const TDateTimeParts parts = DecodeDateTime(Time);
  std::string text = Format("%02d:%02d", {parts.Hour, parts.Minute});
  // The whole part of a TDateTime is the day, so comparing the floors compares dates: 45000.25 and
  // 45000.75 share a day and show only the time, while 45000.99 and 45001.01 get the date in front
  // although they are about half an hour apart.
  if (std::floor(Time) != std::floor(Today)) text = FormatDayMonth(Time) + " " + text;
  return text;
}

std::string BuildStatusLineHtml(const TStatusLineState& State, const TStatusIcons& Icons) {
  std::string html = "<div class=\"line\">";
  // The chip: what the monitoring as a whole is doing.
  const int32_t total = State.Counts[sgAll];
  // Has to be tested first: without hosts, the paused count equals the total as well (0 and 0) and
  // the chip would say Paused. With three hosts, three paused ones give Paused, and two still give
  // Monitoring.
  if (total == 0) {
    html += "<span class=\"chip\">" + Translated(LangKey("Idle")) + "</span>";
  } else if (State.Counts[sgPaused] == total) {
    html += "<span class=\"chip\">" + StatusItemHtml(Icons.Groups[sgPaused], Translated(LangKey("Paused"))) +
            "</span>";
  } else {
    html += "<span class=\"chip live\">" +
            StatusItemHtml(Icons.Monitoring, Translated(LangKey("Monitoring"))) + "</span>";
  }
  // A database that cannot store changes, for as long as that lasts.
  if (State.Unsaved)
    html += "<span class=\"chip unsaved\">" + Translated(LangKey("Changes are not saved")) + "</span>";
  // One link per group.
  for (const TStatusGroupItem& item : StatusGroupItems) {
    std::string cls = std::string("item ") + item.Key;
    // The active filter wins over the zero count, so a chosen group without hosts is highlighted
    // and not faded.
    if (item.Group == State.Filter)
      cls += " on";
    else if (State.Counts[item.Group] == 0)
      cls += " zero";
    // The number goes in after the translation, so a translated format has to keep its %d;
    // "Online: %d" with 5 becomes "Online: 5".
    const std::string count =
        HtmlEscape(Format(GetLanguage().Translate(item.CountFormat), {State.Counts[item.Group]}));
    html += "<a class=\"" + cls + "\" href=\"kq:" + item.Key + "\">" +
            StatusItemHtml(Icons.Groups[item.Group], count) + "</a>";
  }
  // The alert state.
  const std::string* icon;
  std::string text;
  // The branches go by priority: alerts that are off hide a cooldown, and a cooldown hides the
  // last alert. Each one sets icon, which only points into Icons, and leaves text unescaped for
  // the single HtmlEscape further down.
  if (!State.AlertsActive) {
    icon = &Icons.AlertOff;
    text = GetLanguage().Translate("Alerts off");
  } else if (State.CooldownEnd > 0) {
    // CooldownEnd is not compared with Now: any value above 0 shows as held, so the caller has to
    // pass 0 when no cooldown is running.
    icon = &Icons.AlertHeld;
    text = Format(GetLanguage().Translate("Alerts held until %s"),
                  {FormatAlertTime(State.CooldownEnd, State.Now)});
  } else {
    icon = &Icons.AlertOn;
    text = State.LastAlert > 0 ? Format(GetLanguage().Translate("Last alert %s"),
                                        {FormatAlertTime(State.LastAlert, State.Now)})
                               : GetLanguage().Translate("Alerts on");
  }
  html += "<a class=\"item end\" href=\"kq:alerts\">" + StatusItemHtml(*icon, HtmlEscape(text)) + "</a>";
  html += "</div>";
  return html;
}

const std::string& StatusLineCss() {
  // Built once, so the icon colours taken from StatusColor stay fixed from the first call on.
  static const std::string css = BuildCss();
  return css;
}

bool ParseStatusLink(std::string_view Url, TStatusGroup& Group, bool& Alerts) {
  // Cleared first so that an old value cannot pass for a click on the alert link. Group is written
  // only when a group matches, so callers may read it only after a true result with Alerts false.
  Alerts = false;
  if (Url == "kq:alerts") {
    Alerts = true;
    return true;
  }
  for (const TStatusGroupItem& item : StatusGroupItems) {
    // The whole address has to match, case included: "kq:paused" gives sgPaused, while "kq:Paused"
    // or "kq:paused/" gives false.
    if (Url == std::string("kq:") + item.Key) {
      Group = item.Group;
      return true;
    }
  }
  return false;
}
