// qvx's error lines on standard error: one line a failure, "qvx: " first.
#pragma once

#include <cstdint>
#include <string_view>

namespace qvx::host {

// "qvx: WHAT: MEANING (result N): TEXT", TEXT being the driver's ErrorText (ANSI, shown as
// UTF-8) when it holds any; returns the exit status of the result.
int ReportDriverFailure(std::string_view what, int32_t result, const char* errorText);

// "qvx: MESSAGE"; returns exitCode.
int ReportFailure(std::string_view message, int exitCode);

}  // namespace qvx::host
