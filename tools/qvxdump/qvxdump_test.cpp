// qvxdump run as a user runs it (the engine found beside it, no environment set for it): its
// three modes on real files against golden output checked with mdb-export (testdata/), the
// escapes of --exact on a file built here (with a character the ANSI code page lacks), errors with
// the engine's number and exit status 1, a password that is used but never shown, and text in
// the code page QVX_ACP names.
#include <algorithm>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "jet/image_builder.h"
#include "jet/test_files.h"

#include "tools/command_test_support.h"

namespace {

namespace fs = std::filesystem;
using qvx::jet::format::ColumnType;
using qvx::jet::testing::ColumnSpec;
using qvx::jet::testing::ImageBuilder;

using qvx::tools::testing::Outcome;
using qvx::tools::testing::Quote;
using qvx::tools::testing::ReadAll;

// Each test gets its own scratch folder, which holds what one run of the command leaves behind
// (out, err, status) as well as any input the test writes. Dump reuses those three names, so a
// second Dump in the same test overwrites the first one's files; the results live on only in the
// returned Outcome.
class QvxdumpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps apart test processes that run at the same time, and the test name
        // keeps apart the tests of one process. The name can be asked for here because SetUp runs
        // while its test is current.
        scratch_ = fs::temp_directory_path() /
                   ("qvxdump-test-" + std::to_string(getpid()) + "-" +
                    std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(scratch_);
    }
    void TearDown() override { fs::remove_all(scratch_); }

    // `environment` is put before the command ("NAME=value ").
    Outcome Dump(const std::vector<std::string>& args, const std::string& environment = "") {
        // The environment goes in unquoted so that the shell reads it as an assignment for this
        // one command, which is why callers end it with a space. Arguments go through Quote
        // because the tests pass "<=", "~" and paths, which a shell would otherwise redirect,
        // expand or split.
        std::string command = environment + Quote(QVXDUMP_PATH);
        for (const std::string& arg : args) {
            command += " " + Quote(arg);
        }
        const fs::path out = scratch_ / "out";
        const fs::path err = scratch_ / "err";
        const fs::path status = scratch_ / "status";
        // The command's exit status goes through a file: after the semicolon the shell runs echo,
        // so what std::system reports is the status of echo, not that of qvxdump.
        command += " >" + Quote(out.string()) + " 2>" + Quote(err.string()) + "; echo $? >" +
                   Quote(status.string());
        Outcome run;
        // A nonzero result therefore means that the shell or the writing of the status file
        // failed. An ordinary qvxdump failure gets past this point and shows up in run.status.
        if (std::system(command.c_str()) != 0) {
            return run;
        }
        run.status = std::atoi(ReadAll(status).c_str());
        run.out = ReadAll(out);
        run.err = ReadAll(err);
        return run;
    }

    // The finished image as a file of the scratch folder.
    fs::path WriteImage(ImageBuilder& builder, const std::string& name) {
        // Finish comes last: tables, rows and catalog entries have to be in the builder before
        // this call.
        const std::vector<uint8_t> image = builder.Finish();
        const fs::path file = scratch_ / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the path is handed to another process. Binary mode keeps the image's bytes as
        // they are.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()),
                   static_cast<std::streamsize>(image.size()));
        return file;
    }

    // Callers check first that AccessDataDir() is not empty and skip the test if it is; with an
    // empty folder the result would be a path relative to the working directory.
    static fs::path Shared(const std::string& file) {
        return qvx::jet::testing::AccessDataDir() / file;
    }
    static std::string Golden(const std::string& name) {
        return ReadAll(fs::path(QVX_ACCESS_TESTDATA_DIR) / name);
    }

    // Set in SetUp and removed with all its contents in TearDown, so paths made from it are good
    // only within one test.
    fs::path scratch_;
};

