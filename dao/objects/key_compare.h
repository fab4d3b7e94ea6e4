// Index keys: a field value reduced to what ordering needs, and the one comparison used both
// to sort a table by an index and to seek in it. Nulls come first; numbers, dates and
// booleans compare by value (True, -1, before False); currency and BigInt exactly; text in
// the process code page without regard to case (lstrcmpiA, as the driver compares keys);
// binary values and GUIDs byte by byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/status.h"
#include "base/value.h"
#include "qvxwin/oleauto.h"

namespace qvx::dao {

enum class SeekComparison { kEqual, kGreaterOrEqual, kGreater, kLessOrEqual, kLess };

struct KeyPart {
    enum class Kind : uint8_t { kNull, kNumber, kExact, kText, kBytes };
    Kind kind = Kind::kNull;
    double number = 0;           // kNumber
    int64_t exact = 0;           // kExact: currency ten-thousandths, BigInt
    std::string text;            // kText: ANSI
    std::vector<uint8_t> bytes;  // kBytes
};

KeyPart KeyFromValue(const Value& value);
// A Seek argument as a key part of a field of DAO type `fieldType`; VT_NULL is null.
// 3464 when the value cannot be had in the field's type.
Status KeyFromVariant(const VARIANT& argument, int16_t fieldType, KeyPart* out);

// < 0, 0, > 0.
int CompareKeyParts(const KeyPart& a, const KeyPart& b);

// Whether a record that compares with a Seek's key as `c` (< 0, 0, > 0) satisfies `comparison`.
bool Satisfies(SeekComparison comparison, int c);

}  // namespace qvx::dao
