// Recordsets: moving, BOF and EOF, bookmarks, snapshot against table-type, Close.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "qvx/row_writer.h"
#include "testing/engine_fixture.h"

namespace qvx::enginetest {
namespace {

class RecordsetTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        MemoryTable numbers = MemoryTable("Numbers").Field("N", dbLong).Field("Text", dbMemo);
        for (int i = 1; i <= 5; ++i) {
            numbers.Row({i * 10, std::string(static_cast<size_t>(i), 'x')});
        }
        Register(MemoryDatabase("C:\\rs.mdb")
                     .Table(numbers)
                     .Table(MemoryTable("Empty").Field("N", dbLong))
                     .Query(MemoryTable("Q").Field("N", dbLong).Row({1}).Row({2})));
        database_ = Open("C:\\rs.mdb");
        ASSERT_TRUE(database_);
        numbers_ = TableDefNamed(database_.Get(), "Numbers");
        ASSERT_TRUE(numbers_);
    }
    void TearDown() override {
        numbers_.Reset();
        database_.Reset();
        EngineTest::TearDown();
    }

    long Current(Recordset* recordset) {
        Var value;
        ReadValue(recordset, 0, &value);
        return value->vt == VT_I4 ? value->lVal : -1;
    }
    std::pair<bool, bool> Ends(Recordset* recordset) {
        VARIANT_BOOL bof = 1;
        VARIANT_BOOL eof = 1;
        EXPECT_EQ(recordset->get_BOF(&bof), S_OK);
        EXPECT_EQ(recordset->get_EOF(&eof), S_OK);
        return {bof != VARIANT_FALSE, eof != VARIANT_FALSE};
    }
    SAFEARRAY* Bookmark(Recordset* recordset) {
        SAFEARRAY* bookmark = nullptr;
        EXPECT_EQ(recordset->get_Bookmark(&bookmark), S_OK);
        return bookmark;
    }
    static VARIANT BookmarkArgument(SAFEARRAY* bookmark) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_ARRAY | VT_UI1;
        v.parray = bookmark;
        return v;
    }

    ComPtr<::Database> database_;
    ComPtr<TableDef> numbers_;
};

TEST_F(RecordsetTest, AnEmptyRecordsetIsAtBothEndsAndHasNoCurrentRecord) {
    for (short type : {dbOpenTable, dbOpenSnapshot}) {
        ComPtr<Recordset> recordset =
            OpenTable(TableDefNamed(database_.Get(), "Empty").Get(), type);
        ASSERT_TRUE(recordset);
        EXPECT_EQ(Ends(recordset.Get()), std::make_pair(true, true));
        EXPECT_EQ(recordset->MoveFirst(), kDaoError(3021));
        EXPECT_EQ(recordset->MoveLast(), kDaoError(3021));
        EXPECT_EQ(recordset->MoveNext(), kDaoError(3021));
        EXPECT_EQ(recordset->MovePrevious(), kDaoError(3021));
        EXPECT_EQ(recordset->Move(0, Var::Omitted()), kDaoError(3021));
        SAFEARRAY* bookmark = reinterpret_cast<SAFEARRAY*>(1);
        EXPECT_EQ(recordset->get_Bookmark(&bookmark), kDaoError(3021));
        EXPECT_EQ(bookmark, nullptr);
        ComPtr<Field> field = FieldOf(recordset.Get(), 0);
        Var value;
        EXPECT_EQ(field->get_Value(&value), kDaoError(3021));
        EXPECT_EQ(ErrorNumbers(), std::vector<long>{3021});
    }
}

