// TDateTime: local date-times as days since 1899-12-30, the fraction being the time of day.
//
// This is the form in which result times, bucket starts and host times are held and computed; the database
// stores them as text "yyyy-mm-dd hh:nn:ss". Loop timing uses GetTickCount64's milliseconds instead.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

using TDateTime = double;

constexpr double kMSecsPerDay = 86400000.0;
constexpr double kSecsPerDay = 86400.0;
constexpr double kOneSecond = 1.0 / kSecsPerDay;
constexpr double kOneMinute = 1.0 / 1440.0;
constexpr double kOneHour = 1.0 / 24.0;
// 1970-01-01 as a TDateTime.
constexpr double kUnixDateDelta = 25569.0;

struct TDateTimeParts {
  int Year = 1899, Month = 12, Day = 30;
  int Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
};

// True for a valid proleptic Gregorian date with 1 <= Year <= 9999.
bool IsValidDate(int Year, int Month, int Day);
bool IsLeapYear(int Year);
int DaysInMonth(int Year, int Month);

// Encodes a date and time; false (and Result untouched) when a field is out of range.
bool TryEncodeDateTime(const TDateTimeParts& Parts, TDateTime& Result);
// Encodes a date and time that the caller knows to be valid; an invalid one gives 0.
TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour = 0, int Minute = 0, int Second = 0,
                         int MilliSecond = 0);
// Splits a date-time into its fields, rounding to the nearest millisecond. Values before 1899-12-30 follow
// the stored convention: the whole part counts days back, the fraction is the time of day regardless of sign.
TDateTimeParts DecodeDateTime(TDateTime Value);

// The date part (midnight) and the time part of a date-time.
TDateTime DateOf(TDateTime Value);
TDateTime TimeOf(TDateTime Value);

// "yyyy-mm-dd hh:nn:ss" (seconds truncated after rounding to the millisecond).
std::string DateTimeToText(TDateTime Value);
// Reads "yyyy-mm-dd hh:nn:ss", "yyyy-mm-dd hh:nn:ss.zzz", "yyyy-mm-ddThh:nn:ss" or "yyyy-mm-dd";
// false for anything else, leaving Result untouched.
bool TextToDateTime(std::string_view Text, TDateTime& Result);

// The current local and UTC date-times.
TDateTime Now();
TDateTime NowUTC();
// Conversions between Unix seconds (UTC) and local or UTC date-times, with the system time zone.
TDateTime UnixToDateTime(int64_t UnixSeconds, bool Local);
int64_t DateTimeToUnix(TDateTime Value, bool Local);

// Milliseconds of a monotonic clock that never goes back (the system's tick count).
uint64_t GetTickCount64();
