// Text in a double-byte ANSI code page (this test runs with QVX_ACP=932).
#include "testing/engine_fixture.h"

namespace qvx::enginetest {
namespace {

using DbcsValuesTest = EngineTest;

TEST_F(DbcsValuesTest, TextBecomesShiftJisBytesAndNamesCompareInIt) {
    Register(MemoryDatabase("C:\\jp.mdb")
                 .Table(MemoryTable("\xE9\xA1\xA7\xE5\xAE\xA2")  // 顧客
                            .Field("Name", dbText, 10)
                            .Field("Notes", dbMemo)
                            .Row({"\xE6\x97\xA5\xE6\x9C\xAC", "caf\xC3\xA9"})));  // 日本, café
    ComPtr<::Database> database = Open("C:\\jp.mdb");
    ComPtr<TableDef> tableDef = TableDefNamed(database.Get(), "\x8C\xDA\x8B\x71");
    ASSERT_TRUE(tableDef);
    ComPtr<Recordset> recordset = OpenTable(tableDef.Get());
    Var name;
    ReadValue(recordset.Get(), 0, &name);
    ASSERT_EQ(name->vt, VT_BSTR);
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(name->bstrVal), SysStringByteLen(name->bstrVal)),
        "\x93\xFA\x96\x7B");
    long size = 0;
    ASSERT_EQ(FieldOf(recordset.Get(), 0)->FieldSize(&size), S_OK);
    EXPECT_EQ(size, 4);
    // 932 has no e with acute accent.
    Var notes;
    ReadValue(recordset.Get(), 1, &notes);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(notes->bstrVal),
                          SysStringByteLen(notes->bstrVal)),
              "caf?");
    ComPtr<TextConversion> conversion;
    ASSERT_EQ(engine_->QueryInterface(IID_TextConversion, conversion.PutVoid()), S_OK);
    VARIANT_BOOL lost = VARIANT_FALSE;
    ASSERT_EQ(conversion->get_LostCharacters(&lost), S_OK);
    EXPECT_NE(lost, VARIANT_FALSE);
}

}  // namespace
}  // namespace qvx::enginetest
