#include "objects/recordset_state.h"

#include <algorithm>
#include <atomic>
#include <numeric>

#include "objects/ansi_text.h"
#include "objects/error_text.h"

namespace qvx::dao {
namespace {

uint32_t NextSerial() {
    static std::atomic<uint32_t> serial{0x51564400};
    return serial.fetch_add(1, std::memory_order_relaxed) + 1;
}

void PutU32(std::vector<uint8_t>* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out->push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

uint32_t GetU32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) |
           (uint32_t{bytes[3]} << 24);
}

Status NoCurrentRecord() {
    return EngineError(kErrNoCurrentRecord);
}

// The first v in [0, n) for which `holds` is true; `holds` is false then true along v.
template <class Predicate>
size_t FirstWhere(size_t n, Predicate holds) {
    size_t low = 0;
    size_t high = n;
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (holds(middle)) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return low;
}

}  // namespace

Status RecordsetState::Open(std::shared_ptr<DatabaseState> database, std::shared_ptr<Table> table,
                            bool tableType, std::shared_ptr<RecordsetState>* out) {
    std::unique_ptr<Cursor> cursor;
    QVX_RETURN_IF_ERROR(table->OpenCursor(&cursor));
    auto state = std::make_shared<RecordsetState>(std::move(database), std::move(table),
                                                  std::move(cursor), tableType);
    // A snapshot's rows are the ones there when it opens: found all at once, unless they cannot
    // change, when finding them as the recordset moves gives the same rows.
    const bool lazy = tableType || state->table_->RowsFixed();
    QVX_RETURN_IF_ERROR(lazy ? state->Populate(1) : state->PopulateAll());
    if (state->RowCount() > 0) {
        state->SetRow(0);
    } else {
        state->at_ = At::kEof;
    }
    *out = std::move(state);
    return Status::Ok();
}

RecordsetState::RecordsetState(std::shared_ptr<DatabaseState> database,
                               std::shared_ptr<Table> table, std::unique_ptr<Cursor> cursor,
                               bool tableType)
    : database_(std::move(database)),
      table_(std::move(table)),
      cursor_(std::move(cursor)),
      tableType_(tableType),
      serial_(NextSerial()),
      fieldCount_(table_->Schema().fields.size()) {
    checkpointOffsets_.push_back(0);
}

Status RecordsetState::CheckOpen() const {
    if (closed_) {
        return EngineError(kErrObjectClosed);
    }
    return database_->CheckOpen();
}

void RecordsetState::Close() {
    closed_ = true;
    cursor_.reset();
    table_.reset();
    checkpoints_ = {};
    checkpointOffsets_ = {0};
    keys_ = {};
    order_ = {};
    inverse_ = {};
    stored_.reset();
}

std::vector<uint8_t> RecordsetState::CheckpointBookmark(size_t checkpoint) const {
    return std::vector<uint8_t>(checkpoints_.begin() + checkpointOffsets_[checkpoint],
                                checkpoints_.begin() + checkpointOffsets_[checkpoint + 1]);
}

Status RecordsetState::FindRows(size_t count) {
    while (RowCount() < count && !complete_) {
        // The cursor must stand on the last row found (or before the first) to find the next.
        if (cursorOrdinal_ != kBeyondKnown) {
            if (RowCount() == 0) {
                if (cursorOrdinal_ != kBeforeFirst) {
                    cursor_->Reset();
                    cursorOrdinal_ = kBeforeFirst;
                }
            } else if (cursorOrdinal_ != static_cast<int64_t>(RowCount() - 1)) {
                QVX_RETURN_IF_ERROR(CursorTo(RowCount() - 1));
            }
        }
        bool onRow = false;
        const Status next = cursor_->Next(&onRow);
        if (!next.ok()) {
            // The backend has stepped past the row it could not read: a retry goes on after it.
            cursorOrdinal_ = kBeyondKnown;
            return next;
        }
        if (!onRow) {
            complete_ = true;
            cursorOrdinal_ = kUnknown;
            break;
        }
        if (found_ % kCheckpointEvery == 0) {
            cursor_->AppendBookmark(&checkpoints_);
            checkpointOffsets_.push_back(static_cast<uint32_t>(checkpoints_.size()));
        }
        ++found_;
        cursorOrdinal_ = static_cast<int64_t>(RowCount() - 1);
    }
    return Status::Ok();
}

