// Dates as the host decodes them: day numbers across the calendar change and far from today, the time of day
// from an automation date's fraction (negative dates count it forward too), rounding into the
// next day, and the driver's date-time text.
#include "host_dates.h"

#include <gtest/gtest.h>

namespace qvx::host {
namespace {

TEST(HostDatesTest, DayNumbersGiveTheirCalendarDates) {
    struct Case {
        int32_t dayNumber;
        int year, month, day;
    };
    const Case cases[] = {
        {2415018, 1899, 12, 30}, {2451544, 2000, 1, 1},  {2299160, 1582, 10, 15},
        {2299159, 1582, 10, 14}, {2266010, 1492, 1, 10}, {2229486, 1392, 1, 10},
        {1721425, 1, 1, 1},      {1721424, -1, 12, 31},  {2415078, 1900, 2, 28},
        {2415079, 1900, 3, 1},   {5373483, 9999, 12, 31},
        // Julian Day 1 and the day before it, and around the end of the 32-bit arithmetic
        // (the calendar repeats every 146097 days: 400 years from 9999-12-31 at a time).
        {0, -4714, 11, 25},      {-1, -4714, 11, 24},
        {999855762, 2732799, 12, 31}, {999855763, 2732800, 1, 1},
        {1000001859, 2733199, 12, 31}, {1000001860, 2733200, 1, 1},
        {2000000000 + 2415018, 5477714, 1, 4},
    };
    for (const Case& c : cases) {
        const CalendarDate date = DateOfDayNumber(c.dayNumber);
        EXPECT_EQ(date.year, c.year) << c.dayNumber;
        EXPECT_EQ(date.month, c.month) << c.dayNumber;
        EXPECT_EQ(date.day, c.day) << c.dayNumber;
    }
}

TEST(HostDatesTest, DateAndTimeInIso8601) {
    struct Case {
        int32_t dayNumber;
        double automationDate;
        const char* iso;
    };
    const Case cases[] = {
        {2415018, 0.75, "1899-12-30T18:00:00"},
        {2415017, -1.25, "1899-12-29T06:00:00"},
        {2451544, 36526.5, "2000-01-01T12:00:00"},
        {2451544, 36526.99999, "2000-01-01T23:59:59"},
        // Within half a second of midnight: the next day, not 24:00:00.
        {2451544, 36526.999999, "2000-01-02T00:00:00"},
        {0, -2415018.0, "-4714-11-25T00:00:00"},  // Julian Day 1 in the proleptic calendar
        // Years of five and of seven digits.
        {5373484, 2958466.25, "10000-01-01T06:00:00"},
        {999855763, 997440745.5, "2732800-01-01T12:00:00"},
        {2415018, 0.5 + 9.0 / 86400, "1899-12-30T12:00:09"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsoDateTime(c.dayNumber, c.automationDate), c.iso);
    }
}

TEST(HostDatesTest, TheDriversDateTimeTextInIso8601) {
    EXPECT_EQ(IsoFromDateTimeText("2000/01/01 06:00:00.00"), "2000-01-01T06:00:00");
    EXPECT_EQ(IsoFromDateTimeText("1899/12/30 24:00:00.00"), "1899-12-30T24:00:00");
    EXPECT_EQ(IsoFromDateTimeText("not a date"), "not a date");
    EXPECT_EQ(IsoFromDateTimeText("2000-01-01 06:00:00.00"), "2000-01-01 06:00:00.00");
}

}  // namespace
}  // namespace qvx::host
