#include "error_report.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "driver/host_records.h"
#include "engine_values.h"
#include "exit_codes.h"
#include "qvxwin/comptr.h"
#include "utf8_text.h"

namespace qvx::host {

namespace {

const DriverExports* gExplainer = nullptr;
bool gHoldPasswordFailures = false;
std::string gHeldFailure;

// Writes the line, or keeps it back when it is a password's and those are held.
int Emit(const std::string& line, int status) {
    if (gHoldPasswordFailures && status == ExitCodeOfResult(kDriverTablePassword)) {
        gHeldFailure = line;
        return status;
    }
    std::fputs(line.c_str(), stderr);
    return status;
}

// The number of the engine's first error, the one its last failed call left; 0 for none.
long FirstEngineErrorNumber() {
    DBEngine* engine = gExplainer == nullptr || gExplainer->GetDAODBEngine == nullptr
                           ? nullptr
                           : gExplainer->GetDAODBEngine();
    ComPtr<Errors> errors;
    ComPtr<Error> error;
    short count = 0;
    long number = 0;
    if (engine == nullptr || FAILED(engine->get_Errors(errors.Put())) ||
        FAILED(errors->get_Count(&count)) || count < 1 ||
        FAILED(errors->get_Item(PositionArgument(0), error.Put())) ||
        FAILED(error->get_Number(&number))) {
        return 0;
    }
    return number;
}

}  // namespace

void ExplainEngineFailuresBy(const DriverExports* driver) { gExplainer = driver; }

int ReportDriverFailure(std::string_view what, int32_t result, const char* errorText) {
    std::string line = "qvx: " + std::string(what) + ": ";
    // ErrorText holds at most 255 characters; a driver that left it unterminated is not
    // read past its buffer.
    const size_t length = errorText == nullptr ? 0 : strnlen(errorText, kErrorTextCapacity);
    const bool engineSays = result == kDriverEngineFailure && length > 0;
    if (!engineSays) {
        line += ResultMeaning(result);
    }
    if (length > 0) {
        line += (engineSays ? "" : ": ") + Utf8FromAnsi({errorText, length});
    }
    line += "\n";
    if (result == kDriverEngineFailure) {
        if (const int status = ExitCodeOfEngineError(FirstEngineErrorNumber()); status != 0) {
            return Emit(line, status);
        }
    }
    return Emit(line, ExitCodeOfResult(result));
}

int ExitCodeOfEngineCall(HRESULT hr) {
    const auto code = static_cast<uint32_t>(hr);
    if ((code & 0xFFFF0000u) == 0x800A0000u) {
        if (const int status = ExitCodeOfEngineError(static_cast<long>(code & 0xFFFFu));
            status != 0) {
            return status;
        }
    }
    return ExitCodeOfResult(kDriverEngineFailure);
}

int ReportFailure(std::string_view message, int exitCode) {
    return Emit("qvx: " + std::string(message) + "\n", exitCode);
}

void HoldPasswordFailures(bool hold) { gHoldPasswordFailures = hold; }

std::string TakeHeldFailure() {
    std::string line = std::move(gHeldFailure);
    gHeldFailure.clear();
    return line;
}

}  // namespace qvx::host
