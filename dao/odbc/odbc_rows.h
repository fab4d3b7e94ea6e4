// The rows of a table of an ODBC source, as a snapshot reads them: a statement selecting the
// table's columns, fetched in blocks into bound buffers, and a store that keeps every row
// fetched, so that a bookmark puts the cursor back on the row it named whatever the source
// did since. Rows are fetched as the cursor moves, never ahead of it by more than one block.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "backend/backend.h"
#include "odbc/odbc_types.h"

namespace qvx::dao::odbc {

class Connection;

// Compact rows: each a run of fields, each field a presence byte and its payload (fixed-size
// numbers as they are, text as a count of UTF-16 units and the units, bytes as a count and
// the bytes). Kept in chunks, so that a million rows never ask for one block of their size.
class RowStore {
  public:
    size_t size() const { return rowChunk_.size(); }
    // Appends a row encoded by the caller.
    void Append(const std::vector<uint8_t>& row);
    const uint8_t* Row(size_t ordinal) const {
        return chunks_[rowChunk_[ordinal]].data() + rowOffset_[ordinal];
    }

  private:
    static constexpr size_t kChunkBytes = 1 << 20;
    std::vector<std::vector<uint8_t>> chunks_;
    std::vector<uint32_t> rowChunk_;
    std::vector<uint32_t> rowOffset_;
};

// What a table's cursors share: the connection, the statement's text pieces and the columns.
struct TableQuery {
    std::shared_ptr<Connection> connection;
    std::u16string from;                // " FROM <quoted table>"
    std::vector<std::u16string> names;  // quoted column names, schema order
    std::vector<MappedColumn> columns;  // schema order
    std::u16string password;            // blotted out of every description
};

// Opens a cursor over the table's rows: the statement runs at once, so a failure shows when the
// recordset opens.
Status OpenRowsCursor(std::shared_ptr<const TableQuery> query, std::unique_ptr<Cursor>* out);

// The automation date of a date and time (days since 1899-12-30; before it the time counts
// away from zero, as automation dates count it).
double AutomationDate(int year, int month, int day, int hour, int minute, int second,
                      uint32_t nanoseconds);

// The count of ten-thousandths a decimal text gives ("-12.34567" -> -123457, rounded half away
// from zero); false for a text that is no number or does not fit.
bool ParseCurrency(std::string_view text, int64_t* tenThousandths);

}  // namespace qvx::dao::odbc
