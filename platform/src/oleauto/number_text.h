// Numbers as 8-bit text, in the forms the header of this area documents. Locale-independent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "decimal.h"

namespace qvxwin::oleauto {

// A number read from text: (-1)^negative x digits x 10^exponent. `digits` has no leading
// zeros and is empty for zero.
struct ParsedNumber {
    bool negative = false;
    std::string digits;
    int64_t exponent = 0;
};

// Blanks skipped around the number and the date forms.
bool IsBlank(char c) noexcept;
std::string_view TrimBlanks(std::string_view text) noexcept;

// False when `text` is not a number. May throw std::bad_alloc.
bool ParseNumber(std::string_view text, ParsedNumber* out);
// The value rounded half to even to at most 28 fraction digits and 96 bits; false when its
// integer part needs more than 96 bits.
bool ParsedToDecimal(const ParsedNumber& number, Decimal* out);
// The nearest double (0 for magnitudes below the double range); false beyond the range.
bool ParsedToDouble(const ParsedNumber& number, double* out);

// "-123"; may throw std::bad_alloc like the other formatters.
std::string FormatInteger(bool negative, uint64_t magnitude);
// At most `significantDigits` digits, exponent form ("1.5E+20", "1E-05") when the exponent is
// below -4 or not below `significantDigits`.
std::string FormatFloating(double value, int significantDigits);
// Every integer digit and the fraction without trailing zeros ("-1.5", "0.0001", "12").
std::string FormatDecimal(const Decimal& value);
// Currency: a count of ten-thousandths, as FormatDecimal writes it.
std::string FormatCurrency(int64_t tenThousandths);

}  // namespace qvxwin::oleauto
