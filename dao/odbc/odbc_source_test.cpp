// ODBC sources through the engine's COM objects, over SQLite files made here and the SQLite
// ODBC driver: opening by DSN and by DRIVER, Connect without the password, the catalog
// (tables, views, fields as DAO types, indexes), snapshots read exactly (every type, nulls,
// long values, values longer than their column, many blocks), bookmarks and RecordCount (an
// unknown source: odbc_driver_manager_test.cpp). Every test ends with no engine object alive.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "odbc/testing/odbc_test_source.h"
#include "qvx/dao_types.h"
#include "testing/engine_fixture.h"

namespace qvx::odbctest {
namespace {

using enginetest::EngineTest;
using enginetest::Take;
using enginetest::Text;
using enginetest::Var;

// Each test fills a fresh source with Make, opens it through the engine with OpenOdbc, and
// compares whole records as text with Row. The derived PostgreSQL suite reuses OpenOdbc and Row
// against another source.
class OdbcSourceTest : public EngineTest {
  protected:
    // The base fixture is set up before the skip check. GTEST_SKIP returns from this function
    // only, so a derived SetUp that calls this one has to ask IsSkipped() before it goes on.
    void SetUp() override {
        EngineTest::SetUp();
        if (SqliteDriverPath().empty()) {
            GTEST_SKIP() << "the SQLite ODBC driver (libsqliteodbc:i386) is not installed";
        }
        // The path is shared by the tests of this suite, so what an earlier test left is deleted
        // here and every CREATE TABLE meets an empty database. A file that does not exist is no
        // error for remove.
        file_ = OdbcSetup::Shared().SalesFile();
        std::filesystem::remove(file_);
    }

    // Called before OpenOdbc in these tests, so that the tables are there when the engine reads
    // the catalog.
    void Make(const std::vector<std::string>& statements) {
        ASSERT_EQ(ExecuteOnSource("DSN=Sales", statements), "");
    }

    // Gives the HRESULT back instead of asserting it, so that a test can also expect a failure, as
    // the refused logon does.
    HRESULT OpenOdbc(const std::string& connect, ComPtr<::Database>* out) {
        ComPtr<Workspace> workspace = DefaultWorkspace();
        Text name("");
        Text connectText(connect);
        // DAO's order is name, options, read-only, connect: opened shared and read-only, with the
        // source given by the connect text.
        return workspace->OpenDatabase(name.get(), Var::Bool(false), Var::Bool(true),
                                       Var::Str(connectText), out->Put());
    }

    // The current record's value of every field, as text: "null", numbers in decimal (doubles
    // with all 17 digits), dates as the automation date, bytes in hex.
    std::vector<std::string> Row(Recordset* recordset) {
        // Fields are read by ordinal from 0, so the texts stand in the order of the table's
        // columns. The checks are EXPECT, because an ASSERT needs a function that returns void.
        ComPtr<Fields> fields;
        EXPECT_EQ(recordset->get_Fields(fields.Put()), S_OK);
        short count = 0;
        EXPECT_EQ(fields->get_Count(&count), S_OK);
        std::vector<std::string> row;
        for (short i = 0; i < count; ++i) {
            Var value;
            ReadValue(recordset, i, &value);
            row.push_back(Shown(value.get()));
        }
        return row;
    }

