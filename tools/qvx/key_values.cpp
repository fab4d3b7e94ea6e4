#include "key_values.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "field_types.h"
#include "host_dates.h"
#include "qvx/dao_types.h"
#include "utf8_text.h"

namespace qvx::host {

namespace {

template <typename T>
KeyBytes BytesOf(T value) {
    KeyBytes bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::optional<bool> ParseBoolean(std::string_view text) {
    const std::string word = Lower(text);
    if (word == "true" || word == "yes" || word == "1" || word == "-1") {
        return true;
    }
    if (word == "false" || word == "no" || word == "0") {
        return false;
    }
    return std::nullopt;
}

std::optional<int64_t> ParseInteger(std::string_view text, int64_t low, int64_t high) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low ||
        value > high) {
        return std::nullopt;
    }
    return value;
}

// The exact count of ten-thousandths of a decimal text.
std::optional<int64_t> ParseCurrency(std::string_view text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    // The magnitude of the most negative count is one more than the largest count.
    const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) +
                           (negative ? 1u : 0u);
    uint64_t count = 0;
    bool anyDigit = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        anyDigit = true;
        const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        if (count > (limit / 10000 - digit) / 10) {
            return std::nullopt;
        }
        count = count * 10 + digit;
    }
    count *= 10000;
    if (i < text.size() && text[i] == '.') {
        ++i;
        uint64_t scale = 1000;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            anyDigit = true;
            const auto digit = static_cast<uint64_t>(text[i] - '0');
            if (scale == 0) {
                if (digit != 0) {
                    return std::nullopt;  // finer than a currency holds
                }
                continue;
            }
            count += digit * scale;
            scale /= 10;
        }
    }
    if (!anyDigit || i != text.size() || count > limit) {
        return std::nullopt;
    }
    return negative ? static_cast<int64_t>(0 - count) : static_cast<int64_t>(count);
}

template <typename T>
std::optional<T> ParseReal(std::string_view text) {
    T value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

struct DateTimeValue {
    CalendarDate date;
    int32_t dayNumber = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The day number (Julian Day Number less one) of a proleptic Gregorian date, as the engine
// names dates; there is no year 0.
int32_t DayNumberOfDate(int year, int month, int day) {
    const int64_t beforeMarch = month <= 2 ? 1 : 0;
    const int64_t y = (year < 0 ? year + 1 : year) + 4800 - beforeMarch;
    const int64_t m = month + 12 * beforeMarch - 3;
    // y stays positive for every year an automation date reaches
    return static_cast<int32_t>(day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 -
                                32045 - 1);
}

bool Digits(std::string_view text, size_t at, size_t count, int* value) {
    if (at + count > text.size()) {
        return false;
    }
    int result = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        result = result * 10 + (text[i] - '0');
    }
    *value = result;
    return true;
}

std::optional<DateTimeValue> ParseDate(std::string_view text) {
    DateTimeValue value;
    size_t at = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) {
        at = 1;
    }
    int year = 0;
    if (text.size() < at + 10 || !Digits(text, at, 4, &year) || text[at + 4] != '-' ||
        !Digits(text, at + 5, 2, &value.date.month) || text[at + 7] != '-' ||
        !Digits(text, at + 8, 2, &value.date.day)) {
        return std::nullopt;
    }
    value.date.year = negative ? -year : year;
    at += 10;
    if (at < text.size()) {
        if (text.size() < at + 6 || (text[at] != 'T' && text[at] != ' ') ||
            !Digits(text, at + 1, 2, &value.hour) || text[at + 3] != ':' ||
            !Digits(text, at + 4, 2, &value.minute)) {
            return std::nullopt;
        }
        at += 6;
        if (at < text.size()) {
            if (text.size() < at + 3 || text[at] != ':' ||
                !Digits(text, at + 1, 2, &value.second)) {
                return std::nullopt;
            }
            at += 3;
        }
    }
    if (at != text.size() || value.hour > 23 || value.minute > 59 || value.second > 59) {
        return std::nullopt;
    }
    // A date the calendar has not (February 30) does not come back from its day number.
    value.dayNumber = DayNumberOfDate(value.date.year, value.date.month, value.date.day);
    const CalendarDate back = DateOfDayNumber(value.dayNumber);
    if (back.year != value.date.year || back.month != value.date.month ||
        back.day != value.date.day) {
        return std::nullopt;
    }
    return value;
}

