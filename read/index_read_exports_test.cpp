// Reads by index through the driver's exports, as a report writer makes them: a table opened
// with an index choice, a ranged read, lookups. Under the failure sweep over a memory
// database; and on the indexes of real Access files and of the writer's files (which hold
// real index trees), where every ranged read and every lookup must deliver what a filter of
// the table's full read through the exports selects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "driver/testing/driver_sweep.h"
#include "qvxwin/codepage.h"
#include "read/host_ranges.h"

namespace et = qvx::enginetest;

namespace qvx::drivertest {
namespace {

using readtest::HostBytes;
using readtest::HostRange;
using readtest::HostRanges;

// One delivered record: both buffers and their null flags.
struct HostRecord {
    std::vector<uint8_t> record;
    std::vector<uint16_t> nulls;
    std::vector<uint8_t> engine;
    std::vector<uint16_t> engineNulls;
    bool operator<(const HostRecord& other) const {
        return std::tie(record, nulls) < std::tie(other.record, other.nulls);
    }
    bool operator==(const HostRecord& other) const {
        return record == other.record && nulls == other.nulls;
    }
};
using Records = std::vector<HostRecord>;

struct Source {
    std::string path;
    std::string table;
    std::string index;
};

class IndexReadExports : public DriverSweep {
protected:
    void TearDown() override {
        Release();
        DriverSweep::TearDown();
    }

    // Opens the table with the index choice, as a host does: open and describe, choose the
    // index, open again with the choice, describe that DataFile.
    ResultCode OpenChosen(const Source& source) {
        Release();
        TableLocation location{};
        std::strncpy(location.databasePath, source.path.c_str(), sizeof location.databasePath - 1);
        DataFile* described = nullptr;
        uint16_t recognized = 0;
        int32_t reserved = 0;
        ResultCode result = DRIVER_EXPORT(OpenDataFileIfRecognizedVer113)(
            source.table.c_str(), 0, &recognized, &described, 0, &reserved, 1, &location,
            nullptr, nullptr, nullptr, ErrorText());
        if (result != kResultSuccess) {
            return result;
        }
        DataFileInfo* describedInfo = nullptr;
        result = DRIVER_EXPORT(FetchDataFileInfo)(described, 0, &describedInfo, ErrorText());
        if (result == kResultSuccess) {
            result = DRIVER_EXPORT(FetchDataFileIndexInfo)(described, describedInfo, &indexInfo_,
                                                           ErrorText());
        }
        DRIVER_EXPORT(FreeDataFileInfo)(&describedInfo, 0);
        DRIVER_EXPORT(CloseDataFile)(&described, 0);
        if (result != kResultSuccess) {
            return result;
        }
        bool found = false;
        for (uint16_t i = 0; i < indexInfo_->indexCount && !found; ++i) {
            found = source.index == indexInfo_->indexes[i].name;
            indexInfo_->chosenIndex = found ? i : indexInfo_->chosenIndex;
        }
        if (!found) {
            return kResultNoUsableIndex;  // a description the sweep's fault cut short
        }
        result = DRIVER_EXPORT(OpenDataFileAndIndexChoiceVer113)(
            source.table.c_str(), 0, indexInfo_, &dataFile_, 1, &location, nullptr, nullptr,
            nullptr, ErrorText());
        if (result != kResultSuccess) {
            return result;
        }
        result = DRIVER_EXPORT(FetchDataFileInfo)(dataFile_, 0, &info_, ErrorText());
        if (result == kResultSuccess) {
            MarkAll();
        }
        return result;
    }

    void Release() {
        if (indexInfo_ != nullptr) {
            DRIVER_EXPORT(FreeDataFileIndexInfo)(&indexInfo_, 0);
        }
        if (info_ != nullptr) {
            DRIVER_EXPORT(FreeDataFileInfo)(&info_, 0);
        }
        if (dataFile_ != nullptr) {
            DRIVER_EXPORT(CloseDataFile)(&dataFile_, 0);
        }
    }

