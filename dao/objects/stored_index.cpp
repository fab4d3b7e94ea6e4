/*
 * Walks a table in the order of a stored index and answers Seek on it. One cursor runs over the
 * index entries and holds the position; a second one over the rows lets GoTo read the key of a
 * bookmarked record. where_ tells whether the position is on a row or off either end: moves set it
 * through Moved, seeks through Found. Seek goes straight to its place when the key's fields run in
 * one direction and falls back to Scan otherwise. Entries that would satisfy a comparison only
 * because of a null are passed over.
 */
#include "objects/stored_index.h"

#include <algorithm>

#include "objects/ansi_text.h"
#include "qvx/dao.h"

namespace qvx::dao {
namespace {

// No field position can have this value, so it can stand for "none" beside position 0.
constexpr size_t kNone = SIZE_MAX;

// A Seek argument as the backend takes key values: numbers as doubles (exact ones in their
// own kind), text in UTF-16.
Value KeyValue(const KeyPart& part, int16_t type) {
    switch (part.kind) {
        case KeyPart::Kind::kNull:
            return {};
        case KeyPart::Kind::kNumber:
            return part.number;
        case KeyPart::Kind::kExact:
            // Both kinds keep their exact integer in the same member, so the field's type has to
            // tell which one the backend should get.
            if (type == dbCurrency) {
                return Currency{part.exact};
            }
            return BigInt{part.exact};
        case KeyPart::Kind::kText:
            return Utf16FromAnsi(part.text);
        case KeyPart::Kind::kBytes:
            return Binary{part.bytes};
    }
    return {};
}

int CompareParts(const std::vector<KeyPart>& a, const std::vector<KeyPart>& b) {
    // Only the fields both sides have are compared, so a short key equals each entry that begins
    // with it: key (5) against entry (5, 9) gives 0.
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (const int c = CompareKeyParts(a[i], b[i]); c != 0) {
            return c;
        }
    }
    return 0;
}

// The field at which only a null decides how the entry compares with the key, or kNone.
size_t DecidedByNullAt(const std::vector<KeyPart>& entry, const std::vector<KeyPart>& key) {
    // For key (3, 7), entry (3, null) gives 1. Entry (2, null) gives kNone, since the first field
    // already decides. A null in the key itself is compared like other values. The entry must have
    // at least as many parts as the key.
    for (size_t i = 0; i < key.size(); ++i) {
        if (entry[i].kind == KeyPart::Kind::kNull && key[i].kind != KeyPart::Kind::kNull) {
            return i;
        }
        if (CompareKeyParts(entry[i], key[i]) != 0) {
            return kNone;
        }
    }
    return kNone;
}

}  // namespace

Status StoredIndexOrder::Open(const Table& table, size_t index,
                              std::unique_ptr<StoredIndexOrder>* out) {
    out->reset();
    std::unique_ptr<IndexCursor> cursor;
    QVX_RETURN_IF_ERROR(table.OpenIndexCursor(index, &cursor));
    // Success with an empty result means there is no cursor for this index, so callers must test
    // the pointer as well as the status.
    if (!cursor) {
        return Status::Ok();
    }
    std::unique_ptr<Cursor> rows;
    QVX_RETURN_IF_ERROR(table.OpenCursor(&rows));
    std::unique_ptr<StoredIndexOrder> order(new StoredIndexOrder(
        std::move(cursor), std::move(rows), table.Schema(), table.Schema().indexes[index]));
    // Moves onto the first entry and, by whether it lands on one, tells if the index is empty.
    QVX_RETURN_IF_ERROR(order->First());
    order->empty_ = order->where_ != Where::kRow;
    *out = std::move(order);
    return Status::Ok();
}

