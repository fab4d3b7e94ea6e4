// Dates as the host knows them: a continuous day count (DayNumber) and a 22-character
// date-time text, and their conversions to and from the engine's automation dates (days since
// 1899-12-30, the fraction being the time of day).
//
// Day numbers: -4713-01-01 is 0, 1899-12-30 is 2415018; dates from 1582-10-15 on are Gregorian,
// earlier ones Julian, so 1582-10-04 is followed by 1582-10-15. From year 1 on a day number is
// the Julian Day Number minus one. The text reads "YYYY/MM/DD hh:mm:ss.00".
//
// The arithmetic is IEEE double precision with truncation toward zero, as the host's own
// conversions compute it, so that a day number means the same date on both sides. Pure
// functions, no state.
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
// as year -1.
int32_t ValidDayNumberOfDate(int16_t year, uint16_t month, uint16_t day) noexcept;

// The date of a day number; valid and turned back into the same number by ValidDayNumberOfDate
// for every number from 0 to that of 9999-12-31. Years before 1 come out as -1, -2, ...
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
