// qvx: the report host from a shell. Loads the driver beside this program by its path and
// runs one command through the driver's exports.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "credentials.h"
#include "driver/host_records.h"
#include "driver_library.h"
#include "engine_database.h"
#include "error_report.h"
#include "exit_codes.h"
#include "lost_text.h"
#include "qvxwin/qvxext.h"
#include "utf8_text.h"

namespace {

using namespace qvx::host;

// The driver takes table names in the ANSI code page: a name it cannot hold goes by the form
// the engine hands out for it, when no other table shares that form.
std::optional<CommandLine> WithDriverTableName(const CommandLine& line,
                                               const DriverExports& driver,
                                               const Credentials& credentials) {
    const bool driverNamesTable = line.command == CommandName::kFields ||
                                  line.command == CommandName::kIndexes ||
                                  line.command == CommandName::kRead ||
                                  line.command == CommandName::kLookup;
    if (!driverNamesTable || line.connect || AnsiFromUtf8(line.table)) {
        return std::nullopt;
    }
    const std::optional<std::string> ansi = AnsiTableName(driver, line, credentials);
    if (!ansi) {
        return std::nullopt;
    }
    CommandLine renamed = line;
    renamed.table = Utf8FromAnsi(*ansi);
    return renamed;
}

int RunCommand(const CommandLine& original, const DriverExports& driver,
               const Credentials& credentials) {
    const std::optional<CommandLine> renamed = WithDriverTableName(original, driver, credentials);
    const CommandLine& line = renamed ? *renamed : original;
    switch (line.command) {
        case CommandName::kTables:
            return RunTables(line, driver, credentials);
        case CommandName::kFields:
            return RunFields(line, driver, credentials);
        case CommandName::kIndexes:
            return RunIndexes(line, driver, credentials);
        case CommandName::kRead:
            return RunRead(line, driver, credentials);
        case CommandName::kLookup:
            return RunLookup(line, driver, credentials);
        case CommandName::kCount:
            return RunCount(line, driver, credentials);
        case CommandName::kVersion:
            return RunVersion(line);
        case CommandName::kSchema:
            return RunSchema(line, driver, credentials);
        case CommandName::kSql:
            return RunSql(line, driver, credentials);
        case CommandName::kProperties:
            return RunProperties(line, driver, credentials);
    }
    return kExitFailure;
}

// Runs the command; when it fails for a password none was given for and a person is at the
// terminal, asks for one (three tries) and runs it again. A failure of a try that was not
// the last is not written, since the prompt follows it.
int RunAsking(const CommandLine& line, const DriverExports& driver, Credentials* credentials) {
    constexpr int kTries = 3;
    const bool mayAsk = !credentials->given() && SomeoneAtTerminal();
    HoldPasswordFailures(mayAsk);
    int status = RunCommand(line, driver, *credentials);
    for (int tries = 0; mayAsk && status == ExitCodeOfResult(kDriverTablePassword) &&
                        tries < kTries;
         ++tries) {
        const std::string refused = TakeHeldFailure();
        std::string error;
        std::optional<Credentials> typed =
            Credentials::Ask("Password for " + line.database + ": ", &error);
        if (!typed) {
            HoldPasswordFailures(false);
            std::fputs(refused.c_str(), stderr);
            return ReportFailure(error, ExitCodeOfResult(kDriverCancelled));
        }
        *credentials = std::move(*typed);
        HoldPasswordFailures(tries + 1 < kTries);
        status = RunCommand(line, driver, *credentials);
    }
    HoldPasswordFailures(false);
    std::fputs(TakeHeldFailure().c_str(), stderr);
    return status;
}

int Run(const CommandLine& line) {
    Credentials credentials;
    if (line.passwordFile) {
        std::string error;
        std::optional<Credentials> read = Credentials::ReadFile(*line.passwordFile, &error);
        if (!read) {
            return ReportFailure(error, kExitFailure);
        }
        credentials = std::move(*read);
    }
    std::string error;
    std::unique_ptr<DriverLibrary> library =
        DriverLibrary::Load(DriverPathBesideProgram(), &error);
    if (!library) {
        return ReportFailure(error, kExitFailure);
    }
    const DriverExports& driver = library->exports();
    ExplainEngineFailuresBy(&driver);
    int status = kExitSuccess;
    {
        DriverSession session(driver);
        char errorText[kErrorTextCapacity] = {};
        const int32_t result = session.Start(errorText);
        if (result != kDriverSuccess) {
            return ReportDriverFailure("starting the engine session", result, errorText);
        }
        status = RunAsking(line, driver, &credentials);
        // Asked after the output, which then holds every text the engine handed out.
        WarnOfLostText(driver);
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // CSV ends its lines with CR LF itself (RFC 4180), JSON lines and the table with LF.
    QvxBinaryStandardOutput();
    const std::vector<std::string> args(argv + 1, argv + argc);
    const ParsedCommandLine parsed = ParseCommandLine(args);
    switch (parsed.outcome) {
        case ParsedCommandLine::Outcome::kHelp:
            std::fputs(parsed.text.c_str(), stdout);
            return std::fflush(stdout) == 0 ? kExitSuccess : kExitFailure;
        case ParsedCommandLine::Outcome::kUsageError:
            return ReportFailure(parsed.text, kExitUsage);
        case ParsedCommandLine::Outcome::kRun:
            break;
    }
    // A code page setting that names none would turn text into other text.
    if (char problem[512]; QvxAnsiCodePageProblem(problem, sizeof problem) != 0) {
        return ReportFailure(problem, kExitFailure);
    }
    try {
        return Run(parsed.line);
    } catch (const std::exception& error) {
        return ReportFailure(error.what(), kExitFailure);
    }
}
