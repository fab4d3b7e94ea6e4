// What a careless host does through the exports, and what it must get back: a result, never a
// crash or a read past what it gave. Pointers released through a second copy, calls on a
// DataFile after its close or after the driver's stop, texts without a terminator, a key field
// count the host changed, a memo field at an odd offset. The fixture's checks (no engine object
// alive, the driver's heap as it was) run after each case.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "driver/testing/driver_sweep.h"
#include "read/host_ranges.h"

namespace et = qvx::enginetest;

namespace qvx::drivertest {
namespace {

constexpr char kDatabase[] = "C:\\DATA\\MISTAKES.MDB";

class HostMistakes : public DriverSweep {
  protected:
    void SetUp() override {
        DriverSweep::SetUp();
        ASSERT_TRUE(et::RegisterDatabase(
            et::MemoryDatabase(kDatabase).Table(
                et::MemoryTable("Items")
                    .Field("Id", dbLong)
                    .Field("Name", dbText, 50)
                    .Field("Note", dbMemo)
                    .Field("Seen", dbDate)
                    .Index("ByName", {{"Name"}})
                    .Index("BySeen", {{"Seen"}})
                    .Row({et::TestValue::Long(1), et::TestValue::Text("a"),
                          et::TestValue::Text("first memo"), et::TestValue::Date(45000.25)})
                    .Row({et::TestValue::Long(2), et::TestValue::Text("b"),
                          et::TestValue::Text("second memo"), et::TestValue::Date(45001.5)}))));
        std::strcpy(location_.databasePath, kDatabase);
    }
    void TearDown() override {
        DRIVER_EXPORT(FreeDataFileIndexInfo)(&indexInfo_, 0);
        DRIVER_EXPORT(FreeDataFileInfo)(&info_, 0);
        DRIVER_EXPORT(CloseDataFile)(&dataFile_, 0);
        DriverSweep::TearDown();
    }

    ResultCode Open(const char* table, const char* password = nullptr) {
        uint16_t recognized = 0;
        int32_t reserved = 0;
        return DRIVER_EXPORT(OpenDataFileIfRecognizedVer113)(table, 0, &recognized, &dataFile_, 0,
                                                             &reserved, 1, &location_, nullptr,
                                                             nullptr, password, ErrorText());
    }
    // Opens Items, describes its fields and indexes and marks every field end to end in both
    // buffers, the memo's reference at `memoOffset` of the host record when given.
    void OpenDescribed(int memoOffset = -1) {
        ASSERT_EQ(Open("Items"), kResultSuccess) << ErrorText();
        ASSERT_EQ(DRIVER_EXPORT(FetchDataFileInfo)(dataFile_, 0, &info_, ErrorText()),
                  kResultSuccess);
        ASSERT_EQ(DRIVER_EXPORT(FetchDataFileIndexInfo)(dataFile_, info_, &indexInfo_,
                                                        ErrorText()),
                  kResultSuccess);
        uint16_t record = 0, engine = 0;
        for (uint16_t i = 0; i < info_->fieldCount; ++i) {
            FieldInfo& field = info_->fields[i];
            const bool memo = field.hostType == MemoField;
            if (memo && memoOffset >= 0) {
                record = static_cast<uint16_t>(memoOffset);
            }
            field.inRecord = 1;
            field.recordOffset = record;
            field.inEngineRecord = 1;
            field.engineRecordOffset = engine;
            record = static_cast<uint16_t>(record + field.hostLength);
            engine = static_cast<uint16_t>(engine + field.engineSize + 1);
        }
        info_->recordFieldCount = info_->fieldCount;
        info_->engineRecordFieldCount = info_->fieldCount;
        record_.assign(record + 1u, 0);
        engine_.assign(engine + 1u, 0);
        nulls_.assign(info_->fieldCount, 0);
        engineNulls_.assign(info_->fieldCount, 0);
    }
    // Items again with index `index` of the description chosen, as a host opens for an index
    // read (dates as text with `datesAsText`); the caller closes it.
    DataFile* OpenChosen(uint16_t index = 0, bool datesAsText = false) {
        indexInfo_->chosenIndex = index;
        DataFile* chosen = reinterpret_cast<DataFile*>(uintptr_t{datesAsText ? 2u : 0u});
        EXPECT_EQ(DRIVER_EXPORT(OpenDataFileAndIndexChoiceVer113)("Items", 0, indexInfo_,
                                                                  &chosen, 1, &location_, nullptr,
                                                                  nullptr, nullptr, ErrorText()),
                  kResultSuccess)
            << ErrorText();
        return chosen;
    }
    ResultCode StartRead() {
        uint16_t applied = 0;
        return DRIVER_EXPORT(InitDataFileForReadingVer17)(dataFile_, info_, nullptr, nullptr, 0,
                                                          &applied, ErrorText());
    }
    ResultCode ReadNext(DataFile* dataFile, uint16_t* got) {
        int32_t reserved = 0;
        return DRIVER_EXPORT(ReadNextRecurringRecordVer15)(
            dataFile, record_.data(), nulls_.data(), engine_.data(), engineNulls_.data(), got,
            &reserved, ErrorText());
    }
    FieldInfo FieldNamed(const char* name) const {
        for (uint16_t i = 0; i < info_->fieldCount; ++i) {
            if (std::strcmp(info_->fields[i].name, name) == 0) {
                return info_->fields[i];
            }
        }
        ADD_FAILURE() << "no field " << name;
        return FieldInfo{};
    }

