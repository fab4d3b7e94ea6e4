// qvx read and qvx lookup: the records of a table through the driver's read exports, as a
// report host reads them: the whole table, a range by index, or the records of one key.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "blob_folder.h"
#include "commands.h"
#include "engine_database.h"
#include "error_report.h"
#include "exit_codes.h"
#include "index_read.h"
#include "key_values.h"
#include "opened_table.h"
#include "original_text.h"
#include "progress_line.h"
#include "qvx/dao_types.h"
#include "qvxwin/kernel.h"
#include "record_layout.h"
#include "record_output.h"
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

// The field numbers of --fields (an exact name first, else one that differs in ASCII case
// only), or of every field.
// *names gets every field's name as the file holds it (each original is taken once).
std::optional<std::vector<uint16_t>> ChooseFields(const CommandLine& line, const DataFileInfo* info,
                                                  OriginalText* originals,
                                                  std::vector<std::string>* fieldNames,
                                                  std::string* error) {
    std::vector<std::string>& names = *fieldNames;
    names.clear();
    const FieldInfo* fields = info->fields;
    for (uint16_t i = 0; i < info->fieldCount; ++i) {
        char* name = fields[i].name;
        names.push_back(name == nullptr ? std::string() : Utf8FromAnsi(name));
        // A name as the file holds it, so that --fields can name what the code page lacks.
        originals->Restore(&names.back());
    }
    std::vector<uint16_t> chosen;
    if (line.fields.empty()) {
        for (uint16_t i = 0; i < info->fieldCount; ++i) {
            chosen.push_back(i);
        }
        return chosen;
    }
    for (const std::string& wanted : line.fields) {
        const std::optional<size_t> found = FindName(names, wanted);
        if (!found) {
            *error = "no field " + wanted + " in " + line.table;
            return std::nullopt;
        }
        chosen.push_back(static_cast<uint16_t>(*found));
    }
    return chosen;
}

// Whether a range bound on a date key field holds a time of day, which only the driver's
// date-time text form of a bound carries.
bool RangeNeedsDateTimeText(const CommandLine& line, const ChosenIndex& index) {
    for (const std::optional<RangeEnd>* end : {&line.lower, &line.upper}) {
        if (!*end) {
            continue;
        }
        const std::vector<std::string>& values = (*end)->values;
        for (size_t i = 0; i < values.size() && i < index.keys.size(); ++i) {
            if (index.keys[i].engineType == dbDate && HasTimeOfDay(values[i])) {
                return true;
            }
        }
    }
    return false;
}

std::optional<BlobFolder> OpenBlobs(const CommandLine& line, int* status) {
    if (!line.blobsDirectory) {
        return std::nullopt;
    }
    std::string complaint;
    std::optional<BlobFolder> blobs = BlobFolder::Open(*line.blobsDirectory, &complaint);
    if (!blobs) {
        *status = ReportFailure(complaint, kExitFailure);
    }
    return blobs;
}

// The table of a command that reads records, opened plainly or, with --index, once to find
// the index and again for the read by it; the descriptions of the table the read goes on, and
// the --blobs folder.
class ReadTarget {
  public:
    ReadTarget(const DriverExports& driver, const CommandLine& line)
        : line_(line),
          described_(driver),
          describedFields_(driver),
          indexes_(driver),
          indexed_(driver),
          indexedFields_(driver) {}

    // Opens the --blobs folder too. kExitSuccess, or the exit status after an error line.
    int Open(const Credentials& credentials) {
        int blobStatus = kExitSuccess;
        blobs_ = OpenBlobs(line_, &blobStatus);
        if (blobStatus != kExitSuccess) {
            return blobStatus;
        }
        if (const int status = OpenAndDescribe(line_, credentials, &described_, &describedFields_);
            status != kExitSuccess || !line_.index) {
            return status;
        }
        if (const int status = indexes_.Fetch(described_, describedFields_);
            status != kExitSuccess) {
            return status;
        }
        std::string complaint;
        index_ = ChooseIndex(indexes_.get(), describedFields_.get(), *line_.index, &complaint);
        if (!index_) {
            return ReportFailure(complaint, ExitCodeOfResult(kDriverNoUsableIndex));
        }
        if (RangeNeedsDateTimeText(line_, *index_)) {
            line_.datesAsText = true;
        }
        indexes_.get()->chosenIndex = index_->number;
        if (const int status = indexed_.Open(line_, credentials, indexes_.get());
            status != kExitSuccess) {
            return status;
        }
        return indexedFields_.Fetch(indexed_);
    }

