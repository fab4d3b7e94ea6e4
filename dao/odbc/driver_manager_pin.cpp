#include "odbc/driver_manager_pin.h"

#include "qvxwin/modules.h"

namespace qvx::dao::odbc {

void PinDriverManager() {
    // Never freed. Windows has no such libraries: the loads then find nothing, which is as good.
    static const bool pinned = LoadLibraryA("libodbc.so.2") != nullptr &&
                               LoadLibraryA("libodbcinst.so.2") != nullptr;
    (void)pinned;
}

}  // namespace qvx::dao::odbc
