// One dBASE or FoxPro table file (.dbf) with its memo file (.dbt, .fpt): the header and field
// descriptors checked when it opens, records read by number, values decoded from a record's
// bytes. Every offset and length comes from the file and is checked before it is used.
//
// Thread safety: reads of the files are serialised inside; a TableFile is shared by its table
// and every cursor on it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/status.h"
#include "base/value.h"
#include "jet/source.h"

namespace qvx::xbase {

enum class Dialect {
    kDbase,         // dBASE III, IV, 5 (and FoxBASE without memo)
    kDbase7,
    kFoxPro,        // FoxPro 2.x, FoxBASE with memo
    kVisualFoxPro,
};

struct FieldDef {
    std::string name;  // as stored (code page bytes, ASCII in practice)
    char type = 0;
    uint32_t offset = 0;  // in the record, the deletion flag at 0
    uint16_t length = 0;
    uint8_t decimals = 0;
    uint8_t flags = 0;
    bool hidden = false;     // the _NullFlags system field
    int nullBit = -1;        // its bit in _NullFlags, -1 none
    int varLengthBit = -1;   // V and Q fields: set when the last byte holds the length
};

class MemoFile;

class TableFile {
  public:
    // Opens the table file at `path`, and its memo file when the header says it has one (a
    // missing memo file is 3024 naming it). Errors: those of Env::OpenFile, 3343 a header or
    // field descriptor that is no dBASE or FoxPro table.
    static Status Open(jet::Env& env, const std::string& path, std::shared_ptr<TableFile>* out);
    ~TableFile();

    Dialect dialect() const { return dialect_; }
    uint8_t version() const { return version_; }
    const std::vector<FieldDef>& fields() const { return fields_; }
    // Records the header counts, deleted ones included.
    uint32_t recordCount() const { return recordCount_; }
    uint16_t recordLength() const { return recordLength_; }
    // Records the file's size holds after the header (fewer than recordCount() when it is cut).
    uint32_t storedRecords() const;
    uint16_t codePage() const { return codePage_; }
    bool hasStructuralIndexFlag() const { return structuralIndex_; }

    // Reads `count` whole records from record `first` into `out` (count * recordLength bytes).
    // 3343 when the file ends before them.
    Status ReadRecords(uint32_t first, uint32_t count, uint8_t* out);
    // Whether a record's bytes are a deleted record.
    static bool IsDeleted(const uint8_t* record) { return record[0] == '*'; }
    // The value of field `field` of the record at `record` (recordLength bytes).
    Status Decode(const FieldDef& field, const uint8_t* record, Value* out);

  private:
    TableFile() = default;
    Status ParseHeader(const std::string& path);
    Status DecodeText(const uint8_t* bytes, size_t length, Value* out) const;
    Status DecodeMemo(const FieldDef& field, const uint8_t* bytes, Value* out);
    bool IsNull(const FieldDef& field, const uint8_t* record) const;

    std::mutex mutex_;
    std::unique_ptr<jet::Source> source_;
    std::unique_ptr<MemoFile> memo_;
    Dialect dialect_ = Dialect::kDbase;
    uint8_t version_ = 0;
    uint32_t recordCount_ = 0;
    uint16_t headerLength_ = 0;
    uint16_t recordLength_ = 0;
    uint16_t codePage_ = 0;
    bool structuralIndex_ = false;
    std::vector<FieldDef> fields_;
    const FieldDef* nullFlags_ = nullptr;
};

}  // namespace qvx::xbase