TEST_F(RecordsetTest, MovesWalkTheRecordsAndStopAtTheEndsAsDao) {
    for (short type : {dbOpenTable, dbOpenSnapshot}) {
        ComPtr<Recordset> rs = OpenTable(numbers_.Get(), type);
        EXPECT_EQ(Ends(rs.Get()), std::make_pair(false, false));
        EXPECT_EQ(Current(rs.Get()), 10);
        std::vector<long> seen;
        while (!Ends(rs.Get()).second) {
            seen.push_back(Current(rs.Get()));
            ASSERT_EQ(rs->MoveNext(), S_OK);
        }
        EXPECT_EQ(seen, (std::vector<long>{10, 20, 30, 40, 50}));
        EXPECT_EQ(Ends(rs.Get()), std::make_pair(false, true));
        EXPECT_EQ(rs->MoveNext(), kDaoError(3021));
        // From EOF, MovePrevious reaches the last record.
        ASSERT_EQ(rs->MovePrevious(), S_OK);
        EXPECT_EQ(Current(rs.Get()), 50);
        ASSERT_EQ(rs->MoveFirst(), S_OK);
        ASSERT_EQ(rs->MovePrevious(), S_OK);
        EXPECT_EQ(Ends(rs.Get()), std::make_pair(true, false));
        EXPECT_EQ(rs->MovePrevious(), kDaoError(3021));
        // From BOF, MoveNext reaches the first record.
        ASSERT_EQ(rs->MoveNext(), S_OK);
        EXPECT_EQ(Current(rs.Get()), 10);
        ASSERT_EQ(rs->MoveLast(), S_OK);
        EXPECT_EQ(Current(rs.Get()), 50);
        ASSERT_EQ(rs->Move(-2, Var::Omitted()), S_OK);
        EXPECT_EQ(Current(rs.Get()), 30);
        ASSERT_EQ(rs->Move(10, Var::Omitted()), S_OK);
        EXPECT_EQ(Ends(rs.Get()), std::make_pair(false, true));
        EXPECT_EQ(rs->Move(0, Var::Omitted()), kDaoError(3021));
    }
}

TEST_F(RecordsetTest, BookmarksPutTheRecordsetBackExactly) {
    ComPtr<Recordset> rs = OpenTable(numbers_.Get());
    std::vector<SAFEARRAY*> bookmarks;
    for (int i = 0; i < 5; ++i) {
        SAFEARRAY* bookmark = Bookmark(rs.Get());
        ASSERT_NE(bookmark, nullptr);
        VARTYPE type = VT_EMPTY;
        ASSERT_EQ(SafeArrayGetVartype(bookmark, &type), S_OK);
        EXPECT_EQ(type, VT_UI1);
        EXPECT_EQ(SafeArrayGetDim(bookmark), 1u);
        bookmarks.push_back(bookmark);
        ASSERT_EQ(rs->MoveNext(), S_OK);
    }
    // Past the end, as a read that has gone on; every bookmark still finds its record.
    ASSERT_TRUE(Ends(rs.Get()).second);
    for (int i : {3, 0, 4, 1, 2}) {
        ASSERT_EQ(rs->Move(0, BookmarkArgument(bookmarks[i])), S_OK);
        EXPECT_EQ(Current(rs.Get()), (i + 1) * 10);
        Var memo;
        ReadValue(rs.Get(), 1, &memo);
        ASSERT_EQ(memo->vt, VT_BSTR);
        EXPECT_EQ(SysStringByteLen(memo->bstrVal), static_cast<UINT>(i + 1));
    }
    // Reading goes on after the record a bookmark made current.
    ASSERT_EQ(rs->Move(0, BookmarkArgument(bookmarks[1])), S_OK);
    ASSERT_EQ(rs->MoveNext(), S_OK);
    EXPECT_EQ(Current(rs.Get()), 30);
    ASSERT_EQ(rs->Move(2, BookmarkArgument(bookmarks[2])), S_OK);
    EXPECT_EQ(Current(rs.Get()), 50);
    ASSERT_EQ(rs->Move(-1, BookmarkArgument(bookmarks[0])), S_OK);
    EXPECT_TRUE(Ends(rs.Get()).first);
    ASSERT_EQ(rs->put_Bookmark(&bookmarks[3]), S_OK);
    EXPECT_EQ(Current(rs.Get()), 40);
    for (SAFEARRAY* bookmark : bookmarks) {
        SafeArrayDestroy(bookmark);
    }
}

