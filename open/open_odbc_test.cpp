// The open of ODBC names over real data sources, through the engine's ODBC backend: the name
// forms (DSN, UID, DATABASE and other items, DRIVER instead of a DSN), the name rewritten with
// what the engine connected with (and that name opening again), and the table-password prompt
// answered wrong and then right for a PostgreSQL server that checks passwords.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "odbc/testing/odbc_test_source.h"
#include "open/data_file.h"
#include "open/open_data_file.h"
#include "open/open_fixture.h"

namespace {

using qvx::odbctest::ExecuteOnSource;
using qvx::odbctest::OdbcSetup;
using qvx::odbctest::PostgresServer;
using qvx::odbctest::SqliteDriverPath;

// Gives each test a new Orders table behind the DSN Sales and at most one open DataFile. Open
// closes the previous DataFile before it makes the next, and TearDown closes the last.
class OpenOdbcTest : public opentest::OpenTest {
  protected:
    void SetUp() override {
        // Tested before the base SetUp, so a skip here leaves no engine session open.
        if (SqliteDriverPath().empty()) {
            GTEST_SKIP() << "the SQLite ODBC driver (libsqliteodbc:i386) is not installed";
        }
        OpenTest::SetUp();
        file_ = OdbcSetup::Shared().SalesFile().string();
        // The source's file outlasts a test; with the old one still there, CREATE TABLE would meet
        // the Orders table of the test before.
        std::filesystem::remove(file_);
        ASSERT_EQ(ExecuteOnSource("DSN=Sales", {"CREATE TABLE Orders(Id INTEGER, Item TEXT)",
                                                "INSERT INTO Orders VALUES(1, 'pen')"}),
                  "");
    }
    void TearDown() override {
        if (IsSkipped()) {
            return;
        }
        // Must come before the base TearDown, which counts driver-heap blocks and live engine
        // objects: an open DataFile holds both. After a failed open the slot is null, which is
        // accepted.
        CloseDataFileSlot(&dataFile_);
        OpenTest::TearDown();
    }

    // OpenDataFileIfRecognized with a TableLocation of `name`; the location stays for a look.
    ResultCode Open(const std::string& name, uint16_t noPrompt, const char* password = "") {
        // Besides releasing the previous DataFile this nulls the slot, whose value on entry is
        // read as options: null does not ask for dates as text.
        CloseDataFileSlot(&dataFile_);
        // Built anew for each call, because a successful ODBC open rewrites qualifiedName in
        // place.
        location_ = opentest::Location("", name.c_str());
        uint16_t recognized = 0;
        int32_t reserved = 0;
        // Emptied so that whatever a test finds here was written by this open.
        errorText_[0] = '\0';
        return OpenDataFileIfRecognized("the table", &recognized, &dataFile_, &reserved,
                                        noPrompt, &location_, nullptr, nullptr, password,
                                        errorText_);
    }

