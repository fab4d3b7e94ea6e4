// Character stepping, OEM/ANSI translation and case conversion of ANSI text.
#include <cstring>

#include "codepage_table.h"
#include "last_error.h"
#include "qvxwin/codepage.h"

using qvx::codepage::CodePageTable;
using qvx::platform::RecordLastError;

namespace {

// Returns p itself only at the terminator, which is how Prev recognises an embedded zero byte. The
// second byte of a pair is not checked against the trail ranges: after a lead byte, whatever is
// not zero belongs to the character.
const char* Next(const CodePageTable& t, const char* p) {
    if (*p == '\0') {
        return p;
    }
    // A lead byte right before the terminator counts as one byte; stepping two would carry the
    // caller past the end of the string.
    if (t.IsLead(static_cast<BYTE>(*p)) && p[1] != '\0') {
        return p + 2;
    }
    return p + 1;
}

// Double-byte characters cannot be found going backwards (a trail byte may have the value of a
// lead byte), so the scan starts at the beginning of the text as on Windows.
const char* Prev(const CodePageTable& t, const char* start, const char* current) {
    if (current <= start) {
        return start;
    }
    const char* p = start;
    // p is always the start of a character. In 932, the bytes 81 81 41 with current at offset 3
    // step from 0 to 2, then to 3, so the answer is 2. A current inside a character gives that
    // character's start. The cost grows with the distance from start.
    for (;;) {
        const char* next = Next(t, p);
        if (next == p) {
            // Without this step p would stay on the zero byte and the loop would never end.
            next = p + 1;  // an embedded terminator is one character
        }
        if (next >= current) {
            return p;
        }
        p = next;
    }
}

// Converts n bytes from one single-byte code page to another, in place if src == dst;
// characters the target has not become "?".
void Translate(const CodePageTable& from, const CodePageTable& to, const char* src, char* dst,
               size_t n) {
    // With a double-byte code page on either side, or the same one on both, the bytes are copied
    // unchanged; memmove allows for src and dst being the same buffer.
    if (from.id == to.id || from.doubleByte || to.doubleByte) {
        std::memmove(dst, src, n);
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        const BYTE b = static_cast<BYTE>(src[i]);
        // ASCII is the same in these code pages. Zero has to pass here too: its encode entry is
        // never filled, so the lookup below would turn a terminator into "?".
        if (b < 0x80) {
            dst[i] = static_cast<char>(b);
            continue;
        }
        // Goes through UTF-16: 0x81 in 437 is U+00FC, which 1252 holds as 0xFC. 0xB0 is U+2591,
        // which 1252 lacks, so encode gives 0 and the result is "?".
        const uint16_t code = to.encode[from.single[b]];
        dst[i] = code == 0 || code > 0xFF ? '?' : static_cast<char>(code);
    }
}

BYTE ConvertCase(const CodePageTable& t, BYTE b, bool upper) {
    return upper ? t.upper[b] : t.lower[b];
}

// Converts n bytes (or up to the terminator when terminated) in place; never touches a
// trail byte. Returns the bytes looked at.
DWORD ConvertCaseRun(char* s, size_t n, bool terminated, bool upper) {
    const CodePageTable& t = qvx::codepage::AnsiTable();
    size_t i = 0;
    while (terminated ? s[i] != '\0' : i < n) {
        const BYTE b = static_cast<BYTE>(s[i]);
        // Keeps the two-byte step inside the text. A lead byte left without a trail goes through
        // ConvertCase, whose tables map lead bytes to themselves.
        const bool hasTrail = terminated ? s[i + 1] != '\0' : i + 1 < n;
        if (t.IsLead(b) && hasTrail) {
            i += 2;
            continue;
        }
        s[i] = static_cast<char>(ConvertCase(t, b, upper));
        ++i;
    }
    return static_cast<DWORD>(i);
}

// A value below 0x10000 is a single character rather than a pointer, as on Windows.
bool IsCharValue(LPCSTR p) {
    return reinterpret_cast<ULONG_PTR>(p) < 0x10000;
}

// A null pointer also counts as a character value, zero, and comes back as null.
LPSTR CaseOf(LPSTR lpsz, bool upper) {
    if (IsCharValue(lpsz)) {
        // Only the low byte is used; higher bits of the value are dropped from the result.
        const BYTE b = static_cast<BYTE>(reinterpret_cast<ULONG_PTR>(lpsz) & 0xFF);
        const CodePageTable& t = qvx::codepage::AnsiTable();
        const BYTE converted = t.IsLead(b) ? b : ConvertCase(t, b, upper);
        return reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(converted));
    }
    ConvertCaseRun(lpsz, 0, true, upper);
    return lpsz;
}

}  // namespace

QVXWIN_EXTERN_C QVXWIN_API LPSTR WINAPI CharNextA(LPCSTR lpsz) {
    if (lpsz == nullptr) {
        return nullptr;
    }
    return const_cast<LPSTR>(Next(qvx::codepage::AnsiTable(), lpsz));
}

