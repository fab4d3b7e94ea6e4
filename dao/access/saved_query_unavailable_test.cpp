// A build without the query runner (QVX_SAVED_QUERIES=OFF, the Windows build): a saved query
// still has its SQL and Type, and opening it is refused with 3251 and a text that says why,
// never an empty result.
#include <gtest/gtest.h>

#include <filesystem>

#include "jet/test_files.h"
#include "testing/engine_fixture.h"

namespace qvx::access_test {
namespace {

using enginetest::EngineTest;
using enginetest::Take;

class SavedQueryUnavailableTest : public EngineTest {};

TEST_F(SavedQueryUnavailableTest, TheQueryKeepsItsSqlButDoesNotOpen) {
    const std::filesystem::path dir = jet::testing::AccessDataDir();
    if (dir.empty()) {
        GTEST_SKIP() << "the shared Access files (../shared/data/access) are absent";
    }
    ComPtr<::Database> database = Open((dir / "queryTestV2003.mdb").string());
    ASSERT_TRUE(database);
    ComPtr<QueryDef> queryDef = QueryDefNamed(database.Get(), "SelectQuery");
    ASSERT_TRUE(queryDef);
    BSTR sql = nullptr;
    short type = -1;
    ASSERT_EQ(queryDef->get_SQL(&sql), S_OK);
    EXPECT_EQ(Take(sql).rfind("SELECT DISTINCT Table1.*", 0), 0u);
    ASSERT_EQ(queryDef->get_Type(&type), S_OK);
    EXPECT_EQ(type, dbQSelect);

    ComPtr<Recordset> recordset;
    EXPECT_TRUE(FAILED(queryDef->OpenRecordset(enginetest::Var::I2(dbOpenSnapshot),
                                               enginetest::Var::Omitted(), recordset.Put())));
    EXPECT_FALSE(recordset);
    ASSERT_FALSE(ErrorNumbers().empty());
    EXPECT_EQ(ErrorNumbers().front(), 3251);
    ASSERT_FALSE(ErrorDescriptions().empty());
    EXPECT_NE(ErrorDescriptions().front().find("this build does not run saved queries"),
              std::string::npos)
        << ErrorDescriptions().front();
}

}  // namespace
}  // namespace qvx::access_test
