// Date-time arithmetic on day numbers.
#include "base/date_time.h"

#include <time.h>

#include <charconv>
#include <cmath>
#include <ctime>

namespace {

// Days from 0001-01-01 to 1899-12-30.
constexpr int64_t kDateDelta = 693593;

// Month must be 1 to 12, since it indexes kCum unchecked. TryEncodeDateTime makes sure of that
// through IsValidDate before it calls here.
int64_t DaysFromCivil(int Year, int Month, int Day) {
  // Days before the given date counted from 0001-01-01.
  const int y = Year - 1;
  static constexpr int kCum[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  // Whole years before Year give 365 days each plus their leap days. For 1899-12-30, y is 1898:
  // 692770 + 474 - 18 + 4 + 334 + 29 = 693593, which is kDateDelta, so that date encodes to 0.
  int64_t days = int64_t{y} * 365 + y / 4 - y / 100 + y / 400 + kCum[Month - 1] + Day - 1;
  // kCum describes a common year and the terms above count leap days of earlier years only, so
  // this year's own is added from March on.
  if (Month > 2 && IsLeapYear(Year)) ++days;
  return days;
}

// Inverse of DaysFromCivil: peels off 400-, 100-, 4- and 1-year cycles, then walks the months. N
// must not be negative, because the divisions truncate toward zero.
void CivilFromDays(int64_t N, int& Year, int& Month, int& Day) {
  // N: days since 0001-01-01 (0-based).
  int64_t y400 = N / 146097;
  N %= 146097;
  int64_t y100 = N / 36524;
  // The last day of a 400-year cycle would otherwise open a fifth century. N = 146096 gives 4;
  // held at 3, it ends as 31 December of year 400.
  if (y100 == 4) y100 = 3;
  N -= y100 * 36524;
  int64_t y4 = N / 1461;
  N %= 1461;
  int64_t y1 = N / 365;
  // Likewise for the leap day that closes a four-year cycle: N = 1460 gives 4, and 3 keeps it in
  // the cycle's last year.
  if (y1 == 4) y1 = 3;
  N -= y1 * 365;
  Year = static_cast<int>(y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1);
  Month = 1;
  while (true) {
    const int dim = DaysInMonth(Year, Month);
    if (N < dim) break;
    N -= dim;
    ++Month;
  }
  Day = static_cast<int>(N) + 1;
}

// Accepts digits alone, so signs and blanks fail. The check leaves from_chars nothing to reject at
// the widths of 2 to 4 used here.
bool ReadInt(std::string_view Text, size_t Pos, size_t Len, int& Out) {
  if (Pos + Len > Text.size()) return false;
  for (size_t i = Pos; i < Pos + Len; ++i)
    if (Text[i] < '0' || Text[i] > '9') return false;
  std::from_chars(Text.data() + Pos, Text.data() + Pos + Len, Out);
  return true;
}

void Put(std::string& S, int V, int Width) {
  char buf[16];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, V);
  (void)ec;
  // Pads on the left only; a value wider than Width is written in full.
  for (int n = static_cast<int>(end - buf); n < Width; ++n) S.push_back('0');
  S.append(buf, end);
}

}  // namespace

bool IsLeapYear(int Year) { return (Year % 4 == 0) && (Year % 100 != 0 || Year % 400 == 0); }

int DaysInMonth(int Year, int Month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Guards the kDays index; no day can satisfy a limit of 0.
  if (Month < 1 || Month > 12) return 0;
  return kDays[Month - 1] + (Month == 2 && IsLeapYear(Year) ? 1 : 0);
}

bool IsValidDate(int Year, int Month, int Day) {
  return Year >= 1 && Year <= 9999 && Month >= 1 && Month <= 12 && Day >= 1 &&
         Day <= DaysInMonth(Year, Month);
}

bool TryEncodeDateTime(const TDateTimeParts& P, TDateTime& Result) {
  if (!IsValidDate(P.Year, P.Month, P.Day)) return false;
  if (P.Hour < 0 || P.Hour > 23 || P.Minute < 0 || P.Minute > 59 || P.Second < 0 || P.Second > 59 ||
      P.MilliSecond < 0 || P.MilliSecond > 999)
    return false;
  // Both parts are doubles in days. 1899-12-29 18:00 has date -1 and time 0.75, and is stored as
  // -1.75.
  const double date = static_cast<double>(DaysFromCivil(P.Year, P.Month, P.Day) - kDateDelta);
  const double time =
      (P.Hour * 3600000.0 + P.Minute * 60000.0 + P.Second * 1000.0 + P.MilliSecond) / kMSecsPerDay;
  // Before 1899-12-30 the time of day is added away from zero, as the stored convention has it.
  Result = date < 0 ? date - time : date + time;
  return true;
}

TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second, int MilliSecond) {
  // Stays 0 when encoding fails, so a refused date looks the same as 1899-12-30 00:00.
  TDateTime r = 0;
  TryEncodeDateTime({Year, Month, Day, Hour, Minute, Second, MilliSecond}, r);
  return r;
}