Status RecordsetState::Exists(size_t position, bool* exists) {
    QVX_RETURN_IF_ERROR(Populate(position + 1));
    *exists = position < RowCount();
    return Status::Ok();
}

Status RecordsetState::IsEmpty(bool* empty) {
    if (stored_) {
        *empty = stored_->empty();
        return Status::Ok();
    }
    bool exists = false;
    QVX_RETURN_IF_ERROR(Exists(0, &exists));
    *empty = !exists;
    return Status::Ok();
}

Status RecordsetState::CursorTo(size_t ordinal) {
    if (cursorOrdinal_ == static_cast<int64_t>(ordinal)) {
        return Status::Ok();
    }
    // Reading on in physical order is a step, not a search: from the cursor's row when it is
    // a little before the target, else from the checkpoint at or before it.
    const bool readOn = cursorOrdinal_ >= 0 && static_cast<size_t>(cursorOrdinal_) < ordinal &&
                        ordinal - static_cast<size_t>(cursorOrdinal_) < kCheckpointEvery;
    if (!readOn) {
        const size_t checkpoint = ordinal / kCheckpointEvery;
        cursorOrdinal_ = kUnknown;
        QVX_RETURN_IF_ERROR(cursor_->Seek(CheckpointBookmark(checkpoint)));
        cursorOrdinal_ = static_cast<int64_t>(checkpoint * kCheckpointEvery);
    }
    size_t unreadable = 0;
    while (cursorOrdinal_ < static_cast<int64_t>(ordinal)) {
        bool onRow = false;
        const int64_t at = cursorOrdinal_;
        cursorOrdinal_ = kUnknown;
        if (const Status next = cursor_->Next(&onRow); !next.ok()) {
            // A row the backend could not read was never counted: it is stepped over again,
            // as when it was found (a backend that fails on and on is not waited for).
            if (++unreadable > kCheckpointEvery * 16) {
                return next;
            }
            cursorOrdinal_ = at;
            continue;
        }
        if (!onRow) {
            return NoCurrentRecord();
        }
        cursorOrdinal_ = at + 1;
    }
    return Status::Ok();
}

void RecordsetState::TakeStoredPlace() {
    switch (stored_->where()) {
        case StoredIndexOrder::Where::kBof:
            at_ = At::kBof;
            break;
        case StoredIndexOrder::Where::kRow:
            at_ = At::kRow;
            break;
        case StoredIndexOrder::Where::kEof:
            at_ = At::kEof;
            break;
    }
}

void RecordsetState::SetRow(size_t position) {
    at_ = At::kRow;
    position_ = position;
    visited_ = std::max(visited_, position + 1);
}

Status RecordsetState::IsBof(bool* bof) {
    QVX_RETURN_IF_ERROR(CheckOpen());
    bool empty = false;
    QVX_RETURN_IF_ERROR(IsEmpty(&empty));
    *bof = empty || at_ == At::kBof;
    return Status::Ok();
}

Status RecordsetState::IsEof(bool* eof) {
    QVX_RETURN_IF_ERROR(CheckOpen());
    bool empty = false;
    QVX_RETURN_IF_ERROR(IsEmpty(&empty));
    *eof = empty || at_ == At::kEof;
    return Status::Ok();
}

Status RecordsetState::MoveFirst() {
    QVX_RETURN_IF_ERROR(CheckOpen());
    bool empty = false;
    QVX_RETURN_IF_ERROR(IsEmpty(&empty));
    if (empty) {
        return NoCurrentRecord();
    }
    if (stored_) {
        const Status st = stored_->First();
        TakeStoredPlace();
        return st;
    }
    SetRow(0);
    return Status::Ok();
}

Status RecordsetState::MoveLast() {
    QVX_RETURN_IF_ERROR(CheckOpen());
    if (stored_) {
        if (stored_->empty()) {
            return NoCurrentRecord();
        }
        const Status st = stored_->Last();
        TakeStoredPlace();
        return st;
    }
    QVX_RETURN_IF_ERROR(PopulateAll());
    if (RowCount() == 0) {
        return NoCurrentRecord();
    }
    SetRow(RowCount() - 1);
    return Status::Ok();
}

