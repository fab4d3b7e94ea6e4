// Paradox tables through the engine's COM objects: files written by pxlib (the test oracle)
// with every scalar field type, nulls, several data blocks and a primary index, read back
// value by value; encrypted tables with and without their password; composite secondary
// indexes; a DOS Cyrillic table; and damaged headers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "paradox/paradox_backend.h"
#include "paradox/testing/px_writer.h"
#include "testing/engine_fixture.h"

namespace qvx::paradox_test {
namespace {

namespace fs = std::filesystem;
using enginetest::EngineTest;
using enginetest::Take;
using enginetest::Var;
using namespace paradox::testing;

std::string Shown(const VARIANT& v) {
    std::ostringstream out;
    out.precision(12);
    switch (v.vt) {
        case VT_NULL: return "null";
        case VT_BSTR: return "s:" + std::string(reinterpret_cast<const char*>(v.bstrVal));
        case VT_I2: return "i:" + std::to_string(v.iVal);
        case VT_I4: return "i:" + std::to_string(v.lVal);
        case VT_BOOL: return v.boolVal != 0 ? "b:1" : "b:0";
        case VT_CY: return "c:" + std::to_string(v.cyVal.int64);
        case VT_R8: out << "d:" << v.dblVal; return out.str();
        case VT_DATE: out << "t:" << v.date; return out.str();
        case VT_ARRAY | VT_UI1: {
            const auto* bytes = static_cast<const uint8_t*>(v.parray->pvData);
            out << "x:";
            for (ULONG i = 0; i < v.parray->rgsabound[0].cElements; ++i) {
                out << static_cast<int>(bytes[i]) << ",";
            }
            return out.str();
        }
        default: return "vt:" + std::to_string(v.vt);
    }
}

class ParadoxTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        dir_ = fs::temp_directory_path() / ("qvx-paradox-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
        EngineTest::TearDown();
    }

    std::vector<std::string> Rows(const std::string& table, long* count = nullptr,
                                  const std::string& connect = "Paradox 4.X") {
        std::vector<std::string> rows;
        ComPtr<::Database> database = Open(dir_.string(), connect);
        ComPtr<TableDef> tableDef = TableDefNamed(database.Get(), table);
        EXPECT_TRUE(tableDef);
        if (!tableDef) {
            return rows;
        }
        if (count != nullptr) {
            EXPECT_EQ(tableDef->get_RecordCount(count), S_OK);
        }
        ComPtr<Recordset> recordset = OpenTable(tableDef.Get());
        if (!recordset) {
            ADD_FAILURE() << ErrorDescriptions().front();
            return rows;
        }
        ComPtr<Fields> fields;
        short fieldCount = 0;
        EXPECT_EQ(recordset->get_Fields(fields.Put()), S_OK);
        EXPECT_EQ(fields->get_Count(&fieldCount), S_OK);
        for (VARIANT_BOOL eof = VARIANT_FALSE;
             SUCCEEDED(recordset->get_EOF(&eof)) && eof == VARIANT_FALSE; recordset->MoveNext()) {
            std::string row;
            for (short i = 0; i < fieldCount; ++i) {
                Var value;
                ReadValue(recordset.Get(), i, &value);
                row += (i == 0 ? "" : "|") + Shown(value.get());
            }
            rows.push_back(row);
        }
        EXPECT_EQ(recordset->Close(), S_OK);
        EXPECT_EQ(database->Close(), S_OK);
        return rows;
    }

