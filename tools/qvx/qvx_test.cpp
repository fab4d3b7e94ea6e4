// qvx run as a user runs it, the driver found beside it: each command end to end through its
// output and exit status, on the sample database the build writes and on the shared real
// files (skipped, saying so, when ../shared/data/access is absent).
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "odbc/testing/odbc_test_source.h"

#include "tools/command_test_support.h"

namespace {

namespace fs = std::filesystem;

using qvx::tools::testing::Outcome;
using qvx::tools::testing::Quote;
using qvx::tools::testing::ReadAll;

fs::path SharedAccess() {
    const char* shared = std::getenv("QVX_SHARED_DIR");
    return fs::path(shared != nullptr ? shared : QVX_DEFAULT_SHARED_DIR) / "data" / "access";
}

class QvxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        scratch_ = fs::temp_directory_path() /
                   ("qvx-test-" + std::to_string(getpid()) + "-" +
                    std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(scratch_);
    }
    void TearDown() override { fs::remove_all(scratch_); }

    // Runs qvx (or `program`) with standard input from /dev/null and no terminal prompts.
    Outcome Qvx(const std::vector<std::string>& args, const std::string& program = QVX_PATH) {
        return QvxWith("", args, program);
    }
    // The same with settings of the environment (NAME=VALUE ... ) that override those.
    Outcome QvxWith(const std::string& environment, const std::vector<std::string>& args,
                    const std::string& program = QVX_PATH) {
        std::string command =
            "QVX_ACP=1252 QVX_DIALOGS=none " + environment + " " + Quote(program);
        for (const std::string& arg : args) {
            command += " " + Quote(arg);
        }
        const fs::path out = scratch_ / "out";
        const fs::path err = scratch_ / "err";
        const fs::path status = scratch_ / "status";
        command += " </dev/null >" + Quote(out.string()) + " 2>" + Quote(err.string()) +
                   "; echo $? >" + Quote(status.string());
        Outcome run;
        if (std::system(command.c_str()) != 0) {
            return run;
        }
        run.status = std::atoi(ReadAll(status).c_str());
        run.out = ReadAll(out);
        run.err = ReadAll(err);
        return run;
    }

    fs::path WriteFile(const std::string& name, const std::string& content) {
        const fs::path path = scratch_ / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // A database the writer builds from `description`, as <name>.mdb in the scratch folder.
    std::string WriterDatabase(const std::string& name, const std::string& description) {
        const fs::path text = WriteFile(name + ".txt", description);
        const fs::path database = scratch_ / (name + ".mdb");
        const std::string writer = (fs::path(QVX_PATH).parent_path() / "mdbwriter").string();
        const std::string command = Quote(writer) + " build " + Quote(text.string()) + " " +
                                    Quote(database.string()) + " >/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return database.string();
    }

    fs::path scratch_;
};

// Tests of the shared real files: each skips whole, saying where it looked, when they are absent.
class QvxSharedFilesTest : public QvxTest {
  protected:
    void SetUp() override {
        if (!fs::is_directory(SharedAccess())) {
            GTEST_SKIP() << "no shared Access files at " << SharedAccess()
                         << " (set QVX_SHARED_DIR to the folder that holds data/access)";
        }
        QvxTest::SetUp();
    }
};

// One line on standard error, naming qvx.
void ExpectOneErrorLine(const Outcome& run, const std::string& mustHold) {
    EXPECT_EQ(run.err.rfind("qvx: ", 0), 0u) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_NE(run.err.find(mustHold), std::string::npos) << run.err;
}

TEST_F(QvxTest, TablesListsTablesAndSavedQueriesInEveryFormat) {
    const Outcome csv = Qvx({"tables", QVX_SAMPLE_DATABASE});
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(csv.out,
              "name,kind\r\nCustomers,table\r\nOrderLines,table\r\nOrders,table\r\n"
              "Products,table\r\nActiveCustomerNotes,query\r\nCustomerOrders,query\r\n");
    EXPECT_EQ(csv.err, "");
    const Outcome json = Qvx({"tables", "--json", QVX_SAMPLE_DATABASE});
    ASSERT_EQ(json.status, 0);
    EXPECT_NE(json.out.find("{\"name\":\"CustomerOrders\",\"kind\":\"query\"}\n"),
              std::string::npos);
    const Outcome table = Qvx({"tables", QVX_SAMPLE_DATABASE, "--table"});
    ASSERT_EQ(table.status, 0);
    EXPECT_EQ(table.out.substr(0, table.out.find('\n', table.out.find('\n') + 1) + 1),
              "name                 kind\n-------------------  -----\n");
}

TEST_F(QvxSharedFilesTest, TablesOfRealFilesMarksLinkedTablesAndQueries) {
    const Outcome linker = Qvx({"tables", (SharedAccess() / "linkerTestV2007.accdb").string()});
    ASSERT_EQ(linker.status, 0) << linker.err;
    EXPECT_EQ(linker.out, "name,kind\r\nTable1,table\r\nTable2,linked table\r\n");
    const Outcome queries = Qvx({"tables", (SharedAccess() / "queryTestV2003.mdb").string()});
    ASSERT_EQ(queries.status, 0) << queries.err;
    EXPECT_NE(queries.out.find("\r\nSelectQuery,query\r\n"), std::string::npos);
    EXPECT_EQ(queries.out.find("MSys"), std::string::npos);
}

TEST_F(QvxSharedFilesTest, APasswordComesFromItsFileAndIsNeverShown) {
    // A Jet 4 file with a password and an ACE file encrypted under one.
    for (const char* name : {"passwordV2003.mdb", "encryptedAgileV2010.accdb"}) {
        SCOPED_TRACE(name);
        const std::string database = (SharedAccess() / name).string();
        const Outcome refused = Qvx({"tables", database});
        EXPECT_EQ(refused.status, 20);
        ExpectOneErrorLine(refused, "password");
        const fs::path wrong = WriteFile("wrong", "not-it\n");
        const Outcome wrongOne = Qvx({"tables", database, "--password-file", wrong.string()});
        EXPECT_EQ(wrongOne.status, 20);
        EXPECT_EQ(wrongOne.err.find("not-it"), std::string::npos);
        const fs::path right = WriteFile("right", "password\n");
        const Outcome accepted = Qvx({"tables", "--password-file", right.string(), database});
        ASSERT_EQ(accepted.status, 0) << accepted.err;
        EXPECT_EQ(accepted.out, "name,kind\r\nTable1,table\r\n");
        const Outcome read = Qvx({"read", database, "Table1", "--password-file", right.string()});
        ASSERT_EQ(read.status, 0) << read.err;
        EXPECT_EQ(read.out, "ID,Data\r\n1,One\r\n2,Two\r\n3,Three\r\n");
        const Outcome missing = Qvx({"tables", database, "--password-file",
                                     (scratch_ / "absent").string()});
        EXPECT_EQ(missing.status, 1);
        ExpectOneErrorLine(missing, "cannot read the password file");
    }
}

// qvx run on a pseudo-terminal: each time its output holds `prompt` (counted from the last
// answer on), the next answer is typed. All it wrote, and its exit status.
Outcome RunOnTerminal(const std::vector<std::string>& args, const std::string& prompt,
                      const std::vector<std::string>& answers) {
    Outcome run;
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child < 0) {
        return run;
    }
    if (child == 0) {
        setenv("QVX_ACP", "1252", 1);
        unsetenv("QVX_DIALOGS");
        std::vector<char*> argv = {const_cast<char*>(QVX_PATH)};
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        execv(QVX_PATH, argv.data());
        _exit(127);
    }
    size_t answered = 0;
    size_t seen = 0;
    for (;;) {
        pollfd waiting{master, POLLIN, 0};
        if (poll(&waiting, 1, 20000) <= 0) {
            break;  // a hang fails the test below, not the run
        }
        char buffer[512];
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        run.out.append(buffer, static_cast<size_t>(got));
        const size_t at = run.out.find(prompt, seen);
        if (at != std::string::npos && answered < answers.size()) {
            seen = at + prompt.size();
            const std::string& answer = answers[answered++];
            EXPECT_EQ(write(master, answer.data(), answer.size()),
                      static_cast<ssize_t>(answer.size()));
        }
    }
    close(master);
    int status = 0;
    if (waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    }
    return run;
}

// A database password none was given for is asked at the terminal, never echoed, three times
// at most; Ctrl-D cancels.
TEST_F(QvxSharedFilesTest, APasswordIsAskedAtTheTerminalWhenNoneWasGiven) {
    const std::string database = (SharedAccess() / "passwordV2003.mdb").string();
    const std::string prompt = "Password for " + database + ": ";
    const Outcome second = RunOnTerminal({"tables", database}, prompt, {"sekrit99\n", "password\n"});
    EXPECT_EQ(second.status, 0) << second.out;
    EXPECT_NE(second.out.find("Table1,table"), std::string::npos) << second.out;
    EXPECT_EQ(second.out.find("sekrit99"), std::string::npos) << second.out;
    EXPECT_EQ(second.out.find("Not a valid password"), std::string::npos) << second.out;
    const Outcome read = RunOnTerminal({"read", database, "Table1", "--limit", "1"}, prompt,
                                       {"password\r"});
    EXPECT_EQ(read.status, 0) << read.out;
    EXPECT_EQ(read.out.find("password\r\n"), std::string::npos) << read.out;
    const Outcome refused = RunOnTerminal({"fields", database, "Table1"}, prompt,
                                          {"a\n", "b\n", "c\n"});
    EXPECT_EQ(refused.status, 20) << refused.out;
    EXPECT_NE(refused.out.find("Not a valid password"), std::string::npos) << refused.out;
    const Outcome cancelled = RunOnTerminal({"tables", database}, prompt, {"\x04"});
    EXPECT_EQ(cancelled.status, 16) << cancelled.out;
    EXPECT_NE(cancelled.out.find("no password was typed"), std::string::npos) << cancelled.out;
}

