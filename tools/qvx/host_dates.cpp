#include "host_dates.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace qvx::host {
namespace {

// std::trunc, which is a library call on this target and took a third of a read's time: the
// day counts here stay far below 2^31, which a 32-bit integer holds exactly.
double Whole(double value) {
    if (std::fabs(value) < 2147483648.0) {
        return static_cast<double>(static_cast<int32_t>(value));
    }
    return std::trunc(value);
}

}  // namespace

CalendarDate DateOfDayNumber(int32_t dayNumber) {
    // The day number is the Julian Day Number less one; the date is proleptic Gregorian, as
    // the engine names it. Counted in 400-year eras from 0000-03-01, so that a leap day ends
    // its year; 32-bit arithmetic throughout, since a 64-bit division is a library call on this
    // target and this runs for every date of a read.
    constexpr int32_t kDaysPerEra = 146097;
    // Day numbers far outside any calendar a file holds take the 64-bit way.
    if (dayNumber < -100000000 || dayNumber > 100000000) {
        const int64_t days = static_cast<int64_t>(dayNumber) + 1 - 1721120;
        const int64_t era = (days >= 0 ? days : days - (kDaysPerEra - 1)) / kDaysPerEra;
        const auto inEra = static_cast<int32_t>(days - era * kDaysPerEra);
        CalendarDate date = DateOfDayNumber(inEra + 1721119);
        const int64_t year = era * 400 + (date.year < 0 ? date.year + 1 : date.year);
        date.year = static_cast<int>(year <= 0 ? year - 1 : year);
        return date;
    }
    const int32_t days = dayNumber + 1 - 1721120;  // from 0000-03-01
    const int32_t era = (days >= 0 ? days : days - (kDaysPerEra - 1)) / kDaysPerEra;
    const int32_t dayOfEra = days - era * kDaysPerEra;
    const int32_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int32_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int32_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    CalendarDate date;
    date.day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
    date.month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
    const int32_t year = era * 400 + yearOfEra + (date.month <= 2 ? 1 : 0);
    date.year = year <= 0 ? year - 1 : year;  // no year 0
    return date;
}

namespace {

// Fixed-width digits at `out`: a date of every record comes here, where building the text a
// character at a time cost a tenth of a read.
void WriteDigits(char* out, unsigned value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

}  // namespace

size_t WriteIsoDateTime(int32_t dayNumber, double automationDate, char* out) {
    double fraction = std::fabs(automationDate - Whole(automationDate));
    if (!std::isfinite(fraction)) {
        fraction = 0;
    }
    auto seconds = static_cast<int32_t>(fraction * 86400.0 + 0.5);
    if (seconds >= 86400) {
        seconds -= 86400;
        ++dayNumber;
    }
    const CalendarDate date = DateOfDayNumber(dayNumber);
    size_t at = 0;
    if (date.year < 0) {
        out[at++] = '-';
    }
    // At least four digits, as many as the year has.
    const auto year = static_cast<unsigned>(std::abs(date.year));
    int yearDigits = 4;
    for (unsigned rest = year / 10000; rest != 0; rest /= 10) {
        ++yearDigits;
    }
    WriteDigits(out + at, year, yearDigits);
    at += static_cast<size_t>(yearDigits);
    out[at] = '-';
    WriteDigits(out + at + 1, static_cast<unsigned>(date.month), 2);
    out[at + 3] = '-';
    WriteDigits(out + at + 4, static_cast<unsigned>(date.day), 2);
    out[at + 6] = 'T';
    WriteDigits(out + at + 7, static_cast<unsigned>(seconds / 3600), 2);
    out[at + 9] = ':';
    WriteDigits(out + at + 10, static_cast<unsigned>(seconds / 60 % 60), 2);
    out[at + 12] = ':';
    WriteDigits(out + at + 13, static_cast<unsigned>(seconds % 60), 2);
    return at + 15;
}

std::string IsoDateTime(int32_t dayNumber, double automationDate) {
    char text[kIsoDateTimeCapacity];
    return std::string(text, WriteIsoDateTime(dayNumber, automationDate, text));
}

std::string IsoFromDateTimeText(std::string_view text) {
    if (text.size() != 22 || text[4] != '/' || text[7] != '/' || text[10] != ' ' ||
        text[13] != ':' || text[16] != ':' || text[19] != '.') {
        return std::string(text);
    }
    std::string iso(text.substr(0, 19));
    iso[4] = '-';
    iso[7] = '-';
    iso[10] = 'T';
    return iso;
}

}  // namespace qvx::host
