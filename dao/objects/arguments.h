// Reading the arguments of engine calls and writing their results: optional VARIANTs,
// collection indexes (a position or a name), BSTR results.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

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
Status ResolveNamedItem(const VARIANT& index, size_t count,
                        const std::function<std::string(size_t)>& nameAt, size_t* out);
Status PositionItem(LONG at, size_t count, size_t* out);
template <class NameAt>
Status ResolveItem(const VARIANT& index, size_t count, NameAt&& nameAt, size_t* out) {
    // A host asks for a field by its position once per value: that needs no copy, conversion
    // or name function.
    if (index.vt == VT_I2) {
        return PositionItem(index.iVal, count, out);
    }
    if (index.vt == VT_I4) {
        return PositionItem(index.lVal, count, out);
    }
    return ResolveNamedItem(index, count, std::forward<NameAt>(nameAt), out);
}

// A collection's Count: 16-bit, as DAO's.
short CountOf(size_t count);

// *out = a new BSTR of the bytes (E_POINTER for a null out, E_OUTOFMEMORY).
Status ReturnText(std::string_view ansi, BSTR* out);

}  // namespace qvx::dao
