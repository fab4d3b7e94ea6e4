// dBASE and FoxPro tables through the engine's COM objects: a folder opened by each connect
// type, every field type of each dialect with its memo file, deleted records, code page marks,
// the index files each connect type sees and a Seek on one, and damaged files. The tables are
// written by the test's own writer (testing/table_writer.h) into a scratch folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/engine_fixture.h"
#include "xbase/testing/table_writer.h"

namespace qvx::xbase::testing {
namespace {

namespace fs = std::filesystem;
using enginetest::EngineTest;
using enginetest::Take;
using enginetest::Text;
using enginetest::Var;

HRESULT DaoError(long number) {
    return static_cast<HRESULT>(0x800A0000u + static_cast<uint32_t>(number));
}

// A value as "kind:value": s text, d double, t date, b Boolean, i Long, c currency
// (ten-thousandths), x bytes in hex, null.
std::string Shown(const VARIANT& v) {
    std::ostringstream out;
    switch (v.vt) {
        case VT_NULL:
            return "null";
        case VT_BSTR:
            return "s:" + std::string(reinterpret_cast<const char*>(v.bstrVal),
                                      SysStringByteLen(v.bstrVal));
        case VT_R8:
            out << "d:" << v.dblVal;
            return out.str();
        case VT_DATE:
            out.precision(12);
            out << "t:" << v.date;
            return out.str();
        case VT_BOOL:
            return v.boolVal != 0 ? "b:1" : "b:0";
        case VT_I4:
            return "i:" + std::to_string(v.lVal);
        case VT_CY:
            return "c:" + std::to_string(v.cyVal.int64);
        case VT_ARRAY | VT_UI1: {
            out << "x:";
            const auto* bytes = static_cast<const uint8_t*>(v.parray->pvData);
            for (ULONG i = 0; i < v.parray->rgsabound[0].cElements; ++i) {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
                out << hex;
            }
            return out.str();
        }
        default:
            return "vt:" + std::to_string(v.vt);
    }
}

class XbaseTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        dir_ = fs::temp_directory_path() / ("qvx-xbase-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
        EngineTest::TearDown();
    }

    // Every record of `table` in the folder opened with `connect`, one line of Shown values
    // ("|" between) per record.
    std::vector<std::string> Rows(const std::string& connect, const std::string& table) {
        std::vector<std::string> rows;
        ComPtr<::Database> database = Open(dir_.string(), connect);
        if (!database) {
            return rows;
        }
        ComPtr<TableDef> tableDef = TableDefNamed(database.Get(), table);
        EXPECT_TRUE(tableDef);
        if (!tableDef) {
            return rows;
        }
        ComPtr<Recordset> recordset = OpenTable(tableDef.Get());
        EXPECT_TRUE(recordset);
        if (!recordset) {
            return rows;
        }
        ComPtr<Fields> fields;
        short count = 0;
        EXPECT_EQ(recordset->get_Fields(fields.Put()), S_OK);
        EXPECT_EQ(fields->get_Count(&count), S_OK);
        for (;;) {
            VARIANT_BOOL eof = VARIANT_TRUE;
            EXPECT_EQ(recordset->get_EOF(&eof), S_OK);
            if (eof != VARIANT_FALSE) {
                break;
            }
            std::string row;
            for (short i = 0; i < count; ++i) {
                Var value;
                ReadValue(recordset.Get(), i, &value);
                row += (i == 0 ? "" : "|") + Shown(value.get());
            }
            rows.push_back(row);
            EXPECT_EQ(recordset->MoveNext(), S_OK);
        }
        EXPECT_EQ(recordset->Close(), S_OK);
        EXPECT_EQ(database->Close(), S_OK);
        return rows;
    }

    // "name:DAO type:size" of each field of `table`.
    std::vector<std::string> Schema(const std::string& connect, const std::string& table) {
        std::vector<std::string> out;
        ComPtr<::Database> database = Open(dir_.string(), connect);
        ComPtr<TableDef> tableDef = TableDefNamed(database.Get(), table);
        ComPtr<Fields> fields;
        short count = 0;
        EXPECT_EQ(tableDef->get_Fields(fields.Put()), S_OK);
        EXPECT_EQ(fields->get_Count(&count), S_OK);
        for (short i = 0; i < count; ++i) {
            ComPtr<Field> field;
            EXPECT_EQ(fields->get_Item(Var::I2(i), field.Put()), S_OK);
            BSTR name = nullptr;
            short type = 0;
            long size = 0;
            EXPECT_EQ(field->get_Name(&name), S_OK);
            EXPECT_EQ(field->get_Type(&type), S_OK);
            EXPECT_EQ(field->get_Size(&size), S_OK);
            out.push_back(Take(name) + ":" + std::to_string(type) + ":" + std::to_string(size));
        }
        return out;
    }

