// Saved queries of Access files through the engine's COM objects: QueryDef.SQL and
// QueryDef.Type of every query of the shared query file and of the writer's databases.
// Every test ends with no engine object alive (the fixture checks it).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "access/access_test_support.h"
#include "backend/unicode.h"
#include "jet/database.h"
#include "jet/test_files.h"
#include "mdb_writer.h"
#include "sample_database.h"
#include "text_description.h"
#include "testing/engine_fixture.h"

namespace qvx::access_test {
namespace {

using enginetest::EngineTest;
using enginetest::Take;

// The C locale's strcasecmp as glibc has it: ASCII letters folded, other bytes compared
// unsigned. (The Windows runtime's sorts "\xC9" before "A", which is not the engine's order.)
int CompareAsciiNoCase(const char* a, const char* b) {
    auto fold = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 'A' && u <= 'Z' ? u + 32 : static_cast<int>(u);
    };
    for (;; ++a, ++b) {
        const int x = fold(*a);
        const int y = fold(*b);
        if (x != y || x == 0) {
            return x - y;
        }
    }
}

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
        ComPtr<QueryDef> queryDef = QueryDefNamed(database, name);
        if (!queryDef) {
            rows->clear();
            return E_FAIL;
        }
        return QueryDefRows(queryDef.Get(), rows, fieldNames, fieldTypes);
    }

    // The same, of a QueryDef already had (with its parameters' values set).
    HRESULT QueryDefRows(QueryDef* queryDef, std::vector<std::vector<std::string>>* rows,
                         std::vector<std::string>* fieldNames = nullptr,
                         std::vector<short>* fieldTypes = nullptr) {
        rows->clear();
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

TEST_F(SavedQueryTest, TheSampleDatabasesQueriesHaveTheirSql) {
    const std::string path = (scratch_ / "sample.mdb").string();
    ASSERT_TRUE(mdbwriter::WriteSampleDatabase(path).ok());
    ComPtr<::Database> database = Open(path);
    ASSERT_TRUE(database);
    const std::map<std::string, QueryText> texts = QueryTexts(database.Get());
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts.at("ActiveCustomerNotes").sql,
              "SELECT Customers.Name, Customers.Notes\r\nFROM Customers\r\n"
              "WHERE Customers.Active = True\r\nORDER BY Customers.Name DESC;");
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

// A database of the writer's with queries of every clause the writer stores, its rows a
// fixed list the expected results are computed from here.
namespace people {

using jet::format::ColumnType;

struct Person {
    int32_t id;
    std::optional<std::string> name;
    std::optional<std::string> city;
    std::optional<double> born;  // automation date
    std::optional<double> score;
    int64_t balance;  // ten-thousandths
    bool active;
};

const std::vector<Person> kPeople = {
    {1, "Anna", "Paris", 29221.0 /*1980-01-01*/, 81.5, 125000, true},
    {2, "bob", "paris", 32874.25 /*1990-01-01 06:00*/, 67.0, -5000, false},
    {3, "Carla", "Rome", 25569.0 /*1970-01-01*/, std::nullopt, 0, true},
    {4, "alex", std::nullopt, 31048.0 /*1985-01-01*/, 92.25, 990000, false},
    {5, "Dora", "Oslo", std::nullopt, 55.0, 10, true},
    {6, "Émile", "Lyon", 36526.0 /*2000-01-01*/, 70.0, 20000, true},
    {7, std::nullopt, "Oslo", 40000.0, 12.5, 0, false},
};

struct Order {
    int32_t id;
    int32_t person;
    int64_t amount;  // ten-thousandths
    double placed;
};

const std::vector<Order> kOrders = {
    {100, 1, 150000, 45000.0}, {101, 1, 50000, 45001.5},  {102, 2, 800000, 45002.0},
    {103, 3, 99900, 45003.0},  {104, 3, 1000, 45004.0},   {105, 5, 2500000, 45005.0},
    {106, 6, 120000, 45006.0}, {107, 2, 70000, 45007.25}, {108, 9, 30000, 45008.0},
};

// Queries of People's cities ordered by City, with TOP: the cities repeat, and "Paris" and
// "paris" are one city to Jet.
struct CityTop {
    const char16_t* name;
    int32_t top;
    bool percent;
    bool distinct;
};
const CityTop kCityTops[] = {
    {u"CitiesTop2", 2, false, false},  {u"CitiesTop3", 3, false, false},
    {u"CitiesTop5", 5, false, false},  {u"CitiesHalf", 50, true, false},
    {u"CitiesTop60Percent", 60, true, false}, {u"DistinctCitiesTop4", 4, false, true},
};

Value Text(const std::optional<std::string>& text) {
    return text ? Value{dao::Utf16FromUtf8(*text)} : Value{};
}

mdbwriter::QueryDefinition Select(const std::u16string& name, std::vector<std::u16string> tables,
                                  std::vector<mdbwriter::QueryColumn> columns) {
    mdbwriter::QueryDefinition query;
    query.name = name;
    query.tables = std::move(tables);
    query.columns = std::move(columns);
    return query;
}

Status Write(const std::string& path) {
    std::unique_ptr<mdbwriter::Writer> w;
    QVX_RETURN_IF_ERROR(mdbwriter::Writer::Create(path, {}, &w));
    mdbwriter::TableHandle people = 0;
    mdbwriter::TableHandle orders = 0;
    QVX_RETURN_IF_ERROR(w->AddTable(
        {u"People",
         {{u"Id", ColumnType::kLong, 0, true}, {u"Name", ColumnType::kText, 30},
          {u"City", ColumnType::kText, 20}, {u"Born", ColumnType::kDateTime},
          {u"Score", ColumnType::kDouble}, {u"Balance", ColumnType::kCurrency},
          {u"Active", ColumnType::kBoolean}},
         {{u"PrimaryKey", {{u"Id"}}, true}}},
        &people));
    QVX_RETURN_IF_ERROR(w->AddTable(
        {u"Orders",
         {{u"OrderId", ColumnType::kLong, 0, true}, {u"PersonId", ColumnType::kLong},
          {u"Amount", ColumnType::kCurrency}, {u"Placed", ColumnType::kDateTime}},
         {{u"PrimaryKey", {{u"OrderId"}}, true}, {u"ByPerson", {{u"PersonId"}}}}},
        &orders));
    for (const Person& p : kPeople) {
        QVX_RETURN_IF_ERROR(w->AddRow(
            people, {p.id, Text(p.name), Text(p.city),
                     p.born ? Value{qvx::Date{*p.born}} : Value{},
                     p.score ? Value{*p.score} : Value{}, qvx::Currency{p.balance}, p.active}));
    }
    for (const Order& o : kOrders) {
        QVX_RETURN_IF_ERROR(
            w->AddRow(orders, {o.id, o.person, qvx::Currency{o.amount}, qvx::Date{o.placed}}));
    }

    mdbwriter::QueryDefinition joined =
        Select(u"Joined", {u"People", u"Orders"},
               {{u"People.Name", u""}, {u"Orders.Amount", u""}, {u"[Orders].[OrderId]", u""}});
    joined.joins = {{u"People", u"Orders", u"People.Id = Orders.PersonId", 1}};
    joined.where = u"Orders.Amount > 10";
    joined.orderBy = {{u"People.Name", false}, {u"Orders.OrderId", false}};
    QVX_RETURN_IF_ERROR(w->AddQuery(joined));

    mdbwriter::QueryDefinition totals =
        Select(u"Totals", {u"People", u"Orders"},
               {{u"People.City", u""}, {u"Count(Orders.OrderId)", u"N"},
                {u"Sum(Orders.Amount)", u"Total"}, {u"Max(Orders.Placed)", u"Latest"},
                {u"Avg(People.Score)", u"AvgScore"}});
    totals.joins = {{u"People", u"Orders", u"People.Id = Orders.PersonId", 1}};
    totals.groupBy = {{u"People.City", 0}};
    totals.having = u"Sum(Orders.Amount) > 20";
    totals.orderBy = {{u"People.City", true}};
    QVX_RETURN_IF_ERROR(w->AddQuery(totals));

    mdbwriter::QueryDefinition filters = Select(u"Filters", {u"People"}, {{u"Name", u""}});
    filters.where =
        u"Name Like \"a*\" Or City In (\"ROME\",\"Lyon\") Or Born Between #1/1/1989# And "
        u"#12/31/1990# Or (Score Is Null And Id > 1) Or City = \"OSLO\" And Score < 20";
    filters.orderBy = {{u"Name", false}};
    QVX_RETURN_IF_ERROR(w->AddQuery(filters));

    mdbwriter::QueryDefinition functions = Select(
        u"Functions", {u"People"},
        {{u"Id", u""},
         {u"UCase(Left([Name],3))", u"Pre"},
         {u"Len(Name)", u"L"},
         {u"IIf([Active],\"yes\",\"no\")", u"A"},
         {u"Nz(City,\"none\")", u"C"},
         {u"Year(Born)", u"Y"},
         {u"Format(Born,\"yyyy-mm-dd\")", u"F"},
         {u"Name & \" of \" & City", u""},
         {u"Mid(Name,2,2)", u"M"},
         {u"InStr(Name,\"a\")", u"I"},
         {u"Balance * 2", u"Twice"},
         {u"DateAdd(\"m\",1,Born)", u"NextMonth"},
         {u"Int(Score / 10)", u"Tens"}});
    functions.orderBy = {{u"Id", false}};
    QVX_RETURN_IF_ERROR(w->AddQuery(functions));

    mdbwriter::QueryDefinition left = Select(u"Everyone", {u"People", u"Orders"},
                                             {{u"People.Id", u""}, {u"Orders.OrderId", u""}});
    left.joins = {{u"People", u"Orders", u"People.Id = Orders.PersonId", 2}};
    left.orderBy = {{u"People.Id", false}, {u"Orders.OrderId", true}};
    QVX_RETURN_IF_ERROR(w->AddQuery(left));

    mdbwriter::QueryDefinition over = Select(u"BigBuyers", {u"Joined"}, {{u"Name", u""}});
    over.where = u"Amount >= 15";
    over.orderBy = {{u"Name", true}};
    over.distinct = true;
    QVX_RETURN_IF_ERROR(w->AddQuery(over));

    mdbwriter::QueryDefinition parameter = Select(u"AboveScore", {u"People"}, {{u"Name", u""}});
    parameter.parameters = {{u"Lowest Score", 7}};
    parameter.where = u"Score > [Lowest Score]";
    QVX_RETURN_IF_ERROR(w->AddQuery(parameter));

    mdbwriter::QueryDefinition overParameters = Select(u"OverAboveScore", {u"AboveScore"}, {{u"Name", u""}});
    overParameters.where = u"Name <> [Skip]";
    QVX_RETURN_IF_ERROR(w->AddQuery(overParameters));

    mdbwriter::QueryDefinition undeclared = Select(u"Undeclared", {u"People"}, {{u"Name", u""}});
    undeclared.where = u"Score > [Lowest]";
    QVX_RETURN_IF_ERROR(w->AddQuery(undeclared));

    mdbwriter::QueryDefinition byName = Select(u"ByName", {u"People"}, {{u"Id", u""}});
    byName.parameters = {{u"Who", 10}};
    byName.where = u"Name = [Who]";
    QVX_RETURN_IF_ERROR(w->AddQuery(byName));

    // An aggregate's criterion in a crosstab's WHERE, as its grid stores it.
    const std::u16string earlyOrLate = u"IIf(Id > 3, \"late\", \"early\")";
    mdbwriter::QueryDefinition scored = Select(
        u"ScoredCities", {u"People"},
        {{u"Count(Id)", u"N", 0}, {u"City", u"", 2}, {u"Avg(Score)", u"AvgScore", 2}, {earlyOrLate, u"", 1}});
    scored.type = 6;
    scored.where = u"Id <> 7 And Avg(Score) > 60";
    scored.groupBy = {{u"City", 2}, {earlyOrLate, 1}};
    QVX_RETURN_IF_ERROR(w->AddQuery(scored));
    mdbwriter::QueryDefinition aggregateWhere = Select(u"AggregateInWhere", {u"People"}, {{u"City", u""}});
    aggregateWhere.where = u"Avg(Score) > 60";
    aggregateWhere.groupBy = {{u"City", 0}};
    QVX_RETURN_IF_ERROR(w->AddQuery(aggregateWhere));

    QVX_RETURN_IF_ERROR(
        w->AddQuery(Select(u"UnknownFunction", {u"People"}, {{u"Soundex(Name)", u"S"}})));

    mdbwriter::QueryDefinition crosstab =
        Select(u"CityByYear", {u"People"},
               {{u"Count(Id)", u"N", 0}, {u"City", u"", 2}, {u"Year(Born)", u"", 1}});
    crosstab.type = 6;
    crosstab.groupBy = {{u"City", 2}, {u"Year(Born)", 1}};
    QVX_RETURN_IF_ERROR(w->AddQuery(crosstab));

    mdbwriter::QueryDefinition both;
    both.name = u"AllNames";
    both.type = 9;
    both.unionFirst = u"SELECT Name FROM People";
    both.unionSecond = u"SELECT City FROM People";
    QVX_RETURN_IF_ERROR(w->AddQuery(both));
    mdbwriter::QueryDefinition sorted;
    sorted.name = u"SomeNamesSorted";
    sorted.type = 9;
    sorted.unionAll = true;
    sorted.unionFirst = u"SELECT Name AS Who, Id FROM People WHERE Id < 3";
    sorted.unionSecond =
        u"SELECT [City], Orders.OrderId FROM People INNER JOIN Orders ON People.Id = "
        u"Orders.PersonId WHERE Orders.Amount > 70 ORDER BY Who DESC";
    QVX_RETURN_IF_ERROR(w->AddQuery(sorted));

    mdbwriter::QueryDefinition best = Select(u"BestScores", {u"People"}, {{u"Name", u""}, {u"Score", u""}});
    best.where = u"Score Is Not Null";
    best.orderBy = {{u"Score", true}};
    best.top = 3;
    QVX_RETURN_IF_ERROR(w->AddQuery(best));
    mdbwriter::QueryDefinition half = best;
    half.name = u"BestHalf";
    half.top = 50;
    half.topPercent = true;
    QVX_RETURN_IF_ERROR(w->AddQuery(half));

    struct Filtered {
        const char16_t* name;
        const char16_t* table;
        std::vector<mdbwriter::QueryColumn> columns;
        const char16_t* where;
    };
    const std::vector<Filtered> subqueries = {
        {u"BuyersIn", u"People", {{u"Name", u""}},
         u"Id In (SELECT PersonId FROM Orders WHERE Amount > 10)"},
        {u"NotBuyers", u"People", {{u"Name", u""}},
         u"Id Not In (SELECT PersonId FROM Orders WHERE Amount > 10)"},
        {u"WithOrders", u"People", {{u"Name", u""}},
         u"Exists (SELECT * FROM Orders WHERE Orders.PersonId = People.Id)"},
        {u"OrderCounts", u"People",
         {{u"Id", u""}, {u"(SELECT Count(*) FROM Orders WHERE Orders.PersonId = People.Id)", u"N"}}, u""},
        {u"LargestOrders", u"Orders", {{u"OrderId", u""}},
         u"Amount >= All (SELECT Amount FROM Orders AS o WHERE o.PersonId = Orders.PersonId)"},
        {u"AboveAnOslo", u"People", {{u"Name", u""}},
         u"Score > Any (SELECT Score FROM People AS p WHERE p.City = \"OSLO\")"},
        {u"OneOrderEach", u"People",
         {{u"Id", u""}, {u"(SELECT OrderId FROM Orders WHERE Orders.PersonId = People.Id)", u"O"}}, u""},
        {u"TwoFieldsIn", u"People", {{u"Name", u""}}, u"Id In (SELECT PersonId, Amount FROM Orders)"},
        {u"TableAsSelect", u"People", {{u"Name", u""}},
         u"Id In (SELECT PersonId FROM (SELECT PersonId FROM Orders) AS q)"},
    };
    // Tables of another file (far.mdb, written beside this one by WriteFar).
    struct Far {
        const char16_t* name;
        const char16_t* path;
    };
    for (const Far& f : {Far{u"FarRows", u"far.mdb"}, Far{u"FarByWindowsPath", u"C:\\Reports\\far.mdb"},
                         Far{u"FarMissing", u"gone.mdb"}, Far{u"FarWithItems", u"far.mdb;PWD=x"}}) {
        mdbwriter::QueryDefinition remote = Select(f.name, {u"Far"}, {{u"Id", u""}, {u"Label", u""}});
        remote.where = u"Id > 1";
        remote.remoteDatabase = f.path;
        QVX_RETURN_IF_ERROR(w->AddQuery(remote));
    }

    for (const Filtered& f : subqueries) {
        mdbwriter::QueryDefinition query = Select(f.name, {f.table}, f.columns);
        query.where = f.where;
        QVX_RETURN_IF_ERROR(w->AddQuery(query));
    }
    // Subqueries within subqueries beyond any query people write, as a damaged file may hold.
    std::u16string deep = u"Id > 0";
    for (int i = 0; i < 40; ++i) deep = u"Id In (SELECT Id FROM People WHERE " + deep + u")";
    mdbwriter::QueryDefinition nested = Select(u"DeeplyNested", {u"People"}, {{u"Name", u""}});
    nested.where = deep;
    QVX_RETURN_IF_ERROR(w->AddQuery(nested));

    for (const CityTop& c : kCityTops) {
        mdbwriter::QueryDefinition cities = Select(c.name, {u"People"}, {{u"City", u""}});
        cities.orderBy = {{u"City", false}};
        cities.top = c.top;
        cities.topPercent = c.percent;
        cities.distinct = c.distinct;
        QVX_RETURN_IF_ERROR(w->AddQuery(cities));
    }

    mdbwriter::QueryDefinition uneven;
    uneven.name = u"UnevenUnion";
    uneven.type = 9;
    uneven.unionFirst = u"SELECT Name, City FROM People";
    uneven.unionSecond = u"SELECT Name FROM People";
    QVX_RETURN_IF_ERROR(w->AddQuery(uneven));
    return w->Finish();
}

const std::vector<std::pair<int32_t, std::string>> kFar = {{1, "one"}, {2, "two"}, {3, "three"}};

Status WriteFar(const std::string& path) {
    std::unique_ptr<mdbwriter::Writer> w;
    QVX_RETURN_IF_ERROR(mdbwriter::Writer::Create(path, {}, &w));
    mdbwriter::TableHandle remoteTable = 0;
    QVX_RETURN_IF_ERROR(w->AddTable(
        {u"Far", {{u"Id", ColumnType::kLong, 0, true}, {u"Label", ColumnType::kText, 20}}, {}}, &remoteTable));
    for (const auto& [id, label] : kFar) {
        QVX_RETURN_IF_ERROR(w->AddRow(remoteTable, {id, Text(label)}));
    }
    return w->Finish();
}

}  // namespace people

class WrittenQueryTest : public SavedQueryTest {
  protected:
    void SetUp() override {
        SavedQueryTest::SetUp();
        path_ = (scratch_ / "people.mdb").string();
        ASSERT_TRUE(people::Write(path_).ok());
        ASSERT_TRUE(people::WriteFar((scratch_ / "far.mdb").string()).ok());
        database_ = Open(path_);
        ASSERT_TRUE(database_);
    }
    void TearDown() override {
        database_.Reset();
        SavedQueryTest::TearDown();
    }

    std::vector<std::vector<std::string>> Rows(const std::string& query,
                                               std::vector<std::string>* names = nullptr,
                                               std::vector<short>* types = nullptr) {
        std::vector<std::vector<std::string>> rows;
        const HRESULT hr = QueryRows(database_.Get(), query, &rows, names, types);
        const std::vector<std::string> errors = ErrorDescriptions();
        EXPECT_EQ(hr, S_OK) << query << ": " << (errors.empty() ? "" : errors[0]);
        return rows;
    }

    std::string path_;
    ComPtr<::Database> database_;
};

using people::kOrders;
using people::kPeople;

// Text of the fixture as the engine hands it out: in the ANSI code page.
std::string Ansi(const std::string& utf8) { return AnsiText(dao::Utf16FromUtf8(utf8)); }

const people::Person* PersonOf(int32_t id) {
    for (const people::Person& p : kPeople) {
        if (p.id == id) return &p;
    }
    return nullptr;
}

std::string Null() { return "\\N"; }

std::multiset<std::string> Column(const std::vector<std::vector<std::string>>& rows) {
    std::multiset<std::string> out;
    for (const auto& row : rows) out.insert(row.at(0));
    return out;
}


TEST_F(WrittenQueryTest, TheWritersQueriesReadBackAsTheirSql) {
    const std::map<std::string, QueryText> texts = QueryTexts(database_.Get());
    const std::map<std::string, std::pair<std::string, short>> expected = {
        {"Totals",
         {"SELECT People.City, Count(Orders.OrderId) AS N, Sum(Orders.Amount) AS Total, "
          "Max(Orders.Placed) AS Latest, Avg(People.Score) AS AvgScore\r\n"
          "FROM People INNER JOIN Orders ON People.Id = Orders.PersonId\r\n"
          "GROUP BY People.City\r\nHAVING Sum(Orders.Amount) > 20\r\nORDER BY People.City DESC;",
          dbQSelect}},
        {"Everyone",
         {"SELECT People.Id, Orders.OrderId\r\n"
          "FROM People LEFT JOIN Orders ON People.Id = Orders.PersonId\r\n"
          "ORDER BY People.Id, Orders.OrderId DESC;",
          dbQSelect}},
        {"AboveScore",
         {"PARAMETERS [Lowest Score] IEEEDouble;\r\nSELECT Name\r\nFROM People\r\n"
          "WHERE Score > [Lowest Score];",
          dbQSelect}},
        {"CityByYear",
         {"TRANSFORM Count(Id) AS N\r\nSELECT City\r\nFROM People\r\nGROUP BY City\r\n"
          "PIVOT Year(Born);",
          dbQCrosstab}},
        {"AllNames",
         {"SELECT Name FROM People\r\nUNION SELECT City FROM People;", dbQSetOperation}},
    };
    for (const auto& [name, text] : expected) {
        ASSERT_EQ(texts.count(name), 1u) << name;
        EXPECT_EQ(texts.at(name).sql, text.first) << name;
        EXPECT_EQ(texts.at(name).type, text.second) << name;
    }
}

TEST_F(WrittenQueryTest, AJoinWithAWhereGivesTheMatchingRows) {
    std::vector<std::string> names;
    std::vector<short> types;
    const auto rows = Rows("Joined", &names, &types);
    EXPECT_EQ(names, (std::vector<std::string>{"Name", "Amount", "OrderId"}));
    EXPECT_EQ(types, (std::vector<short>{dbText, dbCurrency, dbLong}));
    std::vector<std::vector<std::string>> expected;
    std::vector<std::pair<std::string, int32_t>> keys;
    for (const people::Order& o : kOrders) {
        const people::Person* p = PersonOf(o.person);
        if (p == nullptr || o.amount <= 10 * 10000) continue;
        keys.push_back({Ansi(p->name.value_or("")), o.id});
    }
    // ORDER BY Name (without regard to case, nulls first), OrderId.
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
        const int c = CompareAsciiNoCase(a.first.c_str(), b.first.c_str());
        return c != 0 ? c < 0 : a.second < b.second;
    });
    for (const auto& [name, id] : keys) {
        for (const people::Order& o : kOrders) {
            if (o.id == id) expected.push_back({name, SavedQueryTest::Amount(o.amount), std::to_string(id)});
        }
    }
    EXPECT_EQ(rows, expected);
}

