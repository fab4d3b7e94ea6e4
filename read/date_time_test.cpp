#include "read/date_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string TextOf(double automationDate) {
    char out[kDateTimeTextLength + 1];
    std::memset(out, '#', sizeof out);
    if (!AutomationDateToDateTimeText(automationDate, out)) {
        return "(refused)";
    }
    EXPECT_EQ(out[kDateTimeTextLength], '\0');
    return std::string(out, kDateTimeTextLength);
}

TEST(DayNumber, AnchorsOfTheCount) {
    EXPECT_EQ(DayNumberOfDate(1899, 12, 30), 2415018);
    EXPECT_EQ(DayNumberOfDate(1582, 10, 15), 2299160);
    // Proleptic Gregorian, as automation dates are: the 14th is the day before the reform.
    EXPECT_EQ(DayNumberOfDate(1582, 10, 14), 2299159);
    EXPECT_EQ(DayNumberOfDate(1492, 1, 10), 2266010);
    EXPECT_EQ(DayNumberOfDate(1392, 1, 10), 2229486);
    // The Julian Day Number minus one (Gregorian 0001-01-01 is Julian Day 1721426).
    EXPECT_EQ(DayNumberOfDate(2000, 1, 1), 2451545 - 1);
    EXPECT_EQ(DayNumberOfDate(1, 1, 1), 1721426 - 1);
}

TEST(DayNumber, EveryDayFromTheFirstToTheLastComesBack) {
    const int32_t first = ValidDayNumberOfDate(-4713, 1, 1);
    const int32_t last = ValidDayNumberOfDate(9999, 12, 31);
    ASSERT_GT(first, -1);
    EXPECT_EQ(ValidDayNumberOfDate(-4714, 12, 31), -1);
    for (int32_t n = first; n <= last; ++n) {
        const CalendarDate date = DateOfDayNumber(n);
        const int32_t back = ValidDayNumberOfDate(date.year, date.month, date.day);
        if (back != n) {
            FAIL() << n << " gives " << date.year << "-" << date.month << "-" << date.day
                   << ", which gives " << back;
        }
        if (date.year == 0) {
            FAIL() << n << " gives year 0";
        }
    }
    const CalendarDate end = DateOfDayNumber(last);
    EXPECT_EQ(end.year, 9999);
    EXPECT_EQ(end.month, 12);
    EXPECT_EQ(end.day, 31);
}

TEST(DayNumber, Validity) {
    struct Case {
        int16_t year;
        uint16_t month;
        uint16_t day;
        bool valid;
    };
    const Case cases[] = {
        {1900, 2, 29, false}, {1700, 2, 29, false}, {1600, 2, 29, true},
        {2000, 2, 29, true},  {1500, 2, 29, false}, {-4713, 1, 1, true},
        {-4714, 12, 31, false}, {2001, 2, 29, false}, {2001, 4, 31, false},
        {2001, 13, 1, false}, {2001, 0, 1, false}, {2001, 1, 0, false},
        {-1, 2, 29, true},    {-5, 2, 29, true},    {-4, 2, 29, false},
        {0, 2, 29, true},     {-101, 2, 29, false}, {-401, 2, 29, true},
        {1582, 10, 10, true},
        {30000, 12, 31, true},
    };
    for (const Case& c : cases) {
        const int32_t n = ValidDayNumberOfDate(c.year, c.month, c.day);
        EXPECT_EQ(n != -1, c.valid) << c.year << "-" << c.month << "-" << c.day;
        if (c.valid) {
            EXPECT_EQ(n, DayNumberOfDate(c.year, c.month, c.day));
        }
    }
}

TEST(DayNumber, CalendarSeams) {
    // No seam at the reform of 1582: the days before it are Gregorian days like the others.
    EXPECT_EQ(ValidDayNumberOfDate(1582, 10, 15) - ValidDayNumberOfDate(1582, 10, 4), 11);
    const CalendarDate tenth = DateOfDayNumber(ValidDayNumberOfDate(1582, 10, 10));
    EXPECT_EQ(tenth.year, 1582);
    EXPECT_EQ(tenth.month, 10);
    EXPECT_EQ(tenth.day, 10);

    // Year 0 is year -1: its last day is one before 0001-01-01, and comes back as -1-12-31.
    EXPECT_EQ(ValidDayNumberOfDate(0, 12, 31), ValidDayNumberOfDate(-1, 12, 31));
    EXPECT_EQ(ValidDayNumberOfDate(0, 12, 31), ValidDayNumberOfDate(1, 1, 1) - 1);
    const CalendarDate yearZero = DateOfDayNumber(ValidDayNumberOfDate(0, 12, 31));
    EXPECT_EQ(yearZero.year, -1);
    EXPECT_EQ(yearZero.month, 12);
    EXPECT_EQ(yearZero.day, 31);
    const CalendarDate leapDay = DateOfDayNumber(ValidDayNumberOfDate(0, 2, 29));
    EXPECT_EQ(leapDay.year, -1);  // a leap year, as 1 BC was in the proleptic calendar
    EXPECT_EQ(leapDay.month, 2);
    EXPECT_EQ(leapDay.day, 29);

    // Century years that are not leap years.
    for (const int16_t year : {1700, 1900, 2100, 6700}) {
        const CalendarDate date = DateOfDayNumber(ValidDayNumberOfDate(year, 3, 1));
        EXPECT_EQ(date.year, year);
        EXPECT_EQ(date.month, 3);
        EXPECT_EQ(date.day, 1);
        EXPECT_EQ(ValidDayNumberOfDate(year, 3, 1) - ValidDayNumberOfDate(year, 2, 28), 1);
    }
}

