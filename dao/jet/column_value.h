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