TEST_F(QvxdumpTest, ModesOnRealFilesMatchTheirGoldenOutput) {
    if (qvx::jet::testing::AccessDataDir().empty()) {
        GTEST_SKIP() << "the shared Access files (../shared/data/access) are absent";
    }
    struct Case {
        std::vector<std::string> args;
        std::string golden;
    };
    const std::string file = Shared("testV2003.mdb").string();
    const fs::path passwordFile = scratch_ / "password";
    // The line end is not part of the password: the case that uses this file can match its golden
    // output only if the tool drops it.
    std::ofstream(passwordFile) << "password\n";
    // A file alone lists the tables, --schema describes the columns of one table and --exact
    // prints its rows. The golden name also serves as the trace label that tells which case
    // failed.
    const Case cases[] = {
        {{file}, "testV2003.tables.txt"},
        {{"--schema", file, "Table1"}, "testV2003.Table1.schema.txt"},
        {{"--exact", file, "Table1"}, "testV2003.Table1.exact.txt"},
        // Dates before 1900 as the stored double (mdb-export cannot show them).
        {{"--exact", Shared("oldDatesV2007.accdb").string(), "Table1"},
         "oldDatesV2007.Table1.exact.txt"},
        {{"--exact", "--password-file", passwordFile.string(), Shared("passwordV2003.mdb").string(),
          "Table1"},
         "passwordV2003.Table1.exact.txt"},
        // Calculated columns by their result types; columns of types the engine does not know
        // as their bytes.
        {{"--schema", Shared("calcFieldTestV2010.accdb").string(), "Table1"},
         "calcFieldTestV2010.Table1.schema.txt"},
        {{"--exact", Shared("calcFieldTestV2010.accdb").string(), "Table1"},
         "calcFieldTestV2010.Table1.exact.txt"},
        {{"--schema", Shared("unsupportedFieldsTestV2007.accdb").string(), "Test"},
         "unsupportedFieldsTestV2007.Test.schema.txt"},
        {{"--exact", Shared("unsupportedFieldsTestV2007.accdb").string(), "Test"},
         "unsupportedFieldsTestV2007.Test.exact.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        const Outcome run = Dump(c.args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, Golden(c.golden));
        // Standard error has to stay empty too, so reading a password from a file must bring no
        // warning, unlike giving it with --password.
        EXPECT_EQ(run.err, "");
    }
}

TEST_F(QvxdumpTest, PasswordComesFromTheEnvironmentAndIsNeverShown) {
    if (qvx::jet::testing::AccessDataDir().empty()) {
        GTEST_SKIP() << "the shared Access files (../shared/data/access) are absent";
    }
    // A Jet 4 file with a password and an ACE file encrypted under one: the same Table1.
    for (const char* name : {"passwordV2003.mdb", "encryptedAgileV2010.accdb"}) {
        SCOPED_TRACE(name);
        const std::string file = Shared(name).string();
        Outcome run = Dump({"--exact", file, "Table1"}, "QVXDUMP_PASSWORD=password ");
        EXPECT_EQ(run.status, 0) << run.err;
        // Both files are held to the one golden output, so the way a file is protected must not
        // change a byte of the rows printed.
        EXPECT_EQ(run.out, Golden("passwordV2003.Table1.exact.txt"));
        run = Dump({"--exact", "--password", "password", file, "Table1"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, Golden("passwordV2003.Table1.exact.txt"));

        // The wrong password is tried with the right one in the environment and with none there.
        // Error 3031 is expected both times, which shows that --password takes precedence over
        // QVXDUMP_PASSWORD instead of falling back to it.
        for (const std::string& env : {std::string("QVXDUMP_PASSWORD=password "), std::string()}) {
            run = Dump({"--password", "sekrit99", file}, env);
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.err.find("3031"), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find("sekrit99"), std::string::npos) << run.err;
            EXPECT_EQ(run.out, "");
        }
        // With no password given the error is the same 3031. The command inherits the environment
        // of the test process, so this call relies on QVXDUMP_PASSWORD not being set there.
        run = Dump({file});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("3031"), std::string::npos) << run.err;
    }
}

