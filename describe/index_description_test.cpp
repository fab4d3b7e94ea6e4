// The index description and the open with an index choice, over memory databases opened
// through the driver's own open.
#include "describe/index_description.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "describe/describe_fixture.h"
#include "describe/field_description.h"
#include "describe/index_choice.h"

namespace {

namespace et = opentest::et;
using et::MemoryDatabase;
using et::MemoryTable;

std::vector<uint16_t> KeysOf(const IndexInfo& entry) {
    return std::vector<uint16_t>(entry.keyFields, entry.keyFields + entry.keyFieldCount);
}

class IndexDescriptionTest : public describetest::DescribeTest {
  protected:
    void SetUp() override {
        DescribeTest::SetUp();
        Register(MemoryDatabase("/db/shop.mdb")
                     .Table(MemoryTable("Items")
                                .Field("Id", dbLong)
                                .Field("Name", dbText, 40)
                                .Field("Code", dbText, 8)
                                .Index("PrimaryKey", {{"Id"}}, {.unique = true, .primary = true})
                                .Index("Reference1", {{"Name"}})
                                .Index("ByCodeThenName", {{"Code", true}, {"Name"}})
                                .Index("FK_Reference", {{"Id"}}, {.foreign = true})
                                .Index("reference_idx", {{"Code"}})
                                .Index("ByNameThenCode", {{"Name"}, {"Code", true}}))
                     .Table(MemoryTable("Links")
                                .Field("Id", dbLong)
                                .Index("OrdersReference", {{"Id"}})
                                .Index("Reference", {{"Id"}}))
                     .Query(MemoryTable("Cheap").Field("Id", dbLong), "SELECT Id FROM Items"));
    }
    void TearDown() override {
        ReleaseIndexDescription(&indexInfo_);
        ReleaseFieldDescription(&fieldInfo_);
        CloseDataFileSlot(&dataFile_);
        DescribeTest::TearDown();
    }

    // Opens `name` of /db/shop.mdb and describes its fields and indexes.
    ResultCode Describe(const char* name) {
        dataFile_ = OpenNative("/db/shop.mdb", name);
        if (dataFile_ == nullptr) {
            return kResultEngineFailure;
        }
        EXPECT_EQ(DescribeFields(dataFile_, &fieldInfo_, errorText_), kResultSuccess);
        return DescribeIndexes(dataFile_, fieldInfo_, &indexInfo_, errorText_);
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (uint16_t i = 0; i < indexInfo_->indexCount; ++i) {
            names.emplace_back(indexInfo_->indexes[i].name);
        }
        return names;
    }