// The snapshot is read as it moves: to the end, back row by row, to the first row and on.
TEST_F(WrittenQueryTest, ASnapshotOfAQueryMovesBackAndForth) {
    const auto forward = Rows("Joined");
    ASSERT_GT(forward.size(), 2u);
    ComPtr<QueryDef> queryDef = QueryDefNamed(database_.Get(), "Joined");
    ASSERT_TRUE(queryDef);
    ComPtr<Recordset> recordset;
    ASSERT_EQ(queryDef->OpenRecordset(enginetest::Var::I2(dbOpenSnapshot), enginetest::Var::Omitted(),
                                      recordset.Put()),
              S_OK);
    auto row = [&] {
        std::vector<std::string> values;
        for (short i = 0; i < 3; ++i) {
            enginetest::Var value;
            ReadValue(recordset.Get(), i, &value);
            values.push_back(VariantText(value.get()));
        }
        return values;
    };
    ASSERT_EQ(recordset->MoveLast(), S_OK);
    long count = 0;
    EXPECT_EQ(recordset->get_RecordCount(&count), S_OK);
    EXPECT_EQ(count, static_cast<long>(forward.size()));
    std::vector<std::vector<std::string>> backward;
    for (;;) {
        VARIANT_BOOL bof = VARIANT_FALSE;
        ASSERT_EQ(recordset->get_BOF(&bof), S_OK);
        if (bof != VARIANT_FALSE) break;
        backward.push_back(row());
        ASSERT_EQ(recordset->MovePrevious(), S_OK);
    }
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, forward);
    ASSERT_EQ(recordset->MoveFirst(), S_OK);
    EXPECT_EQ(row(), forward[0]);
    ASSERT_EQ(recordset->MoveNext(), S_OK);
    EXPECT_EQ(row(), forward[1]);
    recordset->Close();
}

