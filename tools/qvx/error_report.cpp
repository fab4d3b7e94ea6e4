#include "error_report.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "driver/host_records.h"
#include "exit_codes.h"
#include "utf8_text.h"

namespace qvx::host {

int ReportDriverFailure(std::string_view what, int32_t result, const char* errorText) {
    std::string line = "qvx: " + std::string(what) + ": " + std::string(ResultMeaning(result)) +
                       " (result " + std::to_string(result) + ")";
    // ErrorText holds at most 255 characters; a driver that left it unterminated is not
    // read past its buffer.
    const size_t length = errorText == nullptr ? 0 : strnlen(errorText, kErrorTextCapacity);
    if (length > 0) {
        line += ": " + Utf8FromAnsi({errorText, length});
    }
    line += "\n";
    std::fputs(line.c_str(), stderr);
    return ExitCodeOfResult(result);
}

int ReportFailure(std::string_view message, int exitCode) {
    const std::string line = "qvx: " + std::string(message) + "\n";
    std::fputs(line.c_str(), stderr);
    return exitCode;
}

}  // namespace qvx::host