    std::string file_;
    TableLocation location_{};
    DataFile* dataFile_ = nullptr;
};

TEST_F(OpenOdbcTest, NameFormsOpenAndAreRewrittenWithWhatTheEngineConnectedWith) {
    struct Case {
        std::string name;
        std::string rewritten;  // the SQLite driver gives no UID back
    };
    // The rewritten name starts with DSN and UID, present even when they have no value, then
    // carries the other items and DATABASE. PWD is dropped, and the table name keeps the host's
    // spelling: "orders" stays "orders".
    const Case cases[] = {
        {"ODBC;DSN=Sales-->Orders", "ODBC;DSN=Sales;UID=;DATABASE=" + file_ + "-->Orders"},
        {"ODBC;DSN=Sales;UID=ann;DATABASE=" + file_ + "-->orders",
         "ODBC;DSN=Sales;UID=;DATABASE=" + file_ + "-->orders"},
        {"ODBC;APP=Rep;DSN=Sales;UID=ann;PWD=not shown-->Orders",
         "ODBC;DSN=Sales;UID=;APP=Rep;DATABASE=" + file_ + "-->Orders"},
        {"ODBC;DRIVER=SQLite3;DATABASE=" + file_ + "-->Orders",
         "ODBC;DSN=;UID=;DRIVER=SQLite3;DATABASE=" + file_ + "-->Orders"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both modes must give the same result. With noPrompt 0, success alone could also mean
        // "not recognized", so the DataFile is checked too.
        for (uint16_t noPrompt : {0, 1}) {
            ASSERT_EQ(Open(c.name, noPrompt), kResultSuccess) << errorText_;
            ASSERT_NE(dataFile_, nullptr);
            EXPECT_EQ(dataFile_->isOdbc, 1);
            EXPECT_STREQ(location_.qualifiedName, c.rewritten.c_str());
        }
        // The rewritten name opens the same table again.
        ASSERT_EQ(Open(c.rewritten, 1), kResultSuccess) << errorText_;
        // Rewriting a rewritten name changes nothing, so a host can store it and open it
        // repeatedly.
        EXPECT_STREQ(location_.qualifiedName, c.rewritten.c_str());
    }
}

TEST_F(OpenOdbcTest, NamesThatOpenNothingSayWhy) {
    struct Case {
        const char* name;
        ResultCode result;
        const char* errorTextHolds;
    };
    // In turn: a source without that table, a name without the "-->" part that names one, and a
    // DSN that does not exist. The last carries a password to show that the error text names the
    // source but not the password.
    const Case cases[] = {
        {"ODBC;DSN=Sales-->Missing", kResultNoSuchTable, ""},
        {"ODBC;DSN=Sales", kResultMalformedArgument, ""},
        {"ODBC;DSN=Nowhere;PWD=hush-->Orders", kResultEngineFailure, "Nowhere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Open(c.name, 1), c.result);
        EXPECT_EQ(dataFile_, nullptr);
        EXPECT_NE(std::strstr(errorText_, c.errorTextHolds), nullptr) << errorText_;
        EXPECT_EQ(std::strstr(errorText_, "hush"), nullptr) << errorText_;
        // With prompting allowed such a table is only not recognized.
        EXPECT_EQ(Open(c.name, 0), kResultSuccess);
        // Tells this success from a real open, which would have left a DataFile.
        EXPECT_EQ(dataFile_, nullptr);
    }
}

// Runs the same Open against a server that checks passwords, one server shared by the whole suite.
class OpenPostgresTest : public OpenOdbcTest {
  protected:
    static void SetUpTestSuite() {
        // Without the SQLite driver the base SetUp skips every test, so no server is started and
        // server_ stays null.
        if (!SqliteDriverPath().empty()) {
            server_ = new PostgresServer("pg-right");
        }
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        OpenOdbcTest::SetUp();
        // GTEST_SKIP returns only from the base SetUp, so the skip has to be asked for here; going
        // on could dereference a null server_.
        if (IsSkipped()) {
            return;
        }
        if (!server_->Started()) {
            GTEST_SKIP() << "no PostgreSQL server for this test: " << server_->Problem();
        }
        // The server outlives each test, hence the DROP before the CREATE.
        ASSERT_EQ(ExecuteOnSource("DSN=Pg;UID=qvx;PWD=pg-right",
                                  {"DROP TABLE IF EXISTS orders",
                                   "CREATE TABLE orders(id integer)",
                                   "INSERT INTO orders VALUES(7)"}),
                  "");
    }

    static PostgresServer* server_;
};

PostgresServer* OpenPostgresTest::server_ = nullptr;

TEST_F(OpenPostgresTest, ARefusedLogonIsAskedForUntilTheRightPasswordOpens) {
    const std::string name = "ODBC;DSN=Pg;UID=qvx-->orders";
    // One line answers one dialog: the wrong password is refused, the prompt returns, and the
    // second line opens the table.
    Script(
        "TABLE_PASSWORD_DLG 3100=pg-wrong press=1\n"
        "TABLE_PASSWORD_DLG 3100=pg-right press=1\n");
    ASSERT_EQ(Open(name, 0), kResultSuccess) << errorText_;
    ASSERT_NE(dataFile_, nullptr);
    // Exactly two: the refusal caused one more prompt, and the accepted password none.
    EXPECT_EQ(Count(DialogRecord(), "TABLE_PASSWORD_DLG"), 2u) << DialogRecord();
    const std::string rewritten = location_.qualifiedName;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the items after UID are left open.
    EXPECT_EQ(rewritten.rfind("ODBC;DSN=Pg;UID=qvx;", 0), 0u) << rewritten << " / " << DialogRecord();
    EXPECT_EQ(rewritten.find("pg-right"), std::string::npos) << rewritten;
    EXPECT_EQ(rewritten.find("PWD"), std::string::npos) << rewritten;

    // Cancelled: 6. Without prompts the refusal comes back as it is, and a given password opens.
    Script("TABLE_PASSWORD_DLG press=2\n");
    EXPECT_EQ(Open(name, 0), kResultCancelled);
    // With noPrompt set, the refusal is returned as 10 instead of leading to a dialog.
    EXPECT_EQ(Open(name, 1, "pg-wrong"), kResultTablePassword);
    EXPECT_EQ(Open(name, 1, "pg-right"), kResultSuccess) << errorText_;
    EXPECT_EQ(std::strstr(errorText_, "pg-wrong"), nullptr) << errorText_;
}

}  // namespace
