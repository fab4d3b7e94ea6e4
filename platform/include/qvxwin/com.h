// COM for in-process servers: GUIDs, IUnknown, IClassFactory, per-thread
// initialisation, class object registration and CoGetClassObject.
//
// Interfaces have the Windows vtable layout on i386: the methods in declaration
// order, stdcall, `this` as the first stack argument; no virtual destructor, so
// that no extra slot appears. Objects are owned through their reference counts
// (see qvxwin/comptr.h for an owner).
//
// Finding an in-process server. CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, ...)
// looks, in order, for
//   1. a class object registered in this process with CoRegisterClassObject;
//   2. the library that the server registration file names for the class;
//   3. the engine library `libqvxengine.so` in the folder of the module that
//      called CoGetClassObject (or CoCreateInstance).
// It loads the library with LoadLibraryA and calls its exported
// `HRESULT WINAPI DllGetClassObject(REFCLSID, REFIID, void**)`. Libraries loaded
// this way stay loaded until the last CoUninitialize of the process (or until
// CoFreeUnusedLibraries finds that their DllCanUnloadNow allows it).
//
// The server registration file is the file named by the environment variable
// QVX_COM_SERVERS, else ${XDG_CONFIG_HOME:-$HOME/.config}/qvx/com-servers.ini. It
// is read at each lookup. Its lines are
//   {CLSID}=path-to-library
// with the CLSID in braces (any case) and a path that is relative to the file's
// folder unless it starts with "/". Blank lines, lines starting with ";" or "#" and
// "[section]" lines are ignored; spaces around the key and the value are dropped,
// and so are double quotes around the value. The first line for a class counts.
//
// Thread safety: every function may be called from any thread. Initialisation is
// counted per thread; registrations and loaded servers are process-wide.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "qvxwin/base.h"

#if !defined(_WIN32)  // Windows: the system headers declare all of this

// Codes of this area that base.h does not have (Windows values).
#ifndef CO_E_CLASSSTRING
#define CO_E_CLASSSTRING QVX_HR(0x800401F3)
#endif
#ifndef CO_E_OBJNOTREG
#define CO_E_OBJNOTREG QVX_HR(0x800401FB)
#endif
#ifndef CO_E_OBJISREG
#define CO_E_OBJISREG QVX_HR(0x800401FC)
#endif

// ---- GUIDs ------------------------------------------------------------------

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
static_assert(sizeof(GUID) == 16, "GUID has the 16-byte Windows layout");
static_assert(offsetof(GUID, Data2) == 4 && offsetof(GUID, Data3) == 6 &&
              offsetof(GUID, Data4) == 8);

typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
typedef GUID* LPGUID;
typedef IID* LPIID;
typedef CLSID* LPCLSID;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
typedef DWORD* LPDWORD;  // the same type wherever else it is declared

constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) {
        return false;
    }
    for (int i = 0; i < 8; ++i) {
        if (a.Data4[i] != b.Data4[i]) {
            return false;
        }
    }
    return true;
}

constexpr BOOL IsEqualGUID(REFGUID a, REFGUID b) {
    return a == b ? TRUE : FALSE;
}
constexpr BOOL IsEqualIID(REFIID a, REFIID b) {
    return IsEqualGUID(a, b);
}
constexpr BOOL IsEqualCLSID(REFCLSID a, REFCLSID b) {
    return IsEqualGUID(a, b);
}

#endif  // !_WIN32

