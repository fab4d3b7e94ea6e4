// The one guard every export's body runs in, so that nothing but a result crosses to the host.
//
//   return GuardedExport(errorText, [&] { ... return kResultSuccess; });
//
// An exception the body lets out is answered here: std::bad_alloc (an allocation refused on the
// way to a result) is result 2, anything else result 1 with a text of the driver's own in
// errorText. A body that returns a pointer (GetDAODBEngine) gets null for both. The body must
// own what it holds so that unwinding releases it, and must publish the host's outputs only once
// nothing after them can fail: the export sets them to their failure values before the body.
//
// errorText may be null (the exports without one); it is then left alone.
#pragma once

#include <new>
#include <type_traits>

#include "driver/result_code.h"

// The guard's text for a failure nobody expected, cut to fit errorText's 256 bytes.
inline constexpr char kUnexpectedFailureText[] = "Unexpected failure inside the database driver.";

// Writes kUnexpectedFailureText into errorText (null: nothing).
void ReportUnexpectedFailure(char* errorText) noexcept;

template <typename Body>
auto GuardedExport(char* errorText, Body&& body) noexcept -> decltype(body()) {
    using Result = decltype(body());
    static_assert(std::is_same_v<Result, ResultCode> || std::is_pointer_v<Result>,
                  "an export answers a ResultCode or a pointer");
    try {
        return body();
    } catch (const std::bad_alloc&) {
        if constexpr (std::is_pointer_v<Result>) {
            return nullptr;
        } else {
            return kResultOutOfMemory;
        }
    } catch (...) {
        if constexpr (std::is_pointer_v<Result>) {
            return nullptr;
        } else {
            ReportUnexpectedFailure(errorText);
            return kResultEngineFailure;
        }
    }
}

// The exports without an errorText argument.
template <typename Body>
auto GuardedExport(Body&& body) noexcept -> decltype(body()) {
    return GuardedExport(nullptr, static_cast<Body&&>(body));
}
