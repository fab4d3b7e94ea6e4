// Keeps the driver manager loaded for the process once the engine has used it. Each release of
// the last environment let its configuration library go, and with it the cache of the set-up
// files the library never frees, so that every new environment read the files again and lost
// another cache; and the engine's own unload took the driver manager with it, leaving what it
// lost without a name for a leak checker. Apart from the driver manager's headers, whose
// Windows types clash with the platform's.
#pragma once

namespace qvx::dao::odbc {

void PinDriverManager();

}  // namespace qvx::dao::odbc
