// The descriptions of the tables of the shared real Access files, opened through the driver's
// own open over the engine's Access backend: known schemas in full, and every table of every
// file described consistently. Skips, saying so, when the shared data folder is absent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "describe/describe_fixture.h"
#include "describe/field_description.h"
#include "describe/index_description.h"
#include "describe/real_files.h"
#include "engine/bstr_holder.h"
#include "engine/variant_holder.h"
#include "qvxwin/comptr.h"

namespace {

namespace fs = std::filesystem;
using realfiles::Catalog;
using realfiles::OpensWithoutPassword;
using realfiles::ReadCatalog;
using realfiles::SharedAccessFolder;

struct FieldRow {
    const char* name;
    uint16_t hostType;
    uint16_t hostLength;
    uint16_t engineType;
    uint16_t engineOffset;
    uint16_t engineSize;
};

struct IndexRow {
    const char* name;
    std::vector<uint16_t> keys;
    uint16_t isUnique;
    uint16_t ascending;
};

struct KnownTable {
    const char* file;
    const char* table;
    std::vector<FieldRow> fields;
    uint16_t engineRecordLength;
    std::vector<IndexRow> indexes;
};

const std::vector<FieldRow> kIndexTestFields = {
    {"id", Int32Field, 4, dbLong, 0, 4},        {"otherfk1", Int32Field, 4, dbLong, 4, 4},
    {"otherfk2", Int32Field, 4, dbLong, 8, 4},  {"data", StringField, 51, dbText, 12, 50},
    {"otherfk3", Int32Field, 4, dbLong, 62, 4},
};
// Table1's relationship indexes carry the columns of their relationships.
const std::vector<IndexRow> kIndexTestIndexes = {
    {"id", {0}, 0, 1},
    {"PrimaryKey", {0}, 0xFFFF, 1},
    {"Table2Table1", {1}, 0, 1},
    {"Table3Table1", {2}, 0, 1},
};
const std::vector<IndexRow> kIndexTestReferencedIndexes = {
    {".rC", {0}, 0xFFFF, 1},
    {"id", {0}, 0, 1},
    {"PrimaryKey", {0}, 0xFFFF, 1},
};

const KnownTable kKnownTables[] = {
    {"compIndexTestV2003.mdb",
     "Table1",
     {{"CD_AGENTE", Int32Field, 4, dbLong, 0, 4},
      {"RS_AGENTE", StringField, 56, dbText, 4, 55},
      {"DC_AGENTE", StringField, 56, dbText, 59, 55}},
     114,
     {{"CD_AGENTE", {0}, 0, 0}}},
    {"indexTestV2003.mdb", "Table1", kIndexTestFields, 66, kIndexTestIndexes},
    {"indexTestV2003.mdb",
     "Table2",
     {{"id", Int32Field, 4, dbLong, 0, 4}, {"data", StringField, 51, dbText, 4, 50}},
     54,
     kIndexTestReferencedIndexes},
    {"indexTestV1997.mdb", "Table1", kIndexTestFields, 66, kIndexTestIndexes},
    {"testV2003.mdb",
     "Table1",
     {{"A", StringField, 51, dbText, 0, 50},
      {"B", StringField, 101, dbText, 50, 100},
      {"C", Int16Field, 2, dbByte, 150, 1},
      {"D", Int16Field, 2, dbInteger, 151, 2},
      {"E", Int32Field, 4, dbLong, 153, 4},
      {"F", NumberField, 8, dbDouble, 157, 8},
      {"G", DateField, 4, dbDate, 165, 8},
      {"H", CurrencyField, 8, dbCurrency, 173, 8},
      {"I", BooleanField, 2, dbBoolean, 181, 1}},
     182,
     {{"B", {1}, 0, 1}, {"PrimaryKey", {0}, 0xFFFF, 1}}},
    {"testV2003.mdb",
     "Table4",
     {{"name", StringField, 51, dbText, 0, 50}, {"data", StringField, 1, dbGUID, 50, 1}},
     51,
     {{"PrimaryKey", {1}, 0xFFFF, 1}}},
    {"bigintV2016.accdb",
     "Table",
     {{"ID", Int32Field, 4, dbLong, 0, 4}, {"Numeric", StringField, 1, dbBigInt, 4, 1}},
     5,
     {{"Numeric", {1}, 0, 1}, {"PrimaryKey", {0}, 0xFFFF, 1}}},
    {"longtextV2016.accdb",
     "Table1",
     {{"ID", Int32Field, 4, dbLong, 0, 4}, {"LongText", MemoField, 6, dbMemo, 4, 6}},
     10,
     {{"PrimaryKey", {0}, 0xFFFF, 1}}},
    // Calculated columns are described by the type of their result.
    {"calcFieldTestV2010.accdb",
     "Table1",
     {{"ID", Int32Field, 4, dbLong, 0, 4},
      {"FirstName", StringField, 256, dbText, 4, 255},
      {"LastName", StringField, 256, dbText, 259, 255},
      {"LastFirst", StringField, 244, dbText, 514, 243},
      {"City", StringField, 256, dbText, 757, 255},
      {"LastFirstLen", Int32Field, 4, dbLong, 1012, 4},
      {"Salary", CurrencyField, 8, dbCurrency, 1016, 8},
      {"MonthlySalary", CurrencyField, 8, dbCurrency, 1024, 8},
      {"IsRich", BooleanField, 2, dbBoolean, 1032, 1},
      {"AllNames", MemoField, 6, dbMemo, 1033, 6},
      {"WeeklySalary", StringField, 1, dbDecimal, 1039, 1},
      {"SalaryTest", CurrencyField, 8, dbCurrency, 1040, 8},
      {"BoolTest", BooleanField, 2, dbBoolean, 1048, 1},
      {"Popularity", StringField, 1, dbDecimal, 1049, 1},
      {"DecimalTest", StringField, 1, dbDecimal, 1050, 1},
      {"FloatTest", NumberField, 8, dbSingle, 1051, 4},
      {"BigNumTest", StringField, 1, dbDecimal, 1055, 1}},
     1056,
     {{"PrimaryKey", {0}, 0xFFFF, 1}}},
    // Columns of types no reader knows are described, as binary and complex columns are.
    {"unsupportedFieldsTestV2007.accdb",
     "Test",
     {{"ID", Int32Field, 4, dbLong, 0, 4},
      {"UnknownVar", StringField, 1, dbBinary, 4, 1},
      {"UnknownFix", StringField, 1, dbBinary, 5, 1},
      {"UnknownComplex", StringField, 1, dbComplexText, 6, 1}},
     7,
     {{"PrimaryKey", {0}, 0xFFFF, 1},
      {"UnknownComplex_6A5D9882BA33463D8EDAEFDF1FB96C3D", {3}, 0xFFFF, 1}}},
};

class RealFileDescriptionTest : public describetest::DescribeTest {
  protected:
    void SetUp() override {
        DescribeTest::SetUp();
        folder_ = SharedAccessFolder();
        if (folder_.empty()) {
            GTEST_SKIP() << "the shared Access files (QVX_SHARED_DIR/data/access) are absent";
        }
    }
    void TearDown() override {
        ReleaseIndexDescription(&indexInfo_);
        ReleaseFieldDescription(&fieldInfo_);
        CloseDataFileSlot(&dataFile_);
        DescribeTest::TearDown();
    }

