// What a database shows of itself: TableDefs, QueryDefs, Fields, Indexes and IndexFields,
// and the attached-table password refusal.
#include "testing/engine_fixture.h"

namespace qvx::enginetest {
namespace {

// Checks the catalog that a database presents through its COM interfaces, by registering an
// in-memory database and comparing what the engine reports with what was registered. The
// CatalogTest cases share database_, which is opened after registration and released before the
// base tear-down. They walk from the database to a collection, from there to an item and then to
// its properties. The PasswordRefusalTest cases register a database of their own and run once for
// each refusal number, to show which calls open an attached table and so meet its password
// refusal.
class CatalogTest : public EngineTest {
  protected:
    void SetUp() override {
        // The base set-up comes first, because Register and Open below work on what the base
        // fixture provides.
        EngineTest::SetUp();
        // The order of the Table calls fixes the positions the tests use: AllTypes is 0, Orders 1,
        // MSysObjects 2, Linked 3 and Counted 4. A table added anywhere but at the end shifts
        // them, and any addition changes the expected count of 5.
        Register(
            MemoryDatabase("C:\\shop.mdb")
                .Table(AllTypesTable().DecimalField("Exact", 18, 4))
                .Table(MemoryTable("Orders")
                           .Field("Id", dbLong)
                           .Field("Customer", dbText, 30)
                           .Field("Placed", dbDate)
                           .Index("PrimaryKey", {{"Id"}}, {.unique = true, .primary = true})
                           .Index("ByCustomer", {{"Customer"}, {"Placed", true}})
                           .Index("FK_Reference", {{"Customer"}}, {.foreign = true})
                           .Row({1, "Smith", 45000.5})
                           .Row({2, "Jones", 45001.0}))
                .Table(MemoryTable("MSysObjects").Field("Id", dbLong).Attributes(dbSystemObject))
                .Table(MemoryTable("Linked")
                           .Field("A", dbLong)
                           .Linked("ODBC;DSN=Remote;UID=u;PWD=linkpw", "dbo.Remote")
                           .Row({7}))
                .Table(MemoryTable("Counted").Field("A", dbLong).ReportedRecordCount(500))
                .Query(MemoryTable("Recent").Field("Id", dbLong).Row({2}), "SELECT Id FROM Orders")
                .Query(MemoryTable("Nothing").Field("X", dbText)));
        database_ = Open("C:\\shop.mdb");
        // A fatal failure in SetUp keeps the test body from running, so the tests use database_
        // without checking it again.
        ASSERT_TRUE(database_);
    }
    void TearDown() override {
        // The Database is released before the base tear-down, so the fixture no longer holds an
        // engine object when that runs.
        database_.Reset();
        EngineTest::TearDown();
    }

    // Looks a table up and returns its name, or an empty string when the lookup gives no object.
    // The HRESULT is compared with expected in here, so a test of a failing lookup can ignore the
    // returned text.
    std::string TableName(TableDefs* tableDefs, VARIANT index, HRESULT expected = S_OK) {
        ComPtr<TableDef> tableDef;
        EXPECT_EQ(tableDefs->get_Item(index, tableDef.Put()), expected);
        // An expected failure also ends here: get_Item has cleared the pointer, and there is no
        // object to ask for a name.
        if (!tableDef) {
            return {};
        }
        BSTR name = nullptr;
        EXPECT_EQ(tableDef->get_Name(&name), S_OK);
        return Take(name);
    }

