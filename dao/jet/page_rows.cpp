/*
 * Finds where a row lies on its page from the row offset table. PageRowCount must come first,
 * since it proves that the whole table fits the page and so makes reading an entry in range.
 * PageRowSlot and ReadPointedRow then check the row number and share SlotAt, differing in how they
 * treat deleted rows.
 */
#include "jet/page_rows.h"

#include "jet/format/bytes.h"

namespace qvx::jet {

using format::U16;

namespace {

// Bounds of row `row` of `count`; `boundsOfDeleted` reads them even when the
// row is flagged deleted (rows that overflow pointers name are).
Status SlotAt(const format::Layout& l, const Page& page, uint16_t row, uint16_t count,
              bool boundsOfDeleted, RowSlot* out) {
    const uint16_t raw = U16(page.data() + format::RowOffsetPosition(l, row));
    out->deleted = (raw & format::kRowDeletedFlag) != 0;
    out->overflow = (raw & format::kRowOverflowFlag) != 0;
    // A deleted row is reported as an empty slot, without checking its offset, so callers must
    // look at `deleted` first.
    if (out->deleted && !boundsOfDeleted) {
        out->start = out->end = 0;
        return Status::Ok();
    }
    const uint32_t start = raw & format::kRowOffsetMask;
    // Rows are stored from the end of the page down: row 0 ends at the page end,
    // row N where row N-1 starts.
    uint32_t end = static_cast<uint32_t>(page.size());
    // If row 0 starts at 4000 on a 4096-byte page and row 1 at 3900, they span 4000 to 4096 and
    // 3900 to 4000. The mask drops the neighbour's flags, as a deleted row's offset still bounds
    // the next.
    if (row > 0)
        end = U16(page.data() + format::RowOffsetPosition(l, row - 1)) & format::kRowOffsetMask;
    // The position just past the last table entry is the lowest a row may start; start equal to
    // end is an empty row.
    if (start < format::RowOffsetPosition(l, count) || end > page.size() || end < start)
        return Status::Damaged("A row lies outside its page.");
    out->start = start;
    out->end = end;
    return Status::Ok();
}

}  // namespace

Status PageRowCount(const format::Layout& l, const Page& page, uint16_t* count) {
    const uint16_t n = U16(page.data() + l.dataRowCountOffset);
    if (format::RowOffsetPosition(l, n) > page.size())
        return Status::Damaged("A data page claims more rows than it can hold.");
    *count = n;
    return Status::Ok();
}

Status PageRowSlot(const format::Layout& l, const Page& page, uint16_t row, uint16_t count,
                   RowSlot* out) {
    if (row >= count)
        return Status::Damaged("A row number is past the rows of its page.");
    return SlotAt(l, page, row, count, false, out);
}

Status ReadPointedRow(PageFile& file, uint32_t pointer, format::PageType expected, PageRef* page,
                      RowSlot* slot) {
    const uint32_t pageNo = format::PointerPage(pointer);
    const uint32_t row = format::PointerRow(pointer);
    if (pageNo == 0)
        return Status::Damaged("A data pointer names page 0.");
    QVX_RETURN_IF_ERROR(file.Read(pageNo, page));
    const Page& p = **page;
    if (p[0] != static_cast<uint8_t>(expected))
        return Status::Damaged("A data pointer names a page of the wrong kind.");
    uint16_t count = 0;
    QVX_RETURN_IF_ERROR(PageRowCount(file.layout(), p, &count));
    // Checked at full width, before the row number is narrowed to 16 bits.
    if (row >= count)
        return Status::Damaged("A data pointer names a row that does not exist.");
    return SlotAt(file.layout(), p, static_cast<uint16_t>(row), count, true, slot);
}

}  // namespace qvx::jet
