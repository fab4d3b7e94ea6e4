// The Access backend through the engine's COM objects, over the shared real files: opening
// (errors, passwords, exclusive), the catalog (system and linked TableDefs, saved queries),
// a table's schema and known values, bookmarks, table-type against snapshot recordsets, and an
// index with Seek. Every test ends with no engine object alive (the fixture checks it).
#include <algorithm>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "access/access_test_support.h"
#include "qvx/row_writer.h"
#include "testing/engine_fixture.h"
#include "jet/database.h"
#include "jet/test_files.h"

namespace qvx::access_test {
namespace {

using enginetest::EngineTest;
using enginetest::Take;
using enginetest::Text;
using enginetest::Var;

class AccessBackendTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        dir_ = jet::testing::AccessDataDir();
        if (dir_.empty()) {
            GTEST_SKIP() << "the shared Access files (../shared/data/access) are absent";
        }
    }

    std::string PathOf(const std::string& file) const { return (dir_ / file).string(); }

    HRESULT OpenWith(const std::string& name, const std::string& connect, bool exclusive,
                     ComPtr<::Database>* out) {
        ComPtr<Workspace> workspace = DefaultWorkspace();
        Text nameText(name);
        Text connectText(connect);
        return workspace->OpenDatabase(nameText.get(), Var::Bool(exclusive), Var::Bool(true),
                                       Var::Str(connectText), out->Put());
    }

    // The current record's value of field `position` as text: "\N" null, numbers in decimal.
    std::string ValueText(Recordset* recordset, short position) {
        Var value;
        ReadValue(recordset, position, &value);
        switch (value->vt) {
            case VT_NULL:
                return "\\N";
            case VT_BSTR:
                return BstrText(value->bstrVal);
            case VT_I4:
                return std::to_string(value->lVal);
            default:
                return "vt " + std::to_string(value->vt);
        }
    }

    HRESULT Seek(Recordset* recordset, const std::string& comparison, VARIANT key) {
        Text text(comparison);
        const VARIANT none = Var::Omitted();
        return recordset->Seek(text.get(), key, none, none, none, none, none, none, none, none,
                               none, none, none, none);
    }

    std::filesystem::path dir_;
};