    // The first field's text of each row of the folder's only table, through the backend
    // opened with `connect`; the error's number alone when one comes.
    std::vector<std::u16string> BackendRows(const std::u16string& connect) {
        dao::paradox::ParadoxBackend backend;
        dao::OpenRequest request;
        request.name = dir_.u16string();
        request.connect = dao::ConnectString::Parse(connect);
        std::shared_ptr<dao::Database> database;
        std::shared_ptr<dao::Table> table;
        std::unique_ptr<dao::Cursor> cursor;
        Status status = backend.Open(request, &database);
        if (status.ok()) {
            status = database->OpenTable(0, &table);
        }
        if (status.ok()) {
            status = table->OpenCursor(&cursor);
        }
        std::vector<std::u16string> rows;
        for (bool onRow = true; status.ok() && (status = cursor->Next(&onRow)).ok() && onRow;) {
            Value value;
            status = cursor->Read(0, &value);
            if (status.ok()) {
                rows.push_back(std::holds_alternative<std::u16string>(value)
                                   ? std::get<std::u16string>(value)
                                   : u"?");
            }
        }
        if (!status.ok()) {
            const std::string number = std::to_string(status.number());
            return {std::u16string(number.begin(), number.end())};
        }
        return rows;
    }

    fs::path dir_;
};

TEST_F(ParadoxTest, EveryScalarTypeAndNullsAsPxlibWroteThem) {
    const std::vector<Column> columns = {
        {"Name", pxfAlpha, 10},   {"Small", pxfShort, 2},    {"Big", pxfLong, 4},
        {"Amount", pxfNumber, 8}, {"Price", pxfCurrency, 8}, {"Born", pxfDate, 4},
        {"Ok", pxfLogical, 1},    {"At", pxfTime, 4},        {"Stamp", pxfTimestamp, 8},
        {"Id", pxfAutoInc, 4},    {"Raw", pxfBytes, 3},
    };
    const double day2000 = 730120;  // 2000-01-01, counted from 0001-01-01 as day 1
    std::vector<std::vector<Cell>> rows = {
        {Str("Anne"), Num(-3), Num(123456), Num(-2.5), Num(12.34), Num(day2000), Num(1),
         Num(43200000), Num(day2000 * 86400000.0 + 21600000), Num(1),
         Str(std::string("\x01\x02\x03", 3))},
        {Null(), Num(0), Null(), Num(0), Null(), Null(), Num(0), Null(), Null(), Num(2), Null()},
    };
    ASSERT_TRUE(WriteTable(dir_ / "PEOPLE.DB", columns, rows, pxfFileTypNonIndexDB));
    long count = 0;
    EXPECT_EQ(Rows("PEOPLE", &count),
              (std::vector<std::string>{
                  "s:Anne|i:-3|i:123456|d:-2.5|c:123400|t:36526|b:1|t:0.5|t:36526.25|i:1|x:1,2,3,",
                  "null|i:0|null|d:0|null|null|b:0|null|null|i:2|null"}));
    EXPECT_EQ(count, 2);
}

TEST_F(ParadoxTest, MemoAndBlobValuesFromTheRecordAndTheBlobFile) {
    const std::string shortText = "short";
    const std::string slotted = "a memo longer than the record's room, in a block of slots";
    const std::string single(5000, 'z');
    const std::string bytes("\x00\x01\x02\xff", 4);
    ASSERT_TRUE(WriteTable(dir_ / "NOTES.DB",
                           {{"N", pxfLong, 4}, {"Note", pxfMemoBLOb, 20}, {"Data", pxfBLOb, 14}},
                           {{Num(1), Str(shortText), Str(bytes)},
                            {Num(2), Str(slotted), Str(single)},
                            {Num(3), Null(), Null()}},
                           pxfFileTypNonIndexDB));
    const std::vector<std::string> rows = Rows("NOTES");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], "i:1|s:short|x:0,1,2,255,");
    EXPECT_EQ(rows[1].substr(0, 4 + 2 + slotted.size() + 1), "i:2|s:" + slotted + "|");
    EXPECT_EQ(rows[1].size(), 4 + 2 + slotted.size() + 1 + 2 + 5000 * 4);  // "122," per byte
    EXPECT_EQ(rows[2], "i:3|null|null");

    // Without its blob file, a value kept there names the file; the others still read.
    fs::remove(dir_ / "NOTES.MB");
    ComPtr<::Database> database = Open(dir_.string(), "Paradox 4.X");
    ComPtr<Recordset> recordset = OpenTable(TableDefNamed(database.Get(), "NOTES").Get());
    Var value;
    ReadValue(recordset.Get(), 1, &value);
    EXPECT_EQ(Shown(value.get()), "s:short");
    ASSERT_EQ(recordset->MoveNext(), S_OK);
    ComPtr<Field> note = FieldOf(recordset.Get(), 1);
    Var missing;
    EXPECT_EQ(note->get_Value(&missing), static_cast<HRESULT>(0x800A0000u + 3024u));
    ASSERT_EQ(recordset->Close(), S_OK);
}