    // Opens and describes a table: the results of the two descriptions.
    std::pair<ResultCode, ResultCode> Describe(const fs::path& file, const std::string& table,
                                               uint16_t datesAsText = 0) {
        ReleaseIndexDescription(&indexInfo_);
        ReleaseFieldDescription(&fieldInfo_);
        CloseDataFileSlot(&dataFile_);
        dataFile_ = OpenNative(file.string(), table.c_str(), datesAsText);
        if (dataFile_ == nullptr) {
            return {kResultEngineFailure, kResultEngineFailure};
        }
        const ResultCode fields = DescribeFields(dataFile_, &fieldInfo_, errorText_);
        return {fields, DescribeIndexes(dataFile_, fieldInfo_, &indexInfo_, errorText_)};
    }

    // What every description owes the host, whatever the table.
    void CheckConsistent() const {
        uint16_t offset = 0;
        for (uint16_t i = 0; i < fieldInfo_->fieldCount; ++i) {
            const FieldInfo entry = fieldInfo_->fields[i];
            ASSERT_NE(entry.name, nullptr);
            EXPECT_EQ(entry.engineOffset, offset) << entry.name;
            EXPECT_EQ(entry.reservedE, 1) << entry.name;
            EXPECT_GT(entry.hostLength, 0) << entry.name;
            offset = static_cast<uint16_t>(offset + entry.engineSize);
        }
        EXPECT_EQ(fieldInfo_->engineRecordLength, offset);
        EXPECT_EQ(indexInfo_->indexCount == 0, indexInfo_->indexes == nullptr);
        for (uint16_t i = 0; i < indexInfo_->indexCount; ++i) {
            const IndexInfo entry = indexInfo_->indexes[i];
            ASSERT_NE(entry.name, nullptr);
            EXPECT_EQ(std::string(entry.name).find("Reference"), std::string::npos);
            EXPECT_GT(entry.keyFieldCount, 0) << entry.name;
            for (uint16_t k = 0; k < entry.keyFieldCount; ++k) {
                EXPECT_LT(entry.keyFields[k], std::max<uint16_t>(fieldInfo_->fieldCount, 1))
                    << entry.name;
            }
        }
    }