QVXWIN_EXTERN_C QVXWIN_API LPSTR WINAPI CharPrevA(LPCSTR lpszStart, LPCSTR lpszCurrent) {
    if (lpszStart == nullptr) {
        return const_cast<LPSTR>(lpszCurrent);
    }
    if (lpszCurrent == nullptr) {
        return const_cast<LPSTR>(lpszStart);
    }
    return const_cast<LPSTR>(Prev(qvx::codepage::AnsiTable(), lpszStart, lpszCurrent));
}

QVXWIN_EXTERN_C QVXWIN_API LPSTR WINAPI CharNextExA(WORD codePage, LPCSTR lpCurrentChar,
                                                    DWORD dwFlags) {
    const CodePageTable* t = qvx::codepage::FindTable(codePage);
    // An unknown code page takes precedence over bad flags when both apply, and both are reported
    // even if the text pointer is null.
    if (t == nullptr || dwFlags != 0) {
        RecordLastError(t == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_FLAGS);
        return const_cast<LPSTR>(lpCurrentChar);
    }
    if (lpCurrentChar == nullptr) {
        return nullptr;
    }
    return const_cast<LPSTR>(Next(*t, lpCurrentChar));
}

QVXWIN_EXTERN_C QVXWIN_API LPSTR WINAPI CharPrevExA(WORD codePage, LPCSTR lpStart,
                                                    LPCSTR lpCurrentChar, DWORD dwFlags) {
    const CodePageTable* t = qvx::codepage::FindTable(codePage);
    if (t == nullptr || dwFlags != 0) {
        RecordLastError(t == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_FLAGS);
        return const_cast<LPSTR>(lpCurrentChar);
    }
    // When one pointer is null the other is returned, and no error is recorded.
    if (lpStart == nullptr) {
        return const_cast<LPSTR>(lpCurrentChar);
    }
    if (lpCurrentChar == nullptr) {
        return const_cast<LPSTR>(lpStart);
    }
    return const_cast<LPSTR>(Prev(*t, lpStart, lpCurrentChar));
}

QVXWIN_EXTERN_C QVXWIN_API BOOL WINAPI OemToCharBuffA(LPCSTR lpszSrc, LPSTR lpszDst,
                                                      DWORD cchDstLength) {
    if (lpszSrc == nullptr || lpszDst == nullptr) {
        return FALSE;
    }
    const CodePageTable* oem = qvx::codepage::FindTable(CP_OEMCP);
    const CodePageTable& ansi = qvx::codepage::AnsiTable();
    // If the OEM table cannot be built, ANSI stands on both sides and Translate just copies. The
    // length counts bytes both read and written, and zero bytes do not end it.
    Translate(oem != nullptr ? *oem : ansi, ansi, lpszSrc, lpszDst, cchDstLength);
    return TRUE;
}

QVXWIN_EXTERN_C QVXWIN_API BOOL WINAPI CharToOemBuffA(LPCSTR lpszSrc, LPSTR lpszDst,
                                                      DWORD cchDstLength) {
    if (lpszSrc == nullptr || lpszDst == nullptr) {
        return FALSE;
    }
    const CodePageTable* oem = qvx::codepage::FindTable(CP_OEMCP);
    const CodePageTable& ansi = qvx::codepage::AnsiTable();
    Translate(ansi, oem != nullptr ? *oem : ansi, lpszSrc, lpszDst, cchDstLength);
    return TRUE;
}

QVXWIN_EXTERN_C QVXWIN_API BOOL WINAPI OemToCharA(LPCSTR pSrc, LPSTR pDst) {
    if (pSrc == nullptr || pDst == nullptr) {
        return FALSE;
    }
    // The extra byte carries the terminator across, so pDst needs room for strlen(pSrc) + 1 bytes.
    return OemToCharBuffA(pSrc, pDst, static_cast<DWORD>(std::strlen(pSrc) + 1));
}

QVXWIN_EXTERN_C QVXWIN_API BOOL WINAPI CharToOemA(LPCSTR pSrc, LPSTR pDst) {
    if (pSrc == nullptr || pDst == nullptr) {
        return FALSE;
    }
    return CharToOemBuffA(pSrc, pDst, static_cast<DWORD>(std::strlen(pSrc) + 1));
}

QVXWIN_EXTERN_C QVXWIN_API LPSTR WINAPI CharUpperA(LPSTR lpsz) {
    return CaseOf(lpsz, true);
}

QVXWIN_EXTERN_C QVXWIN_API LPSTR WINAPI CharLowerA(LPSTR lpsz) {
    return CaseOf(lpsz, false);
}

QVXWIN_EXTERN_C QVXWIN_API DWORD WINAPI CharUpperBuffA(LPSTR lpsz, DWORD cchLength) {
    // The count returned equals cchLength, since the run neither stops early nor steps beyond it.
    return lpsz == nullptr ? 0 : ConvertCaseRun(lpsz, cchLength, false, true);
}

QVXWIN_EXTERN_C QVXWIN_API DWORD WINAPI CharLowerBuffA(LPSTR lpsz, DWORD cchLength) {
    return lpsz == nullptr ? 0 : ConvertCaseRun(lpsz, cchLength, false, false);
}
