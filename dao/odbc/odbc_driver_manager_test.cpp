// The system's driver manager reached through the engine, with no data source set up: unixODBC
// on Linux, odbc32 on Windows (this suite runs under Wine). An unknown source is its own error,
// in the driver manager's words, without the password.
#include <gtest/gtest.h>

#include "testing/engine_fixture.h"

namespace qvx::odbctest {
namespace {

using enginetest::EngineTest;
using enginetest::Text;
using enginetest::Var;

class OdbcDriverManagerTest : public EngineTest {};

TEST_F(OdbcDriverManagerTest, AnUnknownSourceIsItsOwnErrorWithTheDriverManagersWords) {
    ComPtr<Workspace> workspace = DefaultWorkspace();
    Text name("");
    Text connect("ODBC;DSN=Nowhere;PWD=s3cret");
    ComPtr<::Database> database;
    EXPECT_EQ(workspace->OpenDatabase(name.get(), Var::Bool(false), Var::Bool(true),
                                      Var::Str(connect), database.Put()),
              kDaoError(3151));
    EXPECT_FALSE(database);
    const std::vector<std::string> texts = ErrorDescriptions();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_NE(texts[0].find("Nowhere"), std::string::npos);
    bool stateShown = false;
    for (const std::string& text : texts) {
        EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
        stateShown = stateShown || text.find("IM002") != std::string::npos;
    }
    EXPECT_TRUE(stateShown);
}

}  // namespace
}  // namespace qvx::odbctest
