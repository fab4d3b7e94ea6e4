// Workspace.OpenDatabase: which backend answers, the database password, Connect and Close.
#include <filesystem>
#include <fstream>

#include "testing/engine_fixture.h"

namespace qvx::enginetest {
namespace {

// Sets up four registrations that differ in how an open can match them: by name alone, by name and
// ISAM type, by DSN, and by name and Access type. The tests rely on these exact names and connect
// texts and add their own databases where they need a password or a second registration.
class OpenDatabaseTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        Register(MemoryDatabase("C:\\ANY").Table(MemoryTable("T").Field("A", dbLong)));
        Register(MemoryDatabase("C:\\DBF")
                     .ConnectType("dBASE IV")
                     .Table(MemoryTable("ORDERS").Field("A", dbLong)));
        // UID and DATABASE appear here so that a connect text containing them can be told from the
        // caller's when a test opens with the DSN and password alone.
        Register(MemoryDatabase("Sales").ConnectType("ODBC").ConnectText(
            "ODBC;DSN=Sales;UID=ann;DATABASE=acct"));
        Register(MemoryDatabase("C:\\acc.mdb").ConnectType("MS Access"));
    }
};

TEST_F(OpenDatabaseTest, TheConnectTypeChoosesTheBackend) {
    struct Case {
        const char* name;
        const char* connect;
        HRESULT expected;
    } cases[] = {
        // A database registered without a type answers every open of its name.
        {"C:\\ANY", "", S_OK},
        {"c:\\any", "MS Access;PWD=x", S_OK},
        {"C:\\ANY", "Paradox 4.X", S_OK},
        {"C:\\ANY", "ODBC;DSN=x", S_OK},
        // One with a type answers only that type, compared without regard to case.
        {"C:\\DBF", "dbase iv", S_OK},
        // Any other goes to the backend of its type: FoxPro's finds no folder of that name.
        {"C:\\DBF", "FoxPro 2.5", kDaoError(3044)},
        {"C:\\acc.mdb", ";PWD=", S_OK},
        {"C:\\acc.mdb", "MS Access", S_OK},
        {"C:\\acc.mdb", "Paradox 4.X", kDaoError(3044)},
        // An ODBC open has no name: its DSN finds the database.
        {"", "ODBC;DSN=sales;UID=ann;PWD=pw", S_OK},
        // Any other DSN goes to the ODBC backend, whose driver manager knows none (the test
        // points it at a folder without set-up files).
        {"", "ODBC;DSN=Other", kDaoError(3151)},
        // No Btrieve engine is installed; Paradox's finds no folder of that name.
        {"C:\\ELSEWHERE", "Btrieve", kDaoError(3170)},
        {"C:\\ELSEWHERE", "Paradox 4.X;PWD=x", kDaoError(3044)},
    };
    for (const Case& c : cases) {
        if (c.expected == S_OK) {
            EXPECT_TRUE(Open(c.name, c.connect)) << c.name << " " << c.connect;
        } else {
            EXPECT_EQ(OpenFails(c.name, c.connect), c.expected) << c.name << " " << c.connect;
        }
    }
}

TEST_F(OpenDatabaseTest, AccessNamesThatAreNoAccessFileAreToldApart) {
    // The process id in the folder's name keeps two runs at the same time from sharing, and
    // removing, one folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("qvx-open-database-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "plain.mdb";
    // The stream is a temporary, so the file is closed before the opens below. It has to exist
    // with content that is no database, or the last of them would end in the missing-file error.
    std::ofstream(file) << "not read";
    // Three failures must stay distinct: 3024 for a file that is absent, 3044 for a path that is
    // itself a folder, and 3343 for a file that exists but cannot be an Access database.
    EXPECT_EQ(OpenFails((folder / "missing.mdb").string(), ""), kDaoError(3024));
    EXPECT_EQ(OpenFails(folder.string(), ""), kDaoError(3044));
    EXPECT_EQ(OpenFails(file.string(), "MS Access"), kDaoError(3343));
    const std::vector<std::string> descriptions = ErrorDescriptions();
    // Three opens have failed, yet one description is expected: errors do not pile up from call to
    // call. The assertion also guards the index used next.
    ASSERT_EQ(descriptions.size(), 1u);
    EXPECT_NE(descriptions[0].find("Access"), std::string::npos) << descriptions[0];
    std::filesystem::remove_all(folder);
}

TEST_F(OpenDatabaseTest, DatabasePasswordMustMatchThePwdItem) {
    Register(MemoryDatabase("C:\\locked.mdb").Password("Open Sesame"));
    // The password is compared whole and with regard to case, unlike the connect type: no item, an
    // empty one, the wrong case and a mere beginning of the password all fail.
    for (const char* connect : {"", ";PWD=", ";PWD=open sesame", "MS Access;PWD=Open"}) {
        EXPECT_EQ(OpenFails("C:\\locked.mdb", connect), kDaoError(3031)) << connect;
        EXPECT_EQ(ErrorNumbers(), std::vector<long>{3031});
    }
    for (const std::string& description : ErrorDescriptions()) {
        // The registered password and the last one tried both contain "Open", so finding that word
        // would mean the message repeats one of them.
        EXPECT_EQ(description.find("Open"), std::string::npos) << description;
    }
    ComPtr<::Database> database = Open("C:\\locked.mdb", "MS Access;PWD=Open Sesame");
    ASSERT_TRUE(database);
    BSTR connect = nullptr;
    ASSERT_EQ(database->get_Connect(&connect), S_OK);
    EXPECT_EQ(Take(connect), "MS Access");
}