TEST_F(ParadoxTest, BcdValuesAreTheirDigits) {
    ASSERT_TRUE(WriteTable(dir_ / "AMOUNTS.DB", {{"Amount", pxfBCD, 2}, {"Fine", pxfBCD, 5}},
                           {{Str("123.45"), Str("0.00001")},
                            {Str("-123.45"), Str("-98765.43210")},
                            {Str("98765432109876543210.5"), Null()}},
                           pxfFileTypNonIndexDB));
    EXPECT_EQ(Rows("AMOUNTS"), (std::vector<std::string>{"d:123.45|d:1e-05",
                                                         "d:-123.45|d:-98765.4321",
                                                         "d:9.87654321099e+19|null"}));
}

TEST_F(ParadoxTest, ManyBlocksAreWalkedInTheirChain) {
    std::vector<std::vector<Cell>> rows;
    for (int i = 0; i < 3000; ++i) {
        rows.push_back({Str("row " + std::to_string(i)), Num(i)});
    }
    ASSERT_TRUE(WriteTable(dir_ / "many.db", {{"Text", pxfAlpha, 40}, {"N", pxfLong, 4}}, rows,
                           pxfFileTypNonIndexDB));
    long count = 0;
    const std::vector<std::string> read = Rows("many", &count);
    ASSERT_EQ(read.size(), 3000u);
    EXPECT_EQ(count, 3000);
    for (int i = 0; i < 3000; i += 499) {
        EXPECT_EQ(read[static_cast<size_t>(i)], "s:row " + std::to_string(i) + "|i:" + std::to_string(i));
    }
}

