// OLE Automation of the platform layer: BSTR strings, VARIANT values, SAFEARRAY arrays and the
// conversions between the automation types, with the layouts and results Windows documents.
//
// Text convention. The engine and the driver carry 8-bit text in the process ANSI code page
// inside BSTRs made by byte length (SysAllocStringByteLen); a BSTR is never widened to UTF-16.
// So every conversion to or from VT_BSTR here reads and writes 8-bit ASCII in the string's
// bytes, up to its byte length or its first NUL byte:
//   - numbers: optional sign, digits (',' group separators allowed in the integer part), '.'
//     as the decimal separator, an optional exponent (E or D); blanks around are ignored.
//     Doubles are written with 15 significant digits, singles with 7 ("1.5", "1E+20"),
//     currency and decimals with the digits they need, integers in full.
//   - booleans: "True" and "False" (any case) are read, and so is any number (nonzero is
//     true, so "-1" and "0" work). Written as "True"/"False" when VARIANT_ALPHABOOL or
//     VARIANT_LOCALBOOL is given, otherwise as the number "-1"/"0", as Windows does.
//   - dates: English US form "M/D/YYYY H:MM:SS AM" (or PM); the time is left out for whole
//     days and the date for times on 1899-12-30. Read: M/D/Y or Y-M-D (two-digit years 00-29
//     are 20xx, 30-99 are 19xx), optionally followed by H:MM[:SS] [AM|PM], or a time alone.
// The LCID of VariantChangeTypeEx is accepted and not used: the forms above hold for every
// locale.
//
// Ownership. A VARIANT owns its BSTR, its SAFEARRAY and one reference on its interface unless
// VT_BYREF is set; VariantClear releases what it owns. A SAFEARRAY of VT_BSTR, VT_VARIANT,
// VT_UNKNOWN or VT_DISPATCH owns its elements in the same way. BSTR and SAFEARRAY memory comes
// from this library and is released only by its functions. There are no record types here:
// VT_RECORD counts as an invalid type (DISP_E_BADVARTYPE).
//
// Interfaces. VT_UNKNOWN and VT_DISPATCH values are reference-counted through the first three
// slots of their vtable (QueryInterface, AddRef, Release, stdcall). Our objects are early-bound
// and have no late-bound value property, so an object changes only to VT_UNKNOWN or
// VT_DISPATCH (by QueryInterface) and to VT_EMPTY; to anything else it is DISP_E_TYPEMISMATCH,
// whatever VARIANT_NOVALUEPROP says.
//
// Thread safety. Allocation and release of BSTRs and SAFEARRAYs may happen on any thread. One
// VARIANT or SAFEARRAY is used by one thread at a time.
#pragma once

#include "qvxwin/base.h"

#if !defined(_WIN32)  // Windows: the system headers declare all of this

struct IUnknown;
struct IDispatch;

typedef void* PVOID;
typedef double DOUBLE;
typedef OLECHAR* BSTR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
typedef USHORT VARTYPE;
typedef SHORT VARIANT_BOOL;
typedef LONG SCODE;
// Days since 1899-12-30; the fraction is the time of day (its magnitude for earlier days).
typedef double DATE;

#define VARIANT_TRUE (static_cast<VARIANT_BOOL>(-1))
#define VARIANT_FALSE (static_cast<VARIANT_BOOL>(0))

// Result codes of this area that base.h does not define.
#ifndef DISP_E_UNKNOWNINTERFACE
#define DISP_E_UNKNOWNINTERFACE QVX_HR(0x80020001)
#endif
#ifndef DISP_E_MEMBERNOTFOUND
#define DISP_E_MEMBERNOTFOUND QVX_HR(0x80020003)
#endif
#ifndef DISP_E_EXCEPTION
#define DISP_E_EXCEPTION QVX_HR(0x80020009)
#endif
#ifndef DISP_E_BADPARAMCOUNT
#define DISP_E_BADPARAMCOUNT QVX_HR(0x8002000E)
#endif

