// Saved queries of Access files through the engine's COM objects: QueryDef.SQL and
// QueryDef.Type of every query of the shared query file and of the writer's databases.
// Every test ends with no engine object alive (the fixture checks it).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "access/access_test_support.h"
#include "jet/test_files.h"
#include "mdb_writer.h"
#include "sample_database.h"
#include "testing/engine_fixture.h"

namespace qvx::access_test {
namespace {

using enginetest::EngineTest;
using enginetest::Take;

class SavedQueryTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        scratch_ = std::filesystem::temp_directory_path() /
                   ("qvx-saved-query-test-" + std::to_string(getpid()));
        std::filesystem::create_directories(scratch_);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(scratch_, ignored);
        EngineTest::TearDown();
    }

    struct QueryText {
        std::string sql;
        short type = -1;
    };

    // Every QueryDef of the database by name: its SQL and Type.
    std::map<std::string, QueryText> QueryTexts(::Database* database) {
        std::map<std::string, QueryText> out;
        ComPtr<QueryDefs> queryDefs;
        EXPECT_EQ(database->get_QueryDefs(queryDefs.Put()), S_OK);
        short count = 0;
        EXPECT_EQ(queryDefs->get_Count(&count), S_OK);
        for (short i = 0; i < count; ++i) {
            ComPtr<QueryDef> queryDef;
            EXPECT_EQ(queryDefs->get_Item(enginetest::Var::I2(i), queryDef.Put()), S_OK);
            BSTR name = nullptr;
            BSTR sql = nullptr;
            QueryText text;
            EXPECT_EQ(queryDef->get_Name(&name), S_OK);
            EXPECT_EQ(queryDef->get_SQL(&sql), S_OK);
            EXPECT_EQ(queryDef->get_Type(&text.type), S_OK);
            text.sql = Take(sql);
            out[Take(name)] = text;
        }
        return out;
    }

    std::filesystem::path scratch_;
};

TEST_F(SavedQueryTest, EveryQueryOfTheSharedFileHasItsSqlAndType) {
    const std::filesystem::path dir = jet::testing::AccessDataDir();
    if (dir.empty()) {
        GTEST_SKIP() << "the shared Access files (../shared/data/access) are absent";
    }
    ComPtr<::Database> database = Open((dir / "queryTestV2003.mdb").string());
    ASSERT_TRUE(database);
    const std::map<std::string, QueryText> expected = {
        {"SelectQuery",
         {"SELECT DISTINCT Table1.*, Table2.col1, Table2.col2, Table3.col3\r\n"
          "FROM (Table1 LEFT JOIN Table3 ON Table1.col1 = Table3.col1) INNER JOIN Table2 ON "
          "(Table3.col1 = Table2.col1) AND (Table3.col1 = Table2.col2)\r\n"
          "WHERE (((Table2.col2)=\"foo\" Or (Table2.col2) In (\"buzz\",\"bazz\")))\r\n"
          "ORDER BY Table2.col1;",
          dbQSelect}},
        {"DeleteQuery",
         {"DELETE Table1.col1, Table1.col2, Table1.col3\r\nFROM Table1\r\n"
          "WHERE (((Table1.col1)>\"blah\"));",
          dbQDelete}},
        {"AppendQuery",
         {"INSERT INTO Table3 ( col2, col2, col3 )\r\n"
          "SELECT [Table1].[col2], [Table2].[col2], [Table2].[col3]\r\n"
          "FROM Table3, Table1 INNER JOIN Table2 ON [Table1].[col1]=[Table2].[col1];",
          dbQAppend}},
        {"UpdateQuery",
         {"PARAMETERS [User Name] Text ( 255 );\r\nUPDATE Table1\r\n"
          "SET Table1.col1 = \"foo\", Table1.col2 = [Table2].[col3], [Table2].[col1] = [User Name]\r\n"
          "WHERE ((([Table2].[col1]) Is Not Null));",
          dbQUpdate}},
        {"MakeTableQuery",
         {"SELECT Max(Table2.col1) AS MaxOfcol1, Table2.col2, Table3.col2 INTO Table4\r\n"
          "FROM (Table2 INNER JOIN Table1 ON Table2.col1 = Table1.col2) RIGHT JOIN Table3 ON "
          "Table1.col2 = Table3.col3\r\n"
          "GROUP BY Table2.col2, Table3.col2\r\n"
          "HAVING (((Max(Table2.col1))=\"buzz\") AND ((Table2.col2)<>\"blah\"));",
          dbQMakeTable}},
        {"CrosstabQuery",
         {"TRANSFORM Count([Table2].[col2]) AS CountOfcol2\r\n"
          "SELECT Table2_1.col1, [Table2].[col3], Avg(Table2_1.col2) AS AvgOfcol2\r\n"
          "FROM (Table1 INNER JOIN Table2 ON [Table1].[col1]=[Table2].[col1]) INNER JOIN Table2 "
          "AS Table2_1 ON [Table2].[col1]=Table2_1.col3\r\n"
          "WHERE ((([Table1].[col1])>\"10\") And ((Table2_1.col1) Is Not Null) And "
          "((Avg(Table2_1.col2))>\"10\"))\r\n"
          "GROUP BY Table2_1.col1, [Table2].[col3]\r\n"
          "ORDER BY [Table2].[col3]\r\n"
          "PIVOT [Table1].[col1];",
          dbQCrosstab}},
        {"UnionQuery",
         {"Select Table1.col1, Table1.col2\r\nwhere Table1.col1 = \"foo\"\r\nUNION\r\n"
          "Select Table2.col1, Table2.col2\r\nUNION ALL Select Table3.col1, Table3.col2\r\n"
          "where Table3.col3 > \"blah\";",
          dbQSetOperation}},
        {"PassthroughQuery", {"ALTER TABLE Table4 DROP COLUMN col5;", dbQSQLPassThrough}},
        {"DataDefinitionQuery", {"CREATE TABLE Table5 (col1 CHAR, col2 CHAR);", dbQDDL}},
    };
    const std::map<std::string, QueryText> texts = QueryTexts(database.Get());
    ASSERT_EQ(texts.size(), expected.size());
    for (const auto& [name, text] : expected) {
        ASSERT_EQ(texts.count(name), 1u) << name;
        EXPECT_EQ(texts.at(name).sql, text.sql) << name;
        EXPECT_EQ(texts.at(name).type, text.type) << name;
    }
}

TEST_F(SavedQueryTest, TheSampleDatabasesQueryHasItsSql) {
    const std::string path = (scratch_ / "sample.mdb").string();
    ASSERT_TRUE(mdbwriter::WriteSampleDatabase(path).ok());
    ComPtr<::Database> database = Open(path);
    ASSERT_TRUE(database);
    const std::map<std::string, QueryText> texts = QueryTexts(database.Get());
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts.at("CustomerOrders").sql,
              "SELECT Customers.Name, Orders.OrderID, Orders.OrderDate\r\n"
              "FROM Customers, Orders\r\n"
              "WHERE Customers.CustomerID = Orders.CustomerID\r\n"
              "ORDER BY Orders.OrderDate DESC;");
    EXPECT_EQ(texts.at("CustomerOrders").type, dbQSelect);
}

}  // namespace
}  // namespace qvx::access_test
