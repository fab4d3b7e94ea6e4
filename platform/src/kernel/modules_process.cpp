// Per-thread last error, the process error mode and process identity.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include "qvxwin/modules.h"

namespace {

thread_local DWORD lastError = ERROR_SUCCESS;
std::atomic<UINT> errorMode{0};

}  // namespace

QVXWIN_EXTERN_C QVXWIN_API DWORD WINAPI GetLastError() {
    return lastError;
}

QVXWIN_EXTERN_C QVXWIN_API void WINAPI SetLastError(DWORD errorCode) {
    lastError = errorCode;
}

QVXWIN_EXTERN_C QVXWIN_API UINT WINAPI SetErrorMode(UINT mode) {
    return errorMode.exchange(mode);
}

QVXWIN_EXTERN_C QVXWIN_API UINT WINAPI GetErrorMode() {
    return errorMode.load();
}

QVXWIN_EXTERN_C QVXWIN_API HANDLE WINAPI GetCurrentProcess() {
    return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-1));
}

QVXWIN_EXTERN_C QVXWIN_API DWORD WINAPI GetCurrentProcessId() {
    return static_cast<DWORD>(getpid());
}

QVXWIN_EXTERN_C QVXWIN_API DWORD WINAPI GetCurrentThreadId() {
    // glibc 2.36 has gettid(), but the syscall works on every glibc we may meet.
    return static_cast<DWORD>(syscall(SYS_gettid));
}