    // The command line as the read goes: --dates-as-text may have been turned on.
    const CommandLine& line() const { return line_; }
    const OpenedTable& table() const { return line_.index ? indexed_ : described_; }
    DataFileInfo* fields() const {
        return line_.index ? indexedFields_.get() : describedFields_.get();
    }
    DataFileIndexInfo* indexes() const { return indexes_.get(); }
    const ChosenIndex& index() const { return *index_; }
    const BlobFolder* blobs() const { return blobs_ ? &*blobs_ : nullptr; }

  private:
    CommandLine line_;
    std::optional<BlobFolder> blobs_;
    OpenedTable described_;
    FieldDescription describedFields_;
    IndexDescription indexes_;
    std::optional<ChosenIndex> index_;
    OpenedTable indexed_;
    FieldDescription indexedFields_;
};

// Lays out the fields to show, followed by the index's key fields when `withKeys` (for the
// range test): nothing after an error line.
std::optional<RecordLayout> PlanRead(const DriverExports& driver, const ReadTarget& target,
                                     bool withKeys, size_t* shownColumns, int* status) {
    std::string complaint;
    OriginalText originals(driver);
    std::vector<std::string> names;
    std::optional<std::vector<uint16_t>> chosen =
        ChooseFields(target.line(), target.fields(), &originals, &names, &complaint);
    if (!chosen) {
        *status = ReportFailure(complaint, kExitUsage);
        return std::nullopt;
    }
    *shownColumns = chosen->size();
    if (withKeys) {
        const std::vector<uint16_t>& keys = target.index().keyFieldNumbers;
        chosen->insert(chosen->end(), keys.begin(), keys.end());
    }
    std::optional<RecordLayout> layout =
        RecordLayout::Plan(target.fields(), *chosen, target.line().datesAsText, &complaint);
    if (!layout) {
        *status = ReportFailure(complaint, kExitFailure);
        return layout;
    }
    layout->NameColumns(names);
    return layout;
}

int32_t ExpectedRecords(const DriverExports& driver, DataFile* dataFile) {
    char errorText[kErrorTextCapacity] = {};
    int32_t expected = 1;
    driver.NRecurringRecordsToRead(dataFile, &expected, errorText);
    return expected;
}

// How many leading key fields of a range go to the driver. Its walk goes the first key field's
// way for every key field, so a later key field is handed on only while it sorts in the same
// direction, which only the engine tells; the range test does the rest.
size_t PushedPositions(const DriverExports& driver, const CommandLine& line,
                       const Credentials& credentials, const ChosenIndex& index, size_t given) {
    if (given <= 1) {
        return given;
    }
    EngineDatabase database;
    std::string ignored;
    if (database.Open(driver, line, credentials, &ignored) != kExitSuccess) {
        return 1;
    }
    const std::optional<std::vector<bool>> descending =
        DescendingKeyFields(database, line.table, index.name);
    if (!descending || descending->size() != index.keys.size()) {
        return 1;
    }
    size_t positions = 1;
    while (positions < given && (*descending)[positions] == (*descending)[0]) {
        ++positions;
    }
    return positions;
}

}  // namespace

