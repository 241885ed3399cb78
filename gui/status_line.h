// The main window's status line: one strip of HTML with a state chip, one link per status group with its
// host count, and the alert state.
//
// The links use the program's own scheme "kq:" ("kq:online" ... "kq:paused" toggle the views' status-group
// filter, "kq:alerts" opens the alert settings) and never leave the program. Everything here only builds
// text: the main window feeds it the counts, the filter and the alert state of the moment and hands the
// result to its HTML view when it differs from the text it handed over last.
#pragma once

#include "base/date_time.h"
#include "core/types.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// One status group as the status line shows it.
struct TStatusGroupItem {
  TStatusGroup Group;
  const char* Key;           // the link's name after "kq:" and the class that colours the group's icon
  const char* IconResource;  // the SVG resource of the group's icon
  const char* CountFormat;   // English; translated, then formatted with the count
};

// sgOnline, sgDegraded, sgOffline, sgPaused in this order (there is no item for sgAll).
extern const std::array<TStatusGroupItem, 4> StatusGroupItems;

// The SVG markup of every icon the line shows; an icon whose resource is missing is empty.
struct TStatusIcons {
  std::array<std::string, kStatusGroupCount> Groups;  // indexed by TStatusGroup; sgAll unused
  std::string Monitoring;
  std::string AlertOn;
  std::string AlertOff;
  std::string AlertHeld;
};

// Loads the icons from the program's resources.
TStatusIcons LoadStatusIcons();

// What the line shows at one moment.
struct TStatusLineState {
  std::array<int32_t, kStatusGroupCount> Counts{};  // as THostManager::CountByGroup gives them
  TStatusGroup Filter = sgAll;                      // the views' status-group filter
  bool AlertsActive = false;                        // TAlertSettings::IsActive
  TDateTime CooldownEnd = 0;                        // the alert engine's cooldown end, 0 for none
  TDateTime LastAlert = 0;                          // the alert engine's last alert, 0 for none
  TDateTime Now = 0;                                // decides whether an alert time is today
  bool Unsaved = false;                             // the database cannot store changes
};

// Icon followed by the text in a span; Text is HTML already, Icon SVG markup inserted as it is.
std::string StatusItemHtml(std::string_view Icon, std::string_view Text);

// "hh:nn" of Time; "<day> <month> hh:nn" when Time is not on the date of Today.
std::string FormatAlertTime(TDateTime Time, TDateTime Today);

// The line's HTML: <div class="line"> with the chip, the four group links and the alert link.
std::string BuildStatusLineHtml(const TStatusLineState& State, const TStatusIcons& Icons);

// The line's own style sheet (layout of the chip and the links, the groups' icon colours).
const std::string& StatusLineCss();

// What a link of the line asks for: the group of "kq:<key>" (true), or "kq:alerts" (Alerts set).
// False for any other address.
bool ParseStatusLink(std::string_view Url, TStatusGroup& Group, bool& Alerts);
