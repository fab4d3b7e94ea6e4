// Logon when the Workspaces collection is fetched: the default account, refusals, and the
// accounts of a workgroup file.
#include <filesystem>
#include <fstream>

#include "testing/engine_fixture.h"

namespace qvx::enginetest {
namespace {

class LogonTest : public EngineTest {
  protected:
    void TearDown() override {
        EngineTest::TearDown();
        if (!file_.empty()) {
            std::filesystem::remove(file_);
        }
    }
    void UseAccounts(const std::string& lines) {
        file_ = std::filesystem::temp_directory_path() /
                ("qvx-logon-" + std::to_string(getpid()) + "-" +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::ofstream(file_) << lines;
        UseWorkgroupFile(file_.string());
    }
    void SetLogon(const std::string& user, const std::string& password) {
        Text userText(user);
        Text passwordText(password);
        ASSERT_EQ(engine_->put_DefaultUser(userText.get()), S_OK);
        ASSERT_EQ(engine_->put_DefaultPassword(passwordText.get()), S_OK);
    }
    HRESULT FetchWorkspaces() {
        ComPtr<Workspaces> workspaces;
        const HRESULT hr = engine_->get_Workspaces(workspaces.Put());
        EXPECT_EQ(SUCCEEDED(hr), static_cast<bool>(workspaces));
        return hr;
    }
    std::filesystem::path file_;
};

TEST_F(LogonTest, AdminWithAnEmptyPasswordHasTheDefaultWorkspace) {
    ComPtr<Workspaces> workspaces;
    ASSERT_EQ(engine_->get_Workspaces(workspaces.Put()), S_OK);
    short count = 0;
    ASSERT_EQ(workspaces->get_Count(&count), S_OK);
    EXPECT_EQ(count, 1);
    Text name("#default workspace#");
    ComPtr<Workspace> byName;
    ASSERT_EQ(workspaces->get_Item(Var::Str(name), byName.Put()), S_OK);
    BSTR text = nullptr;
    ASSERT_EQ(byName->get_Name(&text), S_OK);
    EXPECT_EQ(Take(text), "#Default Workspace#");
    ComPtr<Workspace> second;
    EXPECT_EQ(workspaces->get_Item(Var::I2(1), second.Put()), kDaoError(3265));
}

TEST_F(LogonTest, RefusedLogonGives3029WithoutThePasswordInItsText) {
    SetLogon("Admin", "s3cret-pw");
    EXPECT_EQ(FetchWorkspaces(), kDaoError(3029));
    EXPECT_EQ(ErrorNumbers(), std::vector<long>{3029});
    for (const std::string& description : ErrorDescriptions()) {
        EXPECT_EQ(description.find("s3cret-pw"), std::string::npos) << description;
    }
    SetLogon("nobody", "");
    EXPECT_EQ(FetchWorkspaces(), kDaoError(3029));
    // The driver's second attempt: the right account after a refusal.
    SetLogon("admin", "");
    EXPECT_EQ(FetchWorkspaces(), S_OK);
    // A successful call leaves the last failure's errors where they are.
    EXPECT_EQ(ErrorNumbers(), std::vector<long>{3029});
}

TEST_F(LogonTest, WorkgroupAccountsLogOnWithTheirPasswords) {
    UseAccounts("# two accounts\n" + WorkgroupLine("ann", "pa:ss;word", "5a1t") + "\n" +
                WorkgroupLine("Admin", "root", "0000") + "\n");
    struct Case {
        const char* user;
        const char* password;
        HRESULT expected;
    } cases[] = {
        {"ann", "pa:ss;word", S_OK},
        {"ANN", "pa:ss;word", S_OK},
        {"ann", "pa:ss;wordx", kDaoError(3029)},
        {"ann", "", kDaoError(3029)},
        {"Admin", "", kDaoError(3029)},  // listed: its empty password no longer works
        {"Admin", "root", S_OK},
        {"carol", "pa:ss;word", kDaoError(3029)},
    };
    for (const Case& c : cases) {
        SetLogon(c.user, c.password);
        EXPECT_EQ(FetchWorkspaces(), c.expected) << c.user << " / " << c.password;
    }
    SetLogon("ann", "pa:ss;word");
    ComPtr<Workspace> workspace = DefaultWorkspace();
    ASSERT_TRUE(workspace);
    BSTR user = nullptr;
    ASSERT_EQ(workspace->get_UserName(&user), S_OK);
    EXPECT_EQ(Take(user), "ann");
}

TEST_F(LogonTest, AWorkgroupFileThatCannotBeReadRefusesEveryLogonWith3028) {
    UseWorkgroupFile((std::filesystem::temp_directory_path() / "qvx-no-such-workgroup").string());
    EXPECT_EQ(FetchWorkspaces(), kDaoError(3028));
    UseAccounts("this line has no fields\n");
    EXPECT_EQ(FetchWorkspaces(), kDaoError(3028));
    UseWorkgroupFile("");
    EXPECT_EQ(FetchWorkspaces(), S_OK);
}

TEST_F(LogonTest, ClosedWorkspaceRefusesOpensAndTheNextFetchGivesAFreshOne) {
    ComPtr<Workspace> workspace = DefaultWorkspace();
    ASSERT_EQ(workspace->Close(), S_OK);
    Text name("x");
    ComPtr<::Database> database;
    EXPECT_EQ(workspace->OpenDatabase(name.get(), Var::Omitted(), Var::Omitted(), Var::Omitted(),
                                      database.Put()),
              kDaoError(3420));
    EXPECT_EQ(workspace->Close(), kDaoError(3420));
    ComPtr<Workspace> fresh = DefaultWorkspace();
    BSTR text = nullptr;
    EXPECT_EQ(fresh->get_Name(&text), S_OK);
    SysFreeString(text);
}

}  // namespace
}  // namespace qvx::enginetest
