// Kernel services of the platform layer: the lstr* string functions, profile strings (the
// win.ini file), global atoms and global memory. Process-wide state lives in the one copy of
// the platform library that the process loads, so every module sees the same atoms and
// blocks. Every function here is safe to call from any thread.
//
// Windows traps an access violation inside some of these functions and returns an error
// instead; here only a null pointer can be detected, and it gets the same answer.
#pragma once

#include "qvxwin/base.h"
#include "qvxwin/codepage.h"

// ---- String functions ------------------------------------------------------------------
// (lstrcmpA and lstrcmpiA, which depend on the code page, are in codepage.h.)

// Length in bytes without the terminator; 0 for null.
QVXWIN_EXTERN_C QVXWIN_API int WINAPI lstrlenA(LPCSTR lpString);
// Copies lpString2, terminator included, to lpString1 and returns lpString1; null (and
// nothing copied) when either pointer is null.
QVXWIN_EXTERN_C QVXWIN_API LPSTR WINAPI lstrcpyA(LPSTR lpString1, LPCSTR lpString2);
// Copies at most iMaxLength - 1 bytes of lpString2 to lpString1 and always terminates it
// (for iMaxLength >= 1); returns lpString1, or null when either pointer is null. A
// double-byte character of the ANSI code page that does not fit whole is left out, so the
// copy may be one byte shorter than iMaxLength - 1. iMaxLength <= 0 copies nothing.
QVXWIN_EXTERN_C QVXWIN_API LPSTR WINAPI lstrcpynA(LPSTR lpString1, LPCSTR lpString2,
                                                  int iMaxLength);
// Appends lpString2 to lpString1 and returns lpString1; null when either pointer is null.
QVXWIN_EXTERN_C QVXWIN_API LPSTR WINAPI lstrcatA(LPSTR lpString1, LPCSTR lpString2);

// ---- Profile strings -------------------------------------------------------------------
// The win.ini file is the file named by the environment variable QVX_WIN_INI, else
// ${XDG_CONFIG_HOME:-$HOME/.config}/qvx/win.ini. It is read at every call.
// File format: "[section]" lines and "key=value" lines; section and key names compare
// without regard to ASCII case; names and values are trimmed of blanks, and a value wholly
// enclosed in a pair of single or double quotes loses them; lines starting with ";" or "#"
// are comments. A section named twice is one section; where a key appears twice in it, the
// first one counts.

// The value of key in section, or lpDefault (null: "", trailing blanks removed) when the
// file, the section or the key is missing (the last error is then ERROR_FILE_NOT_FOUND for
// a missing file). Copies at most nSize - 1 bytes and a terminator and returns the number
// of bytes copied without the terminator (nSize - 1 when the value was cut, or nSize - 2
// where a double-byte character of the ANSI code page would have been cut in two).
// A null lpKeyName lists the keys of the section, a null lpAppName the sections, each
// terminated, with one more terminator after the last; when the list does not fit it is cut
// and ended by two terminators, and the result is nSize - 2.
// 0 when lpReturnedString is null or nSize is 0.
QVXWIN_EXTERN_C QVXWIN_API DWORD WINAPI GetProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName,
                                                          LPCSTR lpDefault, LPSTR lpReturnedString,
                                                          DWORD nSize);
// The same for a named file; a name without a "/" (e.g. "win.ini") is looked up in the
// folder of the win.ini file, as Windows looks in its own folder. A null lpFileName means
// the win.ini file.
QVXWIN_EXTERN_C QVXWIN_API DWORD WINAPI GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName,
                                                                 LPCSTR lpDefault,
                                                                 LPSTR lpReturnedString,
                                                                 DWORD nSize, LPCSTR lpFileName);
// The value as a decimal number (leading digits with an optional sign; no digits: 0), or
// nDefault when the key is missing.
QVXWIN_EXTERN_C QVXWIN_API UINT WINAPI GetProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName,
                                                      INT nDefault);
QVXWIN_EXTERN_C QVXWIN_API UINT WINAPI GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName,
                                                             INT nDefault, LPCSTR lpFileName);

// ---- Global atoms ----------------------------------------------------------------------
// String atoms are 0xC000-0xFFFF, named by up to 255 bytes, found without regard to ASCII
// case, and counted: each add of an existing name increments the count, each delete
// decrements it, and the atom goes away at zero. Integer atoms, 1-0xBFFF, are given either
// as MAKEINTATOM(n) or as the string "#n" (decimal) and need no table entry.

#ifndef MAXINTATOM
#define MAXINTATOM 0xC000
#endif
#ifndef MAKEINTATOM
#define MAKEINTATOM(i) (reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#endif
#ifndef INVALID_ATOM
#define INVALID_ATOM (static_cast<ATOM>(0))
#endif
#ifndef ERROR_INVALID_NAME
#define ERROR_INVALID_NAME 123UL
#endif

