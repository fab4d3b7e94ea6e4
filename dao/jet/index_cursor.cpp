#include "jet/index_cursor.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "jet/database.h"

namespace qvx::jet {

namespace {

int CompareEntry(const SplitBytes& key, const Bookmark& row, const std::vector<uint8_t>& boundKey,
                 const Bookmark& boundRow) {
    const int c = CompareKeys(key, format::Bytes(boundKey));
    return c != 0 ? c : CompareRows(row, boundRow);
}

}  // namespace

IndexCursor::IndexCursor(std::shared_ptr<DatabaseCore> core, std::shared_ptr<const TableDef> def,
                         std::shared_ptr<const std::vector<uint32_t>> pages, size_t index,
                         std::u16string tableName)
    : core_(std::move(core)),
      def_(std::move(def)),
      pages_(std::move(pages)),
      index_(index),
      root_(def_->schema.indexes[index].rootPage),
      rows_(std::make_unique<Cursor>(core_, def_, pages_, std::move(tableName))) {}

void IndexCursor::Reset() {
    where_ = Where::kBeforeFirst;
    haveBound_ = false;
}

void IndexCursor::ToEnd() {
    Reset();
    where_ = Where::kAfterLast;
}

Status IndexCursor::LoadPage(uint32_t number, IndexPage* out) const {
    PageFile& file = core_->file;
    if (number == 0 || number >= file.pageCount())
        return rows_->OnPage(number, Status::Damaged("An index points at a page outside the file."));
    PageRef page;
    QVX_RETURN_IF_ERROR(rows_->OnPage(number, file.Read(number, &page)));
    return rows_->OnPage(
        number, out->Parse(file.layout(), std::move(page), number, def_->page, file.pageCount()));
}

Status IndexCursor::VisitPage(uint32_t number, IndexPage* scratch, const IndexPage** page) {
    if (const auto kept = nodes_.find(number); kept != nodes_.end()) {
        *page = &kept->second;
        return Status::Ok();
    }
    if (const auto kept = leaves_.find(number); kept != leaves_.end()) {
        *page = &kept->second;
        return Status::Ok();
    }
    QVX_RETURN_IF_ERROR(LoadPage(number, scratch));
    if (!scratch->leaf() && nodes_.size() < kKeptNodes) {
        *page = &nodes_.emplace(number, std::move(*scratch)).first->second;
        return Status::Ok();
    }
    *page = scratch;
    return Status::Ok();
}

Status IndexCursor::Descend(Descent mode, format::Bytes key, size_t* slot) {
    const uint32_t pageCount = core_->file.pageCount();
    std::vector<uint32_t>& path = descentPath_;
    path.clear();
    uint32_t number = root_;
    for (;;) {
        if (std::find(path.begin(), path.end(), number) != path.end() || path.size() >= pageCount)
            return rows_->OnPage(number, Status::Damaged(
                                             "An index tree leads back up or is deeper than its file."));
        path.push_back(number);
        IndexPage scratch;
        const IndexPage* visited = nullptr;
        QVX_RETURN_IF_ERROR(VisitPage(number, &scratch, &visited));
        const IndexPage& page = *visited;
        const size_t i = mode == Descent::kFirst  ? 0
                         : mode == Descent::kLast ? page.size()
                                                  : page.LowerBound(key);
        if (page.leaf()) {
            if (visited != &scratch) {
                leaf_ = visited;
            } else if (mode == Descent::kKey && leaves_.size() < kKeptLeaves) {
                leaf_ = &leaves_.emplace(number, std::move(scratch)).first->second;
            } else {
                ownLeaf_ = std::move(scratch);
                leaf_ = &ownLeaf_;
            }
            *slot = i;
            return Status::Ok();
        }
        if (i < page.size())
            number = page.child(i);
        else if (page.tail() != 0)
            number = page.tail();
        else if (!page.empty())
            number = page.child(page.size() - 1);  // past every entry: the end of the last child
        else
            return rows_->OnPage(number, Status::Damaged("An index node page has no entries."));
    }
}

void IndexCursor::RememberBound(bool forward) {
    if (leaf_->empty())
        return;
    const size_t edge = forward ? leaf_->size() - 1 : 0;
    boundKey_.clear();
    leaf_->key(edge).AppendTo(&boundKey_);
    boundRow_ = leaf_->row(edge);
    haveBound_ = true;
}

Status IndexCursor::StepLeaf(bool forward, bool* moved) {
    *moved = false;
    const uint32_t number = forward ? leaf_->next() : leaf_->previous();
    if (number == 0)
        return Status::Ok();
    RememberBound(forward);
    IndexPage page;
    QVX_RETURN_IF_ERROR(LoadPage(number, &page));
    if (!page.leaf())
        return rows_->OnPage(number,
                             Status::Damaged("An index leaf links to a page that is no leaf."));
    if (!page.empty() && haveBound_) {
        const size_t edge = forward ? 0 : page.size() - 1;
        const int c = CompareEntry(page.key(edge), page.row(edge), boundKey_, boundRow_);
        if (forward ? c <= 0 : c >= 0)
            return rows_->OnPage(number, Status::Damaged("The leaf pages of an index are out of "
                                                         "order or form a cycle."));
    }
    ownLeaf_ = std::move(page);
    leaf_ = &ownLeaf_;
    *moved = true;
    return Status::Ok();
}

Status IndexCursor::TakeEntry(size_t slot, bool* onEntry) {
    const Bookmark row = leaf_->row(slot);
    if (!std::binary_search(pages_->begin(), pages_->end(), row.page))
        return Status::Damaged("An index entry names a row outside its table.");
    // The row is found now, not when a value is read: a caller that moves and then reads
    // without looking at the read's outcome would take an entry without a row for a record.
    Status st = rows_->Seek(row);
    if (st.number() == kErrInvalidBookmark || st.number() == kErrRecordDeleted)
        return rows_->OnPage(
            row.page, Status::Damaged("An entry of an index names " +
                                      std::string(st.number() == kErrRecordDeleted
                                                      ? "a deleted row"
                                                      : "a row the page does not have") +
                                      " (row " + std::to_string(row.row) + ")."));
    QVX_RETURN_IF_ERROR(st);
    slot_ = slot;
    row_ = row;
    key_.clear();
    leaf_->key(slot).AppendTo(&key_);
    where_ = Where::kEntry;
    *onEntry = true;
    return Status::Ok();
}

Status IndexCursor::Settle(Status st, bool* onEntry) {
    if (!st.ok()) {
        Reset();
        *onEntry = false;
    }
    return st;
}

Status IndexCursor::Land(bool forward, size_t slot, const format::Bytes* key, bool* onEntry) {
    // Empty leaves are passed over, but never more of them than the file has pages.
    for (uint32_t hops = 0;; ++hops) {
        if (forward ? slot < leaf_->size() : slot > 0)
            return Settle(TakeEntry(forward ? slot : slot - 1, onEntry), onEntry);
        if (hops >= core_->file.pageCount())
            return Settle(Status::Damaged("The leaf pages of an index form a cycle."), onEntry);
        bool moved = false;
        if (Status st = StepLeaf(forward, &moved); !st.ok())
            return Settle(st, onEntry);
        if (!moved) {
            if (forward)
                ToEnd();
            else
                Reset();
            return Status::Ok();
        }
        slot = !forward ? leaf_->size() : key != nullptr ? leaf_->LowerBound(*key) : 0;
    }
}

Status IndexCursor::Next(bool* onEntry) {
    *onEntry = false;
    if (where_ == Where::kAfterLast)
        return Status::Ok();
    size_t slot = 0;
    if (where_ == Where::kBeforeFirst) {
        haveBound_ = false;
        if (Status st = Descend(Descent::kFirst, {}, &slot); !st.ok())
            return Settle(st, onEntry);
    } else {
        slot = slot_ + 1;
    }
    return Land(true, slot, nullptr, onEntry);
}

Status IndexCursor::Previous(bool* onEntry) {
    *onEntry = false;
    if (where_ == Where::kBeforeFirst)
        return Status::Ok();
    size_t slot = slot_;
    if (where_ == Where::kAfterLast) {
        haveBound_ = false;
        if (Status st = Descend(Descent::kLast, {}, &slot); !st.ok())
            return Settle(st, onEntry);
        // Leaves Access added after the tree's last one hang off its next link.
        for (uint32_t hops = 0; leaf_->next() != 0; ++hops) {
            if (hops >= core_->file.pageCount())
                return Settle(Status::Damaged("The leaf pages of an index form a cycle."), onEntry);
            bool moved = false;
            if (Status st = StepLeaf(true, &moved); !st.ok())
                return Settle(st, onEntry);
        }
        slot = leaf_->size();
    }
    return Land(false, slot, nullptr, onEntry);
}

Status IndexCursor::Seek(format::Bytes key, bool* onEntry) {
    *onEntry = false;
    Reset();
    size_t slot = 0;
    if (Status st = Descend(Descent::kKey, key, &slot); !st.ok())
        return Settle(st, onEntry);
    return Land(true, slot, &key, onEntry);
}

Status IndexCursor::KeyColumns(const std::vector<KeyColumn>** out) {
    if (!keyColumnsKnown_) {
        keyColumns_ =
            KeyColumnsOf(def_->schema, index(), core_->file.layout().jet3, core_->header.sortOrder);
        keyColumnsKnown_ = true;
    }
    *out = &keyColumns_;
    return Status::Ok();
}

Status IndexCursor::Encoded(const std::vector<Value>& key, const EncodedKey** out) {
    *out = &lastEncoded_;
    if (lastKeyValid_ && key == lastKey_)
        return Status::Ok();
    const std::vector<KeyColumn>* columns = nullptr;
    QVX_RETURN_IF_ERROR(KeyColumns(&columns));
    lastKeyValid_ = false;
    QVX_RETURN_IF_ERROR(EncodeKey(*columns, key, &lastEncoded_));
    lastKey_ = key;
    lastKeyValid_ = true;
    return Status::Ok();
}

Status IndexCursor::SeekPast(const std::vector<uint8_t>& prefix, bool* onEntry) {
    std::vector<uint8_t> next;
    if (!PrefixSuccessor(prefix, &next)) {
        *onEntry = false;
        ToEnd();
        return Status::Ok();
    }
    return Seek(next, onEntry);
}

Status IndexCursor::CompareRow(const std::vector<Value>& key, size_t first, int* out) {
    *out = 0;
    for (size_t i = first; i < key.size() && *out == 0; ++i) {
        Value v;
        QVX_RETURN_IF_ERROR(Read(index().columns[i].column, &v));
        const int c = CompareKeyValues(v, key[i]);
        *out = keyColumns_[i].ascending ? c : -c;
    }
    ++rowsCompared_;
    return Status::Ok();
}

Status IndexCursor::SeekKey(const std::vector<Value>& key, bool after, bool* onEntry) {
    *onEntry = false;
    rowsCompared_ = 0;
    const EncodedKey* encoded = nullptr;
    QVX_RETURN_IF_ERROR(Encoded(key, &encoded));
    const EncodedKey& k = *encoded;
    switch (k.kind) {
        case EncodedKey::Kind::kExact:
            return after ? SeekPast(k.bytes, onEntry) : Seek(k.bytes, onEntry);
        case EncodedKey::Kind::kBefore:
            return Seek(k.bytes, onEntry);
        case EncodedKey::Kind::kAfter:
            return SeekPast(k.bytes, onEntry);
        case EncodedKey::Kind::kPartial:
            break;
    }
    // The entries sharing the encoded start are not in an order our comparison knows, so an
    // entry equal to the key is looked for among all of them; failing one, the first that
    // compares after the key is taken.
    QVX_RETURN_IF_ERROR(Seek(k.bytes, onEntry));
    std::optional<std::pair<std::vector<uint8_t>, Bookmark>> firstAfter;
    bool sawEqual = false;
    while (*onEntry && StartsWith(SplitBytes{{}, key_}, k.bytes)) {
        int c = 0;
        QVX_RETURN_IF_ERROR(CompareRow(key, k.partialColumn, &c));
        if (c == 0 && !after)
            return Status::Ok();
        if (c != 0 && sawEqual)
            return Status::Ok();  // just past the entries equal to the key
        sawEqual = c == 0;
        if (c > 0 && !firstAfter)
            firstAfter.emplace(key_, row_);
        QVX_RETURN_IF_ERROR(Next(onEntry));
    }
    if (sawEqual || !firstAfter)
        return Status::Ok();
    return SeekEntry(firstAfter->first, firstAfter->second, onEntry);
}

Status IndexCursor::SeekEntry(const std::vector<uint8_t>& key, const Bookmark& row, bool* onEntry) {
    QVX_RETURN_IF_ERROR(Seek(key, onEntry));
    while (*onEntry && key_ == key && !(row_ == row)) QVX_RETURN_IF_ERROR(Next(onEntry));
    if (!*onEntry || key_ != key)
        return Settle(Status::Damaged("An index entry was not found again."), onEntry);
    return Status::Ok();
}

Status IndexCursor::Matches(const std::vector<Value>& key, bool* equal) {
    *equal = false;
    if (where_ != Where::kEntry)
        return Status::Ok();
    const EncodedKey* encoded = nullptr;
    QVX_RETURN_IF_ERROR(Encoded(key, &encoded));
    const EncodedKey& k = *encoded;
    if (k.kind == EncodedKey::Kind::kBefore || k.kind == EncodedKey::Kind::kAfter ||
        !StartsWith(SplitBytes{{}, key_}, k.bytes))
        return Status::Ok();
    if (k.kind == EncodedKey::Kind::kPartial) {
        int c = 0;
        QVX_RETURN_IF_ERROR(CompareRow(key, k.partialColumn, &c));
        *equal = c == 0;
        return Status::Ok();
    }
    *equal = true;
    return Status::Ok();
}

Status IndexCursor::Read(size_t column, Value* out) {
    if (where_ != Where::kEntry)
        return Status::Error(kErrNoCurrentRecord, "There is no current row.");
    return rows_->Read(column, out);
}

Status IndexCursor::HasValue(size_t column, bool* has) {
    if (where_ != Where::kEntry)
        return Status::Error(kErrNoCurrentRecord, "There is no current row.");
    return rows_->HasValue(column, has);
}

}  // namespace qvx::jet
