// The open export's operation and its logon step, over memory databases and the engine's
// workgroup accounts, with scripted dialogs.
#include "open/open_data_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "open/open_fixture.h"

namespace {

namespace et = opentest::et;
using et::MemoryDatabase;
using et::MemoryTable;

using opentest::Location;

// The record starts zeroed and strcpy checks no bounds, so both texts must fit their fields with a
// terminator. A null workspace makes the open log on by itself.
SessionLogon Logon(const char* user, const char* password, Workspace* workspace = nullptr) {
    SessionLogon logon{};
    std::strcpy(logon.userId, user);
    std::strcpy(logon.password, password);
    logon.workspace = workspace;
    return logon;
}

// Drives the export's operation from end to end: databases are registered in memory, accounts come
// from a workgroup file and dialogs are answered by scripts. A dialog without a script counts as
// cancelled, which several tests use to show that a prompt was reached.
class OpenDataFileTest : public opentest::OpenTest {
  protected:
    void SetUp() override {
        OpenTest::SetUp();
        Register(MemoryDatabase("/db/sales.mdb")
                     .Table(MemoryTable("Orders").Field("Id", dbLong).Row({1}))
                     .Query(MemoryTable("Recent").Field("Id", dbLong), "SELECT Id"));
        // T opens with the password "right" and refuses others, which gives the tests a table
        // password failure to work with.
        Register(MemoryDatabase("/p")
                     .ConnectType("Paradox 4.X")
                     .Table(MemoryTable("T").Field("Id", dbLong).RefusePassword(3031, "right")));
    }
    void TearDown() override {
        // Covers tests that leave their DataFile open. After a failed open the slot is null, which
        // the close accepts.
        CloseDataFileSlot(&dataFile_);
        if (!workgroup_.empty()) {
            std::remove(workgroup_.c_str());
        }
        OpenTest::TearDown();
    }

    // Accounts Admin (password "adminpw", so the engine's first silent logon is refused) and ann.
    void UseAccounts() {
        workgroup_ = ::testing::TempDir() + "open_data_file_test.workgroup";
        std::ofstream file(workgroup_);
        file << et::WorkgroupLine("Admin", "adminpw", "s1") << "\n"
             << et::WorkgroupLine("ann", "secret", "s2") << "\n";
        // Closed before the engine is pointed at the file, so that the buffered lines have been
        // written by then.
        file.close();
        et::UseWorkgroupFile(workgroup_);
    }

    ResultCode Open(const char* name, uint16_t noPrompt, TableLocation* location,
                    SessionLogon* logon = nullptr, const char* tablePassword = nullptr,
                    const char* btrieve = nullptr) {
        // The open stores only 0 or 1 in recognized and 0 in reserved, so a 7 left afterwards
        // would show an output that was not written.
        recognized_ = 7;
        reserved_ = 7;
        return OpenDataFileIfRecognized(name, &recognized_, &dataFile_, &reserved_, noPrompt,
                                        location, btrieve, logon, tablePassword, errorText_);
    }

