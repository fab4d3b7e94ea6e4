// A field value as the Access reader decodes it, a backend hands it on and the object model turns
// it into a VARIANT (objects/variant_value.h): exact, in the value's own kind, text in UTF-16.
// One type from the file to the COM boundary, so no layer converts it.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace qvx {

// Currency: a count of ten-thousandths.
struct Currency {
    int64_t tenThousandths = 0;
    bool operator==(const Currency&) const = default;
};
// Date/Time: the automation date (days since 1899-12-30; the fraction is the time of day).
struct Date {
    double oaDate = 0;
    bool operator==(const Date&) const = default;
};
struct BigInt {
    int64_t value = 0;
    bool operator==(const BigInt&) const = default;
};
struct Binary {
    std::vector<uint8_t> bytes;
    bool operator==(const Binary&) const = default;
};
// A GUID in memory byte order (Data1..Data3 little-endian).
struct Guid {
    std::array<uint8_t, 16> bytes{};
    bool operator==(const Guid&) const = default;
};
// value = (-1)^negative * magnitude / 10^scale, magnitude up to 96 bits (high holds bits 64..).
struct Decimal {
    bool negative = false;
    uint8_t precision = 0;
    uint8_t scale = 0;
    uint64_t high = 0;
    uint64_t low = 0;
    bool operator==(const Decimal&) const = default;
};
// ACE extended date/time: days since 0001-01-01, seconds into the day, 100 ns units.
struct ExtendedDateTime {
    int64_t days = 0;
    int64_t seconds = 0;
    int32_t hundredNanoseconds = 0;
    bool operator==(const ExtendedDateTime&) const = default;
};
// The key of a complex (multi-valued or attachment) column's values.
struct ComplexKey {
    int32_t value = 0;
    bool operator==(const ComplexKey&) const = default;
};

// Null is std::monostate.
using Value =
    std::variant<std::monostate, bool, uint8_t, int16_t, int32_t, BigInt, Currency, float, double,
                 Date, std::u16string, Binary, Guid, Decimal, ExtendedDateTime, ComplexKey>;

inline bool IsNull(const Value& value) {
    return std::holds_alternative<std::monostate>(value);
}

// Equal values, NaNs included: what the same stored bits decode to twice (the fuzz walks'
// check that a row reads back the same).
inline bool SameBits(const Value& a, const Value& b) {
    if (a.index() != b.index()) {
        return false;
    }
    if (const auto* f = std::get_if<float>(&a)) {
        return std::bit_cast<uint32_t>(*f) == std::bit_cast<uint32_t>(std::get<float>(b));
    }
    if (const auto* d = std::get_if<double>(&a)) {
        return std::bit_cast<uint64_t>(*d) == std::bit_cast<uint64_t>(std::get<double>(b));
    }
    if (const auto* t = std::get_if<Date>(&a)) {
        return std::bit_cast<uint64_t>(t->oaDate) ==
               std::bit_cast<uint64_t>(std::get<Date>(b).oaDate);
    }
    return a == b;
}

}  // namespace qvx
