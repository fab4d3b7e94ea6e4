#include "query/sqlite_functions.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "backend/unicode.h"
#include "qvx/dao_types.h"
#include "query/access_expression.h"
#include "query/text_collation.h"

namespace qvx::dao::query {
namespace {

// ---- text -----------------------------------------------------------------------------------

char32_t Fold(char32_t c) {
    if (c >= U'A' && c <= U'Z') {
        return c + 32;
    }
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) {
        return c + 32;
    }
    return c;
}

std::u16string TextArg(sqlite3_value* value) {
    const unsigned char* text = sqlite3_value_text(value);
    if (text == nullptr) {
        return {};
    }
    return Utf16FromUtf8(std::string_view(reinterpret_cast<const char*>(text),
                                          static_cast<size_t>(sqlite3_value_bytes(value))));
}

void ResultText(sqlite3_context* context, const std::u16string& text) {
    const std::string utf8 = Utf8FromUtf16(text);
    sqlite3_result_text(context, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

void ResultUtf8(sqlite3_context* context, const std::string& text) {
    sqlite3_result_text(context, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

bool IsNullArg(sqlite3_value* value) { return sqlite3_value_type(value) == SQLITE_NULL; }

bool AnyNull(int argc, sqlite3_value** argv) {
    for (int i = 0; i < argc; ++i) {
        if (IsNullArg(argv[i])) {
            return true;
        }
    }
    return false;
}

char16_t Lower16(char16_t c) { return static_cast<char16_t>(Fold(c)); }
char16_t Upper16(char16_t c) {
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) {
        return static_cast<char16_t>(c - 32);
    }
    return c;
}

// A number as VBA's CStr writes it: up to 15 significant digits, no exponent for ordinary sizes.
std::string NumberText(double value) {
    if (value == std::floor(value) && std::fabs(value) < 1e15) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.0f", value);
        return buffer;
    }
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    std::string text = buffer;
    if (text.find('e') != std::string::npos) {
        const size_t e = text.find('e');
        std::string mantissa = text.substr(0, e);
        int exponent = std::atoi(text.c_str() + e + 1);
        char tail[16];
        std::snprintf(tail, sizeof tail, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        return mantissa + tail;
    }
    return text;
}

// The value as text, as Access turns a number or text into text.
std::string ValueText(sqlite3_value* value) {
    switch (sqlite3_value_type(value)) {
        case SQLITE_INTEGER:
            return std::to_string(sqlite3_value_int64(value));
        case SQLITE_FLOAT:
            return NumberText(sqlite3_value_double(value));
        case SQLITE_NULL:
            return {};
        default: {
            const unsigned char* text = sqlite3_value_text(value);
            return text ? std::string(reinterpret_cast<const char*>(text),
                                      static_cast<size_t>(sqlite3_value_bytes(value)))
                        : std::string();
        }
    }
}

// VBA's Val: the number at the start of the text, spaces ignored; 0 when none.
double ValOf(const std::u16string& text) {
    std::string digits;
    for (char16_t c : text) {
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') {
            continue;
        }
        if ((c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'+' || c == u'e' ||
            c == u'E') {
            digits += static_cast<char>(c);
        } else {
            break;
        }
    }
    return std::strtod(digits.c_str(), nullptr);
}

// A number of the argument: numbers as they are, text by Val-like conversion.
double NumberArg(sqlite3_value* value) {
    if (sqlite3_value_type(value) == SQLITE_TEXT) {
        return ValOf(TextArg(value));
    }
    return sqlite3_value_double(value);
}

// Banker's rounding, as VBA rounds.
double RoundHalfEven(double value) {
    const double floor = std::floor(value);
    const double difference = value - floor;
    if (difference > 0.5) {
        return floor + 1;
    }
    if (difference < 0.5) {
        return floor;
    }
    return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

// ---- dates ----------------------------------------------------------------------------------

struct Civil {
    int year = 1899;
    int month = 12;
    int day = 30;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

Civil CivilFromDate(double oaDate) {
    double whole = std::trunc(oaDate);
    double fraction = std::fabs(oaDate - whole);
    int64_t seconds = static_cast<int64_t>(std::llround(fraction * 86400.0));
    if (seconds >= 86400) {
        seconds -= 86400;
        whole += oaDate < 0 ? -1 : 1;
    }
    int64_t z = static_cast<int64_t>(whole) - 25569 + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    Civil civil;
    civil.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    civil.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    civil.year = static_cast<int>(yoe + era * 400 + (civil.month <= 2 ? 1 : 0));
    civil.hour = static_cast<int>(seconds / 3600);
    civil.minute = static_cast<int>(seconds / 60 % 60);
    civil.second = static_cast<int>(seconds % 60);
    return civil;
}

double DateFromParts(int64_t year, int64_t month, int64_t day, double timeOfDay) {
    // Months beyond 1..12 carry into the year, days beyond the month into the next, as
    // DateSerial does.
    year += (month - 1) >= 0 ? (month - 1) / 12 : -((12 - month) / 12);
    month = ((month - 1) % 12 + 12) % 12 + 1;
    const double days = static_cast<double>(AutomationDay(year, month, 1) + day - 1);
    return days >= 0 ? days + timeOfDay : days - timeOfDay;
}

double TimeOfDay(const Civil& c) { return (c.hour * 3600 + c.minute * 60 + c.second) / 86400.0; }

// Dates as a date argument: automation dates as numbers, text parsed as a date literal.
bool DateArg(sqlite3_value* value, double* out) {
    switch (sqlite3_value_type(value)) {
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
            *out = sqlite3_value_double(value);
            return true;
        case SQLITE_TEXT:
            return ParseDateLiteral(TextArg(value), out);
        default:
            return false;
    }
}

double Now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    Civil c;
    c.hour = local.tm_hour;
    c.minute = local.tm_min;
    c.second = local.tm_sec;
    return DateFromParts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, TimeOfDay(c));
}

const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",
                                   "June",    "July",     "August",    "September", "October",
                                   "November", "December"};
const char* const kDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};

int WeekdayOf(double oaDate) {  // 1 Sunday .. 7 Saturday
    const int64_t days = static_cast<int64_t>(std::floor(oaDate));
    return static_cast<int>(((days + 6) % 7 + 7) % 7) + 1;
}

std::string Two(int value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02d", value);
    return buffer;
}

std::string TimeText(const Civil& c, bool seconds) {
    const int hour12 = c.hour % 12 == 0 ? 12 : c.hour % 12;
    std::string text = std::to_string(hour12) + ":" + Two(c.minute);
    if (seconds) {
        text += ":" + Two(c.second);
    }
    return text + (c.hour < 12 ? " AM" : " PM");
}

std::string ShortDate(const Civil& c) {
    return std::to_string(c.month) + "/" + std::to_string(c.day) + "/" + std::to_string(c.year);
}

// A date as CStr writes it: the date, the time, or both, in the US forms.
std::string DateText(double oaDate) {
    const Civil c = CivilFromDate(oaDate);
    const bool hasTime = c.hour != 0 || c.minute != 0 || c.second != 0;
    const bool hasDate = std::trunc(oaDate) != 0;
    if (!hasTime) {
        return ShortDate(c);
    }
    if (!hasDate) {
        return TimeText(c, true);
    }
    return ShortDate(c) + " " + TimeText(c, true);
}

// The custom date form of Format: d dd ddd dddd m mm mmm mmmm yy yyyy h hh n nn s ss AM/PM.
std::string FormatDate(double oaDate, const std::string& form) {
    const Civil c = CivilFromDate(oaDate);
    const bool twelve = form.find("AM/PM") != std::string::npos ||
                        form.find("am/pm") != std::string::npos;
    std::string out;
    size_t i = 0;
    char previous = 0;
    while (i < form.size()) {
        const char ch = form[i];
        size_t run = 1;
        while (i + run < form.size() && std::tolower(form[i + run]) == std::tolower(ch)) {
            ++run;
        }
        const char lower = static_cast<char>(std::tolower(ch));
        if (form.compare(i, 5, "AM/PM") == 0 || form.compare(i, 5, "am/pm") == 0) {
            out += c.hour < 12 ? (ch == 'a' ? "am" : "AM") : (ch == 'a' ? "pm" : "PM");
            i += 5;
            continue;
        }
        if (lower == 'd') {
            out += run == 1   ? std::to_string(c.day)
                   : run == 2 ? Two(c.day)
                   : run == 3 ? std::string(kDayNames[WeekdayOf(oaDate) - 1]).substr(0, 3)
                              : std::string(kDayNames[WeekdayOf(oaDate) - 1]);
        } else if (lower == 'y') {
            out += run <= 2 ? Two(c.year % 100) : std::to_string(c.year);
        } else if (lower == 'm') {
            // m after h is minutes, as Format reads it.
            if (run <= 2 && (previous == 'h' || form.find(':', i) == i + run)) {
                out += run == 1 ? std::to_string(c.minute) : Two(c.minute);
            } else {
                out += run == 1   ? std::to_string(c.month)
                       : run == 2 ? Two(c.month)
                       : run == 3 ? std::string(kMonthNames[c.month - 1]).substr(0, 3)
                                  : std::string(kMonthNames[c.month - 1]);
            }
        } else if (lower == 'h') {
            const int hour = twelve ? (c.hour % 12 == 0 ? 12 : c.hour % 12) : c.hour;
            out += run == 1 ? std::to_string(hour) : Two(hour);
        } else if (lower == 'n') {
            out += run == 1 ? std::to_string(c.minute) : Two(c.minute);
        } else if (lower == 's') {
            out += run == 1 ? std::to_string(c.second) : Two(c.second);
        } else {
            out.append(run, ch);
        }
        if (lower != ':' && lower != ' ') {
            previous = lower;
        }
        i += run;
    }
    return out;
}

// Digits with thousands separators.
std::string Grouped(const std::string& digits) {
    std::string out;
    const size_t n = digits.size();
    for (size_t i = 0; i < n; ++i) {
        out += digits[i];
        if ((n - i - 1) % 3 == 0 && i + 1 < n) {
            out += ',';
        }
    }
    return out;
}

std::string FixedText(double value, int decimals, bool grouped) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, std::fabs(value));
    std::string text = buffer;
    std::string whole = text.substr(0, text.find('.'));
    std::string fraction = text.find('.') == std::string::npos ? "" : text.substr(text.find('.'));
    const bool negative = value < 0 && text.find_first_not_of("0.") != std::string::npos;
    return (negative ? "-" : "") + (grouped ? Grouped(whole) : whole) + fraction;
}

