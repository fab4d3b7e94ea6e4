#include "jet/long_value.h"

#include <algorithm>
#include <unordered_set>

#include "jet/page_rows.h"

namespace qvx::jet {

Status ReadLongValue(PageFile& file, format::Bytes ref, std::vector<uint8_t>* out) {
    out->clear();
    if (ref.size() < format::kLongValueHeaderSize)
        return Status::Damaged("A long value reference is cut short.");
    const uint32_t word = format::U32(ref.data());
    const uint32_t length = word & format::kLongValueLengthMask;
    const uint32_t kind = word & ~format::kLongValueLengthMask;
    const uint32_t pointer = format::U32(ref.data() + 4);

    if (kind == format::kLongValueInline) {
        if (length > ref.size() - format::kLongValueHeaderSize)
            return Status::Damaged("An inline long value runs past its row.");
        out->assign(ref.begin() + format::kLongValueHeaderSize,
                    ref.begin() + format::kLongValueHeaderSize + length);
        return Status::Ok();
    }
    // A value cannot be longer than the file that stores it.
    if (length > file.fileSize())
        return Status::Damaged("A long value claims more bytes than the file has.");
    if (length == 0)
        return Status::Ok();

    if (kind == format::kLongValueSinglePage) {
        PageRef page;
        RowSlot slot;
        QVX_RETURN_IF_ERROR(
            ReadPointedRow(file, pointer, format::PageType::kData, &page, &slot));
        if (slot.end - slot.start < length)
            return Status::Damaged("A long value is shorter than its reference says.");
        out->assign(page->begin() + slot.start, page->begin() + slot.start + length);
        return Status::Ok();
    }
    if (kind != 0)
        return Status::Damaged("A long value reference has an unknown kind.");

    // A chain: each row starts with the pointer to the next one.
    std::unordered_set<uint32_t> seen;
    uint32_t next = pointer;
    while (out->size() < length) {
        if (next == 0)
            return Status::Damaged("A long value chain ends before its length.");
        if (!seen.insert(next).second)
            return Status::Damaged("A long value chain forms a cycle.");
        PageRef page;
        RowSlot slot;
        QVX_RETURN_IF_ERROR(ReadPointedRow(file, next, format::PageType::kData, &page, &slot));
        if (slot.end - slot.start < 4)
            return Status::Damaged("A long value row is cut short.");
        next = format::U32(page->data() + slot.start);
        const size_t take = std::min<size_t>(slot.end - slot.start - 4, length - out->size());
        out->insert(out->end(), page->begin() + slot.start + 4,
                    page->begin() + slot.start + 4 + take);
    }
    return Status::Ok();
}

}  // namespace qvx::jet
