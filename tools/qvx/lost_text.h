// The one warning of a run whose text the ANSI code page could not hold and qvx could not take
// back in Unicode (original_text.h): the engine turns such characters into "?", which qvx
// cannot tell from a real question mark, so it asks the engine once, at the end, through the
// DBEngine that GetDAODBEngine gives.
#pragma once

#include "driver_library.h"

namespace qvx::host {

// Writes the warning line on standard error when the engine reports lost characters and some
// text that may hold them was written with its "?"; nothing otherwise.
void WarnOfLostText(const DriverExports& driver);

}  // namespace qvx::host
