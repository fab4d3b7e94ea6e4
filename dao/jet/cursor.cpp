#include "jet/cursor.h"

#include <algorithm>

#include "backend/unicode.h"
#include "jet/database.h"
#include "jet/page_rows.h"

namespace qvx::jet {

Cursor::Cursor(std::shared_ptr<DatabaseCore> core, std::shared_ptr<const TableDef> def,
               std::shared_ptr<const std::vector<uint32_t>> pages, std::u16string tableName)
    : core_(std::move(core)),
      def_(std::move(def)),
      columns_(def_->schema.columns.data()),
      layouts_(def_->layout.data()),
      columnCount_(def_->layout.size()),
      pages_(std::move(pages)),
      tableName_(std::move(tableName)) {
    ctx_.file = &core_->file;
    ctx_.codePage = core_->header.codePage;
    ctx_.jet3 = core_->file.layout().jet3;
}

void Cursor::Reset() {
    pageIndex_ = 0;
    walkPage_.reset();
    walkRows_ = nextSlot_ = 0;
    atEnd_ = false;
    onRow_ = false;
    rowPage_.reset();
    rowsWalked_ = 0;
    walkCounts_ = true;
}

Status Cursor::OnPage(uint32_t page, Status st) const {
    if (st.number() != kErrUnrecognizedFormat)
        return st;
    return Status::Damaged("Table " + dao::Utf8FromUtf16(tableName_) + ", page " +
                           std::to_string(page) + ": " + st.message());
}

Status Cursor::ShortWalk() const {
    return Status::Damaged("Table " + dao::Utf8FromUtf16(tableName_) + ": its pages hold " +
                           std::to_string(rowsWalked_) + " rows of the " +
                           std::to_string(def_->schema.recordCount) +
                           " its definition counts: rows are lost.");
}

Status Cursor::LoadWalkPage(uint32_t number) {
    QVX_RETURN_IF_ERROR(core_->file.Read(number, &walkPage_));
    const Page& p = *walkPage_;
    const format::Layout& l = core_->file.layout();
    // A page the table's map gives it holds its rows: one that is no data page of the table
    // lost them.
    if (p[0] != static_cast<uint8_t>(format::PageType::kData) ||
        format::U32(p.data() + l.dataTableDefOffset) != def_->page) {
        walkPage_.reset();
        return Status::Damaged("The table's usage map gives it this page, which is not one of "
                               "its data pages.");
    }
    if (Status st = PageRowCount(l, p, &walkRows_); !st.ok()) {
        walkPage_.reset();
        return st;
    }
    nextSlot_ = 0;
    return Status::Ok();
}

Status Cursor::Position(const PageRef& ref, uint32_t pageNo, uint16_t row, const RowSlot& slot) {
    onRow_ = false;
    if (!slot.overflow) [[likely]] {
        // The row's bytes are on the walk page, which the cursor holds anyway: no page
        // reference changes hands for the row.
        if (rowPage_)
            rowPage_.reset();
        QVX_RETURN_IF_ERROR(
            row_.Parse(core_->file.layout(), *def_,
                       format::Bytes(ref->data() + slot.start, slot.end - slot.start)));
        bookmark_ = Bookmark{pageNo, row};
        onRow_ = true;
        return Status::Ok();
    }
    RowSlot at = slot;
    PageRef atPage = ref;
    const Page* current = ref.get();
    // Follow overflow pointers to the row's bytes. Each hop must name a new
    // row; there cannot be more hops than pages.
    std::vector<uint32_t> seen;
    while (at.overflow) {
        if (at.end - at.start < 4)
            return Status::Damaged("An overflow row is cut short.");
        const uint32_t pointer = format::U32(current->data() + at.start);
        if (std::find(seen.begin(), seen.end(), pointer) != seen.end() ||
            seen.size() >= core_->file.pageCount())
            return Status::Damaged("Overflow rows point at each other in a cycle.");
        seen.push_back(pointer);
        QVX_RETURN_IF_ERROR(
            ReadPointedRow(core_->file, pointer, format::PageType::kData, &atPage, &at));
        current = atPage.get();
        if (format::U32(current->data() + core_->file.layout().dataTableDefOffset) != def_->page)
            return Status::Damaged("An overflow row points into another table.");
    }
    QVX_RETURN_IF_ERROR(row_.Parse(
        core_->file.layout(), *def_, format::Bytes(current->data() + at.start, at.end - at.start)));
    rowPage_ = std::move(atPage);
    bookmark_ = Bookmark{pageNo, row};
    onRow_ = true;
    return Status::Ok();
}

Status Cursor::Next(bool* onRow) {
    *onRow = false;
    onRow_ = false;
    while (!atEnd_) {
        if (!walkPage_) {
            if (pageIndex_ >= pages_->size()) {
                atEnd_ = true;
                // Access keeps a user table's count exact in a file it closed; system tables
                // it does not count.
                if (walkCounts_ && core_->countsExact && !def_->schema.systemTable &&
                    rowsWalked_ < def_->schema.recordCount) {
                    walkCounts_ = false;
                    return ShortWalk();
                }
                break;
            }
            const uint32_t number = (*pages_)[pageIndex_];
            core_->file.Prefetch(std::span<const uint32_t>(*pages_).subspan(pageIndex_ + 1));
            Status st = LoadWalkPage(number);
            // A read that failed is tried again by the next call, so that a passing I/O error
            // loses no rows; a damaged page is passed over once its error is reported.
            if (!st.ok()) {
                if (st.number() != kErrIoError) {
                    ++pageIndex_;
                    walkCounts_ = false;
                }
                return OnPage(number, std::move(st));
            }
        }
        if (nextSlot_ >= walkRows_) {
            walkPage_.reset();
            ++pageIndex_;
            continue;
        }
        const uint16_t slotNo = nextSlot_++;
        const uint32_t pageNo = (*pages_)[pageIndex_];
        RowSlot slot;
        Status st = PageRowSlot(core_->file.layout(), *walkPage_, slotNo, walkRows_, &slot);
        if (st.ok() && slot.deleted)
            continue;
        if (st.ok())
            st = Position(walkPage_, pageNo, slotNo, slot);
        if (!st.ok()) {
            walkCounts_ = false;
            return OnPage(pageNo, std::move(st));
        }
        ++rowsWalked_;
        *onRow = true;
        return Status::Ok();
    }
    return Status::Ok();
}

Status Cursor::Seek(const Bookmark& bm) {
    onRow_ = false;
    auto it = std::lower_bound(pages_->begin(), pages_->end(), bm.page);
    if (it == pages_->end() || *it != bm.page)
        return Status::Error(kErrInvalidBookmark,
                             "The bookmark does not name a row of this table.");
    Reset();
    walkCounts_ = false;
    pageIndex_ = static_cast<size_t>(it - pages_->begin());
    QVX_RETURN_IF_ERROR(OnPage(bm.page, LoadWalkPage(bm.page)));
    if (bm.row >= walkRows_) {
        walkPage_.reset();
        return Status::Error(kErrInvalidBookmark,
                             "The bookmark does not name a row of this table.");
    }
    RowSlot slot;
    QVX_RETURN_IF_ERROR(OnPage(
        bm.page, PageRowSlot(core_->file.layout(), *walkPage_, bm.row, walkRows_, &slot)));
    nextSlot_ = static_cast<uint16_t>(bm.row + 1);
    if (slot.deleted)
        return Status::Error(kErrRecordDeleted, "The row of the bookmark was deleted.");
    return OnPage(bm.page, Position(walkPage_, bm.page, bm.row, slot));
}

Status Cursor::CannotRead() const {
    if (!onRow_)
        return Status::Error(kErrNoCurrentRecord, "There is no current row.");
    return Status::Error(kErrItemNotFound, "The column number is out of range.");
}

}  // namespace qvx::jet
