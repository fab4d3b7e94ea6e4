// Opening the database behind a name and finding the table in it, over memory databases of the
// engine's test build (which answer for any connect type), and the two open strategies.
#include "open/open_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "open/open_fixture.h"
#include "open/table_names.h"

namespace {

namespace et = opentest::et;
using et::MemoryDatabase;
using et::MemoryTable;

using opentest::Location;

// The primary index matters to the FoxPro test: a FoxPro table with an index keeps its FoxPro
// open, while one without is opened again as dBASE IV.
MemoryTable Orders() {
    return MemoryTable("ORDERS")
        .Field("Id", dbLong)
        .Index("PrimaryKey", {{"Id"}}, {.unique = true, .primary = true})
        .Row({1});
}

// Tests share one workspace and one DataFile slot. A test that opens several tables in turn closes
// the slot between opens, because the next successful open writes into the same slot.
class OpenTableTest : public opentest::OpenTest {
  protected:
    void SetUp() override {
        OpenTest::SetUp();
        workspace_ = DefaultWorkspace();
        // A fatal failure here makes GoogleTest skip the test body, so the tests can use
        // workspace_.Get() without checking it. TearDown still runs in that case.
        ASSERT_TRUE(workspace_);
    }
    void TearDown() override {
        // Closes whatever the test left open before the workspace reference is dropped and the
        // base fixture tears down. The slot may be null here, as it is after a refused open.
        CloseDataFileSlot(&dataFile_);
        workspace_.Reset();
        OpenTest::TearDown();
    }

    // The connect string the DataFile's database was opened with, as the engine reports it.
    std::string ConnectOf(DataFile* dataFile) {
        // The engine hands over a BSTR that the caller must free. Its contents are read as
        // single-byte text, hence the cast, and a null BSTR counts as the empty string.
        BSTR connect = nullptr;
        EXPECT_EQ(dataFile->database->get_Connect(&connect), S_OK);
        std::string text = connect != nullptr ? reinterpret_cast<const char*>(connect) : "";
        SysFreeString(connect);
        return text;
    }

    // OpenTableDatabase then FindTableSource, as the password strategy runs them once.
    ResultCode OpenAndFind(TableLocation* location, const char* lookupName,
                           const char* password = "", bool noPrompt = true,
                           const char* btrieve = nullptr) {
        // Both are owned here for the length of the call. `alternative` is the table name the open
        // took from the location, if it supplies one; FindTableSource borrows it, so it has to
        // outlive that call.
        ComPtr<Database> database;
        DriverHeapPtr<char> alternative;
        const ResultCode opened = OpenTableDatabase(workspace_.Get(), location, btrieve, noPrompt,
                                                    password, &database, &alternative, errorText_);
        // A refused open must leave both outputs empty, so that a caller that goes on to prompt
        // and retry holds nothing from the failed attempt.
        if (opened != kResultSuccess) {
            EXPECT_FALSE(database);
            EXPECT_FALSE(alternative);
            return opened;
        }
        OpenWorkspace workspace(workspace_.Get(), true);
        return FindTableSource(workspace, database, lookupName, alternative.get(), &dataFile_, 0,
                               false, errorText_);
    }

