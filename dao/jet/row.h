// One row's bytes and where each column's value lies in them: the column
// count, the null mask, the fixed area, and the variable offset table (with the
// jump table of Jet 3 rows). Nothing is copied; a RowView is valid while the
// page it points into is.
#pragma once

#include <cstdint>

#include "jet/format/bytes.h"
#include "jet/format/format.h"
#include "base/status.h"
#include "jet/table_def.h"

namespace qvx::jet {

class RowView {
  public:
    RowView() = default;

    // Parses the row frame; 3343 when the row is too short for its own counts.
    Status Parse(const format::Layout& layout, const TableDef& def, format::Bytes row);

    // The null mask bit of a column: true when the value is present (for a
    // Boolean column, true when the value is True). Columns added after the row
    // was written are absent.
    bool Present(const ColumnLayout& column) const {
        if (column.number >= columnCount_)
            return false;
        return (row_[nullMaskPos_ + column.number / 8u] & (1u << (column.number % 8u))) != 0;
    }

    // The stored bytes of a present, non-Boolean column; an empty span for a
    // zero-length variable value. 3343 when they lie outside the row.
    Status Data(const ColumnLayout& column, format::Bytes* out) const {
        if (!column.fixed)
            return VarData(column, out);
        const uint8_t* start = FixedData(column);
        if (start == nullptr)
            return Status::Damaged("A fixed column lies outside its row.");
        *out = format::Bytes(start, column.length);
        return Status::Ok();
    }

    // Data's first byte of a fixed column, or null when its bytes lie outside the row.
    const uint8_t* FixedData(const ColumnLayout& column) const {
        const size_t start = layout_->rowCountSize + static_cast<size_t>(column.fixedOffset);
        if (start > dataEnd_ || column.length > dataEnd_ - start)
            return nullptr;
        return row_.data() + start;
    }

    format::Bytes bytes() const { return row_; }

  private:
    Status VarData(const ColumnLayout& column, format::Bytes* out) const;
    // Entry `index` of the variable offset table (entry varCount_ is the end of
    // the data); Parse checked that the whole table lies inside the row.
    uint32_t VarOffset(uint32_t index) const {
        if (!layout_->jet3) [[likely]]
            return format::U16(row_.data() + varTablePos_ - 2 * index);
        return Jet3VarOffset(index);
    }
    uint32_t Jet3VarOffset(uint32_t index) const;

    const format::Layout* layout_ = nullptr;
    format::Bytes row_;
    uint32_t columnCount_ = 0;
    uint32_t nullMaskPos_ = 0;
    uint32_t varCount_ = 0;
    uint32_t varTablePos_ = 0;  // position of entry 0; entries go down from there
    uint32_t dataEnd_ = 0;      // end of the fixed and variable data area
    uint32_t jumpCount_ = 0;    // Jet 3
    uint32_t jumpPos_ = 0;      // Jet 3: position of jump entry 0
    bool hasVar_ = false;
};

}  // namespace qvx::jet
