#include "date_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "number_text.h"

namespace qvxwin::oleauto {
namespace {

constexpr double kFirstDay = -657434.0;  // 100-01-01
constexpr double kLastDay = 2958465.0;   // 9999-12-31
constexpr int64_t kSecondsPerDay = 86400;

// Days from 1970-01-01 to the given proleptic Gregorian date (era arithmetic: 400-year eras
// of 146097 days, years starting in March so that the leap day ends the year).
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) noexcept {
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

void CivilFromDays(int64_t days, int64_t* year, unsigned* month, unsigned* day) noexcept {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
    *day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    *month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    *year = static_cast<int64_t>(yearOfEra) + era * 400 + (*month <= 2 ? 1 : 0);
}

// Day number of 1899-12-30, day 0 of automation dates, from 1970-01-01.
constexpr int64_t kAutomationEpoch = -25569;

bool IsLeapYear(int64_t year) noexcept {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned DaysInMonth(int64_t year, unsigned month) noexcept {
    static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// A run of digits at the cursor.
struct Field {
    unsigned value = 0;
    size_t digits = 0;
};

class DateReader {
  public:
    explicit DateReader(std::string_view text) noexcept : text_(text) {}

    HRESULT Read(double* out) noexcept {
        SkipBlanks();
        if (AtEnd()) {
            return DISP_E_TYPEMISMATCH;
        }
        while (!AtEnd()) {
            Field first;
            if (!ReadField(&first)) {
                return DISP_E_TYPEMISMATCH;
            }
            const char next = Peek();
            bool read = false;
            if ((next == '/' || next == '-') && !haveDate_) {
                read = ReadDate(first, next);
            } else if (!haveTime_) {
                read = ReadTime(first);
            }
            if (!read) {
                return DISP_E_TYPEMISMATCH;
            }
            // Parts are separated by blanks.
            if (!AtEnd() && !IsBlank(Peek())) {
                return DISP_E_TYPEMISMATCH;
            }
            SkipBlanks();
        }
        return Compose(out);
    }

  private:
    bool AtEnd() const noexcept { return pos_ >= text_.size(); }
    char Peek() const noexcept { return AtEnd() ? '\0' : text_[pos_]; }
    void SkipBlanks() noexcept {
        while (!AtEnd() && IsBlank(text_[pos_])) {
            ++pos_;
        }
    }

    bool ReadField(Field* field) noexcept {
        Field result;
        while (!AtEnd() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            if (result.digits == 9) {
                return false;  // no part of a date has that many digits
            }
            result.value = result.value * 10 + static_cast<unsigned>(text_[pos_] - '0');
            ++result.digits;
            ++pos_;
        }
        *field = result;
        return result.digits > 0;
    }

    // M/D/Y, or Y-M-D when the first field has more than two digits.
    bool ReadDate(const Field& first, char separator) noexcept {
        Field second;
        Field third;
        ++pos_;
        if (!ReadField(&second) || Peek() != separator) {
            return false;
        }
        ++pos_;
        if (!ReadField(&third)) {
            return false;
        }
        const bool yearFirst = first.digits > 2;
        const Field& year = yearFirst ? first : third;
        month_ = yearFirst ? second.value : first.value;
        day_ = yearFirst ? third.value : second.value;
        if (year.digits <= 2) {
            // Two-digit years fall in 1930..2029.
            year_ = year.value < 30 ? 2000 + year.value : 1900 + year.value;
        } else {
            year_ = year.value;
        }
        haveDate_ = true;
        return true;
    }

    // H:MM[:SS] [AM|PM], or H AM|PM.
    bool ReadTime(const Field& hour) noexcept {
        hour_ = hour.value;
        bool minutesGiven = false;
        if (Peek() == ':') {
            ++pos_;
            Field minute;
            if (!ReadField(&minute)) {
                return false;
            }
            minute_ = minute.value;
            minutesGiven = true;
            if (Peek() == ':') {
                ++pos_;
                Field second;
                if (!ReadField(&second)) {
                    return false;
                }
                second_ = second.value;
            }
        }
        const size_t beforeMarker = pos_;
        SkipBlanks();
        const int marker = ReadMarker();
        if (marker == 0) {
            pos_ = beforeMarker;
            if (!minutesGiven) {
                return false;  // a lone number is no time
            }
        } else {
            if (hour_ > 12) {
                return false;
            }
            if (marker == 'A' && hour_ == 12) {
                hour_ = 0;
            } else if (marker == 'P' && hour_ < 12) {
                hour_ += 12;
            }
        }
        haveTime_ = true;
        return hour_ < 24 && minute_ < 60 && second_ < 60;
    }

    // 'A' or 'P' for AM, PM, A or P (any case) ending at a blank or the end; 0 otherwise.
    int ReadMarker() noexcept {
        if (AtEnd()) {
            return 0;
        }
        const char letter = static_cast<char>(text_[pos_] & ~0x20);
        if (letter != 'A' && letter != 'P') {
            return 0;
        }
        size_t end = pos_ + 1;
        if (end < text_.size() && (text_[end] & ~0x20) == 'M') {
            ++end;
        }
        if (end < text_.size() && !IsBlank(text_[end])) {
            return 0;
        }
        pos_ = end;
        return letter;
    }

    HRESULT Compose(double* out) const noexcept {
        double day = 0.0;
        if (haveDate_) {
            if (month_ < 1 || month_ > 12 || day_ < 1 || day_ > 31) {
                return DISP_E_TYPEMISMATCH;
            }
            if (year_ < 100 || year_ > 9999) {
                return DISP_E_OVERFLOW;
            }
            if (day_ > DaysInMonth(year_, month_)) {
                return DISP_E_TYPEMISMATCH;
            }
            day = static_cast<double>(DaysFromCivil(year_, month_, day_) - kAutomationEpoch);
        }
        const double time =
            static_cast<double>(hour_ * 3600 + minute_ * 60 + second_) / kSecondsPerDay;
        // Before day 0 the time counts away from zero, as the date it belongs to does.
        *out = day < 0 ? day - time : day + time;
        return S_OK;
    }

    std::string_view text_;
    size_t pos_ = 0;
    bool haveDate_ = false;
    bool haveTime_ = false;
    int64_t year_ = 1899;
    unsigned month_ = 12;
    unsigned day_ = 30;
    unsigned hour_ = 0;
    unsigned minute_ = 0;
    unsigned second_ = 0;
};

}  // namespace

bool IsDateInRange(double date) noexcept {
    return date > kFirstDay - 1 && date < kLastDay + 1;
}

std::string FormatDate(double date) {
    const double wholeDays = std::trunc(date);
    auto day = static_cast<int64_t>(wholeDays);
    auto seconds = static_cast<int64_t>(std::llround(std::fabs(date - wholeDays) * kSecondsPerDay));
    if (seconds >= kSecondsPerDay) {
        // Rounded up to midnight: the next calendar day, except past the last one.
        if (day < static_cast<int64_t>(kLastDay)) {
            ++day;
            seconds = 0;
        } else {
            seconds = kSecondsPerDay - 1;
        }
    }
    int64_t year = 0;
    unsigned month = 0;
    unsigned dayOfMonth = 0;
    CivilFromDays(day + kAutomationEpoch, &year, &month, &dayOfMonth);
    char text[48];
    int length = 0;
    if (day != 0) {
        length = std::snprintf(text, sizeof(text), "%u/%u/%04lld", month, dayOfMonth,
                               static_cast<long long>(year));
    }
    if (day == 0 || seconds != 0) {
        const auto hour = static_cast<unsigned>(seconds / 3600);
        const auto minute = static_cast<unsigned>(seconds / 60 % 60);
        const auto second = static_cast<unsigned>(seconds % 60);
        const unsigned hour12 = hour % 12 == 0 ? 12 : hour % 12;
        length += std::snprintf(text + length, sizeof(text) - static_cast<size_t>(length),
                                "%s%u:%02u:%02u %s", day != 0 ? " " : "", hour12, minute, second,
                                hour < 12 ? "AM" : "PM");
    }
    return std::string(text, static_cast<size_t>(length));
}

HRESULT ParseDate(std::string_view text, double* out) noexcept {
    return DateReader(text).Read(out);
}

}  // namespace qvxwin::oleauto