Status RecordsetState::MoveNext() {
    QVX_RETURN_IF_ERROR(CheckOpen());
    bool empty = false;
    QVX_RETURN_IF_ERROR(IsEmpty(&empty));
    if (empty || at_ == At::kEof) {
        return NoCurrentRecord();
    }
    if (stored_) {
        const Status st = stored_->Next();
        TakeStoredPlace();
        return st;
    }
    const size_t target = at_ == At::kBof ? 0 : position_ + 1;
    bool exists = false;
    QVX_RETURN_IF_ERROR(Exists(target, &exists));
    if (exists) {
        SetRow(target);
    } else {
        at_ = At::kEof;
    }
    return Status::Ok();
}

Status RecordsetState::MovePrevious() {
    QVX_RETURN_IF_ERROR(CheckOpen());
    bool empty = false;
    QVX_RETURN_IF_ERROR(IsEmpty(&empty));
    if (empty || at_ == At::kBof) {
        return NoCurrentRecord();
    }
    if (stored_) {
        const Status st = stored_->Previous();
        TakeStoredPlace();
        return st;
    }
    if (at_ == At::kEof) {
        QVX_RETURN_IF_ERROR(PopulateAll());
        SetRow(RowCount() - 1);
        return Status::Ok();
    }
    if (position_ == 0) {
        at_ = At::kBof;
    } else {
        SetRow(position_ - 1);
    }
    return Status::Ok();
}

Status RecordsetState::Move(int64_t rows, const std::vector<uint8_t>* start) {
    QVX_RETURN_IF_ERROR(CheckOpen());
    if (stored_) {
        if (start != nullptr) {
            QVX_RETURN_IF_ERROR(GoTo(*start));
        } else if (at_ != At::kRow) {
            return NoCurrentRecord();
        }
        const Status st = stored_->Move(rows);
        TakeStoredPlace();
        return st;
    }
    int64_t from = 0;
    if (start != nullptr) {
        size_t ordinal = 0;
        QVX_RETURN_IF_ERROR(DecodeBookmark(*start, &ordinal));
        from = static_cast<int64_t>(PositionOf(ordinal));
    } else {
        if (at_ != At::kRow) {
            return NoCurrentRecord();
        }
        from = static_cast<int64_t>(position_);
    }
    const int64_t target = from + rows;
    if (target < 0) {
        at_ = At::kBof;
        return Status::Ok();
    }
    bool exists = false;
    QVX_RETURN_IF_ERROR(Exists(static_cast<size_t>(target), &exists));
    if (exists) {
        SetRow(static_cast<size_t>(target));
    } else {
        at_ = At::kEof;
    }
    return Status::Ok();
}

Status RecordsetState::Bookmark(std::vector<uint8_t>* out) {
    QVX_RETURN_IF_ERROR(CheckOpen());
    if (at_ != At::kRow) {
        return NoCurrentRecord();
    }
    if (stored_) {
        return StoredBookmark(out);
    }
    out->clear();
    PutU32(out, serial_);
    PutU32(out, static_cast<uint32_t>(OrdinalAt(position_)));
    return Status::Ok();
}

Status RecordsetState::StoredBookmark(std::vector<uint8_t>* out) const {
    out->clear();
    PutU32(out, serial_);
    PutU32(out, kStoredBookmark);
    const std::vector<uint8_t> row = stored_->Bookmark();
    out->insert(out->end(), row.begin(), row.end());
    return Status::Ok();
}

Status RecordsetState::DecodeBookmark(const std::vector<uint8_t>& bookmark, size_t* ordinal) const {
    if (bookmark.size() != 8 || GetU32(bookmark.data()) != serial_ ||
        GetU32(bookmark.data() + 4) >= RowCount()) {
        return EngineError(kErrInvalidBookmark);
    }
    *ordinal = GetU32(bookmark.data() + 4);
    return Status::Ok();
}

