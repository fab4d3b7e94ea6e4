// The records of a read as qvx shows them: the two record buffers (and their null flags) that
// the driver fills for each record, and each delivered record decoded into cells, its memo and
// OLE contents fetched through their memo references, and written by the command line's
// writer. Used by qvx read and qvx lookup alike.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "blob_folder.h"
#include "command_line.h"
#include "driver_library.h"
#include "engine_columns.h"
#include "original_text.h"
#include "record_layout.h"
#include "record_writer.h"

namespace qvx::host {

class RecordOutput {
  public:
    // Shows the first `shownColumns` columns of `layout` (the others are read for qvx's own
    // use); `blobs` may be null. Borrows everything; `what` names the table in error lines.
    RecordOutput(const DriverExports& driver, DataFile* dataFile, const RecordLayout& layout,
                 size_t shownColumns, const CommandLine& line, const BlobFolder* blobs,
                 std::string what);
    RecordOutput(const RecordOutput&) = delete;
    RecordOutput& operator=(const RecordOutput&) = delete;

    // The buffers the driver fills, each at least one byte or flag long.
    uint8_t* record() { return record_.data(); }
    uint16_t* recordNulls() { return recordNulls_.data(); }
    uint8_t* engineRecord() { return engineRecord_.data(); }
    uint16_t* engineNulls() { return engineNulls_.data(); }
    uint16_t* engineRecordNulls() { return engineNulls_.data(); }

    // Decodes the record in the buffers and writes it as record number `number` (from 1):
    // kExitSuccess, or the exit status after an error line.
    int Write(uint64_t number);
    // The columns the engine gives beside the driver; may be null.
    void UseEngineColumns(std::unique_ptr<EngineColumns> columns) {
        engineColumns_ = std::move(columns);
    }
    // Passes over a delivered record that is not written.
    void Skip() {
        originals_.Mark();
        if (engineColumns_) {
            engineColumns_->Skip();
        }
    }
    // Everything written: kExitSuccess, or kExitFailure after an error line.
    int Finish();
    // Ends the output early, before an error line.
    void Abandon() { writer_->Finish(); }

  private:
    const DriverExports& driver_;
    DataFile* dataFile_;
    const RecordLayout& layout_;
    const CommandLine& line_;
    const BlobFolder* blobs_;
    std::string what_;
    std::vector<uint8_t> record_;
    std::vector<uint8_t> engineRecord_;
    std::vector<uint16_t> recordNulls_;
    std::vector<uint16_t> engineNulls_;
    std::unique_ptr<RecordWriter> writer_;
    std::vector<Cell> cells_;
    OriginalText originals_;
    std::unique_ptr<EngineColumns> engineColumns_;
    bool hasMemoText_ = false;  // a shown memo, whose text is converted when it is fetched
};

}  // namespace qvx::host