TDateTimeParts DecodeDateTime(TDateTime Value) {
  TDateTimeParts p;
  // Milliseconds since 1899-12-30 00:00 on a continuous time line.
  double whole = std::trunc(Value);
  double frac = std::fabs(Value - whole);
  int64_t ms = std::llround(frac * kMSecsPerDay);
  int64_t day = static_cast<int64_t>(whole);
  // Rounding can reach a full day: 1.9999999999 gives 86400000 ms, which must become midnight of
  // day 2 rather than hour 24.
  if (ms >= 86400000) {
    ms -= 86400000;
    day += Value < 0 ? -1 : 1;
  }
  // A negative value with a fraction still counts its whole part as the day.
  CivilFromDays(day + kDateDelta, p.Year, p.Month, p.Day);
  p.Hour = static_cast<int>(ms / 3600000);
  p.Minute = static_cast<int>(ms / 60000 % 60);
  p.Second = static_cast<int>(ms / 1000 % 60);
  p.MilliSecond = static_cast<int>(ms % 1000);
  return p;
}

TDateTime DateOf(TDateTime Value) { return std::trunc(Value); }
TDateTime TimeOf(TDateTime Value) { return std::fabs(Value - std::trunc(Value)); }

std::string DateTimeToText(TDateTime Value) {
  // Decoding rounds to the millisecond before the seconds are cut: 12:00:00.9996 prints as
  // 12:00:01, but 12:00:00.999 as 12:00:00.
  const TDateTimeParts p = DecodeDateTime(Value);
  std::string s;
  s.reserve(19);
  Put(s, p.Year, 4);
  s.push_back('-');
  Put(s, p.Month, 2);
  s.push_back('-');
  Put(s, p.Day, 2);
  s.push_back(' ');
  Put(s, p.Hour, 2);
  s.push_back(':');
  Put(s, p.Minute, 2);
  s.push_back(':');
  Put(s, p.Second, 2);
  return s;
}

bool TextToDateTime(std::string_view T, TDateTime& Result) {
  TDateTimeParts p;
  // The length test comes first so that the indexing after it stays inside the text.
  if (T.size() < 10 || T[4] != '-' || T[7] != '-') return false;
  if (!ReadInt(T, 0, 4, p.Year) || !ReadInt(T, 5, 2, p.Month) || !ReadInt(T, 8, 2, p.Day)) return false;
  if (T.size() > 10) {
    if ((T[10] != ' ' && T[10] != 'T') || T.size() < 19 || T[13] != ':' || T[16] != ':') return false;
    if (!ReadInt(T, 11, 2, p.Hour) || !ReadInt(T, 14, 2, p.Minute) || !ReadInt(T, 17, 2, p.Second))
      return false;
    // A fraction needs exactly three digits: ".500" is read, ".5" is refused.
    if (T.size() > 19) {
      if (T[19] != '.' || T.size() != 23 || !ReadInt(T, 20, 3, p.MilliSecond)) return false;
    }
  }
  return TryEncodeDateTime(p, Result);
}

TDateTime UnixToDateTime(int64_t UnixSeconds, bool Local) {
  // Plain arithmetic on the day scale: 43200 seconds give 25569 + 0.5.
  if (!Local) return kUnixDateDelta + static_cast<double>(UnixSeconds) / kSecsPerDay;
  time_t t = static_cast<time_t>(UnixSeconds);
  struct tm tm {};
  localtime_r(&t, &tm);
  return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

int64_t DateTimeToUnix(TDateTime Value, bool Local) {
  // Rounds because a binary fraction of a day may land just beside the whole second.
  if (!Local) return std::llround((Value - kUnixDateDelta) * kSecsPerDay);
  const TDateTimeParts p = DecodeDateTime(Value);
  struct tm tm {};
  tm.tm_year = p.Year - 1900;
  tm.tm_mon = p.Month - 1;
  tm.tm_mday = p.Day;
  tm.tm_hour = p.Hour;
  tm.tm_min = p.Minute;
  tm.tm_sec = p.Second;
  // Lets mktime decide whether daylight saving applies on that date; 0 would declare standard time
  // and shift summer times.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&tm));
}

TDateTime Now() {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm {};
  localtime_r(&ts.tv_sec, &tm);
  TDateTime r =
      EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  // Seconds and milliseconds come from the same clock reading, so they belong together. The
  // integer division drops anything finer than a millisecond.
  return r + (ts.tv_nsec / 1000000) / kMSecsPerDay;
}

TDateTime NowUTC() {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  return kUnixDateDelta + (static_cast<double>(ts.tv_sec) + (ts.tv_nsec / 1000000) / 1000.0) / kSecsPerDay;
}

uint64_t GetTickCount64() {
  struct timespec ts {};
  // Unaffected by setting the system date, so differences between two readings are meaningful,
  // while a single value is no calendar time.
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}