// Custom number forms of zeros, #, one ".", "," grouping and a trailing "%".
std::string FormatNumber(double value, const std::string& form) {
    std::string body = form;
    bool percent = false;
    if (!body.empty() && body.back() == '%') {
        percent = true;
        body.pop_back();
        value *= 100;
    }
    const size_t point = body.find('.');
    const int decimals = point == std::string::npos ? 0 : static_cast<int>(body.size() - point - 1);
    const bool grouped = body.find(',') != std::string::npos;
    std::string text = FixedText(value, decimals, grouped);
    const std::string wholeForm = body.substr(0, point);
    if (wholeForm.find('0') == std::string::npos) {
        // "#.##": no leading zero
        if (text.rfind("0.", 0) == 0) {
            text.erase(0, 1);
        } else if (text == "0") {
            text.clear();
        }
    }
    return text + (percent ? "%" : "");
}

std::string FormatValue(sqlite3_value* value, const std::string& form, bool isDate) {
    const int type = sqlite3_value_type(value);
    const bool numeric = type == SQLITE_INTEGER || type == SQLITE_FLOAT;
    std::string lowered;
    for (char c : form) {
        lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (isDate && numeric) {
        const double date = sqlite3_value_double(value);
        const Civil c = CivilFromDate(date);
        if (lowered.empty() || lowered == "general date") {
            return DateText(date);
        }
        if (lowered == "short date") {
            return ShortDate(c);
        }
        if (lowered == "medium date") {
            return Two(c.day) + "-" + std::string(kMonthNames[c.month - 1]).substr(0, 3) + "-" +
                   Two(c.year % 100);
        }
        if (lowered == "long date") {
            return std::string(kDayNames[WeekdayOf(date) - 1]) + ", " + kMonthNames[c.month - 1] +
                   " " + std::to_string(c.day) + ", " + std::to_string(c.year);
        }
        if (lowered == "long time") {
            return TimeText(c, true);
        }
        if (lowered == "medium time") {
            return TimeText(c, false);
        }
        if (lowered == "short time") {
            return Two(c.hour) + ":" + Two(c.minute);
        }
        return FormatDate(date, form);
    }
    if (!numeric) {
        return ValueText(value);
    }
    const double number = sqlite3_value_double(value);
    if (lowered.empty() || lowered == "general number") {
        return ValueText(value);
    }
    if (lowered == "fixed") {
        return FixedText(number, 2, false);
    }
    if (lowered == "standard") {
        return FixedText(number, 2, true);
    }
    if (lowered == "currency") {
        const std::string text = FixedText(std::fabs(number), 2, true);
        return number < 0 ? "($" + text + ")" : "$" + text;
    }
    if (lowered == "percent") {
        return FixedText(number * 100, 2, false) + "%";
    }
    if (lowered == "scientific") {
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%.2E", number);
        return buffer;
    }
    if (lowered == "yes/no") {
        return number != 0 ? "Yes" : "No";
    }
    if (lowered == "true/false") {
        return number != 0 ? "True" : "False";
    }
    if (lowered == "on/off") {
        return number != 0 ? "On" : "Off";
    }
    return FormatNumber(number, form);
}

// ---- intervals of DateAdd, DateDiff, DatePart -----------------------------------------------

enum class Interval { kYear, kQuarter, kMonth, kDayOfYear, kDay, kWeekday, kWeek, kHour, kMinute, kSecond, kNone };

Interval IntervalOf(const std::u16string& text) {
    std::string s;
    for (char16_t c : text) {
        s += static_cast<char>(std::tolower(static_cast<int>(c & 0x7F)));
    }
    if (s == "yyyy") return Interval::kYear;
    if (s == "q") return Interval::kQuarter;
    if (s == "m") return Interval::kMonth;
    if (s == "y") return Interval::kDayOfYear;
    if (s == "d") return Interval::kDay;
    if (s == "w") return Interval::kWeekday;
    if (s == "ww") return Interval::kWeek;
    if (s == "h") return Interval::kHour;
    if (s == "n") return Interval::kMinute;
    if (s == "s") return Interval::kSecond;
    return Interval::kNone;
}

void IntervalError(sqlite3_context* context, const char* function) {
    sqlite3_result_error(context,
                         (std::string("Invalid procedure call: ") + function +
                          " takes the intervals yyyy, q, m, y, d, w, ww, h, n and s")
                             .c_str(),
                         -1);
}

// ---- the functions --------------------------------------------------------------------------

using Function = void (*)(sqlite3_context*, int, sqlite3_value**);

void Iif(sqlite3_context* c, int, sqlite3_value** v) {
    const bool truth = !IsNullArg(v[0]) && NumberArg(v[0]) != 0;
    sqlite3_result_value(c, truth ? v[1] : v[2]);
}
void Nz(sqlite3_context* c, int argc, sqlite3_value** v) {
    if (!IsNullArg(v[0])) {
        sqlite3_result_value(c, v[0]);
    } else if (argc > 1) {
        sqlite3_result_value(c, v[1]);
    } else {
        sqlite3_result_text(c, "", 0, SQLITE_STATIC);
    }
}
void IsNullFunction(sqlite3_context* c, int, sqlite3_value** v) {
    sqlite3_result_int(c, IsNullArg(v[0]) ? -1 : 0);
}
void Left(sqlite3_context* c, int, sqlite3_value** v) {
    if (AnyNull(2, v)) return sqlite3_result_null(c);
    const std::u16string s = TextArg(v[0]);
    const double n = NumberArg(v[1]);
    if (n < 0) return sqlite3_result_error(c, "Invalid procedure call: Left of a negative length", -1);
    ResultText(c, s.substr(0, static_cast<size_t>(std::min<double>(n, static_cast<double>(s.size())))));
}
void Right(sqlite3_context* c, int, sqlite3_value** v) {
    if (AnyNull(2, v)) return sqlite3_result_null(c);
    const std::u16string s = TextArg(v[0]);
    const double n = NumberArg(v[1]);
    if (n < 0) return sqlite3_result_error(c, "Invalid procedure call: Right of a negative length", -1);
    const size_t count = static_cast<size_t>(std::min<double>(n, static_cast<double>(s.size())));
    ResultText(c, s.substr(s.size() - count));
}
void Mid(sqlite3_context* c, int argc, sqlite3_value** v) {
    if (IsNullArg(v[0])) return sqlite3_result_null(c);
    const std::u16string s = TextArg(v[0]);
    const double start = NumberArg(v[1]);
    if (start < 1 || (argc > 2 && !IsNullArg(v[2]) && NumberArg(v[2]) < 0)) {
        return sqlite3_result_error(c, "Invalid procedure call: Mid from before the first character", -1);
    }
    const size_t from = static_cast<size_t>(start) - 1;
    if (from >= s.size()) return ResultText(c, u"");
    size_t count = s.size() - from;
    if (argc > 2 && !IsNullArg(v[2])) {
        count = std::min<size_t>(count, static_cast<size_t>(NumberArg(v[2])));
    }
    ResultText(c, s.substr(from, count));
}
void Len(sqlite3_context* c, int, sqlite3_value** v) {
    if (IsNullArg(v[0])) return sqlite3_result_null(c);
    sqlite3_result_int64(c, static_cast<int64_t>(TextArg(v[0]).size()));
}
void InStr(sqlite3_context* c, int argc, sqlite3_value** v) {
    int first = 0;
    double start = 1;
    if (argc >= 3) {
        if (IsNullArg(v[0])) return sqlite3_result_error(c, "Invalid use of Null: InStr's start", -1);
        start = NumberArg(v[0]);
        first = 1;
    }
    if (AnyNull(2, v + first)) return sqlite3_result_null(c);
    const bool binary = argc == 4 && !IsNullArg(v[3]) && NumberArg(v[3]) == 0;
    std::u16string haystack = TextArg(v[first]);
    std::u16string needle = TextArg(v[first + 1]);
    if (start < 1) return sqlite3_result_error(c, "Invalid procedure call: InStr from before 1", -1);
    if (!binary) {
        for (char16_t& ch : haystack) ch = Lower16(ch);
        for (char16_t& ch : needle) ch = Lower16(ch);
    }
    const size_t from = static_cast<size_t>(start) - 1;
    if (from > haystack.size()) return sqlite3_result_int(c, 0);
    const size_t at = haystack.find(needle, from);
    sqlite3_result_int64(c, at == std::u16string::npos ? 0 : static_cast<int64_t>(at) + 1);
}
void UCase(sqlite3_context* c, int, sqlite3_value** v) {
    if (IsNullArg(v[0])) return sqlite3_result_null(c);
    std::u16string s = TextArg(v[0]);
    for (char16_t& ch : s) ch = Upper16(ch);
    ResultText(c, s);
}
void LCase(sqlite3_context* c, int, sqlite3_value** v) {
    if (IsNullArg(v[0])) return sqlite3_result_null(c);
    std::u16string s = TextArg(v[0]);
    for (char16_t& ch : s) ch = Lower16(ch);
    ResultText(c, s);
}
template <bool kLeft, bool kRight>
void TrimFunction(sqlite3_context* c, int, sqlite3_value** v) {
    if (IsNullArg(v[0])) return sqlite3_result_null(c);
    std::u16string s = TextArg(v[0]);
    size_t begin = 0;
    size_t end = s.size();
    while (kLeft && begin < end && s[begin] == u' ') ++begin;
    while (kRight && end > begin && s[end - 1] == u' ') --end;
    ResultText(c, s.substr(begin, end - begin));
}
void Val(sqlite3_context* c, int, sqlite3_value** v) {
    if (IsNullArg(v[0])) return sqlite3_result_error(c, "Invalid use of Null: Val", -1);
    sqlite3_result_double(c, ValOf(TextArg(v[0])));
}
void Str(sqlite3_context* c, int, sqlite3_value** v) {
    if (IsNullArg(v[0])) return sqlite3_result_null(c);
    const double n = NumberArg(v[0]);
    ResultUtf8(c, (n >= 0 ? " " : "") + NumberText(n));
}
void CStr(sqlite3_context* c, int, sqlite3_value** v) {
    if (IsNullArg(v[0])) return sqlite3_result_error(c, "Invalid use of Null: CStr", -1);
    ResultUtf8(c, ValueText(v[0]));
}
void DateTextFunction(sqlite3_context* c, int, sqlite3_value** v) {
    if (IsNullArg(v[0])) return sqlite3_result_null(c);
    ResultUtf8(c, DateText(sqlite3_value_double(v[0])));
}
void BooleanText(sqlite3_context* c, int, sqlite3_value** v) {
    if (IsNullArg(v[0])) return sqlite3_result_null(c);
    ResultUtf8(c, NumberArg(v[0]) != 0 ? "True" : "False");
}
template <int64_t kLow, int64_t kHigh>
void CInteger(sqlite3_context* c, int, sqlite3_value** v) {
    if (IsNullArg(v[0])) return sqlite3_result_error(c, "Invalid use of Null: CLng", -1);
    const double rounded = RoundHalfEven(NumberArg(v[0]));
    if (rounded < static_cast<double>(kLow) || rounded > static_cast<double>(kHigh)) {
        return sqlite3_result_error(c, "Overflow", -1);
    }
    sqlite3_result_int64(c, static_cast<int64_t>(rounded));
}
void CDbl(sqlite3_context* c, int, sqlite3_value** v) {
    if (IsNullArg(v[0])) return sqlite3_result_error(c, "Invalid use of Null: CDbl", -1);
    sqlite3_result_double(c, NumberArg(v[0]));
}
void CCur(sqlite3_context* c, int, sqlite3_value** v) {
    if (IsNullArg(v[0])) return sqlite3_result_error(c, "Invalid use of Null: CCur", -1);
    sqlite3_result_double(c, RoundHalfEven(NumberArg(v[0]) * 10000.0) / 10000.0);
}
void CBool(sqlite3_context* c, int, sqlite3_value** v) {
    if (IsNullArg(v[0])) return sqlite3_result_error(c, "Invalid use of Null: CBool", -1);
    sqlite3_result_int(c, NumberArg(v[0]) != 0 ? -1 : 0);
}
void CDate(sqlite3_context* c, int, sqlite3_value** v) {
    if (IsNullArg(v[0])) return sqlite3_result_error(c, "Invalid use of Null: CDate", -1);
    double date = 0;
    if (!DateArg(v[0], &date)) return sqlite3_result_error(c, "Type mismatch: CDate of a text that is no date", -1);
    sqlite3_result_double(c, date);
}
void Int(sqlite3_context* c, int, sqlite3_value** v) {
    if (IsNullArg(v[0])) return sqlite3_result_null(c);
    if (sqlite3_value_type(v[0]) == SQLITE_INTEGER) return sqlite3_result_value(c, v[0]);
    sqlite3_result_double(c, std::floor(NumberArg(v[0])));
}
void Fix(sqlite3_context* c, int, sqlite3_value** v) {
    if (IsNullArg(v[0])) return sqlite3_result_null(c);
    if (sqlite3_value_type(v[0]) == SQLITE_INTEGER) return sqlite3_result_value(c, v[0]);
    sqlite3_result_double(c, std::trunc(NumberArg(v[0])));
}
void Abs(sqlite3_context* c, int, sqlite3_value** v) {
    if (IsNullArg(v[0])) return sqlite3_result_null(c);
    if (sqlite3_value_type(v[0]) == SQLITE_INTEGER) {
        const int64_t n = sqlite3_value_int64(v[0]);
        return sqlite3_result_int64(c, n < 0 ? -n : n);
    }
    sqlite3_result_double(c, std::fabs(NumberArg(v[0])));
}
void Sgn(sqlite3_context* c, int, sqlite3_value** v) {
    if (IsNullArg(v[0])) return sqlite3_result_null(c);
    const double n = NumberArg(v[0]);
    sqlite3_result_int(c, n > 0 ? 1 : n < 0 ? -1 : 0);
}
void Round(sqlite3_context* c, int argc, sqlite3_value** v) {
    if (IsNullArg(v[0])) return sqlite3_result_null(c);
    const int digits = argc > 1 && !IsNullArg(v[1]) ? static_cast<int>(NumberArg(v[1])) : 0;
    if (digits < 0 || digits > 15) return sqlite3_result_error(c, "Invalid procedure call: Round's digits", -1);
    const double scale = std::pow(10.0, digits);
    const double value = RoundHalfEven(NumberArg(v[0]) * scale) / scale;
    if (digits == 0 && sqlite3_value_type(v[0]) == SQLITE_INTEGER) return sqlite3_result_value(c, v[0]);
    sqlite3_result_double(c, value);
}
void DateFunction(sqlite3_context* c, int, sqlite3_value**) {
    sqlite3_result_double(c, std::floor(Now()));
}
void NowFunction(sqlite3_context* c, int, sqlite3_value**) { sqlite3_result_double(c, Now()); }
void TimeFunction(sqlite3_context* c, int, sqlite3_value**) {
    const double now = Now();
    sqlite3_result_double(c, now - std::floor(now));
}
template <int Civil::*kPart>
void DatePartOf(sqlite3_context* c, int, sqlite3_value** v) {
    if (IsNullArg(v[0])) return sqlite3_result_null(c);
    double date = 0;
    if (!DateArg(v[0], &date)) return sqlite3_result_error(c, "Type mismatch: a date is wanted", -1);
    sqlite3_result_int(c, CivilFromDate(date).*kPart);
}
void Weekday(sqlite3_context* c, int, sqlite3_value** v) {
    if (IsNullArg(v[0])) return sqlite3_result_null(c);
    double date = 0;
    if (!DateArg(v[0], &date)) return sqlite3_result_error(c, "Type mismatch: a date is wanted", -1);
    sqlite3_result_int(c, WeekdayOf(date));
}
void DateSerial(sqlite3_context* c, int, sqlite3_value** v) {
    if (AnyNull(3, v)) return sqlite3_result_error(c, "Invalid use of Null: DateSerial", -1);
    const double date = DateFromParts(static_cast<int64_t>(NumberArg(v[0])),
                                      static_cast<int64_t>(NumberArg(v[1])),
                                      static_cast<int64_t>(NumberArg(v[2])), 0);
    sqlite3_result_double(c, date);
}
void DateAdd(sqlite3_context* c, int, sqlite3_value** v) {
    if (AnyNull(3, v)) return sqlite3_result_null(c);
    double date = 0;
    if (!DateArg(v[2], &date)) return sqlite3_result_error(c, "Type mismatch: DateAdd's date", -1);
    const Interval interval = IntervalOf(TextArg(v[0]));
    const double n = std::trunc(NumberArg(v[1]));
    const Civil civil = CivilFromDate(date);
    auto addMonths = [&](int64_t months) {
        int64_t total = civil.year * 12LL + (civil.month - 1) + months;
        const int64_t year = total / 12;
        const int64_t month = total % 12 + 1;
        int64_t day = civil.day;
        const int64_t monthDays = AutomationDay(year + month / 12, month % 12 + 1, 1) -
                                  AutomationDay(year, month, 1);
        day = std::min(day, monthDays);  // Jan 31 + 1 month is the last of February
        return DateFromParts(year, month, day, TimeOfDay(civil));
    };
    switch (interval) {
        case Interval::kYear: return sqlite3_result_double(c, addMonths(static_cast<int64_t>(n) * 12));
        case Interval::kQuarter: return sqlite3_result_double(c, addMonths(static_cast<int64_t>(n) * 3));
        case Interval::kMonth: return sqlite3_result_double(c, addMonths(static_cast<int64_t>(n)));
        case Interval::kDayOfYear:
        case Interval::kDay:
        case Interval::kWeekday: return sqlite3_result_double(c, date + n);
        case Interval::kWeek: return sqlite3_result_double(c, date + 7 * n);
        case Interval::kHour: return sqlite3_result_double(c, date + n / 24.0);
        case Interval::kMinute: return sqlite3_result_double(c, date + n / 1440.0);
        case Interval::kSecond: return sqlite3_result_double(c, date + n / 86400.0);
        case Interval::kNone: break;
    }
    IntervalError(c, "DateAdd");
}
void DateDiff(sqlite3_context* c, int, sqlite3_value** v) {
    if (AnyNull(3, v)) return sqlite3_result_null(c);
    double a = 0;
    double b = 0;
    if (!DateArg(v[1], &a) || !DateArg(v[2], &b)) return sqlite3_result_error(c, "Type mismatch: DateDiff's dates", -1);
    const Civil x = CivilFromDate(a);
    const Civil y = CivilFromDate(b);
    auto seconds = [](double d) { return static_cast<int64_t>(std::floor(d * 86400.0 + 0.5)); };
    switch (IntervalOf(TextArg(v[0]))) {
        case Interval::kYear: return sqlite3_result_int64(c, y.year - x.year);
        case Interval::kQuarter:
            return sqlite3_result_int64(c, (y.year * 4 + (y.month - 1) / 3) - (x.year * 4 + (x.month - 1) / 3));
        case Interval::kMonth: return sqlite3_result_int64(c, (y.year * 12 + y.month) - (x.year * 12 + x.month));
        case Interval::kDayOfYear:
        case Interval::kDay:
            return sqlite3_result_int64(c, static_cast<int64_t>(std::floor(b)) - static_cast<int64_t>(std::floor(a)));
        case Interval::kWeekday:
            return sqlite3_result_int64(c, (static_cast<int64_t>(std::floor(b)) - static_cast<int64_t>(std::floor(a))) / 7);
        case Interval::kWeek: {
            // Sundays crossed
            auto week = [](double d) { return (static_cast<int64_t>(std::floor(d)) + 6) / 7 - (static_cast<int64_t>(std::floor(d)) + 6 < 0 ? 1 : 0); };
            return sqlite3_result_int64(c, week(b) - week(a));
        }
        case Interval::kHour: return sqlite3_result_int64(c, seconds(b) / 3600 - seconds(a) / 3600);
        case Interval::kMinute: return sqlite3_result_int64(c, seconds(b) / 60 - seconds(a) / 60);
        case Interval::kSecond: return sqlite3_result_int64(c, seconds(b) - seconds(a));
        case Interval::kNone: break;
    }
    IntervalError(c, "DateDiff");
}
void DatePart(sqlite3_context* c, int, sqlite3_value** v) {
    if (AnyNull(2, v)) return sqlite3_result_null(c);
    double date = 0;
    if (!DateArg(v[1], &date)) return sqlite3_result_error(c, "Type mismatch: DatePart's date", -1);
    const Civil civil = CivilFromDate(date);
    switch (IntervalOf(TextArg(v[0]))) {
        case Interval::kYear: return sqlite3_result_int(c, civil.year);
        case Interval::kQuarter: return sqlite3_result_int(c, (civil.month - 1) / 3 + 1);
        case Interval::kMonth: return sqlite3_result_int(c, civil.month);
        case Interval::kDayOfYear:
            return sqlite3_result_int64(c, static_cast<int64_t>(std::floor(date)) - AutomationDay(civil.year, 1, 1) + 1);
        case Interval::kDay: return sqlite3_result_int(c, civil.day);
        case Interval::kWeekday: return sqlite3_result_int(c, WeekdayOf(date));
        case Interval::kWeek: {
            const int64_t jan1 = AutomationDay(civil.year, 1, 1);
            const int64_t offset = WeekdayOf(static_cast<double>(jan1)) - 1;
            return sqlite3_result_int64(c, (static_cast<int64_t>(std::floor(date)) - jan1 + offset) / 7 + 1);
        }
        case Interval::kHour: return sqlite3_result_int(c, civil.hour);
        case Interval::kMinute: return sqlite3_result_int(c, civil.minute);
        case Interval::kSecond: return sqlite3_result_int(c, civil.second);
        case Interval::kNone: break;
    }
    IntervalError(c, "DatePart");
}
// format(value, form, isDate): the translator says whether the value is a date.
void Format(sqlite3_context* c, int argc, sqlite3_value** v) {
    if (IsNullArg(v[0])) return sqlite3_result_null(c);
    const std::string form = argc > 1 && !IsNullArg(v[1]) ? ValueText(v[1]) : std::string();
    const bool isDate = argc > 2 && sqlite3_value_int(v[2]) != 0;
    ResultUtf8(c, FormatValue(v[0], form, isDate));
}

// Access's &: Null counts as the empty text unless both sides are Null.
void Concat(sqlite3_context* c, int, sqlite3_value** v) {
    if (IsNullArg(v[0]) && IsNullArg(v[1])) return sqlite3_result_null(c);
    ResultUtf8(c, ValueText(v[0]) + ValueText(v[1]));
}
// Access's +: texts join, numbers add, Null gives Null.
void Plus(sqlite3_context* c, int, sqlite3_value** v) {
    if (AnyNull(2, v)) return sqlite3_result_null(c);
    if (sqlite3_value_type(v[0]) == SQLITE_TEXT && sqlite3_value_type(v[1]) == SQLITE_TEXT) {
        return ResultUtf8(c, ValueText(v[0]) + ValueText(v[1]));
    }
    if (sqlite3_value_type(v[0]) == SQLITE_INTEGER && sqlite3_value_type(v[1]) == SQLITE_INTEGER) {
        int64_t sum = 0;
        if (!__builtin_add_overflow(sqlite3_value_int64(v[0]), sqlite3_value_int64(v[1]), &sum)) {
            return sqlite3_result_int64(c, sum);
        }
    }
    sqlite3_result_double(c, NumberArg(v[0]) + NumberArg(v[1]));
}
void IntegerDivide(sqlite3_context* c, int, sqlite3_value** v) {
    if (AnyNull(2, v)) return sqlite3_result_null(c);
    const int64_t divisor = static_cast<int64_t>(RoundHalfEven(NumberArg(v[1])));
    if (divisor == 0) return sqlite3_result_error(c, "Division by zero", -1);
    sqlite3_result_int64(c, static_cast<int64_t>(RoundHalfEven(NumberArg(v[0]))) / divisor);
}
void Modulo(sqlite3_context* c, int, sqlite3_value** v) {
    if (AnyNull(2, v)) return sqlite3_result_null(c);
    const int64_t divisor = static_cast<int64_t>(RoundHalfEven(NumberArg(v[1])));
    if (divisor == 0) return sqlite3_result_error(c, "Division by zero", -1);
    sqlite3_result_int64(c, static_cast<int64_t>(RoundHalfEven(NumberArg(v[0]))) % divisor);
}
void Divide(sqlite3_context* c, int, sqlite3_value** v) {
    if (AnyNull(2, v)) return sqlite3_result_null(c);
    const double divisor = NumberArg(v[1]);
    if (divisor == 0) return sqlite3_result_error(c, "Division by zero", -1);
    sqlite3_result_double(c, NumberArg(v[0]) / divisor);
}
void Power(sqlite3_context* c, int, sqlite3_value** v) {
    if (AnyNull(2, v)) return sqlite3_result_null(c);
    sqlite3_result_double(c, std::pow(NumberArg(v[0]), NumberArg(v[1])));
}

// Like with Access's wildcards: * any run, ? one character, # one digit, [list] [!list]
// [a-z]; letters compared without regard to case. One pattern element against one character:
// *width is how many pattern characters it took; false when it does not match.
bool ElementMatches(const std::u16string& p, size_t j, char16_t ch, size_t* width) {
    const char16_t pc = p[j];
    *width = 1;
    if (pc == u'?') return true;
    if (pc == u'#') return ch >= u'0' && ch <= u'9';
    if (pc == u'[') {
        const size_t close = p.find(u']', j + 1);
        if (close == std::u16string::npos) return Lower16(pc) == Lower16(ch);  // a plain "["
        *width = close - j + 1;
        size_t k = j + 1;
        bool negate = false;
        if (k < close && p[k] == u'!') {
            negate = true;
            ++k;
        }
        bool found = false;
        const char16_t lower = Lower16(ch);
        for (; k < close; ++k) {
            if (k + 2 < close && p[k + 1] == u'-') {
                if (lower >= Lower16(p[k]) && lower <= Lower16(p[k + 2])) found = true;
                k += 2;
            } else if (Lower16(p[k]) == lower) {
                found = true;
            }
        }
        return found != negate;
    }
    return Lower16(pc) == Lower16(ch);
}

// Greedy with one way back to the last *: each * retries from one character further, so a
// pattern from a file costs at most its length times the text's, never more.
bool LikeMatch(const std::u16string& s, const std::u16string& p) {
    size_t i = 0;
    size_t j = 0;
    size_t starPattern = std::u16string::npos;
    size_t starText = 0;
    while (i < s.size()) {
        size_t width = 1;
        if (j < p.size() && p[j] == u'*') {
            starPattern = ++j;
            starText = i;
            continue;
        }
        if (j < p.size() && ElementMatches(p, j, s[i], &width)) {
            ++i;
            j += width;
            continue;
        }
        if (starPattern == std::u16string::npos) return false;
        j = starPattern;
        i = ++starText;
    }
    while (j < p.size() && p[j] == u'*') ++j;
    return j == p.size();
}
void Like(sqlite3_context* c, int, sqlite3_value** v) {
    if (AnyNull(2, v)) return sqlite3_result_null(c);
    sqlite3_result_int(c, LikeMatch(TextArg(v[0]), TextArg(v[1])) ? 1 : 0);
}

// ---- aggregates -----------------------------------------------------------------------------

// First and Last: the first (last) row's value, null included.
struct Kept {
    sqlite3_value* value = nullptr;
    bool seen = false;
};
template <bool kLast>
void KeepStep(sqlite3_context* c, int, sqlite3_value** v) {
    auto* kept = static_cast<Kept*>(sqlite3_aggregate_context(c, sizeof(Kept)));
    if (kept == nullptr) return sqlite3_result_error_nomem(c);
    if (kept->seen && !kLast) return;
    sqlite3_value* copy = sqlite3_value_dup(v[0]);
    if (copy == nullptr) return sqlite3_result_error_nomem(c);
    sqlite3_value_free(kept->value);
    kept->value = copy;
    kept->seen = true;
}
void KeepFinal(sqlite3_context* c) {
    auto* kept = static_cast<Kept*>(sqlite3_aggregate_context(c, 0));
    if (kept == nullptr || !kept->seen) return sqlite3_result_null(c);
    sqlite3_result_value(c, kept->value);
    sqlite3_value_free(kept->value);
    kept->value = nullptr;
}

// Variance by Welford's method over the non-null values.
struct Spread {
    int64_t count = 0;
    double mean = 0;
    double m2 = 0;
};
void SpreadStep(sqlite3_context* c, int, sqlite3_value** v) {
    auto* spread = static_cast<Spread*>(sqlite3_aggregate_context(c, sizeof(Spread)));
    if (spread == nullptr) return sqlite3_result_error_nomem(c);
    if (IsNullArg(v[0])) return;
    const double x = NumberArg(v[0]);
    ++spread->count;
    const double delta = x - spread->mean;
    spread->mean += delta / static_cast<double>(spread->count);
    spread->m2 += delta * (x - spread->mean);
}
template <bool kPopulation, bool kRoot>
void SpreadFinal(sqlite3_context* c) {
    auto* spread = static_cast<Spread*>(sqlite3_aggregate_context(c, 0));
    const int64_t minimum = kPopulation ? 1 : 2;
    if (spread == nullptr || spread->count < minimum) return sqlite3_result_null(c);
    const double variance =
        spread->m2 / static_cast<double>(kPopulation ? spread->count : spread->count - 1);
    sqlite3_result_double(c, kRoot ? std::sqrt(variance) : variance);
}

struct Scalar {
    const char* name;
    int args;  // -1: several counts, checked by the translator
    Function function;
    bool deterministic;
};

const Scalar kScalars[] = {
    {"iif", 3, Iif, true},
    {"nz", -1, Nz, true},
    {"isnull", 1, IsNullFunction, true},
    {"left", 2, Left, true},
    {"right", 2, Right, true},
    {"mid", -1, Mid, true},
    {"len", 1, Len, true},
    {"instr", -1, InStr, true},
    {"ucase", 1, UCase, true},
    {"lcase", 1, LCase, true},
    {"trim", 1, TrimFunction<true, true>, true},
    {"ltrim", 1, TrimFunction<true, false>, true},
    {"rtrim", 1, TrimFunction<false, true>, true},
    {"val", 1, Val, true},
    {"str", 1, Str, true},
    {"cstr", 1, CStr, true},
    {"qvx_datetext", 1, DateTextFunction, true},
    {"qvx_booltext", 1, BooleanText, true},
    {"clng", 1, CInteger<-2147483648LL, 2147483647LL>, true},
    {"cint", 1, CInteger<-32768, 32767>, true},
    {"cbyte", 1, CInteger<0, 255>, true},
    {"cdbl", 1, CDbl, true},
    {"csng", 1, CDbl, true},
    {"ccur", 1, CCur, true},
    {"cbool", 1, CBool, true},
    {"cdate", 1, CDate, true},
    {"int", 1, Int, true},
    {"fix", 1, Fix, true},
    {"abs", 1, Abs, true},
    {"sgn", 1, Sgn, true},
    {"round", -1, Round, true},
    {"date", 0, DateFunction, false},
    {"now", 0, NowFunction, false},
    {"time", 0, TimeFunction, false},
    {"year", 1, DatePartOf<&Civil::year>, true},
    {"month", 1, DatePartOf<&Civil::month>, true},
    {"day", 1, DatePartOf<&Civil::day>, true},
    {"hour", 1, DatePartOf<&Civil::hour>, true},
    {"minute", 1, DatePartOf<&Civil::minute>, true},
    {"second", 1, DatePartOf<&Civil::second>, true},
    {"weekday", 1, Weekday, true},
    {"dateserial", 3, DateSerial, true},
    {"dateadd", 3, DateAdd, true},
    {"datediff", 3, DateDiff, true},
    {"datepart", 2, DatePart, true},
    {"format", -1, Format, true},
    {"qvx_concat", 2, Concat, true},
    {"qvx_plus", 2, Plus, true},
    {"qvx_intdiv", 2, IntegerDivide, true},
    {"qvx_mod", 2, Modulo, true},
    {"qvx_divide", 2, Divide, true},
    {"qvx_power", 2, Power, true},
    {"qvx_like", 2, Like, true},
};

}  // namespace

