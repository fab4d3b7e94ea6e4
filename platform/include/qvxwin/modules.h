// Modules, the per-thread last error, the error mode and process identity.
//
// A module handle (HMODULE) is the address at which a shared object or the
// executable is loaded, as on Windows, so QvxModuleFromAddress, GetModuleHandleA
// and LoadLibraryA agree on it. Modules that the host loaded itself (dlopen, or
// as a dependency) work with GetProcAddress and GetModuleFileNameA too.
//
// Thread safety: every function may be called from any thread. The module table,
// the error mode and the load counts are process-wide; the last error is per thread.
#pragma once

#include "qvxwin/base.h"

#if !defined(_WIN32)  // Windows: the system headers declare all of this

// Error codes of GetLastError that this layer sets or tests for (Windows values).
#ifndef ERROR_SUCCESS
#define ERROR_SUCCESS 0UL
#endif
#ifndef NO_ERROR
#define NO_ERROR 0UL
#endif
#ifndef ERROR_FILE_NOT_FOUND
#define ERROR_FILE_NOT_FOUND 2UL
#endif
#ifndef ERROR_PATH_NOT_FOUND
#define ERROR_PATH_NOT_FOUND 3UL
#endif
#ifndef ERROR_INVALID_HANDLE
#define ERROR_INVALID_HANDLE 6UL
#endif
#ifndef ERROR_NOT_ENOUGH_MEMORY
#define ERROR_NOT_ENOUGH_MEMORY 8UL
#endif
#ifndef ERROR_OUTOFMEMORY
#define ERROR_OUTOFMEMORY 14UL
#endif
#ifndef ERROR_INVALID_PARAMETER
#define ERROR_INVALID_PARAMETER 87UL
#endif
#ifndef ERROR_INSUFFICIENT_BUFFER
#define ERROR_INSUFFICIENT_BUFFER 122UL
#endif
#ifndef ERROR_MOD_NOT_FOUND
#define ERROR_MOD_NOT_FOUND 126UL
#endif
#ifndef ERROR_PROC_NOT_FOUND
#define ERROR_PROC_NOT_FOUND 127UL
#endif
#ifndef ERROR_BAD_EXE_FORMAT
#define ERROR_BAD_EXE_FORMAT 193UL
#endif

// SetErrorMode flags. There are no system message boxes here; the mode is kept
// so that callers can save and restore it as they do on Windows.
#ifndef SEM_FAILCRITICALERRORS
#define SEM_FAILCRITICALERRORS 0x0001U
#endif
#ifndef SEM_NOGPFAULTERRORBOX
#define SEM_NOGPFAULTERRORBOX 0x0002U
#endif
#ifndef SEM_NOALIGNMENTFAULTEXCEPT
#define SEM_NOALIGNMENTFAULTEXCEPT 0x0004U
#endif
#ifndef SEM_NOOPENFILEERRORBOX
#define SEM_NOOPENFILEERRORBOX 0x8000U
#endif

#ifndef MAX_PATH
#define MAX_PATH 260
#endif

// The last error of the calling thread (0 at thread start).
QVXWIN_EXTERN_C QVXWIN_API DWORD WINAPI GetLastError();
QVXWIN_EXTERN_C QVXWIN_API void WINAPI SetLastError(DWORD errorCode);

// Process-wide error mode: sets it and returns the previous one. GetErrorMode
// reads it.
QVXWIN_EXTERN_C QVXWIN_API UINT WINAPI SetErrorMode(UINT mode);
QVXWIN_EXTERN_C QVXWIN_API UINT WINAPI GetErrorMode();

// The pseudo handle (HANDLE)-1 that stands for the current process.
QVXWIN_EXTERN_C QVXWIN_API HANDLE WINAPI GetCurrentProcess();
QVXWIN_EXTERN_C QVXWIN_API DWORD WINAPI GetCurrentProcessId();
// The kernel's id of the calling thread: unique among the process's live threads.
QVXWIN_EXTERN_C QVXWIN_API DWORD WINAPI GetCurrentThreadId();

// Loads a shared object and returns its load address, or null with the last error
// set (ERROR_INVALID_PARAMETER for null, ERROR_MOD_NOT_FOUND when no file is
// found, ERROR_BAD_EXE_FORMAT when the file is not a loadable module).
// - A name with a slash is loaded as given; a relative one is made absolute
//   against the working directory, so that GetModuleFileNameA gives a full path.
// - A plain name (no slash) is looked up as Windows does as far as it applies: a
//   module already loaded under that name, then the executable's folder, then the
//   dynamic loader's search (LD_LIBRARY_PATH, run paths, the system folders).
//   Without an extension ".so" is appended (Windows appends ".dll"); a trailing
//   "." means "no extension" and is dropped.
// Every successful call counts one load; FreeLibrary gives one back and the
// module is unloaded when its count reaches zero.
QVXWIN_EXTERN_C QVXWIN_API HMODULE WINAPI LoadLibraryA(LPCSTR fileName);

// Gives back one load of a module loaded by LoadLibraryA. For a module loaded
// otherwise (by the host, or as a dependency), which this layer holds no load of,
// returns TRUE and leaves it loaded, as Windows does for pinned modules. An address
// that is no module's load address gives FALSE and ERROR_MOD_NOT_FOUND.
QVXWIN_EXTERN_C QVXWIN_API BOOL WINAPI FreeLibrary(HMODULE module);

// The handle of a loaded module without counting a load: null for the executable,
// a path for the module loaded from it, a plain name for a loaded module of that
// file name or soname (".so" appended as for LoadLibraryA). Null and
// ERROR_MOD_NOT_FOUND when no such module is loaded.
QVXWIN_EXTERN_C QVXWIN_API HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName);

// The address of a symbol exported by the module itself (not one of its
// dependencies); null module = the executable. Ordinals (a "name" below 0x10000)
// are not supported and give null. Null and ERROR_PROC_NOT_FOUND for a missing
// name, ERROR_MOD_NOT_FOUND for an unknown module.
QVXWIN_EXTERN_C QVXWIN_API FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName);

// Writes the module's full path (null module = the executable) into the buffer.
// Returns the length without the terminator. When the path does not fit, copies
// size-1 characters and a terminator, returns size and sets
// ERROR_INSUFFICIENT_BUFFER (size 0 writes nothing and returns 0). Returns 0 with
// ERROR_MOD_NOT_FOUND for an unknown module and ERROR_INVALID_PARAMETER for a
// null buffer of non-zero size, where Windows would fault.
QVXWIN_EXTERN_C QVXWIN_API DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName,
                                                           DWORD size);

#endif  // !_WIN32

// Turns the result of GetProcAddress into the function type the caller knows the
// export to have. Goes through void(*)() because that is the one function pointer
// type a cast to any other is allowed (and not warned about) from.
template <class Function>
Function QvxProcAs(FARPROC proc) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(proc));
}
