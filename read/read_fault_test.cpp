// A host's whole read through the driver's test build, under the failure sweep: open, describe,
// set up the read, read every record, fetch and release a memo, end the read, give everything
// back. Every driver allocation, engine call and file read fails in turn; each time the host
// gets a result it can act on, a run without a fault reads what the table holds, and nothing
// stays alive or allocated.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/testing/driver_sweep.h"
#include "qvxwin/kernel.h"

namespace et = qvx::enginetest;

namespace qvx::drivertest {
namespace {

class ReadSweep : public DriverSweep {
protected:
    struct Read {
        std::string databasePath;
        std::string table;
        uint16_t datesAsText = 0;
        int memoField = -1;  // the field whose contents are fetched for every record, if any
    };

    // One host's read; what it read is kept in read_. Everything the host got is given back
    // before it returns.
    ResultCode HostRead(const Read& request) {
        read_.clear();
        TableLocation location{};
        std::strncpy(location.databasePath, request.databasePath.c_str(),
                     sizeof location.databasePath - 1);
        DataFile* dataFile = reinterpret_cast<DataFile*>(uintptr_t{request.datesAsText});
        uint16_t recognized = 0;
        int32_t reserved = 0;
        ResultCode result = DRIVER_EXPORT(OpenDataFileIfRecognizedVer113)(
            request.table.c_str(), 0, &recognized, &dataFile, 0, &reserved, 1, &location, nullptr,
            nullptr, nullptr, ErrorText());
        if (result != kResultSuccess) {
            EXPECT_EQ(dataFile, nullptr);
            return result;
        }
        DataFileInfo* info = nullptr;
        result = DRIVER_EXPORT(FetchDataFileInfo)(dataFile, 0, &info, ErrorText());
        if (result == kResultSuccess) {
            result = ReadRecords(dataFile, info, request);
        } else {
            EXPECT_EQ(info, nullptr);
        }
        EXPECT_EQ(DRIVER_EXPORT(FreeDataFileInfo)(&info, 0), kResultSuccess);
        EXPECT_EQ(DRIVER_EXPORT(CloseDataFile)(&dataFile, 0), kResultSuccess);
        return result;
    }

    ResultCode ReadRecords(DataFile* dataFile, DataFileInfo* info, const Read& request) {
        uint16_t recordBytes = 0;
        uint16_t engineBytes = 0;
        for (uint16_t i = 0; i < info->fieldCount; ++i) {
            FieldInfo& field = info->fields[i];
            field.inRecord = 1;
            field.recordOffset = recordBytes;
            field.inEngineRecord = 1;
            field.engineRecordOffset = engineBytes;
            recordBytes = static_cast<uint16_t>(recordBytes + field.hostLength);
            engineBytes = static_cast<uint16_t>(engineBytes + field.engineSize + 1);
        }
        info->recordFieldCount = info->fieldCount;
        info->engineRecordFieldCount = info->fieldCount;
        std::vector<uint8_t> record(recordBytes + 1u);
        std::vector<uint8_t> engineRecord(engineBytes + 1u);
        std::vector<uint16_t> recordNulls(info->fieldCount + 1u);
        std::vector<uint16_t> engineRecordNulls(info->fieldCount + 1u);

        uint16_t applied = 0;
        ResultCode result = DRIVER_EXPORT(InitDataFileForReadingVer17)(
            dataFile, info, nullptr, nullptr, 0, &applied, ErrorText());
        if (result != kResultSuccess) {
            return result;
        }
        int32_t expected = 0;
        EXPECT_EQ(DRIVER_EXPORT(NRecurringRecordsToRead)(dataFile, &expected, nullptr),
                  kResultSuccess);
        EXPECT_GE(expected, 1);
        for (;;) {
            uint16_t got = 7;
            int32_t reserved = 7;
            result = DRIVER_EXPORT(ReadNextRecurringRecordVer15)(
                dataFile, record.data(), recordNulls.data(), engineRecord.data(),
                engineRecordNulls.data(), &got, &reserved, ErrorText());
            EXPECT_EQ(reserved, 0);
            if (result != kResultSuccess || got == 0) {
                EXPECT_TRUE(got == 0 || result != kResultSuccess);
                break;
            }
            read_ += Summary(*info, record, recordNulls);
            if (request.memoField >= 0) {
                result = FetchMemo(dataFile, *info, record, recordNulls, request.memoField);
                if (result != kResultSuccess) {
                    break;
                }
            }
        }
        EXPECT_EQ(DRIVER_EXPORT(TermDataFileForReading)(dataFile, nullptr), kResultSuccess);
        return result;
    }

