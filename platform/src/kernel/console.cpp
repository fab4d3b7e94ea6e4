// Standard handles and the console test: a standard handle stands for the descriptor of the
// same number, and "a console" is a terminal.
#include <unistd.h>

#include <cstdint>

#include "../codepage/last_error.h"
#include "qvxwin/kernel.h"

using qvx::platform::RecordLastError;

namespace {

// Distinct, never null and never INVALID_HANDLE_VALUE: the descriptor number plus a base
// that no pointer the layer hands out as a handle can equal.
constexpr uintptr_t kStdHandleBase = 0x5D0;

int DescriptorOf(HANDLE handle) {
    const auto value = reinterpret_cast<uintptr_t>(handle);
    if (value < kStdHandleBase || value > kStdHandleBase + 2) {
        return -1;
    }
    return static_cast<int>(value - kStdHandleBase);
}

}  // namespace

QVXWIN_EXTERN_C QVXWIN_API HANDLE WINAPI GetStdHandle(DWORD nStdHandle) {
    int descriptor = -1;
    switch (nStdHandle) {
        case STD_INPUT_HANDLE:
            descriptor = 0;
            break;
        case STD_OUTPUT_HANDLE:
            descriptor = 1;
            break;
        case STD_ERROR_HANDLE:
            descriptor = 2;
            break;
        default:
            RecordLastError(ERROR_INVALID_HANDLE);
            return INVALID_HANDLE_VALUE;
    }
    return reinterpret_cast<HANDLE>(kStdHandleBase + static_cast<uintptr_t>(descriptor));
}

QVXWIN_EXTERN_C QVXWIN_API BOOL WINAPI GetConsoleMode(HANDLE hConsoleHandle, DWORD* lpMode) {
    if (lpMode == nullptr) {
        RecordLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const int descriptor = DescriptorOf(hConsoleHandle);
    if (descriptor < 0 || isatty(descriptor) != 1) {
        RecordLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *lpMode = descriptor == 0 ? 0 : ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
    return TRUE;
}
