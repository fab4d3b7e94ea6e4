// A cursor over one index of a table in the index's stored order: the B-tree Access keeps in
// the file, walked along its leaf pages (forward and back) and searched from its root. Each
// entry stands for a row of the table; the cursor reads that row's values like a table cursor.
//
// Damage is 3343, never a loop or unbounded work: a descent that meets a page twice or goes
// deeper than the file has pages, leaf pages whose entries do not follow each other in order
// (which is what a cycle in the leaf chain comes to), runs of empty leaf pages longer than the
// file, and entries that name a row outside the table all stop with it. An entry whose row the
// table does not have (a damaged or lost data page) is 3343 from the move that lands on it, so
// no entry is ever delivered without its row.
//
// Memory: the cursor holds one parsed leaf page, a copy of the current key and the table cursor
// of the rows (at most two pages); pages come through the database's page cache. Nothing grows
// with the rows walked. One thread at a time per cursor.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "base/status.h"
#include "base/value.h"
#include "jet/cursor.h"
#include "jet/format/bytes.h"
#include "jet/index_key.h"
#include "jet/index_page.h"
#include "jet/schema.h"
#include "jet/table_def.h"

namespace qvx::jet {

struct DatabaseCore;

class IndexCursor {
  public:
    // `index` is a logical index of `def` whose tree has a root page inside the file;
    // `tableName` names the table in messages of damage.
    IndexCursor(std::shared_ptr<DatabaseCore> core, std::shared_ptr<const TableDef> def,
                std::shared_ptr<const std::vector<uint32_t>> pages, size_t index,
                std::u16string tableName = {});
    IndexCursor(const IndexCursor&) = delete;
    IndexCursor& operator=(const IndexCursor&) = delete;

    const TableSchema& schema() const { return def_->schema; }
    const IndexInfo& index() const { return def_->schema.indexes[index_]; }

    // Before the first entry; Next then gives the first.
    void Reset();
    // After the last entry; Previous then gives the last.
    void ToEnd();
    // The next (previous) entry in the index's order. `*onEntry` false: past the last (before the
    // first) entry, where the cursor then stays. From before the first entry Previous stays
    // there, and so does Next from after the last. An error leaves the cursor off any entry
    // (before the first), so a caller may start again.
    Status Next(bool* onEntry);
    Status Previous(bool* onEntry);
    // Onto the first entry whose key bytes are at or after `key`, descending the tree from its
    // root. `*onEntry` false: every entry is before the key (the cursor is then after the last).
    Status Seek(format::Bytes key, bool* onEntry);

    // Onto the first entry whose leading columns (as many as `key` has values) come at or after
    // `key` in the index's order, or after it with `after`. Key values are taken in their
    // columns' types (index_key.h). A key that cannot be encoded whole (a text character our
    // tables lack) is sought by its encoded start, and the entries sharing that start are then
    // compared with it by value, a row read each: that walk is what such a seek costs more.
    Status SeekKey(const std::vector<Value>& key, bool after, bool* onEntry);
    // Whether the current entry's leading columns equal `key` (false off an entry).
    Status Matches(const std::vector<Value>& key, bool* equal);
    // Rows read to compare by value since the last SeekKey (0 when its key was encoded whole).
    uint64_t rowsCompared() const { return rowsCompared_; }
    // How keys of this index are encoded.
    Status KeyColumns(const std::vector<KeyColumn>** out);

    bool onEntry() const { return where_ == Where::kEntry; }
    // The current entry's key bytes and row (valid on an entry).
    const std::vector<uint8_t>& key() const { return key_; }
    Bookmark bookmark() const { return row_; }
    // Column `column` (index into schema().columns) of the current entry's row. 3021 off an
    // entry.
    Status Read(size_t column, Value* out);
    // Whether that column has a value, as Cursor::HasValue tells.
    Status HasValue(size_t column, bool* has);

  private:
    enum class Where { kBeforeFirst, kEntry, kAfterLast };
    enum class Descent { kFirst, kLast, kKey };

    Status LoadPage(uint32_t number, IndexPage* out) const;
    // Page `number` on the way down: a kept node, or parsed into `scratch`.
    Status VisitPage(uint32_t number, IndexPage* scratch, const IndexPage** page);
    // From the root down to a leaf: the leftmost, the rightmost, or the one holding the first
    // entry at or after `key`; *slot is where in that leaf the position is.
    Status Descend(Descent mode, format::Bytes key, size_t* slot);
    // Onto the leaf after (before) the current one, checking that its entries follow the last
    // ones seen. *moved false: there is none.
    Status StepLeaf(bool forward, bool* moved);
    void RememberBound(bool forward);
    Status Settle(Status st, bool* onEntry);
    Status TakeEntry(size_t slot, bool* onEntry);
    // Onto the entry at `slot` of the current leaf going forward (before it, going back), or
    // the first one beyond on the leaves that follow; forward with `key`, at or after the key.
    Status Land(bool forward, size_t slot, const format::Bytes* key, bool* onEntry);
    Status SeekPast(const std::vector<uint8_t>& prefix, bool* onEntry);
    // `key` encoded for this index (kept until the next key differs).
    Status Encoded(const std::vector<Value>& key, const EncodedKey** out);
    // Back onto the entry of `key` and `row`, found before.
    Status SeekEntry(const std::vector<uint8_t>& key, const Bookmark& row, bool* onEntry);
    // Compares the current row's columns from `first` on with the key's, in index order.
    Status CompareRow(const std::vector<Value>& key, size_t first, int* out);

    std::shared_ptr<DatabaseCore> core_;
    std::shared_ptr<const TableDef> def_;
    std::shared_ptr<const std::vector<uint32_t>> pages_;  // the table's pages, ascending
    size_t index_;
    uint32_t root_;

    // The tree's node pages as parsed on their first visit: every Seek descends through the
    // same few, and parsing a page is most of a Seek's cost. At most kKeptNodes of them.
    static constexpr size_t kKeptNodes = 64;
    std::unordered_map<uint32_t, IndexPage> nodes_;
    // Leaves a Seek landed on, parsed once: seeks made one for each row of another table (a
    // join) land on the same leaves again and again. At most kKeptLeaves of them; the walks
    // from leaf to leaf keep none.
    static constexpr size_t kKeptLeaves = 128;
    std::unordered_map<uint32_t, IndexPage> leaves_;

    Where where_ = Where::kBeforeFirst;
    // The current leaf: a kept one, or ownLeaf_ (reached by a walk or not kept).
    const IndexPage* leaf_ = &ownLeaf_;
    IndexPage ownLeaf_;
    size_t slot_ = 0;
    // The entry a step to another leaf must go beyond: the edge of the last leaf with entries.
    std::vector<uint8_t> boundKey_;
    Bookmark boundRow_;
    bool haveBound_ = false;

    // The pages of the last descent, reused so that a seek allocates nothing.
    std::vector<uint32_t> descentPath_;
    // The last key encoded and its encoding: a join seeks a key, then asks whether the entry
    // it landed on matches the same key.
    std::vector<Value> lastKey_;
    EncodedKey lastEncoded_;
    bool lastKeyValid_ = false;

    std::vector<KeyColumn> keyColumns_;
    bool keyColumnsKnown_ = false;
    uint64_t rowsCompared_ = 0;

    std::vector<uint8_t> key_;
    Bookmark row_;
    std::unique_ptr<Cursor> rows_;
};

}  // namespace qvx::jet