// --help and --version on standard output with status 0; the password from a file, and from
// --password with a warning that the machine's users see it.
TEST_F(QvxdumpTest, HelpVersionAndPasswordSources) {
    // Help and version need no database, so they are checked before the skip below and run even
    // where the shared files are absent.
    const Outcome help = Dump({"--help"});
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 can match only at the very start, so this asks whether the text begins
    // with the usage line.
    EXPECT_EQ(help.out.rfind("usage: qvxdump", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("Exit status"), std::string::npos);
    EXPECT_EQ(help.err, "");
    const Outcome version = Dump({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("qvxdump ", 0), 0u) << version.out;
    EXPECT_EQ(version.out.back(), '\n');
    if (qvx::jet::testing::AccessDataDir().empty()) {
        GTEST_SKIP() << "the shared Access files (../shared/data/access) are absent";
    }
    const std::string file = Shared("passwordV2003.mdb").string();
    const fs::path right = scratch_ / "right";
    // A Windows line end: both the carriage return and the newline have to go before the password
    // fits.
    std::ofstream(right) << "password\r\n";
    // The environment holds a wrong password, so the run succeeds only if --password-file wins
    // over it.
    Outcome run = Dump({"--password-file", right.string(), "--exact", file, "Table1"},
                       "QVXDUMP_PASSWORD=wrong ");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, Golden("passwordV2003.Table1.exact.txt"));
    EXPECT_EQ(run.err, "");
    // Options may also follow the file and table. The warning goes to standard error, so the rows
    // on standard output still equal the golden text.
    run = Dump({"--exact", file, "Table1", "--password", "password"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, Golden("passwordV2003.Table1.exact.txt"));
    EXPECT_NE(run.err.find("warning: --password shows the password"), std::string::npos)
        << run.err;
    run = Dump({"--password-file", (scratch_ / "absent").string(), file});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot read the password file"), std::string::npos) << run.err;
}

TEST_F(QvxdumpTest, ErrorsCarryTheEngineNumber) {
    const fs::path notAccess = scratch_ / "notes.mdb";
    // A file that exists and can be read but holds no database, so the run gets past the
    // missing-file error 3024 and ends in 3343.
    std::ofstream(notAccess) << std::string(8192, 'x');
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string number;
    };
    // Status 1 goes with errors that carry an engine number, status 2 with mistakes on the command
    // line, where `number` holds part of the message instead. The last three cases name a file
    // that would give 3343, so getting 2 shows that the arguments are judged before the file's
    // content.
    const Case cases[] = {
        {{(scratch_ / "missing.mdb").string()}, 1, "error 3024"},
        {{scratch_.string()}, 1, "error 3044"},
        {{notAccess.string()}, 1, "error 3343"},
        {{"--schema", notAccess.string()}, 2, "give FILE and TABLE (try qvxdump --help)"},
        {{"--bogus", notAccess.string()}, 2, "unknown option --bogus (try qvxdump --help)"},
        {{notAccess.string(), "--index"}, 2, "--index needs a value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        const Outcome run = Dump(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.number), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(QvxdumpTest, IndexOrderAndSeekOnTheFilesTree) {
    if (qvx::jet::testing::AccessDataDir().empty()) {
        GTEST_SKIP() << "the shared Access files (../shared/data/access) are absent";
    }
    const std::string file = Shared("compIndexTestV2003.mdb").string();
    const Outcome ordered = Dump({"--exact", "--index", "CD_AGENTE", file, "Table1"});
    ASSERT_EQ(ordered.status, 0) << ordered.err;
    // Each of these lines is 13 characters with its newline, so 26 characters cover exactly the
    // first two rows. 4813 before 4812 shows the index's descending order.
    EXPECT_EQ(ordered.out.substr(0, 26), "4813|abc|def\n4812|abc|def\n");
    // Counting newlines counts rows, since --exact writes line breaks inside values as escapes.
    EXPECT_EQ(std::count(ordered.out.begin(), ordered.out.end(), '\n'), 512);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
    };
    // Status 3 means that the seek was valid but found no row: 4814 lies just above the largest
    // key, 4813, and nothing is at or below -5. Status 2 marks an unknown operator, a seek without
    // a key value, and --index without --exact.
    const Case cases[] = {
        {{"--seek", "CD_AGENTE", "=", file, "Table1", "60"}, 0, "60|abc|def\n"},
        {{"--seek", "CD_AGENTE", "=", file, "Table1", "4814"}, 3, ""},
        // The index is descending: "<=" finds the largest key at or below.
        {{"--seek", "CD_AGENTE", "<=", file, "Table1", "1000000"}, 0, "4813|abc|def\n"},
        {{"--seek", "CD_AGENTE", "~", file, "Table1", "1"}, 2, ""},
        {{"--seek", "CD_AGENTE", "=", file, "Table1"}, 2, ""},
        {{"--index", "CD_AGENTE", file, "Table1"}, 2, ""},
        // A negative key is a key, with or without "--".
        {{"--seek", "CD_AGENTE", "<=", file, "Table1", "-5"}, 3, ""},
        {{"--seek", "CD_AGENTE", "<=", "--", file, "Table1", "-5"}, 3, ""},
    };
    for (const Case& c : cases) {
        // For the seek cases args[2] is the operator and the last argument the key, giving a label
        // such as "= 60". A new case needs at least three arguments.
        SCOPED_TRACE(c.args[2] + " " + c.args.back());
        const Outcome run = Dump(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.out, c.out);
    }
}

TEST_F(QvxdumpTest, ExactEscapesTextAndSpellsEveryKind) {
    ImageBuilder b(qvx::jet::format::Version::kJet4);
    // The order of this list is the order in which EncodeRow is given the values below, so a
    // column added here needs a value at the same place in both rows.
    const std::vector<ColumnSpec> columns = {
        {u"Id", ColumnType::kLong},
        {u"Name", ColumnType::kText, 100, false},
        {u"Notes", ColumnType::kMemo, 0, false},
        {u"Raw", ColumnType::kBinary, 16, false},
        {u"Ratio", ColumnType::kSingle},
        {u"Key", ColumnType::kGuid},
        {u"Flag", ColumnType::kBoolean},
    };
    const uint32_t table = b.AddTable(columns, {}, 2);
    const uint32_t page = b.AddDataPage(table);
    b.OwnPage(table, page);
    const std::u16string notes = u"line one\r\nline two \u00e9 \u03a9";
    // The memo's reference carries its length in bytes, not characters: the 22 characters of the
    // note take 44 bytes in UTF-16.
    const std::vector<uint8_t> notesBytes = ImageBuilder::Utf16(notes);
    const float ratio = 0.1f;
    uint32_t ratioBits = 0;
    // Le writes integers, so the float's bit pattern is copied into one first; passing 0.1f itself
    // would convert it to 0.
    std::memcpy(&ratioBits, &ratio, 4);
    std::vector<uint8_t> guid(16);
    for (size_t i = 0; i < guid.size(); ++i) {
        // Sixteen different bytes, A0 to AF, so that any reordering of the GUID's parts would show
        // in the output.
        guid[i] = static_cast<uint8_t>(0xA0 + i);
    }
    b.AddRow(page,
             b.EncodeRow(columns, {ImageBuilder::Le(7, 4), b.Text(u"a|b\\c"),
                                   ImageBuilder::LongValueRef(
                                       qvx::jet::format::kLongValueInline,
                                       static_cast<uint32_t>(notesBytes.size()), 0, notesBytes),
                                   std::vector<uint8_t>{0x00, 0xFF, 0x10},
                                   ImageBuilder::Le(ratioBits, 4), guid, ImageBuilder::Le(1, 1)}));
    // Five columns are null and must come out as \N, while the Boolean holds a real 0 and prints
    // as 0.
    b.AddRow(page,
             b.EncodeRow(columns, {ImageBuilder::Le(8, 4), std::nullopt, std::nullopt, std::nullopt,
                                   std::nullopt, std::nullopt, ImageBuilder::Le(0, 1)}));
    b.AddCatalogTable(u"Kinds", table);
    const fs::path file = WriteImage(b, "kinds.mdb");

    const Outcome schema = Dump({"--schema", file.string(), "Kinds"});
    EXPECT_EQ(schema.status, 0) << schema.err;
    // Each line is name, type number and size. Text sizes are in characters, so the 100 bytes of
    // Name become 50, while the 16 bytes of Raw stay 16.
    EXPECT_EQ(schema.out,
              "Id|4|4\nName|10|50\nNotes|12|0\nRaw|9|16\nRatio|6|4\nKey|15|16\nFlag|1|1\n");

    const Outcome run = Dump({"--exact", file.string(), "Kinds"});
    EXPECT_EQ(run.status, 0) << run.err;
    // A separator inside a value gets a backslash and a backslash is doubled, so a|b\c prints as
    // a\|b\\c, and a real \N in the text cannot be taken for null. The single 0.1f needs nine
    // significant digits, 0.100000001, to be read back as the same float.
    EXPECT_EQ(run.out,
              "7|a\\|b\\\\c|line one\\r\\nline two \xc3\xa9 \xce\xa9|00ff10|0.100000001|"
              "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf|1\n"
              "8|\\N|\\N|\\N|\\N|\\N|0\n");
}

// Text is printed whole whatever code page QVX_ACP names: what that code page cannot hold is
// taken back from the engine; a real "?" stays, names too.
TEST_F(QvxdumpTest, TextComesOutWholeInEveryCodePage) {
    ImageBuilder b(qvx::jet::format::Version::kJet4);
    const std::vector<ColumnSpec> columns = {{u"Id", ColumnType::kLong},
                                             {u"Ru", ColumnType::kText, 40, false},
                                             {u"\u65E5", ColumnType::kText, 40, false}};
    const uint32_t table = b.AddTable(columns, {}, 1);
    const uint32_t page = b.AddDataPage(table);
    b.OwnPage(table, page);
    b.AddRow(page, b.EncodeRow(columns, {ImageBuilder::Le(1, 4),
                                         b.Text(u"\u041F\u0440\u0438\u0432\u0435\u0442?"),
                                         b.Text(u"\u03A9\u03BC\u03AD\u03B3\u03B1")}));
    b.AddRow(page, b.EncodeRow(columns, {ImageBuilder::Le(2, 4), b.Text(u"??"),
                                         b.Text(u"\u65E5\u672C")}));
    b.AddCatalogTable(u"Words", table);
    const std::string file = WriteImage(b, "words.mdb").string();
    const std::string whole =
        "1|\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82?|\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1\n"
        "2|??|\xE6\x97\xA5\xE6\x9C\xAC\n";
    struct Case {
        const char* environment;
        std::string out;
    };
    // The rows mix Cyrillic, Greek and Japanese, so each of these code pages lacks something: 1252
    // all three scripts, 1251 the Greek and Japanese, 1253 the Cyrillic and Japanese, and 932 the
    // accented Greek letter. The expected output is the same UTF-8 each time.
    const Case cases[] = {
        {"QVX_ACP=1252 ", whole},
        {"QVX_ACP=1251 ", whole},
        {"QVX_ACP=1253 ", whole},
        {"QVX_ACP=932 ", whole},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment);
        const Outcome run = Dump({"--exact", file, "Words"}, c.environment);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.out);
        const Outcome schema = Dump({"--schema", file, "Words"}, c.environment);
        // Takes the last line of the schema: the search starts at size - 2 to step over the final
        // newline, finds the one before it, and the text after that is the third column.
        EXPECT_EQ(schema.out.substr(schema.out.rfind('\n', schema.out.size() - 2) + 1),
                  "\xE6\x97\xA5|10|20\n");  // 40 bytes, 20 characters
    }
}

