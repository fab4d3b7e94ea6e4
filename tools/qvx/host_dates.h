// Dates as the host decodes them: the driver's DayNumber (a day count on which 1899-12-30 is
// 2415018, named in the proleptic Gregorian calendar as the engine names dates) and its date-time text
// "YYYY/MM/DD HH:MM:SS.00", both shown as ISO 8601.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qvx::host {

// The DayNumber of 1899-12-30, the automation date 0.
inline constexpr int32_t kDayNumberOfDateZero = 2415018;

struct CalendarDate {
    int year = 0;
    int month = 0;
    int day = 0;
};

// Below this DayNumber the calendar arithmetic stays within 32 bits.
inline constexpr int32_t kDayNumberOf32BitSteps = 1000000000;

// The calendar date of a DayNumber (the driver's own calendar arithmetic, seen from the host).
CalendarDate DateOfDayNumber(int32_t dayNumber);

// "YYYY-MM-DDTHH:MM:SS" of a DayNumber and the time of day that an automation date's fraction
// holds, rounded to the second; a time that rounds up to midnight moves to the next day.
std::string IsoDateTime(int32_t dayNumber, double automationDate);
// The same text written at `out`, which holds kIsoDateTimeCapacity bytes; its length (no
// terminator is written).
inline constexpr size_t kIsoDateTimeCapacity = 32;
size_t WriteIsoDateTime(int32_t dayNumber, double automationDate, char* out);

// The driver's 22-character date-time text as "YYYY-MM-DDTHH:MM:SS"; any other text as it is.
std::string IsoFromDateTimeText(std::string_view text);

}  // namespace qvx::host