    DataFile* dataFile_ = nullptr;
    DataFileInfo* fieldInfo_ = nullptr;
    DataFileIndexInfo* indexInfo_ = nullptr;
};

TEST_F(IndexDescriptionTest, IndexesNamedWithReferenceAreLeftOutAndTheRestKeepTheirOrder) {
    ASSERT_EQ(Describe("Items"), kResultSuccess);
    ASSERT_NE(indexInfo_, nullptr);
    EXPECT_EQ(Names(), (std::vector<std::string>{"PrimaryKey", "ByCodeThenName", "reference_idx",
                                                 "ByNameThenCode"}))
        << "the test is case-sensitive and finds the word anywhere";
}

TEST_F(IndexDescriptionTest, EachEntryHasItsKeysDirectionUniquenessAndConstants) {
    ASSERT_EQ(Describe("Items"), kResultSuccess);
    ASSERT_EQ(indexInfo_->indexCount, 4);
    struct Expected {
        std::vector<uint16_t> keys;
        uint16_t ascending;
        uint16_t isUnique;
    };
    const Expected expected[] = {
        {{0}, 1, 0xFFFF},
        {{2, 1}, 0, 0},  // the first key field's direction is the index's
        {{2}, 1, 0},
        {{1, 2}, 1, 0},  // a later descending key field changes nothing
    };
    for (uint16_t i = 0; i < 4; ++i) {
        const IndexInfo entry = indexInfo_->indexes[i];
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(KeysOf(entry), expected[i].keys);
        EXPECT_EQ(entry.ascending, expected[i].ascending);
        EXPECT_EQ(entry.isUnique, expected[i].isUnique);
        EXPECT_EQ(entry.reservedG, 0u);
        EXPECT_EQ(entry.reservedH, 0);
        EXPECT_EQ(entry.reservedI, 0);
        EXPECT_EQ(entry.reservedJ, 0);
        EXPECT_EQ(entry.reservedK, 1);
        EXPECT_EQ(entry.reservedL, nullptr);
        EXPECT_EQ(entry.caseSensitive, 0);
    }
}

TEST_F(IndexDescriptionTest, ATableWhoseIndexesAreAllReferencesHasNone) {
    dataFile_ = OpenNative("/db/shop.mdb", "Links");
    ASSERT_NE(dataFile_, nullptr);
    const long before = DriverHeapLiveBlocks();
    ASSERT_EQ(DescribeIndexes(dataFile_, nullptr, &indexInfo_, errorText_), kResultSuccess);
    ASSERT_NE(indexInfo_, nullptr);
    EXPECT_EQ(indexInfo_->indexCount, 0);
    EXPECT_EQ(indexInfo_->indexes, nullptr);
    EXPECT_EQ(DriverHeapLiveBlocks(), before + 1) << "only the record";
}

TEST_F(IndexDescriptionTest, KeyFieldsAreMatchedToTheFirstFieldOfExactlyTheirName) {
    dataFile_ = OpenNative("/db/shop.mdb", "Items");
    ASSERT_NE(dataFile_, nullptr);
    // The host's record, not the driver's: a name differing only in case is another name.
    char lowerCode[] = "code";
    char name[] = "Name";
    char code[] = "Code";
    char otherName[] = "Name";
    FieldInfo fields[4] = {};
    fields[0].name = lowerCode;
    fields[1].name = name;
    fields[2].name = code;
    fields[3].name = otherName;
    DataFileInfo hostInfo{};
    hostInfo.fieldCount = 4;
    hostInfo.fields = fields;
    ASSERT_EQ(DescribeIndexes(dataFile_, &hostInfo, &indexInfo_, errorText_), kResultSuccess);
    ASSERT_EQ(indexInfo_->indexCount, 4);
    EXPECT_EQ(KeysOf(indexInfo_->indexes[0]), (std::vector<uint16_t>{0})) << "Id matches nothing";
    EXPECT_EQ(KeysOf(indexInfo_->indexes[1]), (std::vector<uint16_t>{2, 1}));
    ReleaseIndexDescription(&indexInfo_);

    // Without a field description no key field matches.
    ASSERT_EQ(DescribeIndexes(dataFile_, nullptr, &indexInfo_, errorText_), kResultSuccess);
    EXPECT_EQ(KeysOf(indexInfo_->indexes[1]), (std::vector<uint16_t>{0, 0}));
}

TEST_F(IndexDescriptionTest, SavedQueriesAndOdbcTablesHaveAnEmptyDescription) {
    Register(MemoryDatabase("Sales").Table(
        MemoryTable("Orders").Field("Id", dbLong).Index("PrimaryKey", {{"Id"}}, {.unique = true})));
    TableLocation odbc{};
    std::strcpy(odbc.qualifiedName, "ODBC;DSN=Sales-->Orders");
    struct Case {
        const char* what;
        DataFile* dataFile;
    };
    const Case cases[] = {
        {"saved query", OpenNative("/db/shop.mdb", "Cheap")},
        {"ODBC table", OpenAt(&odbc, "Orders")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.dataFile, nullptr);
        et::ResetCallCounts();
        std::strcpy(errorText_, "untouched");
        ASSERT_EQ(DescribeIndexes(c.dataFile, nullptr, &indexInfo_, errorText_), kResultSuccess);
        EXPECT_EQ(indexInfo_->indexCount, 0);
        EXPECT_EQ(indexInfo_->indexes, nullptr);
        EXPECT_EQ(et::CallCount("TableDef.get_Indexes"), 0);
        EXPECT_STREQ(errorText_, "untouched");
        ReleaseIndexDescription(&indexInfo_);
    }
    for (const Case& c : cases) {
        DataFile* dataFile = c.dataFile;
        CloseDataFileSlot(&dataFile);
    }
}

TEST_F(IndexDescriptionTest, NullArgumentsAreRefusedAndReleaseAcceptsNull) {
    indexInfo_ = reinterpret_cast<DataFileIndexInfo*>(0x1234);
    EXPECT_EQ(DescribeIndexes(nullptr, nullptr, &indexInfo_, errorText_), kResultMalformedArgument);
    EXPECT_EQ(indexInfo_, nullptr);
    EXPECT_EQ(DescribeIndexes(nullptr, nullptr, nullptr, errorText_), kResultMalformedArgument);
    EXPECT_EQ(ReleaseIndexDescription(&indexInfo_), kResultSuccess);
    EXPECT_EQ(ReleaseIndexDescription(nullptr), kResultSuccess);
}

// ---- the open with an index choice ----

class IndexChoiceTest : public IndexDescriptionTest {
  protected:
    ResultCode OpenWithChoice(const char* name, uint16_t chosen, uint16_t noPrompt,
                              uintptr_t slotOnEntry = 0) {
        TableLocation location{};
        std::strcpy(location.databasePath, "/db/shop.mdb");
        indexInfo_->chosenIndex = chosen;
        chosenFile_ = reinterpret_cast<DataFile*>(slotOnEntry);
        return OpenDataFileAndIndexChoice(name, indexInfo_, &chosenFile_, noPrompt, &location,
                                          nullptr, nullptr, nullptr, errorText_);
    }
    void TearDown() override {
        CloseDataFileSlot(&chosenFile_);
        IndexDescriptionTest::TearDown();
    }