double AutomationDate(const DateTimeValue& value) {
    const double days = value.dayNumber - kDayNumberOfDateZero;
    const double time = (value.hour * 3600 + value.minute * 60 + value.second) / 86400.0;
    // Before day zero the time of day counts away from zero, as automation dates do.
    return days < 0 ? days - time : days + time;
}

// "YYYY/MM/DD HH:MM:SS.00" and its NUL.
std::optional<KeyBytes> DateTimeText(const DateTimeValue& value) {
    if (value.date.year < 0 || value.date.year > 9999) {
        return std::nullopt;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d.00", value.date.year,
                  value.date.month, value.date.day, value.hour, value.minute, value.second);
    return KeyBytes(text, text + std::strlen(text) + 1);
}

// The double nearest to `start` that `ok` accepts, within a few hundred steps of the last
// bit; `start` itself when none is.
template <typename Ok>
double Nudge(double start, Ok ok) {
    if (ok(start)) {
        return start;
    }
    double up = start;
    double down = start;
    for (int i = 0; i < 256; ++i) {
        up = std::nextafter(up, std::numeric_limits<double>::infinity());
        if (ok(up)) {
            return up;
        }
        down = std::nextafter(down, -std::numeric_limits<double>::infinity());
        if (ok(down)) {
            return down;
        }
    }
    return start;
}

// The host form of a currency bound: the amount times 100, chosen so that the driver's seek
// key (the bound / 100, times 10 four times, cut) and its stop bound (the bound / 100, against
// the record's count times 0.0001) are the count itself.
double CurrencyBound(int64_t count, BoundEnd end) {
    const double start = static_cast<double>(count) / 100.0;
    if (end == BoundEnd::kLower) {
        return Nudge(start, [count](double h) {
            double x = h / 100.0;
            x *= 10;
            x *= 10;
            x *= 10;
            x *= 10;
            return std::trunc(x) == static_cast<double>(count);
        });
    }
    const double amount = static_cast<double>(count) * 0.0001;
    return Nudge(start, [amount](double h) { return h / 100.0 == amount; });
}

// The host form of a Single or Double bound: the value times 100, chosen so that the driver's
// division by 100 gives the value back in the field's own precision.
double RealBound(double value, bool single) {
    if (single) {
        const auto target = static_cast<float>(value);
        return Nudge(value * 100.0,
                     [target](double h) { return static_cast<float>(h / 100.0) == target; });
    }
    return Nudge(value * 100.0, [value](double h) { return h / 100.0 == value; });
}

std::string Complaint(const KeyField& field, std::string_view text, std::string_view wanted) {
    return "\"" + std::string(text) + "\" is not " + std::string(wanted) + " for key field " +
           field.name + " (" + EngineTypeName(field.engineType) + ")";
}

// A value of the field's type, in the form both encodings start from.
struct Parsed {
    bool boolean = false;
    int64_t integer = 0;  // Byte, Integer, Long, and the Currency count
    double real = 0;      // Single (already rounded to single) and Double
    DateTimeValue date;
    std::string ansi;
};

