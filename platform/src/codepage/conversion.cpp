// GetACP, GetOEMCP, the code page queries and the two conversions between 8-bit text and
// UTF-16.
#include <climits>
#include <cstring>

#include "codepage_table.h"
#include "last_error.h"
#include "qvxwin/codepage.h"

using qvx::codepage::CodePageTable;
using qvx::codepage::kNoChar;
using qvx::codepage::kUtf8;
using qvx::platform::RecordLastError;

namespace {

// A destination of a conversion, or only a counter when its capacity is 0. Never writes
// past the capacity; a unit of several elements (a double-byte character, a surrogate pair,
// a UTF-8 sequence) is written whole or not at all.
template <class T>
class Output {
  public:
    Output(T* dst, int capacity) : dst_(dst), capacity_(capacity) {}

    bool Put(const T* units, int n) {
        if (count_ > INT_MAX - n) {
            return false;
        }
        if (capacity_ != 0) {
            if (capacity_ - count_ < n) {
                return false;
            }
            std::memcpy(dst_ + count_, units, sizeof(T) * static_cast<size_t>(n));
        }
        count_ += n;
        return true;
    }
    bool Put(T unit) { return Put(&unit, 1); }

    int count() const { return count_; }

  private:
    T* dst_;
    int capacity_;
    int count_ = 0;
};

enum class Status { kOk, kFull, kInvalid };

bool IsHighSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// ---- 8-bit code pages to UTF-16

Status DecodeTable(const CodePageTable& t, const BYTE* s, size_t n, bool strict,
                   Output<WCHAR>& out) {
    for (size_t i = 0; i < n;) {
        const BYTE b = s[i];
        char16_t c = kNoChar;
        if (t.doubleByte && t.IsLead(b)) {
            // A lead byte and a possible trail byte are one character, defined or not, so
            // that the text keeps its character boundaries; anything else after a lead
            // byte stays a character of its own.
            if (i + 1 < n && t.IsTrail(s[i + 1])) {
                c = t.Pair(b, s[i + 1]);
                i += 2;
            } else {
                i += 1;
            }
        } else {
            c = t.single[b];
            i += 1;
        }
        if (c == kNoChar) {
            if (strict) {
                return Status::kInvalid;
            }
            c = t.invalidChar;
        }
        if (!out.Put(c)) {
            return Status::kFull;
        }
    }
    return Status::kOk;
}

// Length of the valid UTF-8 sequence at s (at most n bytes) and its code point; 0 and the
// length of the longest valid start (at least 1) when it is invalid.
size_t DecodeUtf8Sequence(const BYTE* s, size_t n, char32_t& cp, size_t& badLength) {
    const BYTE b = s[0];
    badLength = 1;
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    size_t need = 0;
    BYTE lo = 0x80;
    BYTE hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        cp = b & 0x0F;
        lo = b == 0xE0 ? 0xA0 : 0x80;
        hi = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        cp = b & 0x07;
        lo = b == 0xF0 ? 0x90 : 0x80;
        hi = b == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    for (size_t k = 1; k <= need; ++k) {
        if (k >= n || s[k] < lo || s[k] > hi) {
            badLength = k;
            return 0;
        }
        cp = cp << 6 | (s[k] & 0x3F);
        lo = 0x80;
        hi = 0xBF;
    }
    return need + 1;
}

Status DecodeUtf8(const BYTE* s, size_t n, bool strict, Output<WCHAR>& out) {
    for (size_t i = 0; i < n;) {
        char32_t cp = 0;
        size_t bad = 0;
        const size_t len = DecodeUtf8Sequence(s + i, n - i, cp, bad);
        if (len == 0) {
            if (strict) {
                return Status::kInvalid;
            }
            if (!out.Put(u'\uFFFD')) {
                return Status::kFull;
            }
            i += bad;
            continue;
        }
        i += len;
        if (cp < 0x10000) {
            if (!out.Put(static_cast<WCHAR>(cp))) {
                return Status::kFull;
            }
            continue;
        }
        const WCHAR pair[2] = {static_cast<WCHAR>(0xD800 + ((cp - 0x10000) >> 10)),
                               static_cast<WCHAR>(0xDC00 + ((cp - 0x10000) & 0x3FF))};
        if (!out.Put(pair, 2)) {
            return Status::kFull;
        }
    }
    return Status::kOk;
}

// ---- UTF-16 to 8-bit code pages

// The bytes that stand in for a character the code page cannot hold.
struct DefaultChar {
    CHAR bytes[2] = {'?', 0};
    int length = 1;
};

DefaultChar ChooseDefault(const CodePageTable& t, LPCSTR lpDefaultChar) {
    DefaultChar d;
    if (lpDefaultChar == nullptr) {
        return d;
    }
    d.bytes[0] = lpDefaultChar[0];
    if (t.doubleByte && t.IsLead(static_cast<BYTE>(lpDefaultChar[0])) &&
        t.IsTrail(static_cast<BYTE>(lpDefaultChar[1]))) {
        d.bytes[1] = lpDefaultChar[1];
        d.length = 2;
    }
    return d;
}

Status EncodeTable(const CodePageTable& t, const WCHAR* s, size_t n, const DefaultChar& dflt,
                   bool& usedDefault, Output<CHAR>& out) {
    for (size_t i = 0; i < n; ++i) {
        const WCHAR c = s[i];
        uint16_t code = c == 0 ? 0 : t.encode[c];
        bool ok = c == 0 || code != 0;
        if (IsHighSurrogate(c) && i + 1 < n && IsLowSurrogate(s[i + 1])) {
            // One character beyond the BMP: no code page here holds it, and it is replaced
            // once, not once per half.
            ++i;
            ok = false;
        }
        bool put = false;
        if (!ok) {
            usedDefault = true;
            put = out.Put(dflt.bytes, dflt.length);
        } else if (code <= 0xFF) {
            put = out.Put(static_cast<CHAR>(code));
        } else {
            const CHAR two[2] = {static_cast<CHAR>(code >> 8), static_cast<CHAR>(code & 0xFF)};
            put = out.Put(two, 2);
        }
        if (!put) {
            return Status::kFull;
        }
    }
    return Status::kOk;
}

Status EncodeUtf8(const WCHAR* s, size_t n, bool strict, Output<CHAR>& out) {
    for (size_t i = 0; i < n; ++i) {
        char32_t cp = s[i];
        if (IsHighSurrogate(cp) && i + 1 < n && IsLowSurrogate(s[i + 1])) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(cp) || IsLowSurrogate(cp)) {
            if (strict) {
                return Status::kInvalid;
            }
            cp = 0xFFFD;
        }
        CHAR bytes[4];
        int len = 0;
        if (cp < 0x80) {
            bytes[len++] = static_cast<CHAR>(cp);
        } else if (cp < 0x800) {
            bytes[len++] = static_cast<CHAR>(0xC0 | cp >> 6);
            bytes[len++] = static_cast<CHAR>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            bytes[len++] = static_cast<CHAR>(0xE0 | cp >> 12);
            bytes[len++] = static_cast<CHAR>(0x80 | (cp >> 6 & 0x3F));
            bytes[len++] = static_cast<CHAR>(0x80 | (cp & 0x3F));
        } else {
            bytes[len++] = static_cast<CHAR>(0xF0 | cp >> 18);
            bytes[len++] = static_cast<CHAR>(0x80 | (cp >> 12 & 0x3F));
            bytes[len++] = static_cast<CHAR>(0x80 | (cp >> 6 & 0x3F));
            bytes[len++] = static_cast<CHAR>(0x80 | (cp & 0x3F));
        }
        if (!out.Put(bytes, len)) {
            return Status::kFull;
        }
    }
    return Status::kOk;
}

