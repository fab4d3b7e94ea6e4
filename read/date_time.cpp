#include "read/date_time.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "qvxwin/kernel.h"

namespace {

// std::trunc, which is a library call on this target: every date of a read comes here, and a
// day count below 2^31 converts exactly through a 32-bit integer.
double WholeDays(double value) noexcept {
    if (std::fabs(value) < 2147483648.0) {
        return static_cast<double>(static_cast<int32_t>(value));
    }
    return std::trunc(value);
}

// Division rounding down, so that the calendar's cycles hold on both sides of day 0.
int64_t FloorDivide(int64_t a, int64_t b) noexcept {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Years count without a year 0 (-1 is followed by 1); the calendar's arithmetic counts with one.
int64_t AstronomicalYear(int year) noexcept { return year < 0 ? year + 1 : year; }

bool IsLeapYear(int year) noexcept {
    const int64_t y = AstronomicalYear(year);
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int year, unsigned month) noexcept {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Reads one field of the text the way atoi reads its argument: white space, a sign, digits up
// to the first non-digit, never beyond the field.
int ReadField(const char* field, int width) noexcept {
    int i = 0;
    while (i < width && (field[i] == ' ' || (field[i] >= '\t' && field[i] <= '\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < width && (field[i] == '+' || field[i] == '-')) {
        negative = field[i] == '-';
        ++i;
    }
    int value = 0;
    for (; i < width && field[i] >= '0' && field[i] <= '9'; ++i) {
        value = value * 10 + (field[i] - '0');
    }
    return negative ? -value : value;
}

void WriteDigits(char* out, int value, int width) noexcept {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

}  // namespace

int32_t DayNumberOfDate(int16_t year, uint16_t month, uint16_t day) noexcept {
    // March-based years put the leap day last; 4800 years back keeps every valid year positive.
    const int64_t beforeMarch = month <= 2 ? 1 : 0;
    const int64_t y = AstronomicalYear(year) + 4800 - beforeMarch;
    const int64_t m = static_cast<int64_t>(month) + 12 * beforeMarch - 3;
    const int64_t julianDay = day + (153 * m + 2) / 5 + 365 * y + FloorDivide(y, 4) -
                              FloorDivide(y, 100) + FloorDivide(y, 400) - 32045;
    return static_cast<int32_t>(julianDay - 1);
}

int32_t ValidDayNumberOfDate(int16_t year, uint16_t month, uint16_t day) noexcept {
    if (year < -4713 || month < 1 || month > 12) {
        return -1;
    }
    if (day == 0 || day > DaysInMonth(year, month)) {
        return -1;
    }
    return DayNumberOfDate(year, month, day);
}

CalendarDate DateOfDayNumber(int32_t dayNumber) noexcept {
    // The inverse over 400-year, century, 4-year and 5-month cycles (Fliegel and Van Flandern).
    int64_t l = static_cast<int64_t>(dayNumber) + 1 + 68569;
    const int64_t n = FloorDivide(4 * l, 146097);
    l -= FloorDivide(146097 * n + 3, 4);
    const int64_t i = FloorDivide(4000 * (l + 1), 1461001);
    l = l - FloorDivide(1461 * i, 4) + 31;
    const int64_t j = FloorDivide(80 * l, 2447);
    const int64_t day = l - FloorDivide(2447 * j, 80);
    const int64_t k = FloorDivide(j, 11);
    const int64_t month = j + 2 - 12 * k;
    int64_t year = 100 * (n - 49) + i + k;
    if (year <= 0) {
        year -= 1;  // astronomical year 0 is the year -1
    }
    return {static_cast<int16_t>(year), static_cast<uint16_t>(month), static_cast<uint16_t>(day)};
}

bool DayNumberOfAutomationDate(double automationDate, int32_t* dayNumber) noexcept {
    const double days = WholeDays(automationDate) + kAutomationDateDayNumber;
    if (!(days >= INT32_MIN && days <= INT32_MAX)) {
        return false;
    }
    *dayNumber = static_cast<int32_t>(days);
    return true;
}

bool IsDateTimeText(const char* text) noexcept {
    if (text == nullptr) {
        return false;
    }
    // Read no further than the text's length and its terminator: the bound may be a host's
    // four-byte day number.
    if (std::memchr(text, '\0', kDateTimeTextLength + 1) != text + kDateTimeTextLength) {
        return false;
    }
    return text[4] == '/' && text[7] == '/' && text[10] == ' ' && text[13] == ':' &&
           text[16] == ':' && text[19] == '.';
}

double DateTimeTextToAutomationDate(const char* text) noexcept {
    const int year = ReadField(text + 0, 4);
    const int month = ReadField(text + 5, 2);
    const int day = ReadField(text + 8, 2);
    const int hour = ReadField(text + 11, 2);
    const int minute = ReadField(text + 14, 2);
    const int second = ReadField(text + 17, 2);
    const int32_t dayNumber =
        ValidDayNumberOfDate(static_cast<int16_t>(year), static_cast<uint16_t>(month),
                             static_cast<uint16_t>(day));
    const double timeOfDay =
        ((second * 0.016666666666666666 + minute) * 0.016666666666666666 + hour) *
        0.041666666666666664;
    const double days = static_cast<double>(dayNumber - kAutomationDateDayNumber);
    // Before 1899-12-30 an automation date counts its time of day away from zero (-1.25 is
    // 1899-12-29 06:00): adding it would name a time of the following day.
    if (dayNumber != -1 && days < 0) {
        return days - timeOfDay;
    }
    return days + timeOfDay;
}

bool AutomationDateToDateTimeText(double automationDate, char* out) noexcept {
    // Beyond these the day number would not fit; no automation date comes near them.
    if (!(automationDate > -1.0e9 && automationDate < 1.0e9)) {
        return false;
    }
    const double wholeDays = WholeDays(automationDate);
    // Half a second, so that the text is rounded to the nearest second.
    const double t = std::fabs(automationDate - wholeDays) + 5.787037037037037e-06;
    int32_t dayNumber = 0;
    (void)DayNumberOfAutomationDate(automationDate, &dayNumber);

    const double hoursAndFraction = t * 24;
    int hours = static_cast<int>(hoursAndFraction);
    const double minutesAndFraction = (hoursAndFraction - hours) * 60;
    const int minutes = static_cast<int>(minutesAndFraction);
    const int seconds = static_cast<int>((minutesAndFraction - minutes) * 60);
    if (hours >= 24) {
        // Rounded up to midnight: the host expects a valid time, which is the next day's start.
        hours -= 24;
        dayNumber += 1;
    }

    const CalendarDate date = DateOfDayNumber(dayNumber);
    if (date.year < 0 || date.year > 9999) {
        return false;
    }
    WriteDigits(out, date.year, 4);
    out[4] = '/';
    WriteDigits(out + 5, date.month, 2);
    out[7] = '/';
    WriteDigits(out + 8, date.day, 2);
    out[10] = ' ';
    WriteDigits(out + 11, hours, 2);
    out[13] = ':';
    WriteDigits(out + 14, minutes, 2);
    out[16] = ':';
    WriteDigits(out + 17, seconds, 2);
    std::memcpy(out + 19, ".00", 4);
    return true;
}