Status RecordsetState::GoTo(const std::vector<uint8_t>& bookmark) {
    QVX_RETURN_IF_ERROR(CheckOpen());
    if (stored_) {
        // A bookmark given on a stored index carries the backend's; one given before carries
        // the row's ordinal, whose backend bookmark the physical walk has.
        std::vector<uint8_t> row;
        if (bookmark.size() > 8 && GetU32(bookmark.data()) == serial_ &&
            GetU32(bookmark.data() + 4) == kStoredBookmark) {
            row.assign(bookmark.begin() + 8, bookmark.end());
        } else {
            size_t ordinal = 0;
            QVX_RETURN_IF_ERROR(DecodeBookmark(bookmark, &ordinal));
            QVX_RETURN_IF_ERROR(CursorTo(ordinal));
            row = cursor_->Bookmark();
        }
        const Status st = stored_->GoTo(row);
        TakeStoredPlace();
        return st;
    }
    size_t ordinal = 0;
    QVX_RETURN_IF_ERROR(DecodeBookmark(bookmark, &ordinal));
    SetRow(PositionOf(ordinal));
    return Status::Ok();
}

Status RecordsetState::RecordCount(int32_t* out) {
    QVX_RETURN_IF_ERROR(CheckOpen());
    if (tableType_) {
        const int32_t count = table_->RecordCount();
        if (count >= 0) {
            *out = count;
            return Status::Ok();
        }
        QVX_RETURN_IF_ERROR(PopulateAll());
        *out = static_cast<int32_t>(RowCount());
        return Status::Ok();
    }
    // As DAO: a snapshot counts the records it has been moved to.
    *out = static_cast<int32_t>(visited_);
    return Status::Ok();
}

Status RecordsetState::Schema(const TableSchema** out) {
    QVX_RETURN_IF_ERROR(CheckOpen());
    *out = &table_->Schema();
    return Status::Ok();
}

Status RecordsetState::Read(size_t field, Value* out) {
    // Every Field's Value of every row comes here: the checks are tests of members.
    if (closed_ || database_->closed()) {
        return CheckOpen();
    }
    if (field >= fieldCount_) {
        return EngineError(kErrItemNotFound);
    }
    if (at_ != At::kRow) {
        return NoCurrentRecord();
    }
    if (stored_) {
        return stored_->Read(field, out);
    }
    if (const size_t ordinal = OrdinalAt(position_);
        cursorOrdinal_ != static_cast<int64_t>(ordinal)) {
        QVX_RETURN_IF_ERROR(CursorTo(ordinal));
    }
    return cursor_->Read(field, out);
}

Status RecordsetState::ReadFields(const FieldRead* reads, size_t count, Value* values,
                                  bool* present) {
    QVX_RETURN_IF_ERROR(PrepareRead());
    if (!stored_) {
        return cursor_->ReadFields(reads, count, values, present);
    }
    for (size_t k = 0; k < count; ++k) {
        if (reads[k].presenceOnly) {
            QVX_RETURN_IF_ERROR(stored_->HasValue(reads[k].field, &present[k]));
            continue;
        }
        QVX_RETURN_IF_ERROR(stored_->Read(reads[k].field, &values[k]));
        present[k] = !IsNull(values[k]);
    }
    return Status::Ok();
}

Status RecordsetState::PrepareRead() {
    QVX_RETURN_IF_ERROR(CheckOpen());
    if (at_ != At::kRow) {
        return NoCurrentRecord();
    }
    if (stored_) {
        return Status::Ok();
    }
    if (const size_t ordinal = OrdinalAt(position_);
        cursorOrdinal_ != static_cast<int64_t>(ordinal)) {
        QVX_RETURN_IF_ERROR(CursorTo(ordinal));
    }
    return Status::Ok();
}

