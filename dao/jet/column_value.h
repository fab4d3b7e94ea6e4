// Turning a column's stored bytes into a Value, exactly: fixed types from their
// little-endian images, text from UTF-16 or the code page, long values read
// through their pages, calculated results unwrapped.
#pragma once

#include <cstdint>
#include <vector>

#include "jet/page_file.h"
#include "jet/row.h"
#include "jet/schema.h"
#include "base/status.h"
#include "jet/table_def.h"
#include "base/value.h"

namespace qvx::jet {

struct ValueContext {
    PageFile* file = nullptr;  // long value pages
    uint16_t codePage = 0;     // Jet 3 text when the column names none
    bool jet3 = false;
};

// Replaces `out` with the value of `column` in `row`; reuses `out`'s storage
// where the type allows. `scratch` is a buffer the caller keeps between calls.
Status ReadColumnValue(const ValueContext& ctx, const ColumnInfo& info, const ColumnLayout& column,
                       const RowView& row, std::vector<uint8_t>* scratch, Value* out);

namespace detail {
// Row after row a field's value keeps its kind: an assignment in place, no variant dispatch.
template <typename T>
inline void Put(Value* out, T value) {
    if (T* p = std::get_if<T>(out)) {
        *p = value;
        return;
    }
    out->emplace<T>(value);
}
}  // namespace detail

// ReadColumnValue for a stored (not calculated) fixed-size number or date whose row bytes hold
// it, decoded in line: most of a table's values, and so the row reads' cost. False, `out`
// untouched, for every other column or a value outside its row: ReadColumnValue decides those.
inline bool ReadFixedNumber(const ColumnLayout& column, const RowView& row, Value* out) {
    using format::ColumnType;
    if (!column.fixed || column.calculated)
        return false;
    size_t size = 0;
    switch (column.type) {
        case ColumnType::kByte: size = 1; break;
        case ColumnType::kInteger: size = 2; break;
        case ColumnType::kLong:
        case ColumnType::kSingle: size = 4; break;
        case ColumnType::kCurrency:
        case ColumnType::kDouble:
        case ColumnType::kDateTime: size = 8; break;
        default: return false;
    }
    if (column.length < size)
        return false;
    if (!row.Present(column)) {
        detail::Put(out, std::monostate{});
        return true;
    }
    const uint8_t* p = row.FixedData(column);
    if (p == nullptr)
        return false;
    switch (column.type) {
        case ColumnType::kByte: detail::Put<uint8_t>(out, p[0]); break;
        case ColumnType::kInteger:
            detail::Put<int16_t>(out, static_cast<int16_t>(format::U16(p)));
            break;
        case ColumnType::kLong:
            detail::Put<int32_t>(out, static_cast<int32_t>(format::U32(p)));
            break;
        case ColumnType::kSingle: detail::Put<float>(out, format::F32(p)); break;
        case ColumnType::kCurrency:
            detail::Put(out, Currency{static_cast<int64_t>(format::U64(p))});
            break;
        case ColumnType::kDouble: detail::Put<double>(out, format::F64(p)); break;
        default: detail::Put(out, Date{format::F64(p)}); break;
    }
    return true;
}

// Whether `column` has a value in `row` (false: ReadColumnValue would give null). A long value
// (Memo, OLE Object) is judged by its reference's own bytes (CheckLongValueReference), its pages
// left unread, so that a caller asking only this does not pay for its text. Any other value is
// decoded into *probe, a value the caller keeps, so its damage shows as ReadColumnValue's does.
Status ColumnHasValue(const ValueContext& ctx, const ColumnInfo& info, const ColumnLayout& column,
                      const RowView& row, std::vector<uint8_t>* scratch, Value* probe, bool* has);

// Decodes the bytes of a value of `info`'s type (no null mask, no long value
// indirection): for tests and for callers holding bytes already.
Status DecodeStoredValue(const ValueContext& ctx, const ColumnInfo& info, format::Bytes data,
                         Value* out);

}  // namespace qvx::jet