// A long table is walked in every direction and by bookmarks, on either side of the points
// where the recordset keeps a backend bookmark (it keeps only some), whatever was read before.
TEST_F(RecordsetTest, LongTablesAreReachedAnywhereFromAnywhere) {
    constexpr int kRows = 300;
    MemoryTable many = MemoryTable("Many").Field("N", dbLong).Field("Text", dbText);
    for (int i = 0; i < kRows; ++i) {
        many.Row({i, "row " + std::to_string(i)});
    }
    Register(MemoryDatabase("C:\\many.mdb").Table(many));
    ComPtr<::Database> database = Open("C:\\many.mdb");
    ASSERT_TRUE(database);
    for (short type : {dbOpenTable, dbOpenSnapshot}) {
        SCOPED_TRACE(type == dbOpenTable ? "table-type" : "snapshot");
        ComPtr<Recordset> rs = OpenTable(TableDefNamed(database.Get(), "Many").Get(), type);
        ASSERT_TRUE(rs);
        const std::vector<int> marked = {0, 1, 63, 64, 65, 127, 128, 129, 200, 255, 256, 299};
        std::vector<SAFEARRAY*> bookmarks;
        for (int i = 0; i < kRows; ++i) {
            ASSERT_EQ(Current(rs.Get()), i);
            if (std::find(marked.begin(), marked.end(), i) != marked.end()) {
                bookmarks.push_back(Bookmark(rs.Get()));
            }
            ASSERT_EQ(rs->MoveNext(), S_OK);
        }
        EXPECT_TRUE(Ends(rs.Get()).second);
        for (int i = kRows - 1; i >= 0; --i) {
            ASSERT_EQ(rs->MovePrevious(), S_OK);
            ASSERT_EQ(Current(rs.Get()), i);
        }
        ASSERT_EQ(rs->MovePrevious(), S_OK);
        EXPECT_TRUE(Ends(rs.Get()).first);
        for (size_t k : {11u, 0u, 6u, 3u, 4u, 10u, 2u, 9u, 5u, 1u, 8u, 7u}) {
            ASSERT_EQ(rs->Move(0, BookmarkArgument(bookmarks[k])), S_OK);
            EXPECT_EQ(Current(rs.Get()), marked[k]);
            Var text;
            ReadValue(rs.Get(), 1, &text);
            ASSERT_EQ(text->vt, VT_BSTR);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(text->bstrVal),
                                  SysStringByteLen(text->bstrVal)),
                      "row " + std::to_string(marked[k]));
        }
        ASSERT_EQ(rs->Move(-64, BookmarkArgument(bookmarks[8])), S_OK);
        EXPECT_EQ(Current(rs.Get()), 136);
        ASSERT_EQ(rs->Move(70, Var::Omitted()), S_OK);
        EXPECT_EQ(Current(rs.Get()), 206);
        ASSERT_EQ(rs->MoveFirst(), S_OK);
        EXPECT_EQ(Current(rs.Get()), 0);
        ASSERT_EQ(rs->MoveLast(), S_OK);
        EXPECT_EQ(Current(rs.Get()), kRows - 1);
        for (SAFEARRAY* bookmark : bookmarks) {
            SafeArrayDestroy(bookmark);
        }
    }
}

TEST_F(RecordsetTest, ABookmarkIsValidForItsOwnRecordsetOnly) {
    ComPtr<Recordset> first = OpenTable(numbers_.Get());
    ComPtr<Recordset> second = OpenTable(numbers_.Get());
    SAFEARRAY* bookmark = Bookmark(first.Get());
    EXPECT_EQ(second->Move(0, BookmarkArgument(bookmark)), kDaoError(3159));
    EXPECT_EQ(second->put_Bookmark(&bookmark), kDaoError(3159));
    SafeArrayDestroy(bookmark);

    SAFEARRAY* garbage = SafeArrayCreateVector(VT_UI1, 0, 3);
    EXPECT_EQ(first->Move(0, BookmarkArgument(garbage)), kDaoError(3159));
    SafeArrayDestroy(garbage);
    SAFEARRAY* wrongType = SafeArrayCreateVector(VT_I4, 0, 2);
    EXPECT_EQ(first->Move(0, BookmarkArgument(wrongType)), kDaoError(3159));
    SafeArrayDestroy(wrongType);
    EXPECT_EQ(first->Move(0, Var::I4(1)), kDaoError(3159));
    EXPECT_EQ(Current(first.Get()), 10);  // a refused move leaves the position alone
}