    ComPtr<Workspace> workspace_;
    // Null while nothing is open. OpenAndFind and the strategies fill it on success, and
    // CloseDataFileSlot takes its address so that it can be closed again in TearDown.
    DataFile* dataFile_ = nullptr;
};

TEST_F(OpenTableTest, NativeTablesAndQueriesAreFoundWithoutRegardToCase) {
    Register(MemoryDatabase("/db/sales.mdb")
                 .Table(MemoryTable("Orders").Field("Id", dbLong))
                 .Table(MemoryTable("Customers").Field("Id", dbLong))
                 .Query(MemoryTable("Orders").Field("Id", dbLong), "SELECT 1")
                 .Query(MemoryTable("Recent Orders").Field("Id", dbLong), "SELECT 2"));
    TableLocation location = Location("/db/sales.mdb", "");
    struct Case {
        const char* lookup;
        ResultCode result;
        uint16_t isTableDef;
    };
    const Case cases[] = {
        {"orders", kResultSuccess, 1},  // a table takes precedence over a query
        {"CUSTOMERS", kResultSuccess, 1},
        {"recent orders", kResultSuccess, 0},  // a saved query when no table has the name
        {"Nothing", kResultNoSuchTable, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lookup);
        // The counters run across the whole process, so they start from zero for each lookup;
        // otherwise the calls of the previous case would be added to this one.
        et::ResetCallCounts();
        ASSERT_EQ(OpenAndFind(&location, c.lookup), c.result);
        if (c.result == kResultSuccess) {
            // The name kept is the one asked for, not the engine's spelling: looking up "orders"
            // finds the table registered as "Orders" and leaves "orders" in tableName.
            EXPECT_STREQ(dataFile_->tableName, c.lookup);
            EXPECT_EQ(dataFile_->source->isTableDef, c.isTableDef);
            EXPECT_EQ(ConnectOf(dataFile_), "");
            EXPECT_EQ(et::CallCount("Fields.get_Count"), 0) << "a native table's are not counted";
        }
        // Both counts are read before the slot is closed at the end of the pass, so closing the
        // found query cannot change them.
        const long items = et::CallCount("QueryDefs.get_Item");
        const long closed = et::CallCount("QueryDef.Close");
        if (c.result == kResultSuccess && c.isTableDef == 1) {
            EXPECT_EQ(items, 0) << "queries are searched only when no table matches";
        } else {
            // Queries fetched minus queries closed is the number still held. If "recent orders"
            // fetches both queries and closes the one named Orders, that is 2 - 1 = 1, the match
            // the DataFile keeps; for "Nothing" no fetched query may remain, so the difference is
            // 0.
            EXPECT_EQ(items - closed, c.result == kResultSuccess ? 1 : 0)
                << "every query that did not match is closed";
        }
        CloseDataFileSlot(&dataFile_);
    }
}

TEST_F(OpenTableTest, AttachedIsamNamesOpenTheirDirectoryWithTheirConnectType) {
    Register(MemoryDatabase("C:\\DATA").ConnectType("Paradox 4.X").Table(Orders()));
    // With databasePath empty, the directory can only come from the middle part of the qualified
    // name. The table likewise comes from the last part, which is why the lookup name passed below
    // matches nothing and the open still succeeds.
    TableLocation location = Location("", "Paradox 4.X-->C:\\DATA-->ORDERS");
    ASSERT_EQ(OpenAndFind(&location, "local name not used"), kResultSuccess);
    EXPECT_STREQ(dataFile_->tableName, "ORDERS");
    EXPECT_EQ(ConnectOf(dataFile_), "Paradox 4.X");
    EXPECT_STREQ(location.qualifiedName, "Paradox 4.X-->C:\\DATA-->ORDERS");  // not rewritten
}

TEST_F(OpenTableTest, NamesLackingASeparatorOrTooLongAreRefused) {
    // With these 240 characters, the first long name below is 11 + 3 + 1 + 240 + 3 + 6 = 264
    // characters, and the second is 274 and needs no password to be refused.
    const std::string longDirectory(240, 'd');
    struct Case {
        std::string qualifiedName;
        std::string password;
    };
    const Case cases[] = {
        {"Paradox 4.X-->C:\\DATA", ""},
        {"Paradox 4.X", ""},
        {"ODBC;DSN=Sales", ""},
        // 255 characters fit, but not once the password is appended.
        {"Paradox 4.X-->/" + longDirectory + "-->ORDERS", "pw"},
        {"Paradox 4.X-->/" + longDirectory + "-->ORDERS" + std::string(10, 'x'), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.qualifiedName);
        TableLocation location = Location("", c.qualifiedName.c_str());
        et::ResetCallCounts();
        EXPECT_EQ(OpenAndFind(&location, "ORDERS", c.password.c_str()), kResultMalformedArgument);
        // The name is judged before the engine is involved: a malformed one must not lead to an
        // attempt to open some other database.
        EXPECT_EQ(et::CallCount("Workspace.OpenDatabase"), 0);
    }
    // A host record whose texts are not terminated within their fields.
    TableLocation unterminated = Location("", "");
    // Fills the field to its last byte, so no terminator is left inside it. The text has no "ODBC"
    // in it, so it is taken for the attached ISAM form.
    std::memset(unterminated.qualifiedName, 'q', sizeof unterminated.qualifiedName);
    EXPECT_EQ(OpenAndFind(&unterminated, "ORDERS"), kResultMalformedArgument);
    std::memset(unterminated.databasePath, 'd', sizeof unterminated.databasePath);
    // An empty qualified name selects the native form, so this call gets as far as reading
    // databasePath, which is now the unterminated text.
    unterminated.qualifiedName[0] = '\0';
    EXPECT_EQ(OpenAndFind(&unterminated, "ORDERS"), kResultMalformedArgument);
}

TEST_F(OpenTableTest, ThePasswordGoesToTheIsamAsOneItem) {
    Register(MemoryDatabase("/data")
                 .ConnectType("dBASE IV")
                 .Table(MemoryTable("T").Field("Id", dbLong).RefusePassword(3031, "a;DBS=x")));
    // The password contains a semicolon, the character that separates connect string items. Joined
    // in as it stands, it would reach the table as "a" followed by a DBS item; the second open
    // shows that "a" alone is refused.
    TableLocation location = Location("", "dBASE IV-->/data-->T");
    EXPECT_EQ(OpenAndFind(&location, "T", "a;DBS=x"), kResultSuccess);
    CloseDataFileSlot(&dataFile_);
    EXPECT_EQ(OpenAndFind(&location, "T", "a"), kResultTablePassword);
    // Without a password of the caller's, the one typed at the last prompt.
    CopyText(RememberedTablePassword(), "a;DBS=x");
    EXPECT_EQ(OpenAndFind(&location, "T", ""), kResultSuccess);
}

TEST_F(OpenTableTest, RefusedTablePasswordsAre10AndOtherFailures1) {
    struct Case {
        int refusal;
        ResultCode result;
    };
    const Case cases[] = {
        {3031, kResultTablePassword},
        {3161, kResultTablePassword},
        {3244, kResultTablePassword},
        {3043, kResultEngineFailure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal);
        // Registers "/p" again on each pass; the latest registration has to replace the earlier
        // one, or the refusal code under test would still be that of the first case.
        Register(MemoryDatabase("/p").Table(
            MemoryTable("T").Field("Id", dbLong).RefusePassword(c.refusal, "right")));
        TableLocation location = Location("", "Paradox 4.X-->/p-->T");
        // A marker that shows whether the text was written. A password refusal leaves it alone,
        // since the caller may still prompt and succeed; another engine failure replaces it.
        std::strcpy(errorText_, "untouched");
        EXPECT_EQ(OpenAndFind(&location, "T", "wrong"), c.result);
        if (c.result == kResultTablePassword) {
            EXPECT_STREQ(errorText_, "untouched");
        } else {
            EXPECT_STRNE(errorText_, "untouched");
        }
        EXPECT_EQ(OpenAndFind(&location, "T", "right"), kResultSuccess);
        CloseDataFileSlot(&dataFile_);
    }
}

TEST_F(OpenTableTest, OdbcNamesGetThePasswordOnlyWhenNoPromptAndAreRewrittenAfterTheOpen) {
    // This table accepts an empty password but refuses an absent one, which is how the test tells
    // a connect string ending in ";PWD=" from one with no PWD item.
    Register(MemoryDatabase("Sales")
                 .ConnectText("ODBC;DSN=Sales;UID=ann;DATABASE=acct")
                 .Table(MemoryTable("Orders").Field("Id", dbLong).RefusePassword(3031, "")));
    const char* const name = "ODBC;DSN=Sales;UID=bob;PWD=old;APP=Rep-->Orders";
    // How the rewritten name comes about: UID=bob gives way to the UID=ann the engine reports,
    // PWD=old is dropped, APP=Rep is kept because the engine says nothing of it, and DATABASE=acct
    // is added at the end.
    const char* const rewritten = "ODBC;DSN=Sales;UID=ann;APP=Rep;DATABASE=acct-->Orders";

    // noPrompt: ";PWD=" and the password given, even an empty one.
    TableLocation location = Location("", name);
    EXPECT_EQ(OpenAndFind(&location, "Orders", "", true), kResultTablePassword)
        << "the table sees PWD=old, the first PWD item";
    // The name is put back because the open before has rewritten it, even though the table then
    // refused. This time it has no PWD item, so the empty one added by the driver is the first the
    // table sees.
    std::strcpy(location.qualifiedName, "ODBC;DSN=Sales;UID=bob;APP=Rep-->Orders");
    ASSERT_EQ(OpenAndFind(&location, "Orders", "", true), kResultSuccess);
    EXPECT_STREQ(dataFile_->tableName, "Orders");
    EXPECT_STREQ(location.qualifiedName, rewritten);
    CloseDataFileSlot(&dataFile_);

    // Prompting allowed: no PWD item, so the table refuses.
    std::strcpy(location.qualifiedName, "ODBC;DSN=Sales;UID=bob;APP=Rep-->Orders");
    EXPECT_EQ(OpenAndFind(&location, "Orders", "", false), kResultTablePassword);
    EXPECT_STREQ(location.qualifiedName, rewritten) << "rewritten once the database is open";
}

TEST_F(OpenTableTest, TheRewrittenOdbcNameCarriesNoPassword) {
    // The engine's Connect text never holds PWD; what it reports is what the name gets.
    Register(MemoryDatabase("Sales").Table(MemoryTable("Orders").Field("Id", dbLong)));
    TableLocation location = Location("", "ODBC;DSN=Sales;UID=bob;PWD=secret-->Orders");
    ASSERT_EQ(OpenAndFind(&location, "Orders", "", false), kResultSuccess);
    EXPECT_STREQ(location.qualifiedName, "ODBC;DSN=Sales;UID=bob;DATABASE=-->Orders");
}

TEST_F(OpenTableTest, BtrieveOpensTheDictionaryAndLooksUpTheFileName) {
    Register(MemoryDatabase("/bt/FILE.DDF")
                 .ConnectType("Btrieve")
                 .Table(MemoryTable("orders.btr").Field("Id", dbLong)));
    ComPtr<Database> database;
    DriverHeapPtr<char> alternative;
    WorkingText password;
    OpenWorkspace workspace(workspace_.Get(), true);
    uint16_t recognized = 0;
    // There is no TableLocation here: the dictionary path takes its place. The lookup name is a
    // full path, of which only the file name ORDERS.BTR is used; it matches "orders.btr" without
    // regard to case and keeps the path's spelling in tableName.
    ASSERT_EQ(OpenWithTablePassword(workspace, nullptr, "/bt/FILE.DDF", "/bt/data/ORDERS.BTR",
                                    "/bt/data/ORDERS.BTR", true, &password, &recognized, &dataFile_,
                                    errorText_),
              kResultSuccess);
    EXPECT_EQ(recognized, 1);
    EXPECT_STREQ(dataFile_->tableName, "ORDERS.BTR");
    EXPECT_EQ(ConnectOf(dataFile_), "Btrieve");
}

TEST_F(OpenTableTest, FoxProTablesWithoutIndexesOpenAsDBase) {
    Register(MemoryDatabase("/data")
                 .ConnectType("FoxPro 2.5")
                 .Table(MemoryTable("ORDERS").Field("Id", dbLong)));
    // The same directory is registered under two connect types, so the type in the connect string
    // decides which of the two databases answers, and ConnectOf shows which one was kept.
    Register(MemoryDatabase("/data")
                 .ConnectType("dBASE IV")
                 .Table(MemoryTable("ORDERS").Field("Id", dbLong)));
    TableLocation location = Location("/data", "FoxPro 2.5-->/data-->ORDERS");
    OpenWorkspace workspace(workspace_.Get(), true);
    uint16_t recognized = 0;
    ASSERT_EQ(OpenFoxProOrDBase(workspace, &location, "ORDERS", true, "", &recognized, &dataFile_,
                                errorText_),
              kResultSuccess);
    EXPECT_EQ(recognized, 1);
    EXPECT_EQ(ConnectOf(dataFile_), "dBASE IV");
    // The location has to follow the database that was kept, so that a later open by this name
    // goes straight to dBASE IV.
    EXPECT_STREQ(location.qualifiedName, "dBASE IV-->/data-->ORDERS");
    CloseDataFileSlot(&dataFile_);

    // With an index, the FoxPro open stands.
    Register(MemoryDatabase("/data").ConnectType("FoxPro 2.5").Table(Orders()));
    // The fallback above left "dBASE IV" in the name, so the FoxPro name is restored before the
    // next attempt. The new registration replaces the FoxPro one; the dBASE IV one is still there
    // and must not be chosen.
    std::strcpy(location.qualifiedName, "FoxPro 2.5-->/data-->ORDERS");
    ASSERT_EQ(OpenFoxProOrDBase(workspace, &location, "ORDERS", true, "", &recognized, &dataFile_,
                                errorText_),
              kResultSuccess);
    EXPECT_EQ(ConnectOf(dataFile_), "FoxPro 2.5");
    CloseDataFileSlot(&dataFile_);

    // Neither: the dBASE IV attempt's result.
    et::UnregisterDatabase("/data");
    // 7 is a value the function would not write itself, so finding it unchanged afterwards proves
    // that a failed open leaves `recognized` alone.
    recognized = 7;
    std::strcpy(location.qualifiedName, "FoxPro 2.5-->/data-->ORDERS");
    EXPECT_EQ(OpenFoxProOrDBase(workspace, &location, "ORDERS", true, "", &recognized, &dataFile_,
                                errorText_),
              kResultEngineFailure);
    EXPECT_EQ(recognized, 7);
    EXPECT_EQ(dataFile_, nullptr);
}

TEST_F(OpenTableTest, ARefusedTablePasswordIsAskedForUntilItIsRightOrCancelled) {
    Register(MemoryDatabase("/p")
                 .ConnectType("Paradox 4.X")
                 .Table(MemoryTable("T").Field("Id", dbLong).RefusePassword(3031, "right")));
    TableLocation location = Location("", "Paradox 4.X-->/p-->T");
    OpenWorkspace workspace(workspace_.Get(), true);
    uint16_t recognized = 0;

    // press=1 is OK and press=2, used further down, is Cancel. The open takes three attempts:
    // "first" is refused and prompts, "wrong" is refused and prompts again, and "right" opens the
    // table, so two dialogs are recorded.
    Script(
        "TABLE_PASSWORD_DLG 3100=wrong press=1\n"
        "TABLE_PASSWORD_DLG 3100=right press=1\n");
    WorkingText password;
    ASSERT_TRUE(password.Assign("first"));
    ASSERT_EQ(OpenWithTablePassword(workspace, &location, nullptr, "the host's name", "T", false,
                                    &password, &recognized, &dataFile_, errorText_),
              kResultSuccess);
    EXPECT_EQ(recognized, 1);
    // The password is passed in and out: the caller gets back the one that worked, not the "first"
    // it supplied.
    EXPECT_STREQ(password.c_str(), "right");
    EXPECT_STREQ(RememberedTablePassword(), "right");
    const std::string record = DialogRecord();
    EXPECT_EQ(Count(record, "TABLE_PASSWORD_DLG"), 2u) << record;
    // The prompt shows the name the host uses for the table, not the lookup name "T", since that
    // is the name the person knows.
    EXPECT_EQ(Count(record, "3102=\"the host's name\""), 2u) << record;
    EXPECT_EQ(record.find("right"), std::string::npos) << "a password field is never recorded";
    CloseDataFileSlot(&dataFile_);

    // Cancel: 6, and the remembered password stays what it was.
    Script("TABLE_PASSWORD_DLG 3100=typed press=2\n");
    // The successful open above left "right" here. Clearing it lets the check below prove that
    // "typed" was not stored: the dialog procedure reads its fields on OK but not on Cancel.
    CopyText(RememberedTablePassword(), "");
    ASSERT_TRUE(password.Assign("wrong"));
    recognized = 0;
    EXPECT_EQ(OpenWithTablePassword(workspace, &location, nullptr, "T", "T", false, &password,
                                    &recognized, &dataFile_, errorText_),
              kResultCancelled);
    EXPECT_EQ(recognized, 0);
    EXPECT_EQ(dataFile_, nullptr);
    EXPECT_STREQ(RememberedTablePassword(), "");

    // noPrompt: the refusal comes back at once.
    Script("");
    EXPECT_EQ(OpenWithTablePassword(workspace, &location, nullptr, "T", "T", true, &password,
                                    &recognized, &dataFile_, errorText_),
              kResultTablePassword);
    // An empty record proves that no dialog was shown at all, not merely that one was cancelled.
    EXPECT_EQ(DialogRecord(), "");
}

TEST_F(OpenTableTest, AnOdbcSourceThatRefusesTheLogonIsAskedAgainWithWhatWasTyped) {
    Register(MemoryDatabase("Sales")
                 .ConnectText("ODBC;DSN=Sales;UID=ann")
                 .Table(MemoryTable("Orders").Field("Id", dbLong).RefusePassword(3031, "right")));
    TableLocation location = Location("", "ODBC;DSN=Sales;UID=ann-->Orders");
    OpenWorkspace workspace(workspace_.Get(), true);
    uint16_t recognized = 0;
    // The source refuses the logon itself first (3029 from OpenDatabase), then the table the
    // wrong password: each refusal is a prompt, and what was typed goes with the next attempt.
    ASSERT_TRUE(et::FailCall("Workspace.OpenDatabase", et::Fault::Engine(3029)));
    // The injected failure applies to one OpenDatabase call. The first attempt ends there and
    // prompts, the second takes "wrong" as far as the table and prompts, and the third opens with
    // "right".
    Script(
        "TABLE_PASSWORD_DLG 3100=wrong press=1\n"
        "TABLE_PASSWORD_DLG 3100=right press=1\n");
    WorkingText password;
    ASSERT_EQ(OpenWithTablePassword(workspace, &location, nullptr, "Orders", "Orders", false,
                                    &password, &recognized, &dataFile_, errorText_),
              kResultSuccess);
    EXPECT_EQ(recognized, 1);
    EXPECT_EQ(Count(DialogRecord(), "TABLE_PASSWORD_DLG"), 2u);
    // The engine's Connect text has no DATABASE item, yet the rewritten name gets one with an
    // empty value.
    EXPECT_STREQ(location.qualifiedName, "ODBC;DSN=Sales;UID=ann;DATABASE=-->Orders");
    CloseDataFileSlot(&dataFile_);

    // noPrompt: the refused logon comes back as a table password refusal, without a prompt.
    ASSERT_TRUE(et::FailCall("Workspace.OpenDatabase", et::Fault::Engine(3029)));
    Script("");
    EXPECT_EQ(OpenWithTablePassword(workspace, &location, nullptr, "Orders", "Orders", true,
                                    &password, &recognized, &dataFile_, errorText_),
              kResultTablePassword);
    EXPECT_EQ(DialogRecord(), "");
}

TEST_F(OpenTableTest, ThePromptedTableNameIsCutAtACharacterBoundary) {
    Register(MemoryDatabase("/p").Table(
        MemoryTable("T").Field("Id", dbLong).RefusePassword(3031, "right")));
    TableLocation location = Location("", "Paradox 4.X-->/p-->T");
    OpenWorkspace workspace(workspace_.Get(), true);
    uint16_t recognized = 0;
    WorkingText password;
    // Cancelling is enough for this test: the prompted name is stored before the dialog is shown,
    // and Cancel does not clear it.
    Script("TABLE_PASSWORD_DLG press=2\n");
    const std::string longName(200, 'n');
    EXPECT_EQ(OpenWithTablePassword(workspace, &location, nullptr, longName.c_str(), "T", false,
                                    &password, &recognized, &dataFile_, errorText_),
              kResultCancelled);
    // 127 characters and a terminator fill the buffer, so the other 73 of the 200 are cut. These
    // are single-byte characters, so the cut falls exactly at the limit.
    EXPECT_EQ(std::string(PromptedTableName()), std::string(127, 'n'));
}

}  // namespace
