// Backend values as the object model hands them out: VT_BOOL, VT_UI1, VT_I2, VT_I4, VT_I8
// (BigInt), VT_CY, VT_R4, VT_R8, VT_DATE, VT_DECIMAL, VT_BSTR (ANSI text by byte length) for
// text, VT_ARRAY|VT_UI1 for binary values and GUIDs (their 16 bytes in memory order), VT_NULL
// for a null. Extended date/times become text "YYYY-MM-DD hh:mm:ss.fffffff"; complex columns
// give their key as VT_I4 (the child recordsets of complex values are not modelled).
#pragma once

#include <cstdint>

#include "base/status.h"
#include "base/value.h"
#include "qvxwin/oleauto.h"

namespace qvx::dao {

// Fills *out, which holds nothing, with the value; E_OUTOFMEMORY when a string or array
// cannot be made (out stays VT_EMPTY).
Status ToVariant(const Value& value, VARIANT* out);

// `given` (VT_BYREF followed) as a value of DAO type `daoType`: converted as VariantChangeType
// converts (text from the ANSI code page), VT_NULL a null; for type 0 (Jet's Value) and the
// binary types the VARIANT keeps its own type (numbers, dates, Booleans, text). 3421 when it
// cannot be had in the type, or is of a kind no value has (VT_EMPTY, objects, arrays).
Status FromVariant(const VARIANT& given, int16_t daoType, Value* out);

// The value's length in bytes as ToVariant gives it: the text's ANSI bytes, the binary
// bytes, 0 for a null, else `fixedSize`.
int32_t ValueByteLength(const Value& value, int32_t fixedSize);

}  // namespace qvx::dao