namespace qvx::com_detail {

constexpr int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace qvx::com_detail

// Parses the registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (38
// characters, hex digits in any case) of a GUID; `Char` is char or OLECHAR.
// Returns false, leaving *out alone, for anything else.
template <class Char>
constexpr bool QvxParseGuid(const Char* text, size_t length, GUID* out) {
    if (text == nullptr || out == nullptr || length != 38 || text[0] != '{' || text[37] != '}') {
        return false;
    }
    // Offsets of the 16 bytes' first hex digits after the opening brace.
    constexpr int kByteAt[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
    for (int dash : {9, 14, 19, 24}) {
        if (text[dash] != '-') {
            return false;
        }
    }
    BYTE bytes[16] = {};
    for (int i = 0; i < 16; ++i) {
        const Char high = text[1 + kByteAt[i]];
        const Char low = text[2 + kByteAt[i]];
        if (static_cast<uint32_t>(high) > 0x7F || static_cast<uint32_t>(low) > 0x7F) {
            return false;
        }
        int h = qvx::com_detail::HexValue(static_cast<char>(high));
        int l = qvx::com_detail::HexValue(static_cast<char>(low));
        if (h < 0 || l < 0) {
            return false;
        }
        bytes[i] = static_cast<BYTE>(h * 16 + l);
    }
    GUID guid{};
    guid.Data1 = (DWORD{bytes[0]} << 24) | (DWORD{bytes[1]} << 16) | (DWORD{bytes[2]} << 8) |
                 DWORD{bytes[3]};
    guid.Data2 = static_cast<WORD>((bytes[4] << 8) | bytes[5]);
    guid.Data3 = static_cast<WORD>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i) {
        guid.Data4[i] = bytes[8 + i];
    }
    *out = guid;
    return true;
}

// A GUID written in code in its registry form, checked at compile time:
//   constexpr CLSID CLSID_Thing = QvxGuid("{00000000-0000-0000-C000-000000000046}");
// A malformed text does not compile.
consteval GUID QvxGuid(const char (&text)[39]) {
    GUID guid{};
    if (!QvxParseGuid(text, 38, &guid)) {
        throw "QvxGuid: not a GUID of the form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
    }
    return guid;
}

#if !defined(_WIN32)  // Windows: the system headers declare all of this

inline constexpr GUID GUID_NULL = {};
inline constexpr CLSID CLSID_NULL = {};
inline constexpr IID IID_NULL = {};
inline constexpr IID IID_IUnknown = QvxGuid("{00000000-0000-0000-C000-000000000046}");
inline constexpr IID IID_IClassFactory = QvxGuid("{00000001-0000-0000-C000-000000000046}");
inline constexpr IID IID_IDispatch = QvxGuid("{00020400-0000-0000-C000-000000000046}");

// Writes "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper case) and a terminator.
// Returns 39, the characters written including the terminator, or 0 when the
// buffer is null or holds fewer than 39.
QVXWIN_EXTERN_C QVXWIN_API int WINAPI StringFromGUID2(REFGUID guid, LPOLESTR text, int capacity);

// Parses the registry form of a CLSID. A null text gives CLSID_NULL. There is no
// registry of ProgIDs here: any other text gives CO_E_CLASSSTRING and CLSID_NULL.
// E_INVALIDARG for a null result pointer.
QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI CLSIDFromString(LPCOLESTR text, LPCLSID clsid);
// The same for an IID: E_INVALIDARG for text that is not the registry form.
QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI IIDFromString(LPCOLESTR text, LPIID iid);

// ---- Interfaces -------------------------------------------------------------

struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

  protected:
    // Objects go by Release, never by delete through an interface pointer.
    ~IUnknown() = default;
};
typedef IUnknown* LPUNKNOWN;

struct IClassFactory : IUnknown {
    // Creates one object; `outer` non-null asks for aggregation (servers that do
    // not aggregate answer CLASS_E_NOAGGREGATION).
    virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) = 0;

  protected:
    ~IClassFactory() = default;
};
typedef IClassFactory* LPCLASSFACTORY;

// Our engine's interfaces are early-bound: IDispatch is here so that pointers of
// that type (VT_DISPATCH) have their Windows base, not to be called by name.
struct IDispatch : IUnknown {
  protected:
    ~IDispatch() = default;
};
typedef IDispatch* LPDISPATCH;

// The exports an in-process server library provides.
typedef HRESULT(STDAPICALLTYPE* LPFNGETCLASSOBJECT)(REFCLSID, REFIID, LPVOID*);
typedef HRESULT(STDAPICALLTYPE* LPFNCANUNLOADNOW)();

// ---- Initialisation -----------------------------------------------------------

enum COINIT : DWORD {
    COINIT_MULTITHREADED = 0x0,
    COINIT_APARTMENTTHREADED = 0x2,
    COINIT_DISABLE_OLE1DDE = 0x4,
    COINIT_SPEED_OVER_MEMORY = 0x8,
};

