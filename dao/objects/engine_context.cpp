#include "objects/engine_context.h"

#include "objects/ansi_text.h"

namespace qvx::dao {

namespace {

// Reading the errors must not replace them, even when the reading fails.
bool ReadsErrors(Call call) {
    switch (call) {
        case Call::DBEngine_get_Errors:
        case Call::Errors_QueryInterface:
        case Call::Errors_get_Count:
        case Call::Errors_get_Item:
        case Call::Error_QueryInterface:
        case Call::Error_get_Number:
        case Call::Error_get_Description:
        case Call::Error_get_Source:
            return true;
        default:
            return false;
    }
}

}  // namespace

HRESULT EngineContext::Record(Call call, const Status& status) noexcept {
    const HRESULT hr = status.hresult();
    // A bare HRESULT (E_POINTER, E_NOINTERFACE) is no engine error: the Errors stay as they are.
    if (status.errors().empty() || ReadsErrors(call)) {
        return hr;
    }
    try {
        std::vector<ErrorEntry> recorded;
        recorded.reserve(status.errors().size());
        for (const ErrorRecord& error : status.errors()) {
            recorded.push_back(
                {error.number, AnsiFromUtf8(error.description), CallInterface(call)});
        }
        errors_ = std::move(recorded);
    } catch (...) {
        // No memory for the texts: the numbers alone still tell the caller something.
        errors_.clear();
    }
    return hr;
}

HRESULT ReportFailure(EngineContext* context, Call call, const Status& status) noexcept {
    if (context == nullptr) {
        return status.hresult();
    }
    return context->Record(call, status);
}

HRESULT ReportOutOfMemory(EngineContext* context, Call call) noexcept {
    // Building the error's text allocates too: when that fails as well, the HRESULT alone
    // goes back, rather than an exception out of a call that must not throw.
    try {
        return ReportFailure(
            context, call,
            Status::Hresult(E_OUTOFMEMORY).Also(kErrOutOfMemory, "The engine ran out of memory."));
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT ReportUnexpected(EngineContext* context, Call call) noexcept {
    try {
        return ReportFailure(context, call, Status::Hresult(E_UNEXPECTED));
    } catch (...) {
        return E_UNEXPECTED;
    }
}

}  // namespace qvx::dao