    // The leading letter carries the variant's type, so a right number in a wrong type still
    // fails: an Integer 7 shows as "i7", a Long 7 as "l7".
    static std::string Shown(const VARIANT& v) {
        char buffer[64];
        switch (v.vt) {
            case VT_NULL: return "null";
            case VT_BOOL: return v.boolVal ? "true" : "false";
            case VT_UI1: return "b" + std::to_string(v.bVal);
            case VT_I2: return "i" + std::to_string(v.iVal);
            case VT_I4: return "l" + std::to_string(v.lVal);
            // Nine significant digits tell any two floats apart, and 17 do the same for doubles,
            // so equal text means an equal value. 0.1 shows as d0.10000000000000001.
            case VT_R4: std::snprintf(buffer, sizeof buffer, "f%.9g", v.fltVal); return buffer;
            case VT_R8: std::snprintf(buffer, sizeof buffer, "d%.17g", v.dblVal); return buffer;
            case VT_DATE: std::snprintf(buffer, sizeof buffer, "t%.10f", v.date); return buffer;
            // A Currency is shown as its raw count of ten-thousandths, with no division that could
            // round: 12.3456 shows as c123456.
            case VT_CY: return "c" + std::to_string(v.cyVal.int64);
            case VT_BSTR:
                // The string is read as bytes, with its length in bytes, not as UTF-16 units. An
                // accented letter is therefore expected as one byte, and a zero byte inside would
                // not cut the text short.
                return "'" + std::string(reinterpret_cast<const char*>(v.bstrVal),
                                         SysStringByteLen(v.bstrVal)) + "'";
            // An array without elements shows as a bare "x", which keeps an empty value apart from
            // "null".
            case VT_ARRAY | VT_UI1: {
                std::string hex = "x";
                const auto* bytes = static_cast<const uint8_t*>(v.parray->pvData);
                for (ULONG i = 0; i < v.parray->rgsabound[0].cElements; ++i) {
                    std::snprintf(buffer, sizeof buffer, "%02x", bytes[i]);
                    hex += buffer;
                }
                return hex;
            }
            // An unexpected type shows its number, so the failed comparison tells which type came.
            default: return "vt" + std::to_string(v.vt);
        }
    }