    // "name(fields)[u][d]" of each index of `table`.
    std::vector<std::string> IndexList(const std::string& connect, const std::string& table) {
        std::vector<std::string> out;
        ComPtr<::Database> database = Open(dir_.string(), connect);
        ComPtr<TableDef> tableDef = TableDefNamed(database.Get(), table);
        ComPtr<Indexes> indexes;
        short count = 0;
        EXPECT_EQ(tableDef->get_Indexes(indexes.Put()), S_OK);
        EXPECT_EQ(indexes->get_Count(&count), S_OK);
        for (short i = 0; i < count; ++i) {
            ComPtr<Index> index;
            EXPECT_EQ(indexes->get_Item(Var::I2(i), index.Put()), S_OK);
            BSTR name = nullptr;
            VARIANT_BOOL unique = 0;
            EXPECT_EQ(index->get_Name(&name), S_OK);
            EXPECT_EQ(index->get_Unique(&unique), S_OK);
            Var keys;
            EXPECT_EQ(index->get_Fields(&keys), S_OK);
            ComPtr<IndexFields> keyFields;
            EXPECT_EQ(keys->pdispVal->QueryInterface(IID_IndexFields, keyFields.PutVoid()), S_OK);
            short keyCount = 0;
            EXPECT_EQ(keyFields->get_Count(&keyCount), S_OK);
            std::string text = Take(name) + "(";
            bool descending = false;
            for (short k = 0; k < keyCount; ++k) {
                Var item;
                EXPECT_EQ(keyFields->get_Item(Var::I2(k), &item), S_OK);
                ComPtr<Field> keyField;
                EXPECT_EQ(item->pdispVal->QueryInterface(IID_Field, keyField.PutVoid()), S_OK);
                BSTR keyName = nullptr;
                long attributes = 0;
                EXPECT_EQ(keyField->get_Name(&keyName), S_OK);
                EXPECT_EQ(keyField->get_Attributes(&attributes), S_OK);
                descending = descending || (attributes & dbDescending) != 0;
                text += (k == 0 ? "" : ",") + Take(keyName);
            }
            out.push_back(text + ")" + (unique ? "u" : "") + (descending ? "d" : ""));
        }
        return out;
    }

