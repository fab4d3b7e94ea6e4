// The description exports and the open with an index choice under faults, through the driver's
// test build as a host calls it: each failure of the two descriptions' failure tables by the
// call that causes it, then every engine call, driver allocation and file read of a description
// failing in turn. Each time the host's pointer is null unless the result is 0, and after
// CloseDataFile and TermSession no engine object is alive and no driver block is left.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "driver/testing/driver_sweep.h"
#include "open/data_file.h"

namespace et = qvx::enginetest;

namespace qvx::drivertest {
namespace {

constexpr char kDatabase[] = "/db/sweep.mdb";
// Answers a result the sweep never expects, for an open that failed with the faults off.
constexpr ResultCode kOpenFailed = kResultNotSupported;

const et::Fault kInjected = et::Fault::Engine(3001, "Injected.");

std::vector<std::string> IndexNames(const DataFileIndexInfo* info) {
    std::vector<std::string> names;
    for (uint16_t i = 0; info != nullptr && i < info->indexCount; ++i) {
        names.emplace_back(info->indexes[i].name != nullptr ? info->indexes[i].name : "(null)");
    }
    return names;
}

// What a host may rely on in any description the driver answered 0 with.
void ExpectWellFormed(const DataFileIndexInfo* info) {
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->indexCount == 0, info->indexes == nullptr);
    for (uint16_t i = 0; i < info->indexCount; ++i) {
        const IndexInfo entry = info->indexes[i];
        EXPECT_NE(entry.name, nullptr);
        EXPECT_NE(entry.keyFields, nullptr);
        EXPECT_EQ(entry.reservedK, 1);
    }
}

class DescribeSweep : public DriverSweep {
  protected:
    void SetUp() override {
        DriverSweep::SetUp();
        if (HasFatalFailure() || IsSkipped()) {
            return;
        }
        std::string problem;
        ASSERT_TRUE(et::RegisterDatabase(
            et::MemoryDatabase(kDatabase)
                .Table(et::MemoryTable("Items")
                           .Field("Id", dbLong)
                           .Field("Name", dbText, 20)
                           .Field("Born", dbDate)
                           .Field("Notes", dbMemo)
                           .Index("PrimaryKey", {{"Id"}}, {.unique = true, .primary = true})
                           .Index("Reference1", {{"Name"}})
                           .Index("ByNameDown", {{"Name", true}, {"Id"}}))
                .Query(et::MemoryTable("Recent").Field("Id", dbLong).Field("Name", dbText, 20),
                       "SELECT Id, Name FROM Items"),
            &problem))
            << problem;
    }

    // `name` of the sweep database (or of the Access file at `path`), opened without prompting
    // as a host opens it; null when the open fails.
    DataFile* Open(const char* name, const std::string& path = kDatabase) {
        TableLocation location{};
        EXPECT_LT(path.size(), sizeof location.databasePath);
        std::strncpy(location.databasePath, path.c_str(), sizeof location.databasePath - 1);
        DataFile* dataFile = nullptr;
        uint16_t recognized = 0;
        int32_t reserved = 0;
        const ResultCode result = DRIVER_EXPORT(OpenDataFileIfRecognizedVer113)(
            name, 0, &recognized, &dataFile, 0, &reserved, 1, &location, nullptr, nullptr, nullptr,
            ErrorText());
        EXPECT_EQ(result, kResultSuccess) << ErrorText();
        return dataFile;
    }
    void Close(DataFile** dataFile) {
        EXPECT_EQ(DRIVER_EXPORT(CloseDataFile)(dataFile, 0), kResultSuccess);
        EXPECT_EQ(*dataFile, nullptr);
    }
    DataFileInfo* FieldInfoOf(DataFile* dataFile) {
        DataFileInfo* info = nullptr;
        EXPECT_EQ(DRIVER_EXPORT(FetchDataFileInfo)(dataFile, 0, &info, ErrorText()),
                  kResultSuccess);
        return info;
    }
    void Free(DataFileInfo** info) {
        EXPECT_EQ(DRIVER_EXPORT(FreeDataFileInfo)(info, 0), kResultSuccess);
        EXPECT_EQ(*info, nullptr);
    }
    void Free(DataFileIndexInfo** info) {
        EXPECT_EQ(DRIVER_EXPORT(FreeDataFileIndexInfo)(info, 0), kResultSuccess);
        EXPECT_EQ(*info, nullptr);
    }