TEST_F(AccessBackendTest, OpenErrorsAndPasswords) {
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("qvx-access-backend-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(scratch);
    const std::string notAccess = (scratch / "notes.mdb").string();
    std::ofstream(notAccess) << std::string(8192, 'x');

    struct Case {
        std::string name;
        std::string connect;
        HRESULT expected;
    };
    const std::string locked = PathOf("passwordV2003.mdb");
    const Case cases[] = {
        {(scratch / "missing.mdb").string(), "", kDaoError(3024)},
        {scratch.string(), "", kDaoError(3044)},
        {notAccess, "MS Access", kDaoError(3343)},
        {locked, "", kDaoError(3031)},
        {locked, ";PWD=wrongword", kDaoError(3031)},
        {locked, ";PWD=PASSWORD", kDaoError(3031)},  // database passwords are case-sensitive
        {locked, ";PWD=password", S_OK},
        {locked, "MS Access;PWD=password", S_OK},
        {PathOf("noPasswordV2003.mdb"), ";PWD=anything", S_OK},  // no password: ignored
        // Office encryption: the same answers as for a Jet 4 password.
        {PathOf("encryptedAgileV2010.accdb"), "", kDaoError(3031)},
        {PathOf("encryptedAgileV2010.accdb"), ";PWD=wrongword", kDaoError(3031)},
        {PathOf("encryptedAgileV2010.accdb"), ";PWD=password", S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " [" + c.connect + "]");
        ComPtr<::Database> database;
        EXPECT_EQ(OpenWith(c.name, c.connect, false, &database), c.expected);
        EXPECT_EQ(static_cast<bool>(database), c.expected == S_OK);
        if (c.expected != S_OK) {
            const std::vector<long> numbers = ErrorNumbers();
            ASSERT_FALSE(numbers.empty());
            EXPECT_EQ(kDaoError(static_cast<int>(numbers[0])), c.expected);
            for (const std::string& description : ErrorDescriptions()) {
                EXPECT_EQ(description.find("wrongword"), std::string::npos) << description;
            }
        }
    }
    std::filesystem::remove_all(scratch);
}

TEST_F(AccessBackendTest, ExclusiveIsAcceptedAndConnectLeavesThePasswordOut) {
    ComPtr<::Database> database;
    ASSERT_EQ(OpenWith(PathOf("passwordV2003.mdb"), "MS Access;PWD=password", true, &database),
              S_OK);
    BSTR connect = nullptr;
    ASSERT_EQ(database->get_Connect(&connect), S_OK);
    EXPECT_EQ(Take(connect), "MS Access");
    ComPtr<::Database> encrypted;
    ASSERT_EQ(OpenWith(PathOf("encryptedAgileV2010.accdb"), "MS Access;PWD=password;X=1", false,
                       &encrypted),
              S_OK);
    ASSERT_EQ(encrypted->get_Connect(&connect), S_OK);
    EXPECT_EQ(Take(connect), "MS Access;X=1");
    // Two opens of one file at once: read-only, so exclusive locks nobody out.
    ComPtr<::Database> second;
    EXPECT_EQ(OpenWith(PathOf("passwordV2003.mdb"), ";PWD=password", true, &second), S_OK);
}

TEST_F(AccessBackendTest, KnownTableSchemaAndRows) {
    ComPtr<::Database> database = Open(PathOf("testV2003.mdb"));
    ASSERT_TRUE(database);
    ComPtr<TableDef> tableDef = TableDefNamed(database.Get(), "Table1");
    ASSERT_TRUE(tableDef);
    long count = 0;
    ASSERT_EQ(tableDef->get_RecordCount(&count), S_OK);
    EXPECT_EQ(count, 2);

    struct Column {
        const char* name;
        short type;
        long size;
        long attributes;
    };
    const Column columns[] = {
        {"A", dbText, 50, dbVariableField}, {"B", dbText, 100, dbVariableField},
        {"C", dbByte, 1, dbFixedField},     {"D", dbInteger, 2, dbFixedField},
        {"E", dbLong, 4, dbFixedField},     {"F", dbDouble, 8, dbFixedField},
        {"G", dbDate, 8, dbFixedField},     {"H", dbCurrency, 8, dbFixedField},
        {"I", dbBoolean, 1, dbFixedField},
    };
    ComPtr<Fields> fields;
    ASSERT_EQ(tableDef->get_Fields(fields.Put()), S_OK);
    short fieldCount = 0;
    ASSERT_EQ(fields->get_Count(&fieldCount), S_OK);
    ASSERT_EQ(fieldCount, 9);
    for (short i = 0; i < fieldCount; ++i) {
        const Column& expected = columns[i];
        ComPtr<Field> field;
        ASSERT_EQ(fields->get_Item(Var::I2(i), field.Put()), S_OK);
        BSTR name = nullptr;
        short type = 0;
        long size = 0;
        long attributes = 0;
        ASSERT_EQ(field->get_Name(&name), S_OK);
        ASSERT_EQ(field->get_Type(&type), S_OK);
        ASSERT_EQ(field->get_Size(&size), S_OK);
        ASSERT_EQ(field->get_Attributes(&attributes), S_OK);
        EXPECT_EQ(Take(name), expected.name);
        EXPECT_EQ(type, expected.type) << expected.name;
        EXPECT_EQ(size, expected.size) << expected.name;
        EXPECT_EQ(attributes, expected.attributes) << expected.name;
    }

    // The rows as mdb-export prints them: abcdefg|hijklmnop|2|222|333333333|444.555|09/21/74|
    // 3.5000|1 and a|b|0|0|0|0|12/12/81|0.0000|0 (1974-09-21 is day 27293, 1981-12-12 29932).
    ComPtr<Recordset> recordset = OpenTable(tableDef.Get());
    ASSERT_TRUE(recordset);
    Var a, c, d, e, f, g, h, i;
    ReadValue(recordset.Get(), 0, &a);
    ReadValue(recordset.Get(), 2, &c);
    ReadValue(recordset.Get(), 3, &d);
    ReadValue(recordset.Get(), 4, &e);
    ReadValue(recordset.Get(), 5, &f);
    ReadValue(recordset.Get(), 6, &g);
    ReadValue(recordset.Get(), 7, &h);
    ReadValue(recordset.Get(), 8, &i);
    ASSERT_EQ(a->vt, VT_BSTR);
    EXPECT_EQ(BstrText(a->bstrVal), "abcdefg");
    ASSERT_EQ(c->vt, VT_UI1);
    EXPECT_EQ(c->bVal, 2);
    ASSERT_EQ(d->vt, VT_I2);
    EXPECT_EQ(d->iVal, 222);
    ASSERT_EQ(e->vt, VT_I4);
    EXPECT_EQ(e->lVal, 333333333);
    ASSERT_EQ(f->vt, VT_R8);
    EXPECT_EQ(f->dblVal, 444.555);
    ASSERT_EQ(g->vt, VT_DATE);
    EXPECT_EQ(g->date, 27293.0);
    ASSERT_EQ(h->vt, VT_CY);
    EXPECT_EQ(h->cyVal.int64, 35000);
    ASSERT_EQ(i->vt, VT_BOOL);
    EXPECT_EQ(i->boolVal, VARIANT_TRUE);
    long size = 0;
    ASSERT_EQ(FieldOf(recordset.Get(), 1)->FieldSize(&size), S_OK);
    EXPECT_EQ(size, 9);  // "hijklmnop"

    ASSERT_EQ(recordset->MoveNext(), S_OK);
    EXPECT_EQ(ValueText(recordset.Get(), 0), "a");
    EXPECT_EQ(ValueText(recordset.Get(), 1), "b");
    Var second;
    ReadValue(recordset.Get(), 6, &second);
    EXPECT_EQ(second->date, 29932.0);
    ASSERT_EQ(recordset->MoveNext(), S_OK);
    VARIANT_BOOL eof = 0;
    ASSERT_EQ(recordset->get_EOF(&eof), S_OK);
    EXPECT_TRUE(eof);
}

TEST_F(AccessBackendTest, SystemAndLinkedTableDefs) {
    ComPtr<::Database> database = Open(PathOf("linkerTestV2007.accdb"));
    ASSERT_TRUE(database);
    long attributes = 0;
    ASSERT_EQ(TableDefNamed(database.Get(), "MSysObjects")->get_Attributes(&attributes), S_OK);
    EXPECT_EQ(attributes & dbSystemObject, dbSystemObject);
    ASSERT_EQ(TableDefNamed(database.Get(), "Table1")->get_Attributes(&attributes), S_OK);
    EXPECT_EQ(attributes, 0);

    ComPtr<TableDef> linked = TableDefNamed(database.Get(), "Table2");
    ASSERT_TRUE(linked);
    ASSERT_EQ(linked->get_Attributes(&attributes), S_OK);
    EXPECT_EQ(attributes & dbAttachedTable, dbAttachedTable);
    BSTR connect = nullptr;
    BSTR source = nullptr;
    ASSERT_EQ(linked->get_Connect(&connect), S_OK);
    ASSERT_EQ(linked->get_SourceTableName(&source), S_OK);
    EXPECT_EQ(Take(connect), ";DATABASE=Z:\\jackcess_test\\linkeeTest.accdb");
    EXPECT_EQ(Take(source), "Table1");
    // The link's Windows path does not exist here: linkeeTest.accdb beside the linker is read,
    // its Table1 ("bar"), not the linker's own Table1 ("foo").
    long count = 0;
    ASSERT_EQ(linked->get_RecordCount(&count), S_OK);
    EXPECT_EQ(count, -1);
    ComPtr<Indexes> indexes;
    short indexCount = 0;
    ASSERT_EQ(linked->get_Indexes(indexes.Put()), S_OK);
    ASSERT_EQ(indexes->get_Count(&indexCount), S_OK);
    EXPECT_EQ(indexCount, 1);
    ComPtr<Recordset> recordset;
    ASSERT_EQ(linked->OpenRecordset(Var::I2(dbOpenTable), Var::Omitted(), recordset.Put()), S_OK);
    ASSERT_EQ(recordset->get_RecordCount(&count), S_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(ValueText(recordset.Get(), 0), "1");
    EXPECT_EQ(ValueText(recordset.Get(), 1), "bar");
    Text primary("PrimaryKey");
    ASSERT_EQ(recordset->put_Index(primary.get()), S_OK);
    ASSERT_EQ(Seek(recordset.Get(), "=", Var::I4(1)), S_OK);
    VARIANT_BOOL noMatch = -1;
    ASSERT_EQ(recordset->get_NoMatch(&noMatch), S_OK);
    EXPECT_FALSE(noMatch);
    ASSERT_EQ(recordset->Close(), S_OK);
}

TEST_F(AccessBackendTest, SavedQueriesAreListedByName) {
    std::unique_ptr<jet::Database> reader;
    ASSERT_TRUE(jet::Database::Open(PathOf("queryTestV2003.mdb"), {}, &reader).ok());
    std::vector<std::string> expected;
    for (const jet::QueryEntry& query : reader->catalog().queries) {
        expected.push_back(AnsiText(query.name));
    }
    std::sort(expected.begin(), expected.end(), NameBefore);
    ASSERT_FALSE(expected.empty());

    ComPtr<::Database> database = Open(PathOf("queryTestV2003.mdb"));
    ASSERT_TRUE(database);
    ComPtr<QueryDefs> queryDefs;
    ASSERT_EQ(database->get_QueryDefs(queryDefs.Put()), S_OK);
    short count = 0;
    ASSERT_EQ(queryDefs->get_Count(&count), S_OK);
    std::vector<std::string> names;
    for (short i = 0; i < count; ++i) {
        ComPtr<QueryDef> queryDef;
        ASSERT_EQ(queryDefs->get_Item(Var::I2(i), queryDef.Put()), S_OK);
        BSTR name = nullptr;
        ASSERT_EQ(queryDef->get_Name(&name), S_OK);
        names.push_back(Take(name));
    }
    EXPECT_EQ(names, expected);
    // The first is an append query, which gives no records (saved_query_test runs the others).
    ASSERT_EQ(expected[0], "AppendQuery");
    ComPtr<QueryDef> first = QueryDefNamed(database.Get(), expected[0]);
    ComPtr<Recordset> recordset;
    EXPECT_EQ(first->OpenRecordset(Var::Omitted(), Var::Omitted(), recordset.Put()),
              kDaoError(3219));
}

TEST_F(AccessBackendTest, IndexesComeFromTheTableDefinition) {
    ComPtr<::Database> database = Open(PathOf("testV2003.mdb"));
    ASSERT_TRUE(database);
    ComPtr<Indexes> indexes;
    ASSERT_EQ(TableDefNamed(database.Get(), "Table1")->get_Indexes(indexes.Put()), S_OK);
    short count = 0;
    ASSERT_EQ(indexes->get_Count(&count), S_OK);
    ASSERT_EQ(count, 2);
    Text primaryName("PrimaryKey");
    ComPtr<Index> primary;
    ASSERT_EQ(indexes->get_Item(Var::Str(primaryName), primary.Put()), S_OK);
    VARIANT_BOOL flag = 0;
    ASSERT_EQ(primary->get_Primary(&flag), S_OK);
    EXPECT_TRUE(flag);
    ASSERT_EQ(primary->get_Unique(&flag), S_OK);
    EXPECT_TRUE(flag);
    ASSERT_EQ(primary->get_Required(&flag), S_OK);
    EXPECT_TRUE(flag);
    Var keyFields;
    ASSERT_EQ(primary->get_Fields(&keyFields), S_OK);
    ASSERT_EQ(keyFields->vt, VT_DISPATCH);
    ComPtr<IndexFields> indexFields;
    ASSERT_EQ(keyFields->pdispVal->QueryInterface(IID_IndexFields, indexFields.PutVoid()), S_OK);
    ASSERT_EQ(indexFields->get_Count(&count), S_OK);
    ASSERT_EQ(count, 1);
    Var keyField;
    ASSERT_EQ(indexFields->get_Item(Var::I2(0), &keyField), S_OK);
    ASSERT_EQ(keyField->vt, VT_DISPATCH);
    ComPtr<Field> field;
    ASSERT_EQ(keyField->pdispVal->QueryInterface(IID_Field, field.PutVoid()), S_OK);
    BSTR name = nullptr;
    ASSERT_EQ(field->get_Name(&name), S_OK);
    EXPECT_EQ(Take(name), "A");
}

// compIndexTestV2003.mdb Table1: 512 rows, CD_AGENTE with a descending index.
class AccessRecordsetTest : public AccessBackendTest {
  protected:
    void SetUp() override {
        AccessBackendTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        database_ = Open(PathOf("compIndexTestV2003.mdb"));
        ASSERT_TRUE(database_);
        tableDef_ = TableDefNamed(database_.Get(), "Table1");
        ASSERT_TRUE(tableDef_);
    }
    void TearDown() override {
        tableDef_.Reset();
        database_.Reset();
        AccessBackendTest::TearDown();
    }

    // Every row's "CD_AGENTE|RS_AGENTE|DC_AGENTE", walking from the current record.
    std::vector<std::string> Walk(Recordset* recordset) {
        std::vector<std::string> rows;
        for (;;) {
            VARIANT_BOOL eof = 0;
            EXPECT_EQ(recordset->get_EOF(&eof), S_OK);
            if (eof) {
                return rows;
            }
            rows.push_back(Row(recordset));
            EXPECT_EQ(recordset->MoveNext(), S_OK);
        }
    }
    std::string Row(Recordset* recordset) {
        return ValueText(recordset, 0) + "|" + ValueText(recordset, 1) + "|" +
               ValueText(recordset, 2);
    }

    ComPtr<::Database> database_;
    ComPtr<TableDef> tableDef_;
};

TEST_F(AccessRecordsetTest, TableTypeAndSnapshotShowTheSameRows) {
    ComPtr<Recordset> table = OpenTable(tableDef_.Get(), dbOpenTable);
    ComPtr<Recordset> snapshot = OpenTable(tableDef_.Get(), dbOpenSnapshot);
    ASSERT_TRUE(table && snapshot);
    long count = 0;
    ASSERT_EQ(table->get_RecordCount(&count), S_OK);
    EXPECT_EQ(count, 512);
    ASSERT_EQ(snapshot->get_RecordCount(&count), S_OK);
    EXPECT_EQ(count, 1);  // a snapshot counts the records reached so far
    const std::vector<std::string> tableRows = Walk(table.Get());
    EXPECT_EQ(tableRows.size(), 512u);
    EXPECT_EQ(Walk(snapshot.Get()), tableRows);
    ASSERT_EQ(snapshot->get_RecordCount(&count), S_OK);
    EXPECT_EQ(count, 512);

    BSTR index = nullptr;
    EXPECT_EQ(snapshot->get_Index(&index), kDaoError(3251));
    Text name("CD_AGENTE");
    EXPECT_EQ(snapshot->put_Index(name.get()), kDaoError(3251));
    EXPECT_EQ(table->put_Index(name.get()), S_OK);
}

TEST_F(AccessRecordsetTest, BookmarksPutTheRecordsetBackExactly) {
    ComPtr<Recordset> recordset = OpenTable(tableDef_.Get(), dbOpenTable);
    ASSERT_TRUE(recordset);
    std::vector<SAFEARRAY*> bookmarks;
    std::vector<std::string> rows;
    for (;;) {
        VARIANT_BOOL eof = 0;
        ASSERT_EQ(recordset->get_EOF(&eof), S_OK);
        if (eof) {
            break;
        }
        SAFEARRAY* bookmark = nullptr;
        ASSERT_EQ(recordset->get_Bookmark(&bookmark), S_OK);
        bookmarks.push_back(bookmark);
        rows.push_back(Row(recordset.Get()));
        ASSERT_EQ(recordset->MoveNext(), S_OK);
    }
    ASSERT_EQ(rows.size(), 512u);
    // Back and forth over the whole table, then from a bookmark the walk goes on in order.
    for (size_t step = 0; step < rows.size(); ++step) {
        const size_t at = step % 2 == 0 ? rows.size() - 1 - step / 2 : step / 2;
        ASSERT_EQ(recordset->put_Bookmark(&bookmarks[at]), S_OK);
        ASSERT_EQ(Row(recordset.Get()), rows[at]) << at;
    }
    ASSERT_EQ(recordset->put_Bookmark(&bookmarks[100]), S_OK);
    ASSERT_EQ(recordset->MoveNext(), S_OK);
    EXPECT_EQ(Row(recordset.Get()), rows[101]);

    // A bookmark belongs to its recordset only.
    ComPtr<Recordset> other = OpenTable(tableDef_.Get(), dbOpenSnapshot);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->put_Bookmark(&bookmarks[0]), kDaoError(3159));
    for (SAFEARRAY* bookmark : bookmarks) {
        SafeArrayDestroy(bookmark);
    }
}

TEST_F(AccessRecordsetTest, IndexOrdersTheRowsAndSeekFindsByKey) {
    ComPtr<Recordset> recordset = OpenTable(tableDef_.Get(), dbOpenTable);
    ASSERT_TRUE(recordset);
    Text name("CD_AGENTE");
    ASSERT_EQ(recordset->put_Index(name.get()), S_OK);
    // Descending: the largest key first, nulls (lowest) last.
    const std::vector<std::string> rows = Walk(recordset.Get());
    ASSERT_EQ(rows.size(), 512u);
    EXPECT_EQ(rows.front(), "4813|abc|def");
    EXPECT_EQ(rows.back().substr(0, 3), "\\N|");

    ASSERT_EQ(Seek(recordset.Get(), "=", Var::I4(60)), S_OK);
    VARIANT_BOOL noMatch = 0;
    ASSERT_EQ(recordset->get_NoMatch(&noMatch), S_OK);
    EXPECT_FALSE(noMatch);
    EXPECT_EQ(ValueText(recordset.Get(), 0), "60");

    ASSERT_EQ(Seek(recordset.Get(), "=", Var::I4(4814)), S_OK);
    ASSERT_EQ(recordset->get_NoMatch(&noMatch), S_OK);
    EXPECT_TRUE(noMatch);

    // On a descending index "<=" starts from the key down.
    ASSERT_EQ(Seek(recordset.Get(), "<=", Var::I4(1000000)), S_OK);
    ASSERT_EQ(recordset->get_NoMatch(&noMatch), S_OK);
    EXPECT_FALSE(noMatch);
    EXPECT_EQ(ValueText(recordset.Get(), 0), "4813");
}

// The file's tree orders the recordset: the walk goes both ways, and a bookmark taken before
// the index was set still finds its record.
TEST_F(AccessRecordsetTest, AStoredIndexIsWalkedBothWaysAndKeepsEarlierBookmarks) {
    ComPtr<Recordset> recordset = OpenTable(tableDef_.Get(), dbOpenTable);
    ASSERT_TRUE(recordset);
    ASSERT_EQ(recordset->Move(7, Var::Omitted()), S_OK);
    const std::string seventh = Row(recordset.Get());
    SAFEARRAY* physical = nullptr;
    ASSERT_EQ(recordset->get_Bookmark(&physical), S_OK);

    Text name("CD_AGENTE");
    ASSERT_EQ(recordset->put_Index(name.get()), S_OK);
    ASSERT_EQ(recordset->put_Bookmark(&physical), S_OK);
    EXPECT_EQ(Row(recordset.Get()), seventh);
    SafeArrayDestroy(physical);

    ASSERT_EQ(recordset->MoveFirst(), S_OK);
    const std::vector<std::string> forward = Walk(recordset.Get());
    ASSERT_EQ(recordset->MoveLast(), S_OK);
    std::vector<std::string> back;
    for (VARIANT_BOOL bof = 0; recordset->get_BOF(&bof) == S_OK && !bof;) {
        back.push_back(Row(recordset.Get()));
        ASSERT_EQ(recordset->MovePrevious(), S_OK);
    }
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, forward);
    EXPECT_EQ(forward.size(), 512u);
}