bool RegisterAccessFunctions(sqlite3* db) {
    if (RegisterJetCollation(db) != SQLITE_OK) {
        return false;
    }
    // Every name carries our prefix: some Access names (Left, Right, Replace) are SQLite's
    // keywords or its own functions.
    auto prefixed = [](const char* name) {
        return std::strncmp(name, "qvx_", 4) == 0 ? std::string(name) : "qvx_" + std::string(name);
    };
    for (const Scalar& scalar : kScalars) {
        const int flags = SQLITE_UTF8 | (scalar.deterministic ? SQLITE_DETERMINISTIC : 0);
        if (sqlite3_create_function_v2(db, prefixed(scalar.name).c_str(), scalar.args, flags, nullptr,
                                       scalar.function, nullptr, nullptr,
                                       nullptr) != SQLITE_OK) {
            return false;
        }
    }
    struct Aggregate {
        const char* name;
        Function step;
        void (*final)(sqlite3_context*);
    };
    const Aggregate aggregates[] = {
        {"first", KeepStep<false>, KeepFinal},
        {"last", KeepStep<true>, KeepFinal},
        {"stdev", SpreadStep, SpreadFinal<false, true>},
        {"stdevp", SpreadStep, SpreadFinal<true, true>},
        {"var", SpreadStep, SpreadFinal<false, false>},
        {"varp", SpreadStep, SpreadFinal<true, false>},
    };
    for (const Aggregate& aggregate : aggregates) {
        if (sqlite3_create_function_v2(db, prefixed(aggregate.name).c_str(), 1, SQLITE_UTF8, nullptr, nullptr,
                                       aggregate.step, aggregate.final,
                                       nullptr) != SQLITE_OK) {
            return false;
        }
    }
    return true;
}

