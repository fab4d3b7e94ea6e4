// The values the driver delivers none for (BigInt, Decimal, extended date/time, GUID, Binary:
// the interface describes them as one-byte texts), read from the engine beside the driver: a
// recordset of the same table in the driver's order (the table's own, or its index's), moved on
// with every record the driver delivers. A delivered whole number is compared on each record,
// so that a walk that went another way is an error, never a wrong value.
//
// An attachment field's value is the names of its files, separated by "|" (which no file
// name holds), from the table of the files that the file keeps beside the table.
//
// A lookup or a range read with a lower end starts where a Seek on the key values finds (the
// driver's walk starts there too); should the records ever differ, qvx says so once and shows
// those fields as null from there on, never another record's value. The other multi-valued
// fields stay null, said once on standard error.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "blob_folder.h"
#include "command_line.h"
#include "credentials.h"
#include "driver_library.h"
#include "engine_database.h"
#include "index_read.h"
#include "original_text.h"
#include "record_layout.h"
#include "record_writer.h"

namespace qvx::host {

// One attached file: its name, and its row's bookmark in the table of the files.
struct AttachedFile {
    std::string name;
    std::shared_ptr<SAFEARRAY> bookmark;  // null unless the files are written
};

class EngineColumns {
  public:
    // Where the driver's walk starts: the table's (or index's) first record; the first
    // record of a lookup's key; or the end of a range the index's first key field starts
    // from (its lower end ascending, its upper end descending).
    struct Start {
        const ChosenIndex* index = nullptr;
        std::vector<std::string> key;  // a lookup's values
        bool prefix = false;           // its last value a text prefix
        std::optional<RangeEnd> lower;
        std::optional<RangeEnd> upper;
    };

    // For the first `shown` columns of `layout`: nothing when none needs the engine, or when
    // the engine cannot give them (said on standard error).
    static std::unique_ptr<EngineColumns> Open(const DriverExports& driver, const CommandLine& line,
                                               const Credentials& credentials,
                                               const RecordLayout& layout, size_t shown,
                                               const Start& start);
    EngineColumns(const EngineColumns&) = delete;
    EngineColumns& operator=(const EngineColumns&) = delete;
    ~EngineColumns();

    // Fills the cells of its columns from the engine's current record, after checking it is
    // the delivered one, and moves on; once a record differs, or the engine fails, says so
    // once and leaves them null. With `blobs`, an attachment's files are written there (record
    // `number`) and its cell holds their paths; false, with the reason in *error, when one
    // cannot be decoded or written.
    bool Fill(std::vector<Cell>* cells, const BlobFolder* blobs, uint64_t number,
              std::string* error);
    // Moves on past a delivered record that is not shown.
    void Skip();

  private:
    struct Column {
        size_t cell;
        uint16_t engineType;
        uint16_t fieldNumber;
        ComPtr<Field> field;
        // An attachment's files by the record's key into the table of its files, and that
        // table's rows (open while a read may write the files).
        std::map<long, std::vector<AttachedFile>> files;
        ComPtr<Recordset> fileRows;
        ComPtr<Field> fileData;
    };
    bool WriteFiles(const Column& column, const std::vector<AttachedFile>& files,
                    const BlobFolder& blobs, uint64_t number, Cell* cell, std::string* error);
    EngineColumns() = default;
    bool Seek(const ChosenIndex& index, const std::string& comparison,
              const std::vector<std::string>& values);
    bool SeekStart(const std::string& table, const Start& start);
    void GiveUp(const std::string& why, std::vector<Cell>* cells);

    EngineDatabase database_;
    ComPtr<Recordset> recordset_;
    std::vector<Column> columns_;
    // A delivered whole-number column and its engine field, compared on each record.
    std::optional<size_t> checkCell_;
    ComPtr<Field> checkField_;
    std::unique_ptr<OriginalText> originals_;
    std::vector<std::string> names_;  // of its columns, for the warning
    uint64_t record_ = 0;
    bool given_up_ = false;
};

// Whether qvx reads a field of this engine type from the engine itself.
bool ReadFromEngine(uint16_t engineType);

}  // namespace qvx::host