std::optional<Parsed> Parse(const KeyField& field, std::string_view text, std::string* error) {
    Parsed parsed;
    switch (field.engineType) {
        case dbBoolean: {
            const std::optional<bool> value = ParseBoolean(text);
            if (!value) {
                *error = Complaint(field, text, "true or false");
                return std::nullopt;
            }
            parsed.boolean = *value;
            return parsed;
        }
        case dbByte:
        case dbInteger:
        case dbLong: {
            const int64_t low = field.engineType == dbByte      ? 0
                                : field.engineType == dbInteger ? -32768
                                                                : std::numeric_limits<int32_t>::min();
            const int64_t high = field.engineType == dbByte      ? 255
                                 : field.engineType == dbInteger ? 32767
                                                                 : std::numeric_limits<int32_t>::max();
            const std::optional<int64_t> value = ParseInteger(text, low, high);
            if (!value) {
                *error = Complaint(field, text, "an integer the type holds");
                return std::nullopt;
            }
            parsed.integer = *value;
            return parsed;
        }
        case dbCurrency: {
            const std::optional<int64_t> value = ParseCurrency(text);
            if (!value) {
                *error = Complaint(field, text, "an amount with at most four decimals");
                return std::nullopt;
            }
            parsed.integer = *value;
            return parsed;
        }
        case dbSingle:
        case dbDouble: {
            std::optional<double> value;
            if (field.engineType == dbSingle) {
                if (const std::optional<float> single = ParseReal<float>(text)) {
                    value = *single;
                }
            } else {
                value = ParseReal<double>(text);
            }
            if (!value) {
                *error = Complaint(field, text, "a number the type holds");
                return std::nullopt;
            }
            parsed.real = *value;
            return parsed;
        }
        case dbDate: {
            const std::optional<DateTimeValue> value = ParseDate(text);
            if (!value) {
                *error = Complaint(field, text, "a date YYYY-MM-DD[THH:MM[:SS]]");
                return std::nullopt;
            }
            parsed.date = *value;
            return parsed;
        }
        case dbText: {
            std::optional<std::string> ansi = AnsiFromUtf8(text);
            if (!ansi || ansi->find('\0') != std::string::npos) {
                *error = "\"" + std::string(text) + "\" for key field " + field.name +
                         " has a character the ANSI code page cannot hold";
                return std::nullopt;
            }
            parsed.ansi = std::move(*ansi);
            return parsed;
        }
        default:
            *error = "key field " + field.name + " is of type " +
                     EngineTypeName(field.engineType) + ", which has no key values";
            return std::nullopt;
    }
}

}  // namespace

std::optional<KeyBytes> HostBoundValue(const KeyField& field, std::string_view text,
                                       BoundEnd end, bool datesAsText, std::string* error) {
    const std::optional<Parsed> parsed = Parse(field, text, error);
    if (!parsed) {
        return std::nullopt;
    }
    switch (field.engineType) {
        case dbBoolean:
            return BytesOf<uint16_t>(parsed->boolean ? 1 : 0);
        case dbByte:
        case dbInteger:
        case dbLong:
            if (field.engineSize == 4) {
                return BytesOf(static_cast<int32_t>(parsed->integer));
            }
            return BytesOf(static_cast<int16_t>(parsed->integer));
        case dbCurrency:
            return BytesOf(CurrencyBound(parsed->integer, end));
        case dbSingle:
        case dbDouble:
            return BytesOf(RealBound(parsed->real, field.engineSize != 8));
        case dbDate:
            if (datesAsText) {
                std::optional<KeyBytes> textForm = DateTimeText(parsed->date);
                if (!textForm) {
                    *error = Complaint(field, text, "a date of the years 0000 to 9999");
                }
                return textForm;
            }
            if (HasTimeOfDay(text)) {
                *error = "the time of day in \"" + std::string(text) + "\" for key field " +
                         field.name + " needs the date-time text form of dates";
                return std::nullopt;
            }
            return BytesOf(parsed->date.dayNumber);
        default: {
            KeyBytes bytes(parsed->ansi.begin(), parsed->ansi.end());
            bytes.push_back(0);
            return bytes;
        }
    }
}

