#include "record_output.h"

#include <cstdio>
#include <cstring>

#include "error_report.h"
#include "exit_codes.h"
#include "qvx/dao_types.h"
#include "qvxwin/kernel.h"
#include "utf8_text.h"

namespace qvx::host {

namespace {

// A memo's contents as the driver hands them out: text on the driver's heap, or a global
// memory block for a long binary; given back the way each was made.
class MemoContents {
  public:
    MemoContents(const DriverExports& driver, bool isBlob) : driver_(driver), isBlob_(isBlob) {}
    MemoContents(const MemoContents&) = delete;
    MemoContents& operator=(const MemoContents&) = delete;
    ~MemoContents() {
        if (result_ == nullptr) {
            return;
        }
        if (isBlob_) {
            GlobalFree(static_cast<HGLOBAL>(result_));
        } else {
            driver_.FreePersistentMemoField(0, &result_, 0);
        }
    }

    void** slot() { return &result_; }
    bool empty() const { return result_ == nullptr; }

    // Appends the contents: the text as UTF-8, or the block's bytes.
    void AppendTo(std::string* out) const {
        if (result_ == nullptr) {
            return;
        }
        if (!isBlob_) {
            AppendUtf8FromAnsi(out, static_cast<const char*>(result_));
            return;
        }
        const auto block = static_cast<HGLOBAL>(result_);
        const SIZE_T size = GlobalSize(block);
        const void* bytes = GlobalLock(block);
        if (bytes != nullptr) {
            out->append(static_cast<const char*>(bytes), size);
            GlobalUnlock(block);
        }
    }

  private:
    const DriverExports& driver_;
    bool isBlob_;
    void* result_ = nullptr;
};

}  // namespace

RecordOutput::RecordOutput(const DriverExports& driver, DataFile* dataFile,
                           const RecordLayout& layout, size_t shownColumns, const CommandLine& line,
                           const BlobFolder* blobs, std::string what)
    : driver_(driver),
      dataFile_(dataFile),
      layout_(layout),
      line_(line),
      blobs_(blobs),
      what_(std::move(what)),
      // One byte more than asked for, so that no buffer is empty.
      record_(layout.recordSize() + 1),
      engineRecord_(layout.engineRecordSize() + 1),
      recordNulls_(layout.recordFieldCount() + 1),
      engineNulls_(layout.engineRecordFieldCount() + 1),
      writer_(MakeRecordWriter(line.format, stdout)),
      cells_(shownColumns),
      originals_(driver) {
    std::vector<std::string> names;
    for (size_t i = 0; i < shownColumns; ++i) {
        names.push_back(layout.columns()[i].name);
        originals_.Restore(&names.back());
    }
    originals_.Mark();
    writer_->Begin(names);
    for (size_t i = 0; i < shownColumns; ++i) {
        hasMemoText_ = hasMemoText_ || layout.columns()[i].engineType == dbMemo;
    }
}

int RecordOutput::Write(uint64_t number) {
    const std::vector<ColumnLayout>& columns = layout_.columns();
    char errorText[kErrorTextCapacity];
    errorText[0] = '\0';
    // Whether the driver's conversions of this record lost characters: its texts are then
    // taken back before their ANSI copies are decoded, which would be work thrown away.
    const bool recordLost = originals_.LostSinceMark();
    for (size_t i = 0; i < cells_.size(); ++i) {
        const ColumnLayout& column = columns[i];
        Cell& cell = cells_[i];
        if (column.IsNull(recordNulls_.data(), engineNulls_.data())) {
            cell.SetNull();
            continue;
        }
        if (recordLost && column.engineType == dbText && column.inRecord) {
            const auto* text = reinterpret_cast<const char*>(record_.data()) + column.recordOffset;
            if (originals_.Replace(&cell.text, {text, strnlen(text, column.hostLength)})) {
                cell.kind = Cell::Kind::kText;
                continue;
            }
        }
        if (column.engineType != dbMemo && column.engineType != dbLongBinary) {
            DecodeValue(column, record_.data(), engineRecord_.data(), line_.datesAsText, &cell);
            continue;
        }
        MemoReference reference;
        std::memcpy(&reference, record_.data() + column.recordOffset, sizeof reference);
        const bool isBlob = column.engineType == dbLongBinary;
        MemoContents contents(driver_, isBlob);
        errorText[0] = '\0';
        const int32_t fetched =
            driver_.FetchPersistentMemoField(dataFile_, &reference, contents.slot(), errorText);
        if (fetched != kDriverSuccess) {
            Abandon();
            return ReportDriverFailure("cannot fetch " + column.name + " of record " +
                                           std::to_string(number) + " of " + what_,
                                       fetched, errorText);
        }
        if (contents.empty()) {
            cell.SetNull();
            continue;
        }
        cell.kind = isBlob ? Cell::Kind::kBytes : Cell::Kind::kText;
        cell.fullBytes = false;
        cell.text.clear();
        contents.AppendTo(&cell.text);
        if (isBlob && blobs_ != nullptr) {
            std::string complaint;
            std::optional<std::string> path =
                blobs_->Write(number, column.fieldNumber, column.name, cell.text, &complaint);
            if (!path) {
                Abandon();
                return ReportFailure(complaint, kExitFailure);
            }
            cell.SetText(*path);
        }
    }
    if (engineColumns_) {
        std::string complaint;
        if (!engineColumns_->Fill(&cells_, blobs_, number, &complaint)) {
            Abandon();
            return ReportFailure(complaint, kExitFailure);
        }
    }
    // Memos and the engine's own columns convert text after the record did; the count is read
    // again so that their losses are settled with this record, not the next.
    const bool lateTexts = hasMemoText_ || engineColumns_ != nullptr;
    if (lateTexts ? originals_.LostSinceMark() : recordLost) {
        if (lateTexts) {
            for (size_t i = 0; i < cells_.size(); ++i) {
                Cell& cell = cells_[i];
                const ColumnLayout& column = columns[i];
                // A Text field's was taken back, or tried, above.
                if (cell.kind == Cell::Kind::kText &&
                    !(recordLost && column.engineType == dbText && column.inRecord)) {
                    originals_.Restore(&cell.text);
                }
            }
        }
        originals_.Settle();
    }
    writer_->Write(cells_);
    return kExitSuccess;
}

int RecordOutput::Finish() {
    if (!writer_->Finish()) {
        return ReportFailure("writing the output failed", kExitFailure);
    }
    return kExitSuccess;
}

}  // namespace qvx::host
