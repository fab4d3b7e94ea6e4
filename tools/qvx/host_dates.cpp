#include "host_dates.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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
    // the engine names it (Fliegel and Van Flandern's inverse, with divisions rounding down).
    // 64-bit division is a library call on this target, and a date of every record comes
    // here: from Julian Day 1 to beyond the year 1,000,000 every step fits 32 bits unsigned,
    // where no division needs rounding down.
    if (dayNumber >= 0 && dayNumber < kDayNumberOf32BitSteps) {
        uint32_t l = static_cast<uint32_t>(dayNumber) + 1 + 68569;
        const uint32_t n = 4 * l / 146097;
        l -= (146097 * n + 3) / 4;
        const uint32_t i = 4000 * (l + 1) / 1461001;
        l = l - 1461 * i / 4 + 31;
        const uint32_t j = 80 * l / 2447;
        const uint32_t k = j / 11;
        CalendarDate date;
        date.day = static_cast<int>(l - 2447 * j / 80);
        date.month = static_cast<int>(j + 2 - 12 * k);
        const int32_t year = 100 * (static_cast<int32_t>(n) - 49) + static_cast<int32_t>(i + k);
        date.year = year <= 0 ? year - 1 : year;  // no year 0
        return date;
    }
    const auto down = [](int64_t a, int64_t b) {
        const int64_t q = a / b;
        return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
    };
    int64_t l = static_cast<int64_t>(dayNumber) + 1 + 68569;
    const int64_t n = down(4 * l, 146097);
    l -= down(146097 * n + 3, 4);
    const int64_t i = down(4000 * (l + 1), 1461001);
    l = l - down(1461 * i, 4) + 31;
    const int64_t j = down(80 * l, 2447);
    const int64_t k = down(j, 11);
    CalendarDate date;
    date.day = static_cast<int>(l - down(2447 * j, 80));
    date.month = static_cast<int>(j + 2 - 12 * k);
    const int64_t year = 100 * (n - 49) + i + k;
    date.year = static_cast<int>(year <= 0 ? year - 1 : year);  // no year 0
    return date;
}

namespace {

// Fixed-width digits at `out`: a date of every record comes here, where building the text a
// character at a time cost a tenth of a read; two digits at a time from a table.
void WriteDigits(char* out, unsigned value, int width) {
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    int i = width;
    for (; i >= 2; i -= 2) {
        std::memcpy(out + i - 2, kPairs + 2 * (value % 100), 2);
        value /= 100;
    }
    if (i == 1) {
        out[0] = static_cast<char>('0' + value % 10);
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