// The atom of the name (adding it or counting it once more); 0 on failure with the last
// error ERROR_INVALID_PARAMETER (null, integer 0 or >= 0xC000, a name longer than 255
// bytes, "#" with a number out of range), ERROR_INVALID_NAME (the empty name) or
// ERROR_NOT_ENOUGH_MEMORY (the table is full).
QVXWIN_EXTERN_C QVXWIN_API ATOM WINAPI GlobalAddAtomA(LPCSTR lpString);
// The atom of the name when it exists (an integer atom always does); 0 with the last error
// ERROR_FILE_NOT_FOUND when it does not, and the errors of GlobalAddAtomA for a bad name.
QVXWIN_EXTERN_C QVXWIN_API ATOM WINAPI GlobalFindAtomA(LPCSTR lpString);
// Decrements the count of a string atom, removing it at zero. 0 on success (always for an
// integer atom); the atom itself, with the last error ERROR_INVALID_HANDLE, when it is no
// atom of the table.
QVXWIN_EXTERN_C QVXWIN_API ATOM WINAPI GlobalDeleteAtom(ATOM nAtom);
// The atom's name ("#n" for an integer atom), cut to nSize - 1 bytes and terminated;
// returns the bytes copied without the terminator. 0 with the last error
// ERROR_INVALID_HANDLE for no such atom, ERROR_INVALID_PARAMETER for atom 0, a null buffer
// or nSize <= 0.
QVXWIN_EXTERN_C QVXWIN_API UINT WINAPI GlobalGetAtomNameA(ATOM nAtom, LPSTR lpBuffer, int nSize);

// ---- Global memory ---------------------------------------------------------------------
// A fixed block is the pointer to its data. A moveable block is a handle that is not a
// pointer (an odd value no allocation can have); GlobalLock gives the pointer and counts
// the lock, GlobalUnlock releases it. A block is owned by whoever holds the handle until
// GlobalFree.

#ifndef GMEM_FIXED
#define GMEM_FIXED 0x0000
#endif
#ifndef GMEM_MOVEABLE
#define GMEM_MOVEABLE 0x0002
#endif
#ifndef GMEM_NOCOMPACT
#define GMEM_NOCOMPACT 0x0010
#endif
#ifndef GMEM_NODISCARD
#define GMEM_NODISCARD 0x0020
#endif
#ifndef GMEM_ZEROINIT
#define GMEM_ZEROINIT 0x0040
#endif
#ifndef GMEM_MODIFY
#define GMEM_MODIFY 0x0080
#endif
#ifndef GMEM_DISCARDABLE
#define GMEM_DISCARDABLE 0x0100
#endif
#ifndef GMEM_NOT_BANKED
#define GMEM_NOT_BANKED 0x1000
#endif
#ifndef GMEM_LOWER
#define GMEM_LOWER GMEM_NOT_BANKED
#endif
#ifndef GMEM_SHARE
#define GMEM_SHARE 0x2000
#endif
#ifndef GMEM_DDESHARE
#define GMEM_DDESHARE 0x2000
#endif
#ifndef GMEM_NOTIFY
#define GMEM_NOTIFY 0x4000
#endif
#ifndef GMEM_VALID_FLAGS
#define GMEM_VALID_FLAGS 0x7F72
#endif
#ifndef GMEM_INVALID_HANDLE
#define GMEM_INVALID_HANDLE 0x8000
#endif
#ifndef GMEM_DISCARDED
#define GMEM_DISCARDED 0x4000
#endif
#ifndef GMEM_LOCKCOUNT
#define GMEM_LOCKCOUNT 0x00FF
#endif
#ifndef GHND
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#endif
#ifndef GPTR
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
#endif
#ifndef ERROR_NOT_LOCKED
#define ERROR_NOT_LOCKED 158UL
#endif

