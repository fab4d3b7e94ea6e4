// Keeps the driver manager's configuration library loaded for the process. The driver manager
// loads it for each environment and lets it go with the last one, and the library loses its
// cache of the configuration files each time; held once, it is loaded once, loses about half as
// much, and a leak checker can name it. Apart from the driver manager's headers, whose Windows
// types clash with the platform's.
#pragma once

namespace qvx::dao::odbc {

void PinDriverManagerConfiguration();

}  // namespace qvx::dao::odbc
