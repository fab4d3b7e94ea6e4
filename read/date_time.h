// Dates as the host knows them: a continuous day count (DayNumber) and a 22-character
// date-time text, and their conversions to and from the engine's automation dates (days since
// 1899-12-30, the fraction being the time of day).
//
// Day numbers: a continuous count of days, the Julian Day Number minus one (1899-12-30 is
// 2415018, 1582-10-15 is 2299160). Dates are named in the proleptic Gregorian calendar, as
// automation dates and Access name them, before the reform of 1582 too: 1582-10-14 is the day
// before 1582-10-15, and the text of a date agrees with the engine's. Years have no year 0
// (-1 is followed by 1). The text reads "YYYY/MM/DD hh:mm:ss.00". Pure functions, no state.
#pragma once

#include <cstdint>

// The day number of the automation date 0 (1899-12-30).
inline constexpr int32_t kAutomationDateDayNumber = 2415018;

// The date-time text's characters, without its terminator.
inline constexpr int kDateTimeTextLength = 22;

struct CalendarDate {
    int16_t year;
    uint16_t month;  // 1..12
    uint16_t day;    // 1..days of the month
};

// The day number of a date; the date is not checked.
int32_t DayNumberOfDate(int16_t year, uint16_t month, uint16_t day) noexcept;

// The day number of a valid date, or -1 (no valid date has that number). Years below -4713,
// months outside 1..12 and days outside the month are invalid; year 0 is accepted and counts
// as year -1 (a leap year, as every fourth year before it).
int32_t ValidDayNumberOfDate(int16_t year, uint16_t month, uint16_t day) noexcept;

// The date of a day number; valid and turned back into the same number by ValidDayNumberOfDate
// for every number from that of -4713-01-01 to that of 9999-12-31. Years before 1 come out as
// -1, -2, ...
CalendarDate DateOfDayNumber(int32_t dayNumber) noexcept;

// The day number of an automation date's day (its whole days, truncated toward zero, from
// 1899-12-30); false when there is none that fits 32 bits (NaN, or billions of years away).
bool DayNumberOfAutomationDate(double automationDate, int32_t* dayNumber) noexcept;

// Whether `text` (null: no) has the date-time text's form: 22 characters with the separators in
// their places. Digits are not checked.
bool IsDateTimeText(const char* text) noexcept;

// The automation date of a text that passed IsDateTimeText. An invalid date is not refused: it
// counts as day number -1 with the time added, and hours, minutes and seconds are taken as they
// are. Before 1899-12-30 the time is counted away from zero, as automation dates count it.
double DateTimeTextToAutomationDate(const char* text) noexcept;

// Writes the date-time text of an automation date, rounded to the nearest second, and its
// terminator: 23 bytes at `out`. A time that rounds up to midnight is written as 00:00:00 of
// the next day. False, with nothing written, when the date lies outside the years 0 to 9999
// that four digits can hold (no valid automation date does).
bool AutomationDateToDateTimeText(double automationDate, char* out) noexcept;