// The row writer on a stored index's order: a field planned for presence only is asked of the
// index's row (the backend's HasValue), and its null flag says what Field.Value says, record
// after record.
TEST_F(AccessRecordsetTest, TheRowWriterTellsPresenceInAStoredIndexsOrder) {
    ComPtr<Recordset> recordset = OpenTable(tableDef_.Get(), dbOpenTable);
    ASSERT_TRUE(recordset);
    Text name("CD_AGENTE");
    ASSERT_EQ(recordset->put_Index(name.get()), S_OK);
    ComPtr<RowWriter> writer;
    ASSERT_EQ(recordset->QueryInterface(IID_RowWriter, writer.PutVoid()), S_OK);
    std::vector<RowFieldPlan> plan;
    for (uint16_t k = 0; k < 3; ++k) {
        short type = 0;
        ASSERT_EQ(FieldOf(recordset.Get(), static_cast<short>(k))->get_Type(&type), S_OK);
        plan.push_back({k, static_cast<uint16_t>(type), 0,
                        kRowPlanToRecord | kRowPlanPresenceOnly, 0, k, 0, 0});
    }
    ASSERT_EQ(writer->SetPlan(kRowPlanVersion, static_cast<long>(plan.size()), plan.data()), S_OK);
    ASSERT_EQ(recordset->MoveFirst(), S_OK);
    size_t records = 0;
    size_t nulls = 0;
    for (VARIANT_BOOL eof = 0; recordset->get_EOF(&eof) == S_OK && !eof; recordset->MoveNext()) {
        uint8_t record[4] = {};
        uint16_t flags[3] = {7, 7, 7};
        ASSERT_EQ(writer->WriteRow(record, flags, nullptr, nullptr), S_OK);
        for (short k = 0; k < 3; ++k) {
            const bool null = ValueText(recordset.Get(), k) == "\\N";
            EXPECT_EQ(flags[k], null ? 1 : 0) << "record " << records << ", field " << k;
            nulls += null ? 1 : 0;
        }
        ++records;
    }
    EXPECT_EQ(records, 512u);
    EXPECT_GT(nulls, 0u) << "a null among the fields";
}

