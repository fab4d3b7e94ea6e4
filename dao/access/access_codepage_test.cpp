// Cyrillic and Greek text end to end: a Jet 4 file written here (its text UTF-16) read through
// the engine's COM objects in a single-byte ANSI code page. The build runs this executable
// with QVX_ACP=1251 and again with QVX_ACP=1253; each run expects its own script as code
// page bytes (names, values, memo text), the other script as "?", and its own script's
// letters ordered and found by an index without regard to case.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "access/access_test_support.h"
#include "testing/engine_fixture.h"
#include "text_description.h"

namespace qvx::access_test {
namespace {

using enginetest::EngineTest;
using enginetest::Take;
using enginetest::Text;
using enginetest::Var;

constexpr char kDescription[] =
    "table Words\n"
    "  column Id Long required\n"
    "  column \xD0\xA1\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xBE Text(40)\n"  // Слово
    "  column \xCE\x9B\xCE\xAD\xCE\xBE\xCE\xB7 Text(40)\n"          // Λέξη
    "  column Note Memo\n"
    "  index ByWord \xD0\xA1\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xBE\n"
    "  index ByGreekWord \xCE\x9B\xCE\xAD\xCE\xBE\xCE\xB7\n"
    // 1, Привет, мир, Καλημέρα κόσμε, Ёжик в тумане
    "  row 1, \"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80\", "
    "\"\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1 "
    "\xCE\xBA\xCF\x8C\xCF\x83\xCE\xBC\xCE\xB5\", "
    "\"\xD0\x81\xD0\xB6\xD0\xB8\xD0\xBA \xD0\xB2 "
    "\xD1\x82\xD1\x83\xD0\xBC\xD0\xB0\xD0\xBD\xD0\xB5\"\n"
    // 2, ёлка, Ωμέγα, Ωμέγα ω
    "  row 2, \"\xD1\x91\xD0\xBB\xD0\xBA\xD0\xB0\", \"\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1\", "
    "\"\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 \xCF\x89\"\n"
    // 3, Елка, Άλφα, null
    "  row 3, \"\xD0\x95\xD0\xBB\xD0\xBA\xD0\xB0\", \"\xCE\x86\xCE\xBB\xCF\x86\xCE\xB1\", null\n"
    "end\n";

// What one code page makes of the file.
struct Expected {
    UINT acp;
    std::vector<std::string> fieldNames;
    std::vector<std::string> firstRow;  // the three text values of row 1
    std::string secondNote;
    const char* index;  // the index over this code page's script
    std::vector<long> indexOrder;
    std::string seekKey;  // a key of that index in other case
    long seekFinds;
};

const Expected kExpected[] = {
    {1251,
     {"Id", "\xD1\xEB\xEE\xE2\xEE", "????", "Note"},
     {"\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0", "???????? ?????",
      "\xA8\xE6\xE8\xEA \xE2 \xF2\xF3\xEC\xE0\xED\xE5"},
     "????? ?",
     "ByWord",
     {3, 2, 1},                                 // Елка, ёлка (io after ie), Привет
     "\xCF\xD0\xC8\xC2\xC5\xD2, \xCC\xC8\xD0",  // ПРИВЕТ, МИР
     1},
    {1253,
     {"Id", "?????", "\xCB\xDD\xEE\xE7", "Note"},
     {"??????, ???", "\xCA\xE1\xEB\xE7\xEC\xDD\xF1\xE1 \xEA\xFC\xF3\xEC\xE5", "???? ? ??????"},
     "\xD9\xEC\xDD\xE3\xE1 \xF9",
     "ByGreekWord",
     {3, 1, 2},  // Άλφα, Καλημέρα, Ωμέγα
     "\xCA\xC1\xCB\xC7\xCC\xB8\xD1\xC1 \xCA\xBC\xD3\xCC\xC5",  // ΚΑΛΗΜΈΡΑ ΚΌΣΜΕ
     1},
};

class AccessCodePageTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        expected_ = nullptr;
        for (const Expected& e : kExpected) {
            if (e.acp == GetACP()) {
                expected_ = &e;
            }
        }
        ASSERT_NE(expected_, nullptr) << "run with QVX_ACP=1251 or 1253, not " << GetACP();
        path_ = std::filesystem::temp_directory_path() /
                ("qvx-codepage-" + std::to_string(getpid()) + ".mdb");
        mdbwriter::Description description;
        mdbwriter::Status st = mdbwriter::ParseDescription(kDescription, &description);
        ASSERT_TRUE(st.ok()) << st.message();
        st = mdbwriter::WriteDescription(description, path_.string());
        ASSERT_TRUE(st.ok()) << st.message();
        database_ = Open(path_.string());
        ASSERT_TRUE(database_);
        tableDef_ = TableDefNamed(database_.Get(), "Words");
        ASSERT_TRUE(tableDef_);
    }
    void TearDown() override {
        tableDef_ = nullptr;
        if (database_) {
            database_->Close();
        }
        database_ = nullptr;
        std::filesystem::remove(path_);
        EngineTest::TearDown();
    }

