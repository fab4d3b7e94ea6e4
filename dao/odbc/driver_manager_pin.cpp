#include "odbc/driver_manager_pin.h"

#include "qvxwin/modules.h"

namespace qvx::dao::odbc {

void PinDriverManagerConfiguration() {
    // Windows has no such library: the load then finds nothing, which is as good.
    static const bool pinned = LoadLibraryA("libodbcinst.so.2") != nullptr;
    (void)pinned;
}

}  // namespace qvx::dao::odbc
