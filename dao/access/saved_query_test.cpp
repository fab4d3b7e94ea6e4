// Saved queries of Access files through the engine's COM objects: QueryDef.SQL and
// QueryDef.Type of every query of the shared query file and of the writer's databases.
// Every test ends with no engine object alive (the fixture checks it).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "access/access_test_support.h"
#include "jet/database.h"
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

    // Every row of a QueryDef's snapshot, each value as text: "\\N" null, numbers in decimal
    // (currency as its amount with four decimals, doubles with 6 significant digits, dates as
    // the automation date with 4 decimals), Booleans 1 or 0.
    HRESULT QueryRows(::Database* database, const std::string& name,
                      std::vector<std::vector<std::string>>* rows,
                      std::vector<std::string>* fieldNames = nullptr,
                      std::vector<short>* fieldTypes = nullptr) {
        rows->clear();
        ComPtr<QueryDef> queryDef = QueryDefNamed(database, name);
        if (!queryDef) {
            return E_FAIL;
        }
        ComPtr<Recordset> recordset;
        const HRESULT hr = queryDef->OpenRecordset(enginetest::Var::I2(dbOpenSnapshot),
                                                   enginetest::Var::Omitted(), recordset.Put());
        if (FAILED(hr)) {
            return hr;
        }
        ComPtr<Fields> fields;
        short count = 0;
        EXPECT_EQ(recordset->get_Fields(fields.Put()), S_OK);
        EXPECT_EQ(fields->get_Count(&count), S_OK);
        for (short i = 0; i < count; ++i) {
            ComPtr<Field> field = FieldOf(recordset.Get(), i);
            BSTR fieldName = nullptr;
            short type = 0;
            EXPECT_EQ(field->get_Name(&fieldName), S_OK);
            EXPECT_EQ(field->get_Type(&type), S_OK);
            if (fieldNames != nullptr) {
                fieldNames->push_back(Take(fieldName));
            } else {
                SysFreeString(fieldName);
            }
            if (fieldTypes != nullptr) {
                fieldTypes->push_back(type);
            }
        }
        for (;;) {
            VARIANT_BOOL eof = VARIANT_FALSE;
            EXPECT_EQ(recordset->get_EOF(&eof), S_OK);
            if (eof != VARIANT_FALSE) {
                break;
            }
            std::vector<std::string> row;
            for (short i = 0; i < count; ++i) {
                enginetest::Var value;
                ReadValue(recordset.Get(), i, &value);
                row.push_back(VariantText(value.get()));
            }
            rows->push_back(std::move(row));
            EXPECT_EQ(recordset->MoveNext(), S_OK);
        }
        recordset->Close();
        return S_OK;
    }

    static std::string VariantText(const VARIANT& value) {
        char buffer[64];
        switch (value.vt) {
            case VT_NULL: return "\\N";
            case VT_BSTR: return BstrText(value.bstrVal);
            case VT_UI1: return std::to_string(value.bVal);
            case VT_I2: return std::to_string(value.iVal);
            case VT_I4: return std::to_string(value.lVal);
            case VT_BOOL: return value.boolVal != VARIANT_FALSE ? "1" : "0";
            case VT_R4: return Number(value.fltVal);
            case VT_R8: return Number(value.dblVal);
            case VT_CY: return Amount(value.cyVal.int64);
            case VT_DATE:
                std::snprintf(buffer, sizeof buffer, "%.4f", value.date);
                return buffer;
            default: return "vt " + std::to_string(value.vt);
        }
    }
    static std::string Number(double value) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.6g", value);
        return buffer;
    }
    static std::string Amount(int64_t tenThousandths) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.4f", static_cast<double>(tenThousandths) / 10000.0);
        return buffer;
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

TEST_F(SavedQueryTest, TheSampleQueryGivesTheRowsOfItsTables) {
    const std::string path = (scratch_ / "sample.mdb").string();
    ASSERT_TRUE(mdbwriter::WriteSampleDatabase(path).ok());
    // The rows computed from the base tables as the reader gives them.
    std::unique_ptr<jet::Database> reader;
    ASSERT_TRUE(jet::Database::Open(path, {}, &reader).ok());
    auto readAll = [&](const std::u16string& table, std::vector<std::vector<Value>>* rows) {
        std::shared_ptr<jet::Table> t;
        ASSERT_TRUE(reader->OpenTable(table, &t).ok());
        std::unique_ptr<jet::Cursor> cursor = t->OpenCursor();
        for (;;) {
            bool onRow = false;
            ASSERT_TRUE(cursor->Next(&onRow).ok());
            if (!onRow) break;
            std::vector<Value> row;
            for (size_t c = 0; c < t->schema().columns.size(); ++c) {
                Value v;
                ASSERT_TRUE(cursor->Read(c, &v).ok());
                row.push_back(std::move(v));
            }
            rows->push_back(std::move(row));
        }
    };
    std::vector<std::vector<Value>> customers, orders;
    readAll(u"Customers", &customers);
    readAll(u"Orders", &orders);
    ASSERT_FALSE(orders.empty());
    struct Expected {
        double date;
        int32_t id;
        std::string name;
    };
    std::vector<Expected> joined;
    // Customers: CustomerID first, Name second; Orders: OrderID, CustomerID, OrderDate first.
    for (const auto& order : orders) {
        for (const auto& customer : customers) {
            if (std::get<int32_t>(customer[0]) == std::get<int32_t>(order[1])) {
                joined.push_back({std::holds_alternative<qvx::Date>(order[2])
                                      ? std::get<qvx::Date>(order[2]).oaDate
                                      : NAN,
                                  std::get<int32_t>(order[0]),
                                  AnsiText(std::get<std::u16string>(customer[1]))});
            }
        }
    }
    ASSERT_FALSE(joined.empty());
    std::stable_sort(joined.begin(), joined.end(), [](const Expected& a, const Expected& b) {
        // ORDER BY OrderDate DESC: nulls sort first ascending, so last here.
        if (std::isnan(a.date) || std::isnan(b.date)) return !std::isnan(a.date) && std::isnan(b.date);
        return a.date > b.date;
    });

    ComPtr<::Database> database = Open(path);
    ASSERT_TRUE(database);
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> names;
    std::vector<short> types;
    ASSERT_EQ(QueryRows(database.Get(), "CustomerOrders", &rows, &names, &types), S_OK);
    EXPECT_EQ(names, (std::vector<std::string>{"Name", "OrderID", "OrderDate"}));
    EXPECT_EQ(types, (std::vector<short>{dbText, dbLong, dbDate}));
    ASSERT_EQ(rows.size(), joined.size());
    // The dates in the query's order; rows of one date may come in any order among themselves.
    std::multiset<std::string> got, want;
    for (size_t i = 0; i < rows.size(); ++i) {
        char date[64];
        std::snprintf(date, sizeof date, "%.4f", joined[i].date);
        const std::string expectedDate = std::isnan(joined[i].date) ? "\\N" : date;
        EXPECT_EQ(rows[i][2], expectedDate) << i;
        got.insert(rows[i][0] + "|" + rows[i][1] + "|" + rows[i][2]);
        want.insert(joined[i].name + "|" + std::to_string(joined[i].id) + "|" + expectedDate);
    }
    EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace qvx::access_test