    // Every field into both buffers, end to end.
    void MarkAll() {
        recordBytes_ = 0;
        engineBytes_ = 0;
        for (uint16_t i = 0; i < info_->fieldCount; ++i) {
            FieldInfo& field = info_->fields[i];
            field.inRecord = 1;
            field.recordOffset = recordBytes_;
            field.inEngineRecord = 1;
            field.engineRecordOffset = engineBytes_;
            recordBytes_ = static_cast<uint16_t>(recordBytes_ + field.hostLength);
            engineBytes_ = static_cast<uint16_t>(engineBytes_ + field.engineSize + 1);
        }
        info_->recordFieldCount = info_->fieldCount;
        info_->engineRecordFieldCount = info_->fieldCount;
    }

    HostRecord EmptyRecord() const {
        return {std::vector<uint8_t>(recordBytes_ + 1u), std::vector<uint16_t>(info_->fieldCount),
                std::vector<uint8_t>(engineBytes_ + 1u),
                std::vector<uint16_t>(info_->fieldCount)};
    }

    // Reads to the end; memo references are left out (they are indexes into the read's list).
    ResultCode ReadAll(Records* records) {
        records->clear();
        for (;;) {
            HostRecord r = EmptyRecord();
            uint16_t got = 0;
            const ResultCode result = DRIVER_EXPORT(ReadFlatRecordVer15)(
                dataFile_, r.record.data(), r.nulls.data(), r.engine.data(), r.engineNulls.data(),
                &got, ErrorText());
            if (result != kResultSuccess || got == 0) {
                return result;
            }
            records->push_back(Comparable(std::move(r)));
        }
    }

    HostRecord Comparable(HostRecord r) const {
        for (uint16_t i = 0; i < info_->fieldCount; ++i) {
            const FieldInfo field = info_->fields[i];
            if (field.hostType == MemoField || field.hostType == BlobField) {
                std::fill_n(r.record.begin() + field.recordOffset, field.hostLength, 0);
            }
        }
        return r;
    }

    // A read of the table with the host's range lists (none: the full read, in table order).
    ResultCode ReadRanges(HostRanges* ranges, Records* records) {
        uint16_t applied = 0;
        ResultCode result = DRIVER_EXPORT(InitDataFileForReadingVer17)(
            dataFile_, info_, indexInfo_, ranges != nullptr ? ranges->Lists() : nullptr,
            ranges != nullptr ? ranges->Count() : 0, &applied, ErrorText());
        if (result == kResultSuccess) {
            result = ReadAll(records);
        }
        DRIVER_EXPORT(TermDataFileForReading)(dataFile_, nullptr);
        return result;
    }

    const IndexInfo& Chosen() const { return indexInfo_->indexes[indexInfo_->chosenIndex]; }

    // The lookup key of a record: its key fields' engine-form values end to end.
    HostBytes KeyOf(const HostRecord& r, uint16_t parts) const {
        HostBytes key;
        for (uint16_t k = 0; k < parts; ++k) {
            const FieldInfo field = info_->fields[Chosen().keyFields[k]];
            const uint8_t* at = r.engine.data() + field.engineRecordOffset;
            key.insert(key.end(), at, at + field.engineSize);
        }
        return key;
    }

    // The bytes of the first `parts` key fields (of those the description lists).
    uint16_t KeyLength(uint16_t parts) const {
        uint16_t length = 0;
        for (uint16_t k = 0; k < parts && k < Chosen().keyFieldCount; ++k) {
            length = static_cast<uint16_t>(length + info_->fields[Chosen().keyFields[k]].engineSize);
        }
        return length;
    }

    // The lookups of `keys`, each a first call and its following calls, in one index read.
    ResultCode LookUp(const std::vector<HostBytes>& keys, uint16_t keyLength,
                      uint16_t partialText, std::vector<Records>* found) {
        found->assign(keys.size(), {});
        LookupKeyDescription description{keyLength, partialText};
        ResultCode result = DRIVER_EXPORT(InitDataFileAndIndexForReadV115)(
            dataFile_, info_, indexInfo_, &description, ErrorText());
        for (size_t k = 0; k < keys.size() && result == kResultSuccess; ++k) {
            const uint16_t notNull = 0;
            for (uint32_t first = 1;; first = 0) {
                HostRecord r = EmptyRecord();
                uint16_t got = 7;
                result = DRIVER_EXPORT(LookupMatchingRecurringRecVer15)(
                    dataFile_, keys[k].data(), &notNull, 0, first, r.record.data(), r.nulls.data(),
                    r.engine.data(), r.engineNulls.data(), &got, ErrorText());
                if (result != kResultSuccess || got == 0) {
                    break;
                }
                (*found)[k].push_back(Comparable(std::move(r)));
            }
        }
        DRIVER_EXPORT(TermDataFileForReading)(dataFile_, nullptr);
        return result;
    }