TEST_F(ParadoxTest, IndexFilesMakeThePrimaryKeyAndSecondaryIndexes) {
    ASSERT_TRUE(WriteTable(dir_ / "KEYED.DB", {{"Code", pxfLong, 4}, {"Name", pxfAlpha, 8}},
                           {{Num(30), Str("c")}, {Num(10), Str("a")}, {Num(20), Str("b")}},
                           pxfFileTypNonIndexDB));
    // One key field in an indexed table, and its primary index beside it.
    std::fstream file(dir_ / "KEYED.DB", std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(0x04);
    file.put('\0');
    file.seekp(0x23);
    file.put('\1');
    file.close();
    std::ofstream(dir_ / "keyed.px") << "";
    // A secondary index on the second field, and one on a field the table does not have.
    std::ofstream(dir_ / "KEYED.X02") << "";
    std::ofstream(dir_ / "KEYED.Y02") << "";
    std::ofstream(dir_ / "KEYED.X0A") << "";

    ComPtr<::Database> database = Open(dir_.string(), "Paradox 7.X");
    ComPtr<TableDef> tableDef = TableDefNamed(database.Get(), "KEYED");
    ComPtr<Indexes> indexes;
    short count = 0;
    ASSERT_EQ(tableDef->get_Indexes(indexes.Put()), S_OK);
    ASSERT_EQ(indexes->get_Count(&count), S_OK);
    ASSERT_EQ(count, 2);
    ComPtr<Index> byName;
    enginetest::Text nameIndex("Name");
    ASSERT_EQ(indexes->get_Item(Var::Str(nameIndex), byName.Put()), S_OK);
    ComPtr<Index> index;
    ASSERT_EQ(indexes->get_Item(Var::I2(0), index.Put()), S_OK);
    VARIANT_BOOL primary = 0;
    ASSERT_EQ(index->get_Primary(&primary), S_OK);
    EXPECT_TRUE(primary);

    ComPtr<Recordset> recordset = OpenTable(tableDef.Get());
    enginetest::Text name("PrimaryKey");
    ASSERT_EQ(recordset->put_Index(name.get()), S_OK);
    std::vector<std::string> ordered;
    for (VARIANT_BOOL eof = VARIANT_FALSE;
         SUCCEEDED(recordset->get_EOF(&eof)) && eof == VARIANT_FALSE; recordset->MoveNext()) {
        Var value;
        ReadValue(recordset.Get(), 1, &value);
        ordered.push_back(Shown(value.get()));
    }
    EXPECT_EQ(ordered, (std::vector<std::string>{"s:a", "s:b", "s:c"}));
    ASSERT_EQ(recordset->Close(), S_OK);
}

TEST_F(ParadoxTest, DamagedHeadersAreRefused) {
    ASSERT_TRUE(WriteTable(dir_ / "GOOD.DB", {{"N", pxfLong, 4}}, {{Num(1)}},
                           pxfFileTypNonIndexDB));
    std::ifstream in(dir_ / "GOOD.DB", std::ios::binary);
    const std::vector<char> good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct Case {
        const char* what;
        size_t at;
        char value;
        long error;
    };
    const Case cases[] = {
        {"a record size its fields do not make", 0x00, 9, 3343},
        {"a file type of an index", 0x04, 1, 3343},
        {"a block size of 0", 0x05, 0, 3343},
        {"an encrypted table without its password", 0x5C, 1, 3031},
        {"a field of the wrong size", 0x79, 2, 3343},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<char> bytes = good;
        bytes[c.at] = c.value;
        std::ofstream(dir_ / "BAD.DB", std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ComPtr<::Database> database = Open(dir_.string(), "Paradox 5.X");
        ComPtr<TableDef> tableDef = TableDefNamed(database.Get(), "BAD");
        ASSERT_TRUE(tableDef);
        ComPtr<Recordset> recordset;
        EXPECT_EQ(tableDef->OpenRecordset(Var::I2(dbOpenTable), Var::Omitted(), recordset.Put()),
                  static_cast<HRESULT>(0x800A0000u + static_cast<uint32_t>(c.error)));
    }
}

// Many blocks encrypted by pxlib read as the same rows written plain.
TEST_F(ParadoxTest, ATableEncryptedByPxlibReadsWithItsPassword) {
    const std::vector<Column> columns = {
        {"Name", pxfAlpha, 30}, {"N", pxfLong, 4}, {"X", pxfNumber, 8}};
    std::vector<std::vector<Cell>> rows;
    for (int i = 0; i < 2000; ++i) {
        rows.push_back({Str("row " + std::to_string(i)), Num(i), Num(i / 8.0)});
    }
    ASSERT_TRUE(WriteTable(dir_ / "PLAIN.DB", columns, rows, pxfFileTypNonIndexDB));
    ASSERT_TRUE(WriteTable(dir_ / "SECRET.DB", columns, rows, pxfFileTypNonIndexDB, "Open Sesame"));
    // pxlib did scramble the blocks: the names are not in the file as written.
    const std::vector<uint8_t> stored = FileBytes(dir_ / "SECRET.DB");
    const std::string name("row 1");
    EXPECT_EQ(std::search(stored.begin(), stored.end(), name.begin(), name.end()), stored.end());
    const std::vector<std::string> plain = Rows("PLAIN");
    ASSERT_EQ(plain.size(), 2000u);
    long count = 0;
    EXPECT_EQ(Rows("SECRET", &count, "Paradox 4.X;PWD=Open Sesame"), plain);
    EXPECT_EQ(count, 2000);
}

// Tables of the older file versions (3.0, 3.5 and 4.x headers), plain and encrypted, made by
// our generator from a pxlib table: they read as the table they came from. pxlib writes only
// the newest version, but it reads the older headers, so its reading our copies back to the
// same values is the independent check of the generator's headers and scrambled blocks.
TEST_F(ParadoxTest, OlderFileVersionsPlainAndEncryptedReadAsTheirSource) {
    const std::vector<Column> columns = {{"Name", pxfAlpha, 12},
                                         {"Count", pxfShort, 2},
                                         {"Amount", pxfNumber, 8},
                                         {"Price", pxfCurrency, 8},
                                         {"Day", pxfDate, 4}};
    std::vector<std::vector<Cell>> rows;
    for (int i = 0; i < 300; ++i) {  // several blocks, each scrambled by its number
        rows.push_back({Str("item " + std::to_string(i)), i % 9 == 0 ? Null() : Num(i - 150),
                        Num(i / 4.0), Num(i * 1.25), Num(730000 + i)});
    }
    ASSERT_TRUE(WriteTable(dir_ / "SOURCE.DB", columns, rows, pxfFileTypNonIndexDB));
    const std::vector<std::string> source = Rows("SOURCE");
    ASSERT_EQ(source.size(), 300u);
    const std::vector<std::string> theirs = PxlibRows(dir_ / "SOURCE.DB");
    ASSERT_EQ(theirs.size(), 300u);
    // pxlib cannot check two kinds: it takes the plain 3.x mark (0xFF00FF00 at 0x25) for a key
    // and then walks garbled blocks without end, and it miscounts the records of an encrypted
    // 4.x table's blocks and refuses it; those copies are checked against our reader only.
    struct Case {
        const char* table;
        uint8_t fileVersion;
        const char* password;
        const char* connect;
        bool pxlibReads;
    };
    const std::vector<Case> cases = {
        {"V30", 3, nullptr, "Paradox 3.X", false},
        {"V30S", 3, "Sesame", "Paradox 3.X;PWD=Sesame", true},
        {"V35", 4, nullptr, "Paradox 3.X", false},
        {"V35S", 4, "Sesame", "Paradox 3.X;PWD=Sesame", true},
        {"V4", 9, nullptr, "Paradox 4.X", true},
        {"V4S", 9, "Sesame", "Paradox 4.X;PWD=Sesame", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        const fs::path path = dir_ / (std::string(c.table) + ".DB");
        OlderVersionCopy(dir_ / "SOURCE.DB", path, c.fileVersion, c.password);
        const std::vector<uint8_t> bytes = FileBytes(path);
        ASSERT_EQ(bytes[0x39], c.fileVersion);
        if (c.password != nullptr) {
            const std::string name("item 1");
            EXPECT_EQ(std::search(bytes.begin(), bytes.end(), name.begin(), name.end()),
                      bytes.end());
        }
        long count = 0;
        EXPECT_EQ(Rows(c.table, &count, c.connect), source);
        EXPECT_EQ(count, 300);
        if (c.pxlibReads) {
            EXPECT_EQ(PxlibRows(path), theirs);
        }
        if (c.password == nullptr) {
            continue;
        }
        // The key of the older header is the password's, as later ones: a wrong one is 3031.
        ComPtr<::Database> database = Open(dir_.string(), "Paradox 3.X;PWD=sesame");
        ComPtr<TableDef> tableDef = TableDefNamed(database.Get(), c.table);
        ASSERT_TRUE(tableDef);
        ComPtr<Fields> fields;
        short fieldCount = 0;
        ASSERT_EQ(tableDef->get_Fields(fields.Put()), S_OK);
        EXPECT_EQ(fields->get_Count(&fieldCount), static_cast<HRESULT>(0x800A0000u + 3031u));
        EXPECT_EQ(database->Close(), S_OK);
    }
}

// Memos and blobs of an encrypted table, in the record, in a slot and in a block of their
// own, read from its scrambled .mb file as from the plain one.
TEST_F(ParadoxTest, AnEncryptedTablesBlobFileIsUnscrambled) {
    const std::vector<Column> columns = {
        {"N", pxfLong, 4}, {"Note", pxfMemoBLOb, 20}, {"Data", pxfBLOb, 14}};
    std::vector<std::vector<Cell>> rows;
    for (int i = 0; i < 60; ++i) {
        const std::string note = i % 3 == 0 ? "short"
                                 : i % 3 == 1
                                     ? "a memo longer than its record's room: " + std::to_string(i)
                                     : std::string(3000 + static_cast<size_t>(i), 'm');
        rows.push_back(
            {Num(i), Str(note), i % 7 == 0 ? Null() : Str("bytes " + std::to_string(i))});
    }
    ASSERT_TRUE(WriteTable(dir_ / "PLAIN.DB", columns, rows, pxfFileTypNonIndexDB));
    EncryptedCopy(dir_ / "PLAIN.DB", dir_ / "SECRET.DB", "Sesame");
    const std::vector<std::string> plain = Rows("PLAIN");
    ASSERT_EQ(plain.size(), 60u);
    EXPECT_EQ(Rows("SECRET", nullptr, "Paradox 4.X;PWD=Sesame"), plain);
}

// A missing or wrong password is the engine's 3031 when the table is reached, the text names
// no password, and no row is read; the database itself opens.
TEST_F(ParadoxTest, AWrongOrMissingPasswordIs3031AndNoRows) {
    ASSERT_TRUE(WriteTable(dir_ / "SECRET.DB", {{"N", pxfLong, 4}}, {{Num(1)}, {Num(2)}},
                           pxfFileTypNonIndexDB, "Sesame"));
    const char* const connects[] = {"Paradox 4.X", "Paradox 4.X;PWD=", "Paradox 4.X;PWD=sesame",
                                    "Paradox 4.X;PWD=Sesame2", "Paradox 4.X;PWD=Sesam"};
    for (const char* connect : connects) {
        SCOPED_TRACE(connect);
        ComPtr<::Database> database = Open(dir_.string(), connect);
        ComPtr<TableDef> tableDef = TableDefNamed(database.Get(), "SECRET");
        ASSERT_TRUE(tableDef);
        // Counting the fields opens the table, as the driver does to find a refused password.
        ComPtr<Fields> fields;
        short count = 0;
        ASSERT_EQ(tableDef->get_Fields(fields.Put()), S_OK);
        EXPECT_EQ(fields->get_Count(&count), static_cast<HRESULT>(0x800A0000u + 3031u));
        ComPtr<Recordset> recordset;
        EXPECT_EQ(tableDef->OpenRecordset(Var::I2(dbOpenTable), Var::Omitted(), recordset.Put()),
                  static_cast<HRESULT>(0x800A0000u + 3031u));
        EXPECT_FALSE(recordset);
        for (const std::string& text : ErrorDescriptions()) {
            EXPECT_EQ(text.find("esam"), std::string::npos) << text;
        }
        EXPECT_EQ(database->Close(), S_OK);
    }
    EXPECT_EQ(Rows("SECRET", nullptr, "Paradox 4.X;PWD=Sesame"),
              (std::vector<std::string>{"i:1", "i:2"}));
}

// Text and the password in the table's DOS code page (866, Cyrillic): the key was made from
// the password's bytes in that code page. Read through the backend, whose text is UTF-16,
// since the engine's text is in the process's ANSI code page.
TEST_F(ParadoxTest, TheHeadersCodePageReadsTextAndThePassword) {
    const std::string password = "\xAF\xA0\xE0\xAE\xAB\xEC";  // "пароль" in 866
    ASSERT_TRUE(WriteTable(dir_ / "RU.DB", {{"Name", pxfAlpha, 20}},
                           {{Str("\x8C\xAE\xE1\xAA\xA2\xA0")}, {Str("\x9F")}},  // "Москва", "Я"
                           pxfFileTypNonIndexDB, password.c_str()));
    std::vector<uint8_t> bytes = FileBytes(dir_ / "RU.DB");
    bytes[0x6A] = 866 & 0xFF;
    bytes[0x6B] = 866 >> 8;
    PutFileBytes(dir_ / "RU.DB", bytes);
    EXPECT_EQ(BackendRows(u"Paradox 4.X;PWD=\u043F\u0430\u0440\u043E\u043B\u044C"),
              (std::vector<std::u16string>{u"\u041C\u043E\u0441\u043A\u0432\u0430", u"\u042F"}));
    EXPECT_EQ(BackendRows(u"Paradox 4.X;PWD=\u043F\u0430\u0440\u043E\u043B\u0438"),
              (std::vector<std::u16string>{u"3031"}));
}

// Composite secondary indexes (.XGn) are indexes over their fields in their order, named by
// their headers, beside the single-field ones; the object model orders the rows by them.
TEST_F(ParadoxTest, CompositeSecondaryIndexesAreReportedWithTheirFields) {
    const std::vector<Column> columns = {
        {"Code", pxfLong, 4}, {"Last", pxfAlpha, 10}, {"First", pxfAlpha, 10}};
    ASSERT_TRUE(WriteTable(dir_ / "PEOPLE.DB", columns,
                           {{Num(1), Str("Smith"), Str("Zoe")},
                            {Num(2), Str("Jones"), Str("Al")},
                            {Num(3), Str("Smith"), Str("Al")}},
                           pxfFileTypNonIndexDB));
    ASSERT_TRUE(
        WriteCompositeIndex(dir_ / "PEOPLE.XG0", {columns[1], columns[2]}, {2, 3}, {}, "ByName"));
    ASSERT_TRUE(WriteCompositeIndex(dir_ / "people.xg1", {columns[2], columns[0]}, {3, 1}, {}, ""));
    std::ofstream(dir_ / "PEOPLE.X02") << "";

    ComPtr<::Database> database = Open(dir_.string(), "Paradox 7.X");
    ComPtr<TableDef> tableDef = TableDefNamed(database.Get(), "PEOPLE");
    ComPtr<Indexes> indexes;
    short count = 0;
    ASSERT_EQ(tableDef->get_Indexes(indexes.Put()), S_OK);
    ASSERT_EQ(indexes->get_Count(&count), S_OK);
    std::vector<std::string> described;
    for (short i = 0; i < count; ++i) {
        ComPtr<Index> index;
        ASSERT_EQ(indexes->get_Item(Var::I2(i), index.Put()), S_OK);
        BSTR name = nullptr;
        ASSERT_EQ(index->get_Name(&name), S_OK);
        Var keys;
        ASSERT_EQ(index->get_Fields(&keys), S_OK);
        ComPtr<IndexFields> keyFields;
        ASSERT_EQ(keys->pdispVal->QueryInterface(IID_IndexFields, keyFields.PutVoid()), S_OK);
        short keyCount = 0;
        ASSERT_EQ(keyFields->get_Count(&keyCount), S_OK);
        std::string text = Take(name) + ":";
        for (short k = 0; k < keyCount; ++k) {
            Var item;
            ASSERT_EQ(keyFields->get_Item(Var::I2(k), &item), S_OK);
            ComPtr<Field> keyField;
            ASSERT_EQ(item->pdispVal->QueryInterface(IID_Field, keyField.PutVoid()), S_OK);
            BSTR keyName = nullptr;
            ASSERT_EQ(keyField->get_Name(&keyName), S_OK);
            text += (k == 0 ? "" : ",") + Take(keyName);
        }
        described.push_back(text);
    }
    EXPECT_EQ(described,
              (std::vector<std::string>{"Last:Last", "ByName:Last,First", "XG1:First,Code"}));

    ComPtr<Recordset> recordset = OpenTable(tableDef.Get());
    enginetest::Text byName("ByName");
    ASSERT_EQ(recordset->put_Index(byName.get()), S_OK);
    std::vector<std::string> ordered;
    for (VARIANT_BOOL eof = VARIANT_FALSE;
         SUCCEEDED(recordset->get_EOF(&eof)) && eof == VARIANT_FALSE; recordset->MoveNext()) {
        Var value;
        ReadValue(recordset.Get(), 0, &value);
        ordered.push_back(Shown(value.get()));
    }
    EXPECT_EQ(ordered, (std::vector<std::string>{"i:2", "i:3", "i:1"}));
    ASSERT_EQ(recordset->Close(), S_OK);
    ASSERT_EQ(database->Close(), S_OK);
}

// A composite index file that is no index of its table is damage, not an index of nothing.
TEST_F(ParadoxTest, ACompositeIndexOfOtherFieldsIsDamage) {
    const std::vector<Column> columns = {{"Code", pxfLong, 4}, {"Last", pxfAlpha, 10}};
    ASSERT_TRUE(WriteTable(dir_ / "T.DB", columns, {{Num(1), Str("a")}}, pxfFileTypNonIndexDB));
    struct Case {
        const char* what;
        std::vector<int> fields;
        size_t at;  // a header byte set to `value` (0: none)
        uint8_t value;
    };
    const Case cases[] = {
        {"a field number past the table's", {2, 3}, 0, 0},
        {"a field number 0", {0, 1}, 0, 0},
        {"no key fields", {2, 1}, 0x23, 0},
        {"more key fields than the record has", {2, 1}, 0x23, 3},
        {"a table's file type", {2, 1}, 0x04, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(
            WriteCompositeIndex(dir_ / "T.XG0", {columns[1], columns[0]}, c.fields, {}, "X"));
        if (c.at != 0) {
            std::vector<uint8_t> bytes = FileBytes(dir_ / "T.XG0");
            bytes[c.at] = c.value;
            PutFileBytes(dir_ / "T.XG0", bytes);
        }
        ComPtr<::Database> database = Open(dir_.string(), "Paradox 7.X");
        ComPtr<TableDef> tableDef = TableDefNamed(database.Get(), "T");
        ComPtr<Recordset> recordset;
        EXPECT_EQ(tableDef->OpenRecordset(Var::I2(dbOpenTable), Var::Omitted(), recordset.Put()),
                  static_cast<HRESULT>(0x800A0000u + 3343u));
    }
}

// A composite index file cut short anywhere, or with any header byte set to 0xFF, either
// reads or is damage (3343): nothing is read past its header.
TEST_F(ParadoxTest, ACutOrGarbledCompositeIndexHeaderIsReadOrDamage) {
    const std::vector<Column> columns = {{"Last", pxfAlpha, 10}, {"Code", pxfLong, 4}};
    ASSERT_TRUE(WriteTable(dir_ / "T.DB", columns, {{Str("a"), Num(1)}}, pxfFileTypNonIndexDB));
    ASSERT_TRUE(WriteCompositeIndex(dir_ / "T.XG0", {columns[1], columns[0]}, {2, 1}, {}, "X"));
    const std::vector<uint8_t> good = FileBytes(dir_ / "T.XG0");
    const size_t headerSize = static_cast<size_t>(good[2] | good[3] << 8);
    ASSERT_EQ(BackendRows(u"Paradox 7.X"), (std::vector<std::u16string>{u"a"}));
    const std::vector<std::u16string> read = {u"a"};
    const std::vector<std::u16string> damaged = {u"3343"};
    for (size_t length = 0; length < headerSize; length += 7) {
        PutFileBytes(dir_ / "T.XG0", std::vector<uint8_t>(good.begin(), good.begin() + length));
        const std::vector<std::u16string> rows = BackendRows(u"Paradox 7.X");
        EXPECT_TRUE(rows == read || rows == damaged) << "cut at " << length;
    }
    for (size_t at = 0; at < 0x400; ++at) {
        std::vector<uint8_t> bytes = good;
        bytes[at] = 0xFF;
        PutFileBytes(dir_ / "T.XG0", bytes);
        const std::vector<std::u16string> rows = BackendRows(u"Paradox 7.X");
        EXPECT_TRUE(rows == read || rows == damaged) << "0xFF at " << at;
    }
}

}  // namespace
}  // namespace qvx::paradox_test
