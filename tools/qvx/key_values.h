// Key values given on the command line as text (UTF-8), turned into the bytes a host hands the
// driver for one key field of an index: the host encoding of a range bound, or the engine
// form of a part of a lookup key.
//
// Accepted texts, by the key field's engine type: Boolean true/false/yes/no/1/0; Byte, Integer
// and Long a decimal integer within the type; Currency a decimal with at most four decimals;
// Single and Double a decimal number; Date YYYY-MM-DD, optionally followed by "T" or a space
// and HH:MM or HH:MM:SS; Text any text the ANSI code page holds. Other types have no key form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvx::host {

// A key field of the chosen index, as the field description gives it.
struct KeyField {
    std::string name;  // UTF-8, for complaints
    uint16_t engineType = 0;
    uint16_t engineSize = 0;
    uint16_t hostType = 0;
};

using KeyBytes = std::vector<uint8_t>;

// Which end of a range a bound is: the driver starts a read at a lower bound and stops it by
// an upper one, with different arithmetic, so a bound is encoded for its end.
enum class BoundEnd { kLower, kUpper };

// The host encoding of a range bound. Numbers are chosen so that the driver's arithmetic on
// them gives back exactly the value written (currency counts, singles, doubles); a date is a
// day number, or the driver's date-time text when `datesAsText` is set. Nothing, with the
// complaint in *error, when the text is not a value of the field's type.
std::optional<KeyBytes> HostBoundValue(const KeyField& field, std::string_view text,
                                       BoundEnd end, bool datesAsText, std::string* error);

// The engine form of a lookup key part: exactly `engineSize` bytes.
std::optional<KeyBytes> EngineKeyPart(const KeyField& field, std::string_view text,
                                      std::string* error);

// A key value as qvx compares it with a record's value: an integer (Boolean as the engine's
// -1 and 0, so true comes before false as in an index; Byte, Integer, Long, a Currency count), a real (Single, Double, a date as a
// continuous day count) or ANSI text.
struct OrderedKey {
    enum class Kind { kInteger, kReal, kText };
    Kind kind = Kind::kInteger;
    int64_t integer = 0;
    double real = 0;
    std::string ansi;
};
std::optional<OrderedKey> OrderedKeyValue(const KeyField& field, std::string_view text,
                                          std::string* error);

// An automation date as a day count that grows with time also before day zero, where the
// time of day counts away from zero.
double ContinuousDate(double automationDate);

// The day after a date text without a time of day, as YYYY-MM-DD; nothing for any other
// text.
std::optional<std::string> NextDay(std::string_view text);

// Whether a date text carries a time of day (midnight too): an instant, which only the
// driver's date-time text form of a bound can carry.
bool HasTimeOfDay(std::string_view text);

// A comma-separated list of key values, one per key field; "\," stands for a comma and "\\"
// for a backslash inside a value.
std::vector<std::string> SplitKeyValues(std::string_view list);

}  // namespace qvx::host