    void Disarm() {
        et::ClearFaults();
        driver().ClearAllocationFaults();
    }
    void Arm(FaultKind kind, long nth, const SweepExpect& expect) {
        const bool fromThenOn = expect.mode == et::FaultMode::kFromThen;
        switch (kind) {
            case FaultKind::kHeap:
                driver().FailAllocation(nth, fromThenOn);
                break;
            case FaultKind::kEngineCall:
                et::FailAnyCall(expect.engineFault, nth, expect.mode);
                break;
            case FaultKind::kFileRead:
                et::FailFileRead(nth, expect.fileFault, expect.mode);
                break;
        }
    }

    // What a description sweep opens, prepares and runs. `prepare` (optional) does what the
    // host did before, with the faults off; `check` sees each run, and the DataFile is closed
    // after it.
    struct Description {
        const char* table;
        std::string path;
        std::function<void(DataFile*)> prepare;
        std::function<ResultCode(DataFile*)> describe;
        std::function<void(const SweepRun&)> check;
    };

    // Sweeps the description alone: each run opens the table with the faults off, then arms
    // the run's fault again, counted from the description's first call.
    SweepReport SweepDescription(FaultKind kind, const Description& description,
                                 const SweepExpect& expect) {
        long nth = 0;
        DataFile* dataFile = nullptr;
        return Sweep(
            kind,
            [&] {
                ++nth;
                Disarm();
                dataFile = Open(description.table, description.path);
                if (dataFile == nullptr) {
                    return kOpenFailed;
                }
                if (description.prepare) {
                    description.prepare(dataFile);
                }
                Arm(kind, nth, expect);
                return description.describe(dataFile);
            },
            [&](const SweepRun& run) {
                description.check(run);
                Close(&dataFile);
            },
            expect);
    }