    // Field f's host value as a number (integers, currency, numbers), for the filters.
    double Number(const HostRecord& r, uint16_t f) const {
        const FieldInfo field = info_->fields[f];
        const uint8_t* at = r.record.data() + field.recordOffset;
        switch (field.hostType) {
            case Int16Field:
            case BooleanField: {
                int16_t v;
                std::memcpy(&v, at, sizeof v);
                return v;
            }
            case Int32Field:
            case DateField: {
                int32_t v;
                std::memcpy(&v, at, sizeof v);
                return v;
            }
            default: {
                double v;
                std::memcpy(&v, at, sizeof v);
                return v;
            }
        }
    }

    // Field f's host bytes: a bound the host takes from a record it read.
    HostBytes Bound(const HostRecord& r, uint16_t f) const {
        const FieldInfo field = info_->fields[f];
        const uint8_t* at = r.record.data() + field.recordOffset;
        return HostBytes(at, at + field.hostLength);
    }

    DataFile* dataFile_ = nullptr;
    DataFileInfo* info_ = nullptr;
    DataFileIndexInfo* indexInfo_ = nullptr;
    uint16_t recordBytes_ = 0;
    uint16_t engineBytes_ = 0;
};

// The bounds of a numeric range as the host's record values of two records.
struct NumericRange {
    std::optional<double> low;
    std::optional<double> high;
    bool lowInclusive = true;
    bool highInclusive = true;
    bool Holds(double v) const {
        return (!low || v > *low || (lowInclusive && v == *low)) &&
               (!high || v < *high || (highInclusive && v == *high));
    }
};

class IndexedFiles : public IndexReadExports {
protected:
    // Ranges over the first key field, their bounds values the table holds, each against the
    // filter of the full read; and records' keys looked up (every `lookupEvery`th record's),
    // whole and by the first field alone, each against the full read's records of that key.
    void CheckRangesAndLookups(const Source& source, size_t lookupEvery = 1) {
        SCOPED_TRACE(source.path + " " + source.table + " " + source.index);
        ASSERT_EQ(OpenChosen(source), kResultSuccess) << ErrorText();
        Records all;
        ASSERT_EQ(ReadRanges(nullptr, &all), kResultSuccess) << ErrorText();
        ASSERT_FALSE(all.empty());
        const uint16_t f = Chosen().keyFields[0];
        const bool ascending = Chosen().ascending != 0;
        std::vector<size_t> order(all.size());
        for (size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return Number(all[a], f) < Number(all[b], f);
        });
        // Bounds taken from records at a quarter and three quarters of the key's order, and at
        // a third and two thirds.
        for (int shape = 0; shape < 12; ++shape) {
            SCOPED_TRACE(shape);
            const size_t quarters = shape < 6 ? 4 : 3;
            const HostRecord& lowRecord = all[order[order.size() / quarters]];
            const HostRecord& highRecord = all[order[order.size() * (quarters - 1) / quarters]];
            NumericRange filter;
            HostRange range;
            // Both bounds, the low exclusive, the high exclusive, low only, high only, both
            // exclusive.
            const int form = shape % 6;
            if (form != 4) {
                range.low = Bound(lowRecord, f);
                filter.low = Number(lowRecord, f);
            }
            if (form != 3) {
                range.high = Bound(highRecord, f);
                filter.high = Number(highRecord, f);
            }
            range.lowInclusive = filter.lowInclusive = form != 1 && form != 5;
            range.highInclusive = filter.highInclusive = form != 2 && form != 5;
            HostRanges lists({range});
            Records delivered;
            ASSERT_EQ(ReadRanges(&lists, &delivered), kResultSuccess) << ErrorText();
            // In the index's order, and exactly the records the filter keeps.
            for (size_t i = 1; i < delivered.size(); ++i) {
                const double before = Number(delivered[i - 1], f);
                const double after = Number(delivered[i], f);
                ASSERT_TRUE(ascending ? before <= after : before >= after) << i;
            }
            Records expected;
            for (const HostRecord& r : all) {
                if (r.nulls[f] == 0 && filter.Holds(Number(r, f))) {
                    expected.push_back(r);
                }
            }
            // A record without a key value never ends the read: the nulls the index puts on
            // the read's way (first when ascending, last when descending) come with it.
            const auto withoutKey = [&](const HostRecord& r) { return r.nulls[f] != 0; };
            delivered.erase(std::remove_if(delivered.begin(), delivered.end(), withoutKey),
                            delivered.end());
            std::sort(delivered.begin(), delivered.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(delivered.size(), expected.size());
            EXPECT_TRUE(delivered == expected);
        }

        // Each record's whole key, and its first key field alone.
        const uint16_t parts = Chosen().keyFieldCount;
        for (const uint16_t used : {parts, uint16_t{1}}) {
            if (used == 1 && parts == 1) {
                break;
            }
            SCOPED_TRACE("key parts " + std::to_string(used));
            std::vector<HostBytes> keys;
            std::vector<size_t> from;
            for (size_t i = 0; i < all.size(); i += lookupEvery) {
                bool hasNull = false;
                for (uint16_t k = 0; k < used; ++k) {
                    hasNull = hasNull || all[i].engineNulls[Chosen().keyFields[k]] != 0;
                }
                if (!hasNull) {
                    keys.push_back(KeyOf(all[i], used));
                    from.push_back(i);
                }
            }
            std::vector<Records> found;
            ASSERT_EQ(LookUp(keys, KeyLength(used), 0, &found), kResultSuccess) << ErrorText();
            for (size_t k = 0; k < keys.size(); ++k) {
                Records expected;
                for (const HostRecord& r : all) {
                    if (KeyOf(r, used) == keys[k]) {
                        expected.push_back(r);
                    }
                }
                std::sort(found[k].begin(), found[k].end());
                std::sort(expected.begin(), expected.end());
                EXPECT_TRUE(found[k] == expected)
                    << "record " << from[k] << ": " << found[k].size() << " found, "
                    << expected.size() << " expected";
            }
        }
        Release();
    }

