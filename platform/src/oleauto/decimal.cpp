/*
 * Does exact base-ten arithmetic on a 96-bit magnitude held in three 32-bit limbs, with a separate
 * scale and sign. Appending a digit and dividing by ten are the two primitives: widening,
 * rounding, digit output and the conversion to double are built on them. Steps that would need
 * more than 96 bits return false and leave the value as it was. The sign is set after the limbs,
 * because setting it looks at the magnitude to keep zero unsigned.
 */
#include "decimal.h"

#include <charconv>
#include <cstdio>

namespace qvxwin::oleauto {

Decimal Decimal::FromInteger(bool negative, uint64_t magnitude) noexcept {
    Decimal value;
    value.limbs_[0] = static_cast<uint32_t>(magnitude);
    value.limbs_[1] = static_cast<uint32_t>(magnitude >> 32);
    value.SetNegative(negative);
    return value;
}

bool Decimal::FromDecimalValue(const DECIMAL& value, Decimal* out) noexcept {
    if (value.scale > kMaxDecimalScale || (value.sign != 0 && value.sign != DECIMAL_NEG)) {
        return false;
    }
    Decimal result;
    result.limbs_[0] = value.Lo32;
    result.limbs_[1] = value.Mid32;
    result.limbs_[2] = value.Hi32;
    result.scale_ = value.scale;
    result.SetNegative(value.sign == DECIMAL_NEG);
    *out = result;
    return true;
}

void Decimal::ToDecimalValue(DECIMAL* out) const noexcept {
    out->scale = scale_;
    out->sign = negative_ ? DECIMAL_NEG : 0;
    out->Hi32 = limbs_[2];
    out->Mid32 = limbs_[1];
    out->Lo32 = limbs_[0];
}

bool Decimal::IsZero() const noexcept {
    return limbs_[0] == 0 && limbs_[1] == 0 && limbs_[2] == 0;
}

bool Decimal::AppendDigit(uint32_t digit) noexcept {
    // Built aside, so a carry out of the third limb leaves the value untouched.
    uint32_t result[3];
    uint64_t carry = digit;
    for (int i = 0; i < 3; ++i) {
        const uint64_t product = static_cast<uint64_t>(limbs_[i]) * 10 + carry;
        result[i] = static_cast<uint32_t>(product);
        carry = product >> 32;
    }
    if (carry != 0) {
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        limbs_[i] = result[i];
    }
    return true;
}

bool Decimal::Increment() noexcept {
    if (limbs_[0] == UINT32_MAX && limbs_[1] == UINT32_MAX && limbs_[2] == UINT32_MAX) {
        return false;
    }
    for (uint32_t& limb : limbs_) {
        // A limb that wraps to zero carries into the next one; the check above rules out a carry
        // past the last limb.
        if (++limb != 0) {
            break;
        }
    }
    return true;
}

uint32_t Decimal::DivideBy10() noexcept {
    uint64_t remainder = 0;
    for (int i = 2; i >= 0; --i) {
        // The remainder is at most 9, so this is below 10 x 2^32 and the quotient fits one limb.
        const uint64_t part = (remainder << 32) | limbs_[i];
        limbs_[i] = static_cast<uint32_t>(part / 10);
        remainder = part % 10;
    }
    return static_cast<uint32_t>(remainder);
}

void Decimal::RoundToScale(uint8_t scale) noexcept {
    if (scale_ <= scale) {
        return;
    }
    uint32_t lastDropped = 0;
    bool droppedBelow = false;  // a nonzero digit after the last dropped one
    while (scale_ > scale) {
        droppedBelow = droppedBelow || lastDropped != 0;
        lastDropped = DivideBy10();
        --scale_;
    }
    const bool odd = (limbs_[0] & 1) != 0;
    // Half goes to even: at scale 2, 0.125 stays 0.12 and 0.135 becomes 0.14, but 0.1251 becomes
    // 0.13 because a nonzero digit followed the 5.
    if (lastDropped > 5 || (lastDropped == 5 && (droppedBelow || odd))) {
        // Cannot overflow: at least one division by ten happened.
        (void)Increment();
    }
    // Rounding can reach zero, as -0.4 at scale 0 does, and zero must lose its sign.
    SetNegative(negative_);
}

bool Decimal::Rescale(uint8_t scale) noexcept {
    if (scale <= scale_) {
        RoundToScale(scale);
        return true;
    }
    Decimal widened = *this;
    while (widened.scale_ < scale) {
        if (!widened.AppendDigit(0)) {
            return false;
        }
        ++widened.scale_;
    }
    *this = widened;
    return true;
}

bool Decimal::Magnitude64(uint64_t* out) const noexcept {
    if (limbs_[2] != 0) {
        return false;
    }
    *out = (static_cast<uint64_t>(limbs_[1]) << 32) | limbs_[0];
    return true;
}

size_t Decimal::MagnitudeDigits(char* digits) const noexcept {
    Decimal rest = *this;
    char reversed[kMaxDecimalDigits];
    size_t count = 0;
    // Division yields the last digit first; testing at the end gives zero its one digit.
    do {
        reversed[count++] = static_cast<char>('0' + rest.DivideBy10());
    } while (!rest.IsZero() && count < kMaxDecimalDigits);
    for (size_t i = 0; i < count; ++i) {
        digits[i] = reversed[count - 1 - i];
    }
    return count;
}

double Decimal::ToDouble() const noexcept {
    // Through the decimal text, so the result is the correctly rounded nearest double.
    char text[kMaxDecimalDigits + 8];
    size_t length = MagnitudeDigits(text);
    // 1.5 is written as "15e-1"; nonzero values lie between 1e-28 and 7.9e28, well inside the
    // double range.
    length += static_cast<size_t>(
        std::snprintf(text + length, sizeof(text) - length, "e-%u", static_cast<unsigned>(scale_)));
    double magnitude = 0;
    std::from_chars(text, text + length, magnitude);
    return negative_ ? -magnitude : magnitude;
}

}  // namespace qvxwin::oleauto