// The automation unions name their members through anonymous structs, as Windows declares
// them: a GNU extension both compilers accept.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wnested-anon-types"
#pragma clang diagnostic ignored "-Wgnu-anonymous-struct"
#endif

// Currency: a count of ten-thousandths.
typedef union tagCY {
    __extension__ struct {
        ULONG Lo;
        LONG Hi;
    };
    LONGLONG int64;
} CY;
static_assert(sizeof(CY) == 8);

// Decimal: a 96-bit magnitude (Hi32:Mid32:Lo32) divided by 10^scale (0..28), negative when
// sign is DECIMAL_NEG. Overlays a whole VARIANT, wReserved sitting on vt.
typedef struct tagDEC {
    USHORT wReserved;
    union {
        __extension__ struct {
            BYTE scale;
            BYTE sign;
        };
        USHORT signscale;
    };
    ULONG Hi32;
    union {
        __extension__ struct {
            ULONG Lo32;
            ULONG Mid32;
        };
        ULONGLONG Lo64;
    };
} DECIMAL;
static_assert(sizeof(DECIMAL) == 16);
#define DECIMAL_NEG (static_cast<BYTE>(0x80))

enum VARENUM {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_VOID = 24,
    VT_HRESULT = 25,
    VT_PTR = 26,
    VT_SAFEARRAY = 27,
    VT_CARRAY = 28,
    VT_USERDEFINED = 29,
    VT_LPSTR = 30,
    VT_LPWSTR = 31,
    VT_RECORD = 36,
    VT_INT_PTR = 37,
    VT_UINT_PTR = 38,
    VT_FILETIME = 64,
    VT_BLOB = 65,
    VT_CLSID = 72,
    VT_VECTOR = 0x1000,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_RESERVED = 0x8000,
    VT_ILLEGAL = 0xffff,
    VT_ILLEGALMASKED = 0x0fff,
    VT_TYPEMASK = 0x0fff
};

struct tagSAFEARRAY;
typedef struct tagSAFEARRAY SAFEARRAY;
typedef struct tagVARIANT VARIANT;
typedef VARIANT VARIANTARG;

// The 16-byte automation value: the type tag, three reserved words, then the value. With
// VT_BYREF the value is a pointer to a value of the base type; with VT_ARRAY it is a
// SAFEARRAY* whose elements have the base type.
struct tagVARIANT {
    union {
        __extension__ struct {
            VARTYPE vt;
            WORD wReserved1;
            WORD wReserved2;
            WORD wReserved3;
            union {
                LONGLONG llVal;
                LONG lVal;
                BYTE bVal;
                SHORT iVal;
                FLOAT fltVal;
                DOUBLE dblVal;
                VARIANT_BOOL boolVal;
                SCODE scode;
                CY cyVal;
                DATE date;
                BSTR bstrVal;
                IUnknown* punkVal;
                IDispatch* pdispVal;
                SAFEARRAY* parray;
                CHAR cVal;
                USHORT uiVal;
                ULONG ulVal;
                ULONGLONG ullVal;
                INT intVal;
                UINT uintVal;
                BYTE* pbVal;
                SHORT* piVal;
                LONG* plVal;
                LONGLONG* pllVal;
                FLOAT* pfltVal;
                DOUBLE* pdblVal;
                VARIANT_BOOL* pboolVal;
                SCODE* pscode;
                CY* pcyVal;
                DATE* pdate;
                BSTR* pbstrVal;
                IUnknown** ppunkVal;
                IDispatch** ppdispVal;
                SAFEARRAY** pparray;
                VARIANT* pvarVal;
                PVOID byref;
                CHAR* pcVal;
                USHORT* puiVal;
                ULONG* pulVal;
                ULONGLONG* pullVal;
                INT* pintVal;
                UINT* puintVal;
                DECIMAL* pdecVal;
            };
        };
        DECIMAL decVal;
    };
};
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
static_assert(sizeof(VARIANT) == 16);
static_assert(offsetof(VARIANT, vt) == 0);
static_assert(offsetof(VARIANT, lVal) == 8);
static_assert(offsetof(VARIANT, dblVal) == 8);