TEST_F(QvxTest, ExitStatusesOfWrongLinesAndFailures) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string mustHold;
    };
    const std::vector<Case> cases = {
        {{}, 2, "no command"},
        {{"read", QVX_SAMPLE_DATABASE}, 2, "two operands"},
        {{"tables", QVX_SAMPLE_DATABASE, "--password", "x"}, 2, "unknown option"},
        {{"tables", "ODBC;DSN=x;PWD=secret"}, 2, "must not hold a password"},
        {{"tables", (scratch_ / "absent.mdb").string()}, 30, "Could not find"},
    };
    for (const Case& c : cases) {
        const Outcome run = Qvx(c.args);
        EXPECT_EQ(run.status, c.status) << c.mustHold;
        ExpectOneErrorLine(run, c.mustHold);
        EXPECT_EQ(run.out, "");
    }
    const Outcome help = Qvx({"read", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Exit status:"), std::string::npos);
    EXPECT_EQ(help.err, "");
    // Each program's --version and --help on standard output, with status 0.
    const fs::path out = fs::path(QVX_PATH).parent_path();
    for (const std::string program : {"qvx", "qvxdump", "mdbwriter"}) {
        const Outcome version = Qvx({"--version"}, (out / program).string());
        EXPECT_EQ(version.status, 0) << program;
        EXPECT_EQ(version.out.rfind(program + " ", 0), 0u) << version.out;
        EXPECT_EQ(version.err, "");
        const Outcome programHelp = Qvx({"--help"}, (out / program).string());
        EXPECT_EQ(programHelp.status, 0) << program;
        EXPECT_NE(programHelp.out.find("usage: " + program), std::string::npos) << program;
        EXPECT_EQ(programHelp.err, "");
    }
}

// An engine failure exits by what its error number says, through the driver (fields, read)
// and through qvx's own engine calls (tables) alike, and says it in the engine's words.
TEST_F(QvxTest, EngineFailuresExitByTheirErrorNumber) {
    const fs::path notAccess = WriteFile("notes.mdb", std::string(8192, 'x'));
    const fs::path tiny = WriteFile("tiny.mdb", "x");
    struct Case {
        std::string database;
        int status;
        std::string mustHold;
    };
    std::vector<Case> cases = {
        {(scratch_ / "absent.mdb").string(), 30, "Could not find the database file"},
        {scratch_.string(), 30, "is not a database file"},
        {notAccess.string(), 32, ""},
        {tiny.string(), 32, "too small"},
    };
    if (fs::is_directory(SharedAccess())) {
        cases.push_back({(SharedAccess() / "passwordV2003.mdb").string(), 20, "password"});
        // Encrypted by Access under its password: asked for, as any database password.
        cases.push_back({(SharedAccess() / "encryptedAgileV2010.accdb").string(), 20,
                         "password"});
    }
    for (const Case& c : cases) {
        for (const std::string command : {"tables", "fields", "read"}) {
            std::vector<std::string> args = {command, c.database};
            if (command != "tables") {
                args.push_back("Table1");
            }
            const Outcome run = Qvx(args);
            EXPECT_EQ(run.status, c.status) << command << " " << c.database << ": " << run.err;
            ExpectOneErrorLine(run, c.mustHold);
            EXPECT_EQ(run.err.find("result"), std::string::npos) << run.err;
            EXPECT_EQ(run.out, "");
        }
    }
}

// A code page setting that names none is refused before anything is read, by qvx and qvxdump.
TEST_F(QvxTest, AnUnknownCodePageSettingIsRefused) {
    const std::string qvxdump = (fs::path(QVX_PATH).parent_path() / "qvxdump").string();
    for (const std::string acp : {"65001", "bogus", "1234"}) {
        const Outcome run = QvxWith("QVX_ACP=" + acp, {"tables", QVX_SAMPLE_DATABASE});
        EXPECT_EQ(run.status, 1) << acp;
        ExpectOneErrorLine(run, "QVX_ACP is \"" + acp + "\", which names no ANSI code page");
        EXPECT_NE(run.err.find("1251 (Cyrillic)"), std::string::npos);
        EXPECT_EQ(run.out, "");
        const Outcome dump = QvxWith("QVX_ACP=" + acp, {QVX_SAMPLE_DATABASE}, qvxdump);
        EXPECT_EQ(dump.status, 1) << acp;
        EXPECT_EQ(dump.err.rfind("qvxdump: QVX_ACP is \"" + acp + "\"", 0), 0u) << dump.err;
        EXPECT_EQ(dump.out, "");
    }
    EXPECT_EQ(QvxWith("QVX_ACP=1251", {"tables", QVX_SAMPLE_DATABASE}).status, 0);
}

TEST_F(QvxTest, TheDriverIsFoundBesideTheProgramOnly) {
    // A copy of qvx and its platform library in a folder without the driver: no search path
    // and no environment rescue it.
    const fs::path lonely = scratch_ / "qvx";
    fs::copy_file(QVX_PATH, lonely);
    fs::copy_file(fs::path(QVX_PATH).parent_path() / "libqvxwin.so", scratch_ / "libqvxwin.so");
    const Outcome run = Qvx({"tables", QVX_SAMPLE_DATABASE}, lonely.string());
    EXPECT_EQ(run.status, 1);
    ExpectOneErrorLine(run, "cannot load the driver " + (scratch_ / "libqvxdao.so").string());
}

TEST_F(QvxTest, FieldsAsTheDriverDescribesThem) {
    const Outcome run = Qvx({"fields", QVX_SAMPLE_DATABASE, "Customers"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "number,name,type,size,host_type,host_length,autonumber,required,default,description\r\n"
              "0,CustomerID,Long,4,Int32Field,4,false,true,,\r\n"
              "1,Name,Text,50,StringField,51,false,true,,\r\n"
              "2,City,Text,40,StringField,41,false,false,,\r\n"
              "3,Country,Text,40,StringField,41,false,false,,\r\n"
              "4,Since,Date,8,DateField,4,false,false,,\r\n"
              "5,Active,Boolean,1,BooleanField,2,false,false,,\r\n"
              "6,Notes,Memo,6,MemoField,6,false,false,,\r\n");
    // The dates-as-text option reaches the driver through the DataFile pointer's low bits.
    const Outcome asText = Qvx({"fields", "--dates-as-text", "--json", QVX_SAMPLE_DATABASE,
                                "Orders"});
    ASSERT_EQ(asText.status, 0) << asText.err;
    EXPECT_NE(asText.out.find("{\"number\":2,\"name\":\"OrderDate\",\"type\":\"Date\",\"size\":8,"
                              "\"host_type\":\"StringField\",\"host_length\":23,"
                              "\"autonumber\":false,\"required\":false,\"default\":null,"
                              "\"description\":null}\n"),
              std::string::npos)
        << asText.out;
}

TEST_F(QvxTest, IndexesWithDirectionUniquenessAndKeyFields) {
    const Outcome products = Qvx({"indexes", QVX_SAMPLE_DATABASE, "Products"});
    ASSERT_EQ(products.status, 0) << products.err;
    EXPECT_EQ(products.out,
              "number,name,unique,ascending,fields,directions\r\n"
              "0,PrimaryKey,true,true,ProductID,ascending\r\n"
              "1,ByPriceDesc,false,false,UnitPrice,descending\r\n"
              "2,ProductName,true,true,ProductName,ascending\r\n");
    const Outcome lines = Qvx({"indexes", "--table", QVX_SAMPLE_DATABASE, "OrderLines"});
    ASSERT_EQ(lines.status, 0) << lines.err;
    EXPECT_NE(lines.out.find("PrimaryKey  true    true       OrderID,LineNo"), std::string::npos)
        << lines.out;
    // Each key field's own direction, which the driver's description does not carry.
    const std::string database = WriterDatabase(
        "mixed",
        "table Items\n"
        "  column Id Long required\n"
        "  column Name Text(20)\n"
        "  column Seen DateTime\n"
        "  index ByNameSeen unique Name -Seen\n"
        "  row 1, \"a\", 2024-01-31\n"
        "end\n");
    const Outcome mixed = Qvx({"indexes", database, "Items"});
    ASSERT_EQ(mixed.status, 0) << mixed.err;
    EXPECT_EQ(mixed.out,
              "number,name,unique,ascending,fields,directions\r\n"
              "0,ByNameSeen,true,true,\"Name,Seen\",\"ascending,descending\"\r\n");
}

TEST_F(QvxTest, OpenFailuresGiveTheirResultsExitStatus) {
    const Outcome missing = Qvx({"fields", QVX_SAMPLE_DATABASE, "NoSuchTable"});
    EXPECT_EQ(missing.status, 13);
    ExpectOneErrorLine(missing, "NoSuchTable in " + std::string(QVX_SAMPLE_DATABASE) +
                                    ": no such table or saved query");
}

TEST_F(QvxSharedFilesTest, ARefusedPasswordGivesItsExitStatus) {
    const std::string database = (SharedAccess() / "passwordV2003.mdb").string();
    const Outcome refused = Qvx({"fields", database, "Table1"});
    EXPECT_EQ(refused.status, 20);
    ExpectOneErrorLine(refused, "Table1 in " + database + ": Not a valid password");
    const fs::path right = WriteFile("right", "password\n");
    const Outcome accepted = Qvx({"fields", database, "Table1", "--password-file",
                                  right.string()});
    ASSERT_EQ(accepted.status, 0) << accepted.err;
    EXPECT_EQ(accepted.out,
              "number,name,type,size,host_type,host_length,autonumber,required,default,description\r\n"
              "0,ID,Long,4,Int32Field,4,true,false,,\r\n"
              "1,Data,Text,255,StringField,256,false,false,,\r\n");
}

// A damaged page of a table or of its index never loses records while the read reports
// success, and never turns into a made-up record: the read stops with the engine's damage,
// naming the table and the page, after records the file holds.
TEST_F(QvxTest, ADamagedPageStopsTheReadNamingTableAndPage) {
    std::string description = "table Items\n  column Id Long required\n  column Name Text(255)\n"
                              "  index PrimaryKey primary Id\n";
    for (int id = 1; id <= 60; ++id) {  // four data pages
        description += "  row " + std::to_string(id) + ", \"rowmark" + std::to_string(id) + " " +
                       std::string(200, 'x') + "\"\n";
    }
    const std::string good = WriterDatabase("good", description + "end\n");
    const std::string bytes = ReadAll(good);
    constexpr size_t kPage = 4096;
    // The table's data pages hold the marker; its index leaf is the leaf page of the same table.
    auto pageOf = [&](uint32_t n) { return bytes.substr(n * kPage, kPage); };
    auto owner = [&](uint32_t n) {
        uint32_t v = 0;
        std::memcpy(&v, bytes.data() + n * kPage + 4, 4);
        return v;
    };
    std::vector<uint32_t> data;
    for (uint32_t n = 1; n < bytes.size() / kPage; ++n) {
        if (pageOf(n)[0] == 1 && pageOf(n).find("rowmark") != std::string::npos) {
            data.push_back(n);
        }
    }
    ASSERT_GE(data.size(), 3u);
    uint32_t leaf = 0, foreign = 0;  // the index's leaf; a data page of another table
    for (uint32_t n = 1; n < bytes.size() / kPage; ++n) {
        leaf = pageOf(n)[0] == 4 && owner(n) == owner(data[0]) ? n : leaf;
        foreign = pageOf(n)[0] == 1 && owner(n) != 0 && owner(n) != owner(data[0]) ? n : foreign;
    }
    ASSERT_NE(leaf, 0u);
    ASSERT_NE(foreign, 0u);
    const Outcome whole = Qvx({"read", good, "Items"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    const uint32_t victim = data[1];
    struct Case {
        const char* name;
        uint32_t page;          // the page damaged
        std::string content;    // what it holds instead
        uint32_t swapWith = 0;  // or: exchanged with this page
        bool physicalReadFails;
    };
    const Case cases[] = {
        {"data page zeroed", victim, std::string(kPage, '\0'), 0, true},
        {"data page overwritten", victim, std::string(kPage, '\xA5'), 0, true},
        {"data page swapped with the leaf", victim, "", leaf, true},
        {"data page of another table", victim, pageOf(foreign), 0, true},
        {"index leaf zeroed", leaf, std::string(kPage, '\0'), 0, false},
        {"index leaf overwritten", leaf, std::string(kPage, '\xA5'), 0, false},
    };
    // A data page whose rows are gone (its row count 0) reads as an empty page: only the
    // table's count tells that rows are lost, at the end of the walk.
    std::string emptied = bytes;
    emptied[victim * kPage + 12] = emptied[victim * kPage + 13] = '\0';
    const Outcome shortWalk = Qvx({"read", WriteFile("emptied.mdb", emptied).string(), "Items"});
    EXPECT_EQ(shortWalk.status, 32) << shortWalk.err;
    EXPECT_NE(shortWalk.err.find("Table Items: its pages hold"), std::string::npos)
        << shortWalk.err;
    // Beside its lock file the file is open in Access, or was not closed: its counts may lag.
    WriteFile("emptied.ldb", std::string(64, '\0'));
    const Outcome locked = Qvx({"read", (scratch_ / "emptied.mdb").string(), "Items"});
    EXPECT_EQ(locked.status, 0) << locked.err;
    EXPECT_LT(locked.out.size(), whole.out.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string damaged = bytes;
        if (c.swapWith != 0) {
            damaged.replace(c.page * kPage, kPage, pageOf(c.swapWith));
            damaged.replace(c.swapWith * kPage, kPage, pageOf(c.page));
        } else {
            damaged.replace(c.page * kPage, kPage, c.content);
        }
        const std::string path = WriteFile(std::string(c.name) + ".mdb", damaged).string();
        for (const bool byIndex : {false, true}) {
            SCOPED_TRACE(byIndex ? "by index" : "in the table's order");
            std::vector<std::string> args{"read"};
            if (byIndex) {
                args.insert(args.end(), {"--index", "PrimaryKey"});
            }
            args.insert(args.end(), {path, "Items"});
            const Outcome run = Qvx(args);
            if (!byIndex && !c.physicalReadFails) {
                EXPECT_EQ(run.status, 0) << run.err;
                EXPECT_EQ(run.out, whole.out);
                continue;
            }
            EXPECT_EQ(run.status, 32) << run.err;
            // With the pages swapped the index's walk meets its leaf's place first.
            const uint32_t named = byIndex && c.swapWith != 0 ? c.swapWith : c.page;
            EXPECT_NE(run.err.find("Table Items, page " + std::to_string(named) + ":"),
                      std::string::npos)
                << run.err;
            // Every record delivered is one of the file's, whole.
            std::istringstream lines(run.out);
            for (std::string line; std::getline(lines, line);) {
                EXPECT_NE(whole.out.find(line + "\n"), std::string::npos) << line;
            }
        }
    }
}

TEST_F(QvxTest, ReadShowsEveryKindOfValue) {
    const Outcome run = Qvx({"read", QVX_SAMPLE_DATABASE, "Customers", "--limit", "4"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "CustomerID,Name,City,Country,Since,Active,Notes\r\n"
              "1,Alfreds Futterkiste,Berlin,Germany,2000-01-01T00:00:00,true,"
              "\"Prefers delivery on Mondays. Invoices go to the head office in Berlin, not to "
              "the shop; the accounts department asked for two copies of each.\"\r\n"
              "2,Bottom-Dollar Markets,Tsawassen,Canada,2002-01-01T12:00:00,true,\r\n"
              "3,Comercio Mineiro,Sao Paulo,Brazil,2004-01-14T06:00:00,false,"
              "Closed for renovation.\r\n"
              "4,Du monde entier,Nantes,France,2001-01-01T00:00:00,true,\"\"\r\n");
    const Outcome asText = Qvx({"read", "--dates-as-text", "--fields", "since,CustomerID",
                                "--limit=3", "--json", QVX_SAMPLE_DATABASE, "Customers"});
    ASSERT_EQ(asText.status, 0) << asText.err;
    EXPECT_EQ(asText.out,
              "{\"Since\":\"2000-01-01T00:00:00\",\"CustomerID\":1}\n"
              "{\"Since\":\"2002-01-01T12:00:00\",\"CustomerID\":2}\n"
              "{\"Since\":\"2004-01-14T06:00:00\",\"CustomerID\":3}\n");
}

TEST_F(QvxTest, ReadShowsCurrencyExactlyAndOleObjectsAsBase64SizeOrFiles) {
    const Outcome json = Qvx({"read", "--json", "--fields", "ProductID,UnitPrice,Picture",
                              QVX_SAMPLE_DATABASE, "Products"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out.rfind("{\"ProductID\":1,\"UnitPrice\":18,\"Picture\":\"", 0), 0u)
        << json.out;
    EXPECT_NE(json.out.find("{\"ProductID\":4,\"UnitPrice\":21.35,"), std::string::npos);
    const Outcome table = Qvx({"read", "--table", "--fields", "ProductID,Picture",
                               QVX_SAMPLE_DATABASE, "Products"});
    ASSERT_EQ(table.status, 0) << table.err;
    EXPECT_NE(table.out.find(" bytes\n"), std::string::npos) << table.out;
    const fs::path blobs = scratch_ / "blobs";
    const Outcome files = Qvx({"read", "--fields", "ProductID,Picture", "--blobs",
                               blobs.string(), QVX_SAMPLE_DATABASE, "Products"});
    ASSERT_EQ(files.status, 0) << files.err;
    const fs::path first = blobs / "1-5-Picture.bin";
    EXPECT_NE(files.out.find("1," + first.string() + "\r\n"), std::string::npos) << files.out;
    EXPECT_GT(fs::file_size(first), 0u);
    // A second run never writes over the files of the first.
    const Outcome again = Qvx({"read", "--fields", "ProductID,Picture", "--blobs",
                               blobs.string(), QVX_SAMPLE_DATABASE, "Products"});
    EXPECT_EQ(again.status, 1);
    ExpectOneErrorLine(again, "cannot create " + first.string());
}

// Under 1252 a Greek or Japanese letter reaches the driver's buffers as "?"; qvx takes the text
// back from the engine, in the header too, and a real "?" stays.
TEST_F(QvxTest, TextTheCodePageCannotHoldIsWrittenInFull) {
    const std::string database = WriterDatabase(
        "greek",
        "table Words\n"
        "  column Id Long required\n"
        "  column Word Text(20)\n"
        "  column \xce\xa3\xce\xb7\xce\xbc Memo\n"
        "  row 1, \"why?\", \"?\"\n"
        "  row 2, \"\xce\xa9mega?\", \"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\"\n"
        "  row 3, \"\xce\xb1\xce\xb2\", \"\xd0\x94\xd0\xb0 \xd0\x94\xd0\xb0\"\n"
        "  row 4, \"\xce\xb1\xce\xb2\", \"??\"\n"
        "  row 5, \"plain\", \"\xce\xb1?\"\n"
        "end\n");
    const Outcome run = Qvx({"read", database, "Words"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Row 5 loses characters in its memo alone.
    EXPECT_EQ(run.out,
              "Id,Word,\xce\xa3\xce\xb7\xce\xbc\r\n1,why?,?\r\n2,\xce\xa9mega?,"
              "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\r\n"
              "3,\xce\xb1\xce\xb2,\xd0\x94\xd0\xb0 \xd0\x94\xd0\xb0\r\n4,\xce\xb1\xce\xb2,??\r\n"
              "5,plain,\xce\xb1?\r\n");
    EXPECT_EQ(run.err, "");
    // A field named by what the code page lacks.
    const Outcome named = Qvx({"read", "--fields", "\xce\xa3\xce\xb7\xce\xbc,Id", database, "Words",
                               "--limit", "2"});
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.out, "\xce\xa3\xce\xb7\xce\xbc,Id\r\n?,1\r\n\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e,2\r\n");
    // Only the chosen field, in JSON.
    const Outcome json = Qvx({"read", "--json", "--fields", "Word", database, "Words"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out,
              "{\"Word\":\"why?\"}\n{\"Word\":\"\xce\xa9mega?\"}\n{\"Word\":\"\xce\xb1\xce\xb2\"}\n"
              "{\"Word\":\"\xce\xb1\xce\xb2\"}\n{\"Word\":\"plain\"}\n");
}

TEST_F(QvxTest, ASavedQueryReadsLikeATableWithItsMemosAndNulls) {
    // The rows computed from the table itself: the active customers, by name descending.
    const Outcome table = Qvx({"read", "--fields", "Name,Active,Notes", QVX_SAMPLE_DATABASE,
                               "Customers"});
    ASSERT_EQ(table.status, 0) << table.err;
    std::vector<std::string> expected;
    std::istringstream lines(table.out);
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t active = line.find(",true,");
        if (active != std::string::npos) {
            expected.push_back(line.substr(0, active) + "," + line.substr(active + 6));
        }
    }
    ASSERT_GT(expected.size(), 2u);
    std::sort(expected.rbegin(), expected.rend());
    std::string want = "Name,Notes\r\n";
    for (const std::string& row : expected) want += row + "\r\n";

    const Outcome query = Qvx({"read", QVX_SAMPLE_DATABASE, "ActiveCustomerNotes"});
    ASSERT_EQ(query.status, 0) << query.err;
    EXPECT_EQ(query.out, want);
    // A null memo and an empty one stay apart.
    EXPECT_NE(want.find(",\r\n"), std::string::npos);
    EXPECT_NE(want.find(",\"\"\r\n"), std::string::npos);
    const Outcome fields = Qvx({"fields", QVX_SAMPLE_DATABASE, "ActiveCustomerNotes"});
    ASSERT_EQ(fields.status, 0) << fields.err;
    EXPECT_EQ(fields.out,
              "number,name,type,size,host_type,host_length,autonumber,required,default,description\r\n"
              "0,Name,Text,50,StringField,51,,,,\r\n"
              "1,Notes,Memo,6,MemoField,6,,,,\r\n");
    const Outcome indexes = Qvx({"indexes", QVX_SAMPLE_DATABASE, "ActiveCustomerNotes"});
    ASSERT_EQ(indexes.status, 0) << indexes.err;
    EXPECT_EQ(indexes.out, "number,name,unique,ascending,fields,directions\r\n");
}

// The records of a CSV of plain values (no quoting), without its header.
std::vector<std::vector<std::string>> CsvRows(const std::string& csv) {
    std::vector<std::vector<std::string>> rows;
    size_t start = csv.find("\r\n");
    while (start != std::string::npos && start + 2 < csv.size()) {
        const size_t end = csv.find("\r\n", start + 2);
        const std::string line = csv.substr(start + 2, end - start - 2);
        std::vector<std::string> cells(1);
        for (const char c : line) {
            if (c == ',') {
                cells.emplace_back();
            } else {
                cells.back().push_back(c);
            }
        }
        rows.push_back(cells);
        start = end;
    }
    return rows;
}

// The types the driver delivers no value for come from the engine beside it: GUIDs in braces,
// binary in base64 (hex in the table view), BigInt and Decimal exactly; where qvx cannot
// follow the driver's walk it says which fields stay empty.
TEST_F(QvxSharedFilesTest, ValuesTheDriverDeliversNoneForComeFromTheEngine) {
    const std::string database = WriterDatabase(
        "kinds",
        "table Kinds\n"
        "  column Id Long required\n"
        "  column G GUID\n"
        "  column B Binary(8)\n"
        "  column T Text(10)\n"
        "  index PrimaryKey primary Id\n"
        "  row 2, {00112233-4455-6677-8899-AABBCCDDEEFF}, 0x00ff10, \"two\"\n"
        "  row 1, null, null, \"one\"\n"
        "end\n");
    struct Case {
        std::vector<std::string> options;
        std::string out;
    };
    const Case cases[] = {
        {{"--json"},
         "{\"Id\":2,\"G\":\"{00112233-4455-6677-8899-AABBCCDDEEFF}\",\"B\":\"AP8Q\",\"T\":\"two\"}\n"
         "{\"Id\":1,\"G\":null,\"B\":null,\"T\":\"one\"}\n"},
        {{"--csv", "--index", "PrimaryKey"},
         "Id,G,B,T\r\n1,,,one\r\n2,{00112233-4455-6677-8899-AABBCCDDEEFF},AP8Q,two\r\n"},
        {{"--table", "--fields", "B,Id"}, "B       Id\n------  --\n00ff10   2\n         1\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"read", database, "Kinds"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Outcome run = Qvx(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.out) << c.options[0];
        EXPECT_EQ(run.err, "");
    }
    // Range reads and lookups: the engine's recordset starts where the driver's walk does.
    const std::string keyed = WriterDatabase(
        "keyed",
        "table Kinds\n"
        "  column Id Long required\n"
        "  column G GUID\n"
        "  column Name Text(10)\n"
        "  column Seen DateTime\n"
        "  index PrimaryKey primary Id\n"
        "  index ByName Name\n"
        "  index BySeenDesc -Seen\n"
        "  row 1, {00000000-0000-0000-0000-000000000001}, \"bob\", 2024-01-01\n"
        "  row 2, {00000000-0000-0000-0000-000000000002}, \"ann\", 2024-01-02\n"
        "  row 3, {00000000-0000-0000-0000-000000000003}, \"bob\", 2024-01-03\n"
        "  row 4, {00000000-0000-0000-0000-000000000004}, \"carl\", 2024-01-04\n"
        "  row 5, null, \"bo\", 2024-01-05\n"
        "end\n");
    struct Walk {
        std::vector<std::string> args;
        std::string ids;  // the records' Id and the last digit of their G, in order
    };
    const Walk walks[] = {
        {{"read", "--index", "PrimaryKey", "--from", "2", "--to", "4"}, "2:2 3:3 4:4"},
        {{"read", "--index", "BySeenDesc", "--from", "2024-01-02", "--to", "2024-01-04"},
         "4:4 3:3 2:2"},
        {{"read", "--index", "ByName", "--after", "ann"}, "5: 1:1 3:3 4:4"},
        {{"lookup", "--index", "ByName", "--key", "bob"}, "1:1 3:3"},
        {{"lookup", "--index", "ByName", "--key", "bo", "--partial"}, "5: 1:1 3:3"},
    };
    for (const Walk& walk : walks) {
        std::vector<std::string> args = walk.args;
        args.insert(args.begin() + 1, {keyed, "Kinds", "--fields", "Id,G"});
        const Outcome run = Qvx(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "") << walk.ids;
        std::string ids;
        for (const std::vector<std::string>& row : CsvRows(run.out)) {
            ids += (ids.empty() ? "" : " ") + row[0] + ":" +
                   (row[1].empty() ? "" : row[1].substr(row[1].size() - 2, 1));
        }
        EXPECT_EQ(ids, walk.ids) << walk.args[2];
    }

    const Outcome bigint = Qvx({"read", (SharedAccess() / "bigintV2016.accdb").string(), "Table"});
    ASSERT_EQ(bigint.status, 0) << bigint.err;
    EXPECT_EQ(bigint.out, "ID,Numeric\r\n1,42\r\n");
    const Outcome decimal = Qvx({"read", "--fields", "ID,BigNumTest,Popularity",
                                 (SharedAccess() / "calcFieldTestV2010.accdb").string(), "Table1"});
    ASSERT_EQ(decimal.status, 0) << decimal.err;
    EXPECT_NE(decimal.out.find("1,56505085819.424791296572280180,50.325000\r\n"),
              std::string::npos)
        << decimal.out;
    EXPECT_NE(decimal.out.find("2,-0.0784734499180612994241100748,-36.222200\r\n"),
              std::string::npos)
        << decimal.out;
    const Outcome fields = Qvx({"fields", (SharedAccess() / "bigintV2016.accdb").string(),
                                "MSysResources"});
    EXPECT_NE(fields.out.find(",Data,Attachment,"), std::string::npos) << fields.out;
    // An attachment by the names of its files.
    const Outcome attachment =
        Qvx({"read", (SharedAccess() / "bigintV2016.accdb").string(), "MSysResources"});
    ASSERT_EQ(attachment.status, 0) << attachment.err;
    EXPECT_EQ(attachment.out,
              "Id,Name,Type,Extension,Data\r\n1,Office Theme,thmx,thmx,Office Theme.thmx\r\n");
    EXPECT_EQ(attachment.err, "");
    // With --blobs, each attached file is written, decoded, under the record and field numbers.
    const fs::path blobs = scratch_ / "blobs";
    const Outcome written = Qvx({"read", "--blobs", blobs.string(),
                                 (SharedAccess() / "bigintV2016.accdb").string(), "MSysResources"});
    ASSERT_EQ(written.status, 0) << written.err;
    const fs::path theme = blobs / "1-4-Office Theme.thmx";
    EXPECT_EQ(written.out,
              "Id,Name,Type,Extension,Data\r\n1,Office Theme,thmx,thmx," + theme.string() + "\r\n");
    const std::string bytes = ReadAll(theme);
    EXPECT_EQ(bytes.size(), 3330u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("PK\x03\x04", 4));  // the theme is a zip file
    // A file that is there already is never replaced: the read stops saying so.
    const Outcome again = Qvx({"read", "--blobs", blobs.string(),
                               (SharedAccess() / "bigintV2016.accdb").string(), "MSysResources"});
    EXPECT_NE(again.status, 0);
    ExpectOneErrorLine(again, "may exist already");
    EXPECT_EQ(ReadAll(theme), bytes);
}

// count, version, tables --names and --json-array, with names the default code page cannot
// hold (Cyrillic and Japanese) written whole.
TEST_F(QvxSharedFilesTest, CountVersionNamesAndOneJsonDocument) {
    const std::string database = WriterDatabase(
        "names",
        "table \xd0\x9a\xd0\xbd\xd0\xb8\xd0\xb3\xd0\xb8\n"
        "  column Id Long required\n"
        "  row 1\n"
        "  row 2\n"
        "  row 3\n"
        "end\n"
        "table \xe6\x9c\xac\n"
        "  column Id Long required\n"
        "end\n");
    const Outcome names = Qvx({"tables", "--names", database});
    ASSERT_EQ(names.status, 0) << names.err;
    EXPECT_EQ(names.out, "\xd0\x9a\xd0\xbd\xd0\xb8\xd0\xb3\xd0\xb8\n\xe6\x9c\xac\n");
    EXPECT_EQ(names.err, "");
    const Outcome count = Qvx({"count", database, "\xd0\x9a\xd0\xbd\xd0\xb8\xd0\xb3\xd0\xb8"});
    EXPECT_EQ(count.status, 0) << count.err;
    EXPECT_EQ(count.out, "3\n");
    const Outcome empty = QvxWith("QVX_ACP=932", {"count", database, "\xe6\x9c\xac"});
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_EQ(empty.out, "0\n");
    // The driver is handed the name in the form the engine gives it, which no other table of
    // the file shares.
    const Outcome read = Qvx({"read", database, "\xd0\x9a\xd0\xbd\xd0\xb8\xd0\xb3\xd0\xb8"});
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, "Id\r\n1\r\n2\r\n3\r\n");
    const std::string twins = WriterDatabase(
        "twins",
        "table \xd0\x9a\xd0\xbd\xd0\xb8\xd0\xb3\xd0\xb8\n  column Id Long required\nend\n"
        "table \xd0\x9a\xd0\xbd\xd0\xb8\xd0\xb3\xd0\xb0\n  column Id Long required\nend\n");
    const Outcome ambiguous =
        Qvx({"read", twins, "\xd0\x9a\xd0\xbd\xd0\xb8\xd0\xb3\xd0\xb8"});
    EXPECT_EQ(ambiguous.status, 2);  // both are "?????" in 1252: the driver could open the other
    ExpectOneErrorLine(ambiguous, "the ANSI code page cannot hold");
    const Outcome missing = Qvx({"count", database, "Nope"});
    EXPECT_EQ(missing.status, 13);
    ExpectOneErrorLine(missing, "no table or saved query Nope in");
    // A saved query counts the records it gives, as many as a read of it delivers.
    const Outcome query = Qvx({"count", QVX_SAMPLE_DATABASE, "CustomerOrders"});
    ASSERT_EQ(query.status, 0) << query.err;
    const Outcome rows = Qvx({"read", QVX_SAMPLE_DATABASE, "CustomerOrders"});
    ASSERT_EQ(rows.status, 0) << rows.err;
    const long lines = static_cast<long>(std::count(rows.out.begin(), rows.out.end(), '\n'));
    ASSERT_GT(lines, 1);
    EXPECT_EQ(query.out, std::to_string(lines - 1) + "\n");
    const Outcome array = Qvx({"tables", "--json-array", database});
    ASSERT_EQ(array.status, 0) << array.err;
    EXPECT_EQ(array.out,
              "[\n{\"name\":\"\xd0\x9a\xd0\xbd\xd0\xb8\xd0\xb3\xd0\xb8\",\"kind\":\"table\"},\n"
              "{\"name\":\"\xe6\x9c\xac\",\"kind\":\"table\"}\n]\n");
    const Outcome none = Qvx({"read", "--json-array", "--limit", "0", QVX_SAMPLE_DATABASE,
                              "Customers"});
    EXPECT_EQ(none.out, "[]\n");

    const Outcome version = Qvx({"version", database});
    ASSERT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out,
              "format,access,encryption,password\r\nJet 4,Access 2000-2003,none,false\r\n");
    const fs::path notAccess = WriteFile("notes.mdb", std::string(8192, 'x'));
    EXPECT_EQ(Qvx({"version", notAccess.string()}).status, 32);
    EXPECT_EQ(Qvx({"version", (scratch_ / "absent.mdb").string()}).status, 30);
    struct Case {
        const char* file;
        const char* line;
    } cases[] = {
        {"testV1997.mdb", "Jet 3,Access 97,none,false"},
        {"passwordV2003.mdb", "Jet 4,Access 2000-2003,none,true"},
        {"testV2007.accdb", "ACE 12,Access 2007,none,false"},
        {"testV2010.accdb", "ACE 14,Access 2010,none,false"},
        {"bigintV2016.accdb", "ACE 16,Access 2016,none,false"},
        {"encryptedAgileV2010.accdb", "ACE 14,Access 2010,Office,true"},
    };
    for (const Case& c : cases) {
        const Outcome run = Qvx({"version", (SharedAccess() / c.file).string()});
        EXPECT_EQ(run.status, 0) << c.file;
        EXPECT_EQ(run.out, "format,access,encryption,password\r\n" + std::string(c.line) + "\r\n")
            << c.file;
    }
}

// qvx schema: statements SQLite runs as they are, names quoted whatever they hold, each key
// field's direction kept; PostgreSQL types where the dialect asks for them.
TEST_F(QvxTest, SchemaWritesTablesAndIndexesAsSql) {
    const std::string database = WriterDatabase(
        "schema",
        "table Odd\"Name\n"
        "  column Id Long required\n"
        "  column Title Text(30)\n"
        "  column Seen DateTime\n"
        "  column Price Currency\n"
        "  index PrimaryKey primary Id\n"
        "  index BySeen unique Title -Seen\n"
        "end\n");
    const Outcome sqlite = Qvx({"schema", database});
    ASSERT_EQ(sqlite.status, 0) << sqlite.err;
    EXPECT_EQ(sqlite.out,
              "CREATE TABLE \"Odd\"\"Name\" (\n"
              "  \"Id\" INTEGER NOT NULL,\n"
              "  \"Title\" TEXT,\n"
              "  \"Seen\" TEXT,\n"
              "  \"Price\" NUMERIC,\n"
              "  PRIMARY KEY (\"Id\")\n"
              ");\n"
              "CREATE UNIQUE INDEX \"Odd\"\"Name_BySeen\" ON \"Odd\"\"Name\" (\"Title\" ASC, "
              "\"Seen\" DESC);\n");
    const Outcome postgres = Qvx({"schema", "--ddl", "postgres", database, "odd\"name"});
    ASSERT_EQ(postgres.status, 0) << postgres.err;
    EXPECT_NE(postgres.out.find("  \"Title\" VARCHAR(30),\n  \"Seen\" TIMESTAMP,\n"
                                "  \"Price\" NUMERIC(19,4),\n"),
              std::string::npos)
        << postgres.out;
    EXPECT_EQ(Qvx({"schema", database, "Nope"}).status, 13);
    EXPECT_EQ(Qvx({"schema", "--ddl", "oracle", database}).status, 2);
    if (fs::is_directory(SharedAccess())) {
        const Outcome linked =
            Qvx({"schema", (SharedAccess() / "linkerTestV2007.accdb").string(), "Table2"});
        EXPECT_EQ(linked.out,
                  "-- \"Table2\" is a linked table: its definition is in its own database\n");
    }
    if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no sqlite3 to run the statements";
    }
    // The sample's statements build a database SQLite can describe back.
    const Outcome sample = Qvx({"schema", QVX_SAMPLE_DATABASE});
    ASSERT_EQ(sample.status, 0) << sample.err;
    const fs::path sql = WriteFile("sample.sql", sample.out);
    const fs::path out = scratch_ / "indexes";
    const std::string command = "sqlite3 :memory: < " + Quote(sql.string()) +
                                " && (cat " + Quote(sql.string()) +
                                "; echo \"SELECT name FROM sqlite_master WHERE type = 'index' "
                                "AND sql IS NOT NULL ORDER BY name;\") | sqlite3 :memory: > " +
                                Quote(out.string());
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(ReadAll(out),
              "Customers_CountryCity\nCustomers_Name\nOrderLines_ProductID\nOrders_CustomerID\n"
              "Orders_OrderDateDesc\nProducts_ByPriceDesc\nProducts_ProductName\n");
}

// What the file stores beside the schema, through fields, schema and properties: Required,
// defaults (a literal or a known constant becomes DEFAULT, any other expression a comment, never
// statement text), descriptions, and relationships as foreign keys that SQLite enforces.
TEST_F(QvxTest, StoredSettingsReachFieldsSchemaAndProperties) {
    const std::string database = WriterDatabase(
        "settings",
        "table People\n"
        "  description Everyone we know\n"
        "  column Id Long required\n"
        "  column Name Text(40) allowzerolength\n"
        "  default \"no\"\"body\"\n"
        "  column-description As they write it\n"
        "  column Age Integer required\n"
        "  default =0\n"
        "  validation >=0\n"
        "  column Active Boolean\n"
        "  default Yes\n"
        "  column Code Text(10)\n"
        "  default Left(\"a');DROP TABLE x;--\",2)\n"
        "  index PrimaryKey primary Id\n"
        "end\n"
        "table Visits\n"
        "  column PersonId Long\n"
        "  column Day DateTime\n"
        "  default Date()\n"
        "end\n"
        "relationship PeopleVisits People(Id) Visits(PersonId) cascade-deletes\n"
        "relationship Loose People(Name) Visits(Day) not-enforced\n");
    const Outcome fields = Qvx({"fields", database, "People"});
    ASSERT_EQ(fields.status, 0) << fields.err;
    EXPECT_EQ(fields.out,
              "number,name,type,size,host_type,host_length,autonumber,required,default,description\r\n"
              "0,Id,Long,4,Int32Field,4,false,true,,\r\n"
              "1,Name,Text,40,StringField,41,false,false,\"\"\"no\"\"\"\"body\"\"\",As they write it\r\n"
              "2,Age,Integer,2,Int16Field,2,false,true,=0,\r\n"
              "3,Active,Boolean,1,BooleanField,2,false,false,Yes,\r\n"
              "4,Code,Text,10,StringField,11,false,false,\"Left(\"\"a');DROP TABLE x;--\"\",2)\",\r\n");

    const Outcome sqlite = Qvx({"schema", database});
    ASSERT_EQ(sqlite.status, 0) << sqlite.err;
    EXPECT_EQ(sqlite.out,
              "CREATE TABLE \"People\" (\n"
              "  \"Id\" INTEGER NOT NULL,\n"
              "  \"Name\" TEXT DEFAULT 'no\"body',\n"
              "  \"Age\" INTEGER NOT NULL DEFAULT 0,\n"
              "  \"Active\" INTEGER NOT NULL DEFAULT 1,\n"
              "  \"Code\" TEXT,\n"
              "  PRIMARY KEY (\"Id\")\n"
              ");\n"
              "-- \"People\".\"Code\" has the default Left(\"a');DROP TABLE x;--\",2), an "
              "expression left out\n"
              "-- the relationship \"Loose\" is not enforced: no foreign key\n"
              "CREATE TABLE \"Visits\" (\n"
              "  \"PersonId\" INTEGER,\n"
              "  \"Day\" TEXT DEFAULT CURRENT_DATE,\n"
              "  FOREIGN KEY (\"PersonId\") REFERENCES \"People\" (\"Id\") ON DELETE CASCADE\n"
              ");\n");
    const Outcome postgres = Qvx({"schema", "--ddl", "postgres", database});
    ASSERT_EQ(postgres.status, 0) << postgres.err;
    EXPECT_NE(postgres.out.find("  \"Active\" BOOLEAN NOT NULL DEFAULT TRUE,\n"), std::string::npos)
        << postgres.out;
    // The referenced table exists by the time its foreign keys are added.
    EXPECT_EQ(postgres.out.substr(postgres.out.rfind(");\n") + 3),
              "ALTER TABLE \"Visits\" ADD CONSTRAINT \"PeopleVisits\" FOREIGN KEY (\"PersonId\") "
              "REFERENCES \"People\" (\"Id\") ON DELETE CASCADE;\n");

    const Outcome properties = Qvx({"properties", database, "People"});
    ASSERT_EQ(properties.status, 0) << properties.err;
    EXPECT_NE(properties.out.find("indexes,1\r\nDescription,Everyone we know\r\nId.Required,true\r\n"
                                  "Name.AllowZeroLength,true\r\n"),
              std::string::npos)
        << properties.out;
    EXPECT_NE(properties.out.find("Age.ValidationRule,>=0\r\n"), std::string::npos)
        << properties.out;

    if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no sqlite3 to run the statements";
    }
    // SQLite takes the statements, fills the defaults and enforces the foreign key.
    const fs::path sql = WriteFile(
        "settings.sql",
        "PRAGMA foreign_keys = ON;\n" + sqlite.out +
            "INSERT INTO \"People\" (\"Id\", \"Age\") VALUES (1, 5);\n"
            "INSERT INTO \"Visits\" (\"PersonId\") VALUES (1);\n"
            "SELECT \"Name\", \"Active\", \"Day\" IS NOT NULL FROM \"People\", \"Visits\";\n"
            "INSERT INTO \"Visits\" (\"PersonId\") VALUES (2);\n");
    const fs::path out = scratch_ / "settings.out";
    std::system(("sqlite3 :memory: < " + Quote(sql.string()) + " > " + Quote(out.string()) +
                 " 2>&1").c_str());
    const std::string result = ReadAll(out);
    EXPECT_EQ(result.rfind("no\"body|1|1\n", 0), 0u) << result;
    EXPECT_NE(result.find("FOREIGN KEY constraint failed"), std::string::npos) << result;
}

// qvx properties: the file's facts from its first page, a table's from the engine, a linked
// table's connect string without a password.
TEST_F(QvxSharedFilesTest, PropertiesOfTheFileAndOfATable) {
    const Outcome file = Qvx({"properties", QVX_SAMPLE_DATABASE});
    ASSERT_EQ(file.status, 0) << file.err;
    EXPECT_EQ(file.out.rfind("property,value\r\nformat,Jet 4\r\naccess,Access 2000-2003\r\n"
                             "encryption,none\r\npassword,false\r\npage size,4096\r\n",
                             0),
              0u)
        << file.out;
    const Outcome table = Qvx({"properties", "--json", QVX_SAMPLE_DATABASE, "orders"});
    ASSERT_EQ(table.status, 0) << table.err;
    EXPECT_EQ(table.out,
              "{\"property\":\"name\",\"value\":\"Orders\"}\n"
              "{\"property\":\"kind\",\"value\":\"table\"}\n"
              "{\"property\":\"fields\",\"value\":5}\n"
              "{\"property\":\"records\",\"value\":12}\n"
              "{\"property\":\"indexes\",\"value\":3}\n"
              "{\"property\":\"OrderID.Required\",\"value\":true}\n"
              "{\"property\":\"CustomerID.Required\",\"value\":true}\n");
    EXPECT_EQ(Qvx({"properties", QVX_SAMPLE_DATABASE, "Nope"}).status, 13);
    const Outcome linked =
        Qvx({"properties", (SharedAccess() / "linkerTestV2007.accdb").string(), "Table2"});
    ASSERT_EQ(linked.status, 0) << linked.err;
    EXPECT_NE(linked.out.find("kind,linked table\r\n"), std::string::npos) << linked.out;
    EXPECT_NE(linked.out.find("source table,Table1\r\n"), std::string::npos) << linked.out;
}

// Every column type the writer has, through --json under the default code page: each value
// exactly, text the code page cannot hold whole, nulls as null.
TEST_F(QvxTest, EveryColumnTypeOfTheWriterThroughJson) {
    const std::string database = WriterDatabase(
        "all",
        "table All\n"
        "  column Id Long required\n"
        "  column Yes Boolean\n"
        "  column B Byte\n"
        "  column I Integer\n"
        "  column C Currency\n"
        "  column S Single\n"
        "  column D Double\n"
        "  column T DateTime\n"
        "  column X Text(20)\n"
        "  column M Memo\n"
        "  column O OLE\n"
        "  column G GUID\n"
        "  column Bin Binary(4)\n"
        "  row 1, true, 255, -32768, -922337203685477.5808, 0.1, 1e300, 2024-02-29 23:59:59, "
        "\"\xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1\", \"\xe6\x97\xa5\xe6\x9c\xac\"*2, 0x010203, "
        "{00112233-4455-6677-8899-AABBCCDDEEFF}, 0xdeadbeef\n"
        "  row 2, false, null, null, null, null, null, null, null, null, null, null, null\n"
        "end\n");
    const Outcome run = Qvx({"read", "--json", database, "All"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "{\"Id\":1,\"Yes\":true,\"B\":255,\"I\":-32768,\"C\":-922337203685477.5808,"
              "\"S\":0.1,\"D\":1e+300,\"T\":\"2024-02-29T23:59:59\","
              "\"X\":\"\xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1\","
              "\"M\":\"\xe6\x97\xa5\xe6\x9c\xac\xe6\x97\xa5\xe6\x9c\xac\",\"O\":\"AQID\","
              "\"G\":\"{00112233-4455-6677-8899-AABBCCDDEEFF}\",\"Bin\":\"3q2+7w==\"}\n"
              "{\"Id\":2,\"Yes\":false,\"B\":null,\"I\":null,\"C\":null,\"S\":null,"
              "\"D\":null,\"T\":null,\"X\":null,\"M\":null,\"O\":null,\"G\":null,"
              "\"Bin\":null}\n");
    EXPECT_EQ(run.err, "");
}

// qvx sql: a saved query's SQL once the engine rebuilds it (until then, "not supported"), and
// 13 for a query the file has not.
TEST_F(QvxTest, SqlOfASavedQuery) {
    const Outcome run = Qvx({"sql", QVX_SAMPLE_DATABASE, "customerorders"});
    if (run.status == 0) {
        EXPECT_EQ(run.out.rfind("SELECT", 0), 0u) << run.out;
        EXPECT_EQ(run.err, "");
    } else {
        EXPECT_EQ(run.status, 18);
        ExpectOneErrorLine(run, "the engine does not give the SQL of customerorders yet");
    }
    const Outcome missing = Qvx({"sql", QVX_SAMPLE_DATABASE, "Customers"});
    EXPECT_EQ(missing.status, 13);
    ExpectOneErrorLine(missing, "no saved query Customers in");
}

TEST_F(QvxTest, ReadRefusesAFieldTheTableHasNot) {
    const Outcome run = Qvx({"read", "--fields", "Nope", QVX_SAMPLE_DATABASE, "Customers"});
    EXPECT_EQ(run.status, 2);
    ExpectOneErrorLine(run, "no field Nope in Customers");
}


using Row = std::vector<std::string>;

// A read by index, or a lookup, checked against the read of the whole index filtered by what
// the case says it selects: same records, same order.
struct SelectionCase {
    std::string database;
    std::string table;
    std::string index;
    std::string fields;
    std::vector<std::string> selection;  // the range or lookup options
    std::function<bool(const Row&)> selects;
};

class QvxSelectionTest : public QvxTest {
  protected:
    void Check(const std::string& command, const SelectionCase& c) {
        SCOPED_TRACE(c.table + " " + c.index + " " + c.selection[1]);
        const std::vector<std::string> base = {command == "lookup" ? "read" : command,
                                               c.database, c.table, "--index", c.index,
                                               "--fields", c.fields};
        const Outcome whole = Qvx(base);
        ASSERT_EQ(whole.status, 0) << whole.err;
        std::vector<std::string> args = base;
        args[0] = command;
        args.insert(args.end(), c.selection.begin(), c.selection.end());
        const Outcome selected = Qvx(args);
        ASSERT_EQ(selected.status, 0) << selected.err;
        const std::vector<Row> all = CsvRows(whole.out);
        std::vector<Row> expected;
        for (const Row& row : all) {
            if (c.selects(row)) {
                expected.push_back(row);
            }
        }
        // A case that selects nothing or everything could not tell a fault.
        EXPECT_GT(expected.size(), 0u);
        EXPECT_LT(expected.size(), all.size());
        EXPECT_EQ(CsvRows(selected.out), expected);
    }

    // A database of the writer with an index whose key fields sort in opposite directions.
    std::string MixedDirections() {
        std::string description =
            "table Mixed\n"
            "  column Id Long required\n"
            "  column Small Byte\n"
            "  column Count Integer\n"
            "  index PrimaryKey primary Id\n"
            "  index BySmallCount Small -Count\n";
        for (int i = 1; i <= 60; ++i) {
            description += "  row " + std::to_string(i) + ", " + std::to_string(i % 6) + ", " +
                           std::to_string(i * 7 % 11 - 5) + "\n";
        }
        description += "end\n";
        return WriterDatabase("mixed", description);
    }
};

double Number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

TEST_F(QvxSelectionTest, RangeReadsSelectWhatAFilteredReadSelects) {
    const std::string sample = QVX_SAMPLE_DATABASE;
    std::vector<SelectionCase> cases = {
        // A descending currency index, both ends and each end.
        {sample, "Products", "ByPriceDesc", "ProductID,UnitPrice", {"--from", "18", "--to", "21.35"},
         [](const Row& r) { return Number(r[1]) >= 18 && Number(r[1]) <= 21.35; }},
        {sample, "Products", "ByPriceDesc", "ProductID,UnitPrice", {"--after", "18"},
         [](const Row& r) { return Number(r[1]) > 18; }},
        {sample, "Products", "ByPriceDesc", "ProductID,UnitPrice", {"--before", "19"},
         [](const Row& r) { return Number(r[1]) < 19; }},
        // A descending date index, one end with a time of day.
        {sample, "Orders", "OrderDateDesc", "OrderID,OrderDate",
         {"--from", "2023-04-08T12:00", "--before", "2023-04-22"},
         [](const Row& r) { return r[1] >= "2023-04-08T12:00:00" && r[1] < "2023-04-22"; }},
        // Dates alone stand for whole days at either end; midnight given is an instant.
        {sample, "Orders", "OrderDateDesc", "OrderID,OrderDate",
         {"--after", "2023-04-22T00:00"},
         [](const Row& r) { return r[1] > "2023-04-22T00:00:00"; }},
        {sample, "Orders", "OrderDateDesc", "OrderID,OrderDate",
         {"--after", "2023-04-08T12:00", "--to", "2023-04-22T00:00:00"},
         [](const Row& r) { return r[1] > "2023-04-08T12:00:00" && r[1] <= "2023-04-22T00:00:00"; }},
        {sample, "Orders", "OrderDateDesc", "OrderID,OrderDate",
         {"--after", "2023-04-19", "--to", "2023-04-22"},
         [](const Row& r) { return r[1] >= "2023-04-20" && r[1] < "2023-04-23"; }},
        {sample, "Orders", "OrderDateDesc", "OrderID,OrderDate",
         {"--from", "2023-04-01", "--before", "2023-04-22"},
         [](const Row& r) { return r[1] >= "2023-04-01" && r[1] < "2023-04-22"; }},
        // Text, and two key fields that sort the same way.
        {sample, "Customers", "Name", "CustomerID,Name", {"--after", "bottom-dollar markets",
                                                          "--to", "Ernst Handel"},
         [](const Row& r) { return r[1] > "Bottom-Dollar Markets" && r[1] <= "Ernst Handel"; }},
        {sample, "OrderLines", "PrimaryKey", "OrderID,LineNo",
         {"--from", "10002,2", "--to", "10004,2"},
         [](const Row& r) {
             return Number(r[0]) >= 10002 && Number(r[0]) <= 10004 && r[1] == "2";
         }},
        {sample, "OrderLines", "PrimaryKey", "OrderID,LineNo", {"--from", "10002,2", "--to", "10002,3"},
         [](const Row& r) { return r[0] == "10002" && Number(r[1]) >= 2 && Number(r[1]) <= 3; }},
    };
    // Opposite directions: the driver is handed the first key field only.
    const std::string mixed = MixedDirections();
    cases.push_back({mixed, "Mixed", "BySmallCount", "Id,Small,Count", {"--from", "2,-2", "--to", "4,2"},
                     [](const Row& r) {
                         return Number(r[1]) >= 2 && Number(r[1]) <= 4 && Number(r[2]) >= -2 &&
                                Number(r[2]) <= 2;
                     }});
    if (fs::is_directory(SharedAccess())) {
        const std::string keys = (SharedAccess() / "indexTestV2003.mdb").string();
        const std::string descending = (SharedAccess() / "compIndexTestV2003.mdb").string();
        cases.push_back({keys, "Table1", "PrimaryKey", "id,data", {"--after", "1", "--to", "3"},
                         [](const Row& r) { return Number(r[0]) > 1 && Number(r[0]) <= 3; }});
        cases.push_back({descending, "Table1", "CD_AGENTE", "CD_AGENTE",
                         {"--from", "4700", "--before", "4810"},
                         [](const Row& r) { return Number(r[0]) >= 4700 && Number(r[0]) < 4810; }});
    }
    for (const SelectionCase& c : cases) {
        Check("read", c);
    }
}

TEST_F(QvxSelectionTest, LookupsSelectTheRecordsOfTheirKey) {
    const std::string sample = QVX_SAMPLE_DATABASE;
    std::vector<SelectionCase> cases = {
        {sample, "Customers", "Name", "CustomerID,Name", {"--key", "bo", "--partial"},
         [](const Row& r) { return StartsWithIgnoringCase(r[1], "bo"); }},
        {sample, "Customers", "Name", "CustomerID,Name", {"--key", "ernst handel"},
         [](const Row& r) { return r[1] == "Ernst Handel"; }},
        // The leading key field of two, and both.
        {sample, "OrderLines", "PrimaryKey", "OrderID,LineNo", {"--key", "10002"},
         [](const Row& r) { return r[0] == "10002"; }},
        {sample, "OrderLines", "PrimaryKey", "OrderID,LineNo", {"--key", "10002,2"},
         [](const Row& r) { return r[0] == "10002" && r[1] == "2"; }},
        {sample, "Products", "ByPriceDesc", "ProductID,UnitPrice", {"--key", "21.35"},
         [](const Row& r) { return r[1] == "21.35"; }},
        {sample, "Orders", "OrderDateDesc", "OrderID,OrderDate", {"--key", "2023-04-22T12:00:00"},
         [](const Row& r) { return r[1] == "2023-04-22T12:00:00"; }},
    };
    const std::string mixed = MixedDirections();
    cases.push_back({mixed, "Mixed", "BySmallCount", "Id,Small,Count", {"--key", "3,-1"},
                     [](const Row& r) { return r[1] == "3" && r[2] == "-1"; }});
    if (fs::is_directory(SharedAccess())) {
        cases.push_back({(SharedAccess() / "compIndexTestV2003.mdb").string(), "Table1",
                         "CD_AGENTE", "CD_AGENTE", {"--key", "4810"},
                         [](const Row& r) { return r[0] == "4810"; }});
    }
    for (const SelectionCase& c : cases) {
        Check("lookup", c);
    }
}

// qvx beside a stand-in driver whose three records hold known values in the driver's
// encodings: the host side of the read, whatever the real driver's state.
class QvxOverKnownRecordsTest : public QvxTest {
  protected:
    void SetUp() override {
        QvxTest::SetUp();
        const fs::path out = fs::path(QVX_PATH).parent_path();
        fs::create_directories(scratch_ / "bin");
        fs::copy_file(QVX_PATH, scratch_ / "bin" / "qvx");
        fs::copy_file(out / "libqvxwin.so", scratch_ / "bin" / "libqvxwin.so");
        fs::copy_file(QVX_FAKE_DRIVER, scratch_ / "bin" / "libqvxdao.so");
    }
    Outcome Read(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"read", "any.mdb", "T"};
        all.insert(all.end(), args.begin(), args.end());
        return Qvx(all, (scratch_ / "bin" / "qvx").string());
    }
};

TEST_F(QvxOverKnownRecordsTest, EveryEncodingDecodesToItsExactValue) {
    const Outcome csv = Read({});
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(csv.out,
              "Id,Name,Price,Ratio,Amount,When,Flag,Note,Pic,Raw\r\n"
              "1,caf\xc3\xa9,12.3456,0.1,2.5,2000-01-01T18:00:00,true,\"line1\nline2\",AQID,\r\n"
              "2,,,,,,,,,\r\n"
              "3,\"\",-0.0001,1e+10,1e+300,1899-12-29T06:00:00,false,\"\",,\r\n");
    const Outcome json = Read({"--json", "--dates-as-text", "--fields", "When,Id,Note"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out,
              "{\"When\":\"2000-01-01T18:00:00\",\"Id\":1,\"Note\":\"line1\\nline2\"}\n"
              "{\"When\":null,\"Id\":2,\"Note\":null}\n"
              "{\"When\":\"1899-12-29T06:00:00\",\"Id\":3,\"Note\":\"\"}\n");
}

TEST_F(QvxOverKnownRecordsTest, LimitTableViewAndBlobFiles) {
    const Outcome limited = Read({"--limit", "1", "--fields", "Id,Pic", "--table"});
    ASSERT_EQ(limited.status, 0) << limited.err;
    EXPECT_EQ(limited.out, "Id  Pic\n--  -------\n 1  3 bytes\n");
    const fs::path blobs = scratch_ / "blobs";
    const Outcome files = Read({"--fields", "Pic", "--blobs", blobs.string()});
    ASSERT_EQ(files.status, 0) << files.err;
    const fs::path first = blobs / "1-8-Pic.bin";
    EXPECT_EQ(files.out, "Pic\r\n" + first.string() + "\r\n\r\n\r\n");
    EXPECT_EQ(ReadAll(first), std::string("\x01\x02\x03", 3));
    const Outcome zero = Read({"--limit", "0"});
    ASSERT_EQ(zero.status, 0);
    EXPECT_EQ(zero.out, "Id,Name,Price,Ratio,Amount,When,Flag,Note,Pic,Raw\r\n");
}

TEST_F(QvxOverKnownRecordsTest, RangeBoundsReachTheDriverInTheHostEncodingAndBoundTheRecords) {
    struct Case {
        std::vector<std::string> args;
        std::string handed;  // the fake's account of the range lists: [enabled count low high]
        std::string out;
    };
    const std::vector<Case> cases = {
        // An index without a range: one list, not enabled, so that the index is set.
        {{"--index", "ById"}, "ranges ById [0 0]\n", "Id\r\n1\r\n2\r\n3\r\n"},
        {{"--index", "byid", "--from", "2"}, "ranges ById [1 1 02000000] -)]\n",
         "Id\r\n2\r\n3\r\n"},
        {{"--index", "ById", "--after", "1", "--before", "3"},
         "ranges ById [1 1 01000000) 03000000)]\n", "Id\r\n2\r\n"},
        // Text as the code page's bytes, compared without regard to case as the index does.
        {{"--index", "ByName", "--from", "CAF", "--to", "caf\xc3\xa9"},
         "ranges ByName [1 1 43414600] 636166e900]]\n", "Id\r\n1\r\n"},
        // A time of day in a date bound: the read goes with the driver's date-time text.
        {{"--index", "ByWhen", "--from", "1899-12-29T06:00"},
         "ranges ByWhen [1 1 313839392f31322f32392030363a30303a30302e303000] -)]\n",
         "Id\r\n1\r\n3\r\n"},
        // A first key field open at both ends: its list is not enabled, the rest is qvx's.
        {{"--index", "ByPriceWhen", "--before", ",2000-01-01T18:00"}, "ranges ByPriceWhen [0 1]\n",
         "Id\r\n3\r\n"},
        // Currency 12.3456 as 1234.56 (the double whose driver arithmetic gives the count back).
        {{"--index", "ByPriceWhen", "--to", "12.3455"}, "", "Id\r\n3\r\n"},
        {{"--index", "ByPriceWhen", "--from", "-0.0001", "--to", "12.3456"}, "",
         "Id\r\n1\r\n3\r\n"},
        // A single bound as the value times 100 that comes back as the single 0.1; true
        // comes before false, as the engine's -1 and 0 do. The stand-in's indexes all go one
        // way, but the engine cannot tell it: only the first key field goes to the driver.
        {{"--index", "ByFlagRatioAmount", "--from", "true,0.1", "--to", "false,0.1"},
         "ranges ByFlagRatioAmount [1 1 0100] 0000]]\n", "Id\r\n1\r\n"},
        {{"--index", "ByFlagRatioAmount", "--to", "false"}, "", "Id\r\n1\r\n3\r\n"},
        {{"--index", "ByFlagRatioAmount", "--after", "true"}, "", "Id\r\n3\r\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--fields", "Id"});
        const Outcome run = Read(args);
        ASSERT_EQ(run.status, 0) << c.args[1] << ": " << run.err;
        if (!c.handed.empty()) {
            EXPECT_EQ(run.err, c.handed) << c.args[1];
        }
        EXPECT_EQ(run.out, c.out) << c.args[1] << " " << c.args.back();
    }
}

TEST_F(QvxOverKnownRecordsTest, LookupKeyLaidOutInTheEngineForm) {
    const std::vector<std::string> base = {"lookup", "any.mdb", "T", "--fields", "Id"};
    auto lookup = [&](std::vector<std::string> args) {
        args.insert(args.begin(), base.begin(), base.end());
        return Qvx(args, (scratch_ / "bin" / "qvx").string());
    };
    // Each first call starts the key; the following calls go on until no record comes.
    const Outcome text = lookup({"--index", "ByName", "--key", "caf", "--partial"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.err, "lookup ByName length 10 partial 1\nkey 63616600000000000000 null 0\n");
    EXPECT_EQ(text.out, "Id\r\n1\r\n2\r\n3\r\n");
    const Outcome leading = lookup({"--index", "ByFlagRatioAmount", "--key", "yes,0.1",
                                    "--limit", "1"});
    ASSERT_EQ(leading.status, 0) << leading.err;
    EXPECT_EQ(leading.err, "lookup ByFlagRatioAmount length 5 partial 0\nkey ffcdcccc3d null 0\n");
    EXPECT_EQ(leading.out, "Id\r\n1\r\n");
    const Outcome dated = lookup({"--index", "ByPriceWhen", "--key", "-0.0001,1899-12-29T06:00",
                                  "--json", "--fields", "Id,When"});
    ASSERT_EQ(dated.status, 0) << dated.err;
    EXPECT_NE(dated.err.find("key ffffffffffffffff000000000000f4bf null 0\n"), std::string::npos)
        << dated.err;
    EXPECT_NE(dated.out.find("{\"Id\":3,\"When\":\"1899-12-29T06:00:00\"}\n"),
              std::string::npos);
}

TEST_F(QvxOverKnownRecordsTest, KeyValuesThatCannotBeHandedOnAreRefused) {
    struct Case {
        std::vector<std::string> args;
        std::string mustHold;
        int status = 2;
    };
    const std::vector<Case> cases = {
        {{"read", "--index", "Nope"}, "no index Nope", 15},
        {{"read", "--index", "ById", "--from", "1,2"}, "has 1 key field, but 2 values"},
        {{"read", "--index", "ById", "--to", "x"}, "\"x\" is not an integer"},
        {{"read", "--index", "ByPriceWhen", "--from", "1.00001"}, "at most four decimals"},
        {{"read", "--index", "ByName", "--from", "\xc5\x82"}, "ANSI code page cannot hold"},
        {{"lookup", "--index", "ById", "--key", "1", "--partial"}, "--partial needs"},
        {{"lookup", "--index", "ByName", "--key", "abcdefghijk"}, "longer than key field Name"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin() + 1, {"any.mdb", "T"});
        const Outcome run = Qvx(args, (scratch_ / "bin" / "qvx").string());
        EXPECT_EQ(run.status, c.status) << c.mustHold;
        ExpectOneErrorLine(run, c.mustHold);
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(QvxOverKnownRecordsTest, LostTextIsReportedOnceWhenTheEngineTellsIt) {
    const Outcome clean = Read({"--fields", "Name"});
    ASSERT_EQ(clean.status, 0);
    EXPECT_EQ(clean.err, "");
    const std::string command = "QVX_ACP=1252 QVX_FAKE_LOST_TEXT=1 " +
                                Quote((scratch_ / "bin" / "qvx").string()) +
                                " read any.mdb T --fields Name >/dev/null 2>" +
                                Quote((scratch_ / "err").string());
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(ReadAll(scratch_ / "err"),
              "qvx: warning: some text holds characters the ANSI code page 1252 cannot hold; "
              "they are shown as \"?\" (QVX_ACP chooses the code page)\n");
}

TEST_F(QvxOverKnownRecordsTest, AWriteThatFailsIsReported) {
    const Outcome run =
        Qvx({"read", "any.mdb", "T", ">/dev/full"}, (scratch_ / "bin" / "qvx").string());
    // The redirection above is quoted, so it is an operand: a wrong line.
    EXPECT_EQ(run.status, 2);
    const std::string command = "QVX_ACP=1252 " + Quote((scratch_ / "bin" / "qvx").string()) +
                                " read any.mdb T >/dev/full 2>" +
                                Quote((scratch_ / "err").string()) + "; echo $? >" +
                                Quote((scratch_ / "status").string());
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(std::atoi(ReadAll(scratch_ / "status").c_str()), 1);
    // The stand-in's engine has no databases, so its Binary field stays empty, as said.
    EXPECT_EQ(ReadAll(scratch_ / "err"),
              "qvx: warning: field Raw: the engine beside the driver cannot give their values "
              "(logon: failed with 0x80004001); shown as null\n"
              "qvx: writing the output failed\n");
}

// An ODBC source end to end through the driver's exports: the SQLite ODBC driver over a file
// made here. A table of an ODBC source describes no indexes, whatever the source holds.
TEST_F(QvxTest, AnOdbcSourceIsDescribedAndReadInFull) {
    using qvx::odbctest::OdbcSetup;
    if (qvx::odbctest::SqliteDriverPath().empty()) {
        GTEST_SKIP() << "the SQLite ODBC driver (libsqliteodbc:i386) is not installed";
    }
    fs::remove(OdbcSetup::Shared().SalesFile());
    std::vector<std::string> make = {
        "CREATE TABLE Orders(Id INTEGER PRIMARY KEY, Item VARCHAR(20), Price DOUBLE, "
        "Placed TIMESTAMP, Paid BIT, Note TEXT)",
        "CREATE INDEX ByItem ON Orders(Item)", "BEGIN"};
    constexpr int kRows = 2000;
    for (int i = 1; i <= kRows; ++i) {
        make.push_back("INSERT INTO Orders VALUES(" + std::to_string(i) + ", 'item " +
                       std::to_string(i) + "', " + std::to_string(i) + ".25, '2024-03-" +
                       std::to_string(1 + i % 28) + " 08:30:00', " + std::to_string(i % 2) +
                       ", " + (i % 3 == 0 ? std::string("NULL") : "'note " + std::to_string(i) +
                       "'") + ")");
    }
    make.push_back("COMMIT");
    ASSERT_EQ(qvx::odbctest::ExecuteOnSource("DSN=Sales", make), "");
    const std::string source = "ODBC;DSN=Sales;UID=ann";

    const Outcome tables = Qvx({"tables", source});
    ASSERT_EQ(tables.status, 0) << tables.err;
    EXPECT_EQ(tables.out, "name,kind\r\nOrders,table\r\n");
    const Outcome fields = Qvx({"fields", source, "Orders"});
    ASSERT_EQ(fields.status, 0) << fields.err;
    EXPECT_EQ(fields.out,
              "number,name,type,size,host_type,host_length,autonumber,required,default,description\r\n"
              "0,Id,Long,4,Int32Field,4,false,false,,\r\n1,Item,Text,20,StringField,21,false,false,,\r\n"
              "2,Price,Double,8,NumberField,8,false,false,,\r\n"
              "3,Placed,Date,8,DateField,4,false,false,,\r\n"
              "4,Paid,Boolean,1,BooleanField,2,false,false,,\r\n"
              "5,Note,Memo,6,MemoField,6,false,false,,\r\n");
    const Outcome indexes = Qvx({"indexes", source, "Orders"});
    ASSERT_EQ(indexes.status, 0) << indexes.err;
    EXPECT_EQ(indexes.out, "number,name,unique,ascending,fields,directions\r\n");

    const Outcome read = Qvx({"read", "--json", source, "Orders"});
    ASSERT_EQ(read.status, 0) << read.err;
    std::istringstream lines(read.out);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        const std::string n = std::to_string(count);
        std::string day = std::to_string(1 + count % 28);
        day = day.size() == 1 ? "0" + day : day;
        const std::string expected =
            "{\"Id\":" + n + ",\"Item\":\"item " + n + "\",\"Price\":" + n + ".25,\"Placed\":\"2024-03-" +
            day + "T08:30:00\",\"Paid\":" + (count % 2 ? "true" : "false") + ",\"Note\":" +
            (count % 3 == 0 ? std::string("null") : "\"note " + n + "\"") + "}";
        ASSERT_EQ(line, expected);
    }
    EXPECT_EQ(count, kRows);
}

// A PostgreSQL server the test starts, through its ODBC driver and the driver's exports: the
// password from a file, a wrong one refused as a table password (exit 20), exact values.
TEST_F(QvxTest, APostgresSourceIsReadWithThePasswordOfAFile) {
    if (qvx::odbctest::SqliteDriverPath().empty()) {
        GTEST_SKIP() << "the SQLite ODBC driver (libsqliteodbc:i386) is not installed";
    }
    qvx::odbctest::PostgresServer server("pg-file-pw");
    if (!server.Started()) {
        GTEST_SKIP() << "no PostgreSQL server for this test: " << server.Problem();
    }
    ASSERT_EQ(qvx::odbctest::ExecuteOnSource(
                  "DSN=Pg;UID=qvx;PWD=pg-file-pw",
                  {"CREATE TABLE prices(id integer, amount numeric(19,4), big bigint, "
                   "at timestamp, name varchar(10))",
                   "INSERT INTO prices VALUES(1, 922337203685477.5807, 9007199254740993, "
                   "'2024-02-29 23:59:59', 'last')",
                   "INSERT INTO prices VALUES(2, NULL, NULL, NULL, NULL)"}),
              "");
    const std::string source = "ODBC;DSN=Pg;UID=qvx";
    const fs::path right = WriteFile("right.txt", "pg-file-pw\n");
    const fs::path wrong = WriteFile("wrong.txt", "not-it\n");

    const Outcome refused = Qvx({"read", "--password-file", wrong.string(), source, "prices"});
    EXPECT_EQ(refused.status, 20) << refused.err;
    EXPECT_EQ(refused.err.find("not-it"), std::string::npos) << refused.err;

    const Outcome fields = Qvx({"fields", "--password-file", right.string(), source, "prices"});
    ASSERT_EQ(fields.status, 0) << fields.err;
    EXPECT_EQ(fields.out,
              "number,name,type,size,host_type,host_length,autonumber,required,default,description\r\n"
              "0,id,Long,4,Int32Field,4,false,false,,\r\n"
              "1,amount,Currency,8,CurrencyField,8,false,false,,\r\n"
              "2,big,Text,20,StringField,21,false,false,,\r\n"
              "3,at,Date,8,DateField,4,false,false,,\r\n"
              "4,name,Text,10,StringField,11,false,false,,\r\n");
    const Outcome read =
        Qvx({"read", "--json", "--password-file", right.string(), source, "prices"});
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out,
              "{\"id\":1,\"amount\":922337203685477.5807,\"big\":\"9007199254740993\","
              "\"at\":\"2024-02-29T23:59:59\",\"name\":\"last\"}\n"
              "{\"id\":2,\"amount\":null,\"big\":null,\"at\":null,\"name\":null}\n");
}

}  // namespace