TEST_F(WrittenQueryTest, GroupsAndHavingGiveTheirTotalsAndTypes) {
    std::vector<std::string> names;
    std::vector<short> types;
    const auto rows = Rows("Totals", &names, &types);
    EXPECT_EQ(names, (std::vector<std::string>{"City", "N", "Total", "Latest", "AvgScore"}));
    EXPECT_EQ(types, (std::vector<short>{dbText, dbLong, dbCurrency, dbDate, dbDouble}));
    // Cities grouped without regard to case: "Paris" and "paris" are one group.
    struct Group {
        std::string city;
        int count = 0;
        int64_t total = 0;
        double latest = -1e9;
        double scores = 0;
        int scored = 0;
    };
    std::vector<Group> groups;
    for (const people::Order& o : kOrders) {
        const people::Person* p = PersonOf(o.person);
        if (p == nullptr) continue;
        const std::string city = p->city.value_or("\x01null");
        Group* g = nullptr;
        for (Group& candidate : groups) {
            if (CompareAsciiNoCase(candidate.city.c_str(), city.c_str()) == 0) g = &candidate;
        }
        if (g == nullptr) {
            groups.push_back({city});
            g = &groups.back();
        }
        ++g->count;
        g->total += o.amount;
        g->latest = std::max(g->latest, o.placed);
        if (p->score) {
            g->scores += *p->score;
            ++g->scored;
        }
    }
    std::vector<std::vector<std::string>> expected;
    std::sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
        return CompareAsciiNoCase(a.city.c_str(), b.city.c_str()) > 0;
    });
    for (const Group& g : groups) {
        if (g.total <= 20 * 10000) continue;
        char latest[32];
        std::snprintf(latest, sizeof latest, "%.4f", g.latest);
        expected.push_back({g.city == "\x01null" ? Null() : g.city, std::to_string(g.count),
                            SavedQueryTest::Amount(g.total), latest,
                            g.scored ? SavedQueryTest::Number(g.scores / g.scored) : Null()});
    }
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        // The group's city is one of its spellings.
        EXPECT_EQ(CompareAsciiNoCase(rows[i][0].c_str(), expected[i][0].c_str()), 0) << i;
        EXPECT_EQ(std::vector<std::string>(rows[i].begin() + 1, rows[i].end()),
                  std::vector<std::string>(expected[i].begin() + 1, expected[i].end()))
            << i;
    }
}

TEST_F(WrittenQueryTest, LikeInBetweenIsNullAndTextComparisonsFollowJet) {
    const auto rows = Rows("Filters");
    std::vector<std::string> expected;
    for (const people::Person& p : kPeople) {
        const std::string name = p.name.value_or("");
        const std::string city = p.city.value_or("");
        const bool like = p.name && (name[0] == 'a' || name[0] == 'A');
        const bool in = p.city && (CompareAsciiNoCase(city.c_str(), "rome") == 0 ||
                                   CompareAsciiNoCase(city.c_str(), "lyon") == 0);
        const bool between = p.born && *p.born >= 32509.0 && *p.born <= 33238.0;
        const bool noScore = !p.score && p.id > 1;
        const bool oslo = p.city && CompareAsciiNoCase(city.c_str(), "oslo") == 0 && p.score && *p.score < 20;
        if (like || in || between || noScore || oslo) {
            expected.push_back(p.name ? Ansi(name) : Null());
        }
    }
    std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
        if (a == Null() || b == Null()) return a == Null() && b != Null();
        return CompareAsciiNoCase(a.c_str(), b.c_str()) < 0;
    });
    std::vector<std::string> got;
    for (const auto& row : rows) got.push_back(row[0]);
    EXPECT_EQ(got, expected);
}