size_t WideLength(const WCHAR* s) {
    size_t n = 0;
    while (s[n] != 0) {
        ++n;
    }
    return n;
}

// Turns the status of a conversion into its Windows result.
int Finish(Status status, int count) {
    switch (status) {
        case Status::kOk:
            return count;
        case Status::kFull:
            RecordLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        case Status::kInvalid:
            RecordLastError(ERROR_NO_UNICODE_TRANSLATION);
            return 0;
    }
    return 0;
}

int Fail(DWORD error) {
    RecordLastError(error);
    return 0;
}

constexpr DWORD kMbFlags = MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;
constexpr DWORD kWcFlags =
    WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_NO_BEST_FIT_CHARS;

}  // namespace

QVXWIN_EXTERN_C QVXWIN_API int WINAPI QvxAnsiCodePageProblem(LPSTR message, int size) {
    std::string problem;
    try {
        problem = qvx::codepage::AnsiCodePageProblem();
    } catch (...) {
        problem = "the ANSI code page setting cannot be checked: out of memory";
    }
    if (problem.empty()) {
        return 0;
    }
    if (message != nullptr && size > 0) {
        const size_t kept = std::min(problem.size(), static_cast<size_t>(size) - 1);
        std::memcpy(message, problem.data(), kept);
        message[kept] = '\0';
    }
    return static_cast<int>(problem.size());
}

QVXWIN_EXTERN_C QVXWIN_API UINT WINAPI GetACP(void) {
    return qvx::codepage::AnsiCodePage();
}

QVXWIN_EXTERN_C QVXWIN_API UINT WINAPI GetOEMCP(void) {
    return qvx::codepage::OemCodePage();
}

QVXWIN_EXTERN_C QVXWIN_API BOOL WINAPI IsValidCodePage(UINT codePage) {
    if (codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP) {
        return FALSE;
    }
    return codePage == kUtf8 || qvx::codepage::FindTable(codePage) != nullptr;
}