    DataFile* dataFile_ = nullptr;
    uint16_t recognized_ = 0;
    int32_t reserved_ = 0;
    std::string workgroup_;
};

TEST_F(OpenDataFileTest, OpensANativeTableAndSaysSo) {
    TableLocation location = Location("/db/sales.mdb", "");
    ASSERT_EQ(Open("orders", 1, &location), kResultSuccess);
    ASSERT_NE(dataFile_, nullptr);
    EXPECT_EQ(recognized_, 1);
    EXPECT_EQ(reserved_, 0);
    // The name is kept as the caller wrote it, although the table is registered as "Orders".
    EXPECT_STREQ(dataFile_->tableName, "orders");
    EXPECT_EQ(dataFile_->isOdbc, 0);
    // No logon record was passed, so the driver logged on itself and the DataFile owns its
    // workspace reference.
    EXPECT_EQ(dataFile_->sharedWorkspace, 0);
}

TEST_F(OpenDataFileTest, BitTwoOfTheSlotAsksForDatesAsText) {
    TableLocation location = Location("/db/sales.mdb", "");
    // The slot value is cut to 16 bits and masked with 2. 3 is binary 11 and keeps the bit,
    // 0x10002 loses its upper half and still has it, and 0xFFFD has every bit except this one, so
    // it gives 0.
    const struct {
        uintptr_t slot;
        uint16_t datesAsText;
    } cases[] = {{2, 2}, {3, 2}, {0x10002, 2}, {0, 0}, {1, 0}, {4, 0}, {0xFFFD, 0}};
    for (const auto& c : cases) {
        // This is a number and no real DataFile, so the open must replace it before anything
        // closes the slot.
        dataFile_ = reinterpret_cast<DataFile*>(c.slot);
        ASSERT_EQ(Open("Orders", 1, &location), kResultSuccess);
        EXPECT_EQ(dataFile_->datesAsText, c.datesAsText) << c.slot;
        CloseDataFileSlot(&dataFile_);
    }
}

TEST_F(OpenDataFileTest, WithPromptingAllowedAFailureIsNotRecognized) {
    struct Case {
        TableLocation location;
        const char* name;
        uint16_t noPrompt;
        ResultCode result;
    };
    // The cases come in pairs that differ in noPrompt. A missing table, a missing database and a
    // location without its table name turn into success once prompting is allowed, while a table
    // password failure stays a failure in both.
    const Case cases[] = {
        {Location("/db/sales.mdb", ""), "Nothing", 0, kResultSuccess},
        {Location("/db/sales.mdb", ""), "Nothing", 1, kResultNoSuchTable},
        {Location("/missing.mdb", ""), "Orders", 0, kResultSuccess},
        {Location("/missing.mdb", ""), "Orders", 1, kResultEngineFailure},
        {Location("", "Paradox 4.X-->/p"), "T", 0, kResultSuccess},
        {Location("", "Paradox 4.X-->/p"), "T", 1, kResultMalformedArgument},
        // A refused table password is reported either way (no script: the prompt cancels).
        {Location("", "Paradox 4.X-->/p-->T"), "T", 1, kResultTablePassword},
        {Location("", "Paradox 4.X-->/p-->T"), "T", 0, kResultCancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.location.qualifiedName + " noPrompt " +
                     std::to_string(c.noPrompt));
        // The cases are const and the open takes a pointer it could write through, so each run
        // gets its own copy.
        TableLocation location = c.location;
        EXPECT_EQ(Open(c.name, c.noPrompt, &location), c.result);
        // A null slot and a 0 in recognized are what tell "not recognized" from a real success,
        // since the result is the same for both.
        EXPECT_EQ(dataFile_, nullptr);
        EXPECT_EQ(recognized_, 0);
        EXPECT_EQ(reserved_, 0);
    }
}

TEST_F(OpenDataFileTest, TheTablePasswordArgumentAndThePrompt) {
    TableLocation location = Location("", "Paradox 4.X-->/p-->T");
    // With noPrompt set no dialog can help, so the password argument alone has to open the table.
    EXPECT_EQ(Open("T", 1, &location, nullptr, "right"), kResultSuccess);
    EXPECT_EQ(recognized_, 1);
    CloseDataFileSlot(&dataFile_);

    // The argument "wrong" is refused first, then the first scripted answer, and the second one
    // opens the table.
    Script("TABLE_PASSWORD_DLG 3100=wrong press=1\nTABLE_PASSWORD_DLG 3100=right press=1\n");
    EXPECT_EQ(Open("T", 0, &location, nullptr, "wrong"), kResultSuccess);
    EXPECT_EQ(recognized_, 1);
    // One prompt follows the refused argument and one the refused first answer, and both name the
    // table.
    EXPECT_EQ(Count(DialogRecord(), "3102=\"T\""), 2u);
}

TEST_F(OpenDataFileTest, ATableFileIsNamedFromItsPath) {
    Register(MemoryDatabase("/data")
                 .ConnectType("dBASE IV")
                 .Table(MemoryTable("ORDERS").Field("Id", dbLong)));
    Register(MemoryDatabase("/px")
                 .ConnectType("Paradox 4.X")
                 .Table(MemoryTable("CUSTOMER").Field("Id", dbLong)));
    // The null location makes the open split the path: the directory /data becomes the database
    // and the file name without its extension the table.
    ASSERT_EQ(Open("/data/ORDERS.DBF", 1, nullptr), kResultSuccess);
    EXPECT_STREQ(dataFile_->tableName, "ORDERS");  // the FoxPro open failed: dBASE IV
    CloseDataFileSlot(&dataFile_);
    ASSERT_EQ(Open("/px/customer.db", 1, nullptr), kResultSuccess);
    // The name keeps the letter case of the path, although the table is registered as "CUSTOMER".
    EXPECT_STREQ(dataFile_->tableName, "customer");
}

TEST_F(OpenDataFileTest, TextsThatWouldHaveToBeCutAreRefused) {
    TableLocation location = Location("/db/sales.mdb", "");
    // 255 characters and the terminator fill the 256-byte working copy exactly, so one more
    // character is the smallest text to be refused.
    const std::string fits(255, 'n');
    const std::string tooLong(256, 'n');
    SessionLogon unterminated = Logon("", "");
    // Fills the field to its last byte, so that no terminator lies within it.
    std::memset(unterminated.password, 'p', sizeof unterminated.password);
    struct Case {
        const char* name;
        const char* tablePassword;
        SessionLogon* logon;
        ResultCode result;
    };
    // The name that fits passes the length check and fails only because there is no such table.
    // The password that fits does no harm to a table that asks for none.
    const Case cases[] = {
        {fits.c_str(), nullptr, nullptr, kResultNoSuchTable},
        {tooLong.c_str(), nullptr, nullptr, kResultMalformedArgument},
        {"Orders", fits.c_str(), nullptr, kResultSuccess},
        {"Orders", tooLong.c_str(), nullptr, kResultMalformedArgument},
        {"Orders", nullptr, &unterminated, kResultMalformedArgument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::strlen(c.name));
        et::ResetCallCounts();
        EXPECT_EQ(Open(c.name, 1, &location, c.logon, c.tablePassword), c.result);
        // The refusal comes before the logon, so the engine is not asked for its workspaces. The
        // second open repeats the case with prompting allowed, where the same refusal turns into
        // success.
        if (c.result == kResultMalformedArgument) {
            EXPECT_EQ(et::CallCount("DBEngine.get_Workspaces"), 0) << "nothing is tried";
            // With prompting allowed, as any other failure: not recognized.
            EXPECT_EQ(Open(c.name, 0, &location, c.logon, c.tablePassword), kResultSuccess);
            EXPECT_EQ(recognized_, 0);
        }
        // Only the case with the fitting password leaves a DataFile here; for the others the slot
        // is null.
        CloseDataFileSlot(&dataFile_);
    }
    // A table file whose directory is longer than a TableLocation holds.
    EXPECT_EQ(Open(("/" + std::string(130, 'd') + "/T.DBF").c_str(), 1, nullptr),
              kResultMalformedArgument);
    // No slot for the DataFile.
    EXPECT_EQ(OpenDataFileIfRecognized("Orders", &recognized_, nullptr, &reserved_, 1, &location,
                                       nullptr, nullptr, nullptr, errorText_),
              kResultMalformedArgument);
}

TEST_F(OpenDataFileTest, NullOutputsAreSkipped) {
    TableLocation location = Location("/db/sales.mdb", "");
    // The error text is null as well, so both the open that succeeds and the one that fails below
    // must do without a place for a message.
    ASSERT_EQ(OpenDataFileIfRecognized("Orders", nullptr, &dataFile_, nullptr, 1, &location,
                                       nullptr, nullptr, nullptr, nullptr),
              kResultSuccess);
    ASSERT_NE(dataFile_, nullptr);
    CloseDataFileSlot(&dataFile_);
    EXPECT_EQ(OpenDataFileIfRecognized("Nothing", nullptr, &dataFile_, nullptr, 1, &location,
                                       nullptr, nullptr, nullptr, nullptr),
              kResultNoSuchTable);
}

TEST_F(OpenDataFileTest, TheHostsWorkspaceSkipsTheLogon) {
    // Fetched before the accounts are set up, while the default logon still works.
    ComPtr<Workspace> workspace = DefaultWorkspace();
    UseAccounts();  // a logon now would be refused
    SessionLogon logon = Logon("", "", workspace.Get());
    TableLocation location = Location("/db/sales.mdb", "");
    et::ResetCallCounts();
    // Prompting is allowed but nothing is scripted, so an attempt to log on would end as cancelled
    // instead of success.
    ASSERT_EQ(Open("Orders", 0, &location, &logon), kResultSuccess);
    EXPECT_EQ(et::CallCount("DBEngine.get_Workspaces"), 0);
    EXPECT_EQ(dataFile_->sharedWorkspace, 1);
    EXPECT_STREQ(logon.userId, "") << "a record with a workspace is not filled";
    // Both counts include one temporary reference, so they can be compared as they are. The first
    // is taken while the DataFile is open, which shows that closing it releases nothing.
    const ULONG before = workspace->AddRef();
    workspace->Release();
    CloseDataFileSlot(&dataFile_);
    const ULONG after = workspace->AddRef();
    workspace->Release();
    EXPECT_EQ(after, before) << "closing leaves the host's workspace alone";
}

TEST_F(OpenDataFileTest, TheLogonTriesTheCallersUserAndPassword) {
    UseAccounts();
    TableLocation location = Location("/db/sales.mdb", "");
    // Neither silent attempt can work: the engine's own default lacks the Admin password, and
    // ann's is wrong.
    SessionLogon wrong = Logon("ann", "wrong");
    std::strcpy(errorText_, "untouched");
    EXPECT_EQ(Open("Orders", 1, &location, &wrong), kResultLogonFailed);
    // A failed logon ends the call before a database is touched.
    EXPECT_EQ(et::CallCount("Workspace.OpenDatabase"), 0);
    // Even with prompting allowed, a failed logon is no "not recognized".
    EXPECT_EQ(Open("Orders", 0, &location, &wrong), kResultCancelled) << "no script: cancelled";
    EXPECT_EQ(recognized_, 0);

    // The first silent attempt is still refused, and the second one, with these texts, succeeds
    // and leaves them as the engine's defaults.
    SessionLogon ann = Logon("ann", "secret");
    EXPECT_EQ(Open("Orders", 1, &location, &ann), kResultSuccess);
    CloseDataFileSlot(&dataFile_);
    // The engine keeps logging on as ann from then on.
    EXPECT_EQ(Open("Orders", 1, &location, &wrong), kResultSuccess);
}

// Filling needs both texts empty and no workspace. The remembered logon then serves as the second
// silent attempt and stays in the caller's record.
TEST_F(OpenDataFileTest, AnEmptyLogonIsFilledFromTheRememberedOne) {
    UseAccounts();
    CopyText(RememberedUserId(), "ann");
    CopyText(RememberedPassword(), "secret");
    TableLocation location = Location("/db/sales.mdb", "");
    SessionLogon empty = Logon("", "");
    ASSERT_EQ(Open("Orders", 1, &location, &empty), kResultSuccess);
    EXPECT_STREQ(empty.userId, "ann");
    EXPECT_STREQ(empty.password, "secret");
    CloseDataFileSlot(&dataFile_);
    // Without a record, the driver's own is filled the same way.
    ASSERT_EQ(Open("Orders", 1, &location), kResultSuccess);
}

TEST_F(OpenDataFileTest, TheLogonDialogIsShownAgainUntilTheLogonSucceeds) {
    UseAccounts();
    TableLocation location = Location("/db/sales.mdb", "");
    SessionLogon logon = Logon("ann", "");
    // Differs from the caller's user ID, so that the text shown in the first prompt tells which of
    // the two it came from.
    CopyText(RememberedUserId(), "Admin");
    // The answers are ann with a wrong password, bob, who has no account, and ann with the right
    // one, confirmed with the Enter key instead of the button.
    Script(
        "OPEN_SESSION_DLG 3100=wrong press=1\n"
        "OPEN_SESSION_DLG 3105=bob 3100=secret press=1\n"
        "OPEN_SESSION_DLG 3105=ann 3100=secret enter\n");
    ASSERT_EQ(Open("Orders", 0, &location, &logon), kResultSuccess);
    EXPECT_EQ(recognized_, 1);
    const std::string record = DialogRecord();
    // One dialog for each answer: two refusals bring it back and the third logon ends the loop.
    EXPECT_EQ(Count(record, "OPEN_SESSION_DLG"), 3u) << record;
    // The first prompt shows the user ID the caller tried; the password field starts empty.
    EXPECT_EQ(
        record.find("OPEN_SESSION_DLG caption=\"Microsoft Access Open Session\" 3105=\"ann\""), 0u)
        << record;
    // The typed passwords must not turn up in the record of what the dialogs showed.
    EXPECT_EQ(record.find("secret"), std::string::npos);
    // The accepted logon reaches the caller's record and the remembered one.
    EXPECT_STREQ(logon.userId, "ann");
    EXPECT_STREQ(logon.password, "secret");
    EXPECT_STREQ(RememberedUserId(), "ann");
    EXPECT_STREQ(RememberedPassword(), "secret");
}

TEST_F(OpenDataFileTest, AfterOpenSessionThePromptShowsAdmin) {
    UseAccounts();
    TableLocation location = Location("/db/sales.mdb", "");
    // Without a record from the caller, the driver's own takes the remembered user ID, "Admin"
    // after a session opens, and the logon step hands it on to the prompt.
    Script("OPEN_SESSION_DLG escape\n");
    EXPECT_EQ(Open("Orders", 0, &location), kResultCancelled);
    const std::string record = DialogRecord();
    EXPECT_EQ(record.find("OPEN_SESSION_DLG caption=\"Microsoft Access Open Session\" "
                          "3105=\"Admin\" 3100=<hidden>"),
              0u)
        << record;
}

TEST_F(OpenDataFileTest, CancellingTheLogonDialogGives6AndKeepsTheRememberedLogon) {
    UseAccounts();
    CopyText(RememberedPassword(), "remembered");
    TableLocation location = Location("/db/sales.mdb", "");
    SessionLogon logon = Logon("ann", "wrong");
    // Texts are typed before the dialog is left, so they would show up in the remembered logon if
    // the dialog stored them without an OK.
    Script("OPEN_SESSION_DLG 3105=typed 3100=typed escape\n");
    EXPECT_EQ(Open("Orders", 0, &location, &logon), kResultCancelled);
    EXPECT_EQ(dataFile_, nullptr);
    EXPECT_EQ(recognized_, 0);
    // The user ID the logon step tried stays remembered; the dialog's texts do not.
    EXPECT_STREQ(RememberedUserId(), "ann");
    EXPECT_STREQ(RememberedPassword(), "remembered");
}

TEST_F(OpenDataFileTest, AnOverLongDialogTextIsNotCut) {
    UseAccounts();
    TableLocation location = Location("/db/sales.mdb", "");
    SessionLogon logon = Logon("ann", "wrong");
    // A buffer of 128 bytes holds 127 characters and the terminator, so this password is one too
    // long.
    const std::string script = "OPEN_SESSION_DLG 3100=" + std::string(128, 'p') +
                               " press=1\nOPEN_SESSION_DLG 3100=secret press=1\n";
    Script(script.c_str());
    // OK with 128 characters keeps the dialog open and its actions end there, which cancels;
    // a password cut to 127 characters would have been refused and the next line answered.
    EXPECT_EQ(Open("Orders", 0, &location, &logon), kResultCancelled);
    // Neither the long password nor the one in the second script line was stored.
    EXPECT_STREQ(RememberedPassword(), "");
}

TEST_F(OpenDataFileTest, TheSessionsEndWipesTheRememberedPasswords) {
    // All three remembered texts are filled, because the session's end treats them differently:
    // both passwords go, while the user ID stays until the next session sets it back to "Admin".
    CopyText(RememberedUserId(), "ann");
    CopyText(RememberedPassword(), "secret");
    CopyText(RememberedTablePassword(), "table");
    ASSERT_EQ(CloseEngineSession(), kResultSuccess);
    EXPECT_EQ(std::memchr(RememberedPassword(), 's', kRememberedCapacity), nullptr);
    EXPECT_EQ(std::memchr(RememberedTablePassword(), 't', kRememberedCapacity), nullptr);
    EXPECT_STREQ(RememberedUserId(), "ann");
    // A new session starts as OpenSession always did.
    ASSERT_EQ(OpenEngineSession(errorText_), kResultSuccess);
    EXPECT_STREQ(RememberedUserId(), "Admin");
    EXPECT_STREQ(RememberedPassword(), "");
}

}  // namespace