    TableLocation location_{};
    DataFile* dataFile_ = nullptr;
    DataFileInfo* info_ = nullptr;
    DataFileIndexInfo* indexInfo_ = nullptr;
    std::vector<uint8_t> record_, engine_;
    std::vector<uint16_t> nulls_, engineNulls_;
};

// A text of `length` bytes, none of them a terminator, in a block of exactly that size, so that
// a read past it is a sanitizer's report.
std::vector<char> Unterminated(size_t length, char fill = 'T') {
    return std::vector<char>(length, fill);
}

// Pointers the driver handed out come back through a second copy, or a DataFile is used after
// its close: refused with 7 (nothing for a Free export), the memory behind never touched.
TEST_F(HostMistakes, StaleAndForeignPointersAreRefused) {
    struct Case {
        const char* mistake;
        std::function<ResultCode()> make;
        ResultCode expected;
    };
    const std::vector<Case> cases = {
        {"FreeDatabaseName twice",
         [&] {
             char* name = nullptr;
             EXPECT_EQ(DRIVER_EXPORT(FetchDatabaseName)(&name, 0), kResultSuccess);
             char* copy = name;
             EXPECT_EQ(DRIVER_EXPORT(FreeDatabaseName)(&name, 0), kResultSuccess);
             return DRIVER_EXPORT(FreeDatabaseName)(&copy, 0);
         },
         kResultSuccess},
        {"more names held than fit in place, each given back twice",
         [&] {
             std::vector<char*> names(40, nullptr);
             for (char*& name : names) {
                 EXPECT_EQ(DRIVER_EXPORT(FetchDatabaseName)(&name, 0), kResultSuccess);
             }
             std::vector<char*> copies = names;
             for (size_t i = 0; i < names.size(); ++i) {
                 EXPECT_EQ(DRIVER_EXPORT(FreeDatabaseName)(&names[i], 0), kResultSuccess);
                 EXPECT_EQ(DRIVER_EXPORT(FreeDatabaseName)(&copies[i], 0), kResultSuccess);
             }
             return kResultSuccess;
         },
         kResultSuccess},
        {"FreeDatabaseName on a name it never gave",
         [&] {
             char foreign[] = "not the driver's";
             char* name = foreign;
             const ResultCode result = DRIVER_EXPORT(FreeDatabaseName)(&name, 0);
             EXPECT_STREQ(foreign, "not the driver's");
             EXPECT_EQ(name, foreign);
             return result;
         },
         kResultSuccess},
        {"CloseDataFile through a copy",
         [&] {
             EXPECT_EQ(Open("Items"), kResultSuccess);
             DataFile* copy = dataFile_;
             EXPECT_EQ(DRIVER_EXPORT(CloseDataFile)(&dataFile_, 0), kResultSuccess);
             const ResultCode result = DRIVER_EXPORT(CloseDataFile)(&copy, 0);
             EXPECT_NE(copy, nullptr);  // the host's slot is left as it was
             return result;
         },
         kResultMalformedArgument},
        {"FreeDataFileInfo through a copy",
         [&] {
             OpenDescribed();
             DataFileInfo* copy = info_;
             EXPECT_EQ(DRIVER_EXPORT(FreeDataFileInfo)(&info_, 0), kResultSuccess);
             return DRIVER_EXPORT(FreeDataFileInfo)(&copy, 0);
         },
         kResultSuccess},
        {"FreeDataFileIndexInfo through a copy",
         [&] {
             OpenDescribed();
             DataFileIndexInfo* copy = indexInfo_;
             EXPECT_EQ(DRIVER_EXPORT(FreeDataFileIndexInfo)(&indexInfo_, 0), kResultSuccess);
             return DRIVER_EXPORT(FreeDataFileIndexInfo)(&copy, 0);
         },
         kResultSuccess},
        {"FetchDataFileInfo on a closed DataFile",
         [&] {
             EXPECT_EQ(Open("Items"), kResultSuccess);
             DataFile* copy = dataFile_;
             EXPECT_EQ(DRIVER_EXPORT(CloseDataFile)(&dataFile_, 0), kResultSuccess);
             DataFileInfo* info = nullptr;
             const ResultCode result =
                 DRIVER_EXPORT(FetchDataFileInfo)(copy, 0, &info, ErrorText());
             EXPECT_EQ(info, nullptr);
             return result;
         },
         kResultMalformedArgument},
        {"ReadNext on a closed DataFile",
         [&] {
             OpenDescribed();
             EXPECT_EQ(StartRead(), kResultSuccess);
             DataFile* copy = dataFile_;
             EXPECT_EQ(DRIVER_EXPORT(CloseDataFile)(&dataFile_, 0), kResultSuccess);
             uint16_t got = 1;
             const ResultCode result = ReadNext(copy, &got);
             EXPECT_EQ(got, 0);
             return result;
         },
         kResultMalformedArgument},
        {"a read set up with a description given back",
         [&] {
             OpenDescribed();
             DataFileInfo* copy = info_;
             EXPECT_EQ(DRIVER_EXPORT(FreeDataFileInfo)(&info_, 0), kResultSuccess);
             uint16_t applied = 0;
             return DRIVER_EXPORT(InitDataFileForReadingVer17)(dataFile_, copy, nullptr, nullptr,
                                                               0, &applied, ErrorText());
         },
         kResultMalformedArgument},
        {"an index choice from a description given back",
         [&] {
             OpenDescribed();
             DataFileIndexInfo* copy = indexInfo_;
             EXPECT_EQ(DRIVER_EXPORT(FreeDataFileIndexInfo)(&indexInfo_, 0), kResultSuccess);
             DataFile* chosen = reinterpret_cast<DataFile*>(2);  // the dates-as-text flag
             const ResultCode result = DRIVER_EXPORT(OpenDataFileAndIndexChoiceVer113)(
                 "Items", 0, copy, &chosen, 1, &location_, nullptr, nullptr, nullptr,
                 ErrorText());
             EXPECT_EQ(chosen, nullptr);
             return result;
         },
         kResultMalformedArgument},
        {"a DataFile the driver never gave",
         [&] {
             std::vector<uint8_t> foreign(256, 0xFF);
             auto* dataFile = reinterpret_cast<DataFile*>(foreign.data());
             uint16_t got = 1;
             EXPECT_EQ(ReadNext(dataFile, &got), kResultMalformedArgument);
             int32_t count = 0;
             EXPECT_EQ(DRIVER_EXPORT(NRecurringRecordsToRead)(dataFile, &count, ErrorText()),
                       kResultMalformedArgument);
             EXPECT_EQ(DRIVER_EXPORT(TermDataFileForReading)(dataFile, ErrorText()),
                       kResultMalformedArgument);
             EXPECT_EQ(foreign, std::vector<uint8_t>(256, 0xFF));
             return DRIVER_EXPORT(CloseDataFile)(&dataFile, 0);
         },
         kResultMalformedArgument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mistake);
        EXPECT_EQ(c.make(), c.expected);
        DRIVER_EXPORT(FreeDataFileIndexInfo)(&indexInfo_, 0);
        DRIVER_EXPORT(FreeDataFileInfo)(&info_, 0);
        DRIVER_EXPORT(CloseDataFile)(&dataFile_, 0);
    }
}

// A host's shutdown may stop the driver before it closes its tables: the engine stays until
// the last DataFile is closed, and the DataFile answers as before.
TEST_F(HostMistakes, AStopWithADataFileOpenWaitsForItsClose) {
    OpenDescribed();
    EXPECT_EQ(DRIVER_EXPORT(TermSession)(0), kResultSuccess);
    EXPECT_EQ(DRIVER_EXPORT(TermPhysicalDatabase)(0), kResultSuccess);
    EXPECT_EQ(DRIVER_EXPORT(TermPhysicalDatabase)(0), kResultSuccess);  // one stop too many
    ASSERT_EQ(StartRead(), kResultSuccess) << ErrorText();
    uint16_t got = 0;
    ASSERT_EQ(ReadNext(dataFile_, &got), kResultSuccess) << ErrorText();
    EXPECT_EQ(got, 1);
    int32_t id = 0;
    std::memcpy(&id, record_.data() + FieldNamed("Id").recordOffset, sizeof id);
    EXPECT_EQ(id, 1);
    DRIVER_EXPORT(FreeDataFileIndexInfo)(&indexInfo_, 0);
    DRIVER_EXPORT(FreeDataFileInfo)(&info_, 0);
    EXPECT_GT(et::LiveObjectCount(), 0);
    EXPECT_EQ(DRIVER_EXPORT(CloseDataFile)(&dataFile_, 0), kResultSuccess);
    EXPECT_EQ(et::LiveObjectCount(), 0) << "the stop that waited ended the engine session";
    // A start after it is a start like the first.
    ASSERT_EQ(DRIVER_EXPORT(InitPhysicalDatabase)(0), kResultSuccess);
    OpenDescribed();
}

// Texts are read no further than the interface's 255 characters (or the size the host gave):
// one without a terminator by then is refused with 7.
TEST_F(HostMistakes, UnterminatedTextsAreRefusedWithoutReadingPastThem) {
    struct Case {
        const char* text;
        std::function<ResultCode()> make;
    };
    const std::vector<Case> cases = {
        {"table name",
         [&] {
             std::vector<char> name = Unterminated(256);
             return Open(name.data());
         }},
        {"table password",
         [&] {
             std::vector<char> password = Unterminated(256);
             return Open("Items", password.data());
         }},
        {"Btrieve dictionary path",
         [&] {
             std::vector<char> dictionary = Unterminated(256);
             uint16_t recognized = 0;
             int32_t reserved = 0;
             return DRIVER_EXPORT(OpenDataFileIfRecognizedVer113)(
                 "Items", 0, &recognized, &dataFile_, 0, &reserved, 1, &location_,
                 dictionary.data(), nullptr, nullptr, ErrorText());
         }},
        {"ParseLogOnInfo's connect text",
         [&] {
             // Its connect part ends at "-->" after 255 characters at most: read that far.
             std::vector<char> connect = Unterminated(258);
             std::memcpy(connect.data(), "ODBC;DSN=", 9);
             LogOnInfo logOn{};
             return DRIVER_EXPORT(ParseLogOnInfo)(connect.data(), 0, &logOn, 0);
         }},
        {"RebuildConnectBuf's buffer, past the size given",
         [&] {
             LogOnInfo logOn{};
             std::strcpy(logOn.dataSourceName, "Sales");
             std::vector<char> buffer = Unterminated(40);
             std::memcpy(buffer.data(), "ODBC;DSN=x", 10);
             return DRIVER_EXPORT(RebuildConnectBuf)(&logOn, buffer.data(), 40, 0);
         }},
        {"text range bound",
         [&] {
             OpenDescribed();
             DataFile* chosen = OpenChosen();
             std::vector<char> bound = Unterminated(256, 'a');
             readtest::HostRanges ranges(
                 {{readtest::HostBytes(bound.begin(), bound.end()), std::nullopt}});
             uint16_t applied = 0;
             const ResultCode result = DRIVER_EXPORT(InitDataFileForReadingVer17)(
                 chosen, info_, indexInfo_, ranges.Lists(), ranges.Count(), &applied,
                 ErrorText());
             EXPECT_EQ(DRIVER_EXPORT(CloseDataFile)(&chosen, 0), kResultSuccess);
             // The read set-up reports the ranges' refusal as its failure, with their text.
             EXPECT_EQ(result, kResultEngineFailure);
             EXPECT_NE(std::strstr(ErrorText(), "text bound"), nullptr) << ErrorText();
             return kResultMalformedArgument;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.make(), kResultMalformedArgument);
        DRIVER_EXPORT(FreeDataFileIndexInfo)(&indexInfo_, 0);
        DRIVER_EXPORT(FreeDataFileInfo)(&info_, 0);
        DRIVER_EXPORT(CloseDataFile)(&dataFile_, 0);
    }
}

// A date bound of a read with dates as text is that text only when it ends after its 22
// characters: a longer one is a day number, and nothing past the 23rd byte is read (the
// sanitizer build sees it).
TEST_F(HostMistakes, ADateBoundIsReadNoFurtherThanADateTimeText) {
    OpenDescribed();
    uint16_t bySeen = 0;
    while (bySeen < indexInfo_->indexCount &&
           std::strcmp(indexInfo_->indexes[bySeen].name, "BySeen") != 0) {
        ++bySeen;
    }
    ASSERT_LT(bySeen, indexInfo_->indexCount);
    DataFile* chosen = OpenChosen(bySeen, /*datesAsText=*/true);
    ASSERT_NE(chosen, nullptr);
    std::vector<char> bound = Unterminated(256, '1');
    readtest::HostRanges ranges({{readtest::HostBytes(bound.begin(), bound.end()), std::nullopt}});
    uint16_t applied = 0;
    EXPECT_EQ(DRIVER_EXPORT(InitDataFileForReadingVer17)(chosen, info_, indexInfo_, ranges.Lists(),
                                                         ranges.Count(), &applied, ErrorText()),
              kResultSuccess)
        << ErrorText();
    EXPECT_EQ(DRIVER_EXPORT(CloseDataFile)(&chosen, 0), kResultSuccess);
}

// The host changed a count the driver filled: the read set-up refuses it before it reads past
// the key field array.
TEST_F(HostMistakes, AKeyFieldCountTheHostChangedIsRefused) {
    OpenDescribed();
    ASSERT_GT(indexInfo_->indexCount, 0);
    DataFile* dataFile = OpenChosen();
    IndexInfo& chosen = indexInfo_->indexes[0];
    const uint16_t described = chosen.keyFieldCount;
    const uint16_t indexes = indexInfo_->indexCount;
    LookupKeyDescription key{4, 0};
    struct Case {
        uint16_t keyFieldCount;
        uint16_t indexCount;
        ResultCode expected;
    };
    const Case cases[] = {
        {static_cast<uint16_t>(described + 1), indexes, kResultMalformedArgument},
        {500, indexes, kResultMalformedArgument},
        {described, static_cast<uint16_t>(indexes + 1), kResultMalformedArgument},
        {described, indexes, kResultSuccess},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.keyFieldCount << " key fields of " << c.indexCount
                                        << " indexes");
        chosen.keyFieldCount = c.keyFieldCount;
        indexInfo_->indexCount = c.indexCount;
        EXPECT_EQ(DRIVER_EXPORT(InitDataFileAndIndexForReadV115)(dataFile, info_, indexInfo_,
                                                                 &key, ErrorText()),
                  c.expected)
            << ErrorText();
    }
    EXPECT_EQ(DRIVER_EXPORT(CloseDataFile)(&dataFile, 0), kResultSuccess);
}

// The host lays out its record as it likes: a memo's reference at an odd offset is written and
// read back whole (and the sanitizer build sees no misaligned access).
TEST_F(HostMistakes, AMemoReferenceAtAnOddOffsetServesItsFetch) {
    OpenDescribed(/*memoOffset=*/61);
    ASSERT_EQ(StartRead(), kResultSuccess) << ErrorText();
    uint16_t got = 0;
    ASSERT_EQ(ReadNext(dataFile_, &got), kResultSuccess) << ErrorText();
    ASSERT_EQ(got, 1);
    const FieldInfo note = FieldNamed("Note");
    ASSERT_EQ(note.recordOffset, 61);
    void* text = nullptr;
    ASSERT_EQ(DRIVER_EXPORT(FetchPersistentMemoField)(
                  dataFile_, reinterpret_cast<const MemoReference*>(record_.data() + 61), &text,
                  ErrorText()),
              kResultSuccess)
        << ErrorText();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(static_cast<const char*>(text), "first memo");
    DRIVER_EXPORT(FreePersistentMemoField)(0, &text, 0);
}

}  // namespace
}  // namespace qvx::drivertest
