// Status colours, quality classes and the short texts of latency, loss and dates.
#include "core/types.h"

#include "base/format.h"
#include "core/lang.h"

// Turns raw status, latency, loss and date values into classes, colours and short texts. Each
// function works from its arguments alone, except that FormatLatency and FormatDayMonth also look
// up their pattern in the current language. Colours keep red in the low byte, so 0x1EBE63 is red
// 63, green BE, blue 1E and ColorToHtml gives "#63BE1E".
TColor StatusColor(THostStatus Status) {
  switch (Status) {
    case hsOnline:
      return 0x1EBE63;
    case hsDegraded:
      return 0x1AC6FF;
    case hsOffline:
      return 0x2953E7;
    default:
      return 0x8C8C8C;
  }
}

std::string ColorToHtml(TColor Color) {
  const auto c = static_cast<uint32_t>(Color);
  return Format("#%02X%02X%02X", {c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF});
}

int QualityBars(TConnectionQuality Quality) {
  switch (Quality) {
    case cqExcellent:
      return 5;
    case cqGood:
      return 4;
    case cqFair:
      return 3;
    case cqPoor:
      return 2;
    default:
      return 1;
  }
}

// The tests run from worst to best, so the worse of the two measures decides: with limits 50, 150
// and 400, a latency of 30 with a loss of 2 is cqPoor.
TConnectionQuality ConnectionQualityOf(int Latency, double Loss, int Good, int Degraded, int Critical) {
  // Every comparison with a NaN loss is false, as written.
  if (Latency < 0 || Latency > Critical || Loss >= 5) return cqBad;
  if (Latency > Degraded || Loss >= 2) return cqPoor;
  if (Latency > Good || Loss >= 0.5) return cqFair;
  // With Good at 25 the bound is 12.5, so without loss a latency of 12 is excellent and 13 is
  // good.
  if (static_cast<double>(Latency) > static_cast<double>(Good) / 2 || Loss > 0) return cqGood;
  return cqExcellent;
}

TStatusGroup StatusGroupOf(THostStatus Status, bool PausedOrDisabled) {
  if (PausedOrDisabled) return sgPaused;
  switch (Status) {
    case hsOnline:
      return sgOnline;
    case hsDegraded:
      return sgDegraded;
    case hsOffline:
      return sgOffline;
    default:
      return sgAll;
  }
}

std::string FormatLatency(int Latency) {
  if (Latency < 0) return "\xE2\x80\x94";  // U+2014
  if (Latency < 1000) return Format(GetLanguage().Translate("%d ms"), {Latency});
  return Format(GetLanguage().Translate("%.1f s"), {Latency / 1000.0});
}

std::string FormatLoss(double Loss) {
  if (Loss == 0) return "0%";
  if (Loss < 1) return "<1%";
  return Format("%.0f%%", {Loss});
}

std::string FormatDayMonth(TDateTime Value) {
  static const char* const kPatterns[12] = {LangKey("%d Jan"), LangKey("%d Feb"), LangKey("%d Mar"),
                                            LangKey("%d Apr"), LangKey("%d May"), LangKey("%d Jun"),
                                            LangKey("%d Jul"), LangKey("%d Aug"), LangKey("%d Sep"),
                                            LangKey("%d Oct"), LangKey("%d Nov"), LangKey("%d Dec")};
  const TDateTimeParts p = DecodeDateTime(Value);
  // Month counts from 1 and the table from 0, so March reads entry 2.
  return Format(GetLanguage().Translate(kPatterns[p.Month - 1]), {p.Day});
}
