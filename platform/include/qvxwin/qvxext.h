// Platform services that have no Windows counterpart: what a Linux process needs
// so that the Windows-named functions can behave as they do on Windows.
#pragma once

#include "qvxwin/base.h"

// The module (shared object or executable) that contains the given address, as the
// handle Windows would give it: the module's load address. Null when the address
// belongs to no loaded module.
QVXWIN_EXTERN_C QVXWIN_API HMODULE WINAPI QvxModuleFromAddress(const void* address);
