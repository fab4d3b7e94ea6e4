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
    // Meeus's algorithm over Julian day numbers (the DayNumber is one less from year 1 on).
    const double z0 = static_cast<double>(dayNumber) + 1;
    double z = z0;
    if (z0 > 2299160) {
        const double alpha = Whole((z0 - 1867216.25) / 36524.25);
        z = z0 + 1 + alpha - Whole(alpha / 4);
    }
    const double b = z0 >= 1721424 ? z + 1524 : z + 1158;
    const double c = Whole((b - 122.1) / 365.25);
    const double d = Whole(c * 365.25);
    const double e = Whole((b - d) / 30.6001);
    CalendarDate date;
    date.day = static_cast<int>(b - d - Whole(e * 30.6001));
    date.month = static_cast<int>(e < 13.5 ? e - 1 : e - 13);
    date.year = static_cast<int>(date.month > 2 ? c - 4716 : c - 4715);
    return date;
}

namespace {

// Digits by hand: this runs once per date of every record, where a formatted print cost a
// tenth of a whole read.
void AppendDigits(std::string* out, unsigned value, int width) {
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && n < 11);
    for (int i = n; i < width; ++i) {
        out->push_back('0');
    }
    while (n > 0) {
        out->push_back(digits[--n]);
    }
}

std::string FormatIso(const CalendarDate& date, int hour, int minute, int second) {
    std::string text;
    text.reserve(20);
    if (date.year < 0) {
        text.push_back('-');
    }
    AppendDigits(&text, static_cast<unsigned>(std::abs(date.year)), 4);
    text.push_back('-');
    AppendDigits(&text, static_cast<unsigned>(date.month), 2);
    text.push_back('-');
    AppendDigits(&text, static_cast<unsigned>(date.day), 2);
    text.push_back('T');
    AppendDigits(&text, static_cast<unsigned>(hour), 2);
    text.push_back(':');
    AppendDigits(&text, static_cast<unsigned>(minute), 2);
    text.push_back(':');
    AppendDigits(&text, static_cast<unsigned>(second), 2);
    return text;
}

}  // namespace

std::string IsoDateTime(int32_t dayNumber, double automationDate) {
    double fraction = std::fabs(automationDate - Whole(automationDate));
    if (!std::isfinite(fraction)) {
        fraction = 0;
    }
    auto seconds = static_cast<int64_t>(static_cast<int32_t>(fraction * 86400.0 + 0.5));
    if (seconds >= 86400) {
        seconds -= 86400;
        ++dayNumber;
    }
    const int hour = static_cast<int>(seconds / 3600);
    const int minute = static_cast<int>(seconds / 60 % 60);
    const int second = static_cast<int>(seconds % 60);
    return FormatIso(DateOfDayNumber(dayNumber), hour, minute, second);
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