    fs::path folder_;
    DataFile* dataFile_ = nullptr;
    DataFileInfo* fieldInfo_ = nullptr;
    DataFileIndexInfo* indexInfo_ = nullptr;
};

TEST_F(RealFileDescriptionTest, KnownTablesAreDescribedFieldByFieldAndIndexByIndex) {
    for (const KnownTable& known : kKnownTables) {
        SCOPED_TRACE(std::string(known.file) + " " + known.table);
        const auto [fields, indexes] = Describe(folder_ / known.file, known.table);
        ASSERT_EQ(fields, kResultSuccess) << errorText_;
        ASSERT_EQ(indexes, kResultSuccess) << errorText_;
        ASSERT_EQ(fieldInfo_->fieldCount, known.fields.size());
        for (size_t i = 0; i < known.fields.size(); ++i) {
            const FieldInfo entry = fieldInfo_->fields[i];
            const FieldRow& row = known.fields[i];
            EXPECT_STREQ(entry.name, row.name);
            EXPECT_EQ(entry.hostType, row.hostType) << row.name;
            EXPECT_EQ(entry.hostLength, row.hostLength) << row.name;
            EXPECT_EQ(entry.engineType, row.engineType) << row.name;
            EXPECT_EQ(entry.engineOffset, row.engineOffset) << row.name;
            EXPECT_EQ(entry.engineSize, row.engineSize) << row.name;
        }
        EXPECT_EQ(fieldInfo_->engineRecordLength, known.engineRecordLength);
        ASSERT_EQ(indexInfo_->indexCount, known.indexes.size());
        for (size_t i = 0; i < known.indexes.size(); ++i) {
            const IndexInfo entry = indexInfo_->indexes[i];
            const IndexRow& row = known.indexes[i];
            EXPECT_STREQ(entry.name, row.name);
            EXPECT_EQ(std::vector<uint16_t>(entry.keyFields, entry.keyFields + entry.keyFieldCount),
                      row.keys)
                << row.name;
            EXPECT_EQ(entry.isUnique, row.isUnique) << row.name;
            EXPECT_EQ(entry.ascending, row.ascending) << row.name;
        }
    }
}

TEST_F(RealFileDescriptionTest, DatesAsTextChangesOnlyTheDatesHostTypeAndLength) {
    const auto [fields, indexes] = Describe(folder_ / "testV2003.mdb", "Table1", 2);
    ASSERT_EQ(fields, kResultSuccess) << errorText_;
    const FieldInfo date = fieldInfo_->fields[6];
    EXPECT_STREQ(date.name, "G");
    EXPECT_EQ(date.hostType, StringField);
    EXPECT_EQ(date.hostLength, 23);
    EXPECT_EQ(date.engineSize, 8);
    EXPECT_EQ(fieldInfo_->engineRecordLength, 182);
}

TEST_F(RealFileDescriptionTest, EveryTableAndSavedQueryOfEveryFileIsDescribed) {
    size_t described = 0;
    size_t queries = 0;
    size_t linkedDescribed = 0;
    for (const auto& item : fs::directory_iterator(folder_)) {
        const fs::path file = item.path();
        if (!OpensWithoutPassword(file)) {
            continue;
        }
        const Catalog catalog = ReadCatalog(DefaultWorkspace().Get(), file);
        for (size_t i = 0; i < catalog.tables.size(); ++i) {
            const std::string& table = catalog.tables[i];
            SCOPED_TRACE(file.filename().string() + " " + table);
            const auto [fields, indexes] = Describe(file, table);
            ASSERT_EQ(fields, kResultSuccess) << errorText_;
            ASSERT_EQ(indexes, kResultSuccess) << errorText_;
            CheckConsistent();
            ++described;
            linkedDescribed += catalog.linked[i] ? 1 : 0;
        }
        for (size_t q = 0; q < catalog.queries.size(); ++q) {
            const std::string& query = catalog.queries[q];
            SCOPED_TRACE(file.filename().string() + " query " + query);
            const auto [fields, indexes] = Describe(file, query);
            // Select, crosstab and union queries are described with their fields, as DAO's
            // QueryDef.Fields lists them without running the query (the shared file's union
            // asks for its parameters' values only when it is read); the action queries give
            // no records, which the engine says when the fields are asked for.
            if (catalog.queryTypes[q] == dbQSelect || catalog.queryTypes[q] == dbQCrosstab ||
                catalog.queryTypes[q] == dbQSetOperation) {
                ASSERT_EQ(fields, kResultSuccess) << errorText_;
                ASSERT_EQ(indexes, kResultSuccess) << errorText_;
                EXPECT_GT(fieldInfo_->fieldCount, 0);
                EXPECT_EQ(indexInfo_->indexCount, 0) << "a saved query has no indexes";
                CheckConsistent();
                ++queries;
            } else {
                EXPECT_EQ(fields, kResultEngineFailure);
                EXPECT_NE(errorText_[0], '\0');
            }
        }
    }
    EXPECT_GE(described, 30u) << "the shared files hold more tables than were described";
    EXPECT_GE(queries, 1u) << "the shared query file's select query was not described";
    EXPECT_GE(linkedDescribed, 1u) << "linkerTestV2007.accdb links a table of linkeeTest.accdb";
}

}  // namespace