// A file read that fails during a move in the stored order is the move's error; the record
// current before it stays current, and the walk goes on from it without losing a row. Each
// read of the walk in turn is made to fail.
TEST_F(AccessRecordsetTest, AFailedReadInAStoredIndexKeepsTheCurrentRecord) {
    Text name("CD_AGENTE");
    std::vector<std::string> all;
    {
        ComPtr<Recordset> whole = OpenTable(tableDef_.Get(), dbOpenTable);
        ASSERT_EQ(whole->put_Index(name.get()), S_OK);
        all = Walk(whole.Get());
        ASSERT_EQ(all.size(), 512u);
    }
    // The current record's fields, read again where a read fails (a fault fires once).
    auto row = [&](Recordset* r) {
        std::string out;
        for (short i = 0; i < 3; ++i) {
            Var value;
            ComPtr<Field> field = FieldOf(r, i);
            if (field->get_Value(&value) != S_OK) {
                EXPECT_EQ(field->get_Value(&value), S_OK);
            }
            out += i ? "|" : "";
            if (value->vt == VT_I4) {
                out += std::to_string(value->lVal);
            } else if (value->vt == VT_BSTR) {
                out += std::string(reinterpret_cast<const char*>(value->bstrVal),
                                   SysStringByteLen(value->bstrVal));
            } else {
                out += "\\N";
            }
        }
        return out;
    };
    int moveFailures = 0;
    for (long nth = 1; nth <= 12; ++nth) {
        SCOPED_TRACE(nth);
        ComPtr<::Database> other = Open(PathOf("compIndexTestV2003.mdb"));
        ComPtr<Recordset> recordset = OpenTable(TableDefNamed(other.Get(), "Table1").Get());
        ASSERT_EQ(recordset->put_Index(name.get()), S_OK);
        enginetest::FailFileRead(nth);
        std::vector<std::string> rows;
        size_t steps = 0;
        for (std::string current = row(recordset.Get()); steps++ < 2 * all.size();) {
            rows.push_back(current);
            const HRESULT hr = recordset->MoveNext();
            if (FAILED(hr)) {
                EXPECT_EQ(hr, kDaoError(3043));
                EXPECT_EQ(row(recordset.Get()), current);
                rows.pop_back();
                ++moveFailures;
                continue;
            }
            VARIANT_BOOL eof = 0;
            ASSERT_EQ(recordset->get_EOF(&eof), S_OK);
            if (eof) {
                break;
            }
            current = row(recordset.Get());
        }
        const bool fired = enginetest::FileFaultsFired() > 0;
        enginetest::ClearFaults();
        // The same records in the same order as the walk without a fault.
        EXPECT_EQ(rows, all);
        if (!fired) {
            break;  // the walk reads no more than this
        }
    }
    EXPECT_GT(moveFailures, 0);
}

