// Where DB and TABLE send the driver and the engine: the native form, the attached forms a
// password or --connect choose, ODBC strings, and passwords that must not come from the
// command line or slip extra items into a connect string.
#include "table_target.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace qvx::host {
namespace {

CommandLine Line(const std::string& database, const std::string& table = "T") {
    CommandLine line;
    line.database = database;
    line.table = table;
    return line;
}

// Credentials are read from a file here, so the password takes a detour through one in /tmp. The
// process id in its name keeps test processes running at the same time from overwriting each
// other's file.
Credentials WithPassword(const std::string& password) {
    const std::string path = "/tmp/qvx-target-test-" + std::to_string(getpid());
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before ReadFile opens it.
    std::ofstream(path) << password << "\n";
    std::string error;
    std::optional<Credentials> credentials = Credentials::ReadFile(path, &error);
    std::remove(path.c_str());
    EXPECT_TRUE(credentials) << error;
    return std::move(*credentials);
}

// Each case fills exactly one of databasePath and qualifiedName. A plain .mdb path goes in
// databasePath; a password, a --connect type or an ODBC string moves everything into the "-->"
// form. So does the third path, 135 characters long (1 + 130 + 4), though it has no password.
TEST(TableTargetTest, DriverForms) {
    struct Case {
        CommandLine line;
        std::string password;
        std::string databasePath;
        std::string qualifiedName;
    };
    CommandLine paradox = Line("/data/px", "ORDERS");
    paradox.connect = "Paradox 4.X";
    const std::vector<Case> cases = {
        {Line("/db/a.mdb"), "", "/db/a.mdb", ""},
        {Line("/db/a.mdb"), "s;cret", "", "MS Access-->/db/a.mdb-->T"},
        {Line("/" + std::string(130, 'd') + ".mdb"), "", "",
         "MS Access-->/" + std::string(130, 'd') + ".mdb-->T"},
        {paradox, "", "", "Paradox 4.X-->/data/px-->ORDERS"},
        {Line("ODBC;DSN=sales;UID=ann", "Orders"), "", "", "ODBC;DSN=sales;UID=ann-->Orders"},
    };
    for (const Case& c : cases) {
        Credentials credentials = c.password.empty() ? Credentials() : WithPassword(c.password);
        TableLocation location;
        std::string table;
        std::string error;
        ASSERT_TRUE(DriverTarget(c.line, credentials, &location, &table, &error)) << error;
        EXPECT_EQ(std::string(location.databasePath), c.databasePath);
        EXPECT_EQ(std::string(location.qualifiedName), c.qualifiedName);
        // The table name also comes back by itself, even when qualifiedName already ends with it.
        EXPECT_EQ(table, c.line.table);
    }
}

// A bare semicolon would end the PWD item: "a;DATABASE=x" without braces would add a DATABASE item
// of its own. A password that starts with a brace is wrapped too, so "{x" becomes "{{x}", while
// "plain" stays bare. For ODBC the name is empty and the password is appended to the whole string.
TEST(TableTargetTest, EngineFormsCarryThePasswordInBracesWhenItCouldAddItems) {
    struct Case {
        CommandLine line;
        std::string password;
        std::string name;
        std::string connect;
    };
    CommandLine dbase = Line("/data/dbf");
    dbase.connect = "dBASE IV";
    const std::vector<Case> cases = {
        {Line("/db/a.mdb"), "", "/db/a.mdb", ""},
        {Line("/db/a.mdb"), "plain", "/db/a.mdb", ";PWD=plain"},
        {Line("/db/a.mdb"), "a;DATABASE=x", "/db/a.mdb", ";PWD={a;DATABASE=x}"},
        {Line("/db/a.mdb"), "{x", "/db/a.mdb", ";PWD={{x}"},
        {dbase, "", "/data/dbf", "dBASE IV"},
        {Line("ODBC;DSN=s"), "pw", "", "ODBC;DSN=s;PWD=pw"},
    };
    for (const Case& c : cases) {
        Credentials credentials = c.password.empty() ? Credentials() : WithPassword(c.password);
        std::string error;
        const std::optional<DatabaseTarget> target = EngineTarget(c.line, credentials, &error);
        ASSERT_TRUE(target) << error;
        EXPECT_EQ(target->name, c.name);
        EXPECT_EQ(target->connect, c.connect);
    }
}

TEST(TableTargetTest, PasswordsOnTheCommandLineAndUncarriableOnesAreRefused) {
    std::string error;
    TableLocation location;
    std::string table;
    // The key counts in any case and with spaces around it, and an empty value is still a password
    // item.
    for (const std::string& database :
         {std::string("ODBC;DSN=s;PWD=x"), std::string("ODBC;DSN=s; pwd =x"),
          std::string("ODBC;Pwd=")}) {
        EXPECT_FALSE(EngineTarget(Line(database), Credentials(), &error)) << database;
        EXPECT_FALSE(DriverTarget(Line(database), Credentials(), &location, &table, &error));
        EXPECT_NE(error.find("--password-file"), std::string::npos);
    }
    // The item can also arrive through --connect, with a harmless database path, and must be
    // refused there as well.
    CommandLine sneaky = Line("/data");
    sneaky.connect = "Paradox 4.X;PWD=x";
    EXPECT_FALSE(DriverTarget(sneaky, Credentials(), &location, &table, &error));
    // Only the key of an item matters: here PWD is the value of DSN, and "pwdx" that of UID.
    EXPECT_FALSE(HasPasswordItem("ODBC;DSN=PWD;UID=pwdx"));
    // The semicolon calls for braces, but the password's own closing brace would end the braced
    // value early, so no form can carry it.
    EXPECT_FALSE(EngineTarget(Line("/db/a.mdb"), WithPassword("a;b}"), &error));
}

TEST(TableTargetTest, TheSecondLineOfThePasswordFileIsTheLogonPassword) {
    const std::string path = "/tmp/qvx-target-test-lines-" + std::to_string(getpid());
    // The first line ends in CR LF and the second in LF alone; neither ending may become part of a
    // password.
    std::ofstream(path) << "database pw\r\nlogon pw\n";
    std::string error;
    std::optional<Credentials> credentials = Credentials::ReadFile(path, &error);
    std::remove(path.c_str());
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->password(), "database pw");
    EXPECT_EQ(credentials->logonPassword(), "logon pw");
    // A file that can't be opened gives no credentials and a message, not empty passwords.
    EXPECT_FALSE(Credentials::ReadFile("/nonexistent/qvx-password", &error));
    EXPECT_NE(error.find("cannot read"), std::string::npos);
}

}  // namespace
}  // namespace qvx::host
