/*
 * Checks how account lines are built and parsed, and how a logon is decided without a file, with
 * listed accounts and with an unusable file. The fixture's tests first write or override the
 * workgroup file and then call CheckLogon, which reads the override. TearDown drops that override,
 * since it would otherwise reach the next test.
 */
#include "objects/workgroup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "objects/sha256.h"

namespace qvx::dao {
namespace {

TEST(WorkgroupTest, AccountLineHoldsSaltedHashNotPassword) {
    const std::string line = Workgroup::AccountLine("bob", "hunter2", "00ff");
    // The digest covers the salt followed directly by the password: "00ff" and "hunter2" are
    // hashed as "00ffhunter2".
    EXPECT_EQ(line, "bob:00ff:" + Sha256::HexDigest("00ffhunter2"));
    EXPECT_EQ(line.find("hunter2"), std::string::npos);
    const std::string salt = Workgroup::NewSalt();
    EXPECT_EQ(salt.size(), 32u);
    // Salts must differ, or equal passwords would give equal hashes.
    EXPECT_NE(salt, Workgroup::NewSalt());
}

TEST(WorkgroupTest, ParseSkipsCommentsAndRefusesMalformedLines) {
    // Blanks and the carriage return around a line must go: the hash has to be "h1", not "h1 \r".
    std::istringstream good("# accounts\n\n  bob:s1:h1 \r\nann:s2:h2\n");
    std::vector<Account> accounts;
    ASSERT_TRUE(Workgroup::Parse(good, &accounts).ok());
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_EQ(accounts[0].user, "bob");
    EXPECT_EQ(accounts[0].hash, "h1");
    EXPECT_EQ(accounts[1].salt, "s2");

    // In turn: a missing field, an empty user, a fourth field and an empty hash.
    for (const char* bad : {"bob:salt\n", ":s:h\n", "bob:s:h:extra\n", "bob:s:\n"}) {
        std::istringstream in(bad);
        const Status status = Workgroup::Parse(in, &accounts);
        EXPECT_EQ(status.number(), kErrWorkgroupFile) << bad;
    }
}

class WorkgroupFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ =
            std::filesystem::temp_directory_path() /
            ("qvx-workgroup-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override {
        Workgroup::ClearOverride();
        // Removing a path that does not exist is no error, so tests that write no file pass here
        // too.
        std::filesystem::remove(path_);
    }
    void Write(const std::string& content) {
        // The temporary stream closes at the end of this statement, so the content is on disk
        // before a logon reads it.
        std::ofstream(path_) << content;
        Workgroup::OverrideFile(path_.string());
    }
    std::filesystem::path path_;
};

TEST_F(WorkgroupFileTest, WithoutAFileOnlyAdminWithAnEmptyPasswordLogsOn) {
    Workgroup::OverrideFile(std::nullopt);
    EXPECT_TRUE(Workgroup::CheckLogon("Admin", "").ok());
    EXPECT_TRUE(Workgroup::CheckLogon("admin", "").ok());
    EXPECT_EQ(Workgroup::CheckLogon("Admin", "x").number(), kErrAccountRefused);
    EXPECT_EQ(Workgroup::CheckLogon("bob", "").number(), kErrAccountRefused);
}

TEST_F(WorkgroupFileTest, AccountsOfTheFileLogOnWithTheirPasswordsOnly) {
    // Stored as "Bob" and asked for as "bob": names ignore case, passwords do not.
    Write(Workgroup::AccountLine("Bob", "hunter2", "a1b2") + "\n");
    EXPECT_TRUE(Workgroup::CheckLogon("bob", "hunter2").ok());
    EXPECT_EQ(Workgroup::CheckLogon("bob", "Hunter2").number(), kErrAccountRefused);
    EXPECT_EQ(Workgroup::CheckLogon("bob", "").number(), kErrAccountRefused);
    EXPECT_EQ(Workgroup::CheckLogon("carol", "hunter2").number(), kErrAccountRefused);
    // Admin is not listed: its default logon still works.
    EXPECT_TRUE(Workgroup::CheckLogon("Admin", "").ok());
}

TEST_F(WorkgroupFileTest, ListingAdminTakesAwayItsEmptyPassword) {
    Write(Workgroup::AccountLine("Admin", "boss", "99") + "\n");
    EXPECT_EQ(Workgroup::CheckLogon("Admin", "").number(), kErrAccountRefused);
    EXPECT_TRUE(Workgroup::CheckLogon("ADMIN", "boss").ok());
}

TEST_F(WorkgroupFileTest, AnUnusableFileRefusesWith3028) {
    Write("bob-without-fields\n");
    EXPECT_EQ(Workgroup::CheckLogon("Admin", "").number(), kErrWorkgroupFile);
    // path_ is a regular file by now, so nothing can exist below it.
    Workgroup::OverrideFile((path_ / "missing").string());
    const Status missing = Workgroup::CheckLogon("Admin", "");
    EXPECT_EQ(missing.number(), kErrWorkgroupFile);
}

}  // namespace
}  // namespace qvx::dao