    // The expectations of one of the standard sweeps: `alsoAllowed` for engine and file
    // faults (a heap fault is always 2).
    static SweepExpect Expect(const SweepFault& sweeping, std::vector<ResultCode> alsoAllowed,
                              bool mayAbsorbFault) {
        SweepExpect expect = ExpectFor(sweeping);
        expect.mayAbsorbFault = mayAbsorbFault;
        if (sweeping.kind != FaultKind::kHeap) {
            expect.alsoAllowed = std::move(alsoAllowed);
        }
        return expect;
    }
};

// ---- the rows of the failure tables, each by the call that causes it ----

struct FaultRow {
    const char* what;
    const char* call;  // an engine call; null: a driver allocation
    long nth;          // counted from the description's first call
    ResultCode result;
};

TEST_F(DescribeSweep, EachFieldDescriptionFailureHasItsResultAndLeavesNull) {
    auto* fetch = DRIVER_EXPORT(FetchDataFileInfo);
    // Items has 4 fields; its second is the text field.
    const FaultRow rows[] = {
        {"the record cannot be allocated", nullptr, 1, kResultOutOfMemory},
        {"Fields cannot be obtained", "TableDef.get_Fields", 1, kResultEngineFailure},
        {"Fields is not a Fields collection", "Fields.QueryInterface", 1, kResultEngineFailure},
        {"Count fails", "Fields.get_Count", 1, kResultEngineFailure},
        {"the field array cannot be allocated", nullptr, 2, kResultOutOfMemory},
        {"Item fails", "Fields.get_Item", 2, kResultEngineFailure},
        {"Item is not a Field", "Field.QueryInterface", 3, kResultEngineFailure},
        {"a name cannot be obtained", "Field.get_Name", 2, kResultOutOfMemory},
        {"a name cannot be copied", nullptr, 4, kResultOutOfMemory},
    };
    for (const FaultRow& row : rows) {
        SCOPED_TRACE(row.what);
        DataFile* dataFile = Open("Items");
        ASSERT_NE(dataFile, nullptr);
        std::strcpy(ErrorText(), "untouched");
        if (row.call != nullptr) {
            ASSERT_TRUE(et::FailCall(row.call, kInjected, row.nth));
        } else {
            driver().FailAllocation(row.nth, false);
        }
        DataFileInfo* info = reinterpret_cast<DataFileInfo*>(0x1234);
        EXPECT_EQ(fetch(dataFile, 0, &info, ErrorText()), row.result);
        Disarm();
        EXPECT_EQ(info, nullptr);
        if (row.result == kResultEngineFailure) {
            EXPECT_STREQ(ErrorText(), "Injected.");
        }
        Free(&info);
        Close(&dataFile);
        EXPECT_EQ(DRIVER_EXPORT(TermSession)(0), kResultSuccess);
        EXPECT_EQ(et::LiveObjectCount(), 0);
    }
}

TEST_F(DescribeSweep, ASavedQueryWhoseFieldsCannotBeObtainedIsAnEngineFailure) {
    DataFile* dataFile = Open("Recent");
    ASSERT_NE(dataFile, nullptr);
    ASSERT_TRUE(et::FailCall("QueryDef.get_Fields", kInjected));
    DataFileInfo* info = nullptr;
    EXPECT_EQ(DRIVER_EXPORT(FetchDataFileInfo)(dataFile, 0, &info, ErrorText()),
              kResultEngineFailure);
    EXPECT_STREQ(ErrorText(), "Injected.");
    EXPECT_EQ(info, nullptr);
    Close(&dataFile);
}

TEST_F(DescribeSweep, AFieldWhoseTypeOrSizeCannotBeReadIsStillDescribed) {
    auto* fetch = DRIVER_EXPORT(FetchDataFileInfo);
    struct Case {
        const char* call;
        uint16_t hostType;
        uint16_t hostLength;
        uint16_t engineType;
        uint16_t engineSize;
    };
    // The text field Name (20 characters): without its type it is a type the host has none
    // for; without its size, a text of undeclared size.
    const Case cases[] = {
        {"Field.get_Type", StringField, 1, 0, 1},
        {"Field.get_Size", StringField, 256, dbText, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        DataFile* dataFile = Open("Items");
        ASSERT_NE(dataFile, nullptr);
        ASSERT_TRUE(et::FailCall(c.call, kInjected, 2));
        DataFileInfo* info = nullptr;
        ASSERT_EQ(fetch(dataFile, 0, &info, ErrorText()), kResultSuccess);
        Disarm();
        const FieldInfo name = info->fields[1];
        EXPECT_EQ(name.hostType, c.hostType);
        EXPECT_EQ(name.hostLength, c.hostLength);
        EXPECT_EQ(name.engineType, c.engineType);
        EXPECT_EQ(name.engineSize, c.engineSize);
        EXPECT_EQ(info->fields[2].engineOffset, 4 + c.engineSize);
        Free(&info);
        Close(&dataFile);
    }
}

TEST_F(DescribeSweep, EachIndexDescriptionFailureHasItsResultAndLeavesNull) {
    auto* fetch = DRIVER_EXPORT(FetchDataFileIndexInfo);
    // Items: PrimaryKey (Id), Reference1 (Name), ByNameDown (Name descending, Id). Counting
    // fetches the three indexes and reads their names; the fill fetches them again.
    const FaultRow rows[] = {
        {"the record cannot be allocated", nullptr, 1, kResultOutOfMemory},
        {"Indexes cannot be obtained", "TableDef.get_Indexes", 1, kResultSuccess},
        {"Indexes is not an Indexes collection", "Indexes.QueryInterface", 1, kResultSuccess},
        {"the indexes cannot be counted", "Indexes.get_Count", 1, kResultSuccess},
        {"counting meets an index it cannot fetch", "Indexes.get_Item", 2, kResultSuccess},
        {"counting meets an item that is no Index", "Index.QueryInterface", 3, kResultSuccess},
        {"the entry array cannot be allocated", nullptr, 2, kResultOutOfMemory},
        {"the fill cannot fetch an index", "Indexes.get_Item", 4, kResultEngineFailure},
        {"the fill's item is no Index", "Index.QueryInterface", 6, kResultEngineFailure},
        {"an index's Fields cannot be read", "Index.get_Fields", 2, kResultEngineFailure},
        {"an index's Fields is no IndexFields", "IndexFields.QueryInterface", 1,
         kResultEngineFailure},
        {"a key-field array cannot be allocated", nullptr, 3, kResultOutOfMemory},
        {"the first key field cannot be fetched", "IndexFields.get_Item", 1, kResultOutOfMemory},
        {"the first key field is no Field", "Field.QueryInterface", 1, kResultOutOfMemory},
        {"an index-name copy cannot be allocated", nullptr, 4, kResultOutOfMemory},
        {"an index's name cannot be read for its copy", "Index.get_Name", 5, kResultOutOfMemory},
    };
    for (const FaultRow& row : rows) {
        SCOPED_TRACE(row.what);
        DataFile* dataFile = Open("Items");
        ASSERT_NE(dataFile, nullptr);
        DataFileInfo* fieldInfo = FieldInfoOf(dataFile);
        std::strcpy(ErrorText(), "untouched");
        if (row.call != nullptr) {
            ASSERT_TRUE(et::FailCall(row.call, kInjected, row.nth));
        } else {
            driver().FailAllocation(row.nth, false);
        }
        DataFileIndexInfo* info = reinterpret_cast<DataFileIndexInfo*>(0x1234);
        EXPECT_EQ(fetch(dataFile, fieldInfo, &info, ErrorText()), row.result);
        Disarm();
        if (row.result == kResultSuccess) {
            // Every silent failure of the count is an empty description.
            ExpectWellFormed(info);
            EXPECT_EQ(info->indexCount, 0);
            EXPECT_STREQ(ErrorText(), "untouched");
        } else {
            EXPECT_EQ(info, nullptr);
        }
        if (row.result == kResultEngineFailure) {
            EXPECT_STREQ(ErrorText(), "Injected.");
        }
        Free(&info);
        Free(&fieldInfo);
        Close(&dataFile);
        EXPECT_EQ(DRIVER_EXPORT(TermSession)(0), kResultSuccess);
        EXPECT_EQ(et::LiveObjectCount(), 0);
    }
}

TEST_F(DescribeSweep, UnreadablePropertiesOfAKeyLeaveTheirDefaults) {
    auto* fetch = DRIVER_EXPORT(FetchDataFileIndexInfo);
    struct Case {
        const char* what;
        const char* call;
        long nth;
        std::vector<std::string> names;
        // ByNameDown's entry
        std::vector<uint16_t> keys;
        uint16_t ascending;
        uint16_t isUnique;  // PrimaryKey's
    };
    // Key-field names are read as Field.get_Name: PrimaryKey's Id first, then ByNameDown's.
    const Case cases[] = {
        {"ByNameDown's direction",
         "Field.get_Attributes",
         2,
         {"PrimaryKey", "ByNameDown"},
         {1, 0},
         1,
         0xFFFF},
        {"a key field's name",
         "Field.get_Name",
         2,
         {"PrimaryKey", "ByNameDown"},
         {0, 0},
         0,
         0xFFFF},
        {"PrimaryKey's uniqueness",
         "Index.get_Unique",
         1,
         {"PrimaryKey", "ByNameDown"},
         {1, 0},
         0,
         0},
        // A name the count could not read counts the index as usable; the fill reads it and
        // leaves it out, and the entry it had counted is not handed out empty.
        {"Reference1's name while counting",
         "Index.get_Name",
         2,
         {"PrimaryKey", "ByNameDown"},
         {1, 0},
         0,
         0xFFFF},
        // The other way round the fill finds one more usable index than there are entries:
        // the last one is left out, never written past the array.
        {"Reference1's name in the fill",
         "Index.get_Name",
         6,
         {"PrimaryKey", "Reference1"},
         {1},
         1,
         0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataFile* dataFile = Open("Items");
        ASSERT_NE(dataFile, nullptr);
        DataFileInfo* fieldInfo = FieldInfoOf(dataFile);
        ASSERT_TRUE(et::FailCall(c.call, kInjected, c.nth));
        DataFileIndexInfo* info = nullptr;
        ASSERT_EQ(fetch(dataFile, fieldInfo, &info, ErrorText()), kResultSuccess);
        Disarm();
        ExpectWellFormed(info);
        ASSERT_EQ(IndexNames(info), c.names);
        const IndexInfo second = info->indexes[1];
        EXPECT_EQ(std::vector<uint16_t>(second.keyFields, second.keyFields + second.keyFieldCount),
                  c.keys);
        EXPECT_EQ(second.ascending, c.ascending);
        EXPECT_EQ(info->indexes[0].isUnique, c.isUnique);
        Free(&info);
        Free(&fieldInfo);
        Close(&dataFile);
    }
}

// ---- every call, allocation and read in turn ----

// The two descriptions of `table` at `path` as sweeps see them.
class DescriptionSweep : public DescribeSweep {
  protected:
    Description Fields(const char* table, const std::string& path, uint16_t fieldCount) {
        return {table,
                path,
                {},
                [this](DataFile* dataFile) {
                    fieldInfo_ = reinterpret_cast<DataFileInfo*>(0x1234);
                    return DRIVER_EXPORT(FetchDataFileInfo)(dataFile, 0, &fieldInfo_, ErrorText());
                },
                [this, fieldCount](const SweepRun& run) {
                    if (run.result == kResultSuccess) {
                        ASSERT_NE(fieldInfo_, nullptr);
                        EXPECT_EQ(fieldInfo_->fieldCount, fieldCount);
                    } else {
                        EXPECT_EQ(fieldInfo_, nullptr);
                    }
                    Free(&fieldInfo_);
                }};
    }
    Description Indexes(const char* table, const std::string& path) {
        return {table, path, [this](DataFile* dataFile) { fieldInfo_ = FieldInfoOf(dataFile); },
                [this](DataFile* dataFile) {
                    indexInfo_ = reinterpret_cast<DataFileIndexInfo*>(0x1234);
                    return DRIVER_EXPORT(FetchDataFileIndexInfo)(dataFile, fieldInfo_, &indexInfo_,
                                                                 ErrorText());
                },
                [this](const SweepRun& run) {
                    if (run.result == kResultSuccess) {
                        ExpectWellFormed(indexInfo_);
                    } else {
                        EXPECT_EQ(indexInfo_, nullptr);
                    }
                    Free(&indexInfo_);
                    Free(&fieldInfo_);
                }};
    }

    DataFileInfo* fieldInfo_ = nullptr;
    DataFileIndexInfo* indexInfo_ = nullptr;
};

TEST_F(DescriptionSweep, BothDescriptionsFailCleanlyAtEveryStep) {
    const Description descriptions[] = {
        Fields("Items", kDatabase, 4),
        Fields("Recent", kDatabase, 2),
        Indexes("Items", kDatabase),
    };
    for (const Description& description : descriptions) {
        for (const SweepFault& sweeping : StandardSweeps()) {
            SCOPED_TRACE(std::string(description.table) + " " + FaultKindName(sweeping.kind));
            // An unreadable field name, first key field or index name is 2; the reads that
            // are not examined, and the index count's failures, leave the result 0.
            const auto report = SweepDescription(sweeping.kind, description,
                                                 Expect(sweeping, {kResultOutOfMemory}, true));
            // A memory database has no file to read.
            EXPECT_EQ(report.faultedRuns > 0, sweeping.kind != FaultKind::kFileRead);
        }
    }
}

TEST_F(DescriptionSweep, DescriptionsOfARealFileFailCleanlyAtEveryStep) {
    const std::string path = RealAccessFile("compIndexTestV2003.mdb");
    if (path.empty()) {
        GTEST_SKIP() << "the shared Access files (QVX_SHARED_DIR/data/access) are absent";
    }
    // The table's definition is read from the file when its fields are first asked for, so
    // file faults reach the field description; the index description (after it) reads nothing.
    struct Case {
        Description description;
        bool readsTheFile;
    };
    const Case cases[] = {{Fields("Table1", path, 3), true}, {Indexes("Table1", path), false}};
    const SweepFault sweeps[] = {
        {FaultKind::kEngineCall, et::FaultMode::kOnce, kInjected},
        {FaultKind::kFileRead, et::FaultMode::kOnce, kInjected},
        {FaultKind::kFileRead, et::FaultMode::kFromThen, kInjected},
    };
    for (const Case& c : cases) {
        for (const SweepFault& sweeping : sweeps) {
            SCOPED_TRACE(std::string(c.readsTheFile ? "fields " : "indexes ") +
                         FaultKindName(sweeping.kind));
            const auto report = SweepDescription(sweeping.kind, c.description,
                                                 Expect(sweeping, {kResultOutOfMemory}, true));
            if (sweeping.kind == FaultKind::kEngineCall || c.readsTheFile) {
                EXPECT_GT(report.faultedRuns, 0);
            }
        }
    }
}

TEST_F(DescribeSweep, OpenWithIndexChoiceFailsCleanlyAtEveryStep) {
    // The host's index description, fetched before the sweep and kept across its runs.
    DataFile* described = Open("Items");
    ASSERT_NE(described, nullptr);
    DataFileInfo* fieldInfo = FieldInfoOf(described);
    DataFileIndexInfo* indexInfo = nullptr;
    ASSERT_EQ(DRIVER_EXPORT(FetchDataFileIndexInfo)(described, fieldInfo, &indexInfo, ErrorText()),
              kResultSuccess);
    Close(&described);
    ASSERT_EQ(IndexNames(indexInfo), (std::vector<std::string>{"PrimaryKey", "ByNameDown"}));
    indexInfo->chosenIndex = 1;

    auto* open = DRIVER_EXPORT(OpenDataFileAndIndexChoiceVer113);
    for (const SweepFault& sweeping : StandardSweeps()) {
        SCOPED_TRACE(FaultKindName(sweeping.kind));
        DataFile* chosen = nullptr;
        // The open's own failures come back as they are: a table passed over while the
        // engine fails to name it is not there (3), and workspaces that cannot be had are a
        // refused logon (11).
        const auto report = Sweep(
            sweeping.kind,
            [&] {
                TableLocation location{};
                std::strcpy(location.databasePath, kDatabase);
                chosen = reinterpret_cast<DataFile*>(2);  // dates as text
                return open("Items", 0, indexInfo, &chosen, 1, &location, nullptr, nullptr, nullptr,
                            ErrorText());
            },
            [&](const SweepRun& run) {
                if (run.result == kResultSuccess) {
                    ASSERT_NE(chosen, nullptr);
                    EXPECT_STREQ(chosen->indexName, "ByNameDown");
                    EXPECT_EQ(chosen->datesAsText, 2);
                } else {
                    EXPECT_EQ(chosen, nullptr);
                }
                Close(&chosen);
            },
            Expect(sweeping, {kResultNoSuchTable, kResultLogonFailed}, true));
        EXPECT_EQ(report.faultedRuns > 0, sweeping.kind != FaultKind::kFileRead);
    }
    Free(&indexInfo);
    Free(&fieldInfo);
}

}  // namespace
}  // namespace qvx::drivertest
