#include "jet/calculated_value.h"

namespace qvx::jet {

namespace {

// Offsets inside the calculated Decimal's bytes.
constexpr size_t kCountSize = 2;
constexpr size_t kScaleOffset = 2;
constexpr size_t kSignOffset = 3;
constexpr size_t kMagnitudeOffset = 4;
constexpr size_t kMaxMagnitudeSize = 16;

}  // namespace

Status StoreDecimal(bool negative, uint8_t precision, uint8_t scale, uint64_t high, uint64_t low,
                    Value* out) {
    if (scale > kDecimalMaxScale)
        return Status::Damaged("A Decimal value has more than 28 decimal places.");
    if (high > UINT32_MAX)
        return Status::Damaged("A Decimal value is larger than 96 bits.");
    const Decimal value{negative, precision, scale, high, low};
    // Row after row a column's values keep their kind: assign in place.
    if (Decimal* d = std::get_if<Decimal>(out))
        *d = value;
    else
        out->emplace<Decimal>(value);
    return Status::Ok();
}

// The column definition gives neither of the two numbers: the scale is the value's
// own (one column holds results of different scales), and the precision is the
// type's maximum, because the result may have as many digits as 96 bits hold,
// whatever the definition's precision byte says.
Status DecodeCalculatedDecimal(format::Bytes inner, const ColumnInfo& /*info*/, Value* out) {
    if (inner.empty()) {
        *out = std::monostate{};
        return Status::Ok();
    }
    if (inner.size() < kMagnitudeOffset)
        return Status::Damaged("A calculated Decimal value is cut short.");
    const uint8_t* p = inner.data();
    const size_t rest = inner.size() - kCountSize;
    const uint16_t count = format::U16(p);
    if (count != 0 && count != rest)
        return Status::Damaged("A calculated Decimal value's length disagrees with its bytes.");
    const size_t n = rest - (kMagnitudeOffset - kCountSize);
    if (n == 0 || n % 4 != 0 || n > kMaxMagnitudeSize)
        return Status::Damaged("A calculated Decimal value has a magnitude of a size it cannot.");

    // Words, most significant first: a 32-bit one when n is not a multiple of 8, then
    // 64-bit ones; at most 16 bytes, so the value is high * 2^64 + low.
    const uint8_t* m = p + kMagnitudeOffset;
    uint64_t high = 0;
    uint64_t low = 0;
    switch (n) {
        case 4:
            low = format::U32(m);
            break;
        case 8:
            low = format::U64(m);
            break;
        case 12:
            high = format::U32(m);
            low = format::U64(m + 4);
            break;
        default:  // 16
            high = format::U64(m);
            low = format::U64(m + 8);
            break;
    }
    return StoreDecimal(p[kSignOffset] != 0, kDecimalMaxPrecision, p[kScaleOffset], high, low, out);
}

}  // namespace qvx::jet