QVXWIN_EXTERN_C QVXWIN_API BOOL WINAPI GetCPInfo(UINT codePage, LPCPINFO lpCPInfo) {
    const UINT cp = qvx::codepage::ResolveCodePage(codePage);
    const CodePageTable* table = cp == kUtf8 ? nullptr : qvx::codepage::FindTable(cp);
    if (lpCPInfo == nullptr || (cp != kUtf8 && table == nullptr)) {
        RecordLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpCPInfo = CPINFO{};
    lpCPInfo->DefaultChar[0] = '?';
    lpCPInfo->MaxCharSize = cp == kUtf8 ? 4 : (table->doubleByte ? 2 : 1);
    if (table != nullptr && table->doubleByte) {
        const BYTE* ranges = qvx::codepage::LeadByteRanges(cp);
        for (size_t i = 0; i + 1 < MAX_LEADBYTES && ranges[i] != 0; i += 2) {
            lpCPInfo->LeadByte[i] = ranges[i];
            lpCPInfo->LeadByte[i + 1] = ranges[i + 1];
        }
    }
    return TRUE;
}

QVXWIN_EXTERN_C QVXWIN_API int WINAPI MultiByteToWideChar(UINT codePage, DWORD dwFlags,
                                                          LPCSTR lpMultiByteStr, int cbMultiByte,
                                                          LPWSTR lpWideCharStr, int cchWideChar) {
    if (lpMultiByteStr == nullptr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
        (cchWideChar > 0 && lpWideCharStr == nullptr) ||
        static_cast<const void*>(lpMultiByteStr) == static_cast<const void*>(lpWideCharStr)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    const UINT cp = qvx::codepage::ResolveCodePage(codePage);
    const CodePageTable* table = cp == kUtf8 ? nullptr : qvx::codepage::FindTable(cp);
    if (cp != kUtf8 && table == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    const DWORD allowed = cp == kUtf8 ? DWORD{MB_ERR_INVALID_CHARS} : kMbFlags;
    if ((dwFlags & ~allowed) != 0 ||
        (dwFlags & (MB_PRECOMPOSED | MB_COMPOSITE)) == (MB_PRECOMPOSED | MB_COMPOSITE)) {
        return Fail(ERROR_INVALID_FLAGS);
    }
    const BYTE* src = reinterpret_cast<const BYTE*>(lpMultiByteStr);
    const size_t n =
        cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
    const bool strict = (dwFlags & MB_ERR_INVALID_CHARS) != 0;
    Output<WCHAR> out(lpWideCharStr, cchWideChar);
    const Status status = table == nullptr ? DecodeUtf8(src, n, strict, out)
                                           : DecodeTable(*table, src, n, strict, out);
    return Finish(status, out.count());
}

QVXWIN_EXTERN_C QVXWIN_API int WINAPI WideCharToMultiByte(UINT codePage, DWORD dwFlags,
                                                          LPCWSTR lpWideCharStr, int cchWideChar,
                                                          LPSTR lpMultiByteStr, int cbMultiByte,
                                                          LPCSTR lpDefaultChar,
                                                          LPBOOL lpUsedDefaultChar) {
    if (lpWideCharStr == nullptr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
        (cbMultiByte > 0 && lpMultiByteStr == nullptr) ||
        static_cast<const void*>(lpMultiByteStr) == static_cast<const void*>(lpWideCharStr)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    const UINT cp = qvx::codepage::ResolveCodePage(codePage);
    const CodePageTable* table = cp == kUtf8 ? nullptr : qvx::codepage::FindTable(cp);
    if (cp != kUtf8 && table == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (cp == kUtf8 && (lpDefaultChar != nullptr || lpUsedDefaultChar != nullptr)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    const DWORD allowed = cp == kUtf8 ? DWORD{WC_ERR_INVALID_CHARS} : kWcFlags;
    if ((dwFlags & ~allowed) != 0) {
        return Fail(ERROR_INVALID_FLAGS);
    }
    const size_t n =
        cchWideChar == -1 ? WideLength(lpWideCharStr) + 1 : static_cast<size_t>(cchWideChar);
    Output<CHAR> out(lpMultiByteStr, cbMultiByte);
    if (table == nullptr) {
        const bool strict = (dwFlags & WC_ERR_INVALID_CHARS) != 0;
        const Status status = EncodeUtf8(lpWideCharStr, n, strict, out);
        return Finish(status, out.count());
    }
    bool usedDefault = false;
    const Status status = EncodeTable(*table, lpWideCharStr, n,
                                      ChooseDefault(*table, lpDefaultChar), usedDefault, out);
    if (lpUsedDefaultChar != nullptr) {
        *lpUsedDefaultChar = usedDefault ? TRUE : FALSE;
    }
    return Finish(status, out.count());
}

QVXWIN_EXTERN_C QVXWIN_API BOOL WINAPI IsDBCSLeadByteEx(UINT codePage, BYTE testChar) {
    const UINT cp = qvx::codepage::ResolveCodePage(codePage);
    if (cp == kUtf8) {
        return FALSE;
    }
    const CodePageTable* table = qvx::codepage::FindTable(cp);
    if (table == nullptr) {
        RecordLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return table->IsLead(testChar) ? TRUE : FALSE;
}

QVXWIN_EXTERN_C QVXWIN_API BOOL WINAPI IsDBCSLeadByte(BYTE testChar) {
    return qvx::codepage::AnsiTable().IsLead(testChar) ? TRUE : FALSE;
}