// Counts one initialisation of the calling thread: S_OK for the first, S_FALSE
// for each further one (each needs its CoUninitialize). RPC_E_CHANGED_MODE, not
// counted, when the thread is already initialised as multithreaded and an
// apartment is asked for or the other way round. E_INVALIDARG when reserved is
// not null. A thread not initialised itself may still use COM while some thread
// of the process is initialised as multithreaded (the implicit multithreaded
// apartment).
QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI CoInitializeEx(LPVOID reserved, DWORD coInit);
// CoInitializeEx(reserved, COINIT_APARTMENTTHREADED).
QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI CoInitialize(LPVOID reserved);
// Gives back one initialisation of the calling thread; nothing when it has none.
// The last one of the process revokes the class objects still registered and
// frees the server libraries that COM loaded.
QVXWIN_EXTERN_C QVXWIN_API void WINAPI CoUninitialize();

// ---- Class objects ----------------------------------------------------------

enum CLSCTX : DWORD {
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_INPROC_HANDLER = 0x2,
    CLSCTX_LOCAL_SERVER = 0x4,
    CLSCTX_REMOTE_SERVER = 0x10,
    CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
    CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
    CLSCTX_ALL = CLSCTX_SERVER | CLSCTX_INPROC_HANDLER,
};

enum REGCLS : DWORD {
    REGCLS_SINGLEUSE = 0,
    REGCLS_MULTIPLEUSE = 1,
    REGCLS_MULTI_SEPARATE = 2,
    REGCLS_SUSPENDED = 4,
    REGCLS_SURROGATE = 8,
    REGCLS_AGILE = 0x10,
};

// Remote activation is not supported; the parameter exists for the signature.
struct COSERVERINFO;

// Publishes a class object to this process; COM holds one reference until the
// registration is revoked. Registrations of the same class are independent (the
// latest one is found first). REGCLS_SINGLEUSE hides it after one
// CoGetClassObject; REGCLS_MULTIPLEUSE with CLSCTX_LOCAL_SERVER also serves
// CLSCTX_INPROC_SERVER; REGCLS_SUSPENDED hides it until CoResumeClassObjects.
// *cookie receives the non-zero key for CoRevokeClassObject. E_INVALIDARG for a
// null object or cookie, CO_E_NOTINITIALIZED before CoInitialize.
QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI CoRegisterClassObject(REFCLSID clsid, LPUNKNOWN object,
                                                                DWORD clsContext, DWORD flags,
                                                                LPDWORD cookie);
// Ends a registration and releases COM's reference; CO_E_OBJNOTREG for an unknown
// cookie.
QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI CoRevokeClassObject(DWORD cookie);
// Makes the registrations made with REGCLS_SUSPENDED visible.
QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI CoResumeClassObjects();

// The class object of an in-process class, found as described at the top, asked
// for riid. *ppv is null on failure. Results besides the object's own:
// E_INVALIDARG (null ppv), CO_E_NOTINITIALIZED, REGDB_E_CLASSNOTREG (no registered
// object, no registered library, and no default engine that knows the class),
// CO_E_DLLNOTFOUND (a registered library file that is missing), CO_E_ERRORINDLL
// (a library that does not load or lacks DllGetClassObject). serverInfo is
// ignored.
QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI CoGetClassObject(REFCLSID clsid, DWORD clsContext,
                                                           COSERVERINFO* serverInfo, REFIID riid,
                                                           LPVOID* ppv);
// CoGetClassObject for IClassFactory, then CreateInstance(outer, riid, ppv); the
// class object is released before returning.
QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer,
                                                           DWORD clsContext, REFIID riid,
                                                           LPVOID* ppv);
// Frees the server libraries whose DllCanUnloadNow returns S_OK.
QVXWIN_EXTERN_C QVXWIN_API void WINAPI CoFreeUnusedLibraries();

#endif  // !_WIN32

// QvxEarlyBound<Interface>: the base of an object that implements Interface (one derived from
// IUnknown) early-bound only. Where IDispatch has its late-binding methods (Windows) they are
// answered as by an object that offers no type information and no names; elsewhere it is
// Interface itself.
#if defined(_WIN32)
#include <type_traits>

namespace qvx::com_detail {

template <class Interface, bool kDispatch = std::is_base_of_v<IDispatch, Interface>>
struct EarlyBound : Interface {};

template <class Interface>
struct EarlyBound<Interface, true> : Interface {
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (count == nullptr) {
            return E_POINTER;
        }
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info != nullptr) {
            *info = nullptr;
        }
        return DISP_E_BADINDEX;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        return E_NOTIMPL;
    }
};

}  // namespace qvx::com_detail

template <class Interface>
using QvxEarlyBound = qvx::com_detail::EarlyBound<Interface>;
#else
template <class Interface>
using QvxEarlyBound = Interface;
#endif