// A block of dwBytes bytes: GMEM_FIXED gives the data pointer, GMEM_MOVEABLE a handle;
// GMEM_ZEROINIT zeroes it; the sharing, discard and other historical flags are accepted.
// A moveable block of 0 bytes is born discarded. Null with ERROR_NOT_ENOUGH_MEMORY on
// failure, ERROR_INVALID_PARAMETER for flags outside GMEM_VALID_FLAGS.
QVXWIN_EXTERN_C QVXWIN_API HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
// The data pointer. For a moveable block the lock count goes up by one; null for a
// discarded or empty block and (ERROR_INVALID_HANDLE) for a handle that is no block.
QVXWIN_EXTERN_C QVXWIN_API LPVOID WINAPI GlobalLock(HGLOBAL hMem);
// Lowers the lock count of a moveable block: nonzero while still locked, FALSE with the last
// error NO_ERROR when it reaches zero, FALSE with ERROR_NOT_LOCKED when it was not locked.
// TRUE for a fixed block. FALSE with ERROR_INVALID_HANDLE for no block.
QVXWIN_EXTERN_C QVXWIN_API BOOL WINAPI GlobalUnlock(HGLOBAL hMem);
// Frees the block (also while locked) and returns null; returns hMem itself with the last
// error ERROR_INVALID_HANDLE when it is no live block (never freed twice). Null is
// accepted and returns null.
QVXWIN_EXTERN_C QVXWIN_API HGLOBAL WINAPI GlobalFree(HGLOBAL hMem);
// The size the block was allocated (or reallocated) with; 0 for a discarded block and, with
// ERROR_INVALID_HANDLE, for no block. A moveable block's data pointer is accepted too.
QVXWIN_EXTERN_C QVXWIN_API SIZE_T WINAPI GlobalSize(HGLOBAL hMem);
// The handle of a block from its data pointer (a fixed block's handle is the pointer);
// null with ERROR_INVALID_HANDLE when the pointer starts no block.
QVXWIN_EXTERN_C QVXWIN_API HGLOBAL WINAPI GlobalHandle(LPCVOID pMem);
// Changes a block's size. A moveable block that is not locked may move; a fixed or locked
// block moves only when GMEM_MOVEABLE is given (the old pointer is then invalid), else it
// can only shrink or stay. GMEM_ZEROINIT zeroes the bytes gained. A moveable, unlocked block
// reallocated to 0 bytes with GMEM_MOVEABLE is discarded. GMEM_MODIFY changes only the
// discardable flag. Returns the (possibly new) handle, or null with ERROR_NOT_ENOUGH_MEMORY
// (the block unchanged) or ERROR_INVALID_HANDLE.
QVXWIN_EXTERN_C QVXWIN_API HGLOBAL WINAPI GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags);
// The lock count in the low byte, with GMEM_DISCARDABLE and GMEM_DISCARDED; GMEM_INVALID_HANDLE
// for no block.
QVXWIN_EXTERN_C QVXWIN_API UINT WINAPI GlobalFlags(HGLOBAL hMem);

// ---- Standard handles and the console ----------------------------------------------------
#ifndef STD_INPUT_HANDLE
#define STD_INPUT_HANDLE ((DWORD)-10)
#endif
#ifndef STD_OUTPUT_HANDLE
#define STD_OUTPUT_HANDLE ((DWORD)-11)
#endif
#ifndef STD_ERROR_HANDLE
#define STD_ERROR_HANDLE ((DWORD)-12)
#endif
#ifndef INVALID_HANDLE_VALUE
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#endif
#ifndef ENABLE_PROCESSED_OUTPUT
#define ENABLE_PROCESSED_OUTPUT 0x0001
#endif
#ifndef ENABLE_WRAP_AT_EOL_OUTPUT
#define ENABLE_WRAP_AT_EOL_OUTPUT 0x0002
#endif

// The handle of standard input, output or error (the process's descriptors 0, 1 and 2), the
// same value on every call; INVALID_HANDLE_VALUE with ERROR_INVALID_HANDLE for another number.
QVXWIN_EXTERN_C QVXWIN_API HANDLE WINAPI GetStdHandle(DWORD nStdHandle);
// TRUE, with the mode the console has, when the handle is a standard handle open on a
// terminal; FALSE with ERROR_INVALID_HANDLE for a file, a pipe, a closed descriptor or a
// handle that is no standard handle, and with ERROR_INVALID_PARAMETER for a null mode.
// This is how a program asks whether a person watches a stream.
QVXWIN_EXTERN_C QVXWIN_API BOOL WINAPI GetConsoleMode(HANDLE hConsoleHandle, DWORD* lpMode);

// ---- Memory ----------------------------------------------------------------------------
// Fills `length` bytes at `block` with zeros in a way no optimisation removes, even when the
// block is freed right after: for secrets (passwords) before their memory is given back.
// Returns `block`. Windows's own headers define it inline.
#if !defined(_WIN32)
inline LPVOID SecureZeroMemory(LPVOID block, SIZE_T length) noexcept {
    volatile unsigned char* bytes = static_cast<volatile unsigned char*>(block);
    for (SIZE_T i = 0; bytes != nullptr && i < length; ++i) {
        bytes[i] = 0;
    }
    return block;
}
#endif

// ---- Test support ----------------------------------------------------------------------
// Makes block allocations fail: after afterCount more successful allocations (GlobalAlloc,
// and GlobalReAlloc where it needs memory), every following one fails with
// ERROR_NOT_ENOUGH_MEMORY until the next call. A negative count means never fail (the
// default).
QVXWIN_EXTERN_C QVXWIN_API void WINAPI QvxGlobalFailAllocations(LONG afterCount);