typedef struct tagSAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
} SAFEARRAYBOUND, *LPSAFEARRAYBOUND;

// An automation array. rgsabound holds cDims bounds in reverse order of the dimensions: the
// last dimension (the slowest-varying one, the one SafeArrayRedim changes) comes first.
// Element indices and SafeArrayGetLBound number dimensions the other way: index 0 (dimension 1)
// is the first dimension given to SafeArrayCreate and the fastest-varying in memory.
struct tagSAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;  // size of one element in bytes
    ULONG cLocks;      // outstanding SafeArrayLock/SafeArrayAccessData calls
    PVOID pvData;
    SAFEARRAYBOUND rgsabound[1];
};
static_assert(sizeof(SAFEARRAY) == (sizeof(void*) == 4 ? 24 : 32));

// fFeatures bits.
#define FADF_AUTO 0x0001
#define FADF_STATIC 0x0002
#define FADF_EMBEDDED 0x0004
#define FADF_FIXEDSIZE 0x0010
#define FADF_RECORD 0x0020
#define FADF_HAVEIID 0x0040
#define FADF_HAVEVARTYPE 0x0080
#define FADF_BSTR 0x0100
#define FADF_UNKNOWN 0x0200
#define FADF_DISPATCH 0x0400
#define FADF_VARIANT 0x0800
#define FADF_RESERVED 0xF008

// wFlags of VariantChangeType(Ex).
#define VARIANT_NOVALUEPROP 0x01
#define VARIANT_ALPHABOOL 0x02
#define VARIANT_NOUSEROVERRIDE 0x04
#define VARIANT_LOCALBOOL 0x10

// ---- BSTR -------------------------------------------------------------------------------
// A BSTR points just after a 4-byte byte length and is followed by two NUL bytes (three after
// an odd length), so the data ends in a NUL byte and is followed by an aligned NUL OLECHAR
// whatever its length. A null BSTR counts as the
// empty string everywhere. Every allocating function returns null when memory runs out.

// A copy of the NUL-terminated psz; null when psz is null.
QVXWIN_EXTERN_C QVXWIN_API BSTR WINAPI SysAllocString(const OLECHAR* psz);
// ui characters copied from strIn (zeroed characters when strIn is null).
QVXWIN_EXTERN_C QVXWIN_API BSTR WINAPI SysAllocStringLen(const OLECHAR* strIn, UINT ui);
// len bytes copied from psz (zeroed bytes when psz is null), embedded NULs kept. The way the
// engine and the driver make text.
QVXWIN_EXTERN_C QVXWIN_API BSTR WINAPI SysAllocStringByteLen(LPCSTR psz, UINT len);
// Replaces *pbstr by a copy of psz (null psz gives a null string) and frees the old string.
// psz may point into *pbstr. FALSE, *pbstr untouched, when pbstr is null or memory runs out.
QVXWIN_EXTERN_C QVXWIN_API INT WINAPI SysReAllocString(BSTR* pbstr, const OLECHAR* psz);
// The same with len characters of psz (zeroed when psz is null).
QVXWIN_EXTERN_C QVXWIN_API INT WINAPI SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz,
                                                          unsigned int len);
// Null accepted.
QVXWIN_EXTERN_C QVXWIN_API void WINAPI SysFreeString(BSTR bstrString);
// Length in OLECHARs (byte length / 2, rounded down); 0 for null.
QVXWIN_EXTERN_C QVXWIN_API UINT WINAPI SysStringLen(BSTR pbstr);
// Length in bytes; 0 for null.
QVXWIN_EXTERN_C QVXWIN_API UINT WINAPI SysStringByteLen(BSTR bstr);

// ---- VARIANT ----------------------------------------------------------------------------

