// qvx's error lines on standard error: one line a failure, "qvx: " first.
#pragma once

#include <cstdint>
#include <string_view>

#include "driver_library.h"

namespace qvx::host {

// The engine whose errors tell what an engine failure of the driver was (GetDAODBEngine of
// these exports); none until set. Borrowed for the run.
void ExplainEngineFailuresBy(const DriverExports* driver);

// "qvx: WHAT: MEANING: TEXT", TEXT being the driver's ErrorText (ANSI, shown as UTF-8) when it
// holds any; for an engine failure the engine's text alone says it. Returns the exit status
// of the result, or for an engine failure that of the engine's error number.
int ReportDriverFailure(std::string_view what, int32_t result, const char* errorText);

// The exit status of a failed engine call of qvx's own: that of its error number, else the
// status of an engine failure.
int ExitCodeOfEngineCall(HRESULT hr);

// "qvx: MESSAGE"; returns exitCode.
int ReportFailure(std::string_view message, int exitCode);

// While held, a failure whose status says a password is needed or was refused is kept back
// instead of written, so that qvx can ask for the password and try again; TakeHeldFailure
// gives the line kept back (empty for none) and writes nothing.
void HoldPasswordFailures(bool hold);
std::string TakeHeldFailure();

}  // namespace qvx::host
