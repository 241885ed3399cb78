// The small value types shared by the monitoring core, the views and the panel widget, and their text and
// colour helpers.
//
// Nothing here holds state or takes a lock. The text helpers that translate (FormatLatency, FormatDayMonth)
// go through the process-wide translator.
#pragma once

#include "base/date_time.h"
#include "render/graphics/web_color.h"

#include <cstdint>
#include <string>

// A host's status: 0 unknown (no result yet and no failing probe), 1 online, 2 degraded, 3 offline. Any
// other value is treated as unknown.
using THostStatus = uint8_t;
constexpr THostStatus hsUnknown = 0;
constexpr THostStatus hsOnline = 1;
constexpr THostStatus hsDegraded = 2;
constexpr THostStatus hsOffline = 3;

// A host's group and the views' filter. As a filter sgAll lets every host through; as a host's group it
// means the host belongs to none (its status is unknown).
enum TStatusGroup : uint8_t { sgAll, sgOnline, sgDegraded, sgOffline, sgPaused };
constexpr int kStatusGroupCount = 5;

enum TConnectionQuality : uint8_t { cqExcellent, cqGood, cqFair, cqPoor, cqBad };

// Online $1EBE63, degraded $1AC6FF, offline $2953E7, anything else grey $8C8C8C.
TColor StatusColor(THostStatus Status);
// "#RRGGBB" in upper-case hexadecimal; the colour's low byte is red.
std::string ColorToHtml(TColor Color);
// Signal bars: 5 for cqExcellent down to 1 for cqBad (and anything else).
int QualityBars(TConnectionQuality Quality);
// The quality class of a latency (ms, negative for none) and a loss (%) against the three thresholds. A NaN
// loss compares false everywhere.
TConnectionQuality ConnectionQualityOf(int Latency, double Loss, int Good, int Degraded, int Critical);
// sgPaused when PausedOrDisabled; else the group of the status (sgAll for unknown).
TStatusGroup StatusGroupOf(THostStatus Status, bool PausedOrDisabled);

// An em dash for a negative latency; "%d ms" below 1000; "%.1f s" from 1000 up (formats translated first).
std::string FormatLatency(int Latency);
// "0%" for exactly 0, "<1%" below 1 (negative values too), else the loss rounded to whole percent ("%.0f%%").
// Never translated.
std::string FormatLoss(double Loss);
// The day of the month in the translated pattern of its month ("%d Jan" ... "%d Dec").
std::string FormatDayMonth(TDateTime Value);
