/*
 * Reads numbers from text and writes them back without using the locale. Reading takes two steps:
 * ParseNumber checks the syntax and reduces the text to a sign, significant digits and a power of
 * ten, then ParsedToDecimal or ParsedToDouble turns that into a value and decides about rounding
 * and range. A syntax error therefore shows up in the first step and an overflow in the second.
 * The formatters are independent of the parser; currency is written through the decimal formatter.
 */
#include "number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace qvxwin::oleauto {
namespace {

bool IsDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// Exponents beyond this are treated as this: the value is then far outside every range.
constexpr int64_t kExponentLimit = 100000;

}  // namespace

bool IsBlank(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view TrimBlanks(std::string_view text) noexcept {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Writes *out only on success. "1,234.50" collects the digits 123450 with two in the fraction;
// dropping the trailing zero leaves 12345 with exponent 0 - 2 + 1 = -1, which is 1234.5.
bool ParseNumber(std::string_view text, ParsedNumber* out) {
    text = TrimBlanks(text);
    ParsedNumber number;
    size_t pos = 0;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        number.negative = text[pos] == '-';
        ++pos;
    }
    bool anyDigit = false;
    int64_t fractionDigits = 0;
    auto takeDigit = [&](char c, bool inFraction) {
        anyDigit = true;
        // Fraction zeros ahead of the first significant digit are counted but not stored: "0.05"
        // gives the digit 5 and two fraction digits, hence exponent -2.
        if (inFraction) {
            ++fractionDigits;
        }
        if (c != '0' || !number.digits.empty()) {
            number.digits.push_back(c);
        } else if (!inFraction) {
            return;  // a leading zero of the integer part
        }
    };
    // Integer part; group separators only between digits.
    while (pos < text.size()) {
        const char c = text[pos];
        if (IsDigit(c)) {
            // A separator needs a digit on both sides, but group lengths are not checked: "1,23"
            // reads as 123, while "1,,2" and "1," are refused.
            takeDigit(c, false);
        } else if (c == ',' && anyDigit && pos + 1 < text.size() && IsDigit(text[pos + 1])) {
            // group separator
        } else {
            break;
        }
        ++pos;
    }
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        // Digits may be missing on one side of the point: "5." and ".5" are numbers, a lone "." is
        // not.
        while (pos < text.size() && IsDigit(text[pos])) {
            takeDigit(text[pos], true);
            ++pos;
        }
    }
    if (!anyDigit) {
        return false;
    }
    int64_t exponent = 0;
    if (pos < text.size() &&
        (text[pos] == 'E' || text[pos] == 'e' || text[pos] == 'D' || text[pos] == 'd')) {
        ++pos;
        bool negativeExponent = false;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
            negativeExponent = text[pos] == '-';
            ++pos;
        }
        if (pos >= text.size() || !IsDigit(text[pos])) {
            return false;
        }
        while (pos < text.size() && IsDigit(text[pos])) {
            // Later digits are still consumed but no longer counted, so the exponent stays at or
            // below 999999 and cannot overflow, however long the text is.
            if (exponent < kExponentLimit) {
                exponent = exponent * 10 + (text[pos] - '0');
            }
            ++pos;
        }
        if (negativeExponent) {
            exponent = -exponent;
        }
    }
    // Whatever is left over, such as a second point or a blank between digits, makes the whole
    // text no number.
    if (pos != text.size()) {
        return false;
    }
    // Zeros kept in the fraction before the first significant digit carry no value.
    if (number.digits.empty()) {
        // "-0" and "0E5" both become the same plain zero.
        number.negative = false;
        number.exponent = 0;
    } else {
        // Trailing zeros only lengthen the digit string.
        size_t kept = number.digits.size();
        while (kept > 0 && number.digits[kept - 1] == '0') {
            --kept;
        }
        // "1500" is kept as 15 with exponent 2; the first stored digit is nonzero, so at least one
        // remains.
        const int64_t trailingZeros = static_cast<int64_t>(number.digits.size() - kept);
        number.digits.resize(kept);
        number.exponent = exponent - fractionDigits + trailingZeros;
    }
    *out = std::move(number);
    return true;
}

