// What every object of one DBEngine shares: the Errors of the last failed call, the default
// logon, and the default workspace. And RunCall, the one way into the engine: in the test build
// it counts the call and answers an injected fault; it runs the call's body (which returns a Status), records a
// failure's errors and turns everything, exceptions included, into the HRESULT to return.
//
// One thread at a time per engine (DAO's objects live on the thread that created them).
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/status.h"
#include "objects/calls.h"
#if QVX_ENGINE_TESTING
#include "objects/fault_injection.h"
#endif
#include "qvxwin/base.h"

namespace qvx::dao {

class WorkspaceState;

// Text that must not linger in memory after use: wiped when replaced or destroyed.
class SecretText {
  public:
    SecretText() = default;
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    ~SecretText() { Wipe(); }

    void Assign(std::string_view text) {
        Wipe();
        text_.assign(text);
    }
    const std::string& Get() const { return text_; }

  private:
    void Wipe() {
        volatile char* bytes = text_.data();
        for (size_t i = 0; i < text_.size(); ++i) {
            bytes[i] = 0;
        }
        text_.clear();
    }
    std::string text_;
};

struct ErrorEntry {
    int32_t number = 0;
    std::string description;  // ANSI
    std::string source;       // ANSI: the object whose call failed
};

class EngineContext {
  public:
    const std::vector<ErrorEntry>& Errors() const { return errors_; }
    // Replaces the errors with the failed call's engine errors, if it has any and is no call
    // of Errors or Error, and returns the call's HRESULT.
    HRESULT Record(Call call, const Status& status) noexcept;

    std::string defaultUser = "Admin";  // ANSI
    SecretText defaultPassword;         // ANSI
    std::shared_ptr<WorkspaceState> defaultWorkspace;

  private:
    std::vector<ErrorEntry> errors_;
};

// The HRESULT of a failure, recorded in `context` when there is one.
HRESULT ReportFailure(EngineContext* context, Call call, const Status& status) noexcept;
// E_OUTOFMEMORY, with error 7 recorded when there is memory left to record it.
HRESULT ReportOutOfMemory(EngineContext* context, Call call) noexcept;
// E_UNEXPECTED, for an exception no call should throw.
HRESULT ReportUnexpected(EngineContext* context, Call call) noexcept;

template <class Body>
HRESULT RunCall(EngineContext* context, Call call, Body&& body) noexcept {
    try {
#if QVX_ENGINE_TESTING
        FaultInjector::Count(call);
        if (FaultInjector::AnyArmed()) {
            if (std::optional<Status> fault = FaultInjector::Instance().Answer(call)) {
                return ReportFailure(context, call, *fault);
            }
        }
#endif
        Status status = body();
        if (status.ok()) {
            return S_OK;
        }
        return ReportFailure(context, call, status);
    } catch (const std::bad_alloc&) {
        return ReportOutOfMemory(context, call);
    } catch (...) {
        return ReportUnexpected(context, call);
    }
}

}  // namespace qvx::dao
