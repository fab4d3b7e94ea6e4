#include "host_dates.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qvx::host {

CalendarDate DateOfDayNumber(int32_t dayNumber) {
    // Meeus's algorithm over Julian day numbers (the DayNumber is one less from year 1 on).
    const double z0 = static_cast<double>(dayNumber) + 1;
    double z = z0;
    if (z0 > 2299160) {
        const double alpha = std::trunc((z0 - 1867216.25) / 36524.25);
        z = z0 + 1 + alpha - std::trunc(alpha / 4);
    }
    const double b = z0 >= 1721424 ? z + 1524 : z + 1158;
    const double c = std::trunc((b - 122.1) / 365.25);
    const double d = std::trunc(c * 365.25);
    const double e = std::trunc((b - d) / 30.6001);
    CalendarDate date;
    date.day = static_cast<int>(b - d - std::trunc(e * 30.6001));
    date.month = static_cast<int>(e < 13.5 ? e - 1 : e - 13);
    date.year = static_cast<int>(date.month > 2 ? c - 4716 : c - 4715);
    return date;
}

namespace {

std::string FormatIso(const CalendarDate& date, int hour, int minute, int second) {
    char text[48];
    std::snprintf(text, sizeof text, "%s%04d-%02d-%02dT%02d:%02d:%02d", date.year < 0 ? "-" : "",
                  std::abs(date.year), date.month, date.day, hour, minute, second);
    return text;
}

}  // namespace

std::string IsoDateTime(int32_t dayNumber, double automationDate) {
    double fraction = std::fabs(automationDate - std::trunc(automationDate));
    if (!std::isfinite(fraction)) {
        fraction = 0;
    }
    auto seconds = static_cast<int64_t>(std::llround(fraction * 86400.0));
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