bool ParsedToDecimal(const ParsedNumber& number, Decimal* out) {
    Decimal result;
    if (number.digits.empty()) {
        *out = result;
        return true;
    }
    const int64_t digitCount = static_cast<int64_t>(number.digits.size());
    // Digits before the decimal point.
    const int64_t integerDigits = digitCount + number.exponent;
    // The first digit is nonzero, so 30 or more integer digits cannot fit 96 bits. This also
    // bounds the loops below when the exponent is huge.
    if (integerDigits > static_cast<int64_t>(kMaxDecimalDigits)) {
        return false;
    }
    // Such a value is below 10^-30, far less than half of the smallest unit, 10^-28.
    if (integerDigits < -static_cast<int64_t>(kMaxDecimalScale) - 1) {
        *out = result;  // rounds to zero
        return true;
    }
    // Digit i of the number, counting zeros the exponent implies on either side.
    auto digitAt = [&](int64_t i) -> uint32_t {
        // For 0.005 the digit is 5 and integerDigits is -2, so positions 0 and 1 give implied
        // zeros and position 2 gives the 5.
        const int64_t index = integerDigits < 0 ? i + integerDigits : i;
        if (index < 0 || index >= digitCount) {
            return 0;
        }
        return static_cast<uint32_t>(number.digits[static_cast<size_t>(index)] - '0');
    };
    const int64_t integerLength = integerDigits > 0 ? integerDigits : 0;
    const int64_t totalLength =
        integerDigits < 0 ? digitCount - integerDigits : std::max(digitCount, integerDigits);
    for (int64_t i = 0; i < integerLength; ++i) {
        if (!result.AppendDigit(digitAt(i))) {
            return false;
        }
    }
    uint8_t scale = 0;
    int64_t i = integerLength;
    // Takes fraction digits until the scale or the 96 bits run out; i then stands at the first
    // digit left out, which decides the rounding.
    for (; i < totalLength; ++i) {
        if (scale == kMaxDecimalScale) {
            break;
        }
        Decimal next = result;
        if (!next.AppendDigit(digitAt(i))) {
            break;
        }
        result = next;
        ++scale;
    }
    result.SetScale(scale);
    if (i < totalLength) {
        const uint32_t first = digitAt(i);
        bool below = false;
        for (int64_t j = i + 1; j < totalLength && !below; ++j) {
            below = digitAt(j) != 0;
        }
        // Half goes to even: 5E-29 becomes zero, 1.5E-28 becomes 2E-28. Any nonzero digit after
        // the 5 rounds up.
        if (first > 5 || (first == 5 && (below || result.IsOdd()))) {
            if (!result.Increment()) {
                return false;
            }
        }
    }
    // Comes after rounding, so a negative number that rounded to zero has no sign.
    result.SetNegative(number.negative);
    *out = result;
    return true;
}

bool ParsedToDouble(const ParsedNumber& number, double* out) {
    if (number.digits.empty()) {
        *out = 0.0;
        return true;
    }
    std::string text = number.digits;
    text += 'e';
    text += std::to_string(number.exponent);
    double magnitude = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    (void)end;
    if (error == std::errc::result_out_of_range) {
        // Beyond the range on the large side, or below it on the small side.
        const int64_t decimalExponent =
            static_cast<int64_t>(number.digits.size()) + number.exponent;
        // from_chars reports both ends of the range with the same error. The value is 0.digits x
        // 10^decimalExponent, so 1E400 (401) is too large and 1E-400 (-399) becomes zero.
        if (decimalExponent > 0) {
            return false;
        }
        magnitude = 0.0;
    } else if (error != std::errc() || std::isinf(magnitude)) {
        return false;
    }
    *out = number.negative ? -magnitude : magnitude;
    return true;
}

std::string FormatInteger(bool negative, uint64_t magnitude) {
    // Room for a sign and the 20 digits of the largest 64-bit value; to_chars adds no terminator.
    char text[24];
    size_t length = 0;
    if (negative && magnitude != 0) {
        text[length++] = '-';
    }
    const auto result = std::to_chars(text + length, text + sizeof(text), magnitude);
    return std::string(text, result.ptr);
}

std::string FormatFloating(double value, int significantDigits) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-Infinity" : "Infinity";
    }
    if (value == 0.0) {
        return "0";  // no "-0"
    }
    char text[64];
    // The general format with a precision follows printf's %g, which drops trailing zeros: 1.5 at
    // 15 digits is "1.5", and 1e20 is "1e+20" before the E is raised.
    const auto result = std::to_chars(text, text + sizeof(text), value, std::chars_format::general,
                                      significantDigits);
    std::string formatted(text, result.ptr);
    for (char& c : formatted) {
        if (c == 'e') {
            c = 'E';
        }
    }
    return formatted;
}

std::string FormatDecimal(const Decimal& value) {
    char digits[kMaxDecimalDigits];
    const size_t count = value.MagnitudeDigits(digits);
    const size_t scale = value.scale();
    std::string text;
    if (value.negative()) {
        text += '-';
    }
    if (count <= scale) {
        text += '0';
    } else {
        text.append(digits, count - scale);
    }
    // Fraction digits, the missing leading zeros included, without trailing zeros.
    std::string fraction;
    for (size_t i = 0; i < scale; ++i) {
        // With magnitude 1 and scale 4, positions 4, 3 and 2 lie before the only digit and become
        // zeros, giving "0.0001".
        const size_t fromEnd = scale - i;  // position counted from the last digit
        fraction += fromEnd <= count ? digits[count - fromEnd] : '0';
    }
    while (!fraction.empty() && fraction.back() == '0') {
        fraction.pop_back();
    }
    if (!fraction.empty()) {
        text += '.';
        text += fraction;
    }
    return text;
}

std::string FormatCurrency(int64_t tenThousandths) {
    const bool negative = tenThousandths < 0;
    // Negating as unsigned is defined for the lowest int64_t too, giving 2^63, where a signed
    // negation would overflow.
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(tenThousandths)
                                        : static_cast<uint64_t>(tenThousandths);
    Decimal value = Decimal::FromInteger(negative, magnitude);
    value.SetScale(4);
    return FormatDecimal(value);
}

}  // namespace qvxwin::oleauto