TEST_F(AccessBackendTest, TextKeysSeekWithoutRegardToCase) {
    ComPtr<::Database> database = Open(PathOf("testV2003.mdb"));
    ASSERT_TRUE(database);
    ComPtr<Recordset> recordset = OpenTable(TableDefNamed(database.Get(), "Table1").Get());
    ASSERT_TRUE(recordset);
    Text index("PrimaryKey");
    ASSERT_EQ(recordset->put_Index(index.get()), S_OK);
    EXPECT_EQ(ValueText(recordset.Get(), 0), "a");
    Text key("ABCDEFG");
    ASSERT_EQ(Seek(recordset.Get(), "=", Var::Str(key)), S_OK);
    EXPECT_EQ(ValueText(recordset.Get(), 1), "hijklmnop");
    Text prefix("ab");
    ASSERT_EQ(Seek(recordset.Get(), ">=", Var::Str(prefix)), S_OK);
    EXPECT_EQ(ValueText(recordset.Get(), 0), "abcdefg");
}

// A snapshot over a file (opened read-only, so its rows cannot change) reads no more of it to
// give its first record than a table-type recordset does: no pass over the table first.
TEST_F(AccessRecordsetTest, ASnapshotGivesItsFirstRecordWithoutAPassOverTheTable) {
    std::vector<long> reads;
    std::vector<std::vector<std::string>> rows;
    for (const short type : {short{dbOpenTable}, short{dbOpenSnapshot}}) {
        ComPtr<::Database> database = Open(PathOf("compIndexTestV2003.mdb"));
        ASSERT_TRUE(database);
        ComPtr<TableDef> tableDef = TableDefNamed(database.Get(), "Table1");
        const long before = enginetest::FileReadCount();
        ComPtr<Recordset> recordset = OpenTable(tableDef.Get(), type);
        ASSERT_TRUE(recordset);
        const std::string first = Row(recordset.Get());
        reads.push_back(enginetest::FileReadCount() - before);
        rows.push_back(Walk(recordset.Get()));
        EXPECT_EQ(rows.back().front(), first);
    }
    EXPECT_EQ(reads[1], reads[0]);
    EXPECT_EQ(rows[1], rows[0]);
    EXPECT_EQ(rows[1].size(), 512u);
}

