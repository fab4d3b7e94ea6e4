// lstrlenA, lstrcpyA, lstrcpynA, lstrcatA.
#include <cstring>

#include "qvxwin/codepage.h"
#include "qvxwin/kernel.h"

// Byte-string helpers that tolerate null: the length is 0, and the others return null without
// writing. Except for lstrcpynA, they are given no size, so the destination must already have room
// for the text and its terminator.
QVXWIN_EXTERN_C QVXWIN_API int WINAPI lstrlenA(LPCSTR lpString) {
    return lpString == nullptr ? 0 : static_cast<int>(std::strlen(lpString));
}

QVXWIN_EXTERN_C QVXWIN_API LPSTR WINAPI lstrcpyA(LPSTR lpString1, LPCSTR lpString2) {
    if (lpString1 == nullptr || lpString2 == nullptr) {
        return nullptr;
    }
    std::memmove(lpString1, lpString2, std::strlen(lpString2) + 1);
    return lpString1;
}

QVXWIN_EXTERN_C QVXWIN_API LPSTR WINAPI lstrcpynA(LPSTR lpString1, LPCSTR lpString2,
                                                  int iMaxLength) {
    if (lpString1 == nullptr || lpString2 == nullptr) {
        return nullptr;
    }
    // Not even the terminator fits, so the destination stays untouched.
    if (iMaxLength <= 0) {
        return lpString1;
    }
    // One byte is kept for the terminator: a size of 6 leaves room for the 5 bytes of "hello".
    const size_t room = static_cast<size_t>(iMaxLength) - 1;
    size_t n = 0;
    // Whole characters only: a cut double-byte character would turn into a different one
    // when the text is used.
    while (lpString2[n] != '\0') {
        // A lead byte right before the terminator counts as one byte, so the scan cannot step over
        // the end.
        const size_t width =
            IsDBCSLeadByte(static_cast<BYTE>(lpString2[n])) && lpString2[n + 1] != '\0' ? 2 : 1;
        if (n + width > room) {
            break;
        }
        n += width;
    }
    std::memmove(lpString1, lpString2, n);
    lpString1[n] = '\0';
    return lpString1;
}

QVXWIN_EXTERN_C QVXWIN_API LPSTR WINAPI lstrcatA(LPSTR lpString1, LPCSTR lpString2) {
    if (lpString1 == nullptr || lpString2 == nullptr) {
        return nullptr;
    }
    std::memmove(lpString1 + std::strlen(lpString1), lpString2, std::strlen(lpString2) + 1);
    return lpString1;
}
