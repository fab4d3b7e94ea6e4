// The workgroup setting as a user makes it: QVX_WORKGROUP names the file (this test runs with
// it set to an account file written by the build).
#include "testing/engine_fixture.h"

namespace qvx::enginetest {
namespace {

using WorkgroupSettingTest = EngineTest;

TEST_F(WorkgroupSettingTest, TheFileNamedByQvxWorkgroupDecides) {
    struct Case {
        const char* user;
        const char* password;
        HRESULT expected;
    } cases[] = {
        {"ann", "ann-secret", S_OK},
        {"ann", "wrong", kDaoError(3029)},
        {"Admin", "", S_OK},  // not listed in the file
        {"bob", "", kDaoError(3029)},
    };
    for (const Case& c : cases) {
        Text user(c.user);
        Text password(c.password);
        ASSERT_EQ(engine_->put_DefaultUser(user.get()), S_OK);
        ASSERT_EQ(engine_->put_DefaultPassword(password.get()), S_OK);
        ComPtr<Workspaces> workspaces;
        EXPECT_EQ(engine_->get_Workspaces(workspaces.Put()), c.expected) << c.user;
    }
}

}  // namespace
}  // namespace qvx::enginetest
