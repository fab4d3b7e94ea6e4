// The result every export but GetDAODBEngine returns to the host.
#pragma once

#include <cstdint>

// Values are part of the host interface.
enum ResultCode : int32_t {
    kResultSuccess = 0,
    kResultEngineFailure = 1,    // ErrorText holds the engine's descriptions
    kResultOutOfMemory = 2,
    kResultNoSuchTable = 3,      // neither a table nor a saved query of that name
    kResultNoUsableIndex = 5,
    kResultCancelled = 6,        // the user cancelled a logon or table-password prompt
    kResultMalformedArgument = 7,
    kResultNotSupported = 8,
    kResultTablePassword = 10,   // the table needs a password, or refused the one given
    kResultLogonFailed = 11,
    kResultPassedThrough = 12,   // never produced here; passed through by the open
};