TEST_F(RecordsetTest, FieldsFollowTheCurrentRecord) {
    ComPtr<Recordset> rs = OpenTable(numbers_.Get(), dbOpenSnapshot);
    ComPtr<Field> memo = FieldOf(rs.Get(), 1);
    long size = 0;
    ASSERT_EQ(memo->FieldSize(&size), S_OK);
    EXPECT_EQ(size, 1);
    ASSERT_EQ(rs->MoveLast(), S_OK);
    ASSERT_EQ(memo->FieldSize(&size), S_OK);
    EXPECT_EQ(size, 5);
    Var value;
    ASSERT_EQ(memo->get_Value(&value), S_OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(value->bstrVal),
                          SysStringByteLen(value->bstrVal)),
              "xxxxx");
    Text name("TEXT");
    ComPtr<Fields> fields;
    ASSERT_EQ(rs->get_Fields(fields.Put()), S_OK);
    ComPtr<Field> byName;
    EXPECT_EQ(fields->get_Item(Var::Str(name), byName.Put()), S_OK);
}

TEST_F(RecordsetTest, SnapshotsAndTableTypeRecordsetsDiffer) {
    ComPtr<Recordset> table = OpenTable(numbers_.Get(), dbOpenTable);
    ComPtr<Recordset> snapshot = OpenTable(numbers_.Get(), dbOpenSnapshot);
    long count = 0;
    ASSERT_EQ(table->get_RecordCount(&count), S_OK);
    EXPECT_EQ(count, 5);
    // A snapshot counts the records it has reached, as in DAO.
    ASSERT_EQ(snapshot->get_RecordCount(&count), S_OK);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(snapshot->MoveLast(), S_OK);
    ASSERT_EQ(snapshot->get_RecordCount(&count), S_OK);
    EXPECT_EQ(count, 5);

    Text index("Any");
    EXPECT_EQ(snapshot->put_Index(index.get()), kDaoError(3251));
    BSTR name = nullptr;
    EXPECT_EQ(snapshot->get_Index(&name), kDaoError(3251));
    EXPECT_EQ(table->get_Index(&name), S_OK);
    EXPECT_EQ(Take(name), "");

    // A snapshot keeps the rows it opened with when the database changes under it.
    Register(MemoryDatabase("C:\\rs.mdb").Table(MemoryTable("Numbers").Field("N", dbLong)));
    ASSERT_EQ(snapshot->MoveFirst(), S_OK);
    EXPECT_EQ(Current(snapshot.Get()), 10);
}

TEST_F(RecordsetTest, OpenRecordsetTypesAndDefaults) {
    struct Case {
        VARIANT type;
        HRESULT expected;
        bool tableType;
    } cases[] = {
        {Var::Omitted(), S_OK, true},           {Var::I2(dbOpenTable), S_OK, true},
        {Var::I2(dbOpenSnapshot), S_OK, false}, {Var::I4(dbOpenDynaset), S_OK, false},
        {Var::I2(3), kDaoError(3001), false},
    };
    for (Case& c : cases) {
        ComPtr<Recordset> rs;
        EXPECT_EQ(numbers_->OpenRecordset(c.type, Var::I2(dbReadOnly), rs.Put()), c.expected);
        if (!rs) {
            continue;
        }
        BSTR index = nullptr;
        EXPECT_EQ(SUCCEEDED(rs->get_Index(&index)), c.tableType);
        SysFreeString(index);
    }
    // The tables of an ODBC source give snapshots only.
    ComPtr<::Database> odbc = Open("C:\\rs.mdb", "ODBC;DSN=x");
    ComPtr<TableDef> tableDef = TableDefNamed(odbc.Get(), "Numbers");
    ComPtr<Recordset> rs;
    EXPECT_EQ(tableDef->OpenRecordset(Var::I2(dbOpenTable), Var::I2(dbReadOnly), rs.Put()),
              kDaoError(3219));
    EXPECT_EQ(tableDef->OpenRecordset(Var::Omitted(), Var::Omitted(), rs.Put()), S_OK);
    EXPECT_EQ(Current(rs.Get()), 10);
}

TEST_F(RecordsetTest, ClosedRecordsetAnswers3420AndDatabaseCloseClosesRecordsets) {
    ComPtr<Recordset> rs = OpenTable(numbers_.Get());
    ASSERT_EQ(rs->Close(), S_OK);
    EXPECT_EQ(rs->MoveNext(), kDaoError(3420));
    VARIANT_BOOL eof = 0;
    EXPECT_EQ(rs->get_EOF(&eof), kDaoError(3420));
    EXPECT_EQ(rs->Close(), kDaoError(3420));

    ComPtr<Recordset> other = OpenTable(numbers_.Get());
    ComPtr<Field> field = FieldOf(other.Get(), 0);
    ASSERT_EQ(database_->Close(), S_OK);
    EXPECT_EQ(other->MoveNext(), kDaoError(3420));
    Var value;
    EXPECT_EQ(field->get_Value(&value), kDaoError(3420));
}