// Sets vt to VT_EMPTY without looking at the old contents.
QVXWIN_EXTERN_C QVXWIN_API void WINAPI VariantInit(VARIANTARG* pvarg);
// Releases what the value owns and sets VT_EMPTY. E_INVALIDARG for null, DISP_E_BADVARTYPE
// for a type a VARIANT cannot hold, DISP_E_ARRAYISLOCKED for a locked array (the value is then
// left as it was).
QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI VariantClear(VARIANTARG* pvarg);
// Clears pvargDest, then makes it a copy of pvargSrc: BSTRs and arrays copied deeply,
// interfaces AddRef'ed, VT_BYREF pointers copied as they are. On failure pvargDest is left as
// it was.
QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI VariantCopy(VARIANTARG* pvargDest,
                                                      const VARIANTARG* pvargSrc);
// Like VariantCopy, but a VT_BYREF source is copied as the value it points to.
QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI VariantCopyInd(VARIANT* pvarDest,
                                                         const VARIANTARG* pvargSrc);
// Converts pvarSrc to type vt into pvargDest (which may be pvarSrc). Numbers round to the
// nearest, ties to even; DISP_E_OVERFLOW when the value does not fit, DISP_E_TYPEMISMATCH when
// no conversion exists (VT_NULL to anything but VT_NULL and VT_EMPTY, for one),
// DISP_E_BADVARTYPE for an invalid vt. On failure pvargDest is left as it was.
QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI VariantChangeType(VARIANTARG* pvargDest,
                                                            const VARIANTARG* pvarSrc,
                                                            USHORT wFlags, VARTYPE vt);
QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI VariantChangeTypeEx(VARIANTARG* pvargDest,
                                                              const VARIANTARG* pvarSrc, LCID lcid,
                                                              USHORT wFlags, VARTYPE vt);

// ---- SAFEARRAY --------------------------------------------------------------------------
// Element types: VT_I1, VT_UI1, VT_I2, VT_UI2, VT_I4, VT_UI4, VT_INT, VT_UINT, VT_R4, VT_R8,
// VT_CY, VT_DATE, VT_BOOL, VT_ERROR, VT_I8, VT_UI8, VT_DECIMAL, VT_BSTR, VT_VARIANT,
// VT_UNKNOWN, VT_DISPATCH. Data is zero-filled at creation. Indices are checked against the
// bounds (DISP_E_BADINDEX).

// A new array, or null for a bad type, no dimensions, a size that does not fit the address
// space, or no memory.
QVXWIN_EXTERN_C QVXWIN_API SAFEARRAY* WINAPI SafeArrayCreate(VARTYPE vt, UINT cDims,
                                                             SAFEARRAYBOUND* rgsabound);
QVXWIN_EXTERN_C QVXWIN_API SAFEARRAY* WINAPI SafeArrayCreateVector(VARTYPE vt, LONG lLbound,
                                                                   ULONG cElements);
// Releases the elements, the data and the descriptor; null accepted. DISP_E_ARRAYISLOCKED,
// nothing released, while the array is locked.
QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI SafeArrayDestroy(SAFEARRAY* psa);
// 0 for null.
QVXWIN_EXTERN_C QVXWIN_API UINT WINAPI SafeArrayGetDim(SAFEARRAY* psa);
QVXWIN_EXTERN_C QVXWIN_API UINT WINAPI SafeArrayGetElemsize(SAFEARRAY* psa);
// Bounds of dimension nDim (1-based); DISP_E_BADINDEX for a dimension the array lacks.
QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim,
                                                             LONG* plLbound);
QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim,
                                                             LONG* plUbound);
// Copies the element at rgIndices (one index per dimension) into pv: a BSTR element as a new
// copy into a BSTR*, a VARIANT element with VariantCopy (so pv must hold a valid VARIANT), an
// interface element AddRef'ed, anything else as cbElements bytes.
QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices,
                                                              void* pv);