    static std::string WriterFile(const char* variable) {
        const char* path = std::getenv(variable);
        return path != nullptr && std::filesystem::exists(path) ? path : std::string();
    }
};

TEST_F(IndexedFiles, TheSharedAccessFiles) {
    const std::string descending = RealAccessFile("compIndexTestV2003.mdb");
    const std::string primary = RealAccessFile("indexTestV2003.mdb");
    if (descending.empty() || primary.empty()) {
        GTEST_SKIP() << "the shared Access files (QVX_SHARED_DIR/data/access) are absent";
    }
    CheckRangesAndLookups({descending, "Table1", "CD_AGENTE"});
    for (const char* table : {"Table1", "Table2", "Table3"}) {
        CheckRangesAndLookups({primary, table, "PrimaryKey"});
    }
}

TEST_F(IndexedFiles, TheWritersFiles) {
    const std::string sample = WriterFile("QVX_SAMPLE_DATABASE");
    const std::string bench = WriterFile("QVX_INDEX_TEST_DATABASE");
    const std::string jet3 = WriterFile("QVX_JET3_INDEX_TEST_DATABASE");
    ASSERT_FALSE(sample.empty()) << "the build writes the sample database";
    ASSERT_FALSE(bench.empty()) << "the build writes the index test database";
    ASSERT_FALSE(jet3.empty()) << "the build writes the Jet 3 index test database";
    CheckRangesAndLookups({sample, "Products", "ByPriceDesc"});
    CheckRangesAndLookups({sample, "Products", "PrimaryKey"});
    CheckRangesAndLookups({sample, "OrderLines", "PrimaryKey"});
    CheckRangesAndLookups({sample, "Orders", "CustomerID"});
    // Dates with times of day, descending; the host's bounds are day numbers.
    CheckRangesAndLookups({sample, "Orders", "OrderDateDesc"});
    // A tree of several levels: twenty thousand keys.
    CheckRangesAndLookups({bench, "Bench", "PrimaryKey"}, 97);
    // The same in an Access 97 file, whose index pages differ.
    CheckRangesAndLookups({jet3, "Bench", "PrimaryKey"}, 97);
}

TEST_F(IndexedFiles, AnEqualityThenARangeOnTwoKeyFields) {
    const std::string sample = WriterFile("QVX_SAMPLE_DATABASE");
    ASSERT_FALSE(sample.empty()) << "the build writes the sample database";
    ASSERT_EQ(OpenChosen({sample, "OrderLines", "PrimaryKey"}), kResultSuccess) << ErrorText();
    Records all;
    ASSERT_EQ(ReadRanges(nullptr, &all), kResultSuccess);
    const uint16_t order = Chosen().keyFields[0];
    const uint16_t line = Chosen().keyFields[1];
    for (const HostRecord& pick : all) {
        HostRange orderRange;
        orderRange.low = orderRange.high = Bound(pick, order);
        HostRange lineRange;
        lineRange.low = Bound(pick, line);  // from this line on
        HostRanges lists({orderRange, lineRange});
        Records delivered;
        ASSERT_EQ(ReadRanges(&lists, &delivered), kResultSuccess) << ErrorText();
        Records expected;
        for (const HostRecord& r : all) {
            if (Number(r, order) == Number(pick, order) && Number(r, line) >= Number(pick, line)) {
                expected.push_back(r);
            }
        }
        std::stable_sort(expected.begin(), expected.end(),
                         [&](const HostRecord& a, const HostRecord& b) {
                             return Number(a, line) < Number(b, line);
                         });
        EXPECT_TRUE(delivered == expected) << "in key order, the lines of one order";
    }
}

// ---- the failure sweep ----------------------------------------------------------------------

class IndexReadSweep : public IndexReadExports {
protected:
    void SetUp() override {
        IndexReadExports::SetUp();
        et::MemoryTable items("Items");
        items.Field("Grp", dbInteger).Field("Name", dbText, 10).Field("Price", dbCurrency);
        items.Field("Notes", dbMemo);
        items.Index("PrimaryKey", {{"Grp"}, {"Name"}}, {.unique = true, .primary = true});
        items.Index("ByPriceDown", {{"Price", true}});
        for (int g = 1; g <= 4; ++g) {
            for (const char* name : {"ab", "abc", "b"}) {
                items.Row({et::TestValue::Integer(static_cast<int16_t>(g)), name,
                           et::TestValue::Currency(g * 10000 + static_cast<int>(std::strlen(name))),
                           std::string("note ") + name});
            }
        }
        std::string problem;
        ASSERT_TRUE(et::RegisterDatabase(et::MemoryDatabase("/db/index.mdb").Table(items), &problem))
            << problem;
    }