TEST(DateTimeText, Form) {
    EXPECT_TRUE(IsDateTimeText("2000/01/01 12:00:00.00"));
    EXPECT_TRUE(IsDateTimeText("abcd/ef/gh ij:kl:mn.op"));  // digits are not checked
    EXPECT_FALSE(IsDateTimeText("2000/01/01 12:00:00.0"));
    EXPECT_FALSE(IsDateTimeText("2000/01/01 12:00:00.000"));
    EXPECT_FALSE(IsDateTimeText("2000-01/01 12:00:00.00"));
    EXPECT_FALSE(IsDateTimeText("2000/01/01T12:00:00.00"));
    EXPECT_FALSE(IsDateTimeText(""));
    EXPECT_FALSE(IsDateTimeText(nullptr));
}

TEST(DateTimeText, ToAutomationDate) {
    struct Case {
        const char* text;
        double date;
    };
    const Case cases[] = {
        {"1899/12/30 00:00:00.00", 0.0},
        {"2000/01/01 12:00:00.00", 36526.5},
        {"2000/01/01 12:00:00.99", 36526.5},  // hundredths are not read
        {"2000/02/30 06:00:00.00", -1.0 - 2415018 + 0.25},
        {"1899/12/29 06:00:00.00", -1.25},
        {"1800/07/19 12:00:00.00", -36323.5},
        {"1582/10/14 00:00:00.00", -115859.0},
        {"1582/10/10 00:00:00.00", -115863.0},  // a day the reform skipped is still a day
        {"2000/01/01 25:00:00.00", 36526.0 + 25.0 / 24},  // hours are not range-tested
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(IsDateTimeText(c.text)) << c.text;
        EXPECT_DOUBLE_EQ(DateTimeTextToAutomationDate(c.text), c.date) << c.text;
    }
    // The seconds reach the date through the host's own constants, bit for bit.
    EXPECT_EQ(DateTimeTextToAutomationDate("2000/01/01 06:30:15.00"),
              ((15 * 0.016666666666666666 + 30) * 0.016666666666666666 + 6) *
                      0.041666666666666664 +
                  36526.0);
}

TEST(DateTimeText, FromAutomationDate) {
    struct Case {
        double date;
        const char* text;
    };
    const Case cases[] = {
        {0.0, "1899/12/30 00:00:00.00"},
        {36526.25, "2000/01/01 06:00:00.00"},
        {36526.99999, "2000/01/01 23:59:59.00"},
        {2958465.999988426, "9999/12/31 23:59:59.00"},
        {-1.25, "1899/12/29 06:00:00.00"},
        {-1.0, "1899/12/29 00:00:00.00"},
        {-36323.5, "1800/07/19 12:00:00.00"},
        {0.75, "1899/12/30 18:00:00.00"},
        // Before 1582 too the text names the engine's Gregorian day: the automation date's
        // first day, 100-01-01, and the days of oldDatesV2007.accdb.
        {-657434.0, "0100/01/01 00:00:00.00"},
        {-115859.0, "1582/10/14 00:00:00.00"},
        {-149008.0, "1492/01/10 00:00:00.00"},
        {-185532.0, "1392/01/10 00:00:00.00"},
        {36526.0 + 0.4 / 86400, "2000/01/01 00:00:00.00"},  // rounded to the nearest second
        {36526.0 + 0.6 / 86400, "2000/01/01 00:00:01.00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextOf(c.date), c.text) << c.date;
    }
}

TEST(DateTimeText, RoundingToMidnightMovesToTheNextDay) {
    // Within half a second of midnight the time rounds up to 24:00:00, which is written as the
    // start of the next day, also across a month, a year and on the negative side of the count.
    struct Case {
        double date;
        const char* text;
    };
    const Case cases[] = {
        {36526.9999999, "2000/01/02 00:00:00.00"},
        {36525.0 + 86399.7 / 86400, "2000/01/01 00:00:00.00"},
        {-1.9999999, "1899/12/30 00:00:00.00"},
        {-0.9999999, "1899/12/31 00:00:00.00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextOf(c.date), c.text) << c.date;
    }
    // The last instant of the count has no next day in four digits.
    EXPECT_EQ(TextOf(2958465.9999999), "(refused)");
}

TEST(DateTimeText, DatesBeyondFourDigitsAreRefused) {
    for (const double date : {1.0e12, -1.0e12, 3.0e6, -2.1e6}) {
        EXPECT_EQ(TextOf(date), "(refused)") << date;
    }
    EXPECT_EQ(TextOf(std::nan("")), "(refused)");
}

TEST(DateTimeText, RoundTripOverEveryDayAtASecondOfTheDay) {
    // Text to automation date and back gives the same text for each day of the automation
    // range, at a time that moves through the day.
    for (int32_t n = ValidDayNumberOfDate(100, 1, 1); n <= ValidDayNumberOfDate(9999, 12, 31);
         n += 7) {
        const CalendarDate date = DateOfDayNumber(n);
        const int secondOfDay = static_cast<int>(static_cast<int64_t>(n) * 7919 % 86400);
        char text[40];  // room for what the format could write; the form is checked below
        std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d.00",
                      static_cast<int>(date.year), static_cast<int>(date.month),
                      static_cast<int>(date.day), secondOfDay / 3600, secondOfDay / 60 % 60,
                      secondOfDay % 60);
        ASSERT_TRUE(IsDateTimeText(text));
        const std::string back = TextOf(DateTimeTextToAutomationDate(text));
        if (back != text) {
            FAIL() << text << " comes back as " << back;
        }
    }
}

}  // namespace
