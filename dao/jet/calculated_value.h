// The stored result of a calculated column whose result type is Decimal. Access
// keeps it in a layout of its own, not the 17-byte image of an ordinary Decimal
// column (bytes after the calculated header, all little-endian):
//
//   0  2 bytes  count of the bytes that follow (0: all the remaining bytes)
//   2  1 byte   scale of this value
//   3  1 byte   sign: 0 positive, any other value negative (Access writes 0x80)
//   4  n bytes  magnitude, n a multiple of 4 up to 16: when n is not a multiple of
//               8 a 32-bit word comes first, then 64-bit words; each word is
//               little-endian, the most significant word first. Access writes
//               n = 12 (a 32-bit word, then a 64-bit word).
//
// No state; safe to call from any thread.
#pragma once

#include <cstdint>

#include "jet/format/bytes.h"
#include "jet/schema.h"
#include "base/status.h"
#include "base/value.h"

namespace qvx::jet {

// The limits of a Decimal: digits of precision, decimal places, magnitude words.
inline constexpr uint8_t kDecimalMaxPrecision = 28;
inline constexpr uint8_t kDecimalMaxScale = 28;

// Replaces `out` with the Decimal (-1)^negative * magnitude / 10^scale, where the
// magnitude is high * 2^64 + low. Damaged when the scale is beyond 28 or the
// magnitude needs more than 96 bits (high above 32 bits): such a value cannot come
// from Access, and a VARIANT's DECIMAL could not carry it.
Status StoreDecimal(bool negative, uint8_t precision, uint8_t scale, uint64_t high, uint64_t low,
                    Value* out);

// Decodes `inner`, the calculated result's bytes after its 20-byte header, already
// cut to the length the header gives. Empty bytes are a null result (Access writes
// nulls that way too); short, inconsistent or out-of-range bytes are Damaged (3343).
// Nothing outside `inner` is read. `info` is the column's definition.
Status DecodeCalculatedDecimal(format::Bytes inner, const ColumnInfo& info, Value* out);

}  // namespace qvx::jet
