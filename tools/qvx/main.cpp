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
#include "error_report.h"
#include "exit_codes.h"
#include "lost_text.h"
#include "qvxwin/qvxext.h"

namespace {

using namespace qvx::host;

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
        switch (line.command) {
            case CommandName::kTables:
                status = RunTables(line, driver, credentials);
                break;
            case CommandName::kFields:
                status = RunFields(line, driver, credentials);
                break;
            case CommandName::kIndexes:
                status = RunIndexes(line, driver, credentials);
                break;
            case CommandName::kRead:
                status = RunRead(line, driver, credentials);
                break;
            case CommandName::kLookup:
                status = RunLookup(line, driver, credentials);
                break;
        }
        // Asked after the output, which then holds every text the engine handed out.
        WarnOfLostText(driver);
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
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