Status RecordsetState::SetIndex(std::string_view name) {
    QVX_RETURN_IF_ERROR(CheckOpen());
    const TableSchema& schema = table_->Schema();
    const IndexSchema* index = nullptr;
    for (const IndexSchema& candidate : schema.indexes) {
        if (!name.empty() && SameName(AnsiFromUtf16(candidate.name), name)) {
            index = &candidate;
            break;
        }
    }
    if (index == nullptr) {
        return Status::Error(kErrNotAnIndex,
                             "'" + std::string(name) + "' is not an index of this table.");
    }
    std::unique_ptr<StoredIndexOrder> stored;
    QVX_RETURN_IF_ERROR(StoredIndexOrder::Open(
        *table_, static_cast<size_t>(index - schema.indexes.data()), &stored));
    if (stored) {
        // The backend's order positions the recordset: no row is read.
        indexName_ = AnsiFromUtf16(index->name);
        descending_.clear();
        keyTypes_.clear();
        for (const IndexFieldSchema& field : index->fields) {
            descending_.push_back(field.descending);
            keyTypes_.push_back(field.field < schema.fields.size() ? schema.fields[field.field].type
                                                                   : 0);
        }
        keys_ = {};
        order_ = {};
        inverse_ = {};
        noMatch_ = false;
        stored_ = std::move(stored);
        TakeStoredPlace();
        return Status::Ok();
    }
    QVX_RETURN_IF_ERROR(PopulateAll());
    const size_t count = RowCount();
    std::vector<std::vector<KeyPart>> keys(count);
    for (size_t ordinal = 0; ordinal < count; ++ordinal) {
        QVX_RETURN_IF_ERROR(CursorTo(ordinal));
        keys[ordinal].reserve(index->fields.size());
        for (const IndexFieldSchema& field : index->fields) {
            Value value;
            QVX_RETURN_IF_ERROR(cursor_->Read(field.field, &value));
            keys[ordinal].push_back(KeyFromValue(value));
        }
    }
    std::vector<bool> descending;
    std::vector<int16_t> types;
    for (const IndexFieldSchema& field : index->fields) {
        descending.push_back(field.descending);
        types.push_back(field.field < schema.fields.size() ? schema.fields[field.field].type : 0);
    }
    std::vector<uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        for (size_t i = 0; i < descending.size(); ++i) {
            int c = CompareKeyParts(keys[a][i], keys[b][i]);
            if (descending[i]) {
                c = -c;
            }
            if (c != 0) {
                return c < 0;
            }
        }
        return false;
    });
    std::vector<uint32_t> inverse(count);
    for (size_t position = 0; position < count; ++position) {
        inverse[order[position]] = static_cast<uint32_t>(position);
    }
    stored_.reset();
    indexName_ = AnsiFromUtf16(index->name);
    descending_ = std::move(descending);
    keyTypes_ = std::move(types);
    keys_ = std::move(keys);
    order_ = std::move(order);
    inverse_ = std::move(inverse);
    noMatch_ = false;
    // The first record in the index's order becomes current.
    if (count > 0) {
        SetRow(0);
    } else {
        at_ = At::kEof;
    }
    return Status::Ok();
}

std::optional<SeekComparison> RecordsetState::ParseComparison(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    if (text == "=")
        return SeekComparison::kEqual;
    if (text == ">=")
        return SeekComparison::kGreaterOrEqual;
    if (text == ">")
        return SeekComparison::kGreater;
    if (text == "<=")
        return SeekComparison::kLessOrEqual;
    if (text == "<")
        return SeekComparison::kLess;
    return std::nullopt;
}

int RecordsetState::CompareRowToKey(size_t ordinal, const std::vector<KeyPart>& key,
                                    size_t parts) const {
    for (size_t i = 0; i < parts; ++i) {
        const int c = CompareKeyParts(keys_[ordinal][i], key[i]);
        if (c != 0) {
            return c;
        }
    }
    return 0;
}

int RecordsetState::CompareRows(size_t a, size_t b, size_t parts) const {
    return CompareRowToKey(a, keys_[b], parts);
}

bool RecordsetState::DecidedByNull(size_t ordinal, const std::vector<KeyPart>& key,
                                   size_t parts) const {
    for (size_t i = 0; i < parts; ++i) {
        const KeyPart& part = keys_[ordinal][i];
        if (part.kind == KeyPart::Kind::kNull && key[i].kind != KeyPart::Kind::kNull) {
            return true;
        }
        if (CompareKeyParts(part, key[i]) != 0) {
            return false;
        }
    }
    return false;
}