    std::string TextOf(Recordset* recordset, short position) {
        Var value;
        ReadValue(recordset, position, &value);
        if (value->vt == VT_NULL) {
            return "\\N";
        }
        EXPECT_EQ(value->vt, VT_BSTR);
        return value->vt == VT_BSTR ? BstrText(value->bstrVal) : std::string();
    }
    long IdOf(Recordset* recordset) {
        Var value;
        ReadValue(recordset, 0, &value);
        EXPECT_EQ(value->vt, VT_I4);
        return value->lVal;
    }

    const Expected* expected_ = nullptr;
    std::filesystem::path path_;
    ComPtr<::Database> database_;
    ComPtr<TableDef> tableDef_;
};

TEST_F(AccessCodePageTest, NamesAndValuesArriveInTheCodePage) {
    ComPtr<Recordset> recordset = OpenTable(tableDef_.Get(), dbOpenSnapshot);
    ASSERT_TRUE(recordset);
    for (short i = 0; i < 4; ++i) {
        BSTR name = nullptr;
        ASSERT_EQ(FieldOf(recordset.Get(), i)->get_Name(&name), S_OK);
        EXPECT_EQ(Take(name), expected_->fieldNames[static_cast<size_t>(i)]) << i;
    }
    ASSERT_EQ(IdOf(recordset.Get()), 1);
    for (short i = 1; i <= 3; ++i) {
        EXPECT_EQ(TextOf(recordset.Get(), i), expected_->firstRow[static_cast<size_t>(i - 1)]) << i;
    }
    // The text converts back to what the file holds wherever the code page holds it.
    EXPECT_EQ(Utf16FromAnsi(TextOf(recordset.Get(), 1 + (GetACP() == 1251 ? 0 : 1))),
              GetACP() == 1251 ? u"\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440"
                               : u"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1 "
                                 u"\u03BA\u03CC\u03C3\u03BC\u03B5");
    ASSERT_EQ(recordset->MoveNext(), S_OK);
    EXPECT_EQ(TextOf(recordset.Get(), 3), expected_->secondNote);
}

TEST_F(AccessCodePageTest, AnIndexOrdersAndSeeksTheScriptWithoutRegardToCase) {
    ComPtr<Recordset> recordset = OpenTable(tableDef_.Get(), dbOpenTable);
    ASSERT_TRUE(recordset);
    Text index(expected_->index);
    ASSERT_EQ(recordset->put_Index(index.get()), S_OK);
    std::vector<long> order;
    for (;;) {
        VARIANT_BOOL eof = 0;
        ASSERT_EQ(recordset->get_EOF(&eof), S_OK);
        if (eof) {
            break;
        }
        order.push_back(IdOf(recordset.Get()));
        ASSERT_EQ(recordset->MoveNext(), S_OK);
    }
    EXPECT_EQ(order, expected_->indexOrder);

    Text key(expected_->seekKey);
    const VARIANT none = Var::Omitted();
    Text equal("=");
    ASSERT_EQ(recordset->Seek(equal.get(), Var::Str(key), none, none, none, none, none, none, none,
                              none, none, none, none, none),
              S_OK);
    VARIANT_BOOL noMatch = -1;
    ASSERT_EQ(recordset->get_NoMatch(&noMatch), S_OK);
    EXPECT_FALSE(noMatch);
    EXPECT_EQ(IdOf(recordset.Get()), expected_->seekFinds);
}

}  // namespace
}  // namespace qvx::access_test
