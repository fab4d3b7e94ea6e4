// A cursor over a table's rows in physical order: the table's data pages in
// page order, the rows of each page in slot order, deleted rows skipped and
// overflow rows followed to where their bytes are. Each row has a bookmark
// (the page and slot where the row starts) that puts any cursor of the same
// table back on it exactly. Values are decoded only when asked for, long
// values included. A cursor holds at most two pages; memory does not grow
// with the rows walked. One thread at a time per cursor.
//
// Damage never loses rows silently: a page the table's usage map gives it that is
// not one of its data pages, and a whole walk that finds fewer rows than the
// table definition counts (for tables Access keeps counted, not system tables),
// are 3343 with the table and page named. A data page without rows is no damage.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "jet/column_value.h"
#include "jet/page_file.h"
#include "jet/page_rows.h"
#include "jet/row.h"
#include "jet/schema.h"
#include "base/status.h"
#include "jet/table_def.h"
#include "base/value.h"

namespace qvx::jet {

struct Bookmark {
    uint32_t page = 0;
    uint16_t row = 0;
    bool operator==(const Bookmark&) const = default;
};

struct DatabaseCore;

class Cursor {
  public:
    // `tableName` names the table in messages of damage.
    Cursor(std::shared_ptr<DatabaseCore> core, std::shared_ptr<const TableDef> def,
           std::shared_ptr<const std::vector<uint32_t>> pages, std::u16string tableName = {});
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    const TableSchema& schema() const { return def_->schema; }

    // Moves to the next row. `*onRow` false: past the last row (the cursor stays
    // there until Reset or Seek). A damaged row or page gives 3343 and the cursor
    // moves past it, so a caller may go on; a walk from the first row that comes
    // up short of the table's count gives 3343 in place of its end, once.
    Status Next(bool* onRow);
    // Back to before the first row.
    void Reset();
    // Puts the cursor on the row of `bookmark`; Next then goes on after it.
    // 3159 when the bookmark names no row of this table, 3167 for a deleted row.
    Status Seek(const Bookmark& bookmark);

    bool onRow() const { return onRow_; }
    // The current row's bookmark (valid when onRow()).
    Bookmark bookmark() const { return bookmark_; }

    // The value of column `column` (index into schema().columns) of the
    // current row. 3021 when not on a row, 3265 for a column out of range.
    // Inline: every value of every row is read through here.
    Status Read(size_t column, Value* out) {
        if (!onRow_ || column >= columnCount_) [[unlikely]]
            return CannotRead();
        if (ReadFixedNumber(layouts_[column], row_, out))
            return Status::Ok();
        return ReadColumnValue(ctx_, columns_[column], layouts_[column], row_, &scratch_, out);
    }
    // Whether column `column` of the current row has a value (ColumnHasValue: a long value's
    // pages are not read). Read's errors.
    Status HasValue(size_t column, bool* has) {
        if (!onRow_ || column >= columnCount_) [[unlikely]]
            return CannotRead();
        return ColumnHasValue(ctx_, columns_[column], layouts_[column], row_, &scratch_, &probe_,
                              has);
    }

    // `st` with this table and `page` named, when it is damage (3343); else `st`.
    Status OnPage(uint32_t page, Status st) const;

  private:
    Status CannotRead() const;
    Status ShortWalk() const;
    Status LoadWalkPage(uint32_t number);
    Status Position(const PageRef& page, uint32_t pageNo, uint16_t row, const RowSlot& slot);

    std::shared_ptr<DatabaseCore> core_;
    std::shared_ptr<const TableDef> def_;
    // Into *def_, which never changes: one load fewer for every value read.
    const ColumnInfo* columns_;
    const ColumnLayout* layouts_;
    size_t columnCount_;
    std::shared_ptr<const std::vector<uint32_t>> pages_;
    std::u16string tableName_;
    ValueContext ctx_;
    size_t pageIndex_ = 0;  // into *pages_
    PageRef walkPage_;      // the page whose slots are being walked
    uint16_t walkRows_ = 0;
    uint16_t nextSlot_ = 0;
    bool atEnd_ = false;
    bool onRow_ = false;
    // Rows the walk delivered since Reset; it no longer counts after a Seek or damage.
    uint32_t rowsWalked_ = 0;
    bool walkCounts_ = true;
    Bookmark bookmark_;
    PageRef rowPage_;  // an overflow row's page, where its bytes are; else the walk page's
    RowView row_;
    std::vector<uint8_t> scratch_;
    Value probe_;  // HasValue's decoding of a value that is not a long one
};

}  // namespace qvx::jet
