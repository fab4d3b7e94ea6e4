#include "command_line.h"

#include <charconv>
#include <string_view>

#include "exit_codes.h"
#include "key_values.h"
#include "qvxwin/qvxext.h"

namespace qvx::host {

namespace {

constexpr unsigned kAll = 0x3FF;
constexpr unsigned Bit(CommandName command) { return 1u << static_cast<unsigned>(command); }
constexpr unsigned kRecordCommands = Bit(CommandName::kRead) | Bit(CommandName::kLookup);

enum class OptionId {
    kHelp,
    kCsv,
    kJson,
    kTable,
    kPasswordFile,
    kConnect,
    kUser,
    kFields,
    kDatesAsText,
    kLimit,
    kBlobs,
    kIndex,
    kFrom,
    kAfter,
    kTo,
    kBefore,
    kKey,
    kPartial,
    kJsonArray,
    kNames,
    kDdl,
};

struct OptionSpec {
    std::string_view name;
    OptionId id;
    bool takesValue;
    unsigned commands;
};

constexpr OptionSpec kOptions[] = {
    {"--help", OptionId::kHelp, false, kAll},
    {"-h", OptionId::kHelp, false, kAll},
    {"--csv", OptionId::kCsv, false, kAll},
    {"--json", OptionId::kJson, false, kAll},
    {"--json-array", OptionId::kJsonArray, false, kAll},
    {"--names", OptionId::kNames, false, Bit(CommandName::kTables)},
    {"--ddl", OptionId::kDdl, true, Bit(CommandName::kSchema)},
    {"--table", OptionId::kTable, false, kAll},
    {"--password-file", OptionId::kPasswordFile, true, kAll},
    {"--connect", OptionId::kConnect, true, kAll},
    {"--user", OptionId::kUser, true, kAll},
    {"--fields", OptionId::kFields, true, kRecordCommands},
    {"--dates-as-text", OptionId::kDatesAsText, false,
     Bit(CommandName::kFields) | kRecordCommands},
    {"--limit", OptionId::kLimit, true, kRecordCommands},
    {"--blobs", OptionId::kBlobs, true, kRecordCommands},
    {"--index", OptionId::kIndex, true, kRecordCommands},
    {"--from", OptionId::kFrom, true, Bit(CommandName::kRead)},
    {"--after", OptionId::kAfter, true, Bit(CommandName::kRead)},
    {"--to", OptionId::kTo, true, Bit(CommandName::kRead)},
    {"--before", OptionId::kBefore, true, Bit(CommandName::kRead)},
    {"--key", OptionId::kKey, true, Bit(CommandName::kLookup)},
    {"--partial", OptionId::kPartial, false, Bit(CommandName::kLookup)},
};

struct CommandSpec {
    std::string_view name;
    CommandName command;
    size_t operands;
};

constexpr CommandSpec kCommands[] = {
    {"tables", CommandName::kTables, 1},
    {"fields", CommandName::kFields, 2},
    {"indexes", CommandName::kIndexes, 2},
    {"read", CommandName::kRead, 2},
    {"lookup", CommandName::kLookup, 2},
    {"count", CommandName::kCount, 2},
    {"version", CommandName::kVersion, 1},
    {"schema", CommandName::kSchema, 2},  // TABLE may be left out
    {"sql", CommandName::kSql, 2},
    {"properties", CommandName::kProperties, 2},  // TABLE may be left out
};

const OptionSpec* FindOption(std::string_view name) {
    for (const OptionSpec& spec : kOptions) {
        if (spec.name == name) {
            return &spec;
        }
    }
    return nullptr;
}

const CommandSpec* FindCommand(std::string_view name) {
    for (const CommandSpec& spec : kCommands) {
        if (spec.name == name) {
            return &spec;
        }
    }
    return nullptr;
}

std::vector<std::string> SplitList(std::string_view list) {
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= list.size()) {
        const size_t comma = list.find(',', start);
        const size_t end = comma == std::string_view::npos ? list.size() : comma;
        items.emplace_back(list.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

ParsedCommandLine UsageError(std::string text) {
    ParsedCommandLine parsed;
    parsed.outcome = ParsedCommandLine::Outcome::kUsageError;
    parsed.text = std::move(text);
    return parsed;
}

ParsedCommandLine Help(std::optional<CommandName> command) {
    ParsedCommandLine parsed;
    parsed.outcome = ParsedCommandLine::Outcome::kHelp;
    parsed.text = HelpText(command);
    return parsed;
}

// One end of a range; a complaint when that end was given already.
std::optional<std::string> SetRangeEnd(std::string_view name, std::string_view value,
                                       bool inclusive, std::string_view other,
                                       std::optional<RangeEnd>* end) {
    if (*end) {
        return std::string(name) + " and " + std::string(other) +
               " give the same end of the range: give one of them, once";
    }
    *end = RangeEnd{SplitKeyValues(value), inclusive};
    return std::nullopt;
}

// Applies one option with its value; a complaint when the value is not of its kind.
std::optional<std::string> Apply(const OptionSpec& spec, std::string_view value,
                                 CommandLine* line) {
    switch (spec.id) {
        case OptionId::kHelp:
            break;
        case OptionId::kCsv:
            line->format = OutputFormat::kCsv;
            break;
        case OptionId::kJson:
            line->format = OutputFormat::kJsonLines;
            break;
        case OptionId::kJsonArray:
            line->format = OutputFormat::kJsonArray;
            break;
        case OptionId::kNames:
            line->namesOnly = true;
            break;
        case OptionId::kDdl:
            if (value != "sqlite" && value != "postgres") {
                return "--ddl is sqlite or postgres, not \"" + std::string(value) + "\"";
            }
            line->ddl = std::string(value);
            break;
        case OptionId::kTable:
            line->format = OutputFormat::kTable;
            break;
        case OptionId::kPasswordFile:
            line->passwordFile = std::string(value);
            break;
        case OptionId::kConnect:
            if (value.empty()) {
                return "--connect needs a connect type, for example \"Paradox 4.X\"";
            }
            line->connect = std::string(value);
            break;
        case OptionId::kUser:
            line->user = std::string(value);
            break;
        case OptionId::kFields:
            line->fields = SplitList(value);
            for (const std::string& field : line->fields) {
                if (field.empty()) {
                    return "--fields needs field names separated by commas";
                }
            }
            break;
        case OptionId::kDatesAsText:
            line->datesAsText = true;
            break;
        case OptionId::kLimit: {
            uint64_t limit = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(),
                                                      limit);
            if (error != std::errc() || end != value.data() + value.size() || value.empty()) {
                return "--limit needs a number of records, not \"" + std::string(value) + "\"";
            }
            line->limit = limit;
            break;
        }
        case OptionId::kBlobs:
            if (value.empty()) {
                return "--blobs needs a folder";
            }
            line->blobsDirectory = std::string(value);
            break;
        case OptionId::kIndex:
            if (value.empty()) {
                return "--index needs the name of an index (see qvx indexes)";
            }
            line->index = std::string(value);
            break;
        case OptionId::kFrom:
            return SetRangeEnd("--from", value, true, "--after", &line->lower);
        case OptionId::kAfter:
            return SetRangeEnd("--after", value, false, "--from", &line->lower);
        case OptionId::kTo:
            return SetRangeEnd("--to", value, true, "--before", &line->upper);
        case OptionId::kBefore:
            return SetRangeEnd("--before", value, false, "--to", &line->upper);
        case OptionId::kKey:
            line->key = SplitKeyValues(value);
            break;
        case OptionId::kPartial:
            line->partial = true;
            break;
    }
    return std::nullopt;
}

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    if (args.empty()) {
        return UsageError("no command given (try qvx --help)");
    }
    const std::string& first = args[0];
    if (first == "--version") {
        ParsedCommandLine parsed;
        parsed.outcome = ParsedCommandLine::Outcome::kHelp;
        parsed.text = std::string("qvx ") + QVX_PROGRAM_VERSION + "\n";
        return parsed;
    }
    if (first == "--help" || first == "-h" || first == "help") {
        if (args.size() > 1) {
            if (const CommandSpec* spec = FindCommand(args[1])) {
                return Help(spec->command);
            }
        }
        return Help(std::nullopt);
    }
    const CommandSpec* command = FindCommand(first);
    if (command == nullptr) {
        return UsageError("unknown command \"" + first + "\" (try qvx --help)");
    }
    ParsedCommandLine parsed;
    CommandLine& line = parsed.line;
    line.command = command->command;
    std::vector<std::string> operands;
    bool optionsEnded = false;
    bool help = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string_view name = arg;
        std::optional<std::string_view> inlineValue;
        if (const size_t equals = name.find('='); equals != std::string_view::npos &&
                                                  name.starts_with("--")) {
            inlineValue = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        const OptionSpec* spec = FindOption(name);
        if (spec == nullptr) {
            return UsageError("unknown option " + std::string(name) + " (try qvx " +
                              std::string(command->name) + " --help)");
        }
        if ((spec->commands & Bit(command->command)) == 0) {
            return UsageError(std::string(name) + " does not apply to qvx " +
                              std::string(command->name));
        }
        std::string_view value;
        if (spec->takesValue) {
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                return UsageError(std::string(name) + " needs a value");
            }
        } else if (inlineValue) {
            return UsageError(std::string(name) + " takes no value");
        }
        if (spec->id == OptionId::kHelp) {
            help = true;
            continue;
        }
        if (std::optional<std::string> complaint = Apply(*spec, value, &line)) {
            return UsageError(*complaint);
        }
    }
    if (help) {
        return Help(command->command);
    }
    const bool tableOptional = (command->command == CommandName::kSchema ||
                                command->command == CommandName::kProperties) &&
                               operands.size() == 1;
    if (operands.size() != command->operands && !tableOptional) {
        return UsageError("qvx " + std::string(command->name) + " takes " +
                          (command->operands == 1 ? "one operand, DB" : "two operands, DB TABLE") +
                          " (try qvx " + std::string(command->name) + " --help)");
    }
    line.database = operands[0];
    if (operands.size() > 1) {
        line.table = operands[1];
    }
    if ((line.lower || line.upper) && !line.index) {
        return UsageError("--from, --after, --to and --before need --index");
    }
    if (line.command == CommandName::kLookup && (!line.index || line.key.empty())) {
        return UsageError("qvx lookup needs --index and --key (try qvx lookup --help)");
    }
    parsed.outcome = ParsedCommandLine::Outcome::kRun;
    return parsed;
}

namespace {

constexpr std::string_view kCommonOptions =
    "  --csv                CSV, RFC 4180 (the default)\n"
    "  --json               one JSON object per line\n"
    "  --json-array         one JSON document: an array of those objects\n"
    "  --table              aligned columns, for a person\n"
    "  --password-file FILE the database or table password on the file's first line; a\n"
    "                       second line is the logon password of --user. Without it, on a\n"
    "                       terminal, qvx asks for a database password the engine needs\n"
    "                       (never echoed, three tries; Ctrl-D cancels), and the driver\n"
    "                       asks for a logon or an attached table's password.\n"
    "  --connect TYPE       DB is the folder of a table the engine reaches through TYPE\n"
    "                       (\"Paradox 4.X\", \"dBASE IV\", \"FoxPro 2.5\", ...). A DB that\n"
    "                       begins with ODBC; is an ODBC connect string (without PWD: give\n"
    "                       the password in --password-file)\n"
    "  --user NAME          the engine logon user (default Admin)\n"
    "  --help               this help\n";

constexpr std::string_view kKeyValueNote =
    "Key values, by the key field's type: true or false (true comes first, as in an\n"
    "index); an integer; an amount with at most four decimals (currency); a number; a\n"
    "date YYYY-MM-DD with an optional time THH:MM or THH:MM:SS (in a range a date alone\n"
    "stands for its whole day: --to 2024-01-31 takes in that day's afternoon, --after\n"
    "2024-01-31 starts on February 1); text. \\, is a comma within a value, \\\\ a\n"
    "backslash.\n";

constexpr std::string_view kTextNote =
    "Text is written as UTF-8, every character the file holds. The driver hands\n"
    "text to qvx in the process ANSI code page (QVX_ACP, default 1252), as it does\n"
    "to every host; a text that code page cannot hold is taken in Unicode from the\n"
    "engine beside the driver. When even that fails, the text shows \"?\" and qvx\n"
    "says so once on standard error. A QVX_ACP that names no code page is refused\n"
    "(exit status 1).\n";

}  // namespace

std::string HelpText(std::optional<CommandName> command) {
    std::string text;
    if (!command) {
        text =
            "qvx: reads Access databases, and the tables the engine reaches, through the\n"
            "qvxdao driver (" QVX_MODULE_PREFIX "qvxdao" QVX_MODULE_SUFFIX
            " beside this program).\n"
            "\n"
            "usage: qvx tables DB              the tables and saved queries\n"
            "       qvx fields DB TABLE        the fields of a table or saved query\n"
            "       qvx indexes DB TABLE       the indexes of a table\n"
            "       qvx read DB TABLE          the records, or a range of them by index\n"
            "       qvx lookup DB TABLE        the records of one key of an index\n"
            "       qvx count DB TABLE         the number of records of a table\n"
            "       qvx version DB             the file's format and encryption\n"
            "       qvx schema DB [TABLE]      the tables as SQL for SQLite or PostgreSQL\n"
            "       qvx sql DB QUERY           the SQL of a saved query\n"
            "       qvx properties DB [TABLE]  what the file, or a table, tells of itself\n"
            "       qvx COMMAND --help         the options of a command\n"
            "       qvx --version              the program's version\n"
            "\n"
            "Options may stand before or after the operands; -- ends them.\n";
        text += kTextNote;
        text += "\n";
        text += ExitCodeHelp();
        return text;
    }
    switch (*command) {
        case CommandName::kTables:
            text =
                "usage: qvx tables [options] DB\n"
                "Lists the tables and saved queries of DB, one a line: name and kind (table,\n"
                "linked table, query). System tables are left out.\n"
                "  --names              the names alone, one a line ending in LF (for shell\n"
                "                       loops); a name that holds a line end is refused\n";
            break;
        case CommandName::kFields:
            text =
                "usage: qvx fields [options] DB TABLE\n"
                "Lists the fields of TABLE as the driver describes them: number, name, engine\n"
                "type and size, host type and length.\n"
                "  --dates-as-text      describe dates as the driver's date-time text\n";
            break;
        case CommandName::kIndexes:
            text =
                "usage: qvx indexes [options] DB TABLE\n"
                "Lists the indexes of TABLE as the driver reports them: number, name, unique,\n"
                "ascending (of the first key field) and the key fields.\n";
            break;
        case CommandName::kRead:
            text =
                "usage: qvx read [options] DB TABLE\n"
                "Writes the records of TABLE (a table or saved query), or a range of them by\n"
                "an index.\n"
                "  --fields A,B         only these fields, in this order\n"
                "  --limit N            at most N records\n"
                "  --dates-as-text      take dates from the driver's date-time text\n"
                "  --blobs DIR          write each OLE object and attached file to a file of\n"
                "                       DIR (never over an existing file) and show the file's\n"
                "                       path instead\n"
                "  --index NAME         read in the order of index NAME (see qvx indexes)\n"
                "  --from V[,V...]      with --index: from the key V on, V included\n"
                "  --after V[,V...]     with --index: from the key V on, V excluded\n"
                "  --to V[,V...]        with --index: up to the key V, V included\n"
                "  --before V[,V...]    with --index: up to the key V, V excluded\n"
                "Dates are ISO 8601 (YYYY-MM-DDTHH:MM:SS); numbers show the stored value\n"
                "exactly (currency to its ten-thousandths); memo text is shown inline; OLE\n"
                "objects are base64 in CSV and JSON and their size in the table. BigInt,\n"
                "Decimal, extended date/time, GUID and Binary fields, which the driver\n"
                "delivers no value for, are taken from the engine beside it: exactly, ISO\n"
                "8601 with 7 decimals, {GUID}, base64 (hex in the table). Attachments show\n"
                "the names of their files, separated by |. Should the engine's records ever\n"
                "differ from the driver's, qvx says so and shows those fields as null from\n"
                "there on. On a terminal, a read that takes longer than a second\n"
                "shows its progress on standard error. The table view holds every record\n"
                "in memory until the end.\n"
                "A range gives one value per leading key field of the index, in key order;\n"
                "an empty value leaves that field open at that end. A record is shown when\n"
                "each of those key fields lies within its range; the driver starts and stops\n"
                "the read by the index, and qvx drops what lies outside.\n";
            text += kKeyValueNote;
            break;
        case CommandName::kCount:
            text =
                "usage: qvx count [options] DB TABLE\n"
                "Writes the number of records of TABLE, alone on a line, as the engine\n"
                "counts them.\n";
            break;
        case CommandName::kVersion:
            text =
                "usage: qvx version [options] DB\n"
                "Tells the format of the Access file DB from its first page: format (Jet 3,\n"
                "Jet 4, ACE 12 to ACE 17), the Access version that writes it, its encryption\n"
                "(none, RC4 with the database key, Office) and whether it has a database\n"
                "password.\n";
            break;
        case CommandName::kProperties:
            text =
                "usage: qvx properties [options] DB [TABLE]\n"
                "Without TABLE: the Access file's format, Access version, encryption,\n"
                "password, page size, code page, sort order and creation date, from its first\n"
                "page. With TABLE: its kind, fields, records and indexes, or for a linked\n"
                "table its connect string (without a password) and source table. The\n"
                "properties Access keeps beside (descriptions, formats) are not read yet.\n";
            break;
        case CommandName::kSql:
            text =
                "usage: qvx sql [options] DB QUERY\n"
                "Writes the SQL of the saved query QUERY as the engine rebuilds it from the\n"
                "file; exit status 18 while the engine cannot.\n";
            break;
        case CommandName::kSchema:
            text =
                "usage: qvx schema [options] [--ddl sqlite|postgres] DB [TABLE]\n"
                "Writes CREATE TABLE statements for the tables of DB (or TABLE alone), with\n"
                "each field's type, the primary key, and CREATE INDEX for the other indexes\n"
                "with each key field's direction, for SQLite (the default) or PostgreSQL.\n"
                "Names are quoted identifiers. Attachments and multi-valued fields have no\n"
                "column; a linked table is named in a comment. Required fields, default\n"
                "values and relationships are not written: the engine does not tell them yet.\n"
                "  --ddl DIALECT        sqlite or postgres\n";
            break;
        case CommandName::kLookup:
            text =
                "usage: qvx lookup [options] --index NAME --key V[,V...] DB TABLE\n"
                "Writes the records of TABLE whose leading key fields in index NAME equal\n"
                "the values V, in index order, as the driver's lookup finds them.\n"
                "  --index NAME         the index (see qvx indexes)\n"
                "  --key V[,V...]       one value per leading key field, in key order;\n"
                "                       fewer values than key fields match on those only\n"
                "  --partial            the last value is a prefix of a text key field that\n"
                "                       ends the index\n"
                "  --fields A,B, --limit N, --dates-as-text, --blobs DIR as for qvx read.\n"
                "Text keys match without regard to case when the index does.\n";
            text += kKeyValueNote;
            break;
    }
    text += "Options:\n";
    text += kCommonOptions;
    text += kTextNote;
    text += "\n";
    text += ExitCodeHelp();
    return text;
}

}  // namespace qvx::host
