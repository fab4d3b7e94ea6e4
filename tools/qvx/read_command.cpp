// qvx read: the records of a table through the driver's read exports, as a report host reads
// them, with memo and OLE contents fetched through their memo references.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "blob_folder.h"
#include "commands.h"
#include "error_report.h"
#include "exit_codes.h"
#include "opened_table.h"
#include "progress_line.h"
#include "qvx/dao_types.h"
#include "qvxwin/kernel.h"
#include "record_layout.h"
#include "record_writer.h"
#include "utf8_text.h"

namespace qvx::host {

namespace {

// A started read, ended when it goes (before the table is closed).
class ReadScope {
  public:
    ReadScope(const DriverExports& driver, DataFile* dataFile)
        : driver_(driver), dataFile_(dataFile) {}
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;
    ~ReadScope() {
        char errorText[kErrorTextCapacity] = {};
        driver_.TermDataFileForReading(dataFile_, errorText);
    }

  private:
    const DriverExports& driver_;
    DataFile* dataFile_;
};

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

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<char>(y - 'A' + 'a');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

// The field numbers of --fields (an exact name first, else one that differs in ASCII case
// only), or of every field.
std::optional<std::vector<uint16_t>> ChooseFields(const CommandLine& line,
                                                  const DataFileInfo* info,
                                                  std::string* error) {
    std::vector<std::string> names;
    const FieldInfo* fields = info->fields;
    for (uint16_t i = 0; i < info->fieldCount; ++i) {
        char* name = fields[i].name;
        names.push_back(name == nullptr ? std::string() : Utf8FromAnsi(name));
    }
    std::vector<uint16_t> chosen;
    if (line.fields.empty()) {
        for (uint16_t i = 0; i < info->fieldCount; ++i) {
            chosen.push_back(i);
        }
        return chosen;
    }
    for (const std::string& wanted : line.fields) {
        std::optional<uint16_t> found;
        for (uint16_t i = 0; i < names.size() && !found; ++i) {
            if (names[i] == wanted) {
                found = i;
            }
        }
        for (uint16_t i = 0; i < names.size() && !found; ++i) {
            if (SameNameIgnoringCase(names[i], wanted)) {
                found = i;
            }
        }
        if (!found) {
            *error = "no field " + wanted + " in " + line.table;
            return std::nullopt;
        }
        chosen.push_back(*found);
    }
    return chosen;
}

}  // namespace

int RunRead(const CommandLine& line, const DriverExports& driver,
            const Credentials& credentials) {
    std::optional<BlobFolder> blobs;
    std::string complaint;
    if (line.blobsDirectory) {
        blobs = BlobFolder::Open(*line.blobsDirectory, &complaint);
        if (!blobs) {
            return ReportFailure(complaint, kExitFailure);
        }
    }
    OpenedTable table(driver);
    FieldDescription fields(driver);
    if (const int status = OpenAndDescribe(line, credentials, &table, &fields);
        status != kExitSuccess) {
        return status;
    }
    DataFileInfo* info = fields.get();
    std::optional<std::vector<uint16_t>> chosen = ChooseFields(line, info, &complaint);
    if (!chosen) {
        return ReportFailure(complaint, kExitUsage);
    }
    std::optional<RecordLayout> layout =
        RecordLayout::Plan(info, *chosen, line.datesAsText, &complaint);
    if (!layout) {
        return ReportFailure(complaint, kExitFailure);
    }

    char errorText[kErrorTextCapacity] = {};
    int32_t expected = 1;
    driver.NRecurringRecordsToRead(table.get(), &expected, errorText);
    uint16_t appliedFlag = 0;
    errorText[0] = '\0';
    const int32_t started = driver.InitDataFileForReadingVer17(table.get(), info, nullptr, nullptr,
                                                               0, &appliedFlag, errorText);
    if (started != kDriverSuccess) {
        return ReportDriverFailure("cannot read " + table.what(), started, errorText);
    }
    ReadScope read(driver, table.get());

    // One byte more than asked for, so that no buffer is empty.
    std::vector<uint8_t> record(layout->recordSize() + 1);
    std::vector<uint8_t> engineRecord(layout->engineRecordSize() + 1);
    std::vector<uint16_t> recordNulls(layout->recordFieldCount() + 1);
    std::vector<uint16_t> engineNulls(layout->engineRecordFieldCount() + 1);
    const std::vector<ColumnLayout>& columns = layout->columns();

    std::unique_ptr<RecordWriter> writer = MakeRecordWriter(line.format, stdout);
    std::vector<std::string> names;
    for (const ColumnLayout& column : columns) {
        names.push_back(column.name);
    }
    writer->Begin(names);
    std::vector<Cell> cells(columns.size());
    ProgressLine progress(expected);
    uint64_t done = 0;
    while (!line.limit || done < *line.limit) {
        uint16_t gotRecord = 0;
        int32_t reserved = 0;
        errorText[0] = '\0';
        const int32_t result = driver.ReadNextRecurringRecordVer15(
            table.get(), record.data(), recordNulls.data(), engineRecord.data(),
            engineNulls.data(), &gotRecord, &reserved, errorText);
        if (result != kDriverSuccess) {
            progress.Clear();
            writer->Finish();
            return ReportDriverFailure("reading " + table.what() + " failed after " +
                                           std::to_string(done) + " records",
                                       result, errorText);
        }
        if (gotRecord == 0) {
            break;
        }
        ++done;
        for (size_t i = 0; i < columns.size(); ++i) {
            const ColumnLayout& column = columns[i];
            Cell& cell = cells[i];
            if (!column.delivered || recordNulls[column.recordSlot] != 0) {
                cell.SetNull();
                continue;
            }
            if (column.engineType != dbMemo && column.engineType != dbLongBinary) {
                DecodeValue(column, record.data(), engineRecord.data(), line.datesAsText, &cell);
                continue;
            }
            MemoReference reference;
            std::memcpy(&reference, record.data() + column.recordOffset, sizeof reference);
            const bool isBlob = column.engineType == dbLongBinary;
            MemoContents contents(driver, isBlob);
            errorText[0] = '\0';
            const int32_t fetched =
                driver.FetchPersistentMemoField(table.get(), &reference, contents.slot(), errorText);
            if (fetched != kDriverSuccess) {
                progress.Clear();
                writer->Finish();
                return ReportDriverFailure("cannot fetch " + column.name + " of record " +
                                               std::to_string(done) + " of " + table.what(),
                                           fetched, errorText);
            }
            if (contents.empty()) {
                cell.SetNull();
                continue;
            }
            cell.kind = isBlob ? Cell::Kind::kBytes : Cell::Kind::kText;
            cell.text.clear();
            contents.AppendTo(&cell.text);
            if (isBlob && blobs) {
                std::optional<std::string> path =
                    blobs->Write(done, column.fieldNumber, column.name, cell.text, &complaint);
                if (!path) {
                    progress.Clear();
                    writer->Finish();
                    return ReportFailure(complaint, kExitFailure);
                }
                cell.SetText(*path);
            }
        }
        writer->Write(cells);
        progress.Update(done);
    }
    progress.Clear();
    if (!writer->Finish()) {
        return ReportFailure("writing the output failed", kExitFailure);
    }
    return kExitSuccess;
}

}  // namespace qvx::host