StoredIndexOrder::StoredIndexOrder(std::unique_ptr<IndexCursor> index, std::unique_ptr<Cursor> rows,
                                   const TableSchema& schema, const IndexSchema& definition)
    : index_(std::move(index)), rows_(std::move(rows)) {
    for (const IndexFieldSchema& field : definition.fields) {
        fields_.push_back(field.field);
        descending_.push_back(field.descending);
        // A field number outside the schema gets type 0 instead of a read past the end. The three
        // vectors stay parallel, one element for each index field.
        types_.push_back(field.field < schema.fields.size() ? schema.fields[field.field].type : 0);
    }
}

Status StoredIndexOrder::Moved(const Status& st, bool onRow, Where offEnd,
                               const std::vector<uint8_t>& before) {
    if (st.ok()) {
        where_ = onRow ? Where::kRow : offEnd;
        return st;
    }
    // The cursor lost its place: back onto the record that was current, if it can be found.
    where_ = Where::kBof;
    // First and Last pass no bookmark, so after their failure the position stays before the first
    // record. Otherwise GoTo sets where_ back to the row if it finds it. The caller gets the first
    // error either way, so GoTo's own result is dropped.
    if (!before.empty()) {
        (void)GoTo(before);
    }
    return st;
}

Status StoredIndexOrder::First() {
    // Reset leaves the cursor before the first entry, so the Next that follows lands on it. On an
    // empty index the position becomes kEof, whereas Last gives kBof.
    index_->Reset();
    bool onRow = false;
    const Status st = index_->Next(&onRow);
    return Moved(st, onRow, Where::kEof, {});
}

Status StoredIndexOrder::Last() {
    index_->ToEnd();
    bool onRow = false;
    const Status st = index_->Previous(&onRow);
    return Moved(st, onRow, Where::kBof, {});
}

Status StoredIndexOrder::Next() {
    if (where_ == Where::kBof) {
        return First();
    }
    // Taken before the move, because a failed move may leave the cursor without a place to read it
    // from.
    const std::vector<uint8_t> before = Bookmark();
    bool onRow = false;
    const Status st = index_->Next(&onRow);
    return Moved(st, onRow, Where::kEof, before);
}

Status StoredIndexOrder::Previous() {
    // Stepping back from past the end means the last entry; Next does the same from the other end
    // with First.
    if (where_ == Where::kEof) {
        return Last();
    }
    const std::vector<uint8_t> before = Bookmark();
    bool onRow = false;
    const Status st = index_->Previous(&onRow);
    return Moved(st, onRow, Where::kBof, before);
}

Status StoredIndexOrder::Move(int64_t rows) {
    // The sign of rows lets only one of the two loops run. Each stops on leaving the rows: with
    // two entries after the current one, Move(5) makes three steps and ends at kEof with success.
    // Off a row, nothing moves.
    for (int64_t i = 0; i < rows && where_ == Where::kRow; ++i) {
        QVX_RETURN_IF_ERROR(Next());
    }
    for (int64_t i = 0; i > rows && where_ == Where::kRow; --i) {
        QVX_RETURN_IF_ERROR(Previous());
    }
    return Status::Ok();
}

Status StoredIndexOrder::GoTo(const std::vector<uint8_t>& bookmark) {
    // The index is searched by key, not by bookmark, so the key values are first read from the
    // record itself.
    QVX_RETURN_IF_ERROR(rows_->Seek(bookmark));
    std::vector<Value> key(fields_.size());
    for (size_t i = 0; i < fields_.size(); ++i) {
        QVX_RETURN_IF_ERROR(rows_->Read(fields_[i], &key[i]));
    }
    // The row is among the entries with its key; they lie together.
    bool onRow = false;
    QVX_RETURN_IF_ERROR(index_->Seek(key, false, &onRow));
    // Duplicates share a key, so the bookmarks are compared one by one until the key changes. The
    // cost grows with the number of duplicates.
    while (onRow) {
        if (index_->Bookmark() == bookmark) {
            where_ = Where::kRow;
            return Status::Ok();
        }
        bool equal = false;
        QVX_RETURN_IF_ERROR(index_->Matches(key, &equal));
        if (!equal) {
            break;
        }
        QVX_RETURN_IF_ERROR(index_->Next(&onRow));
    }
    where_ = Where::kBof;
    return Status::Error(kErrInvalidBookmark, "The bookmark's record is not in the current index.");
}