// Seek compares by value over the key values given: "=" finds a record with that key, ">="
// and ">" the smallest key above (or at) it, "<=" and "<" the largest key below (or at) it;
// of the records with the key found, the first in the index's order. So a descending index
// seeks as naturally with "<=" as an ascending one with ">=". Nulls sort below every value,
// but a record whose comparison only a null decides satisfies none (as in SQL).
std::optional<size_t> RecordsetState::Search(SeekComparison comparison,
                                             const std::vector<KeyPart>& key) {
    const size_t parts = key.size();
    const size_t n = order_.size();
    if (n == 0) {
        return std::nullopt;
    }
    const bool wantsLargest =
        comparison == SeekComparison::kLessOrEqual || comparison == SeekComparison::kLess;
    const bool uniform =
        std::all_of(descending_.begin(), descending_.begin() + static_cast<ptrdiff_t>(parts),
                    [&](bool d) { return d == descending_[0]; });
    if (!uniform) {
        // Value order is not the index's order here: look at every record.
        std::optional<size_t> best;
        for (size_t position = 0; position < n; ++position) {
            const size_t ordinal = order_[position];
            if (!Satisfies(comparison, CompareRowToKey(ordinal, key, parts)) ||
                DecidedByNull(ordinal, key, parts)) {
                continue;
            }
            if (!best) {
                best = position;
                continue;
            }
            const int c = CompareRows(ordinal, order_[*best], parts);
            if ((wantsLargest && c > 0) || (!wantsLargest && c < 0)) {
                best = position;
            }
        }
        return best;
    }
    // Along v the keys ascend by value: v is the position for an ascending index, the
    // position counted from the end for a descending one.
    const bool descending = descending_[0];
    auto ordinalAtV = [&](size_t v) { return order_[descending ? n - 1 - v : v]; };
    auto c = [&](size_t v) { return CompareRowToKey(ordinalAtV(v), key, parts); };
    size_t found = 0;
    switch (comparison) {
        case SeekComparison::kEqual:
        case SeekComparison::kGreaterOrEqual:
            found = FirstWhere(n, [&](size_t v) { return c(v) >= 0; });
            if (found == n || (comparison == SeekComparison::kEqual && c(found) != 0)) {
                return std::nullopt;
            }
            break;
        case SeekComparison::kGreater:
            found = FirstWhere(n, [&](size_t v) { return c(v) > 0; });
            if (found == n) {
                return std::nullopt;
            }
            break;
        case SeekComparison::kLessOrEqual:
        case SeekComparison::kLess: {
            const size_t end = comparison == SeekComparison::kLess
                                   ? FirstWhere(n, [&](size_t v) { return c(v) >= 0; })
                                   : FirstWhere(n, [&](size_t v) { return c(v) > 0; });
            // Below the key, nulls lie lowest in each group: step down past them.
            size_t below = end;
            while (below > 0 && DecidedByNull(ordinalAtV(below - 1), key, parts)) {
                --below;
            }
            if (below == 0) {
                return std::nullopt;
            }
            found = below - 1;
            break;
        }
    }
    // The records with the key found lie together along v: take the first in index order.
    const size_t target = ordinalAtV(found);
    auto cTarget = [&](size_t v) { return CompareRows(ordinalAtV(v), target, parts); };
    if (!descending) {
        return FirstWhere(n, [&](size_t v) { return cTarget(v) >= 0; });
    }
    const size_t last = FirstWhere(n, [&](size_t v) { return cTarget(v) > 0; }) - 1;
    return n - 1 - last;
}

Status RecordsetState::Seek(SeekComparison comparison, const std::vector<const VARIANT*>& keys) {
    QVX_RETURN_IF_ERROR(CheckOpen());
    if (indexName_.empty()) {
        return EngineError(kErrNoCurrentIndex);
    }
    if (keys.empty() || keys.size() > descending_.size()) {
        return Status::Error(kErrInvalidArgument,
                             "Seek needs between one key value and one for each field of the "
                             "current index.");
    }
    std::vector<KeyPart> key(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        QVX_RETURN_IF_ERROR(KeyFromVariant(*keys[i], keyTypes_[i], &key[i]));
    }
    if (stored_) {
        bool found = false;
        const Status st = stored_->Seek(comparison, key, &found);
        noMatch_ = !found;
        TakeStoredPlace();
        return st;
    }
    const std::optional<size_t> found = Search(comparison, key);
    noMatch_ = !found.has_value();
    if (found) {
        SetRow(*found);
    } else {
        at_ = At::kEof;
    }
    return Status::Ok();
}

}  // namespace qvx::dao