TEST_F(WrittenQueryTest, FunctionsOfAccessExpressionsGiveAccessValues) {
    std::vector<std::string> names;
    std::vector<short> types;
    const auto rows = Rows("Functions", &names, &types);
    EXPECT_EQ(names, (std::vector<std::string>{"Id", "Pre", "L", "A", "C", "Y", "F", "Expr1000",
                                               "M", "I", "Twice", "NextMonth", "Tens"}));
    EXPECT_EQ(types, (std::vector<short>{dbLong, dbText, dbLong, dbText, dbText, dbInteger,
                                         dbText, dbText, dbText, dbLong, dbCurrency, dbDate,
                                         dbDouble}));
    ASSERT_EQ(rows.size(), kPeople.size());
    const std::map<int32_t, std::vector<std::string>> expected = {
        {1, {"1", "ANN", "4", "yes", "Paris", "1980", "1980-01-01", "Anna of Paris", "nn", "1",
             "25.0000", "29252.0000", "8"}},
        {2, {"2", "BOB", "3", "no", "paris", "1990", "1990-01-01", "bob of paris", "ob", "0",
             "-1.0000", "32905.2500", "6"}},
        {3, {"3", "CAR", "5", "yes", "Rome", "1970", "1970-01-01", "Carla of Rome", "ar", "2",
             "0.0000", "25600.0000", Null()}},
        {4, {"4", "ALE", "4", "no", "none", "1985", "1985-01-01", "alex of ", "le", "1",
             "198.0000", "31079.0000", "9"}},
        {5, {"5", "DOR", "4", "yes", "Oslo", Null(), Null(), "Dora of Oslo", "or", "4", "0.0020",
             Null(), "5"}},
        {6, {"6", AnsiText(u"ÉMI"), "5", "yes", "Lyon", "2000", "2000-01-01",
             AnsiText(u"Émile of Lyon"), "mi", "0", "4.0000", "36557.0000", "7"}},
        {7, {"7", Null(), Null(), "no", "Oslo", "2009", "2009-07-06", " of Oslo", Null(), Null(),
             "0.0000", "40031.0000", "1"}},
    };
    for (const auto& row : rows) {
        const int32_t id = std::stoi(row[0]);
        EXPECT_EQ(row, expected.at(id)) << "Id " << id;
    }
}

TEST_F(WrittenQueryTest, ALeftJoinKeepsRowsWithoutAMatch) {
    const auto rows = Rows("Everyone");
    std::vector<std::vector<std::string>> expected;
    for (const people::Person& p : kPeople) {
        std::vector<int32_t> ids;
        for (const people::Order& o : kOrders) {
            if (o.person == p.id) ids.push_back(o.id);
        }
        std::sort(ids.rbegin(), ids.rend());
        if (ids.empty()) expected.push_back({std::to_string(p.id), Null()});
        for (int32_t id : ids) expected.push_back({std::to_string(p.id), std::to_string(id)});
    }
    EXPECT_EQ(rows, expected);
}

TEST_F(WrittenQueryTest, AQueryReadsAnotherQuery) {
    const auto rows = Rows("BigBuyers");
    std::set<std::string, bool (*)(const std::string&, const std::string&)> names(
        [](const std::string& a, const std::string& b) { return CompareAsciiNoCase(a.c_str(), b.c_str()) > 0; });
    for (const people::Order& o : kOrders) {
        const people::Person* p = PersonOf(o.person);
        if (p != nullptr && p->name && o.amount > 10 * 10000 && o.amount >= 15 * 10000) {
            names.insert(Ansi(*p->name));
        }
    }
    std::vector<std::vector<std::string>> expected;
    for (const std::string& name : names) expected.push_back({name});
    EXPECT_EQ(rows, expected);
}

// The year of an automation date, by the C library's calendar.
int YearOf(double oaDate) {
    const time_t seconds = static_cast<time_t>((std::floor(oaDate) - 25569.0) * 86400.0);
    struct tm parts{};
    gmtime_r(&seconds, &parts);
    return parts.tm_year + 1900;
}

TEST_F(WrittenQueryTest, ACrosstabHasAColumnForEachValueOfItsHeading) {
    std::vector<std::string> names;
    std::vector<short> types;
    const auto rows = Rows("CityByYear", &names, &types);
    // The headings: the years of Born in order, a null year first as "<>".
    std::set<int> years;
    bool nullYear = false;
    for (const people::Person& p : kPeople) {
        if (!p.born) {
            nullYear = true;
            continue;
        }
        years.insert(YearOf(*p.born));
    }
    std::vector<std::string> expectedNames = {"City"};
    if (nullYear) expectedNames.push_back("<>");
    for (int year : years) expectedNames.push_back(std::to_string(year));
    EXPECT_EQ(names, expectedNames);
    for (size_t i = 1; i < types.size(); ++i) EXPECT_EQ(types[i], dbLong) << names[i];
    // One row per city (without regard to case), each cell the count of its year, empty
    // where no one of the city was born that year.
    std::map<std::string, std::map<std::string, int>> counts;
    for (const people::Person& p : kPeople) {
        std::string city = p.city ? *p.city : Null();
        for (auto& [known, cells] : counts) {
            if (CompareAsciiNoCase(known.c_str(), city.c_str()) == 0) city = known;
        }
        const std::string year = p.born ? std::to_string(YearOf(*p.born)) : std::string("<>");
        ++counts[city][year];
    }
    ASSERT_EQ(rows.size(), counts.size());
    for (const auto& row : rows) {
        std::string city = row[0];
        for (auto& [known, cells] : counts) {
            if (CompareAsciiNoCase(known.c_str(), city.c_str()) == 0) city = known;
        }
        ASSERT_EQ(counts.count(city), 1u) << row[0];
        for (size_t i = 1; i < row.size(); ++i) {
            const auto cell = counts[city].find(names[i]);
            EXPECT_EQ(row[i], cell == counts[city].end() ? Null() : std::to_string(cell->second))
                << city << " " << names[i];
        }
    }
}

TEST_F(WrittenQueryTest, TopKeepsTheFirstRowsOrAShareOfThem) {
    std::vector<std::pair<double, std::string>> scored;
    for (const people::Person& p : kPeople) {
        if (p.score) scored.push_back({*p.score, p.name ? Ansi(*p.name) : Null()});
    }
    std::sort(scored.rbegin(), scored.rend());
    auto first = [&](size_t n) {
        std::vector<std::vector<std::string>> rows;
        for (size_t i = 0; i < n && i < scored.size(); ++i) {
            rows.push_back({scored[i].second, SavedQueryTest::Number(scored[i].first)});
        }
        return rows;
    };
    EXPECT_EQ(Rows("BestScores"), first(3));
    EXPECT_EQ(Rows("BestHalf"), first((scored.size() + 1) / 2));
    const std::map<std::string, QueryText> texts = QueryTexts(database_.Get());
    EXPECT_EQ(texts.at("BestHalf").sql,
              "SELECT TOP 50 PERCENT Name, Score\r\nFROM People\r\nWHERE Score Is Not Null\r\n"
              "ORDER BY Score DESC;");
}

TEST_F(WrittenQueryTest, TopKeepsTheRowsTiedWithTheLastOne) {
    // Computed here: the cities in Jet's order (a null first, case not regarded), each row's
    // rank 1 + the rows before its value; TOP n keeps the ranks up to n (n percent of the
    // rows, rounded up); with DISTINCT the rows are ranked once each value.
    auto folded = [](const std::optional<std::string>& city) {
        std::string text = city ? *city : std::string();
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return std::make_pair(city.has_value(), text);
    };
    for (const people::CityTop& c : people::kCityTops) {
        std::vector<std::pair<bool, std::string>> keys;
        for (const people::Person& p : kPeople) {
            const auto key = folded(p.city);
            if (c.distinct && std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
            keys.push_back(key);
        }
        std::sort(keys.begin(), keys.end());
        const double limit = c.percent ? std::ceil(keys.size() * c.top / 100.0) : c.top;
        std::multiset<std::string> expected;
        for (const auto& key : keys) {
            const size_t before = static_cast<size_t>(std::count_if(
                keys.begin(), keys.end(), [&](const auto& other) { return other < key; }));
            if (static_cast<double>(before + 1) <= limit) expected.insert(key.first ? key.second : Null());
        }
        const std::string name = dao::Utf8FromUtf16(c.name);
        const auto rows = Rows(name);
        std::multiset<std::string> got;
        std::vector<std::pair<bool, std::string>> order;
        for (const auto& row : rows) {
            std::optional<std::string> city;
            if (row[0] != Null()) city = row[0];
            order.push_back(folded(city));
            got.insert(order.back().first ? order.back().second : Null());
        }
        EXPECT_EQ(got, expected) << name;
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << name;
    }
}

TEST_F(WrittenQueryTest, SubqueriesInExpressionsGiveTheirRows) {
    // Computed here from the fixture's rows.
    auto name = [](const people::Person& p) { return p.name ? Ansi(*p.name) : Null(); };
    auto ordersOf = [](int32_t id, int64_t above) {
        int n = 0;
        for (const people::Order& o : kOrders) n += o.person == id && o.amount > above ? 1 : 0;
        return n;
    };
    std::multiset<std::string> buyers, others, withOrders, aboveAnOslo;
    std::multiset<std::string> counts;
    double lowestOslo = 1e300;
    for (const people::Person& p : kPeople) {
        if (p.city && strcasecmp(p.city->c_str(), "oslo") == 0 && p.score) lowestOslo = std::min(lowestOslo, *p.score);
    }
    for (const people::Person& p : kPeople) {
        (ordersOf(p.id, 10 * 10000) > 0 ? buyers : others).insert(name(p));
        if (ordersOf(p.id, -1) > 0) withOrders.insert(name(p));
        if (p.score && *p.score > lowestOslo) aboveAnOslo.insert(name(p));
        counts.insert(std::to_string(p.id) + "|" + std::to_string(ordersOf(p.id, -1)));
    }
    std::multiset<std::string> largest;
    for (const people::Order& o : kOrders) {
        bool top = true;
        for (const people::Order& other : kOrders) top = top && (other.person != o.person || other.amount <= o.amount);
        if (top) largest.insert(std::to_string(o.id));
    }
    EXPECT_EQ(Column(Rows("BuyersIn")), buyers);
    EXPECT_EQ(Column(Rows("NotBuyers")), others);
    EXPECT_EQ(Column(Rows("WithOrders")), withOrders);
    EXPECT_EQ(Column(Rows("TableAsSelect")), withOrders);  // its subquery reads a SELECT
    EXPECT_EQ(Column(Rows("LargestOrders")), largest);
    EXPECT_EQ(Column(Rows("AboveAnOslo")), aboveAnOslo);
    std::vector<std::string> names;
    std::vector<short> types;
    std::multiset<std::string> gotCounts;
    for (const auto& row : Rows("OrderCounts", &names, &types)) gotCounts.insert(row[0] + "|" + row[1]);
    EXPECT_EQ(gotCounts, counts);
    EXPECT_EQ(names, (std::vector<std::string>{"Id", "N"}));
    EXPECT_EQ(types, (std::vector<short>{dbLong, dbLong}));
}

TEST_F(WrittenQueryTest, SubqueriesJetRefusesGiveItsErrors) {
    struct Case {
        const char* query;
        long number;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"OneOrderEach", 3354, "one record"},   // people with two orders: no first row instead
        {"TwoFieldsIn", 3306, "more than one field"},
        {"DeeplyNested", 3075, "nests subqueries too deeply"},
    };
    for (const Case& c : cases) {
        ComPtr<QueryDef> queryDef = QueryDefNamed(database_.Get(), c.query);
        ASSERT_TRUE(queryDef) << c.query;
        std::vector<std::vector<std::string>> rows;
        EXPECT_EQ(QueryDefRows(queryDef.Get(), &rows), kDaoError(c.number)) << c.query;
        const std::vector<std::string> errors = ErrorDescriptions();
        ASSERT_FALSE(errors.empty()) << c.query;
        EXPECT_NE(errors[0].find(c.says), std::string::npos) << c.query << ": " << errors[0];
    }
}