    DataFile* chosenFile_ = nullptr;
};

TEST_F(IndexChoiceTest, TheNewDataFileCarriesTheChosenIndexName) {
    ASSERT_EQ(Describe("Items"), kResultSuccess);
    ASSERT_EQ(OpenWithChoice("Items", 1, 1, 2), kResultSuccess);
    ASSERT_NE(chosenFile_, nullptr);
    EXPECT_STREQ(chosenFile_->indexName, "ByCodeThenName");
    EXPECT_NE(chosenFile_->indexName, indexInfo_->indexes[1].name) << "a copy of its own";
    EXPECT_EQ(chosenFile_->datesAsText, 2) << "the slot's dates-as-text bit still counts";
    EXPECT_STREQ(chosenFile_->tableName, "Items");
}

TEST_F(IndexChoiceTest, ATableThatIsNotRecognizedIsAFailure) {
    ASSERT_EQ(Describe("Items"), kResultSuccess);
    std::strcpy(errorText_, "untouched");
    EXPECT_EQ(OpenWithChoice("Missing", 0, 0), kResultEngineFailure);
    EXPECT_EQ(chosenFile_, nullptr);
    EXPECT_STREQ(errorText_, "untouched") << "as the failed open left it";
    // Without prompting, the open's own failure comes back unchanged.
    EXPECT_EQ(OpenWithChoice("Missing", 0, 1), kResultNoSuchTable);
    EXPECT_EQ(chosenFile_, nullptr);
}

TEST_F(IndexChoiceTest, AChoiceTheDescriptionDoesNotHoldIsRefusedBeforeAnyOpen) {
    ASSERT_EQ(Describe("Items"), kResultSuccess);
    et::ResetCallCounts();
    EXPECT_EQ(OpenWithChoice("Items", 4, 1, 2), kResultMalformedArgument) << "past the last";
    EXPECT_EQ(chosenFile_, nullptr);
    DataFileIndexInfo empty{};
    chosenFile_ = reinterpret_cast<DataFile*>(2);
    EXPECT_EQ(OpenDataFileAndIndexChoice("Items", &empty, &chosenFile_, 1, nullptr, nullptr,
                                         nullptr, nullptr, errorText_),
              kResultMalformedArgument);
    EXPECT_EQ(chosenFile_, nullptr);
    chosenFile_ = reinterpret_cast<DataFile*>(2);
    EXPECT_EQ(OpenDataFileAndIndexChoice("Items", nullptr, &chosenFile_, 1, nullptr, nullptr,
                                         nullptr, nullptr, errorText_),
              kResultMalformedArgument);
    EXPECT_EQ(chosenFile_, nullptr);
    EXPECT_EQ(et::CallCount("Workspace.OpenDatabase"), 0);
}

}  // namespace