    fs::path dir_;
};

TEST_F(XbaseTest, VisualFoxProFieldTypesMemosAndNulls) {
    // _NullFlags bits: VC's length bit 0, VC's null bit 1, VB's length bit 2.
    TableWriter t(0x30,
                  {{"NAME", 'C', 10},
                   {"QTY", 'N', 8, 2},
                   {"RATE", 'F', 10, 3},
                   {"BORN", 'D', 8},
                   {"OK", 'L', 1},
                   {"NOTE", 'M', 4},
                   {"CNT", 'I', 4},
                   {"DBL", 'B', 8},
                   {"PRICE", 'Y', 8},
                   {"SEEN", 'T', 8},
                   {"PIC", 'G', 4},
                   {"VC", 'V', 10, 0, 0x02},
                   {"VB", 'Q', 6},
                   {"_NullFlags", '0', 1, 0, 0x05}},
                  MemoKind::kFpt);
    const std::string note = t.Memo("a memo\r\nof two lines", 5);
    const std::string pic = t.Memo(std::string("\x01\x02\x03", 3), 10, 2);
    t.AddRecord({Pad("Ann", 10), RightAligned("-12.50", 8), RightAligned("1.5E2", 10), "20240229",
                 "T", note, Le32Cell(static_cast<uint32_t>(-7)), DoubleCell(0.25),
                 Le64Cell(123456), DateTimeCell(2451545, 43200000), pic,
                 Pad("abc", 9) + "\x03", std::string("\x01\x02\0\0\0\x02", 6),
                 std::string(1, '\x05')});
    t.AddRecord({Pad("gone", 10), RightAligned("1", 8), RightAligned("1", 10), "20000101", "F",
                 Le32Cell(0), Le32Cell(1), DoubleCell(1), Le64Cell(1), DateTimeCell(0, 0),
                 Le32Cell(0), Pad("x", 10), std::string(6, '\0'), std::string(1, '\0')},
                true);
    t.AddRecord({Pad("", 10), Pad("", 8), RightAligned("***", 10), Pad("", 8), "?", Le32Cell(0),
                 Le32Cell(0), DoubleCell(0), Le64Cell(0), DateTimeCell(0, 0), Le32Cell(0),
                 Pad("", 10), std::string("abcdef", 6), std::string(1, '\x02')});
    t.Write(dir_.string(), "ITEMS");

    EXPECT_EQ(Schema("FoxPro 3.0", "ITEMS"),
              (std::vector<std::string>{"NAME:10:10", "QTY:7:8", "RATE:7:8", "BORN:8:8", "OK:1:1",
                                        "NOTE:12:0", "CNT:4:4", "DBL:7:8", "PRICE:5:8",
                                        "SEEN:8:8", "PIC:11:0", "VC:10:10", "VB:9:6"}));
    EXPECT_EQ(Rows("FoxPro 3.0", "ITEMS"),
              (std::vector<std::string>{
                  "s:Ann|d:-12.5|d:150|t:45351|b:1|s:a memo\r\nof two lines|i:-7|d:0.25|c:123456|"
                  "t:36526.5|x:010203|s:abc|x:0102",
                  "null|null|null|null|null|null|i:0|d:0|c:0|null|null|null|x:616263646566"}));
}

TEST_F(XbaseTest, DbaseAndFoxProMemoFilesAndDeletedRecords) {
    struct Case {
        const char* what;
        uint8_t version;
        MemoKind memo;
        const char* connect;
    };
    const Case cases[] = {
        {"dBASE III, memos ended by 0x1A", 0x83, MemoKind::kDbt3, "dBASE III"},
        {"dBASE IV, memo blocks with a length", 0x8B, MemoKind::kDbt4, "dBASE IV"},
        {"dBASE 5 without memo file", 0x03, MemoKind::kNone, "dBASE 5.0"},
        {"FoxPro 2, .fpt memos", 0xF5, MemoKind::kFpt, "FoxPro 2.6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<FieldSpec> fields = {{"ID", 'N', 5}, {"WHEN", 'D', 8}};
        if (c.memo != MemoKind::kNone) {
            fields.push_back({"TEXT", 'M', 10});
        }
        TableWriter t(c.version, fields, c.memo);
        const std::string longText(1500, 'x');
        for (int i = 1; i <= 4; ++i) {
            std::vector<std::string> cells = {RightAligned(std::to_string(i), 5), "19991231"};
            if (c.memo != MemoKind::kNone) {
                cells.push_back(i == 2 ? Pad("", 10) : t.Memo(i == 3 ? longText : "m" + std::to_string(i), 2));
            }
            t.AddRecord(cells, i == 1);
        }
        t.Write(dir_.string(), "T");
        std::vector<std::string> expected = {"d:2|t:36525", "d:3|t:36525", "d:4|t:36525"};
        if (c.memo != MemoKind::kNone) {
            expected[0] += "|null";
            expected[1] += "|s:" + longText;
            expected[2] += "|s:m4";
        }
        EXPECT_EQ(Rows(c.connect, "T"), expected);

        // The deleted record is not counted either.
        ComPtr<::Database> database = Open(dir_.string(), c.connect);
        ComPtr<Recordset> recordset = OpenTable(TableDefNamed(database.Get(), "t").Get());
        long count = 0;
        ASSERT_EQ(recordset->get_RecordCount(&count), S_OK);
        EXPECT_EQ(count, 3);
        fs::remove(dir_ / "T.dbt");
        fs::remove(dir_ / "T.fpt");
    }
}

TEST_F(XbaseTest, TheCodePageMarkDecidesTheText) {
    struct Case {
        uint8_t mark;
        char stored;
        std::string expected;  // in the process code page, 1252
    };
    const Case cases[] = {
        {0x01, '\x82', "\xE9"},  // 437
        {0x02, '\x82', "\xE9"},  // 850
        {0x03, '\xE9', "\xE9"},  // 1252
        {0x00, '\x82', "\xE9"},  // no mark: the OEM code page, 437 beside 1252
        {0xC9, '\xC0', "?"},     // 1251: a Cyrillic letter 1252 lacks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mark));
        TableWriter t(0x03, {{"S", 'C', 3}}, MemoKind::kNone, c.mark);
        t.AddRecord({std::string("a") + c.stored + "b"});
        t.Write(dir_.string(), "CP");
        EXPECT_EQ(Rows("dBASE IV", "CP"), std::vector<std::string>{"s:a" + c.expected + "b"});
    }
}

TEST_F(XbaseTest, EachConnectTypeSeesItsIndexFilesAndSeeksByThem) {
    TableWriter t(0x03, {{"NAME", 'C', 10}, {"QTY", 'N', 4}, {"BORN", 'D', 8}});
    t.AddRecord({Pad("carl", 10), RightAligned("3", 4), "19800101"});
    t.AddRecord({Pad("Bob", 10), RightAligned("1", 4), "19700101"});
    t.AddRecord({Pad("anne", 10), RightAligned("2", 4), "19900101"});
    t.Write(dir_.string(), "PEOPLE");
    WriteCdx((dir_ / "PEOPLE.CDX").string(),
             {Tag("NAME", "UPPER(NAME)", {{"CARL", 1}, {"BOB", 2}, {"ANNE", 3}}),
              Tag("BORN", "DTOS(born)", {{"19800101", 1}, {"19700101", 2}, {"19900101", 3}}, true,
                  true)});
    WriteIdx((dir_ / "people.idx").string(), Tag("", "QTY"));
    WriteMdx((dir_ / "PEOPLE.MDX").string(), {Tag("BYNAME", "NAME+STR(QTY,4)")});
    WriteNdx((dir_ / "BYQTY.NDX").string(), Tag("", "QTY", {}, true));
    WriteNdx((dir_ / "NOFIELD.NDX").string(), Tag("", "RECNO()"));
    std::ofstream(dir_ / "PEOPLE.INF") << "NDX1=BYQTY.NDX\r\nNDX2=NOFIELD.NDX\r\nNDX3=../x.ndx\r\n";

    EXPECT_EQ(IndexList("FoxPro 2.5", "PEOPLE"),
              (std::vector<std::string>{"BORN(BORN)ud", "NAME(NAME)", "people(QTY)"}));
    EXPECT_EQ(IndexList("dBASE IV", "PEOPLE"),
              (std::vector<std::string>{"BYNAME(NAME,QTY)", "BYQTY(QTY)u"}));

    ComPtr<::Database> database = Open(dir_.string(), "FoxPro 2.5");
    ComPtr<Recordset> recordset = OpenTable(TableDefNamed(database.Get(), "PEOPLE").Get());
    ASSERT_TRUE(recordset);
    Text name("NAME");
    ASSERT_EQ(recordset->put_Index(name.get()), S_OK);
    Var first;
    ReadValue(recordset.Get(), 0, &first);
    EXPECT_EQ(Shown(first.get()), "s:anne");
    Text equal("=");
    Text bob("BOB");
    const VARIANT none = Var::Omitted();
    ASSERT_EQ(recordset->Seek(equal.get(), Var::Str(bob), none, none, none, none, none, none, none,
                              none, none, none, none, none),
              S_OK);
    VARIANT_BOOL noMatch = -1;
    ASSERT_EQ(recordset->get_NoMatch(&noMatch), S_OK);
    EXPECT_FALSE(noMatch);
    Var found;
    ReadValue(recordset.Get(), 1, &found);
    EXPECT_EQ(Shown(found.get()), "d:1");
    ASSERT_EQ(recordset->Close(), S_OK);
}

// The recordset's moves, Seek and bookmarks through a .cdx tag's tree of several levels.
TEST_F(XbaseTest, ATableTypeRecordsetMovesAndSeeksThroughTheIndexTree) {
    TableWriter t(0x30, {{"ID", 'N', 4}, {"QTY", 'N', 4}});
    TagSpec byQty = Tag("QTY", "QTY");
    std::vector<std::pair<int, int>> expected;  // qty, id in index order
    for (int id = 1; id <= 60; ++id) {
        const int qty = (id * 7) % 13;
        t.AddRecord({RightAligned(std::to_string(id), 4), RightAligned(std::to_string(qty), 4)},
                    id == 10);
        byQty.keys.emplace_back(FoxNumberKey(qty), id);
        if (id != 10) {
            expected.emplace_back(qty, id);
        }
    }
    std::sort(expected.begin(), expected.end());
    byQty.perNode = 3;
    t.Write(dir_.string(), "T");
    WriteCdx((dir_ / "T.cdx").string(), {byQty});

    ComPtr<::Database> database = Open(dir_.string(), "FoxPro 2.5");
    ComPtr<Recordset> recordset = OpenTable(TableDefNamed(database.Get(), "T").Get());
    ASSERT_TRUE(recordset);
    Text name("QTY");
    ASSERT_EQ(recordset->put_Index(name.get()), S_OK);
    auto id = [&] {
        Var value;
        ReadValue(recordset.Get(), 0, &value);
        return Shown(value.get());
    };
    auto idText = [](int n) { return "d:" + std::to_string(n); };
    std::vector<std::string> walked, want;
    for (VARIANT_BOOL eof = VARIANT_FALSE; recordset->get_EOF(&eof) == S_OK && !eof;
         recordset->MoveNext()) {
        walked.push_back(id());
    }
    for (const auto& [qty, row] : expected) {
        want.push_back(idText(row));
    }
    EXPECT_EQ(walked, want);

    ASSERT_EQ(recordset->MoveLast(), S_OK);
    EXPECT_EQ(id(), want.back());
    ASSERT_EQ(recordset->MovePrevious(), S_OK);
    EXPECT_EQ(id(), want[want.size() - 2]);

    const VARIANT none = Var::Omitted();
    auto seek = [&](const char* comparison, double key) {
        Text op(comparison);
        VARIANT k = Var::Omitted();
        k.vt = VT_R8;
        k.dblVal = key;
        EXPECT_EQ(recordset->Seek(op.get(), k, none, none, none, none, none, none, none, none,
                                  none, none, none, none),
                  S_OK);
        VARIANT_BOOL noMatch = -1;
        EXPECT_EQ(recordset->get_NoMatch(&noMatch), S_OK);
        return noMatch ? std::string("no match") : id();
    };
    auto firstWith = [&](int qty) {
        for (const auto& [q, row] : expected) {
            if (q == qty) {
                return idText(row);
            }
        }
        return std::string("no match");
    };
    EXPECT_EQ(seek(">=", 5.5), firstWith(6));
    EXPECT_EQ(seek("<", 3), firstWith(2));
    EXPECT_EQ(seek("=", 12), firstWith(12));
    EXPECT_EQ(seek("=", 13), "no match");
    EXPECT_EQ(seek(">", 12), "no match");

    // A bookmark taken in the index's order brings the same record back.
    EXPECT_EQ(seek("=", 4), firstWith(4));
    SAFEARRAY* bookmark = nullptr;
    ASSERT_EQ(recordset->get_Bookmark(&bookmark), S_OK);
    ASSERT_EQ(recordset->MoveFirst(), S_OK);
    ASSERT_EQ(recordset->put_Bookmark(&bookmark), S_OK);
    EXPECT_EQ(id(), firstWith(4));
    SafeArrayDestroy(bookmark);
    ASSERT_EQ(recordset->Close(), S_OK);
}

TEST_F(XbaseTest, TheFolderListsItsTablesAndOtherNamesAreRefused) {
    TableWriter(0x03, {{"A", 'C', 1}}).Write(dir_.string(), "b_table");
    TableWriter(0x03, {{"A", 'C', 1}}).Write(dir_.string(), "A_TABLE");
    std::ofstream(dir_ / "notes.txt") << "not a table";
    ComPtr<::Database> database = Open(dir_.string(), "dbase iv");
    ASSERT_TRUE(database);
    ComPtr<TableDefs> tableDefs;
    short count = 0;
    ASSERT_EQ(database->get_TableDefs(tableDefs.Put()), S_OK);
    ASSERT_EQ(tableDefs->get_Count(&count), S_OK);
    std::vector<std::string> names;
    for (short i = 0; i < count; ++i) {
        ComPtr<TableDef> tableDef;
        ASSERT_EQ(tableDefs->get_Item(Var::I2(i), tableDef.Put()), S_OK);
        BSTR tableName = nullptr;
        ASSERT_EQ(tableDef->get_Name(&tableName), S_OK);
        names.push_back(Take(tableName));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"A_TABLE", "b_table"}));
    EXPECT_EQ(OpenFails((dir_ / "missing").string(), "dBASE IV"), DaoError(3044));
    EXPECT_EQ(OpenFails((dir_ / "A_TABLE.dbf").string(), "FoxPro 2.0"), DaoError(3044));
    // No Btrieve engine is installed here.
    EXPECT_EQ(OpenFails(dir_.string(), "Btrieve"), DaoError(3170));
}