TEST_F(WrittenQueryTest, TablesOfAnotherDatabaseAreReadWhereTheQueryNamesIt) {
    std::vector<std::vector<std::string>> expected;
    for (const auto& [id, label] : people::kFar) {
        if (id > 1) expected.push_back({std::to_string(id), label});
    }
    // Beside this file, by the path as given or by its file name, as a link's path is found.
    for (const char* query : {"FarRows", "FarByWindowsPath"}) {
        auto rows = Rows(query);
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, expected) << query;
    }
    struct Case {
        const char* query;
        long number;
        const char* says;
    };
    for (const Case& c : {Case{"FarMissing", 3024, "gone.mdb"}, Case{"FarWithItems", 3044, "far.mdb;PWD=x"}}) {
        std::vector<std::vector<std::string>> rows;
        EXPECT_EQ(QueryRows(database_.Get(), c.query, &rows), kDaoError(c.number)) << c.query;
        const std::vector<std::string> errors = ErrorDescriptions();
        ASSERT_FALSE(errors.empty()) << c.query;
        EXPECT_NE(errors[0].find(c.says), std::string::npos) << c.query << ": " << errors[0];
    }
    const std::map<std::string, QueryText> texts = QueryTexts(database_.Get());
    EXPECT_EQ(texts.at("FarRows").sql, "SELECT Id, Label\r\nFROM Far IN 'far.mdb'\r\nWHERE Id > 1;");
}

TEST_F(WrittenQueryTest, UnionsJoinTheirPartsRows) {
    // UNION: names and cities once each, without regard to case, a null once.
    std::vector<std::string> values;
    for (const people::Person& p : kPeople) {
        for (const auto& value : {p.name, p.city}) {
            const std::string text = value ? Ansi(*value) : Null();
            bool seen = false;
            for (const std::string& known : values) {
                seen = seen || CompareAsciiNoCase(known.c_str(), text.c_str()) == 0;
            }
            if (!seen) values.push_back(text);
        }
    }
    std::vector<std::string> names;
    const auto rows = Rows("AllNames", &names);
    EXPECT_EQ(names, (std::vector<std::string>{"Name"}));
    std::vector<std::string> got;
    for (const auto& row : rows) got.push_back(row[0]);
    auto folded = [](std::vector<std::string> list) {
        for (std::string& text : list) {
            for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        std::sort(list.begin(), list.end());
        return list;
    };
    EXPECT_EQ(folded(got), folded(values));

    // UNION ALL with a join in a part, ordered by the first part's name for the column.
    std::vector<std::pair<std::string, int32_t>> expected;
    for (const people::Person& p : kPeople) {
        if (p.id < 3) expected.push_back({p.name ? Ansi(*p.name) : Null(), p.id});
    }
    for (const people::Order& o : kOrders) {
        const people::Person* p = PersonOf(o.person);
        if (p != nullptr && o.amount > 70 * 10000) expected.push_back({p->city ? Ansi(*p->city) : Null(), o.id});
    }
    std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
        return CompareAsciiNoCase(a.first.c_str(), b.first.c_str()) > 0;
    });
    names.clear();
    const auto sorted = Rows("SomeNamesSorted", &names);
    EXPECT_EQ(names, (std::vector<std::string>{"Who", "Id"}));
    ASSERT_EQ(sorted.size(), expected.size());
    std::multiset<std::string> gotRows, wantRows;
    for (size_t i = 0; i < sorted.size(); ++i) {
        EXPECT_EQ(CompareAsciiNoCase(sorted[i][0].c_str(), expected[i].first.c_str()), 0) << i;
        gotRows.insert(sorted[i][0] + "|" + sorted[i][1]);
        wantRows.insert(expected[i].first + "|" + std::to_string(expected[i].second));
    }
    EXPECT_EQ(gotRows, wantRows);
}

TEST_F(WrittenQueryTest, QueriesThatCannotRunGiveTheEnginesError) {
    struct Case {
        const char* query;
        long number;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"AboveScore", 3061, "Expected 1"},
        {"Undeclared", 3061, "Expected 1"},
        {"UnknownFunction", 3085, "Soundex"},
        {"UnevenUnion", 3307, "number of columns"},
        {"AggregateInWhere", 3096, "aggregate"},
    };
    for (const Case& c : cases) {
        ComPtr<QueryDef> queryDef = QueryDefNamed(database_.Get(), c.query);
        ASSERT_TRUE(queryDef) << c.query;
        ComPtr<Recordset> recordset;
        EXPECT_EQ(queryDef->OpenRecordset(enginetest::Var::Omitted(), enginetest::Var::Omitted(),
                                          recordset.Put()),
                  kDaoError(c.number))
            << c.query;
        EXPECT_FALSE(recordset) << c.query;
        const std::vector<std::string> errors = ErrorDescriptions();
        ASSERT_FALSE(errors.empty()) << c.query;
        EXPECT_NE(errors[0].find(c.says), std::string::npos) << c.query << ": " << errors[0];
    }
}

// A parameter's Name, Type and Value through QueryDef.Parameters.
struct ParameterView {
    std::string name;
    short type = -1;
};

std::vector<ParameterView> ParameterList(QueryDef* queryDef) {
    std::vector<ParameterView> out;
    ComPtr<Parameters> parameters;
    EXPECT_EQ(queryDef->get_Parameters(parameters.Put()), S_OK);
    short count = 0;
    EXPECT_EQ(parameters->get_Count(&count), S_OK);
    for (short i = 0; i < count; ++i) {
        ComPtr<Parameter> parameter;
        EXPECT_EQ(parameters->get_Item(enginetest::Var::I2(i), parameter.Put()), S_OK);
        BSTR name = nullptr;
        ParameterView view;
        EXPECT_EQ(parameter->get_Name(&name), S_OK);
        EXPECT_EQ(parameter->get_Type(&view.type), S_OK);
        view.name = Take(name);
        out.push_back(view);
    }
    return out;
}

// Parameters(name).Value = value.
HRESULT SetParameter(QueryDef* queryDef, const std::string& name, VARIANT value) {
    ComPtr<Parameters> parameters;
    HRESULT hr = queryDef->get_Parameters(parameters.Put());
    if (FAILED(hr)) return hr;
    ComPtr<Parameter> parameter;
    const dao::OwnedText key(name);
    hr = parameters->get_Item(enginetest::Var::Str(key), parameter.Put());
    if (FAILED(hr)) return hr;
    return parameter->put_Value(value);
}

TEST_F(WrittenQueryTest, ParameterValuesAreBoundAsTheirDeclaredType) {
    ComPtr<QueryDef> above = QueryDefNamed(database_.Get(), "AboveScore");
    ASSERT_TRUE(above);
    const std::vector<ParameterView> declared = ParameterList(above.Get());
    ASSERT_EQ(declared.size(), 1u);
    EXPECT_EQ(declared[0].name, "Lowest Score");
    EXPECT_EQ(declared[0].type, dbDouble);
    auto namesAbove = [](double lowest) {
        std::multiset<std::string> out;
        for (const people::Person& p : kPeople) {
            if (p.score && *p.score > lowest) out.insert(p.name ? Ansi(*p.name) : Null());
        }
        return out;
    };
    // Text given for a Double parameter is converted when it is set; the same QueryDef runs
    // again with each new value.
    const dao::OwnedText sixty("60");
    ASSERT_EQ(SetParameter(above.Get(), "lowest score", enginetest::Var::Str(sixty)), S_OK);
    ComPtr<Parameters> parameters;
    ASSERT_EQ(above->get_Parameters(parameters.Put()), S_OK);
    ComPtr<Parameter> lowest;
    ASSERT_EQ(parameters->get_Item(enginetest::Var::I2(0), lowest.Put()), S_OK);
    enginetest::Var value;
    ASSERT_EQ(lowest->get_Value(&value), S_OK);
    EXPECT_EQ(value->vt, VT_R8);
    EXPECT_EQ(value->dblVal, 60.0);
    std::vector<std::vector<std::string>> rows;
    ASSERT_EQ(QueryDefRows(above.Get(), &rows), S_OK);
    EXPECT_EQ(Column(rows), namesAbove(60));
    ASSERT_EQ(SetParameter(above.Get(), "Lowest Score", enginetest::Var::R8(80)), S_OK);
    ASSERT_EQ(QueryDefRows(above.Get(), &rows), S_OK);
    EXPECT_EQ(Column(rows), namesAbove(80));
    const dao::OwnedText word("many");
    EXPECT_EQ(SetParameter(above.Get(), "Lowest Score", enginetest::Var::Str(word)), kDaoError(3421));

    // A name no table has is a parameter too; its value keeps the type it was given.
    ComPtr<QueryDef> undeclared = QueryDefNamed(database_.Get(), "Undeclared");
    const std::vector<ParameterView> implicit = ParameterList(undeclared.Get());
    ASSERT_EQ(implicit.size(), 1u);
    EXPECT_EQ(implicit[0].name, "Lowest");
    EXPECT_EQ(implicit[0].type, dbText);
    ASSERT_EQ(SetParameter(undeclared.Get(), "Lowest", enginetest::Var::I4(70)), S_OK);
    ASSERT_EQ(QueryDefRows(undeclared.Get(), &rows), S_OK);
    EXPECT_EQ(Column(rows), namesAbove(70));
    EXPECT_EQ(SetParameter(undeclared.Get(), "Highest", enginetest::Var::I4(1)), kDaoError(3265));

    // A Parameter outlives its QueryDef's Close only to say so.
    ASSERT_EQ(above->Close(), S_OK);
    enginetest::Var after;
    EXPECT_EQ(lowest->get_Value(&after), kDaoError(3420));
    EXPECT_EQ(lowest->put_Value(enginetest::Var::R8(1)), kDaoError(3420));
}

