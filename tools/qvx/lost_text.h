// The one warning of a run whose text the ANSI code page could not hold: the engine turns such
// characters into "?", which qvx cannot tell from a real question mark, so it asks the engine
// once, at the end, through the DBEngine that GetDAODBEngine gives.
#pragma once

#include "driver_library.h"

namespace qvx::host {

// Writes the warning line on standard error when the engine reports lost characters; nothing
// when it does not, or cannot tell.
void WarnOfLostText(const DriverExports& driver);

}  // namespace qvx::host
