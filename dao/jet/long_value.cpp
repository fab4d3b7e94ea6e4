#include "jet/long_value.h"

#include <algorithm>
#include <unordered_set>

#include "jet/page_rows.h"

namespace qvx::jet {

namespace {

struct Reference {
    uint32_t length = 0;
    uint32_t kind = 0;
    uint32_t pointer = 0;
};

Status ParseReference(const PageFile& file, format::Bytes ref, Reference* out) {
    if (ref.size() < format::kLongValueHeaderSize)
        return Status::Damaged("A long value reference is cut short.");
    const uint32_t word = format::U32(ref.data());
    out->length = word & format::kLongValueLengthMask;
    out->kind = word & ~format::kLongValueLengthMask;
    out->pointer = format::U32(ref.data() + 4);
    if (out->kind == format::kLongValueInline) {
        if (out->length > ref.size() - format::kLongValueHeaderSize)
            return Status::Damaged("An inline long value runs past its row.");
        return Status::Ok();
    }
    // A value cannot be longer than the file that stores it.
    if (out->length > file.fileSize())
        return Status::Damaged("A long value claims more bytes than the file has.");
    // A value of no bytes names no page, whatever its kind says.
    if (out->length != 0 && out->kind != format::kLongValueSinglePage && out->kind != 0)
        return Status::Damaged("A long value reference has an unknown kind.");
    return Status::Ok();
}

}  // namespace

Status CheckLongValueReference(const PageFile& file, format::Bytes ref) {
    Reference parsed;
    return ParseReference(file, ref, &parsed);
}

Status ReadLongValue(PageFile& file, format::Bytes ref, std::vector<uint8_t>* out) {
    out->clear();
    Reference parsed;
    QVX_RETURN_IF_ERROR(ParseReference(file, ref, &parsed));
    const uint32_t length = parsed.length;
    const uint32_t kind = parsed.kind;
    const uint32_t pointer = parsed.pointer;

    if (kind == format::kLongValueInline) {
        out->assign(ref.begin() + format::kLongValueHeaderSize,
                    ref.begin() + format::kLongValueHeaderSize + length);
        return Status::Ok();
    }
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
