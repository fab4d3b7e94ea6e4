// The row offset table of a data or long value page: where row N lies, and
// whether it is deleted or an overflow pointer. Every offset is checked
// against the page and the row offset table itself.
#pragma once

#include <cstdint>

#include "jet/format/format.h"
#include "jet/page_file.h"
#include "base/status.h"

namespace qvx::jet {

struct RowSlot {
    uint32_t start = 0;  // first byte of the row in the page
    uint32_t end = 0;    // one past the last byte
    bool deleted = false;
    bool overflow = false;  // the row holds a data pointer to the real row
};

// Rows on the page, or 3343 when the count does not fit the page.
Status PageRowCount(const format::Layout& layout, const Page& page, uint16_t* count);

// The slot of row `row` of the `count` rows PageRowCount gave for the page. A row
// that does not lie between the offset table and the end of the page, or ends
// before it starts, is 3343.
Status PageRowSlot(const format::Layout& layout, const Page& page, uint16_t row, uint16_t count,
                   RowSlot* out);

// Reads the row a data pointer names (usage maps, long values): page type must
// be `expected`, the row must exist; the deleted flag is ignored.
Status ReadPointedRow(PageFile& file, uint32_t pointer, format::PageType expected, PageRef* page,
                      RowSlot* slot);

}  // namespace qvx::jet
