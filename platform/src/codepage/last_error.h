// The one place where the code page and kernel functions of the platform set the thread's
// last error, so that the way it is stored can change in one file.
#pragma once

#include "qvxwin/base.h"

namespace qvx::platform {

// Sets the calling thread's last error, as SetLastError does.
void RecordLastError(DWORD code) noexcept;

}  // namespace qvx::platform
