// Code pages: the process ANSI and OEM code pages, conversion between 8-bit text and
// UTF-16, double-byte character stepping and the locale-aware string comparisons.
//
// The process ANSI code page is chosen once, at first use, and never changes:
//   1. the environment variable QVX_ACP (a decimal number), else
//   2. the entry ACP of section [qvx] in the win.ini file (see GetProfileStringA), else
//   3. 1252.
// Accepted values are the single-byte ANSI code pages 1252, 1250 (Central European), 1251
// (Cyrillic), 1253 (Greek), 1254 (Turkish), 1255 (Hebrew), 1256 (Arabic), 1257 (Baltic), 1258
// (Vietnamese) and 874 (Thai), and the double-byte 932, 936, 949 and 950; any other value, or
// one whose converter is not installed, is ignored and the next source is tried (a program
// run by a person refuses it instead: QvxAnsiCodePageProblem, qvxext.h). The OEM code
// page follows from it: 437 for 1252, 852 for 1250, 866 for 1251, 737 for 1253, 857 for 1254,
// 862 for 1255, 720 for 1256, 775 for 1257, and the ANSI code page itself for 1258, 874 and the
// double-byte code pages (so OemToCharA/CharToOemA are the identity there).
//
// Conversions know those code pages, the OEM ones, and 65001 (UTF-8). 1252, 437, 850 and 720
// have tables of their own; the others are built once, at first use, from the C library's
// converters (a code page whose converter is not installed is unknown). In the single-byte
// code pages the unused positions of 0x80-0x9F stand for the C1 controls of the same value,
// as in 1252; other unused positions are invalid. Every byte is one character: 1255 and 1258
// keep a letter and the mark after it as two. The conversions never use a "best fit" mapping:
// a character the target code page cannot hold becomes the default character, "?" unless the
// caller names another; in 1258 that includes the Vietnamese letters with tone marks that it
// only holds as a letter and a combining mark. A character beyond the BMP counts as one
// character there.
//
// Every function here is safe to call from any thread. Failures set the thread's last error
// as Windows does.
#pragma once

#include "qvxwin/base.h"

#if !defined(_WIN32)  // Windows: the system headers declare all of this

#ifndef CP_ACP
#define CP_ACP 0
#endif
#ifndef CP_OEMCP
#define CP_OEMCP 1
#endif
#ifndef CP_MACCP
#define CP_MACCP 2
#endif
#ifndef CP_THREAD_ACP
#define CP_THREAD_ACP 3
#endif
#ifndef CP_UTF7
#define CP_UTF7 65000
#endif
#ifndef CP_UTF8
#define CP_UTF8 65001
#endif

#ifndef MB_PRECOMPOSED
#define MB_PRECOMPOSED 0x00000001
#endif
#ifndef MB_COMPOSITE
#define MB_COMPOSITE 0x00000002
#endif
#ifndef MB_USEGLYPHCHARS
#define MB_USEGLYPHCHARS 0x00000004
#endif
#ifndef MB_ERR_INVALID_CHARS
#define MB_ERR_INVALID_CHARS 0x00000008
#endif

#ifndef WC_DISCARDNS
#define WC_DISCARDNS 0x00000010
#endif
#ifndef WC_SEPCHARS
#define WC_SEPCHARS 0x00000020
#endif
#ifndef WC_DEFAULTCHAR
#define WC_DEFAULTCHAR 0x00000040
#endif
#ifndef WC_ERR_INVALID_CHARS
#define WC_ERR_INVALID_CHARS 0x00000080
#endif
#ifndef WC_COMPOSITECHECK
#define WC_COMPOSITECHECK 0x00000200
#endif
#ifndef WC_NO_BEST_FIT_CHARS
#define WC_NO_BEST_FIT_CHARS 0x00000400
#endif

#ifndef MAX_LEADBYTES
#define MAX_LEADBYTES 12
#endif
#ifndef MAX_DEFAULTCHAR
#define MAX_DEFAULTCHAR 2
#endif

// Last-error values set by the functions of this header and of kernel.h.
#ifndef ERROR_SUCCESS
#define ERROR_SUCCESS 0UL
#endif
#ifndef NO_ERROR
#define NO_ERROR 0UL
#endif
#ifndef ERROR_FILE_NOT_FOUND
#define ERROR_FILE_NOT_FOUND 2UL
#endif
#ifndef ERROR_INVALID_HANDLE
#define ERROR_INVALID_HANDLE 6UL
#endif
#ifndef ERROR_NOT_ENOUGH_MEMORY
#define ERROR_NOT_ENOUGH_MEMORY 8UL
#endif
#ifndef ERROR_INVALID_PARAMETER
#define ERROR_INVALID_PARAMETER 87UL
#endif
#ifndef ERROR_INSUFFICIENT_BUFFER
#define ERROR_INSUFFICIENT_BUFFER 122UL
#endif
#ifndef ERROR_MORE_DATA
#define ERROR_MORE_DATA 234UL
#endif
#ifndef ERROR_INVALID_FLAGS
#define ERROR_INVALID_FLAGS 1004UL
#endif
#ifndef ERROR_NO_UNICODE_TRANSLATION
#define ERROR_NO_UNICODE_TRANSLATION 1113UL
#endif

typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef BOOL* LPBOOL;

// What GetCPInfo reports: the longest character in bytes, the default character and the
// lead-byte ranges as pairs of bounds, ended by two zero bytes.
typedef struct _cpinfo {
    UINT MaxCharSize;
    BYTE DefaultChar[MAX_DEFAULTCHAR];
    BYTE LeadByte[MAX_LEADBYTES];
} CPINFO, *LPCPINFO;

// The process ANSI code page (see the top of this header).
QVXWIN_EXTERN_C QVXWIN_API UINT WINAPI GetACP(void);
// The process OEM code page of the ANSI one (see the top of this header).
QVXWIN_EXTERN_C QVXWIN_API UINT WINAPI GetOEMCP(void);
// TRUE for a code page the conversions of this header know.
QVXWIN_EXTERN_C QVXWIN_API BOOL WINAPI IsValidCodePage(UINT codePage);
// Size of the longest character, default character and lead-byte ranges of a code page.
// FALSE and ERROR_INVALID_PARAMETER for an unknown code page or a null info.
QVXWIN_EXTERN_C QVXWIN_API BOOL WINAPI GetCPInfo(UINT codePage, LPCPINFO lpCPInfo);

// 8-bit text in codePage to UTF-16. cbMultiByte -1 converts up to and including the
// terminator; cchWideChar 0 asks for the number of UTF-16 units needed. Returns the number
// written (or needed), 0 on failure with the last error set: ERROR_INVALID_PARAMETER (null
// source, cbMultiByte 0 or below -1, cchWideChar negative, null destination with a non-zero
// size, an unknown code page, source and destination the same buffer), ERROR_INVALID_FLAGS
// (flags other than MB_PRECOMPOSED, MB_COMPOSITE, MB_USEGLYPHCHARS, MB_ERR_INVALID_CHARS;
// UTF-8 takes only MB_ERR_INVALID_CHARS), ERROR_INSUFFICIENT_BUFFER (the destination is too
// small: it may hold part of the text then), ERROR_NO_UNICODE_TRANSLATION (an invalid
// sequence with MB_ERR_INVALID_CHARS). Without MB_ERR_INVALID_CHARS an invalid UTF-8 sequence
// becomes U+FFFD (once per maximal invalid start); in a double-byte code page a lead byte and
// a trail byte that form no character become one default character (U+30FB for 932, "?" for
// the others), and a lead byte followed by a byte that cannot be a trail byte (or by nothing)
// becomes one without taking the next byte with it. MB_COMPOSITE and MB_USEGLYPHCHARS are
// accepted and change nothing.
QVXWIN_EXTERN_C QVXWIN_API int WINAPI MultiByteToWideChar(UINT codePage, DWORD dwFlags,
                                                          LPCSTR lpMultiByteStr, int cbMultiByte,
                                                          LPWSTR lpWideCharStr, int cchWideChar);

// UTF-16 to 8-bit text in codePage. cchWideChar -1 converts up to and including the
// terminator; cbMultiByte 0 asks for the number of bytes needed. Characters the code page
// cannot hold, and unpaired surrogates, become lpDefaultChar (null: "?"), and
// *lpUsedDefaultChar (when given) says whether that happened. For UTF-8, surrogate pairs
// become one 4-byte sequence and an unpaired surrogate becomes U+FFFD (or fails with
// ERROR_NO_UNICODE_TRANSLATION under WC_ERR_INVALID_CHARS); lpDefaultChar and
// lpUsedDefaultChar must be null there. A double-byte character is never split at the end of
// a too-small destination. Errors as for MultiByteToWideChar; the accepted flags are
// WC_COMPOSITECHECK, WC_DISCARDNS, WC_SEPCHARS, WC_DEFAULTCHAR, WC_NO_BEST_FIT_CHARS and
// WC_ERR_INVALID_CHARS, of which only the last changes anything.
QVXWIN_EXTERN_C QVXWIN_API int WINAPI WideCharToMultiByte(UINT codePage, DWORD dwFlags,
                                                          LPCWSTR lpWideCharStr, int cchWideChar,
                                                          LPSTR lpMultiByteStr, int cbMultiByte,
                                                          LPCSTR lpDefaultChar,
                                                          LPBOOL lpUsedDefaultChar);

