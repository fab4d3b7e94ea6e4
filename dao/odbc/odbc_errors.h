// Engine errors from the driver manager's diagnostics. The first error carries the Jet number
// the object model's HRESULT is made of; the diagnostics follow it, most specific first, so that
// the engine's Errors collection shows the data source's own words. A password never reaches a
// description: the one given is blotted out wherever a driver repeats it.
#pragma once

#include <string>
#include <vector>

#include "base/status.h"

namespace qvx::dao::odbc {

struct Diagnostic;

// The Jet numbers of an ODBC source's failures.
enum OdbcError : int32_t {
    kErrOdbcCallFailed = 3146,        // a call on an open connection failed
    kErrOdbcConnectionFailed = 3151,  // the source could not be reached
};

// SQLDriverConnect failed: 3029 when the source refused the logon (SQLSTATE class 28) or the
// connection (08001, 08004: how most drivers report a wrong password), so that the caller may
// ask for another; 3151 for an unknown data source name or driver and any other reason. Each
// names the source.
Status ConnectFailure(const std::vector<Diagnostic>& diagnostics, const std::u16string& source,
                      const std::u16string& password);

// A call on an open connection failed: 3146, with what was being done. A lost connection
// (SQLSTATE 08S01, 08003, 08007) says so.
Status CallFailure(const std::vector<Diagnostic>& diagnostics, const std::string& doing,
                   const std::u16string& password);

}  // namespace qvx::dao::odbc
