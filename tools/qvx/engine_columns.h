// The values the driver delivers none for (BigInt, Decimal, extended date/time, GUID, Binary:
// the interface describes them as one-byte texts), read from the engine beside the driver: a
// recordset of the same table in the driver's order (the table's own, or its index's), moved on
// with every record the driver delivers. A delivered whole number is compared on each record,
// so that a walk that went another way is an error, never a wrong value.
//
// An attachment field's value is the names of its files, separated by "|" (which no file
// name holds), from the table of the files that the file keeps beside the table.
//
// A range read or a lookup starts where the driver's walk starts, which qvx cannot follow:
// there, and for the other multi-valued fields, qvx says once on standard error which fields
// stay empty.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "command_line.h"
#include "credentials.h"
#include "driver_library.h"
#include "engine_database.h"
#include "original_text.h"
#include "record_layout.h"
#include "record_writer.h"

namespace qvx::host {

class EngineColumns {
  public:
    // For the first `shown` columns of `layout`: nothing when none needs the engine, or when
    // the engine cannot give them (said on standard error). `followable` is false for a range
    // read or a lookup.
    static std::unique_ptr<EngineColumns> Open(const DriverExports& driver, const CommandLine& line,
                                               const Credentials& credentials,
                                               const RecordLayout& layout, size_t shown,
                                               bool followable);
    EngineColumns(const EngineColumns&) = delete;
    EngineColumns& operator=(const EngineColumns&) = delete;
    ~EngineColumns();

    // Fills the cells of its columns from the engine's current record, after checking it is
    // the delivered one, and moves on. False, with the reason, when it cannot.
    bool Fill(std::vector<Cell>* cells, std::string* error);

  private:
    struct Column {
        size_t cell;
        uint16_t engineType;
        ComPtr<Field> field;
        // An attachment's file names by the record's key into the table of its files.
        std::map<long, std::string> files;
    };
    EngineColumns() = default;

    EngineDatabase database_;
    ComPtr<Recordset> recordset_;
    std::vector<Column> columns_;
    // A delivered whole-number column and its engine field, compared on each record.
    std::optional<size_t> checkCell_;
    ComPtr<Field> checkField_;
    std::unique_ptr<OriginalText> originals_;
    bool ended_ = false;
};

// Whether qvx reads a field of this engine type from the engine itself.
bool ReadFromEngine(uint16_t engineType);

}  // namespace qvx::host
