#include "jet/fuzz/read_input.h"

#include <bit>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "jet/database.h"

namespace qvx::jet::fuzz {
namespace {

uint64_t PayloadBytes(const Value& v) {
    if (const auto* s = std::get_if<std::u16string>(&v))
        return s->size() * sizeof(char16_t);
    if (const auto* b = std::get_if<Binary>(&v))
        return b->bytes.size();
    return 0;
}

class Walk {
  public:
    Walk(const WalkLimits& limits, WalkReport* report) : limits_(limits), report_(*report) {}

    void Run(std::vector<uint8_t> image) {
        OpenOptions options;
        options.password = kPassword;
        options.cachePages = 8;  // pages are evicted and read again during the walk too
        // The standard scheme's fixed rounds, and no more: a mutated spin count must not
        // make one input take seconds.
        options.maxSpinCount = format::kStandardSpinCount;
        std::unique_ptr<Database> db;
        if (!Note(Database::OpenImage(std::move(image), options, &db)))
            return;
        for (const TableEntry& entry : db->catalog().tables) {
            if (!Step())
                return;
            std::vector<PropertyBlock> blocks;
            Note(db->ReadProperties(entry.name, &blocks));
            report_.propertyBlocks += blocks.size();
            // Each value as the engine decodes it for the Properties collections.
            for (const PropertyBlock& block : blocks) {
                for (const Property& property : block.properties) {
                    Value value;
                    Note(db->DecodeProperty(property, &value));
                }
            }
            if (entry.kind == TableKind::kLinked || entry.kind == TableKind::kLinkedOdbc)
                continue;
            if (!Step())
                return;
            std::shared_ptr<Table> table;
            if (!Note(db->OpenTable(entry.name, &table)))
                continue;
            ++report_.tables;
            if (!ReadRows(*table) || !ReadIndexes(*table))
                return;
        }
    }

  private:
    // False when a limit ends the walk.
    bool Step() {
        if (report_.steps >= limits_.steps) {
            report_.stopped = true;
            return false;
        }
        ++report_.steps;
        return true;
    }
    bool Note(const Status& st) {
        if (!st.ok() && report_.first.ok())
            report_.first = st;
        return st.ok();
    }
    bool Mismatch(const Table& table, size_t row, size_t column, const std::string& what) {
        std::string name;
        for (char16_t c : table.name()) name += c < 0x80 ? static_cast<char>(c) : '?';
        report_.mismatch = "table " + name + ", row " + std::to_string(row) + ", column " +
                           std::to_string(column) + ": " + what;
        return false;
    }
    // False when the bytes handed out pass their limit.
    bool Spend(const Value& v) {
        report_.valueBytes += PayloadBytes(v);
        if (report_.valueBytes > limits_.valueBytes) {
            report_.stopped = true;
            return false;
        }
        return true;
    }
    bool Count(const ColumnInfo& column, const Value& v) {
        ++report_.values;
        if ((column.daoType == dbMemo || column.daoType == dbLongBinary) && PayloadBytes(v) > 0)
            ++report_.longValues;
        return Spend(v);
    }