// CopyBookmark gives each record's bookmark as get_Bookmark's array holds it, for both kinds of
// recordset, tells the room a too-small buffer lacks, and fails where get_Bookmark fails.
TEST_F(RecordsetTest, TheRowWriterCopiesTheBookmarkGetBookmarkGives) {
    for (short type : {dbOpenTable, dbOpenSnapshot}) {
        ComPtr<Recordset> rs = OpenTable(numbers_.Get(), type);
        ComPtr<RowWriter> writer;
        ASSERT_EQ(rs->QueryInterface(IID_RowWriter, writer.PutVoid()), S_OK);
        long rows = 0;
        for (VARIANT_BOOL eof = VARIANT_FALSE; rs->get_EOF(&eof) == S_OK && !eof; rs->MoveNext()) {
            SAFEARRAY* array = Bookmark(rs.Get());
            ASSERT_NE(array, nullptr);
            const ULONG length = array->rgsabound[0].cElements;
            ASSERT_GT(length, 0u);
            uint8_t bytes[64];
            ULONG size = 0;
            ASSERT_EQ(writer->CopyBookmark(bytes, sizeof bytes, &size), S_OK);
            ASSERT_EQ(size, length);
            void* data = nullptr;
            ASSERT_EQ(SafeArrayAccessData(array, &data), S_OK);
            EXPECT_EQ(std::memcmp(bytes, data, length), 0) << "row " << rows;
            SafeArrayUnaccessData(array);
            SafeArrayDestroy(array);
            // Too small: nothing written, the room needed told.
            uint8_t little[1] = {0xEE};
            size = 0;
            EXPECT_EQ(writer->CopyBookmark(little, length - 1, &size), S_FALSE);
            EXPECT_EQ(size, length);
            EXPECT_EQ(little[0], 0xEE);
            EXPECT_EQ(writer->CopyBookmark(bytes, sizeof bytes, nullptr), E_POINTER);
            EXPECT_EQ(writer->CopyBookmark(nullptr, 4, &size), E_POINTER);
            ++rows;
        }
        EXPECT_GT(rows, 1);
        ULONG size = 7;
        uint8_t bytes[64];
        EXPECT_EQ(writer->CopyBookmark(bytes, sizeof bytes, &size), kDaoError(3021));
        EXPECT_EQ(size, 0u);
    }
}

