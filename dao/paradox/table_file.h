// One Paradox table file (.db): the header and field descriptions checked when it opens, the
// chain of data blocks, records read by block and slot, values decoded from a record's bytes.
// Every offset and length comes from the file and is checked before it is used.
//
// BLOb, memo, OLE and graphic values come from the record or the table's .mb file. An
// encrypted table opens with its password and is unscrambled block by block as it is read
// (cipher.h); only the key is kept, never the password.
//
// Thread safety: reads are serialised inside; a TableFile is shared by its table and cursors.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "base/status.h"
#include "base/value.h"
#include "jet/source.h"

namespace qvx::paradox {

struct FieldDef {
    std::string name;
    uint8_t type = 0;
    uint8_t size = 0;      // bytes in the record
    uint8_t decimals = 0;  // BCD: digits after the point
    uint32_t offset = 0;   // in the record
};

// Where a record is: its block and its slot there.
struct RecordPlace {
    uint16_t block = 0;
    uint16_t slot = 0;
};

class TableFile {
  public:
    // `password`: the table's, for an encrypted one (null or empty: none given). Errors: those
    // of Env::OpenFile; 3343 a header that is no Paradox table; 3031 an encrypted table whose
    // password was not given or is not its own.
    static Status Open(jet::Env& env, const std::string& path, const std::u16string* password,
                       std::shared_ptr<TableFile>* out);

    // The fields of a composite secondary index file (.XGn, a header like a table's), as
    // numbers of the table's fields (0-based) in the index's order, and the index's name.
    // `tableFields` and `tablePrimaryKeyFields` are the table's. 3343 when the file is no such
    // index of this table.
    struct CompositeIndex {
        std::string name;
        std::vector<size_t> fields;
    };
    static Status ReadCompositeIndex(jet::Env& env, const std::string& path, size_t tableFields,
                                     size_t tablePrimaryKeyFields, CompositeIndex* out);

    const std::vector<FieldDef>& fields() const { return fields_; }
    uint32_t recordCount() const { return recordCount_; }
    uint16_t recordSize() const { return recordSize_; }
    uint16_t firstBlock() const { return firstBlock_; }
    uint16_t primaryKeyFields() const { return primaryKeyFields_; }

    // The records of block `block` (1-based): their bytes, one after the other, and the next
    // block (0 at the chain's end). 3343 for a block outside the file or one whose records
    // overrun it.
    Status ReadBlock(uint16_t block, std::vector<uint8_t>* records, uint16_t* next);
    Status Decode(const FieldDef& field, const uint8_t* record, Value* out);

  private:
    TableFile() = default;
    // `index`: the file is a composite secondary index, whose header is a table's with more
    // after its field names (kept in *rest).
    Status ParseHeader(const std::string& path, bool index, std::vector<uint8_t>* rest);
    Status CheckPassword(const std::u16string* password) const;
    // Bytes of the .mb file, unscrambled when the table is encrypted; the caller holds mutex_.
    Status ReadBlobBytes(uint64_t offset, std::span<uint8_t> out);
    Status DecodeBlob(const FieldDef& field, const uint8_t* bytes, Value* out);
    Status ReadBlob(uint32_t offset, uint32_t length, std::vector<uint8_t>* out);
    Status DecodeText(const uint8_t* bytes, size_t length, Value* out) const;

    std::mutex mutex_;
    std::unique_ptr<jet::Source> source_;
    std::unique_ptr<jet::Source> blob_;  // the .mb file, when there is one
    std::string blobPath_;               // where it was looked for, for the error
    uint16_t recordSize_ = 0;
    uint16_t headerSize_ = 0;
    uint32_t blockSize_ = 0;
    uint32_t recordCount_ = 0;
    uint16_t firstBlock_ = 0;
    uint16_t primaryKeyFields_ = 0;
    uint16_t codePage_ = 0;
    uint32_t key_ = 0;  // the encryption key from the header; 0 none
    std::vector<FieldDef> fields_;
};

}  // namespace qvx::paradox
