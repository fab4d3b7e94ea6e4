#include "jet/usage_map.h"

#include <algorithm>

#include "jet/format/bytes.h"
#include "jet/page_rows.h"

namespace qvx::jet {

namespace {

// Adds the pages whose bits are set in `bitmap`, counting from `firstPage`.
Status AddBitmap(const PageFile& file, format::Bytes bitmap, uint64_t firstPage,
                 std::vector<uint32_t>* pages) {
    for (size_t byte = 0; byte < bitmap.size(); ++byte) {
        const uint8_t bits = bitmap[byte];
        if (bits == 0)
            continue;
        for (int bit = 0; bit < 8; ++bit) {
            if ((bits & (1u << bit)) == 0)
                continue;
            const uint64_t page = firstPage + byte * 8 + static_cast<uint64_t>(bit);
            if (page >= file.pageCount())
                return Status::Damaged("A usage map marks a page past the end of the file.");
            pages->push_back(static_cast<uint32_t>(page));
        }
    }
    return Status::Ok();
}

}  // namespace

Status DecodeUsageMap(PageFile& file, format::Bytes record, std::vector<uint32_t>* pages) {
    pages->clear();
    if (record.empty())
        return Status::Damaged("A usage map is empty.");
    if (record[0] == format::kUsageMapInline) {
        if (record.size() < 5)
            return Status::Damaged("An inline usage map is cut short.");
        const uint32_t start = format::U32(record.data() + 1);
        QVX_RETURN_IF_ERROR(AddBitmap(file, record.subspan(5), start, pages));
    } else if (record[0] == format::kUsageMapReference) {
        // Each referenced page maps (page size - 4) * 8 pages, in order.
        const uint64_t perPage = static_cast<uint64_t>(file.pageSize() - 4) * 8;
        const size_t refs = (record.size() - 1) / 4;
        for (size_t k = 0; k < refs; ++k) {
            const uint32_t mapPage = format::U32(record.data() + 1 + 4 * k);
            if (mapPage == 0)
                continue;
            PageRef page;
            QVX_RETURN_IF_ERROR(file.Read(mapPage, &page));
            if ((*page)[0] != static_cast<uint8_t>(format::PageType::kUsageMap))
                return Status::Damaged("A usage map refers to a page that is not a map page.");
            format::Bytes bitmap(page->data() + 4, page->size() - 4);
            QVX_RETURN_IF_ERROR(AddBitmap(file, bitmap, k * perPage, pages));
        }
    } else {
        return Status::Damaged("A usage map has an unknown kind.");
    }
    std::sort(pages->begin(), pages->end());
    pages->erase(std::unique(pages->begin(), pages->end()), pages->end());
    return Status::Ok();
}

Status ReadUsageMap(PageFile& file, uint32_t pointer, std::vector<uint32_t>* pages) {
    PageRef page;
    RowSlot slot;
    QVX_RETURN_IF_ERROR(ReadPointedRow(file, pointer, format::PageType::kData, &page, &slot));
    return DecodeUsageMap(file, format::Bytes(page->data() + slot.start, slot.end - slot.start),
                          pages);
}

}  // namespace qvx::jet