// The row writer: the planned fields of the current record in their host forms, straight into
// the two buffers, with Field.Value's errors; a value not of its planned type's kind is left to
// the client (S_FALSE). It shares the recordset's identity.
TEST_F(RecordsetTest, TheRowWriterWritesThePlannedFieldsOfTheCurrentRecord) {
    ComPtr<Recordset> rs = OpenTable(numbers_.Get());
    ComPtr<RowWriter> writer;
    ASSERT_EQ(rs->QueryInterface(IID_RowWriter, writer.PutVoid()), S_OK);
    ComPtr<Recordset> back;
    ASSERT_EQ(writer->QueryInterface(IID_Recordset, back.PutVoid()), S_OK);
    EXPECT_EQ(back.Get(), rs.Get());

    // N in both buffers, the text (read as Text of 3 characters) in the host record buffer only.
    const RowFieldPlan plan[] = {
        {0, dbLong, 4, kRowPlanToRecord | kRowPlanToEngineRecord, 0, 1, 0, 0},
        {1, dbText, 3, kRowPlanToRecord, 4, 0, 0, 0},
    };
    ASSERT_EQ(writer->SetPlan(kRowPlanVersion, 2, plan), S_OK);
    long rows = 0;
    for (VARIANT_BOOL eof = VARIANT_FALSE; rs->get_EOF(&eof) == S_OK && !eof; rs->MoveNext()) {
        uint8_t record[8];
        uint8_t engineRecord[4] = {};
        uint16_t nulls[2] = {7, 7};
        uint16_t engineNulls[1] = {7};
        std::fill(std::begin(record), std::end(record), uint8_t{0xEE});
        ASSERT_EQ(writer->WriteRow(record, nulls, engineRecord, engineNulls), S_OK);
        int32_t n = 0;
        std::memcpy(&n, record, 4);
        EXPECT_EQ(n, Current(rs.Get()));
        EXPECT_EQ(std::memcmp(engineRecord, record, 4), 0);
        const size_t length = std::min<size_t>(static_cast<size_t>(rows + 1), 3);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(record + 4)),
                  std::string(length, 'x'))
            << "cut to the field's size, terminated";
        EXPECT_EQ(nulls[0], 0);
        EXPECT_EQ(nulls[1], 0);
        EXPECT_EQ(engineNulls[0], 0);
        ++rows;
    }
    EXPECT_EQ(rows, 5);

    uint8_t record[8] = {};
    uint8_t engineRecord[4] = {};
    uint16_t nulls[2] = {};
    uint16_t engineNulls[1] = {};
    EXPECT_EQ(writer->WriteRow(record, nulls, engineRecord, engineNulls), kDaoError(3021))
        << "past the end, as Field.Value";
    ASSERT_EQ(rs->MoveFirst(), S_OK);
    EXPECT_EQ(writer->WriteRow(record, nulls, nullptr, nullptr), E_POINTER)
        << "a planned buffer is null";

    // A Long planned as a Double is not a double: the client converts it through Field.Value.
    const RowFieldPlan asDouble[] = {{0, dbDouble, 8, kRowPlanToRecord, 0, 0, 0, 0}};
    ASSERT_EQ(writer->SetPlan(kRowPlanVersion, 1, asDouble), S_OK);
    uint8_t wide[8] = {};
    EXPECT_EQ(writer->WriteRow(wide, nulls, nullptr, nullptr), S_FALSE);

    // Of a memo only whether it has a value: the host record buffer untouched, its engine-form
    // bytes cleared.
    const RowFieldPlan presence[] = {
        {1, dbMemo, 4, kRowPlanToRecord | kRowPlanToEngineRecord | kRowPlanPresenceOnly, 0, 1,
         0, 0}};
    ASSERT_EQ(writer->SetPlan(kRowPlanVersion, 1, presence), S_OK);
    uint8_t untouched[4] = {9, 9, 9, 9};
    uint8_t cleared[4] = {9, 9, 9, 9};
    uint16_t twoNulls[2] = {7, 7};
    uint16_t oneNull[1] = {7};
    EXPECT_EQ(writer->WriteRow(untouched, twoNulls, cleared, oneNull), S_OK);
    EXPECT_EQ(std::vector<uint8_t>(untouched, untouched + 4), std::vector<uint8_t>(4, 9));
    EXPECT_EQ(std::vector<uint8_t>(cleared, cleared + 4), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(twoNulls[1], 0);
    EXPECT_EQ(oneNull[0], 0);

    // Plans refused, each leaving the plan empty.
    const RowFieldPlan memo[] = {{1, dbMemo, 0, kRowPlanToRecord, 0, 0, 0, 0}};
    EXPECT_EQ(writer->SetPlan(kRowPlanVersion, 1, memo), E_INVALIDARG)
        << "a memo's value is not written";
    EXPECT_EQ(writer->WriteRow(nullptr, nullptr, nullptr, nullptr), S_OK) << "an empty plan";
    const RowFieldPlan outside[] = {{2, dbLong, 4, kRowPlanToRecord, 0, 0, 0, 0}};
    EXPECT_EQ(writer->SetPlan(kRowPlanVersion, 1, outside), kDaoError(3265));
    EXPECT_EQ(writer->SetPlan(kRowPlanVersion + 1, 1, plan), E_INVALIDARG);
    EXPECT_EQ(writer->SetPlan(kRowPlanVersion, -1, plan), E_INVALIDARG);
    EXPECT_EQ(writer->SetPlan(kRowPlanVersion, 1, nullptr), E_POINTER);

    ASSERT_EQ(rs->Close(), S_OK);
    EXPECT_EQ(writer->SetPlan(kRowPlanVersion, 1, plan), kDaoError(3420));
}

}  // namespace
}  // namespace qvx::enginetest