TEST_F(OpenDatabaseTest, ConnectIsWhatTheDatabaseWasOpenedWithLessItsPassword) {
    // This database was registered without a password, so the PWD item must go from the connect
    // text even where nothing checked it.
    ComPtr<::Database> isam = Open("C:\\ANY", "Paradox 4.X;PWD=tablepw");
    BSTR text = nullptr;
    ASSERT_EQ(isam->get_Connect(&text), S_OK);
    EXPECT_EQ(Take(text), "Paradox 4.X");
    ASSERT_EQ(isam->get_Name(&text), S_OK);
    EXPECT_EQ(Take(text), "C:\\ANY");
    // A database can say what it actually connected with (an ODBC source completes it).
    ComPtr<::Database> odbc = Open("", "ODBC;DSN=Sales;PWD=pw");
    ASSERT_EQ(odbc->get_Connect(&text), S_OK);
    EXPECT_EQ(Take(text), "ODBC;DSN=Sales;UID=ann;DATABASE=acct");
}

TEST_F(OpenDatabaseTest, ArgumentsMayBeLeftOutOrGivenByOtherTypes) {
    ComPtr<Workspace> workspace = DefaultWorkspace();
    Text name("C:\\ANY");
    ComPtr<::Database> database;
    EXPECT_EQ(workspace->OpenDatabase(name.get(), Var::Omitted(), Var::Omitted(), Var::Omitted(),
                                      database.Put()),
              S_OK);
    // The second and third arguments are also accepted as integers of two and four bytes.
    EXPECT_EQ(
        workspace->OpenDatabase(name.get(), Var::I2(0), Var::I4(1), Var::Omitted(), database.Put()),
        S_OK);
    // A connect argument that cannot be text cannot choose a backend.
    VARIANT object;
    VariantInit(&object);
    object.vt = VT_UNKNOWN;
    object.punkVal = engine_.Get();  // borrowed: the callee does not own by-value arguments
    EXPECT_EQ(
        workspace->OpenDatabase(name.get(), Var::Omitted(), Var::Omitted(), object, database.Put()),
        kDaoError(3001));
    // The variable held the database of the preceding open, so an empty one shows that a failed
    // call leaves no earlier pointer behind.
    EXPECT_FALSE(database);
    EXPECT_EQ(workspace->OpenDatabase(name.get(), Var::Omitted(), Var::Omitted(), Var::Omitted(),
                                      nullptr),
              E_POINTER);
}

TEST_F(OpenDatabaseTest, ClosedDatabaseAnswers3420AndWorkspaceCloseClosesItsDatabases) {
    ComPtr<::Database> database = Open("C:\\ANY");
    // Fetched while the database is open, to show below that an object already handed out stops
    // answering once its database closes.
    ComPtr<TableDef> tableDef = TableDefNamed(database.Get(), "T");
    ASSERT_EQ(database->Close(), S_OK);
    ComPtr<TableDefs> tableDefs;
    EXPECT_EQ(database->get_TableDefs(tableDefs.Put()), kDaoError(3420));
    BSTR name = nullptr;
    EXPECT_EQ(tableDef->get_Name(&name), kDaoError(3420));
    EXPECT_EQ(database->Close(), kDaoError(3420));

    ComPtr<Workspace> workspace = DefaultWorkspace();
    Text path("C:\\ANY");
    ComPtr<::Database> second;
    ASSERT_EQ(workspace->OpenDatabase(path.get(), Var::Omitted(), Var::Omitted(), Var::Omitted(),
                                      second.Put()),
              S_OK);
    // The second database is not closed by the test itself, so the 3420 that follows can only come
    // from the workspace closing it.
    ASSERT_EQ(workspace->Close(), S_OK);
    EXPECT_EQ(second->get_Name(&name), kDaoError(3420));
}

TEST_F(OpenDatabaseTest, ReRegisteringADatabaseLeavesOpenOnesWhole) {
    ComPtr<::Database> database = Open("C:\\ANY");
    Register(MemoryDatabase("C:\\ANY"));
    ComPtr<TableDef> tableDef = TableDefNamed(database.Get(), "T");
    EXPECT_TRUE(tableDef);
    ComPtr<::Database> reopened = Open("C:\\ANY");
    ComPtr<TableDefs> tableDefs;
    ASSERT_EQ(reopened->get_TableDefs(tableDefs.Put()), S_OK);
    short count = -1;
    ASSERT_EQ(tableDefs->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0);
    UnregisterDatabase("C:\\ANY");
    EXPECT_EQ(OpenFails("C:\\ANY", "Paradox 4.X"), kDaoError(3044));
}

}  // namespace
}  // namespace qvx::enginetest