TEST_F(XbaseTest, DamagedFilesAreRefusedWhereTheyAreMet) {
    TableWriter good(0x83, {{"ID", 'N', 3}, {"TEXT", 'M', 10}}, MemoKind::kDbt3);
    const std::string memo = good.Memo("text", 1);
    good.AddRecord({RightAligned("1", 3), memo});
    const std::vector<uint8_t> table = good.TableBytes();
    const std::vector<uint8_t> memoFile = good.MemoBytes();

    struct Case {
        const char* what;
        std::vector<uint8_t> table;
        bool memoFile;
        long error;
    };
    auto changed = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> bytes = table;
        bytes[at] = value;
        return bytes;
    };
    TableWriter shortFile(0x03, {{"ID", 'N', 3}});
    shortFile.AddRecord({RightAligned("1", 3)});
    shortFile.OverstateRecordCount(5);
    TableWriter badNumber(0x03, {{"ID", 'N', 3}});
    badNumber.AddRecord({"1x2"});
    TableWriter badDate(0x03, {{"D", 'D', 8}});
    badDate.AddRecord({"20230230"});
    TableWriter farMemo(0x83, {{"TEXT", 'M', 10}}, MemoKind::kDbt3);
    farMemo.AddRecord({RightAligned("999", 10)});

    const Case cases[] = {
        {"cut inside the header", std::vector<uint8_t>(table.begin(), table.begin() + 20), true, 3343},
        {"an unknown version", changed(0, 0x99), true, 3343},
        {"a record length its fields do not make", changed(10, 99), true, 3343},
        {"a header length past the end", changed(9, 0x7F), true, 3343},
        {"a field of length 0", changed(32 + 16, 0), true, 3343},
        {"its memo file missing", table, false, 3024},
        {"records the file does not hold", shortFile.TableBytes(), false, 3343},
        {"a number that is none", badNumber.TableBytes(), false, 3343},
        {"a date that is none", badDate.TableBytes(), false, 3343},
        {"a memo block past the memo file", farMemo.TableBytes(), true, 3343},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir_ / "BAD.dbt");
        WriteFile((dir_ / "BAD.dbf").string(), c.table);
        if (c.memoFile) {
            WriteFile((dir_ / "BAD.dbt").string(), memoFile);
        }
        ComPtr<::Database> database = Open(dir_.string(), "dBASE III");
        ASSERT_TRUE(database);
        ComPtr<TableDef> tableDef = TableDefNamed(database.Get(), "BAD");
        ASSERT_TRUE(tableDef);
        // The error shows at the open or at the read of a value, never as a value.
        ComPtr<Recordset> recordset;
        HRESULT hr = tableDef->OpenRecordset(Var::I2(dbOpenTable), Var::Omitted(), recordset.Put());
        ComPtr<Fields> fields;
        short count = 0;
        if (SUCCEEDED(hr) && SUCCEEDED(hr = recordset->get_Fields(fields.Put()))) {
            hr = fields->get_Count(&count);
        }
        while (SUCCEEDED(hr)) {
            VARIANT_BOOL eof = VARIANT_TRUE;
            hr = recordset->get_EOF(&eof);
            if (FAILED(hr) || eof != VARIANT_FALSE) {
                break;
            }
            for (short i = 0; SUCCEEDED(hr) && i < count; ++i) {
                Var value;
                ComPtr<Field> field;
                hr = fields->get_Item(Var::I2(i), field.Put());
                if (SUCCEEDED(hr)) {
                    hr = field->get_Value(&value);
                }
            }
            if (SUCCEEDED(hr)) {
                hr = recordset->MoveNext();
            }
        }
        EXPECT_EQ(hr, DaoError(c.error));
        if (recordset) {
            (void)recordset->Close();
        }
    }
}