    // The delivered values, one field after another, as text.
    static std::string Summary(const DataFileInfo& info, const std::vector<uint8_t>& record,
                               const std::vector<uint16_t>& nulls) {
        std::string summary;
        for (uint16_t i = 0; i < info.fieldCount; ++i) {
            const FieldInfo field = info.fields[i];
            const uint8_t* at = record.data() + field.recordOffset;
            if (nulls[i] != 0) {
                summary += "null";
            } else if (field.hostType == StringField) {
                summary += reinterpret_cast<const char*>(at);
            } else if (field.hostType == MemoField || field.hostType == BlobField) {
                summary += "memo";
            } else {
                for (uint16_t b = 0; b < field.hostLength; ++b) {
                    summary += std::to_string(at[b]) + ".";
                }
            }
            summary += "|";
        }
        return summary + "\n";
    }

    ResultCode FetchMemo(DataFile* dataFile, const DataFileInfo& info,
                         const std::vector<uint8_t>& record, const std::vector<uint16_t>& nulls,
                         int fieldNumber) {
        const uint16_t hostType = info.fields[fieldNumber].hostType;
        // A type the engine failed to say is described as a one-byte text: no reference.
        if (nulls[static_cast<size_t>(fieldNumber)] != 0 ||
            (hostType != MemoField && hostType != BlobField)) {
            return kResultSuccess;
        }
        // A host hands over the reference where it lies in its packed record, at any address:
        // here an odd one.
        alignas(4) uint8_t placed[1 + sizeof(MemoReference)];
        std::memcpy(placed + 1, record.data() + info.fields[fieldNumber].recordOffset,
                    sizeof(MemoReference));
        const auto* reference = reinterpret_cast<const MemoReference*>(placed + 1);
        void* contents = reinterpret_cast<void*>(1);
        const ResultCode result =
            DRIVER_EXPORT(FetchPersistentMemoField)(dataFile, reference, &contents, ErrorText());
        if (result != kResultSuccess) {
            EXPECT_EQ(contents, nullptr);
            return result;
        }
        if (info.fields[fieldNumber].hostType == MemoField) {
            read_ += contents != nullptr ? static_cast<const char*>(contents) : "(nothing)";
            EXPECT_EQ(DRIVER_EXPORT(FreePersistentMemoField)(0, &contents, 0), kResultSuccess);
            EXPECT_EQ(contents, nullptr);
        } else {
            read_ += contents != nullptr ? std::to_string(GlobalSize(contents)) : "(nothing)";
            EXPECT_EQ(GlobalFree(contents), nullptr);  // the block is the host's to free
        }
        read_ += "\n";
        return result;
    }

    // Sweeps the read under every standard fault; a run without a fault reads `expected` (or,
    // when empty, what the first run without faults read).
    void SweepRead(const Read& request, bool readsFiles) {
        ASSERT_EQ(HostRead(request), kResultSuccess) << ErrorText();
        const std::string expected = read_;
        ASSERT_FALSE(expected.empty());
        for (const SweepFault& sweeping : StandardSweeps()) {
            if (sweeping.kind == FaultKind::kFileRead && !readsFiles) {
                continue;
            }
            SCOPED_TRACE(FaultKindName(sweeping.kind));
            SweepExpect expect = ExpectFor(sweeping);
            // The open's own answers, and the description's 2 for a field name it cannot
            // read; values that cannot be read are delivered as null, the engine's default
            // user and a query's Close are not examined.
            expect.alsoAllowed = {kResultNoSuchTable, kResultLogonFailed, kResultOutOfMemory};
            expect.mayAbsorbFault = true;
            const SweepReport report = Sweep(
                sweeping.kind, [&] { return HostRead(request); },
                [&](const SweepRun& run) {
                    if (!run.faulted) {
                        EXPECT_EQ(read_, expected);
                    }
                },
                expect);
            EXPECT_GT(report.faultedRuns, 0);
        }
    }