    // Also put into the DRIVER= connect string, which has to name the database itself.
    std::filesystem::path file_;
};

// The same expectations hold for both ways of opening, and SCOPED_TRACE tells which connect string
// failed.
TEST_F(OdbcSourceTest, OpensByDsnOrDriverAndConnectLeavesThePasswordOut) {
    Make({"CREATE TABLE t(a INTEGER)"});
    for (const std::string& connect :
         {std::string("ODBC;DSN=Sales;UID=ann;PWD=s3cret"), "ODBC;DRIVER=SQLite3;DATABASE=" + file_.string() +
                                                   ";PWD=s3cret"}) {
        SCOPED_TRACE(connect);
        ComPtr<::Database> database;
        ASSERT_EQ(OpenOdbc(connect, &database), S_OK);
        BSTR text = nullptr;
        ASSERT_EQ(database->get_Connect(&text), S_OK);
        const std::string shown = Take(text);
        // What the driver manager completed: the source's items, the database file among them.
        EXPECT_EQ(shown.rfind("ODBC;", 0), 0u) << shown;
        EXPECT_NE(shown.find(file_.string()), std::string::npos) << shown;
        EXPECT_EQ(shown.find("s3cret"), std::string::npos) << shown;
        // The key has to go together with its value: a "PWD=" with the value cut off would pass
        // the check above and fail here.
        EXPECT_EQ(shown.find("PWD"), std::string::npos) << shown;
    }
}

// Fields are checked strictly by position, but indexes are searched for, since their order and the
// primary key's index name are up to the driver.
TEST_F(OdbcSourceTest, TablesAndViewsWithFieldsAsDaoTypesAndIndexes) {
    Make({"CREATE TABLE Orders(Id INTEGER PRIMARY KEY, Code VARCHAR(12), Note TEXT, "
          "Price DOUBLE, Weight REAL, Qty SMALLINT, Flag BIT, Small TINYINT, Big BIGINT, "
          "Placed TIMESTAMP, Due DATE, At TIME, Picture BLOB, Tag VARBINARY(16))",
          "CREATE UNIQUE INDEX ByCode ON Orders(Code, Qty)",
          "CREATE VIEW Cheap AS SELECT Id, Price FROM Orders WHERE Price < 5",
          "INSERT INTO Orders(Id, Price) VALUES(1, 3)", "INSERT INTO Orders(Id, Price) VALUES(2, 9)"});
    ComPtr<::Database> database;
    ASSERT_EQ(OpenOdbc("ODBC;DSN=Sales", &database), S_OK);

    // The view is looked up by name just as a table is, and opens as a snapshot.
    ComPtr<TableDef> view = TableDefNamed(database.Get(), "Cheap");
    ASSERT_TRUE(view);
    {
        // The block releases the view's recordset before the catalog of Orders is read.
        ComPtr<Recordset> cheap = OpenTable(view.Get(), dbOpenSnapshot);
        ASSERT_TRUE(cheap);
        // Of the prices 3 and 9 only the first is below 5, so the view gives one record and the
        // next move reaches the end.
        EXPECT_EQ(Row(cheap.Get()), (std::vector<std::string>{"l1", "d3"}));
        ASSERT_EQ(cheap->MoveNext(), S_OK);
        VARIANT_BOOL eof = 0;
        ASSERT_EQ(cheap->get_EOF(&eof), S_OK);
        EXPECT_TRUE(eof);
    }
    ComPtr<TableDef> orders = TableDefNamed(database.Get(), "Orders");
    ASSERT_TRUE(orders);
    long records = 0;
    ASSERT_EQ(orders->get_RecordCount(&records), S_OK);
    // The table holds two rows, but the TableDef does not count them: -1 stands for a count that
    // is not known.
    EXPECT_EQ(records, -1);

    struct Expected {
        const char* name;
        short type;
        long size;
    };
    // In the order of the CREATE TABLE. Big is Text of 20, room for 19 digits and a sign. Small is
    // an Integer because a signed TINYINT can be negative. MapColumn gives Single for SQL_REAL
    // alone, so Weight as a Double depends on the driver describing a SQLite REAL as a double.
    const Expected expected[] = {
        {"Id", dbLong, 4},       {"Code", dbText, 12},   {"Note", dbMemo, 0},
        {"Price", dbDouble, 8},  {"Weight", dbDouble, 8}, {"Qty", dbInteger, 2},
        {"Flag", dbBoolean, 1},  {"Small", dbInteger, 2}, {"Big", dbText, 20},
        {"Placed", dbDate, 8},   {"Due", dbDate, 8},      {"At", dbDate, 8},
        {"Picture", dbLongBinary, 0}, {"Tag", dbBinary, 16},
    };
    ComPtr<Fields> fields;
    ASSERT_EQ(orders->get_Fields(fields.Put()), S_OK);
    short count = 0;
    ASSERT_EQ(fields->get_Count(&count), S_OK);
    // An ASSERT, because the loop indexes expected[] with i: one column too many would read past
    // the array.
    ASSERT_EQ(count, static_cast<short>(std::size(expected)));
    for (short i = 0; i < count; ++i) {
        ComPtr<Field> field;
        ASSERT_EQ(fields->get_Item(Var::I2(i), field.Put()), S_OK);
        BSTR name = nullptr;
        short type = 0;
        long size = 0;
        ASSERT_EQ(field->get_Name(&name), S_OK);
        ASSERT_EQ(field->get_Type(&type), S_OK);
        ASSERT_EQ(field->get_Size(&size), S_OK);
        EXPECT_EQ(Take(name), expected[i].name);
        EXPECT_EQ(type, expected[i].type) << expected[i].name;
        EXPECT_EQ(size, expected[i].size) << expected[i].name;
    }

    ComPtr<Indexes> indexes;
    ASSERT_EQ(orders->get_Indexes(indexes.Put()), S_OK);
    short indexCount = 0;
    ASSERT_EQ(indexes->get_Count(&indexCount), S_OK);
    // Set inside the loop and checked after it, since a source that gave no index at all would
    // otherwise pass.
    bool sawPrimary = false;
    bool sawByCode = false;
    for (short i = 0; i < indexCount; ++i) {
        ComPtr<Index> index;
        ASSERT_EQ(indexes->get_Item(Var::I2(i), index.Put()), S_OK);
        BSTR name = nullptr;
        VARIANT_BOOL unique = 0;
        VARIANT_BOOL primary = 0;
        ASSERT_EQ(index->get_Name(&name), S_OK);
        ASSERT_EQ(index->get_Unique(&unique), S_OK);
        ASSERT_EQ(index->get_Primary(&primary), S_OK);
        Var keys;
        ASSERT_EQ(index->get_Fields(&keys), S_OK);
        ComPtr<IndexFields> keyFields;
        // The key fields come as an object in a variant, so their own interface has to be asked
        // for before they can be counted.
        ASSERT_EQ(keys->pdispVal->QueryInterface(IID_IndexFields,
                                                 reinterpret_cast<void**>(keyFields.Put())),
                  S_OK);
        short keyCount = 0;
        ASSERT_EQ(keyFields->get_Count(&keyCount), S_OK);
        const std::string indexName = Take(name);
        // The primary key is known by its flag and not by its name. Other indexes the driver may
        // list are passed over.
        if (primary) {
            sawPrimary = true;
            EXPECT_TRUE(unique);
            EXPECT_EQ(keyCount, 1);
        } else if (indexName == "ByCode") {
            sawByCode = true;
            EXPECT_TRUE(unique);
            EXPECT_EQ(keyCount, 2);
        }
    }
    EXPECT_TRUE(sawPrimary);
    EXPECT_TRUE(sawByCode);
}

// Three records: ordinary values, a null in every column, and values at the edges of their types.
TEST_F(OdbcSourceTest, SnapshotsGiveEveryValueExactly) {
    // Goes into a Memo column, whose values are read by SQLGetData and not through a bound buffer.
    const std::string longText(40000, 'w');
    Make({"CREATE TABLE V(Id INTEGER, Code VARCHAR(4), Note TEXT, Price DOUBLE, Flag BIT, "
          "Big BIGINT, Placed TIMESTAMP, Due DATE, At TIME, Picture BLOB, Qty SMALLINT)",
          "INSERT INTO V VALUES(1, 'ab', 'caf\xc3\xa9', 0.1, 1, 9007199254740993, "
          "'2020-01-02 06:00:00', '1899-12-29', '18:00:00', x'00ff10', -7)",
          "INSERT INTO V VALUES(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
          "NULL)",
          // SQLite keeps a text longer than its column's declared length.
          "INSERT INTO V VALUES(3, 'longer than four', '" + longText +
              "', -1e300, 0, -9223372036854775808, '1800-06-15 12:00:00', NULL, NULL, x'', 0)"});
    ComPtr<::Database> database;
    ASSERT_EQ(OpenOdbc("ODBC;DSN=Sales", &database), S_OK);
    ComPtr<TableDef> table = TableDefNamed(database.Get(), "V");
    ASSERT_TRUE(table);
    ComPtr<Recordset> rows = OpenTable(table.Get(), dbOpenSnapshot);
    ASSERT_TRUE(rows);

    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so a BIGINT that went through one
    // would end in 2. The two UTF-8 bytes of the accented letter come back as the single byte e9.
    // 2020-01-02 is day 43832 and 06:00 a quarter of a day; 18:00 alone is 0.75 on day zero.
    const std::vector<std::string> first = {
        "l1", "'ab'", "'caf\xe9'", "d0.10000000000000001", "true", "'9007199254740993'",
        // 2020-01-02 06:00 and, before 1899-12-30, 1899-12-29 with its time away from zero.
        "t43832.2500000000", "t-1.0000000000", "t0.7500000000", "x00ff10", "i-7"};
    EXPECT_EQ(Row(rows.Get()), first);
    ASSERT_EQ(rows->MoveNext(), S_OK);
    // A null has to stay a null in all eleven columns, not become 0, false or an empty value.
    EXPECT_EQ(Row(rows.Get()), std::vector<std::string>(11, "null"));
    ASSERT_EQ(rows->MoveNext(), S_OK);
    // Code is declared with 4 characters but its 16 come whole. 1800-06-15 is 36357 days before
    // the epoch, and noon moves the number further from zero, to -36357.5. The empty blob is "x",
    // not "null". The BIGINT is the lowest there is and fills all 20 characters of its Text field.
    const std::vector<std::string> third = {
        "l3", "'longer than four'", "'" + longText + "'", "d-1.0000000000000001e+300", "false",
        "'-9223372036854775808'", "t-36357.5000000000", "null", "null", "x", "i0"};
    EXPECT_EQ(Row(rows.Get()), third);
    ASSERT_EQ(rows->MoveNext(), S_OK);
    VARIANT_BOOL eof = 0;
    ASSERT_EQ(rows->get_EOF(&eof), S_OK);
    EXPECT_TRUE(eof);
    // The first row again, from the rows the snapshot keeps.
    ASSERT_EQ(rows->MoveFirst(), S_OK);
    EXPECT_EQ(Row(rows.Get()), first);
}

// Walks the whole table to its end, then goes back to a bookmark taken on the way.
TEST_F(OdbcSourceTest, ManyBlocksBookmarksAndTheSnapshotsRecordCount) {
    // The inserts share one transaction, since SQLite would otherwise commit each of the 1500 on
    // its own, which is far slower.
    std::vector<std::string> statements = {"CREATE TABLE N(I INTEGER, S VARCHAR(20))",
                                           "BEGIN"};
    constexpr int kRows = 1500;
    for (int i = 0; i < kRows; ++i) {
        statements.push_back("INSERT INTO N VALUES(" + std::to_string(i) + ", 'row " +
                             std::to_string(i) + "')");
    }
    statements.push_back("COMMIT");
    Make(statements);
    ComPtr<::Database> database;
    ASSERT_EQ(OpenOdbc("ODBC;DSN=Sales", &database), S_OK);
    ComPtr<TableDef> table = TableDefNamed(database.Get(), "N");
    ASSERT_TRUE(table);
    // A table of an ODBC source gives snapshots only.
    ComPtr<Recordset> refused;
    EXPECT_EQ(table->OpenRecordset(Var::I2(dbOpenTable), Var::I2(dbReadOnly), refused.Put()),
              kDaoError(3219));
    ComPtr<Recordset> rows = OpenTable(table.Get(), dbOpenSnapshot);
    ASSERT_TRUE(rows);
    long count = 0;
    ASSERT_EQ(rows->get_RecordCount(&count), S_OK);
    // A snapshot's RecordCount counts the records reached so far and not those in the table: 1
    // just after opening, 1500 once the loop has run past the last.
    EXPECT_EQ(count, 1);

    SAFEARRAY* mark = nullptr;
    for (int i = 0; i < kRows; ++i) {
        // Every record is compared, so one lost, doubled or swapped where two blocks meet is found
        // at its own number.
        ASSERT_EQ(Row(rows.Get()),
                  (std::vector<std::string>{"l" + std::to_string(i),
                                            "'row " + std::to_string(i) + "'"}));
        // The mark is taken in the middle of the walk and used only after the end, with 799 more
        // records read in between.
        if (i == 700) {
            ASSERT_EQ(rows->get_Bookmark(&mark), S_OK);
        }
        ASSERT_EQ(rows->MoveNext(), S_OK);
    }
    ASSERT_EQ(rows->get_RecordCount(&count), S_OK);
    EXPECT_EQ(count, kRows);
    // The cursor is past the last record here, so the bookmark has to bring it back from the end.
    // The array belongs to the test, which destroys it once the bookmark is set.
    ASSERT_EQ(rows->put_Bookmark(&mark), S_OK);
    SafeArrayDestroy(mark);
    EXPECT_EQ(Row(rows.Get()), (std::vector<std::string>{"l700", "'row 700'"}));
}

// The table's real name is Odd "Name"; DROP TABLE x, and its second column is C"D. A quote inside
// a name has to be doubled when the name is put into a statement; otherwise the name would end
// there and its rest would be read as SQL.
TEST_F(OdbcSourceTest, NamesWithSpacesAndQuotesAreReadAsNamesNotAsSql) {
    Make({"CREATE TABLE \"Odd \"\"Name\"\"; DROP TABLE x\"(\"A B\" INTEGER, \"C\"\"D\" TEXT)",
          "INSERT INTO \"Odd \"\"Name\"\"; DROP TABLE x\" VALUES(5, 'e')"});
    ComPtr<::Database> database;
    ASSERT_EQ(OpenOdbc("ODBC;DSN=Sales", &database), S_OK);
    // The name is looked up with single quotes: the doubling belongs to SQL text and not to the
    // name the catalog gives.
    ComPtr<TableDef> table = TableDefNamed(database.Get(), "Odd \"Name\"; DROP TABLE x");
    ASSERT_TRUE(table);
    ComPtr<Recordset> rows = OpenTable(table.Get(), dbOpenSnapshot);
    ASSERT_TRUE(rows);
    EXPECT_EQ(Row(rows.Get()), (std::vector<std::string>{"l5", "'e'"}));
}

// A PostgreSQL server the test starts, through its ODBC driver: a server that checks
// passwords, types that SQLite does not have.
class OdbcPostgresTest : public OdbcSourceTest {
  protected:
    // One server serves the whole suite, as starting one is slow. Without the SQLite driver every
    // test is skipped by the base SetUp, so no server is started and server_ stays null.
    static void SetUpTestSuite() {
        if (!SqliteDriverPath().empty()) {
            server_ = new PostgresServer("pg-s3cret");
        }
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        OdbcSourceTest::SetUp();
        // Has to come before server_ is used: a skip in the base SetUp does not stop this
        // function, and in that case the pointer is null.
        if (IsSkipped()) {
            return;
        }
        if (!server_->Started()) {
            GTEST_SKIP() << "no PostgreSQL server for this test: " << server_->Problem();
        }
    }

