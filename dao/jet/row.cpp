#include "jet/row.h"

namespace qvx::jet {

Status RowView::Parse(const format::Layout& l, const TableDef& def, format::Bytes row) {
    layout_ = &l;
    row_ = row;
    const size_t len = row.size();
    if (len < l.rowCountSize)
        return Status::Damaged("A row is shorter than its column count.");
    columnCount_ = l.rowCountSize == 1 ? row[0] : format::U16(row.data());
    const size_t maskSize = (columnCount_ + 7) / 8;
    if (len < l.rowCountSize + maskSize)
        return Status::Damaged("A row is shorter than its null mask.");
    nullMaskPos_ = static_cast<uint32_t>(len - maskSize);
    hasVar_ = def.varColumns > 0;
    varCount_ = 0;
    jumpCount_ = 0;
    if (!hasVar_) {
        dataEnd_ = nullMaskPos_;
        return Status::Ok();
    }
    const size_t vs = l.rowVarOffsetSize;
    if (nullMaskPos_ < l.rowCountSize + vs)
        return Status::Damaged("A row is shorter than its variable column count.");
    const uint32_t countPos = static_cast<uint32_t>(nullMaskPos_ - vs);
    varCount_ = vs == 1 ? row[countPos] : format::U16(row.data() + countPos);
    if (l.jet3) {
        // Offsets are one byte; a jump table says where they pass each 256.
        jumpCount_ = static_cast<uint32_t>((len - 1) / 256);
        jumpPos_ = countPos - 1;
        const uint64_t need = static_cast<uint64_t>(jumpCount_) + varCount_ + 1;
        if (need > countPos - l.rowCountSize)
            return Status::Damaged("A row's variable offset table does not fit the row.");
        varTablePos_ = countPos - 1 - jumpCount_;
        dataEnd_ = varTablePos_ - varCount_;  // eod is entry varCount_
        // The last jump entry can be a filler when the table area itself does
        // not reach the next 256 bytes.
        if (jumpCount_ > 0 && dataEnd_ / 256 < jumpCount_)
            --jumpCount_;
    } else {
        const uint64_t need = static_cast<uint64_t>(varCount_ + 1) * 2;
        if (need > countPos - l.rowCountSize)
            return Status::Damaged("A row's variable offset table does not fit the row.");
        varTablePos_ = countPos - 2;
        dataEnd_ = static_cast<uint32_t>(countPos - need);
    }
    return Status::Ok();
}

// One-byte offsets, with 256 added for each jump entry at or below the index.
uint32_t RowView::Jet3VarOffset(uint32_t index) const {
    uint32_t value = row_[varTablePos_ - index];
    for (uint32_t j = 0; j < jumpCount_; ++j)
        if (row_[jumpPos_ - j] <= index)
            value += 256;
    return value;
}

Status RowView::VarData(const ColumnLayout& c, format::Bytes* out) const {
    if (c.varIndex >= varCount_) {
        *out = {};
        return Status::Ok();
    }
    const uint32_t from = VarOffset(c.varIndex);
    const uint32_t to = VarOffset(c.varIndex + 1u);
    if (from < layout_->rowCountSize || to < from || to > dataEnd_)
        return Status::Damaged("A variable column lies outside its row.");
    *out = row_.subspan(from, to - from);
    return Status::Ok();
}

}  // namespace qvx::jet
