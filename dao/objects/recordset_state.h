// A recordset over one backend table: the positions it has seen, the current record, the
// current index of a table-type recordset, Seek, and bookmarks.
//
// Rows are numbered in physical order (ordinals) as the recordset finds them, lazily as it
// moves; a snapshot over rows that may change finds them all when it opens, so its membership is
// fixed then. Setting an index the backend stores hands the positioning to that stored order
// (objects/stored_index.h); any other index reads every row's key and orders the ordinals by it.
// Positions count from 0 in the current order. A recordset's bookmark is its serial number and
// the row's ordinal, or, on a stored index, its serial number, 0xFFFFFFFF and the backend's
// bookmark of the row: valid for this recordset only, whatever the current index.
//
// BOF and EOF as DAO: both true when there are no records; BOF before the first, EOF after the
// last; a Seek that finds nothing leaves no current record, with EOF true.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "objects/error_text.h"
#include "objects/key_compare.h"
#include "objects/states.h"
#include "objects/stored_index.h"

namespace qvx::dao {

class RecordsetState final : public FieldSource {
  public:
    // Opens a recordset on `table`: table-type or snapshot.
    static Status Open(std::shared_ptr<DatabaseState> database, std::shared_ptr<Table> table,
                       bool tableType, std::shared_ptr<RecordsetState>* out);

    RecordsetState(std::shared_ptr<DatabaseState> database, std::shared_ptr<Table> table,
                   std::unique_ptr<Cursor> cursor, bool tableType);

    Status CheckOpen() const;
    bool tableType() const { return tableType_; }
    void Close();

    Status IsBof(bool* bof);
    Status IsEof(bool* eof);
    Status MoveFirst();
    Status MoveLast();
    Status MoveNext();
    Status MovePrevious();
    // `rows` from the record `start` names (null: the current record).
    Status Move(int64_t rows, const std::vector<uint8_t>* start);
    Status Bookmark(std::vector<uint8_t>* out);
    Status GoTo(const std::vector<uint8_t>& bookmark);
    Status RecordCount(int32_t* out);

    const std::string& indexName() const { return indexName_; }  // ANSI; empty: none
    Status SetIndex(std::string_view name);
    static std::optional<SeekComparison> ParseComparison(std::string_view text);
    // keys: the given key values, in key order (at least one).
    Status Seek(SeekComparison comparison, const std::vector<const VARIANT*>& keys);
    bool noMatch() const { return noMatch_; }

    Status Schema(const TableSchema** out) override;
    bool HasRecords() const override { return true; }
    Status Read(size_t field, Value* out) override;
    // Several fields of the current record, as Read and the backend's HasValue give each (the
    // first failure ends the read), the record's checks and positioning done once: reads[k]
    // into values[k] and present[k] as Cursor::ReadFields. The fields are the schema's.
    Status ReadFields(const FieldRead* reads, size_t count, Value* values, bool* present);

  private:
    // Read's checks of the recordset and its current record, and the cursor brought to it.
    Status PrepareRead();
    enum class At { kBof, kRow, kEof };
    static constexpr int64_t kBeforeFirst = -1;
    static constexpr int64_t kBeyondKnown = -2;  // past the rows found so far (or past a bad one)
    static constexpr int64_t kUnknown = -3;
    // In place of an ordinal: the backend's bookmark of the row follows (stored indexes).
    static constexpr uint32_t kStoredBookmark = 0xFFFFFFFF;

    size_t RowCount() const { return found_; }
    std::vector<uint8_t> CheckpointBookmark(size_t checkpoint) const;
    // Finds rows until `count` are known or the table ends.
    Status Populate(size_t count) {
        if (RowCount() >= count || complete_) {
            return Status::Ok();
        }
        return FindRows(count);
    }
    Status FindRows(size_t count);
    Status PopulateAll() { return Populate(SIZE_MAX); }
    Status Exists(size_t position, bool* exists);
    Status IsEmpty(bool* empty);
    size_t OrdinalAt(size_t position) const { return order_.empty() ? position : order_[position]; }
    size_t PositionOf(size_t ordinal) const { return order_.empty() ? ordinal : inverse_[ordinal]; }
    Status CursorTo(size_t ordinal);
    void SetRow(size_t position);
    Status DecodeBookmark(const std::vector<uint8_t>& bookmark, size_t* ordinal) const;

    int CompareRowToKey(size_t ordinal, const std::vector<KeyPart>& key, size_t parts) const;
    int CompareRows(size_t a, size_t b, size_t parts) const;
    // Whether the record compares with the key only by a null standing against a value.
    bool DecidedByNull(size_t ordinal, const std::vector<KeyPart>& key, size_t parts) const;
    std::optional<size_t> Search(SeekComparison comparison, const std::vector<KeyPart>& key);

    std::shared_ptr<DatabaseState> database_;
    std::shared_ptr<Table> table_;
    std::unique_ptr<Cursor> cursor_;
    bool tableType_;
    uint32_t serial_;
    size_t fieldCount_;  // of the schema, which never changes
    bool closed_ = false;

    // The rows found so far, in physical order. Only every kCheckpointEvery-th row's backend
    // bookmark is kept (end to end; checkpointOffsets_ has one more entry): a row is reached
    // by seeking the checkpoint before it and reading on, so what a recordset keeps grows by a
    // few bytes a thousand rows, not with every row. The backends' rows do not change under an
    // open cursor, so reading on finds the same rows again.
    static constexpr size_t kCheckpointEvery = 64;
    size_t found_ = 0;
    std::vector<uint8_t> checkpoints_;
    std::vector<uint32_t> checkpointOffsets_;
    bool complete_ = false;
    int64_t cursorOrdinal_ = kBeforeFirst;

    At at_ = At::kBof;
    size_t position_ = 0;
    size_t visited_ = 0;  // highest position made current, plus one (snapshot RecordCount)

    std::string indexName_;
    std::vector<bool> descending_;            // per key field of the current index
    std::vector<std::vector<KeyPart>> keys_;  // per ordinal: the current index's key
    std::vector<uint32_t> order_;             // position -> ordinal
    std::vector<uint32_t> inverse_;           // ordinal -> position
    std::vector<int16_t> keyTypes_;           // DAO type of each key field
    bool noMatch_ = false;
    // The current index when the backend stores it; then it positions the recordset, and the
    // members above that order rows in memory stay empty.
    std::unique_ptr<StoredIndexOrder> stored_;
    void TakeStoredPlace();
    Status StoredBookmark(std::vector<uint8_t>* out) const;
};

}  // namespace qvx::dao
