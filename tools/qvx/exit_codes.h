// What qvx's exit status says, and the driver's result codes as a host knows them.
//
// 0 success, 1 a failure of qvx itself (the driver cannot be loaded, the output cannot be
// written, a file named on the command line cannot be read or written), 2 a wrong command
// line, and 10 + the result code for a driver call that failed: 11 engine failure, 12 out of
// memory, 13 no such table or saved query, 15 no usable index, 16 cancelled, 17 malformed
// argument, 18 not supported, 20 table password, 21 logon failed, 22 passed through. An engine
// failure (result 1, or qvx's own engine call) whose engine error number says more takes that
// number's status instead: 30 to 34 for the database file, 12, 13, 18, 20, 21 where the number
// means what those results do.
#pragma once

#include <cstdint>
#include <string_view>

namespace qvx::host {

// The driver's result codes (the values are the host interface's).
enum DriverResult : int32_t {
    kDriverSuccess = 0,
    kDriverEngineFailure = 1,
    kDriverOutOfMemory = 2,
    kDriverNoSuchTable = 3,
    kDriverNoUsableIndex = 5,
    kDriverCancelled = 6,
    kDriverMalformedArgument = 7,
    kDriverNotSupported = 8,
    kDriverTablePassword = 10,
    kDriverLogonFailed = 11,
    kDriverPassedThrough = 12,
};

enum ExitCode : int {
    kExitSuccess = 0,
    kExitFailure = 1,
    kExitUsage = 2,
    kExitFileNotFound = 30,
    kExitFileUnreadable = 31,
    kExitNotADatabase = 32,
    kExitCannotDecrypt = 33,
    kExitNoSuchDriver = 34,
};

// Result codes sit above the two of qvx's own, so that each has an exit status of its own.
constexpr int ExitCodeOfResult(int32_t result) { return result == 0 ? 0 : 10 + result; }

// The exit status of an engine error number (include/qvx/jet_errors.h), or 0 when the number
// has none of its own (an engine failure then).
int ExitCodeOfEngineError(long number);

// A short description of a result code, for the error line; "unknown result" otherwise.
std::string_view ResultMeaning(int32_t result);

// The exit status table as --help shows it.
std::string_view ExitCodeHelp();

}  // namespace qvx::host