// QueryDef.Fields lists a parameter query's fields without running it, as DAO does; its rows
// still need the values.
TEST_F(WrittenQueryTest, AParameterQueryListsItsFieldsBeforeItsValuesAreSet) {
    for (const char* name : {"AboveScore", "OverAboveScore"}) {
        ComPtr<QueryDef> queryDef = QueryDefNamed(database_.Get(), name);
        ASSERT_TRUE(queryDef) << name;
        ComPtr<Fields> fields;
        ASSERT_EQ(queryDef->get_Fields(fields.Put()), S_OK) << name;
        short count = 0;
        ASSERT_EQ(fields->get_Count(&count), S_OK);
        ASSERT_EQ(count, 1) << name;
        ComPtr<Field> field;
        ASSERT_EQ(fields->get_Item(enginetest::Var::I2(0), field.Put()), S_OK);
        BSTR fieldName = nullptr;
        short type = 0;
        EXPECT_EQ(field->get_Name(&fieldName), S_OK);
        EXPECT_EQ(Take(fieldName), "Name") << name;
        EXPECT_EQ(field->get_Type(&type), S_OK);
        EXPECT_EQ(type, dbText) << name;
        std::vector<std::vector<std::string>> rows;
        EXPECT_EQ(QueryDefRows(queryDef.Get(), &rows), kDaoError(3061)) << name;
    }
}

TEST_F(WrittenQueryTest, AQueryOverAParameterQueryTakesItsParameters) {
    ComPtr<QueryDef> over = QueryDefNamed(database_.Get(), "OverAboveScore");
    ASSERT_TRUE(over);
    std::map<std::string, short> types;
    for (const ParameterView& view : ParameterList(over.Get())) types[view.name] = view.type;
    EXPECT_EQ(types, (std::map<std::string, short>{{"Skip", dbText}, {"Lowest Score", dbDouble}}));
    std::vector<std::vector<std::string>> rows;
    const dao::OwnedText anna("Anna");
    ASSERT_EQ(SetParameter(over.Get(), "Skip", enginetest::Var::Str(anna)), S_OK);
    EXPECT_EQ(QueryDefRows(over.Get(), &rows), kDaoError(3061));  // the query it reads lacks one
    ASSERT_EQ(SetParameter(over.Get(), "Lowest Score", enginetest::Var::R8(60)), S_OK);
    ASSERT_EQ(QueryDefRows(over.Get(), &rows), S_OK);
    std::multiset<std::string> expected;
    for (const people::Person& p : kPeople) {
        if (p.score && *p.score > 60 && p.name && *p.name != "Anna") expected.insert(Ansi(*p.name));
    }
    EXPECT_EQ(Column(rows), expected);
}

TEST_F(WrittenQueryTest, ATextParameterIsAValueNeverSql) {
    ComPtr<QueryDef> byName = QueryDefNamed(database_.Get(), "ByName");
    ASSERT_TRUE(byName);
    std::vector<std::vector<std::string>> rows;
    EXPECT_EQ(QueryDefRows(byName.Get(), &rows), kDaoError(3061));
    struct Case {
        const char* who;
        std::multiset<std::string> ids;
    };
    const std::vector<Case> cases = {
        {"Carla", {"3"}},
        {"CARLA", {"3"}},  // Jet compares text without regard to case
        {"x\" Or \"1\"=\"1", {}},
        {"x' OR 1=1 --", {}},
        {"Anna\" Or Name Is Not Null Or \"", {}},
    };
    for (const Case& c : cases) {
        const dao::OwnedText who(c.who);
        ASSERT_EQ(SetParameter(byName.Get(), "Who", enginetest::Var::Str(who)), S_OK) << c.who;
        ASSERT_EQ(QueryDefRows(byName.Get(), &rows), S_OK) << c.who;
        EXPECT_EQ(Column(rows), c.ids) << c.who;
    }
    // Null is a value as well: no name equals it.
    VARIANT null;
    VariantInit(&null);
    null.vt = VT_NULL;
    ASSERT_EQ(SetParameter(byName.Get(), "Who", null), S_OK);
    ASSERT_EQ(QueryDefRows(byName.Get(), &rows), S_OK);
    EXPECT_TRUE(rows.empty());
}

TEST_F(WrittenQueryTest, ACrosstabsAggregateCriterionHoldsForEachRow) {
    std::vector<std::string> names;
    const auto rows = Rows("ScoredCities", &names);
    EXPECT_EQ(names, (std::vector<std::string>{"City", "AvgScore", "early", "late"}));
    // Computed here: the rows of WHERE's row condition, grouped by city without regard to
    // case, the groups whose average score is over 60.
    struct Group {
        double sum = 0;
        int scored = 0;
        int early = 0;
        int late = 0;
    };
    std::map<std::string, Group> groups;
    for (const people::Person& p : kPeople) {
        if (p.id == 7) continue;
        std::string city = p.city ? *p.city : Null();
        for (char& c : city) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        Group& g = groups[city];
        if (p.score) {
            g.sum += *p.score;
            ++g.scored;
        }
        ++(p.id > 3 ? g.late : g.early);
    }
    std::map<std::string, std::vector<std::string>> expected;
    for (const auto& [city, g] : groups) {
        if (g.scored == 0 || g.sum / g.scored <= 60) continue;
        auto count = [](int n) { return n == 0 ? Null() : std::to_string(n); };
        expected[city] = {SavedQueryTest::Number(g.sum / g.scored), count(g.early), count(g.late)};
    }
    ASSERT_EQ(rows.size(), expected.size());
    for (const auto& row : rows) {
        std::string city = row[0];
        for (char& c : city) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        ASSERT_EQ(expected.count(city), 1u) << row[0];
        EXPECT_EQ(std::vector<std::string>(row.begin() + 1, row.end()), expected[city]) << city;
    }
}

TEST_F(SavedQueryTest, TheSharedFilesUnionRunsWithItsParametersValues) {
    const std::filesystem::path dir = jet::testing::AccessDataDir();
    if (dir.empty()) {
        GTEST_SKIP() << "the shared Access files (../shared/data/access) are absent";
    }
    ComPtr<::Database> database = Open((dir / "queryTestV2003.mdb").string());
    ASSERT_TRUE(database);
    ComPtr<QueryDef> queryDef = QueryDefNamed(database.Get(), "UnionQuery");
    ASSERT_TRUE(queryDef);
    // Its parts name no table (no FROM): every column is a parameter, as Jet reads them.
    std::vector<std::vector<std::string>> rows;
    EXPECT_EQ(QueryDefRows(queryDef.Get(), &rows), kDaoError(3061));
    const std::vector<std::string> errors = ErrorDescriptions();
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors[0].find("Expected 7"), std::string::npos) << errors[0];
    std::vector<std::string> names;
    for (const ParameterView& view : ParameterList(queryDef.Get())) names.push_back(view.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Table1.col1", "Table1.col2", "Table2.col1",
                                               "Table2.col2", "Table3.col1", "Table3.col2",
                                               "Table3.col3"}));
    struct Case {
        std::map<std::string, std::string> values;
    };
    const std::vector<Case> cases = {
        // The second part repeats the first without regard to case; "Cat" is after "blah"
        // only without regard to case.
        {{{"Table1.col1", "FOO"}, {"Table1.col2", "x"}, {"Table2.col1", "foo"}, {"Table2.col2", "X"},
          {"Table3.col1", "c"}, {"Table3.col2", "d"}, {"Table3.col3", "Cat"}}},
        {{{"Table1.col1", "bar"}, {"Table1.col2", "x"}, {"Table2.col1", "a"}, {"Table2.col2", "b"},
          {"Table3.col1", "a"}, {"Table3.col2", "b"}, {"Table3.col3", "Apple"}}},
    };
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<dao::OwnedText>> texts;
        for (const auto& [name, value] : c.values) {
            texts.push_back(std::make_unique<dao::OwnedText>(value));
            ASSERT_EQ(SetParameter(queryDef.Get(), name, enginetest::Var::Str(*texts.back())), S_OK);
        }
        // Computed here: each part's one row where its WHERE holds; the first UNION keeps
        // one of rows equal without regard to case, UNION ALL keeps the third part's.
        auto same = [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; };
        const auto& v = c.values;
        std::vector<std::pair<std::string, std::string>> expected;
        if (same(v.at("Table1.col1"), "foo")) expected.push_back({v.at("Table1.col1"), v.at("Table1.col2")});
        const std::pair<std::string, std::string> second = {v.at("Table2.col1"), v.at("Table2.col2")};
        bool repeated = false;
        for (const auto& row : expected) repeated = repeated || (same(row.first, second.first) && same(row.second, second.second));
        if (!repeated) expected.push_back(second);
        if (strcasecmp(v.at("Table3.col3").c_str(), "blah") > 0) expected.push_back({v.at("Table3.col1"), v.at("Table3.col2")});
        ASSERT_EQ(QueryDefRows(queryDef.Get(), &rows), S_OK);
        ASSERT_EQ(rows.size(), expected.size());
        std::multiset<std::string> got, want;
        for (const auto& row : rows) {
            std::string folded = row.at(0) + "|" + row.at(1);
            for (char& ch : folded) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            got.insert(folded);
        }
        for (const auto& row : expected) {
            std::string folded = row.first + "|" + row.second;
            for (char& ch : folded) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            want.insert(folded);
        }
        EXPECT_EQ(got, want);
    }
}