    // Each test runs on a new fixture object, so closing or using this database in one test does
    // not touch another.
    ComPtr<::Database> database_;
};

TEST_F(CatalogTest, TableDefsAreFoundByPositionAndByNameWithoutRegardToCase) {
    ComPtr<TableDefs> tableDefs;
    ASSERT_EQ(database_->get_TableDefs(tableDefs.Put()), S_OK);
    short count = 0;
    ASSERT_EQ(tableDefs->get_Count(&count), S_OK);
    // System and linked tables count as well as plain ones; the two queries belong to QueryDefs
    // and are not among the 5.
    EXPECT_EQ(count, 5);
    // Positions start at 0, so 1 is the second table registered. The 16-bit index here and the
    // 32-bit one below must both be accepted.
    EXPECT_EQ(TableName(tableDefs.Get(), Var::I2(1)), "Orders");
    EXPECT_EQ(TableName(tableDefs.Get(), Var::I4(4)), "Counted");
    // The lookup ignores case, but the name that comes back is spelled as in the catalog.
    Text lower("orders");
    EXPECT_EQ(TableName(tableDefs.Get(), Var::Str(lower)), "Orders");
    Text missing("Customers");
    TableName(tableDefs.Get(), Var::Str(missing), kDaoError(3265));
    // This is read after a single failed lookup, so exactly one number is expected; the successful
    // lookups before it must add none.
    EXPECT_EQ(ErrorNumbers(), std::vector<long>{3265});
    // With five tables the valid positions are 0 to 4, so 5 is the first one past the end and -1
    // lies just below the start. Both give the same error as an unknown name.
    TableName(tableDefs.Get(), Var::I2(5), kDaoError(3265));
    TableName(tableDefs.Get(), Var::I2(-1), kDaoError(3265));
}

// Orders expects 2 from its two rows and MSysObjects 0 from none. Counted has no rows yet expects
// 500, which shows that the count is what the table reports and not the result of reading rows.
TEST_F(CatalogTest, TableDefPropertiesAndRecordCount) {
    struct Case {
        const char* name;
        long attributes;
        const char* connect;
        const char* source;
        long records;
    } cases[] = {
        {"Orders", 0, "", "", 2},
        {"MSysObjects", dbSystemObject, "", "", 0},
        // A link's password is never shown; a linked table's count is unknown, as in DAO.
        {"Linked", dbAttachedODBC, "ODBC;DSN=Remote;UID=u", "dbo.Remote", -1},
        {"Counted", 0, "", "", 500},
    };
    for (const Case& c : cases) {
        ComPtr<TableDef> tableDef = TableDefNamed(database_.Get(), c.name);
        // The test stops here if the name is not found, since the calls below go through the
        // pointer.
        ASSERT_TRUE(tableDef);
        long attributes = 0;
        ASSERT_EQ(tableDef->get_Attributes(&attributes), S_OK);
        // The case name is added to the message because the loop uses the same checks for four
        // tables.
        EXPECT_EQ(attributes, c.attributes) << c.name;
        BSTR text = nullptr;
        ASSERT_EQ(tableDef->get_Connect(&text), S_OK);
        EXPECT_EQ(Take(text), c.connect) << c.name;
        ASSERT_EQ(tableDef->get_SourceTableName(&text), S_OK);
        EXPECT_EQ(Take(text), c.source) << c.name;
        long records = 0;
        ASSERT_EQ(tableDef->get_RecordCount(&records), S_OK);
        EXPECT_EQ(records, c.records) << c.name;
    }
}

TEST_F(CatalogTest, FieldsReportDaoTypesAndSizes) {
    ComPtr<TableDef> tableDef = TableDefNamed(database_.Get(), "AllTypes");
    ComPtr<Fields> fields;
    ASSERT_EQ(tableDef->get_Fields(fields.Put()), S_OK);
    short count = 0;
    ASSERT_EQ(fields->get_Count(&count), S_OK);
    // This must be a fatal check: count bounds the loop that indexes expected, which has 14
    // entries.
    ASSERT_EQ(count, 14);
    // The entries follow the field order of the table, with Exact last because it is added to the
    // ready-made AllTypes table. Fixed fields give their width in bytes, Name gives its declared
    // 40, and the long types Picture and Notes give 0.
    struct Expected {
        const char* name;
        short type;
        long size;
        long attributes;
    } expected[] = {
        {"Flag", dbBoolean, 1, dbFixedField},
        {"Small", dbByte, 1, dbFixedField},
        {"Short", dbInteger, 2, dbFixedField},
        {"Whole", dbLong, 4, dbFixedField},
        {"Money", dbCurrency, 8, dbFixedField},
        {"Ratio", dbSingle, 4, dbFixedField},
        {"Real", dbDouble, 8, dbFixedField},
        {"When", dbDate, 8, dbFixedField},
        {"Raw", dbBinary, 8, dbVariableField},
        {"Name", dbText, 40, dbVariableField},
        {"Picture", dbLongBinary, 0, dbVariableField},
        {"Notes", dbMemo, 0, dbVariableField},
        {"Id", dbGUID, 16, dbFixedField},
        {"Exact", dbDecimal, 16, dbFixedField},
    };
    for (short i = 0; i < count; ++i) {
        ComPtr<Field> field;
        ASSERT_EQ(fields->get_Item(Var::I2(i), field.Put()), S_OK);
        BSTR name = nullptr;
        ASSERT_EQ(field->get_Name(&name), S_OK);
        EXPECT_EQ(Take(name), expected[i].name);
        short type = 0;
        long size = 0;
        long attributes = 0;
        ASSERT_EQ(field->get_Type(&type), S_OK);
        ASSERT_EQ(field->get_Size(&size), S_OK);
        ASSERT_EQ(field->get_Attributes(&attributes), S_OK);
        EXPECT_EQ(type, expected[i].type) << expected[i].name;
        EXPECT_EQ(size, expected[i].size) << expected[i].name;
        EXPECT_EQ(attributes, expected[i].attributes) << expected[i].name;
        // A definition's field has no current record.
        Var value;
        ASSERT_EQ(field->get_Value(&value), S_OK);
        EXPECT_EQ(value->vt, VT_EMPTY);
        // Value succeeds with an empty VARIANT on such a field, but asking for the length of its
        // data is an error.
        long length = 0;
        EXPECT_EQ(field->FieldSize(&length), kDaoError(3219));
    }
    // Field names are matched without regard to case too. The 18 and 4 expected below are the
    // arguments given to DecimalField in SetUp.
    Text exact("EXACT");
    ComPtr<Field> decimal;
    ASSERT_EQ(fields->get_Item(Var::Str(exact), decimal.Put()), S_OK);
    short precision = 0;
    short scale = 0;
    ASSERT_EQ(decimal->get_Precision(&precision), S_OK);
    ASSERT_EQ(decimal->get_Scale(&scale), S_OK);
    EXPECT_EQ(precision, 18);
    EXPECT_EQ(scale, 4);
}

// Checks index flags and key order together. In SetUp the second member of a key marks it as
// descending, so Placed expects dbDescending while keys without it expect 0.
TEST_F(CatalogTest, IndexesGiveTheirKeyFieldsAndDirections) {
    ComPtr<TableDef> tableDef = TableDefNamed(database_.Get(), "Orders");
    ComPtr<Indexes> indexes;
    ASSERT_EQ(tableDef->get_Indexes(indexes.Put()), S_OK);
    short count = 0;
    ASSERT_EQ(indexes->get_Count(&count), S_OK);
    // Fatal, because count bounds the loop over the three entries of expected.
    ASSERT_EQ(count, 3);
    struct Expected {
        const char* name;
        VARIANT_BOOL unique, primary, foreign;
        std::vector<std::pair<std::string, long>> keys;  // name, Attributes
    } expected[] = {
        {"PrimaryKey", VARIANT_TRUE, VARIANT_TRUE, VARIANT_FALSE, {{"Id", 0}}},
        {"ByCustomer",
         VARIANT_FALSE,
         VARIANT_FALSE,
         VARIANT_FALSE,
         {{"Customer", 0}, {"Placed", dbDescending}}},
        {"FK_Reference", VARIANT_FALSE, VARIANT_FALSE, VARIANT_TRUE, {{"Customer", 0}}},
    };
    for (short i = 0; i < count; ++i) {
        ComPtr<Index> index;
        ASSERT_EQ(indexes->get_Item(Var::I2(i), index.Put()), S_OK);
        BSTR name = nullptr;
        ASSERT_EQ(index->get_Name(&name), S_OK);
        EXPECT_EQ(Take(name), expected[i].name);
        // The value 1 is neither VARIANT_TRUE, which is -1, nor VARIANT_FALSE, so a first call
        // that succeeds without writing the flag is noticed.
        VARIANT_BOOL flag = 1;
        ASSERT_EQ(index->get_Unique(&flag), S_OK);
        EXPECT_EQ(flag, expected[i].unique);
        ASSERT_EQ(index->get_Primary(&flag), S_OK);
        EXPECT_EQ(flag, expected[i].primary);
        ASSERT_EQ(index->get_Foreign(&flag), S_OK);
        EXPECT_EQ(flag, expected[i].foreign);

        // An index hands out its fields as an object inside a VARIANT, not as a typed pointer like
        // TableDef does. The type is therefore checked first and the IndexFields interface asked
        // for afterwards.
        Var keys;
        ASSERT_EQ(index->get_Fields(&keys), S_OK);
        ASSERT_EQ(keys->vt, VT_DISPATCH);
        ComPtr<IndexFields> indexFields;
        ASSERT_EQ(ComPtr<IDispatch>::Share(keys->pdispVal).QueryInto(IID_IndexFields, &indexFields),
                  S_OK);
        short keyCount = 0;
        ASSERT_EQ(indexFields->get_Count(&keyCount), S_OK);
        // The sizes must agree before the loop runs, since k also indexes the expected keys.
        ASSERT_EQ(static_cast<size_t>(keyCount), expected[i].keys.size());
        for (short k = 0; k < keyCount; ++k) {
            Var item;
            ASSERT_EQ(indexFields->get_Item(Var::I2(k), &item), S_OK);
            ASSERT_EQ(item->vt, VT_DISPATCH);
            ComPtr<Field> field;
            ASSERT_EQ(ComPtr<IDispatch>::Share(item->pdispVal).QueryInto(IID_Field, &field), S_OK);
            ASSERT_EQ(field->get_Name(&name), S_OK);
            EXPECT_EQ(Take(name), expected[i].keys[k].first);
            // Starting at -1 keeps an unwritten result from passing as 0, the value expected of an
            // ascending key.
            long attributes = -1;
            ASSERT_EQ(field->get_Attributes(&attributes), S_OK);
            EXPECT_EQ(attributes, expected[i].keys[k].second) << expected[i].keys[k].first;
        }
        // keyCount is one past the last key: for ByCustomer, with keys 0 and 1, it asks for 2. The
        // failed call must also leave the VARIANT empty.
        Var outside;
        EXPECT_EQ(indexFields->get_Item(Var::I2(keyCount), &outside), kDaoError(3265));
        EXPECT_EQ(outside->vt, VT_EMPTY);
    }
}

// Follows one query from lookup through its fields and rows to Close, in that order because the
// QueryDef answers nothing more once it is closed.
TEST_F(CatalogTest, QueryDefsHaveFieldsSqlAndSnapshotRows) {
    ComPtr<QueryDefs> queryDefs;
    ASSERT_EQ(database_->get_QueryDefs(queryDefs.Put()), S_OK);
    short count = 0;
    ASSERT_EQ(queryDefs->get_Count(&count), S_OK);
    EXPECT_EQ(count, 2);
    ComPtr<QueryDef> recent = QueryDefNamed(database_.Get(), "recent");
    BSTR text = nullptr;
    ASSERT_EQ(recent->get_Name(&text), S_OK);
    EXPECT_EQ(Take(text), "Recent");
    ASSERT_EQ(recent->get_SQL(&text), S_OK);
    EXPECT_EQ(Take(text), "SELECT Id FROM Orders");
    ComPtr<Fields> fields;
    ASSERT_EQ(recent->get_Fields(fields.Put()), S_OK);
    short fieldCount = 0;
    ASSERT_EQ(fields->get_Count(&fieldCount), S_OK);
    EXPECT_EQ(fieldCount, 1);

    // A query has no table-type recordset, so asking for one is refused instead of being served as
    // a snapshot.
    ComPtr<Recordset> table;
    EXPECT_EQ(recent->OpenRecordset(Var::I2(dbOpenTable), Var::I2(dbReadOnly), table.Put()),
              kDaoError(3219));
    ComPtr<Recordset> rows;
    ASSERT_EQ(recent->OpenRecordset(Var::I2(dbOpenSnapshot), Var::I2(dbReadOnly), rows.Put()),
              S_OK);
    Var value;
    // The single row registered with the query holds 2 in a dbLong field, which is read as a
    // VT_I4.
    ReadValue(rows.Get(), 0, &value);
    EXPECT_EQ(value->vt, VT_I4);
    EXPECT_EQ(value->lVal, 2);

    // Close ends the QueryDef, not the recordset it gave.
    ASSERT_EQ(recent->Close(), S_OK);
    // The object still exists, because recent holds a reference, but its calls now fail, a second
    // Close included.
    EXPECT_EQ(recent->get_Name(&text), kDaoError(3420));
    EXPECT_EQ(recent->Close(), kDaoError(3420));
    // The value 1 is neither of the two VARIANT_BOOL values, so the check below proves that the
    // still open recordset wrote its answer.
    VARIANT_BOOL eof = 1;
    EXPECT_EQ(rows->get_EOF(&eof), S_OK);
    EXPECT_EQ(eof, VARIANT_FALSE);
}

// The parameter is the DAO error number with which the table refuses a password.
class PasswordRefusalTest : public EngineTest, public ::testing::WithParamInterface<int> {};

TEST_P(PasswordRefusalTest, AttachedTableRefusesUntilTheDatabaseIsOpenedWithItsPassword) {
    const int refusal = GetParam();
    Register(MemoryDatabase("C:\\PDX").Table(MemoryTable("Secret")
                                                 .Field("A", dbLong)
                                                 .Index("Key", {{"A"}})
                                                 .Row({1})
                                                 .RefusePassword(refusal, "tablepw")));
    // A missing password and a wrong one must be refused alike. The database itself opens in both
    // cases; the refusal belongs to the table.
    for (const char* connect : {"Paradox 4.X", "Paradox 4.X;PWD=wrong"}) {
        ComPtr<::Database> database = Open("C:\\PDX", connect);
        ComPtr<TableDef> tableDef = TableDefNamed(database.Get(), "Secret");
        ASSERT_TRUE(tableDef);
        BSTR name = nullptr;
        ASSERT_EQ(tableDef->get_Name(&name), S_OK);  // the catalog entry needs no opening
        // The caller owns a returned BSTR, and here the text is not needed.
        SysFreeString(name);
        ComPtr<Fields> fields;
        ASSERT_EQ(tableDef->get_Fields(fields.Put()), S_OK);
        // Starting at -1 shows that the failed call sets the count to 0 and does not merely leave
        // it alone. get_Fields above succeeds because the table is opened only when the count is
        // asked for.
        short count = -1;
        EXPECT_EQ(fields->get_Count(&count), kDaoError(refusal)) << connect;
        EXPECT_EQ(count, 0);
        // One number is expected on the second pass as well, so the refusals of the first pass
        // must not pile up.
        EXPECT_EQ(ErrorNumbers(), std::vector<long>{refusal});
        // Neither the right password nor the one that was tried may appear in the error text.
        for (const std::string& description : ErrorDescriptions()) {
            EXPECT_EQ(description.find("tablepw"), std::string::npos);
            EXPECT_EQ(description.find("wrong"), std::string::npos);
        }
        // Indexes behave like Fields: the collection is given out, and its first use meets the
        // refusal.
        ComPtr<Indexes> indexes;
        ASSERT_EQ(tableDef->get_Indexes(indexes.Put()), S_OK);
        EXPECT_EQ(indexes->get_Count(&count), kDaoError(refusal));
        // OpenRecordset needs the table at once, so here the call itself fails.
        ComPtr<Recordset> recordset;
        EXPECT_EQ(
            tableDef->OpenRecordset(Var::I2(dbOpenTable), Var::I2(dbReadOnly), recordset.Put()),
            kDaoError(refusal));
    }
    // With the right password the same steps reach the table, whose only field is A.
    ComPtr<::Database> database = Open("C:\\PDX", "Paradox 4.X;PWD=tablepw");
    ComPtr<TableDef> tableDef = TableDefNamed(database.Get(), "Secret");
    ComPtr<Fields> fields;
    ASSERT_EQ(tableDef->get_Fields(fields.Put()), S_OK);
    short count = 0;
    EXPECT_EQ(fields->get_Count(&count), S_OK);
    EXPECT_EQ(count, 1);
}

// The suite runs once for each of these numbers, which shows that the engine passes on the number
// it was given and does not replace it by a common one.
INSTANTIATE_TEST_SUITE_P(EveryRefusal, PasswordRefusalTest, ::testing::Values(3031, 3161, 3244));

}  // namespace
}  // namespace qvx::enginetest