// Stores pv at rgIndices, releasing the old element: for BSTR and interface arrays pv is the
// BSTR or interface pointer itself (null allowed), copied or AddRef'ed; for VARIANT arrays a
// VARIANT* copied with VariantCopy; otherwise cbElements bytes are copied from pv.
QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices,
                                                              void* pv);
// Address of the element at rgIndices, without locking.
QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices,
                                                              void** ppvData);
// Locks the array and gives its data; each call is undone by SafeArrayUnaccessData.
QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
// E_UNEXPECTED when the array is not locked.
QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI SafeArrayUnaccessData(SAFEARRAY* psa);
// E_UNEXPECTED past 65535 locks.
QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI SafeArrayLock(SAFEARRAY* psa);
// E_UNEXPECTED when the array is not locked.
QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI SafeArrayUnlock(SAFEARRAY* psa);
// A deep copy of psa (null when psa is null) into *ppsaOut; on failure *ppsaOut is null.
QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);
// Gives the last dimension (rgsabound[0]) new bounds, keeping the elements that remain and
// zero-filling new ones. DISP_E_ARRAYISLOCKED while locked; E_INVALIDARG for an array whose
// memory its creator owns (FADF_AUTO, FADF_STATIC, FADF_EMBEDDED, FADF_FIXEDSIZE).
QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI SafeArrayRedim(SAFEARRAY* psa,
                                                         SAFEARRAYBOUND* psaboundNew);
// The element type; E_INVALIDARG when the array does not record one.
QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);

// A BSTR of the bytes of a one-dimensional VT_UI1 array (E_INVALIDARG for any other array).
QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI BstrFromVector(SAFEARRAY* psa, BSTR* pbstr);
// A one-dimensional VT_UI1 array, lower bound 0, of the bytes of bstr.
QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI VectorFromBstr(BSTR bstr, SAFEARRAY** ppsa);

#else

// Text in a BSTR is 8-bit text in the process ANSI code page (the convention above); the system's
// conversions read and write UTF-16. These keep the convention on Windows: a BSTR source is
// widened from the ANSI code page before the system converts it, a BSTR result narrowed to it
// (characters it cannot hold become '?'), and a BSTR to BSTR change is a copy. Everything else is
// the system's own conversion. The source is const, as the documented signatures have it.
QVXWIN_EXTERN_C HRESULT WINAPI QvxVariantChangeTypeEx(VARIANTARG* dest, const VARIANTARG* src,
                                                      LCID lcid, USHORT flags, VARTYPE type);
inline HRESULT QvxVariantChangeType(VARIANTARG* dest, const VARIANTARG* src, USHORT flags,
                                    VARTYPE type) {
    return QvxVariantChangeTypeEx(dest, src, LOCALE_USER_DEFAULT, flags, type);
}
#define VariantChangeType QvxVariantChangeType
#define VariantChangeTypeEx QvxVariantChangeTypeEx

// MinGW-w64's headers declare the source without const.
inline HRESULT VariantCopyInd(VARIANT* dest, const VARIANTARG* src) {
    return ::VariantCopyInd(dest, const_cast<VARIANTARG*>(src));
}
inline HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src) {
    return ::VariantCopy(dest, const_cast<VARIANTARG*>(src));
}

#endif  // !_WIN32

// ---- test support -----------------------------------------------------------------------

// After afterCount more successful BSTR or SAFEARRAY allocations (data and descriptor count
// one each), every following one fails until the next call; negative never fails (the
// default). Process-wide.
QVXWIN_EXTERN_C QVXWIN_API void WINAPI QvxOleAutoFailAllocations(LONG afterCount);

#ifndef _WIN32
// The calling thread's cache of freed BSTR blocks: how many blocks it holds, and how many
// threads have a cache that their exit has not yet emptied. Either pointer may be null.
QVXWIN_EXTERN_C QVXWIN_API void WINAPI QvxOleAutoBstrCacheState(LONG* threadBlocks,
                                                                LONG* activeCaches);
#endif