// Reads the entry under the index cursor, so the cursor must be on one.
Status StoredIndexOrder::Leading(size_t count, std::vector<KeyPart>* out) {
    out->resize(count);
    for (size_t i = 0; i < count; ++i) {
        Value value;
        QVX_RETURN_IF_ERROR(index_->Read(fields_[i], &value));
        (*out)[i] = KeyFromValue(value);
    }
    return Status::Ok();
}

// count may be less than the key's length: PassNulls asks only for the fields before a null.
std::vector<Value> StoredIndexOrder::Values(const std::vector<KeyPart>& key, size_t count) const {
    std::vector<Value> out;
    for (size_t i = 0; i < count; ++i) {
        out.push_back(KeyValue(key[i], types_[i]));
    }
    return out;
}

Status StoredIndexOrder::PassNulls(const std::vector<KeyPart>& key, bool forward, bool* onRow) {
    std::vector<KeyPart> entry;
    // One jump may land on another null further left. In an ascending index with key (3, 1, 5),
    // entry (3, 1, null) is passed by leaving the group (3, 1). That may reach (3, null, 8), which
    // is passed by leaving the group (3). An entry starting with 2 then ends the loop, as its
    // first field decides.
    while (*onRow) {
        QVX_RETURN_IF_ERROR(Leading(key.size(), &entry));
        const size_t at = DecidedByNullAt(entry, key);
        if (at == kNone) {
            return Status::Ok();
        }
        // Nulls lie together at one end of the entries that share the fields before them: past
        // all of them in one seek. A null in the first field leaves nothing beyond.
        if (at == 0) {
            *onRow = false;
            return Status::Ok();
        }
        const std::vector<Value> group = Values(key, at);
        // Going forward, the strict seek lands beyond the group. Going backward, the seek lands on
        // the group's first entry and the Previous below steps out of it.
        QVX_RETURN_IF_ERROR(index_->Seek(group, forward, onRow));
        if (!forward) {
            QVX_RETURN_IF_ERROR(index_->Previous(onRow));
        }
    }
    return Status::Ok();
}

// Several records may share the key that a backward step reached last. This goes to the first of
// them in index order, comparing only the leading count fields.
Status StoredIndexOrder::FirstOfEquals(size_t count, bool* found) {
    std::vector<Value> key(count);
    for (size_t i = 0; i < count; ++i) {
        QVX_RETURN_IF_ERROR(index_->Read(fields_[i], &key[i]));
    }
    bool onRow = false;
    QVX_RETURN_IF_ERROR(index_->Seek(key, false, &onRow));
    return Found(onRow, found);
}

Status StoredIndexOrder::Found(bool onRow, bool* found) {
    *found = onRow;
    where_ = onRow ? Where::kRow : Where::kEof;
    return Status::Ok();
}

