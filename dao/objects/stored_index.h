// A table-type recordset's current index when the backend stores that index (an Access file's
// B-tree): the recordset's moves, Seek and bookmarks go through the backend's index cursor, so
// setting the index reads no rows, a seek costs a few page reads whatever the table's size, and
// what the recordset holds does not grow with the rows.
//
// Seek finds what the object model's own order finds over the same rows (recordset_state.h):
// "=" a record with the key, ">=" and ">" the smallest key above (or at) it, "<=" and "<" the
// largest below (or at) it, of equal keys the first in the index's order, and no record whose
// comparison only a null decides. Over keys whose fields run in one direction that is a seek
// and at most a step back and a second seek; over fields of mixed directions, whose value
// order is not the index's, it is a walk of the whole index.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "backend/backend.h"
#include "objects/key_compare.h"

namespace qvx::dao {

class StoredIndexOrder {
  public:
    enum class Where { kBof, kRow, kEof };

    // The order of index `index` of `table`, its first record current; *out stays null when
    // the backend does not store that index.
    static Status Open(const Table& table, size_t index, std::unique_ptr<StoredIndexOrder>* out);

    Where where() const { return where_; }
    // Whether the index holds no records (BOF and EOF both true).
    bool empty() const { return empty_; }

    // Moves as DAO's: onto the first or last record, the next or previous one (off either end
    // to EOF or BOF), `rows` records on or back. A failed move keeps the current record where
    // it can be found again.
    Status First();
    Status Last();
    Status Next();
    Status Previous();
    Status Move(int64_t rows);
    // Key values of the index's leading fields; *found false leaves no current record (EOF).
    Status Seek(SeekComparison comparison, const std::vector<KeyPart>& key, bool* found);
    // Onto the row of a backend bookmark (3159 when the index holds no such row).
    Status GoTo(const std::vector<uint8_t>& bookmark);

    // The current record's backend bookmark and field values (on a record).
    std::vector<uint8_t> Bookmark() const { return index_->Bookmark(); }
    Status Read(size_t field, Value* out) { return index_->Read(field, out); }
    Status HasValue(size_t field, bool* has) { return index_->HasValue(field, has); }

  private:
    StoredIndexOrder(std::unique_ptr<IndexCursor> index, std::unique_ptr<Cursor> rows,
                     const TableSchema& schema, const IndexSchema& definition);

    // Applies a move's outcome: on a row, off an end, or back onto the record current before a
    // failure.
    Status Moved(const Status& st, bool onRow, Where offEnd, const std::vector<uint8_t>& before);
    Status Leading(size_t count, std::vector<KeyPart>* out);
    std::vector<Value> Values(const std::vector<KeyPart>& key, size_t count) const;
    // Past entries whose comparison with the key only a null decides, going forward or back.
    Status PassNulls(const std::vector<KeyPart>& key, bool forward, bool* onRow);
    // From a record with the key found to the first in the index's order with that key.
    Status FirstOfEquals(size_t count, bool* found);
    Status Scan(SeekComparison comparison, const std::vector<KeyPart>& key, bool* found);
    Status Found(bool onRow, bool* found);

    std::unique_ptr<IndexCursor> index_;
    std::unique_ptr<Cursor> rows_;  // a row's key by its bookmark (GoTo)
    std::vector<size_t> fields_;    // key fields, in key order
    std::vector<bool> descending_;
    std::vector<int16_t> types_;  // DAO type of each key field
    Where where_ = Where::kBof;
    bool empty_ = true;
};

}  // namespace qvx::dao