// A table name the code page cannot hold finds that table, never another whose name it turns
// into the same "?"s.
TEST_F(QvxdumpTest, ATableNameTheCodePageCannotHoldFindsThatTable) {
    ImageBuilder b(qvx::jet::format::Version::kJet4);
    const std::vector<ColumnSpec> columns = {{u"Id", ColumnType::kLong}};
    for (const std::u16string& name : {std::u16string(u"\u041A\u043D\u0438\u0433\u0430"),
                                       std::u16string(u"\u041A\u043D\u0438\u0433\u0438")}) {
        const uint32_t table = b.AddTable(columns, {}, 1);
        const uint32_t page = b.AddDataPage(table);
        b.OwnPage(table, page);
        // The Id tells the tables apart in the output: 1 for the name ending in U+0430, 2 for the
        // other.
        b.AddRow(page, b.EncodeRow(columns, {ImageBuilder::Le(name.back() == u'\u0430' ? 1 : 2,
                                                              4)}));
        b.AddCatalogTable(name, table);
    }
    const std::string file = WriteImage(b, "twins.mdb").string();
    const Outcome second = Dump({"--exact", file, "\xD0\x9A\xD0\xBD\xD0\xB8\xD0\xB3\xD0\xB8"},
                                "QVX_ACP=1252 ");
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, "2\n");
    const Outcome first = Dump({"--exact", file, "\xD0\x9A\xD0\xBD\xD0\xB8\xD0\xB3\xD0\xB0"},
                               "QVX_ACP=1252 ");
    EXPECT_EQ(first.out, "1\n");
    // Only the first two letters of both names: a partial name must find neither table. The check
    // below accepts an engine number that begins with 3.
    const Outcome none = Dump({"--exact", file, "\xD0\x9A\xD0\xBD"}, "QVX_ACP=1252 ");
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("error 3"), std::string::npos) << none.err;
}

}  // namespace
