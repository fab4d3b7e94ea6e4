// A column value as the reader returns it: exact, with no text formatting.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace qvx::jet {

// Currency: a count of ten-thousandths.
struct Currency {
    int64_t tenThousandths = 0;
    bool operator==(const Currency&) const = default;
};
// Date/Time: the automation date (days since 1899-12-30, the fraction is the time).
struct Date {
    double oaDate = 0;
    bool operator==(const Date&) const = default;
};
// BigInt (ACE 16 on), distinct from the 32-bit Long.
struct BigInt {
    int64_t value = 0;
    bool operator==(const BigInt&) const = default;
};
struct Binary {
    std::vector<uint8_t> bytes;
    bool operator==(const Binary&) const = default;
};
// A GUID in its stored byte order (Data1..Data3 little-endian, as in memory on Windows).
struct Guid {
    std::array<uint8_t, 16> bytes{};
    bool operator==(const Guid&) const = default;
};
// Decimal: sign, precision and scale from the column, a magnitude of up to 128
// bits (Access uses 96 of them). value = (-1)^negative * magnitude / 10^scale.
struct Decimal {
    bool negative = false;
    uint8_t precision = 0;
    uint8_t scale = 0;
    uint64_t high = 0;  // bits 64..127
    uint64_t low = 0;   // bits 0..63
    bool operator==(const Decimal&) const = default;
};
// ACE extended date/time: days since 0001-01-01, seconds into the day and the
// fraction of the second in units of 100 ns.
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

// Null is std::monostate. Text is UTF-16 (Jet 3 text converted from the file's
// code page). Memo text and OLE bytes are read completely.
using Value =
    std::variant<std::monostate, bool, uint8_t, int16_t, int32_t, BigInt, Currency, float, double,
                 Date, std::u16string, Binary, Guid, Decimal, ExtendedDateTime, ComplexKey>;

inline bool IsNull(const Value& v) {
    return std::holds_alternative<std::monostate>(v);
}

}  // namespace qvx::jet
