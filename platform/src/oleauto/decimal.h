// Exact decimal arithmetic for the conversions: the value of a DECIMAL (a 96-bit magnitude
// scaled by a power of ten) and the few operations the conversions need.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qvxwin/oleauto.h"

namespace qvxwin::oleauto {

inline constexpr uint8_t kMaxDecimalScale = 28;
// Digits of the largest 96-bit magnitude, 79228162514264337593543950335.
inline constexpr size_t kMaxDecimalDigits = 29;

// (-1)^negative x magnitude / 10^scale, scale 0..28. Zero is never negative.
class Decimal {
  public:
    Decimal() = default;
    static Decimal FromInteger(bool negative, uint64_t magnitude) noexcept;
    // False for what Windows refuses: a scale above 28 or a sign byte other than 0 and 0x80.
    static bool FromDecimalValue(const DECIMAL& value, Decimal* out) noexcept;
    // Fills everything but wReserved.
    void ToDecimalValue(DECIMAL* out) const noexcept;

    bool negative() const noexcept { return negative_; }
    uint8_t scale() const noexcept { return scale_; }
    bool IsZero() const noexcept;
    // Whether the last digit is odd.
    bool IsOdd() const noexcept { return (limbs_[0] & 1) != 0; }
    void SetNegative(bool negative) noexcept { negative_ = negative && !IsZero(); }
    // Marks the magnitude as counting units of 10^-scale without changing it.
    void SetScale(uint8_t scale) noexcept { scale_ = scale; }

    // magnitude = magnitude x 10 + digit; false, nothing changed, past 96 bits.
    bool AppendDigit(uint32_t digit) noexcept;
    // Adds one unit of the last digit; false, nothing changed, past 96 bits.
    bool Increment() noexcept;
    // Drops fraction digits down to `scale`, rounding half to even.
    void RoundToScale(uint8_t scale) noexcept;
    // Exactly `scale` fraction digits: rounds, or appends zeros; false past 96 bits.
    bool Rescale(uint8_t scale) noexcept;
    // The magnitude when it fits 64 bits.
    bool Magnitude64(uint64_t* out) const noexcept;
    // The magnitude's decimal digits into `digits` (room for kMaxDecimalDigits), at least "0";
    // returns how many.
    size_t MagnitudeDigits(char* digits) const noexcept;
    // The nearest double.
    double ToDouble() const noexcept;

  private:
    uint32_t DivideBy10() noexcept;

    uint32_t limbs_[3] = {0, 0, 0};  // least significant first
    uint8_t scale_ = 0;
    bool negative_ = false;
};

}  // namespace qvxwin::oleauto