// dbfread (Debian's python3-dbfread) is an independent reader of tables and memo files: its
// values, written as Shown writes ours.
constexpr const char kOracle[] = R"(
import datetime, sys
from decimal import Decimal
from dbfread import DBF
table = DBF(sys.argv[1], encoding='cp1252')
types = {f.name: f.type for f in table.fields}
for record in table:
    cells = []
    for name, v in record.items():
        kind = types[name]
        if v is None or v == '':
            cells.append('null')
        elif isinstance(v, bool):
            cells.append('b:1' if v else 'b:0')
        elif isinstance(v, str):
            cells.append('s:' + v)
        elif isinstance(v, Decimal):
            cells.append('c:%d' % int(v * 10000))
        elif kind == 'I':
            cells.append('i:%d' % v)
        elif isinstance(v, (int, float)):
            cells.append('d:%g' % float(v))
        elif isinstance(v, datetime.datetime):
            delta = v - datetime.datetime(1899, 12, 30)
            cells.append('t:%.12g' % (delta.days + delta.seconds / 86400.0))
        elif isinstance(v, datetime.date):
            cells.append('t:%d' % (v - datetime.date(1899, 12, 30)).days)
        elif isinstance(v, bytes):
            cells.append('x:' + v.hex())
        else:
            cells.append('?' + repr(v))
    print('|'.join(cells))
)";