    // Sweeps `operation` (which opens, reads and releases) under every standard fault (failing
    // file reads only when it `readsFiles`); a run without a fault delivers what the first run
    // delivered.
    void SweepOperation(const std::function<ResultCode(Records*)>& operation,
                        bool readsFiles = false) {
        Records expected;
        ASSERT_EQ(operation(&expected), kResultSuccess) << ErrorText();
        ASSERT_FALSE(expected.empty());
        Records delivered;
        for (const SweepFault& sweeping : StandardSweeps()) {
            if (sweeping.kind == FaultKind::kFileRead && !readsFiles) {
                continue;
            }
            SCOPED_TRACE(FaultKindName(sweeping.kind));
            SweepExpect expect = ExpectFor(sweeping);
            // The open's own answers; the description's 2 for a name it cannot read; values
            // that cannot be read are delivered as null, and Close is not examined.
            // The positioning's failures, out of memory included, end the set-up with 1; an
            // index description that absorbed a fault may list no key field, on which there is
            // nothing to look up (7).
            expect.alsoAllowed = {kResultNoSuchTable,   kResultLogonFailed,
                                  kResultOutOfMemory,   kResultNoUsableIndex,
                                  kResultEngineFailure, kResultMalformedArgument};
            expect.mayAbsorbFault = true;
            const SweepReport report = Sweep(
                sweeping.kind, [&] { return operation(&delivered); },
                [&](const SweepRun& run) {
                    if (!run.faulted) {
                        EXPECT_TRUE(delivered == expected);
                    }
                },
                expect);
            EXPECT_GT(report.faultedRuns, 0);
        }
    }
};

TEST_F(IndexReadSweep, ARangedRead) {
    SweepOperation([&](Records* delivered) {
        delivered->clear();
        ResultCode result = OpenChosen({"/db/index.mdb", "Items", "PrimaryKey"});
        if (result == kResultSuccess) {
            const int16_t group = 2;
            HostRange groupRange;
            groupRange.low = groupRange.high = readtest::HostBytesOf(group);
            HostRange nameRange;
            nameRange.low = readtest::HostText("abc");
            HostRanges lists({groupRange, nameRange});
            result = ReadRanges(&lists, delivered);
        }
        Release();
        return result;
    });
}

TEST_F(IndexReadSweep, ADescendingRangedRead) {
    SweepOperation([&](Records* delivered) {
        delivered->clear();
        ResultCode result = OpenChosen({"/db/index.mdb", "Items", "ByPriceDown"});
        if (result == kResultSuccess) {
            // Amounts 2 to 3, as the host's values times 100.
            HostRanges lists({{readtest::HostBytesOf(200.0), readtest::HostBytesOf(300.0)}});
            result = ReadRanges(&lists, delivered);
        }
        Release();
        return result;
    });
}

TEST_F(IndexReadSweep, Lookups) {
    SweepOperation([&](Records* delivered) {
        delivered->clear();
        ResultCode result = OpenChosen({"/db/index.mdb", "Items", "PrimaryKey"});
        if (result == kResultSuccess) {
            // A whole key, and a text prefix of a group, laid out as the description says
            // (under a fault it may say other widths).
            const uint16_t length = KeyLength(Chosen().keyFieldCount);
            const uint16_t textAt = KeyLength(1);
            HostBytes whole(length, 0);
            const int16_t group = 3;
            if (length >= sizeof group) {
                std::memcpy(whole.data(), &group, sizeof group);
            }
            HostBytes prefix = whole;
            if (textAt + 2u <= length) {
                std::memcpy(whole.data() + textAt, "b", 1);
                std::memcpy(prefix.data() + textAt, "ab", 2);
            }
            std::vector<Records> found;
            result = LookUp({whole}, length, 0, &found);
            std::vector<Records> prefixed;
            if (result == kResultSuccess) {
                result = LookUp({prefix}, length, 1, &prefixed);
            }
            for (const std::vector<Records>* part : {&found, &prefixed}) {
                for (const Records& records : *part) {
                    delivered->insert(delivered->end(), records.begin(), records.end());
                }
            }
        }
        Release();
        return result;
    });
}

TEST_F(IndexReadSweep, ARangeAndALookupOnTheWritersFileUnderFailingReads) {
    const char* sample = std::getenv("QVX_SAMPLE_DATABASE");
    ASSERT_NE(sample, nullptr) << "the build writes the sample database";
    SweepOperation(
        [&](Records* delivered) {
            delivered->clear();
            // Products by the descending price index: 14.00 to 20.00, as the host's values.
            ResultCode result = OpenChosen({sample, "Products", "ByPriceDesc"});
            if (result == kResultSuccess) {
                HostRanges lists(
                    {{readtest::HostBytesOf(1400.0), readtest::HostBytesOf(2000.0)}});
                result = ReadRanges(&lists, delivered);
            }
            // The order lines of order 10005 by the first field of the primary key.
            if (result == kResultSuccess) {
                result = OpenChosen({sample, "OrderLines", "PrimaryKey"});
            }
            if (result == kResultSuccess) {
                HostBytes order(KeyLength(1), 0);
                const int32_t id = 10005;
                if (order.size() >= sizeof id) {
                    std::memcpy(order.data(), &id, sizeof id);
                }
                std::vector<Records> found;
                result = LookUp({order}, KeyLength(1), 0, &found);
                for (const Records& records : found) {
                    delivered->insert(delivered->end(), records.begin(), records.end());
                }
            }
            Release();
            return result;
        },
        true);
}

}  // namespace
}  // namespace qvx::drivertest