    std::string read_;  // what the last read delivered, as text
};

TEST_F(ReadSweep, ATableWithEveryTypeAndItsMemos) {
    std::string problem;
    ASSERT_TRUE(et::RegisterDatabase(
        et::MemoryDatabase("/db/read.mdb")
            .Table(et::MemoryTable("Items")
                       .Field("Id", dbLong)
                       .Field("Flag", dbBoolean)
                       .Field("Small", dbByte)
                       .Field("Price", dbCurrency)
                       .Field("Ratio", dbSingle)
                       .Field("Born", dbDate)
                       .Field("Name", dbText, 10)
                       .Field("Notes", dbMemo)
                       .Field("Picture", dbLongBinary)
                       .Row({1, true, et::TestValue::Byte(7), et::TestValue::Currency(12345),
                             et::TestValue::Single(0.5f), et::TestValue::Date(36526.5), "one",
                             "first note", et::TestValue::Bytes({1, 2, 3})})
                       .Row({2, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr})
                       .Row({3, true, et::TestValue::Byte(255), et::TestValue::Currency(-1),
                             et::TestValue::Single(-2.0f), et::TestValue::Date(-1.25), "three",
                             std::string(3000, 'm'), et::TestValue::Bytes({'B', 'M', 0, 0})})),
        &problem))
        << problem;
    SweepRead({.databasePath = "/db/read.mdb", .table = "Items", .memoField = 7}, false);
    SweepRead({.databasePath = "/db/read.mdb", .table = "Items", .datesAsText = 2, .memoField = 8},
              false);
}

TEST_F(ReadSweep, ASavedQuery) {
    std::string problem;
    ASSERT_TRUE(et::RegisterDatabase(
        et::MemoryDatabase("/db/read.mdb")
            .Query(et::MemoryTable("Recent").Field("Id", dbLong).Field("Notes", dbMemo).Row(
                       {1, "x"}),
                   "SELECT Id, Notes FROM Items"),
        &problem))
        << problem;
    SweepRead({.databasePath = "/db/read.mdb", .table = "Recent", .memoField = 1}, false);
}

TEST_F(ReadSweep, ARealFileUnderFailingReads) {
    const std::string path = RealAccessFile("longtextV2016.accdb");
    if (path.empty()) {
        GTEST_SKIP() << "the shared Access files (QVX_SHARED_DIR/data/access) are absent";
    }
    SweepRead({.databasePath = path, .table = "Table1", .memoField = 1}, true);
}

TEST_F(ReadSweep, MemoExportsOutsideARead) {
    // After the read has ended, and on a DataFile that never read, a reference finds nothing.
    MemoReference reference{};
    void* contents = reinterpret_cast<void*>(1);
    EXPECT_EQ(DRIVER_EXPORT(FetchPersistentMemoField)(nullptr, &reference, &contents, ErrorText()),
              kResultSuccess);
    EXPECT_EQ(contents, nullptr);
    EXPECT_EQ(DRIVER_EXPORT(FetchPersistentMemoField)(nullptr, nullptr, &contents, ErrorText()),
              kResultMalformedArgument);
    EXPECT_EQ(DRIVER_EXPORT(FetchPersistentMemoField)(nullptr, &reference, nullptr, ErrorText()),
              kResultMalformedArgument);
    // The releases accept null, and never give a global block to the heap.
    EXPECT_EQ(DRIVER_EXPORT(FreePersistentMemoField)(0, nullptr, 0), kResultSuccess);
    void* block = GlobalAlloc(GMEM_MOVEABLE, 16);
    void* slot = block;
    EXPECT_EQ(DRIVER_EXPORT(FreePersistentMemoField)(0, &slot, 0), kResultSuccess);
    EXPECT_EQ(slot, nullptr);
    slot = block;
    EXPECT_EQ(DRIVER_EXPORT(FreeMemoField)(&slot, 0), kResultSuccess);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(GlobalSize(block), 16u) << "the block is still its owner's";
    EXPECT_EQ(GlobalFree(block), nullptr);
    // The read exports without a read.
    uint16_t got = 7;
    EXPECT_EQ(DRIVER_EXPORT(ReadFlatRecordVer15)(nullptr, nullptr, nullptr, nullptr, nullptr, &got,
                                                 ErrorText()),
              kResultMalformedArgument);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(DRIVER_EXPORT(TermDataFileForReading)(nullptr, nullptr), kResultSuccess);
    int32_t count = 0;
    EXPECT_EQ(DRIVER_EXPORT(NRecurringRecordsToRead)(nullptr, &count, nullptr), kResultSuccess);
    EXPECT_EQ(count, 1);
}

}  // namespace
}  // namespace qvx::drivertest
