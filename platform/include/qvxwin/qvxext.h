// Platform services that have no Windows counterpart: what a Linux process needs
// so that the Windows-named functions can behave as they do on Windows.
#pragma once

#include "qvxwin/base.h"
#include "qvxwin/com.h"

// How this system names our modules' files and separates a module path's folders (the paths
// GetModuleFileNameA gives): QVX_MODULE_PREFIX "qvxdao" QVX_MODULE_SUFFIX is libqvxdao.so on
// Linux and qvxdao.dll on Windows; "/" is a separator on both.
#if defined(_WIN32)
#define QVX_MODULE_PREFIX ""
#define QVX_MODULE_SUFFIX ".dll"
#define QVX_PATH_SEPARATORS "\\/"
#else
#define QVX_MODULE_PREFIX "lib"
#define QVX_MODULE_SUFFIX ".so"
#define QVX_PATH_SEPARATORS "/"
#endif

// Makes standard output carry the bytes a program writes, line ends included, where the C
// runtime would otherwise turn each LF into CR LF (Windows' text mode): for output whose line
// ends are part of its format. Nothing to do on Linux.
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
inline void QvxBinaryStandardOutput() {
    _setmode(_fileno(stdout), _O_BINARY);
}
#else
inline void QvxBinaryStandardOutput() {}
#endif

// The module (shared object or executable) that contains the given address, as the
// handle Windows would give it: the module's load address. Null when the address
// belongs to no loaded module.
#if defined(_WIN32)
inline HMODULE QvxModuleFromAddress(const void* address) {
    HMODULE module = nullptr;
    const DWORD flags =
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    return GetModuleHandleExA(flags, static_cast<LPCSTR>(address), &module) ? module : nullptr;
}
#else
QVXWIN_EXTERN_C QVXWIN_API HMODULE WINAPI QvxModuleFromAddress(const void* address);
#endif

// Per-user registration of an in-process server, what an engine's DllRegisterServer and
// DllUnregisterServer do. Registering names `module` (its full path) as the server of clsid for
// the current user only: on Windows under HKEY_CURRENT_USER\Software\Classes\CLSID (the
// machine-wide registration under HKEY_LOCAL_MACHINE is never written, so it stays for every
// other user); on Linux as the line of the class in the server registration file (qvxwin/com.h),
// replacing the class's earlier lines. Unregistering removes the class's registration only where
// it names `module`: another library's registration stays. S_OK when done (and when there was
// nothing of the module's to remove); a failed write returns the error as an HRESULT.
QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI QvxRegisterInprocServer(HMODULE module, REFCLSID clsid,
                                                                  LPCSTR description);
QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI QvxUnregisterInprocServer(HMODULE module, REFCLSID clsid);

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