    // Shared by the suite's tests, so tables outlive the test that made them; each test drops its
    // table before creating it.
    static PostgresServer* server_;
};

PostgresServer* OdbcPostgresTest::server_ = nullptr;

TEST_F(OdbcPostgresTest, ARefusedPasswordIsDaosLogonErrorAndTheRightOneOpens) {
    ComPtr<::Database> database;
    // The server does check the password, so the wrong one fails at opening with DAO's logon error
    // and not with a general ODBC one.
    EXPECT_EQ(OpenOdbc("ODBC;DSN=Pg;UID=qvx;PWD=not-it", &database), kDaoError(3029));
    const std::vector<std::string> texts = ErrorDescriptions();
    ASSERT_GE(texts.size(), 2u);
    // The server's reason may stand in any of the texts, so one match is enough, while the
    // password must be missing from each of them.
    bool saysWhy = false;
    for (const std::string& text : texts) {
        EXPECT_EQ(text.find("not-it"), std::string::npos) << text;
        saysWhy = saysWhy || text.find("password authentication failed") != std::string::npos;
    }
    EXPECT_TRUE(saysWhy) << "the server's own words reach the Errors collection";

    ASSERT_EQ(ExecuteOnSource("DSN=Pg;UID=qvx;PWD=pg-s3cret",
                              {"DROP TABLE IF EXISTS prices",
                               "CREATE TABLE prices(id integer PRIMARY KEY, amount numeric(19,4), "
                               "tiny smallint, big bigint, wide numeric(30,10), at timestamp, "
                               "name varchar(8), u uuid)",
                               "INSERT INTO prices VALUES(1, -922337203685477.5808, -32768, "
                               "-9223372036854775807, 12345678901234567890.0123456789, "
                               "'2024-02-29 23:59:59.5', 'na\u00efve', "
                               "'00112233-4455-6677-8899-aabbccddeeff')"}),
              "");
    ASSERT_EQ(OpenOdbc("ODBC;DSN=Pg;UID=qvx;PWD=pg-s3cret", &database), S_OK);
    BSTR connect = nullptr;
    ASSERT_EQ(database->get_Connect(&connect), S_OK);
    const std::string shown = Take(connect);
    EXPECT_EQ(shown.find("pg-s3cret"), std::string::npos) << shown;
    // Only the password is taken out; the user name stays in the connect text.
    EXPECT_NE(shown.find("UID=qvx"), std::string::npos) << shown;

    ComPtr<TableDef> table = TableDefNamed(database.Get(), "prices");
    ASSERT_TRUE(table);
    ComPtr<Recordset> rows = OpenTable(table.Get(), dbOpenSnapshot);
    ASSERT_TRUE(rows);
    // The amount is the lowest Currency, -922337203685477.5808, which is INT64_MIN
    // ten-thousandths. The numeric(30,10) is too wide for a double and keeps all its digits as
    // text. 23:59:59.5 is 86399.5 / 86400 of day 45351. The first three groups of the uuid have
    // their bytes reversed, because a GUID holds them as little-endian integers; the last eight
    // bytes stand as written.
    const std::vector<std::string> expected = {
        "l1",
        "c" + std::to_string(INT64_MIN),
        "i-32768",
        "'-9223372036854775807'",
        "'12345678901234567890.0123456789'",
        "t45351.9999942130",
        "'na\xefve'",
        "x33221100554477668899aabbccddeeff"};
    EXPECT_EQ(Row(rows.Get()), expected);
}

// The loss has to show as an error from MoveNext: a quiet end of the records would pass off a part
// of the table as the whole.
TEST_F(OdbcPostgresTest, AConnectionLostWhileReadingIsAClearError) {
    ASSERT_EQ(ExecuteOnSource("DSN=Pg;UID=qvx;PWD=pg-s3cret",
                              {"DROP TABLE IF EXISTS many",
                               "CREATE TABLE many AS SELECT i FROM generate_series(1, 5000) i"}),
              "");
    // The driver fetches from a server cursor ten rows at a time, so the rows beyond the first
    // blocks are still on the server when its session ends.
    ComPtr<::Database> database;
    ASSERT_EQ(OpenOdbc("ODBC;DSN=Pg;UID=qvx;PWD=pg-s3cret;UseDeclareFetch=1;Fetch=10", &database),
              S_OK);
    ComPtr<TableDef> table = TableDefNamed(database.Get(), "many");
    ASSERT_TRUE(table);
    ComPtr<Recordset> rows = OpenTable(table.Get(), dbOpenSnapshot);
    ASSERT_TRUE(rows);
    // Reading a record first shows that the recordset worked before its session was ended.
    ASSERT_EQ(Row(rows.Get()), std::vector<std::string>{"l1"});
    // Run over a second connection, which leaves out its own process and ends every other session
    // of the user, the recordset's among them.
    ASSERT_EQ(ExecuteOnSource("DSN=Pg;UID=qvx;PWD=pg-s3cret",
                              {"SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                               "WHERE pid <> pg_backend_pid() AND usename = 'qvx'"}),
              "");
    HRESULT moved = S_OK;
    int read = 1;
    // Rows already fetched can still be moved to, so the error comes after a number of moves that
    // the test does not fix. Counting starts at 1 for the record read above.
    while (read < 5000 && (moved = rows->MoveNext()) == S_OK) {
        ++read;
    }
    EXPECT_EQ(moved, kDaoError(3146)) << "after " << read << " rows";
    // Shows that the loop was ended by the error and not by running out of rows.
    EXPECT_LT(read, 5000);
    const std::vector<std::string> texts = ErrorDescriptions();
    ASSERT_FALSE(texts.empty());
    EXPECT_NE(texts[0].find("ODBC"), std::string::npos) << texts[0];
    for (const std::string& text : texts) {
        EXPECT_EQ(text.find("pg-s3cret"), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace qvx::odbctest