Status StoredIndexOrder::Seek(SeekComparison comparison, const std::vector<KeyPart>& key,
                              bool* found) {
    *found = false;
    // Set first, so that an error return before a position is found leaves no current record.
    where_ = Where::kEof;
    const size_t n = key.size();
    // Only the fields the key covers matter: an index running up, up, down still takes the direct
    // way for a key of two fields.
    if (!std::all_of(descending_.begin(), descending_.begin() + static_cast<ptrdiff_t>(n),
                     [&](bool d) { return d == descending_[0]; })) {
        return Scan(comparison, key, found);
    }
    const bool descending = descending_[0];
    const std::vector<Value> values = Values(key, n);
    bool onRow = false;
    switch (comparison) {
        case SeekComparison::kEqual: {
            // The seek lands on the first entry not before the key, which may be a later one, so
            // Matches has to confirm it.
            QVX_RETURN_IF_ERROR(index_->Seek(values, false, &onRow));
            bool equal = false;
            if (onRow) {
                QVX_RETURN_IF_ERROR(index_->Matches(values, &equal));
            }
            return Found(onRow && equal, found);
        }
        case SeekComparison::kGreaterOrEqual:
        case SeekComparison::kGreater: {
            const bool strict = comparison == SeekComparison::kGreater;
            if (!descending) {
                // With entries 10, 20, 20, 30 and key 20, the plain seek stops at the first 20 and
                // the strict one at 30.
                QVX_RETURN_IF_ERROR(index_->Seek(values, strict, &onRow));
                return Found(onRow, found);
            }
            // Descending: the smallest key above the key is the last entry before it.
            QVX_RETURN_IF_ERROR(index_->Seek(values, !strict, &onRow));
            // With entries 30, 20, 20, 10 and key 20, "greater or equal" seeks to 10, steps back
            // to the second 20, and FirstOfEquals then goes to the first. "Greater" seeks to the
            // first 20 and steps back to 30. Previous must also work when the seek ran off the
            // end, since the wanted entry is then the last one.
            QVX_RETURN_IF_ERROR(index_->Previous(&onRow));
            if (!onRow) {
                return Found(false, found);
            }
            return FirstOfEquals(n, found);
        }
        case SeekComparison::kLessOrEqual:
        case SeekComparison::kLess: {
            const bool strict = comparison == SeekComparison::kLess;
            if (descending) {
                QVX_RETURN_IF_ERROR(index_->Seek(values, strict, &onRow));
                // Nulls follow the values here, so the way past them is forward.
                QVX_RETURN_IF_ERROR(PassNulls(key, true, &onRow));
                return Found(onRow, found);
            }
            // Ascending: the largest key below the key is the last entry before it.
            QVX_RETURN_IF_ERROR(index_->Seek(values, !strict, &onRow));
            QVX_RETURN_IF_ERROR(index_->Previous(&onRow));
            // Has to come before FirstOfEquals, which would otherwise settle on an entry whose
            // null made it look smaller than the key.
            QVX_RETURN_IF_ERROR(PassNulls(key, false, &onRow));
            if (!onRow) {
                return Found(false, found);
            }
            return FirstOfEquals(n, found);
        }
    }
    return Found(false, found);
}

// Fields of mixed directions: value order is not the index's, so every entry is looked at, as
// the object model's own order does.
Status StoredIndexOrder::Scan(SeekComparison comparison, const std::vector<KeyPart>& key,
                              bool* found) {
    // The nearest key below is the largest that fits, and the nearest above is the smallest. For
    // kEqual the choice has no effect, since the fitting entries all compare equal.
    const bool wantsLargest =
        comparison == SeekComparison::kLessOrEqual || comparison == SeekComparison::kLess;
    std::vector<KeyPart> entry, best;
    std::vector<uint8_t> bestRow;
    index_->Reset();
    bool onRow = false;
    for (;;) {
        QVX_RETURN_IF_ERROR(index_->Next(&onRow));
        if (!onRow) {
            break;
        }
        QVX_RETURN_IF_ERROR(Leading(key.size(), &entry));
        // Entries that fit only through a null are left out, as PassNulls does on the direct way.
        if (!Satisfies(comparison, CompareParts(entry, key)) ||
            DecidedByNullAt(entry, key) != kNone) {
            continue;
        }
        const int c = bestRow.empty() ? 0 : CompareParts(entry, best);
        // An equal entry does not replace the best one, so the first of several duplicates in
        // index order wins, as with FirstOfEquals. An empty bestRow means nothing has fitted yet.
        if (bestRow.empty() || (wantsLargest && c > 0) || (!wantsLargest && c < 0)) {
            best = entry;
            bestRow = index_->Bookmark();
        }
    }
    if (bestRow.empty()) {
        return Found(false, found);
    }
    // The loop ran the cursor off the end, so it has to be brought back to the chosen entry.
    QVX_RETURN_IF_ERROR(GoTo(bestRow));
    return Found(true, found);
}

}  // namespace qvx::dao