int RunRead(const CommandLine& commandLine, const DriverExports& driver,
            const Credentials& credentials) {
    ReadTarget target(driver, commandLine);
    int status = target.Open(credentials);
    if (status != kExitSuccess) {
        return status;
    }
    const CommandLine& line = target.line();
    const bool ranged = line.lower || line.upper;
    size_t shown = 0;
    const std::optional<RecordLayout> layout = PlanRead(driver, target, ranged, &shown, &status);
    if (!layout) {
        return status;
    }
    DataFile* dataFile = target.table().get();
    std::string complaint;
    // Without a value, one list that is not enabled: the driver then sets the index and reads
    // from its first record, where no list would leave the table's own order.
    std::optional<RangeLists> ranges;
    RangeList unranged{};
    RangeList* unrangedList = &unranged;
    std::optional<RangeTest> test;
    if (ranged) {
        // The values are checked before the engine is asked anything.
        test = RangeTest::Make(target.index(), line.lower, line.upper, shown, &complaint);
        if (test) {
            const size_t positions = PushedPositions(driver, line, credentials, target.index(),
                                                     RangeValueCount(line.lower, line.upper));
            ranges = RangeLists::Make(target.index(), line.lower, line.upper, line.datesAsText,
                                      positions, &complaint);
        }
        if (!ranges) {
            return ReportFailure(complaint, kExitUsage);
        }
    }
    RangeList** lists = ranges ? ranges->lists() : (line.index ? &unrangedList : nullptr);
    const uint16_t listCount = ranges ? ranges->count() : (line.index ? 1 : 0);

    const int32_t expected = ExpectedRecords(driver, dataFile);
    char errorText[kErrorTextCapacity] = {};
    uint16_t appliedFlag = 0;
    const int32_t started = driver.InitDataFileForReadingVer17(
        dataFile, target.fields(), target.indexes(), lists, listCount, &appliedFlag, errorText);
    if (started != kDriverSuccess) {
        return ReportDriverFailure("cannot read " + target.table().what(), started, errorText);
    }
    ReadScope read(driver, dataFile);
    RecordOutput output(driver, dataFile, *layout, shown, line, target.blobs(),
                        target.table().what());
    EngineColumns::Start start;
    if (line.index) {
        start.index = &target.index();
        start.lower = line.lower;
        start.upper = line.upper;
    }
    output.UseEngineColumns(EngineColumns::Open(driver, line, credentials, *layout, shown, start));
    ProgressLine progress(expected);
    uint64_t delivered = 0;
    uint64_t written = 0;
    while (!line.limit || written < *line.limit) {
        uint16_t gotRecord = 0;
        int32_t reserved = 0;
        errorText[0] = '\0';
        const int32_t result = driver.ReadNextRecurringRecordVer15(
            dataFile, output.record(), output.recordNulls(), output.engineRecord(),
            output.engineRecordNulls(), &gotRecord, &reserved, errorText);
        if (result != kDriverSuccess) {
            progress.Clear();
            output.Abandon();
            return ReportDriverFailure("reading " + target.table().what() + " failed after " +
                                           std::to_string(delivered) + " records",
                                       result, errorText);
        }
        if (gotRecord == 0) {
            break;
        }
        ++delivered;
        progress.Update(delivered);
        if (test && !test->Holds(*layout, output.record(), output.recordNulls(),
                                 output.engineRecord(), output.engineNulls(), line.datesAsText)) {
            output.Skip();
            continue;
        }
        ++written;
        if (status = output.Write(written); status != kExitSuccess) {
            progress.Clear();
            return status;
        }
    }
    progress.Clear();
    return output.Finish();
}

int RunLookup(const CommandLine& commandLine, const DriverExports& driver,
              const Credentials& credentials) {
    ReadTarget target(driver, commandLine);
    int status = target.Open(credentials);
    if (status != kExitSuccess) {
        return status;
    }
    const CommandLine& line = target.line();
    std::string complaint;
    std::optional<LookupKey> key =
        MakeLookupKey(target.index(), line.key, line.partial, &complaint);
    if (!key) {
        return ReportFailure(complaint, kExitUsage);
    }
    size_t shown = 0;
    const std::optional<RecordLayout> layout = PlanRead(driver, target, false, &shown, &status);
    if (!layout) {
        return status;
    }
    DataFile* dataFile = target.table().get();
    char errorText[kErrorTextCapacity] = {};
    const int32_t started = driver.InitDataFileAndIndexForReadV115(
        dataFile, target.fields(), target.indexes(), &key->description, errorText);
    if (started != kDriverSuccess) {
        return ReportDriverFailure("cannot look up in " + target.table().what(), started,
                                   errorText);
    }
    ReadScope read(driver, dataFile);
    RecordOutput output(driver, dataFile, *layout, shown, line, target.blobs(),
                        target.table().what());
    EngineColumns::Start start;
    start.index = &target.index();
    start.key = line.key;
    start.prefix = line.partial;
    output.UseEngineColumns(EngineColumns::Open(driver, line, credentials, *layout, shown, start));
    const uint16_t keyNull = 0;
    uint64_t written = 0;
    while (!line.limit || written < *line.limit) {
        uint16_t gotRecord = 0;
        errorText[0] = '\0';
        const int32_t result = driver.LookupMatchingRecurringRecVer15(
            dataFile, key->bytes.data(), &keyNull, 0, written == 0 ? 1 : 0, output.record(),
            output.recordNulls(), output.engineRecord(), output.engineRecordNulls(), &gotRecord,
            errorText);
        if (result != kDriverSuccess) {
            output.Abandon();
            return ReportDriverFailure("looking up in " + target.table().what() + " failed after " +
                                           std::to_string(written) + " records",
                                       result, errorText);
        }
        if (gotRecord == 0) {
            break;
        }
        ++written;
        if (status = output.Write(written); status != kExitSuccess) {
            return status;
        }
    }
    return output.Finish();
}

}  // namespace qvx::host