std::vector<std::string> OracleRows(const fs::path& table, const fs::path& script) {
    std::vector<std::string> rows;
    const std::string command = "/usr/bin/python3 '" + script.string() + "' '" + table.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return rows;
    }
    std::string current;
    for (int c = std::fgetc(pipe); c != EOF; c = std::fgetc(pipe)) {
        if (c == '\n') {
            rows.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(c);
        }
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    return rows;
}

TEST_F(XbaseTest, AnIndependentReaderReadsTheSameValues) {
    if (std::system("/usr/bin/python3 -c 'import dbfread' 2>/dev/null") != 0) {
        GTEST_SKIP() << "python3-dbfread is not installed (tools/setup.sh installs it)";
    }
    const fs::path script = dir_ / "oracle.py";
    std::ofstream(script) << kOracle;

    // dBASE III memos: dbfread takes a dBASE IV memo's stored length for its text alone.
    TableWriter dbase(0x83, {{"NAME", 'C', 12}, {"AMOUNT", 'N', 10, 3}, {"RATIO", 'F', 12, 4},
                             {"BORN", 'D', 8}, {"OK", 'L', 1}, {"NOTE", 'M', 10}},
                      MemoKind::kDbt3);
    TableWriter fox(0x30, {{"NAME", 'C', 8}, {"CNT", 'I', 4}, {"DBL", 'B', 8}, {"PRICE", 'Y', 8},
                           {"SEEN", 'T', 8}, {"NOTE", 'M', 4}, {"BORN", 'D', 8}},
                    MemoKind::kFpt);
    for (int i = 0; i < 40; ++i) {
        const bool blank = i % 7 == 3;
        dbase.AddRecord({Pad(blank ? "" : "name " + std::to_string(i), 12),
                         RightAligned(blank ? "" : std::to_string(i * 37 - 500) + ".125", 10),
                         RightAligned(std::to_string(i) + ".5E-1", 12),
                         blank ? Pad("", 8) : "19" + std::to_string(50 + i) + "0" + std::to_string(1 + i % 9) + "1" + std::to_string(i % 10),
                         i % 3 == 0 ? "T" : i % 3 == 1 ? "f" : "?",
                         blank ? Pad("", 10) : dbase.Memo("memo " + std::string(static_cast<size_t>(i) * 20, 'm'), 5)},
                        i % 11 == 5);
        fox.AddRecord({Pad("n" + std::to_string(i), 8), Le32Cell(static_cast<uint32_t>(i * 1000 - 20000)),
                       DoubleCell(i / 8.0 - 2), Le64Cell(static_cast<uint64_t>(i) * 12345),
                       DateTimeCell(2440000 + i * 300, static_cast<uint32_t>(i) * 997000),
                       fox.Memo("fox memo " + std::to_string(i), 5),
                       "2001" + std::string(i % 2 == 0 ? "02" : "11") + "1" + std::to_string(i % 10)},
                      i % 13 == 4);
    }
    dbase.Write(dir_.string(), "DBASE");
    fox.Write(dir_.string(), "FOX");
    const std::vector<std::string> dbaseRows = OracleRows(dir_ / "DBASE.dbf", script);
    const std::vector<std::string> foxRows = OracleRows(dir_ / "FOX.dbf", script);
    EXPECT_EQ(dbaseRows.size(), 36u);
    EXPECT_EQ(foxRows.size(), 37u);
    EXPECT_EQ(Rows("dBASE IV", "DBASE"), dbaseRows);
    EXPECT_EQ(Rows("FoxPro 3.0", "FOX"), foxRows);
}

}  // namespace
}  // namespace qvx::xbase::testing
