// Platform services that have no Windows counterpart: what a Linux process needs
// so that the Windows-named functions can behave as they do on Windows.
#pragma once

#include "qvxwin/base.h"

// The module (shared object or executable) that contains the given address, as the
// handle Windows would give it: the module's load address. Null when the address
// belongs to no loaded module.
QVXWIN_EXTERN_C QVXWIN_API HMODULE WINAPI QvxModuleFromAddress(const void* address);

// Whether the setting that chooses the process ANSI code page (QVX_ACP, else the entry ACP of
// section [qvx] in win.ini) names a code page we offer. GetACP passes over a value that does
// not, as a host's process must go on; a program run by a person refuses it instead. Returns 0
// when the setting is unset or valid; otherwise the length of a sentence that names the
// setting, its value and the code pages there are, copied into `message` (cut to size - 1
// bytes and terminated when size > 0).
QVXWIN_EXTERN_C QVXWIN_API int WINAPI QvxAnsiCodePageProblem(LPSTR message, int size);