TEST_F(SavedQueryTest, TheSharedFilesCrosstabRunsOverItsEmptyTables) {
    const std::filesystem::path dir = jet::testing::AccessDataDir();
    if (dir.empty()) {
        GTEST_SKIP() << "the shared Access files (../shared/data/access) are absent";
    }
    ComPtr<::Database> database = Open((dir / "queryTestV2003.mdb").string());
    ASSERT_TRUE(database);
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> names;
    std::vector<short> types;
    ASSERT_EQ(QueryRows(database.Get(), "CrosstabQuery", &rows, &names, &types), S_OK)
        << (ErrorDescriptions().empty() ? "" : ErrorDescriptions()[0]);
    // Its tables have no rows: the row headings and no heading's column.
    EXPECT_EQ(names, (std::vector<std::string>{"col1", "col3", "AvgOfcol2"}));
    EXPECT_EQ(types, (std::vector<short>{dbText, dbText, dbDouble}));
    EXPECT_TRUE(rows.empty());
}

// Every query part the writer stores, from its text description, read back as the SQL view
// shows it and run.
constexpr const char* kDescribedQueries = R"(table T
  column Id Long required
  column Grp Text(10)
  column N Double
  row 1, "a", 1.5
  row 2, "b", 2
  row 3, "A", 4
  row 4, null, 8
end
table U
  column Id Long
  column Tag Text(10)
  row 1, "x"
  row 3, "y"
end
query Joined
  from T
  from U
  join left T U T.Id = U.Id
  column T.Id
  column U.Tag
  order T.Id
end
query Totals
  from T
  column Grp
  column Sum(N) AS Total
  group Grp
  having Sum(N) > 2
end
query Above
  parameter Least Value Double
  from T
  column Id
  where N >= [Least Value]
end
query Grid
  from T
  value Count(Id) AS C
  rowheading Grp
  pivot IIf(N > 3, "big", "small")
end
query Both
  union SELECT Id FROM T WHERE Id < 2
  union all SELECT Id FROM U
end
query Best
  from T
  column Id
  order N desc
  top 2 percent
end
)";

TEST_F(SavedQueryTest, TheWritersTextDescriptionStoresEveryQueryPart) {
    mdbwriter::Description description;
    const Status parsed = mdbwriter::ParseDescription(kDescribedQueries, &description);
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    const std::string path = (scratch_ / "described.mdb").string();
    ASSERT_TRUE(mdbwriter::WriteDescription(description, path).ok());
    ComPtr<::Database> database = Open(path);
    ASSERT_TRUE(database);
    const std::map<std::string, QueryText> texts = QueryTexts(database.Get());
    const std::map<std::string, std::pair<std::string, short>> expected = {
        {"Joined", {"SELECT T.Id, U.Tag\r\nFROM T LEFT JOIN U ON T.Id = U.Id\r\nORDER BY T.Id;", dbQSelect}},
        {"Totals", {"SELECT Grp, Sum(N) AS Total\r\nFROM T\r\nGROUP BY Grp\r\nHAVING Sum(N) > 2;", dbQSelect}},
        {"Above", {"PARAMETERS [Least Value] IEEEDouble;\r\nSELECT Id\r\nFROM T\r\nWHERE N >= [Least Value];", dbQSelect}},
        {"Grid", {"TRANSFORM Count(Id) AS C\r\nSELECT Grp\r\nFROM T\r\nGROUP BY Grp\r\nPIVOT IIf(N > 3, \"big\", \"small\");", dbQCrosstab}},
        {"Both", {"SELECT Id FROM T WHERE Id < 2\r\nUNION ALL SELECT Id FROM U;", dbQSetOperation}},
        {"Best", {"SELECT TOP 2 PERCENT Id\r\nFROM T\r\nORDER BY N DESC;", dbQSelect}},
    };
    ASSERT_EQ(texts.size(), expected.size());
    for (const auto& [name, want] : expected) {
        ASSERT_EQ(texts.count(name), 1u) << name;
        EXPECT_EQ(texts.at(name).sql, want.first) << name;
        EXPECT_EQ(texts.at(name).type, want.second) << name;
    }
    // The rows, against the description's own: Grp "a" and "A" are one group to Jet.
    struct Case {
        const char* query;
        std::multiset<std::string> rows;
    };
    const std::vector<Case> cases = {
        {"Joined", {"1|x", "2|\\n", "3|y", "4|\\n"}},  // folded: \\N is \\n
        {"Totals", {"a|5.5", "\\n|8"}},
        {"Grid", {"\\n|1|\\n", "a|1|1", "b|\\n|1"}},
        {"Both", {"1", "1", "3"}},
        {"Best", {"4"}},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<std::string>> rows;
        ASSERT_EQ(QueryRows(database.Get(), c.query, &rows), S_OK) << c.query;
        std::multiset<std::string> got;
        for (const auto& row : rows) {
            std::string text;
            for (const std::string& value : row) text += (text.empty() ? "" : "|") + value;
            for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            got.insert(text);
        }
        EXPECT_EQ(got, c.rows) << c.query;
    }
}

namespace words {

using jet::format::ColumnType;

// Accented, cased, punctuated and digit-led words; words of one group are equal as Jet
// compares text (case does not count, an accent and a hyphen do).
struct Word {
    int32_t id;
    const char* text;
    const char* group;
};

const std::vector<Word> kWords = {
    {1, "apple", "apple"},     {2, "Apple", "apple"},      {3, "APPLE", "apple"},
    {4, "Äpfel", "äpfel"},     {5, "apfel", "apfel"},      {6, "zebra", "zebra"},
    {7, "Zürich", "zürich"},   {8, "zurich", "zurich"},    {9, "resume", "resume"},
    {10, "résumé", "résumé"},  {11, "Résumé", "résumé"},   {12, "RESUME", "resume"},
    {13, "co-op", "co-op"},    {14, "coop", "coop"},       {15, "cop", "cop"},
    {16, "it's", "it's"},      {17, "its", "its"},         {18, "10th", "10th"},
    {19, "1st", "1st"},        {20, "2nd", "2nd"},         {21, "#hash", "#hash"},
    {22, "(paren", "(paren"},  {23, " space", " space"},   {24, "élan", "élan"},
    {25, "eve", "eve"},        {26, "Ærø", "ærø"},         {27, "aero", "aero"},
    {28, "naïve", "naïve"},    {29, "naive", "naive"},     {30, "Naive", "naive"},
    {31, "_under", "_under"},  {32, "zz_top", "zz_top"},   {33, "RÉSUMÉ", "résumé"},
    {34, "Co-Op", "co-op"},
};

Status Write(const std::string& path) {
    std::unique_ptr<mdbwriter::Writer> w;
    QVX_RETURN_IF_ERROR(mdbwriter::Writer::Create(path, {}, &w));
    mdbwriter::TableHandle table = 0;
    QVX_RETURN_IF_ERROR(w->AddTable(
        {u"Words",
         {{u"Id", ColumnType::kLong, 0, true}, {u"Word", ColumnType::kText, 30}},
         {{u"PrimaryKey", {{u"Id"}}, true}, {u"ByWord", {{u"Word"}, {u"Id"}}}}},
        &table));
    // Rows in an order of their own, so that neither the index nor the query can lean on it.
    for (size_t i = 0; i < kWords.size(); ++i) {
        const Word& word = kWords[(i * 7) % kWords.size()];
        QVX_RETURN_IF_ERROR(w->AddRow(table, {word.id, dao::Utf16FromUtf8(word.text)}));
    }
    mdbwriter::QueryDefinition sorted = people::Select(u"Sorted", {u"Words"}, {{u"Id", u""}});
    sorted.orderBy = {{u"Word", false}, {u"Id", false}};
    QVX_RETURN_IF_ERROR(w->AddQuery(sorted));
    mdbwriter::QueryDefinition groups =
        people::Select(u"Groups", {u"Words"}, {{u"Word", u""}, {u"Count(Id)", u"N"}});
    groups.groupBy = {{u"Word", 0}};
    groups.orderBy = {{u"Word", false}};
    QVX_RETURN_IF_ERROR(w->AddQuery(groups));
    mdbwriter::QueryDefinition distinct = people::Select(u"Distinct", {u"Words"}, {{u"Word", u""}});
    distinct.distinct = true;
    QVX_RETURN_IF_ERROR(w->AddQuery(distinct));
    mdbwriter::QueryDefinition initials = people::Select(
        u"Initials", {u"Words"}, {{u"Left(Word,1)", u"Initial"}, {u"Count(Id)", u"N"}});
    initials.groupBy = {{u"Left(Word,1)", 0}};
    QVX_RETURN_IF_ERROR(w->AddQuery(initials));
    mdbwriter::QueryDefinition distinctInitials =
        people::Select(u"DistinctInitials", {u"Words"}, {{u"Left(Word,1)", u"Initial"}});
    distinctInitials.distinct = true;
    QVX_RETURN_IF_ERROR(w->AddQuery(distinctInitials));
    mdbwriter::QueryDefinition byInitial = people::Select(
        u"ByInitial", {u"Words"},
        {{u"Count(Id)", u"N", 0}, {u"Id > 0", u"Any", 2}, {u"Left(Word,1)", u"", 1}});
    byInitial.type = 6;
    byInitial.groupBy = {{u"Id > 0", 2}, {u"Left(Word,1)", 1}};
    QVX_RETURN_IF_ERROR(w->AddQuery(byInitial));
    mdbwriter::QueryDefinition resume = people::Select(u"Resume", {u"Words"}, {{u"Id", u""}});
    resume.where = u"Word = \"Resume\"";
    resume.orderBy = {{u"Id", false}};
    QVX_RETURN_IF_ERROR(w->AddQuery(resume));
    mdbwriter::QueryDefinition accented = people::Select(u"Accented", {u"Words"}, {{u"Id", u""}});
    accented.where = u"Word In (\"RÉSUMÉ\", \"CO-OP\", \"äPFEL\")";
    accented.orderBy = {{u"Id", false}};
    QVX_RETURN_IF_ERROR(w->AddQuery(accented));
    mdbwriter::QueryDefinition range = people::Select(u"Range", {u"Words"}, {{u"Id", u""}});
    range.where = u"Word > \"d\" And Word < \"f\"";
    range.orderBy = {{u"Id", false}};
    QVX_RETURN_IF_ERROR(w->AddQuery(range));
    // Or across two indexes: SQLite may seek each and drop the rows met twice by their rowids.
    for (const auto& [name, where] :
         {std::pair{u"EitherIdOrWord", u"Id = 9 Or Word In (\"CO-OP\")"},
          std::pair{u"EitherWordOrId", u"Word = \"resume\" Or Id = 13"},
          std::pair{u"BothOnOneRow", u"Id = 13 Or Word = \"co-op\""}}) {
        mdbwriter::QueryDefinition either = people::Select(name, {u"Words"}, {{u"Id", u""}});
        either.where = where;
        QVX_RETURN_IF_ERROR(w->AddQuery(either));
    }
    return w->Finish();
}

// The first character of UTF-8 text.
std::string Initial(const std::string& text) {
    size_t n = 1;
    while (n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) ++n;
    return text.substr(0, n);
}

const Word* WordOf(const std::string& ansiText) {
    for (const Word& w : kWords) {
        if (Ansi(w.text) == ansiText) return &w;
    }
    return nullptr;
}

}  // namespace words

