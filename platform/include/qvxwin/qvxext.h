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

// A secret typed at the controlling terminal: writes `prompt` there, reads one line without
// echoing it, and writes the line end the person typed but did not see. Returns the secret's
// length in bytes (in the terminal's encoding; the line end left out, the buffer terminated);
// -1 when there is no terminal (ERROR_INVALID_HANDLE), input ends before a line does
// (ERROR_CANCELLED), or the line does not fit size - 1 bytes (ERROR_INSUFFICIENT_BUFFER; the
// buffer is wiped, a secret is never cut).
QVXWIN_EXTERN_C QVXWIN_API int WINAPI QvxReadSecret(LPCSTR prompt, LPSTR buffer, int size);