// Lead bytes of the process ANSI code page: 932 0x81-0x9F and 0xE0-0xFC; 936, 949 and 950
// 0x81-0xFE; none for the single-byte code pages.
QVXWIN_EXTERN_C QVXWIN_API BOOL WINAPI IsDBCSLeadByte(BYTE testChar);
// The same for a named code page (CP_ACP and CP_OEMCP allowed); FALSE for an unknown one.
QVXWIN_EXTERN_C QVXWIN_API BOOL WINAPI IsDBCSLeadByteEx(UINT codePage, BYTE testChar);

// The next character of ANSI text: never past the terminator (a null pointer or a pointer at
// the terminator is returned as it is); a lead byte followed by the terminator steps one
// byte only.
QVXWIN_EXTERN_C QVXWIN_API LPSTR WINAPI CharNextA(LPCSTR lpsz);
// The character before lpszCurrent in the text that starts at lpszStart: found by stepping
// from the start, so a trail byte that looks like a lead byte is never mistaken for one. At
// (or before) the start it returns lpszStart; a null start returns lpszCurrent.
QVXWIN_EXTERN_C QVXWIN_API LPSTR WINAPI CharPrevA(LPCSTR lpszStart, LPCSTR lpszCurrent);
// CharNextA and CharPrevA for a named code page; dwFlags must be 0.
QVXWIN_EXTERN_C QVXWIN_API LPSTR WINAPI CharNextExA(WORD codePage, LPCSTR lpCurrentChar,
                                                    DWORD dwFlags);
QVXWIN_EXTERN_C QVXWIN_API LPSTR WINAPI CharPrevExA(WORD codePage, LPCSTR lpStart,
                                                    LPCSTR lpCurrentChar, DWORD dwFlags);

// OEM text to ANSI text and back (the terminated and the counted forms). Source and
// destination may be the same buffer. Characters the target cannot hold become "?". Both
// are the identity copy when the OEM and ANSI code pages are the same. FALSE (and nothing
// written) for a null pointer; TRUE otherwise, as Windows.
QVXWIN_EXTERN_C QVXWIN_API BOOL WINAPI OemToCharA(LPCSTR pSrc, LPSTR pDst);
QVXWIN_EXTERN_C QVXWIN_API BOOL WINAPI CharToOemA(LPCSTR pSrc, LPSTR pDst);
QVXWIN_EXTERN_C QVXWIN_API BOOL WINAPI OemToCharBuffA(LPCSTR lpszSrc, LPSTR lpszDst,
                                                      DWORD cchDstLength);
QVXWIN_EXTERN_C QVXWIN_API BOOL WINAPI CharToOemBuffA(LPCSTR lpszSrc, LPSTR lpszDst,
                                                      DWORD cchDstLength);

// Upper or lower case of ANSI text in place, returning lpsz. As on Windows, a value below
// 0x10000 is taken as one character (in the low byte) and its converted form is returned in
// the same way. In the single-byte code pages a letter is converted when the code page holds
// its other case and the two are each other's case: sharp s, dotless i, final sigma and the
// micro sign stay as they are, y with diaeresis becomes U+0178 in 1252; in the double-byte
// code pages only ASCII letters, never a trail byte.
QVXWIN_EXTERN_C QVXWIN_API LPSTR WINAPI CharUpperA(LPSTR lpsz);
QVXWIN_EXTERN_C QVXWIN_API LPSTR WINAPI CharLowerA(LPSTR lpsz);
// The counted forms: convert cchLength bytes, return the number converted (0 for null).
QVXWIN_EXTERN_C QVXWIN_API DWORD WINAPI CharUpperBuffA(LPSTR lpsz, DWORD cchLength);
QVXWIN_EXTERN_C QVXWIN_API DWORD WINAPI CharLowerBuffA(LPSTR lpsz, DWORD cchLength);

// Comparisons of ANSI text in the process code page; -1, 0 or 1. A null pointer compares as
// the empty string.
// Single-byte code pages: by a collation that orders letters alphabetically, an accented
//   letter right after its base letter ("a" < "a acute" < "b"; Cyrillic io after ie, Greek
//   letters with tonos after their letter), ligatures and sharp s as their letters ("ae",
//   "ss"), punctuation before digits before letters, Latin before Greek before Cyrillic before
//   the letters of the other scripts (in character order, Thai vowels where they are written);
//   where the letters are equal, accents and combining marks decide, then case, lower before
//   upper ("a" < "A" < "b"); lstrcmpiA ignores case ("a acute" equals "A acute",
//   "y diaeresis" equals U+0178) but not accents. Hyphens, apostrophes, the soft hyphen and
//   the invisible joiners and direction marks count only where all else is equal.
// 932, 936, 949, 950: by bytes, double-byte characters as units; lstrcmpiA folds ASCII
//   letters and never a trail byte.
QVXWIN_EXTERN_C QVXWIN_API int WINAPI lstrcmpA(LPCSTR lpString1, LPCSTR lpString2);
QVXWIN_EXTERN_C QVXWIN_API int WINAPI lstrcmpiA(LPCSTR lpString1, LPCSTR lpString2);

#endif  // !_WIN32
