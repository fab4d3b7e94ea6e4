// The one mapping from a failed engine call to the driver's result: the few engine errors that
// have results of their own in the step where they occur, and result 1 with the engine's
// descriptions for everything else.
#pragma once

#include "driver/result_code.h"
#include "qvxwin/base.h"

// The steps whose named engine errors the host must be able to tell apart.
enum class EngineStep {
    kAny,               // no named errors
    kFetchWorkspaces,   // DBEngine.Workspaces, where the engine logs on
    kCountTableFields,  // counting an attached table's fields, which opens it
    kOpenOdbcSource,    // opening the database of an ODBC name, which logs on to the source
};

// The result for a call made in `step` that answered `hr` (a failure): 11 for a refused logon
// (3029, 3030, 3031) while fetching the workspaces, 10 for a table password that is needed or
// refused (3031, 3161, 3244) while counting the fields or a logon the ODBC source refused (3029)
// while opening it, all with errorText untouched; else
// ReportEngineError's 1 with the engine's descriptions in errorText.
ResultCode EngineFailure(HRESULT hr, char* errorText, EngineStep step = EngineStep::kAny) noexcept;
