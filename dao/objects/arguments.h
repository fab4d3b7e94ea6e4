// Reading the arguments of engine calls and writing their results: optional VARIANTs,
// collection indexes (a position or a name), BSTR results.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "qvxwin/oleauto.h"

namespace qvx::dao {

// A left-out optional argument: VT_ERROR (DISP_E_PARAMNOTFOUND) or VT_EMPTY.
bool IsOmitted(const VARIANT& argument);

Status OptionalLong(const VARIANT& argument, long fallback, long* out);
Status OptionalBool(const VARIANT& argument, bool fallback, bool* out);
// Text arguments as their bytes; left out: empty.
Status OptionalText(const VARIANT& argument, std::string* out);

// A collection index: a position from 0 (any number), or, where `nameAt` is given, a name
// (VT_BSTR) compared without regard to case. 3265 for an item the collection lacks.
Status ResolveItem(const VARIANT& index, size_t count,
                   const std::function<std::string(size_t)>& nameAt, size_t* out);

// A collection's Count: 16-bit, as DAO's.
short CountOf(size_t count);

// *out = a new BSTR of the bytes (E_POINTER for a null out, E_OUTOFMEMORY).
Status ReturnText(std::string_view ansi, BSTR* out);

}  // namespace qvx::dao