std::optional<KeyBytes> EngineKeyPart(const KeyField& field, std::string_view text,
                                      std::string* error) {
    const std::optional<Parsed> parsed = Parse(field, text, error);
    if (!parsed) {
        return std::nullopt;
    }
    KeyBytes bytes;
    switch (field.engineType) {
        case dbBoolean:
            bytes = BytesOf<int16_t>(parsed->boolean ? -1 : 0);
            break;
        case dbByte:
            bytes = BytesOf(static_cast<uint8_t>(parsed->integer));
            break;
        case dbInteger:
            bytes = BytesOf(static_cast<int16_t>(parsed->integer));
            break;
        case dbLong:
            bytes = BytesOf(static_cast<int32_t>(parsed->integer));
            break;
        case dbCurrency:
            bytes = BytesOf(parsed->integer);
            break;
        case dbSingle:
            bytes = BytesOf(static_cast<float>(parsed->real));
            break;
        case dbDouble:
            bytes = BytesOf(parsed->real);
            break;
        case dbDate:
            bytes = BytesOf(AutomationDate(parsed->date));
            break;
        default:
            if (parsed->ansi.size() > field.engineSize) {
                *error = "\"" + std::string(text) + "\" is longer than key field " + field.name +
                         " (" + std::to_string(field.engineSize) + " characters)";
                return std::nullopt;
            }
            bytes.assign(parsed->ansi.begin(), parsed->ansi.end());
            break;
    }
    // Each part is exactly as wide as the field's engine form; a Boolean's width repeats its
    // all-bits-set pattern.
    bytes.resize(field.engineSize, field.engineType == dbBoolean && parsed->boolean ? 0xFF : 0);
    return bytes;
}

std::optional<OrderedKey> OrderedKeyValue(const KeyField& field, std::string_view text,
                                          std::string* error) {
    const std::optional<Parsed> parsed = Parse(field, text, error);
    if (!parsed) {
        return std::nullopt;
    }
    OrderedKey key;
    switch (field.engineType) {
        case dbBoolean:
            key.integer = parsed->boolean ? -1 : 0;
            break;
        case dbByte:
        case dbInteger:
        case dbLong:
        case dbCurrency:
            key.integer = parsed->integer;
            break;
        case dbSingle:
        case dbDouble:
            key.kind = OrderedKey::Kind::kReal;
            key.real = parsed->real;
            break;
        case dbDate:
            key.kind = OrderedKey::Kind::kReal;
            key.real = ContinuousDate(AutomationDate(parsed->date));
            break;
        default:
            key.kind = OrderedKey::Kind::kText;
            key.ansi = parsed->ansi;
            break;
    }
    return key;
}

double ContinuousDate(double automationDate) {
    const double days = std::trunc(automationDate);
    return days + std::fabs(automationDate - days);
}

std::optional<std::string> NextDay(std::string_view text) {
    const std::optional<DateTimeValue> value = ParseDate(text);
    if (!value || text.size() > 11) {
        return std::nullopt;  // a time of day was given
    }
    const CalendarDate next = DateOfDayNumber(value->dayNumber + 1);
    char out[24];
    std::snprintf(out, sizeof out, "%s%04d-%02d-%02d", next.year < 0 ? "-" : "",
                  next.year < 0 ? -next.year : next.year, next.month, next.day);
    return std::string(out);
}

bool HasTimeOfDay(std::string_view text) {
    // Midnight given is an instant too, where a date alone is a whole day.
    return ParseDate(text) && !NextDay(text);
}

std::vector<std::string> SplitKeyValues(std::string_view list) {
    std::vector<std::string> values(1);
    for (size_t i = 0; i < list.size(); ++i) {
        const char c = list[i];
        if (c == '\\' && i + 1 < list.size() && (list[i + 1] == ',' || list[i + 1] == '\\')) {
            values.back().push_back(list[++i]);
        } else if (c == ',') {
            values.emplace_back();
        } else {
            values.back().push_back(c);
        }
    }
    return values;
}

}  // namespace qvx::host
