// qvx run as a user runs it, the driver found beside it: each command end to end through its
// output and exit status, on the sample database the build writes and on the shared real
// files (skipped, saying so, when ../shared/data/access is absent).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Quote(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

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
        std::string command = "QVX_ACP=1252 QVX_DIALOGS=none " + Quote(program);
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

    static void RequireShared() {
        if (!fs::is_directory(SharedAccess())) {
            GTEST_SKIP() << "no shared Access files at " << SharedAccess();
        }
    }

    fs::path scratch_;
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
              "Products,table\r\nCustomerOrders,query\r\n");
    EXPECT_EQ(csv.err, "");
    const Outcome json = Qvx({"tables", "--json", QVX_SAMPLE_DATABASE});
    ASSERT_EQ(json.status, 0);
    EXPECT_NE(json.out.find("{\"name\":\"CustomerOrders\",\"kind\":\"query\"}\n"),
              std::string::npos);
    const Outcome table = Qvx({"tables", QVX_SAMPLE_DATABASE, "--table"});
    ASSERT_EQ(table.status, 0);
    EXPECT_EQ(table.out.substr(0, table.out.find('\n', table.out.find('\n') + 1) + 1),
              "name            kind\n--------------  -----\n");
}

TEST_F(QvxTest, TablesOfRealFilesMarksLinkedTablesAndQueries) {
    RequireShared();
    const Outcome linker = Qvx({"tables", (SharedAccess() / "linkerTestV2007.accdb").string()});
    ASSERT_EQ(linker.status, 0) << linker.err;
    EXPECT_EQ(linker.out, "name,kind\r\nTable1,table\r\nTable2,linked table\r\n");
    const Outcome queries = Qvx({"tables", (SharedAccess() / "queryTestV2003.mdb").string()});
    ASSERT_EQ(queries.status, 0) << queries.err;
    EXPECT_NE(queries.out.find("\r\nSelectQuery,query\r\n"), std::string::npos);
    EXPECT_EQ(queries.out.find("MSys"), std::string::npos);
}

TEST_F(QvxTest, APasswordComesFromItsFileAndIsNeverShown) {
    RequireShared();
    const std::string database = (SharedAccess() / "passwordV2003.mdb").string();
    const Outcome refused = Qvx({"tables", database});
    EXPECT_EQ(refused.status, 11);
    ExpectOneErrorLine(refused, "password");
    const fs::path wrong = WriteFile("wrong", "not-it\n");
    const Outcome wrongOne = Qvx({"tables", database, "--password-file", wrong.string()});
    EXPECT_EQ(wrongOne.status, 11);
    EXPECT_EQ(wrongOne.err.find("not-it"), std::string::npos);
    const fs::path right = WriteFile("right", "password\n");
    const Outcome accepted = Qvx({"tables", "--password-file", right.string(), database});
    ASSERT_EQ(accepted.status, 0) << accepted.err;
    EXPECT_EQ(accepted.out, "name,kind\r\nTable1,table\r\n");
    const Outcome missing = Qvx({"tables", database, "--password-file",
                                 (scratch_ / "absent").string()});
    EXPECT_EQ(missing.status, 1);
    ExpectOneErrorLine(missing, "cannot read the password file");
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
        {{"tables", (scratch_ / "absent.mdb").string()}, 11, "Could not find"},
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

}  // namespace
