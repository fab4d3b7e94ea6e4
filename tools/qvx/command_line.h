// qvx's command line: the command, its operands and options (options may stand before or
// after the operands; "--" ends them), and the help of each command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "record_writer.h"

namespace qvx::host {

enum class CommandName { kTables, kFields, kIndexes, kRead, kLookup, kCount, kVersion, kSchema, kSql, kProperties };

// One end of a range by index: a value per leading key field, as given (an empty value
// leaves that key field open at this end).
struct RangeEnd {
    std::vector<std::string> values;
    bool inclusive = true;
};

struct CommandLine {
    CommandName command = CommandName::kTables;
    std::string database;  // a file, a directory (--connect) or an ODBC connect string
    std::string table;     // fields, indexes, read, lookup, count
    OutputFormat format = OutputFormat::kCsv;
    std::optional<std::string> passwordFile;
    std::optional<std::string> connect;  // the engine's connect type of an attached table
    std::optional<std::string> user;     // engine logon user
    std::vector<std::string> fields;     // read: the fields to show, in this order
    bool datesAsText = false;
    std::optional<uint64_t> limit;
    std::optional<std::string> blobsDirectory;
    std::optional<std::string> index;  // read, lookup: the index to read by, by name
    std::optional<RangeEnd> lower;     // read: --from (inclusive) or --after
    std::optional<RangeEnd> upper;     // read: --to (inclusive) or --before
    std::vector<std::string> key;      // lookup: a value per leading key field
    bool partial = false;              // lookup: the last value is a text prefix
    bool namesOnly = false;            // tables: the names alone, one a line
    std::string ddl = "sqlite";        // schema: the SQL dialect, sqlite or postgres
};

struct ParsedCommandLine {
    enum class Outcome { kRun, kHelp, kUsageError };
    Outcome outcome = Outcome::kUsageError;
    CommandLine line;
    std::string text;  // the help (kHelp) or the one-line complaint (kUsageError)
};

// `args` without the program name.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

// The help of one command, or of qvx as a whole.
std::string HelpText(std::optional<CommandName> command);

}  // namespace qvx::host