class TextOrderTest : public SavedQueryTest {
  protected:
    void SetUp() override {
        SavedQueryTest::SetUp();
        const std::string path = (scratch_ / "words.mdb").string();
        ASSERT_TRUE(words::Write(path).ok());
        database_ = Open(path);
        ASSERT_TRUE(database_);
    }
    void TearDown() override {
        database_.Reset();
        SavedQueryTest::TearDown();
    }

    // The first column of every row of a query.
    std::vector<std::string> Column(const std::string& query) {
        std::vector<std::vector<std::string>> rows;
        EXPECT_EQ(QueryRows(database_.Get(), query, &rows), S_OK) << query;
        std::vector<std::string> out;
        for (const auto& row : rows) out.push_back(row.at(0));
        return out;
    }

    // The ids of the text index's walk: the order the file itself keeps.
    std::vector<std::string> IndexOrder() {
        std::vector<std::string> ids;
        ComPtr<TableDef> tableDef = TableDefNamed(database_.Get(), "Words");
        EXPECT_TRUE(tableDef);
        if (!tableDef) return ids;
        ComPtr<Recordset> recordset = OpenTable(tableDef.Get(), dbOpenTable);
        EXPECT_TRUE(recordset);
        if (!recordset) return ids;
        enginetest::Text index("ByWord");
        EXPECT_EQ(recordset->put_Index(index.get()), S_OK);
        for (;;) {
            VARIANT_BOOL eof = VARIANT_FALSE;
            EXPECT_EQ(recordset->get_EOF(&eof), S_OK);
            if (eof != VARIANT_FALSE) break;
            enginetest::Var value;
            ReadValue(recordset.Get(), 0, &value);
            ids.push_back(VariantText(value.get()));
            EXPECT_EQ(recordset->MoveNext(), S_OK);
        }
        recordset->Close();
        return ids;
    }

    ComPtr<::Database> database_;
};

TEST_F(TextOrderTest, OrderByGivesTheRowsInTheTextIndexsOrder) {
    const std::vector<std::string> index = IndexOrder();
    ASSERT_EQ(index.size(), words::kWords.size());
    EXPECT_EQ(Column("Sorted"), index);
}

TEST_F(TextOrderTest, GroupByAndDistinctMakeOneRowOfEachSpellingJetTakesAsEqual) {
    std::map<std::string, int> expected;  // group: rows
    for (const words::Word& w : words::kWords) ++expected[w.group];
    std::vector<std::vector<std::string>> rows;
    ASSERT_EQ(QueryRows(database_.Get(), "Groups", &rows), S_OK);
    std::map<std::string, int> got;
    std::vector<std::string> groupOrder;
    for (const auto& row : rows) {
        const words::Word* w = words::WordOf(row.at(0));
        ASSERT_NE(w, nullptr) << row[0];
        EXPECT_EQ(got.count(w->group), 0u) << w->group << " comes twice";
        got[w->group] = std::stoi(row.at(1));
        groupOrder.push_back(std::to_string(w->id));
    }
    EXPECT_EQ(got, expected);
    // The groups in the index's order: each group where its first row stands in the index.
    std::vector<std::string> firstOfGroup;
    std::set<std::string> seen;
    for (const std::string& id : IndexOrder()) {
        const words::Word& w = words::kWords.at(static_cast<size_t>(std::stoi(id) - 1));
        if (seen.insert(w.group).second) firstOfGroup.push_back(w.group);
    }
    std::vector<std::string> gotOrder;
    for (const std::string& id : groupOrder) {
        gotOrder.push_back(words::kWords.at(static_cast<size_t>(std::stoi(id) - 1)).group);
    }
    EXPECT_EQ(gotOrder, firstOfGroup);

    std::set<std::string> distinct;
    for (const std::string& text : Column("Distinct")) {
        const words::Word* w = words::WordOf(text);
        ASSERT_NE(w, nullptr) << text;
        EXPECT_TRUE(distinct.insert(w->group).second) << w->group << " comes twice";
    }
    EXPECT_EQ(distinct.size(), expected.size());
}

TEST_F(TextOrderTest, GroupsAndDistinctValuesOfAnExpressionFollowJetToo) {
    // A group of initials: the initial of the words' groups; rows carry any spelling of it.
    std::map<std::string, int> expected;
    std::map<std::string, std::string> groupOfSpelling;
    for (const words::Word& w : words::kWords) {
        ++expected[words::Initial(w.group)];
        groupOfSpelling[Ansi(words::Initial(w.text))] = words::Initial(w.group);
    }
    std::vector<std::vector<std::string>> rows;
    ASSERT_EQ(QueryRows(database_.Get(), "Initials", &rows), S_OK);
    std::map<std::string, int> got;
    for (const auto& row : rows) {
        ASSERT_EQ(groupOfSpelling.count(row.at(0)), 1u) << row[0];
        const std::string& group = groupOfSpelling[row[0]];
        EXPECT_EQ(got.count(group), 0u) << group << " comes twice";
        got[group] = std::stoi(row.at(1));
    }
    EXPECT_EQ(got, expected);
    std::set<std::string> distinct;
    for (const std::string& initial : Column("DistinctInitials")) {
        ASSERT_EQ(groupOfSpelling.count(initial), 1u) << initial;
        EXPECT_TRUE(distinct.insert(groupOfSpelling[initial]).second) << initial << " comes twice";
    }
    EXPECT_EQ(distinct.size(), expected.size());

    // A crosstab's column headings: one for each initial, in the order of the text.
    std::vector<std::string> names;
    rows.clear();
    ASSERT_EQ(QueryRows(database_.Get(), "ByInitial", &rows, &names), S_OK);
    ASSERT_EQ(names.size(), expected.size() + 1);
    ASSERT_EQ(rows.size(), 1u);
    std::map<std::string, int> byHeading;
    for (size_t i = 1; i < names.size(); ++i) {
        ASSERT_EQ(groupOfSpelling.count(names[i]), 1u) << names[i];
        byHeading[groupOfSpelling[names[i]]] = std::stoi(rows[0].at(i));
    }
    EXPECT_EQ(byHeading, expected);
}

TEST_F(TextOrderTest, EqualityIgnoresCaseButNotAccentsAndRangesFollowTheOrder) {
    EXPECT_EQ(Column("Resume"), (std::vector<std::string>{"9", "12"}));
    EXPECT_EQ(Column("Accented"), (std::vector<std::string>{"4", "10", "11", "13", "33", "34"}));
    // Between d and f: e and its accented forms, "élan" among them, not sorted after z.
    EXPECT_EQ(Column("Range"), (std::vector<std::string>{"24", "25"}));
}

// Each row once, whichever index SQLite seeks for each side of an Or.
TEST_F(TextOrderTest, AnOrAcrossTwoIndexesGivesEachRowOnce) {
    const struct {
        const char* query;
        std::vector<std::string> ids;
    } cases[] = {
        {"EitherIdOrWord", {"13", "34", "9"}},
        {"EitherWordOrId", {"12", "13", "9"}},
        {"BothOnOneRow", {"13", "34"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> ids = Column(c.query);
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.ids) << c.query;
    }
}

TEST_F(SavedQueryTest, ActionQueriesOfTheSharedFileAreNotOpened) {
    const std::filesystem::path dir = jet::testing::AccessDataDir();
    if (dir.empty()) {
        GTEST_SKIP() << "the shared Access files (../shared/data/access) are absent";
    }
    ComPtr<::Database> database = Open((dir / "queryTestV2003.mdb").string());
    ASSERT_TRUE(database);
    for (const char* name : {"UpdateQuery", "AppendQuery", "DeleteQuery", "MakeTableQuery",
                             "PassthroughQuery", "DataDefinitionQuery"}) {
        ComPtr<Recordset> recordset;
        EXPECT_EQ(QueryDefNamed(database.Get(), name)
                      ->OpenRecordset(enginetest::Var::Omitted(), enginetest::Var::Omitted(),
                                      recordset.Put()),
                  kDaoError(3219))
            << name;
    }
    // Its select query reads its empty tables: fields named as Access names them, no rows.
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> names;
    ASSERT_EQ(QueryRows(database.Get(), "SelectQuery", &rows, &names), S_OK);
    EXPECT_EQ(names, (std::vector<std::string>{"Table1.col1", "Table1.col2", "Table1.col3",
                                               "Table2.col1", "Table2.col2", "Table3.col3"}));
    EXPECT_TRUE(rows.empty());
}

}  // namespace
}  // namespace qvx::access_test
