// Paradox tables through the engine's COM objects: files written by pxlib (the test oracle)
// with every scalar field type, nulls, several data blocks and a primary index, read back
// value by value; and damaged headers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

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

    std::vector<std::string> Rows(const std::string& table, long* count = nullptr) {
        std::vector<std::string> rows;
        ComPtr<::Database> database = Open(dir_.string(), "Paradox 4.X");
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
        {"an encrypted table", 0x5C, 1, 3251},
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

}  // namespace
}  // namespace qvx::paradox_test
