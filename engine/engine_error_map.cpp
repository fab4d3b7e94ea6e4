#include "engine/engine_error_map.h"

#include "engine/engine_session.h"
#include "qvx/dao.h"
#include "qvx/jet_errors.h"

namespace {

struct NamedError {
    EngineStep step;
    int jetError;
    ResultCode result;
};

constexpr NamedError kNamedErrors[] = {
    {EngineStep::kFetchWorkspaces, qvx::kErrAccountRefused, kResultLogonFailed},
    {EngineStep::kFetchWorkspaces, qvx::kErrAccountNameInvalid, kResultLogonFailed},
    {EngineStep::kFetchWorkspaces, qvx::kErrPasswordInvalid, kResultLogonFailed},
    {EngineStep::kCountTableFields, qvx::kErrPasswordInvalid, kResultTablePassword},
    {EngineStep::kCountTableFields, qvx::kErrCannotDecrypt, kResultTablePassword},
    {EngineStep::kCountTableFields, qvx::kErrPasswordProtectedLink, kResultTablePassword},
    {EngineStep::kOpenOdbcSource, qvx::kErrAccountRefused, kResultTablePassword},
};

}  // namespace

ResultCode EngineFailure(HRESULT hr, char* errorText, EngineStep step) noexcept {
    for (const NamedError& named : kNamedErrors) {
        if (named.step == step && hr == kDaoError(named.jetError)) {
            return named.result;
        }
    }
    return ReportEngineError(errorText);
}