namespace {

// A value in SQLite's terms, handed to `Sink` (a function result or a statement's parameter).
template <class Sink>
void PutValue(const Value& value, Sink& sink) {
    struct Visitor {
        Sink& s;
        void operator()(std::monostate) const { s.Null(); }
        void operator()(bool v) const { s.Integer(v ? -1 : 0); }
        void operator()(uint8_t v) const { s.Integer(v); }
        void operator()(int16_t v) const { s.Integer(v); }
        void operator()(int32_t v) const { s.Integer(v); }
        void operator()(const BigInt& v) const { s.Integer(v.value); }
        void operator()(const Currency& v) const {
            s.Real(static_cast<double>(v.tenThousandths) / 10000.0);
        }
        void operator()(float v) const { s.Real(v); }
        void operator()(double v) const { s.Real(v); }
        void operator()(const Date& v) const { s.Real(v.oaDate); }
        void operator()(const std::u16string& v) const { s.Text(Utf8FromUtf16(v)); }
        void operator()(const Binary& v) const { s.Blob(v.bytes.data(), v.bytes.size()); }
        void operator()(const Guid& v) const { s.Blob(v.bytes.data(), 16); }
        void operator()(const Decimal& v) const {
            // 96 bits of magnitude scaled: a double is near enough for comparisons and sums.
            double magnitude = static_cast<double>(v.high) * 18446744073709551616.0 +
                               static_cast<double>(v.low);
            magnitude /= std::pow(10.0, v.scale);
            s.Real(v.negative ? -magnitude : magnitude);
        }
        void operator()(const ExtendedDateTime& v) const {
            // Days since 0001-01-01 to an automation date.
            const double days = static_cast<double>(v.days) - 693593.0;
            s.Real(days + static_cast<double>(v.seconds) / 86400.0);
        }
        void operator()(const ComplexKey& v) const { s.Integer(v.value); }
    };
    std::visit(Visitor{sink}, value);
}

struct ResultSink {
    sqlite3_context* c;
    void Null() { sqlite3_result_null(c); }
    void Integer(sqlite3_int64 v) { sqlite3_result_int64(c, v); }
    void Real(double v) { sqlite3_result_double(c, v); }
    void Text(const std::string& v) {
        sqlite3_result_text(c, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    void Blob(const uint8_t* data, size_t size) {
        sqlite3_result_blob(c, data, static_cast<int>(size), SQLITE_TRANSIENT);
    }
};

struct BindSink {
    sqlite3_stmt* statement;
    int number;
    int rc = SQLITE_OK;
    void Null() { rc = sqlite3_bind_null(statement, number); }
    void Integer(sqlite3_int64 v) { rc = sqlite3_bind_int64(statement, number, v); }
    void Real(double v) { rc = sqlite3_bind_double(statement, number, v); }
    void Text(const std::string& v) {
        rc = sqlite3_bind_text(statement, number, v.data(), static_cast<int>(v.size()),
                               SQLITE_TRANSIENT);
    }
    void Blob(const uint8_t* data, size_t size) {
        rc = sqlite3_bind_blob(statement, number, data, static_cast<int>(size), SQLITE_TRANSIENT);
    }
};

}  // namespace

void ResultValue(sqlite3_context* context, const Value& value) {
    ResultSink sink{context};
    PutValue(value, sink);
}

int BindValue(sqlite3_stmt* statement, int number, const Value& value) {
    BindSink sink{statement, number};
    PutValue(value, sink);
    return sink.rc;
}

Value ColumnValue(sqlite3_stmt* statement, int column, int16_t daoType) {
    const int type = sqlite3_column_type(statement, column);
    if (type == SQLITE_NULL) {
        return std::monostate{};
    }
    auto asText = [&]() {
        // As bytes: the text is taken as it is, without SQLite growing it for a terminator.
        const void* text = sqlite3_column_blob(statement, column);
        const size_t size = static_cast<size_t>(sqlite3_column_bytes(statement, column));
        return size == 0 ? std::u16string()
                         : Utf16FromUtf8(std::string_view(static_cast<const char*>(text), size));
    };
    auto asBytes = [&]() {
        const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(statement, column));
        const int size = sqlite3_column_bytes(statement, column);
        return std::vector<uint8_t>(bytes, bytes + size);
    };
    if (type == SQLITE_BLOB) {
        std::vector<uint8_t> bytes = asBytes();
        if (daoType == dbGUID && bytes.size() == 16) {
            Guid guid;
            std::memcpy(guid.bytes.data(), bytes.data(), 16);
            return guid;
        }
        return Binary{std::move(bytes)};
    }
    if (type == SQLITE_TEXT) {
        // Text stays text, also where the column's type is another (rather than a guess), and
        // is never read as a number first.
        return asText();
    }
    const double number = sqlite3_column_double(statement, column);
    const int64_t integer = sqlite3_column_int64(statement, column);
    switch (daoType) {
        case dbBoolean: return number != 0;
        case dbByte:
            if (integer >= 0 && integer <= 255) return static_cast<uint8_t>(integer);
            return number;
        case dbInteger:
            if (integer >= -32768 && integer <= 32767) return static_cast<int16_t>(integer);
            return number;
        case dbLong:
            if (type == SQLITE_INTEGER && integer >= INT32_MIN && integer <= INT32_MAX) {
                return static_cast<int32_t>(integer);
            }
            return number;
        case dbBigInt: return BigInt{integer};
        case dbCurrency: return Currency{static_cast<int64_t>(std::llround(number * 10000.0))};
        case dbSingle: return static_cast<float>(number);
        case dbDate: return Date{number};
        case dbText:
        case dbMemo:
            return Utf16FromUtf8(type == SQLITE_INTEGER ? std::to_string(integer) : NumberText(number));
        default:
            if (type == SQLITE_INTEGER) {
                if (integer >= INT32_MIN && integer <= INT32_MAX) return static_cast<int32_t>(integer);
                return BigInt{integer};
            }
            return number;
    }
}

bool CallsVolatileFunction(const std::string& sql) {
    for (const Scalar& scalar : kScalars) {
        if (!scalar.deterministic && sql.find("qvx_" + std::string(scalar.name) + "(") != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace qvx::dao::query
