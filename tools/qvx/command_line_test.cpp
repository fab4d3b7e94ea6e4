// The command line: options before or after the operands, values inline or apart, and every
// kind of wrong line refused with a complaint (exit 2 in main).
#include "command_line.h"

#include <gtest/gtest.h>

namespace qvx::host {
namespace {

using Outcome = ParsedCommandLine::Outcome;

TEST(CommandLineTest, OptionsMayStandBeforeOrAfterTheOperands) {
    const std::vector<std::vector<std::string>> lines = {
        {"read", "--json", "--limit", "5", "--fields=A,B", "db.mdb", "T"},
        {"read", "db.mdb", "T", "--json", "--limit=5", "--fields", "A,B"},
        {"read", "db.mdb", "--limit", "5", "T", "--fields", "A,B", "--json"},
    };
    for (const auto& args : lines) {
        const ParsedCommandLine parsed = ParseCommandLine(args);
        ASSERT_EQ(parsed.outcome, Outcome::kRun) << parsed.text;
        EXPECT_EQ(parsed.line.command, CommandName::kRead);
        EXPECT_EQ(parsed.line.database, "db.mdb");
        EXPECT_EQ(parsed.line.table, "T");
        EXPECT_EQ(parsed.line.format, OutputFormat::kJsonLines);
        EXPECT_EQ(parsed.line.limit, 5u);
        EXPECT_EQ(parsed.line.fields, (std::vector<std::string>{"A", "B"}));
    }
}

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
        std::string mustHold;
    };
    const std::vector<Case> cases = {
        {{"--help"}, "qvx tables DB"},
        {{"help", "read"}, "--blobs DIR"},
        {{"read", "--help"}, "--dates-as-text"},
        {{"tables", "x.mdb", "-h"}, "System tables are left out"},
        {{"indexes", "--help"}, "ascending"},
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
        std::string complaint;
    };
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
    };
    for (const Case& c : cases) {
        const ParsedCommandLine parsed = ParseCommandLine(c.args);
        EXPECT_EQ(parsed.outcome, Outcome::kUsageError) << c.complaint;
        EXPECT_NE(parsed.text.find(c.complaint), std::string::npos) << parsed.text;
    }
}

}  // namespace
}  // namespace qvx::host
