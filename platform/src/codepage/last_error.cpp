/*
 * Passes the code straight to SetLastError and keeps no state itself.
 */
#include "last_error.h"

#include "qvxwin/modules.h"

namespace qvx::platform {

void RecordLastError(DWORD code) noexcept {
    SetLastError(code);
}

}  // namespace qvx::platform