// A file read that fails part way through a walk reaches the caller as the reader's error, in
// the Errors collection. After an I/O error the recordset goes on from where it was and loses no
// row; a page that seems cut short is passed over.
TEST_F(AccessRecordsetTest, AFileReadThatFailsIsTheCallsError) {
    ComPtr<Recordset> recordset = OpenTable(tableDef_.Get());
    ASSERT_TRUE(recordset);
    const std::vector<std::string> all = Walk(recordset.Get());
    ASSERT_EQ(all.size(), 512u);
    for (const auto& [fault, number] : {std::pair{enginetest::FileFault::kError, 3043},
                                        std::pair{enginetest::FileFault::kShort, 3343}}) {
        SCOPED_TRACE(number);
        ComPtr<::Database> other = Open(PathOf("compIndexTestV2003.mdb"));
        ASSERT_TRUE(other);
        ComPtr<Recordset> fresh = OpenTable(TableDefNamed(other.Get(), "Table1").Get());
        ASSERT_TRUE(fresh);
        enginetest::FailFileRead(1, fault);
        HRESULT failed = S_OK;
        std::vector<std::string> rows;
        for (VARIANT_BOOL eof = 0; fresh->get_EOF(&eof) == S_OK && !eof;) {
            rows.push_back(Row(fresh.Get()));
            failed = fresh->MoveNext();
            if (FAILED(failed)) {
                break;
            }
        }
        EXPECT_EQ(enginetest::FileFaultsFired(), 1);
        EXPECT_EQ(failed, kDaoError(number));
        const std::vector<long> numbers = ErrorNumbers();
        ASSERT_FALSE(numbers.empty());
        EXPECT_EQ(numbers[0], number);
        if (fault == enginetest::FileFault::kShort) {
            continue;
        }
        // The next MoveNext reads the page again and finds the row it could not.
        while (fresh->MoveNext() == S_OK) {
            VARIANT_BOOL eof = 0;
            ASSERT_EQ(fresh->get_EOF(&eof), S_OK);
            if (eof) {
                break;
            }
            rows.push_back(Row(fresh.Get()));
        }
        ASSERT_EQ(rows.size(), all.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            ASSERT_EQ(rows[i], all[i]) << i;
        }
    }
}

}  // namespace
}  // namespace qvx::access_test
