// qvx run as a user runs it, the driver found beside it: each command end to end through its
// output and exit status, on the sample database the build writes and on the shared real
// files (skipped, saying so, when ../shared/data/access is absent).
#include <gtest/gtest.h>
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
        const Outcome read = Qvx({"read", database, "Table1", "--password-file", right.string()});
        ASSERT_EQ(read.status, 0) << read.err;
        EXPECT_EQ(read.out, "ID,Data\r\n1,One\r\n2,Two\r\n3,Three\r\n");
        const Outcome missing = Qvx({"tables", database, "--password-file",
                                     (scratch_ / "absent").string()});
        EXPECT_EQ(missing.status, 1);
        ExpectOneErrorLine(missing, "cannot read the password file");
    }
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

TEST_F(QvxTest, FieldsAsTheDriverDescribesThem) {
    const Outcome run = Qvx({"fields", QVX_SAMPLE_DATABASE, "Customers"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "number,name,type,size,host_type,host_length\r\n"
              "0,CustomerID,Long,4,Int32Field,4\r\n"
              "1,Name,Text,50,StringField,51\r\n"
              "2,City,Text,40,StringField,41\r\n"
              "3,Country,Text,40,StringField,41\r\n"
              "4,Since,Date,8,DateField,4\r\n"
              "5,Active,Boolean,1,BooleanField,2\r\n"
              "6,Notes,Memo,6,MemoField,6\r\n");
    // The dates-as-text option reaches the driver through the DataFile pointer's low bits.
    const Outcome asText = Qvx({"fields", "--dates-as-text", "--json", QVX_SAMPLE_DATABASE,
                                "Orders"});
    ASSERT_EQ(asText.status, 0) << asText.err;
    EXPECT_NE(asText.out.find("{\"number\":2,\"name\":\"OrderDate\",\"type\":\"Date\",\"size\":8,"
                              "\"host_type\":\"StringField\",\"host_length\":23}\n"),
              std::string::npos)
        << asText.out;
}

TEST_F(QvxTest, IndexesWithDirectionUniquenessAndKeyFields) {
    const Outcome products = Qvx({"indexes", QVX_SAMPLE_DATABASE, "Products"});
    ASSERT_EQ(products.status, 0) << products.err;
    EXPECT_EQ(products.out,
              "number,name,unique,ascending,fields\r\n"
              "0,PrimaryKey,true,true,ProductID\r\n"
              "1,ByPriceDesc,false,false,UnitPrice\r\n"
              "2,ProductName,true,true,ProductName\r\n");
    const Outcome lines = Qvx({"indexes", "--table", QVX_SAMPLE_DATABASE, "OrderLines"});
    ASSERT_EQ(lines.status, 0) << lines.err;
    EXPECT_NE(lines.out.find("PrimaryKey  true    true       OrderID,LineNo"), std::string::npos)
        << lines.out;
}

TEST_F(QvxTest, OpenFailuresGiveTheirResultsExitStatus) {
    const Outcome missing = Qvx({"fields", QVX_SAMPLE_DATABASE, "NoSuchTable"});
    EXPECT_EQ(missing.status, 13);
    ExpectOneErrorLine(missing, "no such table or saved query (result 3)");
}

TEST_F(QvxSharedFilesTest, ARefusedPasswordGivesItsExitStatus) {
    const std::string database = (SharedAccess() / "passwordV2003.mdb").string();
    const Outcome refused = Qvx({"fields", database, "Table1"});
    EXPECT_EQ(refused.status, 11);
    ExpectOneErrorLine(refused, "(result 1): Not a valid password");
    const fs::path right = WriteFile("right", "password\n");
    const Outcome accepted = Qvx({"fields", database, "Table1", "--password-file",
                                  right.string()});
    ASSERT_EQ(accepted.status, 0) << accepted.err;
    EXPECT_EQ(accepted.out,
              "number,name,type,size,host_type,host_length\r\n"
              "0,ID,Long,4,Int32Field,4\r\n"
              "1,Data,Text,255,StringField,256\r\n");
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
    EXPECT_EQ(shortWalk.status, 11) << shortWalk.err;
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
            EXPECT_EQ(run.status, 11) << run.err;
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

// Under 1252 a Greek letter reaches qvx as "?", which the engine tells; a real "?" is no loss.
TEST_F(QvxTest, TextTheCodePageCannotHoldIsReportedOnce) {
    const std::string database = WriterDatabase(
        "greek",
        "table Words\n"
        "  column Id Long required\n"
        "  column Word Text(20)\n"
        "  row 1, \"why?\"\n"
        "  row 2, \"\xce\xa9mega\"\n"
        "  row 3, \"\xce\xb1\xce\xb2\"\n"
        "end\n");
    const Outcome clean = Qvx({"read", database, "Words", "--limit", "1"});
    ASSERT_EQ(clean.status, 0) << clean.err;
    EXPECT_EQ(clean.out, "Id,Word\r\n1,why?\r\n");
    EXPECT_EQ(clean.err, "");
    const Outcome lossy = Qvx({"read", database, "Words"});
    ASSERT_EQ(lossy.status, 0) << lossy.err;
    EXPECT_EQ(lossy.out, "Id,Word\r\n1,why?\r\n2,?mega\r\n3,??\r\n");
    EXPECT_EQ(lossy.err,
              "qvx: warning: some text holds characters the ANSI code page 1252 cannot hold; "
              "they are shown as \"?\" (QVX_ACP chooses the code page)\n");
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
              "number,name,type,size,host_type,host_length\r\n"
              "0,Name,Text,50,StringField,51\r\n"
              "1,Notes,Memo,6,MemoField,6\r\n");
    const Outcome indexes = Qvx({"indexes", QVX_SAMPLE_DATABASE, "ActiveCustomerNotes"});
    ASSERT_EQ(indexes.status, 0) << indexes.err;
    EXPECT_EQ(indexes.out, "number,name,unique,ascending,fields\r\n");
}

TEST_F(QvxTest, ReadRefusesAFieldTheTableHasNot) {
    const Outcome run = Qvx({"read", "--fields", "Nope", QVX_SAMPLE_DATABASE, "Customers"});
    EXPECT_EQ(run.status, 2);
    ExpectOneErrorLine(run, "no field Nope in Customers");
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
    };
    const std::vector<Case> cases = {
        {{"read", "--index", "Nope"}, "no index Nope"},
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
        EXPECT_EQ(run.status, 2) << c.mustHold;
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
    EXPECT_EQ(ReadAll(scratch_ / "err"), "qvx: writing the output failed\n");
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
              "number,name,type,size,host_type,host_length\r\n"
              "0,Id,Long,4,Int32Field,4\r\n1,Item,Text,20,StringField,21\r\n"
              "2,Price,Double,8,NumberField,8\r\n3,Placed,Date,8,DateField,4\r\n"
              "4,Paid,Boolean,1,BooleanField,2\r\n5,Note,Memo,6,MemoField,6\r\n");
    const Outcome indexes = Qvx({"indexes", source, "Orders"});
    ASSERT_EQ(indexes.status, 0) << indexes.err;
    EXPECT_EQ(indexes.out, "number,name,unique,ascending,fields\r\n");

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
              "number,name,type,size,host_type,host_length\r\n"
              "0,id,Long,4,Int32Field,4\r\n1,amount,Currency,8,CurrencyField,8\r\n"
              "2,big,Text,20,StringField,21\r\n3,at,Date,8,DateField,4\r\n"
              "4,name,Text,10,StringField,11\r\n");
    const Outcome read =
        Qvx({"read", "--json", "--password-file", right.string(), source, "prices"});
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out,
              "{\"id\":1,\"amount\":922337203685477.5807,\"big\":\"9007199254740993\","
              "\"at\":\"2024-02-29T23:59:59\",\"name\":\"last\"}\n"
              "{\"id\":2,\"amount\":null,\"big\":null,\"at\":null,\"name\":null}\n");
}

}  // namespace