    // Every row of `table`, read, then read again after a seek to its bookmark; no row is
    // delivered twice, so the walk never gives more rows than the table's pages hold.
    // False when the walk must end (a limit, a mismatch).
    bool ReadRows(const Table& table) {
        const std::vector<ColumnInfo>& columns = table.schema().columns;
        auto cursor = table.OpenCursor();
        rowsOfTable_.clear();
        std::vector<Value> values(columns.size());
        std::vector<int32_t> codes(columns.size());
        for (size_t row = 0;; ++row) {
            if (!Step())
                return false;
            bool on = false;
            if (!Note(cursor->Next(&on)))
                continue;  // a damaged row; the cursor is past it
            if (!on)
                return true;
            ++report_.rows;
            const Bookmark at = cursor->bookmark();
            if (!rowsOfTable_.insert({at.page, at.row}).second)
                return Mismatch(table, row, 0, "its row is delivered a second time");
            for (size_t i = 0; i < columns.size(); ++i) {
                if (!Step())
                    return false;
                const Status st = cursor->Read(i, &values[i]);
                codes[i] = st.number();
                if (Note(st) && !Count(columns[i], values[i]))
                    return false;
            }
            if (!Step())
                return false;
            const Status back = cursor->Seek(cursor->bookmark());
            if (!back.ok())
                return Mismatch(
                    table, row, 0,
                    "its bookmark gives " + std::to_string(back.number()) + " " + back.message());
            for (size_t i = 0; i < columns.size(); ++i) {
                if (!Step())
                    return false;
                Value again;
                const Status st = cursor->Read(i, &again);
                if (st.number() != codes[i])
                    return Mismatch(table, row, i,
                                    "read " + std::to_string(codes[i]) + " first, then " +
                                        std::to_string(st.number()) + " " + st.message());
                if (st.ok() && !SameBits(again, values[i]))
                    return Mismatch(table, row, i, "another value the second time");
                // Presence is told from less than the value: whatever reads, tells, and alike.
                bool has = false;
                const Status told = cursor->HasValue(i, &has);
                if (st.ok() && (!told.ok() || has == IsNull(again)))
                    return Mismatch(table, row, i, "its presence is told otherwise");
                if (st.ok() && !Spend(again))
                    return false;
            }
        }
    }

    // Every index tree of `table`: forward with a seek for each entry's key, then back. An
    // entry delivered is a row the table's walk delivered: an index never makes up a record.
    // False when a limit ends the walk.
    bool ReadIndexes(const Table& table) {
        for (size_t i = 0; i < table.schema().indexes.size(); ++i) {
            if (!table.HasIndexTree(i))
                continue;
            if (!Step())
                return false;
            std::unique_ptr<IndexCursor> index, seek;
            if (!Note(table.OpenIndex(i, &index)) || !Note(table.OpenIndex(i, &seek)))
                continue;
            ++report_.indexes;
            const std::vector<IndexColumnInfo>& keyColumns = table.schema().indexes[i].columns;
            std::vector<Value> key(keyColumns.size());
            for (;;) {
                if (!Step())
                    return false;
                bool on = false;
                if (!Note(index->Next(&on)) || !on)
                    break;  // a damaged tree ends its walk
                ++report_.indexEntries;
                if (!IsRowOfTable(index->bookmark()))
                    return Mismatch(table, report_.indexEntries, 0,
                                    "an index delivers a row the table's walk does not have");
                bool read = true;
                for (size_t k = 0; k < keyColumns.size() && read; ++k) {
                    if (!Step())
                        return false;
                    read = Note(index->Read(keyColumns[k].column, &key[k]));
                    if (read && !Spend(key[k]))
                        return false;
                }
                if (!read || !Step())
                    continue;
                bool found = false, equal = false;
                if (Note(seek->SeekKey(key, false, &found)) && found &&
                    !IsRowOfTable(seek->bookmark()))
                    return Mismatch(table, report_.indexEntries, 0,
                                    "a seek lands on a row the table's walk does not have");
                if (found && Note(seek->Matches(key, &equal)))
                    ++report_.seeks;
            }
            index->ToEnd();
            for (;;) {
                if (!Step())
                    return false;
                bool on = false;
                if (!Note(index->Previous(&on)) || !on)
                    break;
                if (!IsRowOfTable(index->bookmark()))
                    return Mismatch(table, report_.indexEntries, 0,
                                    "an index walked back delivers a row the table's walk does "
                                    "not have");
            }
        }
        return true;
    }

    bool IsRowOfTable(const Bookmark& at) const {
        return rowsOfTable_.count({at.page, at.row}) != 0;
    }

    const WalkLimits& limits_;
    WalkReport& report_;
    std::set<std::pair<uint32_t, uint16_t>> rowsOfTable_;  // the rows ReadRows delivered
};

}  // namespace

WalkReport ReadInput(const uint8_t* data, size_t size, const WalkLimits& limits) {
    WalkReport report;
    Walk(limits, &report)
        .Run(size ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>());
    return report;
}

bool IsInputOutcome(const Status& status) {
    switch (status.number()) {
        case 0:
        case kErrUnrecognizedFormat:
        case kErrPasswordInvalid:
        case kErrNotSupported:
            return true;
        default:
            return false;
    }
}

}  // namespace qvx::jet::fuzz
