// VARIANT helpers shared by the variant, conversion and array code.
#pragma once

#include <cstddef>

#include "qvxwin/oleauto.h"

namespace qvxwin::oleauto {

// Whether a VARIANT may carry the tag `vt` (VT_BYREF and VT_ARRAY combinations included).
bool IsValidVariantType(VARTYPE vt) noexcept;
// Bytes of one value of the plain type `vt` (no VT_ARRAY or VT_BYREF bits): 1, 2, 4, 8, or 16
// for VT_VARIANT and VT_DECIMAL; pointer size for VT_BSTR, VT_UNKNOWN and VT_DISPATCH; 0 for
// a type that has no stored value.
size_t ValueSize(VARTYPE vt) noexcept;
// A deep copy of `source` into `*target`, whose old contents are overwritten without being
// released. On failure *target is VT_EMPTY.
HRESULT DuplicateVariant(const VARIANT& source, VARIANT* target) noexcept;
// The value a VT_BYREF `source` points to, copied deeply into `*target` (old contents
// overwritten, not released). On failure *target is VT_EMPTY.
HRESULT DereferenceVariant(const VARIANT& source, VARIANT* target) noexcept;
// Moves `value` (owned by the caller) into *target after clearing it. When the clear fails,
// `value` is released and *target left as it was.
HRESULT ReplaceVariant(VARIANT* target, VARIANT* value) noexcept;

}  // namespace qvxwin::oleauto
