// The command line: options before or after the operands, values inline or apart, and every
// kind of wrong line refused with a complaint (exit 2 in main).
#include "command_line.h"

#include <gtest/gtest.h>

namespace qvx::host {
namespace {

using Outcome = ParsedCommandLine::Outcome;

// Gives one request in three orders and expects the same result each time, with values both apart
// (--limit 5) and inline (--limit=5).
TEST(CommandLineTest, OptionsMayStandBeforeOrAfterTheOperands) {
    const std::vector<std::vector<std::string>> lines = {
        {"read", "--json", "--limit", "5", "--fields=A,B", "db.mdb", "T"},
        {"read", "db.mdb", "T", "--json", "--limit=5", "--fields", "A,B"},
        {"read", "db.mdb", "--limit", "5", "T", "--fields", "A,B", "--json"},
    };
    for (const auto& args : lines) {
        const ParsedCommandLine parsed = ParseCommandLine(args);
        // ASSERT ends the test here because line is meaningful only with kRun. The complaint is
        // printed to show what the parser objected to.
        ASSERT_EQ(parsed.outcome, Outcome::kRun) << parsed.text;
        EXPECT_EQ(parsed.line.command, CommandName::kRead);
        EXPECT_EQ(parsed.line.database, "db.mdb");
        EXPECT_EQ(parsed.line.table, "T");
        EXPECT_EQ(parsed.line.format, OutputFormat::kJsonLines);
        // A limit that was not stored fails here too, as an empty optional equals no number.
        EXPECT_EQ(parsed.line.limit, 5u);
        EXPECT_EQ(parsed.line.fields, (std::vector<std::string>{"A", "B"}));
    }
}

TEST(CommandLineTest, RangeEndsAndLookupKeysByIndex) {
    // The C++ literal stands for a\,b,7. The escaped comma stays in the first value and the bare
    // one separates, which gives "a,b" and "7". One end is exclusive and the other inclusive, so a
    // mix-up of the two would show.
    const ParsedCommandLine range = ParseCommandLine(
        {"read", "db.mdb", "T", "--index", "ByName", "--after", "a\\,b,7", "--to=z"});
    ASSERT_EQ(range.outcome, Outcome::kRun) << range.text;
    EXPECT_EQ(range.line.index, "ByName");
    // Both ends must be set before the lines below read through them.
    ASSERT_TRUE(range.line.lower && range.line.upper);
    EXPECT_EQ(range.line.lower->values, (std::vector<std::string>{"a,b", "7"}));
    EXPECT_FALSE(range.line.lower->inclusive);
    EXPECT_EQ(range.line.upper->values, (std::vector<std::string>{"z"}));
    EXPECT_TRUE(range.line.upper->inclusive);
    // The options stand between the operands, so this also checks that "Sm" and "ByName" are taken
    // as values and not as DB or TABLE.
    const ParsedCommandLine lookup = ParseCommandLine(
        {"lookup", "--partial", "db.mdb", "--key", "Sm", "T", "--index", "ByName", "--json"});
    ASSERT_EQ(lookup.outcome, Outcome::kRun) << lookup.text;
    EXPECT_EQ(lookup.line.command, CommandName::kLookup);
    EXPECT_EQ(lookup.line.key, (std::vector<std::string>{"Sm"}));
    EXPECT_TRUE(lookup.line.partial);
    EXPECT_EQ(lookup.line.table, "T");
}

// Both operands begin with a dash. "--json" has to become the table name and must not change the
// format, which --table set before the "--".
TEST(CommandLineTest, DoubleDashMakesTheRestOperands) {
    const ParsedCommandLine parsed = ParseCommandLine({"fields", "--table", "--", "-odd.mdb",
                                                       "--json"});
    ASSERT_EQ(parsed.outcome, Outcome::kRun) << parsed.text;
    EXPECT_EQ(parsed.line.database, "-odd.mdb");
    EXPECT_EQ(parsed.line.table, "--json");
    EXPECT_EQ(parsed.line.format, OutputFormat::kTable);
}

TEST(CommandLineTest, HelpOfEachCommandAndOfTheWhole) {
    struct Case {
        std::vector<std::string> args;
        // A fragment that tells one help from another: "qvx tables DB" stands only in the general
        // help, because the help of tables has "[options]" in between.
        std::string mustHold;
    };
    // Asks for help in each form: as the first argument, as "help" with a command, and as an
    // option of a command. Most of these lines lack operands, which must not turn the help into a
    // complaint.
    const std::vector<Case> cases = {
        {{"--help"}, "qvx tables DB"},
        {{"help", "read"}, "--blobs DIR"},
        {{"read", "--help"}, "--dates-as-text"},
        {{"tables", "x.mdb", "-h"}, "System tables are left out"},
        {{"indexes", "--help"}, "ascending"},
        {{"read", "--help"}, "--before V[,V...]"},
        {{"lookup", "--help"}, "--partial"},
    };
    for (const Case& c : cases) {
        const ParsedCommandLine parsed = ParseCommandLine(c.args);
        ASSERT_EQ(parsed.outcome, Outcome::kHelp) << c.args[0];
        EXPECT_NE(parsed.text.find(c.mustHold), std::string::npos) << parsed.text;
        // Every help names the exit statuses.
        EXPECT_NE(parsed.text.find("21  logon to the engine failed"), std::string::npos);
    }
}

TEST(CommandLineTest, WrongLinesAreRefusedWithAComplaint) {
    struct Case {
        std::vector<std::string> args;
        // Only a part of the complaint, so the words around it may change. For a doubled range end
        // the order of the names matters: the option that came second is named first.
        std::string complaint;
    };
    // The faults lie at different stages: no command or an unknown one, an option refused during
    // the walk, or an operand count or missing --index found only after it. "--limit=-1" guards
    // against a negative number wrapping round to a huge limit. "--password" is refused by name
    // before its value is looked at.
    const std::vector<Case> cases = {
        {{}, "no command"},
        {{"dump", "x"}, "unknown command"},
        {{"read", "x.mdb"}, "two operands"},
        {{"tables", "x.mdb", "T"}, "one operand"},
        {{"read", "x.mdb", "T", "--limit"}, "needs a value"},
        {{"read", "x.mdb", "T", "--limit", "ten"}, "--limit needs a number"},
        {{"read", "x.mdb", "T", "--limit=-1"}, "--limit needs a number"},
        {{"read", "x.mdb", "T", "--fields", "A,,B"}, "--fields needs"},
        {{"tables", "x.mdb", "--limit", "3"}, "does not apply"},
        {{"read", "x.mdb", "T", "--password", "secret"}, "unknown option --password"},
        {{"read", "x.mdb", "T", "--json=yes"}, "takes no value"},
        {{"read", "x.mdb", "T", "--connect="}, "--connect needs"},
        {{"read", "x.mdb", "T", "--from", "5"}, "need --index"},
        {{"read", "x.mdb", "T", "--index", "I", "--from", "1", "--after", "2"},
         "--after and --from give the same end"},
        {{"read", "x.mdb", "T", "--index", "I", "--to", "1", "--to", "2"},
         "--to and --before give the same end"},
        {{"read", "x.mdb", "T", "--index="}, "--index needs"},
        {{"read", "x.mdb", "T", "--key", "1"}, "does not apply to qvx read"},
        {{"lookup", "x.mdb", "T", "--index", "I"}, "needs --index and --key"},
        {{"lookup", "x.mdb", "T", "--key", "1"}, "needs --index and --key"},
        {{"lookup", "x.mdb", "T", "--index", "I", "--key", "1", "--to", "2"},
         "does not apply to qvx lookup"},
    };
    for (const Case& c : cases) {
        const ParsedCommandLine parsed = ParseCommandLine(c.args);
        // EXPECT lets the remaining cases run after a failure, and the expected complaint shows
        // which case it was.
        EXPECT_EQ(parsed.outcome, Outcome::kUsageError) << c.complaint;
        EXPECT_NE(parsed.text.find(c.complaint), std::string::npos) << parsed.text;
    }
}

}  // namespace
}  // namespace qvx::host
