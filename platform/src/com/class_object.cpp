// CoGetClassObject and CoCreateInstance for in-process servers: a registered
// class object, else the registered server library, else the engine library
// beside the calling module.
#include <new>
#include <optional>
#include <string>

#include "apartment.h"
#include "class_table.h"
#include "qvxwin/com.h"
#include "qvxwin/comptr.h"
#include "qvxwin/modules.h"
#include "qvxwin/qvxext.h"
#include "server_libraries.h"
#include "server_registry.h"

namespace qvx::com {

namespace {

constexpr char kDefaultServer[] = "libqvxengine.so";

std::string ModuleFolder(HMODULE module) {
    std::string path(MAX_PATH, '\0');
    for (;;) {
        DWORD length = GetModuleFileNameA(module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The default server library: the engine in the calling module's folder.
std::string DefaultServerPath(const void* callerAddress) {
    HMODULE caller = QvxModuleFromAddress(callerAddress);
    if (caller == nullptr) {
        return {};
    }
    std::string folder = ModuleFolder(caller);
    return folder.empty() ? std::string() : folder + kDefaultServer;
}

HRESULT FromServerLibrary(const std::string& path, bool registered, REFCLSID clsid, REFIID riid,
                          void** ppv) {
    LPFNGETCLASSOBJECT getClassObject = nullptr;
    switch (Servers().Load(path, &getClassObject)) {
        case ServerLoad::kLoaded:
            break;
        case ServerLoad::kMissing:
            // Without an engine beside the caller, the class is simply unknown.
            return registered ? CO_E_DLLNOTFOUND : REGDB_E_CLASSNOTREG;
        case ServerLoad::kNotLoadable:
        case ServerLoad::kNoEntryPoint:
            return CO_E_ERRORINDLL;
    }
    HRESULT hr = getClassObject(clsid, riid, ppv);
    if (FAILED(hr)) {
        *ppv = nullptr;
        // The default library answers for its own classes only; for any other
        // the class is not registered anywhere.
        if (!registered && hr == CLASS_E_CLASSNOTAVAILABLE) {
            return REGDB_E_CLASSNOTREG;
        }
    }
    return hr;
}

HRESULT GetClassObjectFor(REFCLSID clsid, DWORD clsContext, REFIID riid, void** ppv,
                          const void* callerAddress) {
    if (ppv == nullptr) {
        return E_INVALIDARG;
    }
    *ppv = nullptr;
    if (!IsComUsable()) {
        return CO_E_NOTINITIALIZED;
    }
    try {
        if (ComPtr<IUnknown> registered = Classes().Find(clsid, clsContext)) {
            return registered->QueryInterface(riid, ppv);
        }
        if ((clsContext & CLSCTX_INPROC_SERVER) == 0) {
            return REGDB_E_CLASSNOTREG;
        }
        if (std::optional<std::string> path = RegisteredServerPath(clsid)) {
            return FromServerLibrary(*path, true, clsid, riid, ppv);
        }
        std::string fallback = DefaultServerPath(callerAddress);
        if (fallback.empty()) {
            return REGDB_E_CLASSNOTREG;
        }
        return FromServerLibrary(fallback, false, clsid, riid, ppv);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace

}  // namespace qvx::com

// The return address names the calling module, whose folder holds the default
// engine; noinline keeps it that of the real caller.
QVXWIN_EXTERN_C QVXWIN_API __attribute__((noinline)) HRESULT WINAPI
CoGetClassObject(REFCLSID clsid, DWORD clsContext, COSERVERINFO*, REFIID riid, LPVOID* ppv) {
    return qvx::com::GetClassObjectFor(clsid, clsContext, riid, ppv, __builtin_return_address(0));
}

QVXWIN_EXTERN_C QVXWIN_API __attribute__((noinline)) HRESULT WINAPI
CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD clsContext, REFIID riid, LPVOID* ppv) {
    if (ppv == nullptr) {
        return E_INVALIDARG;
    }
    *ppv = nullptr;
    ComPtr<IClassFactory> factory;
    HRESULT hr = qvx::com::GetClassObjectFor(clsid, clsContext, IID_IClassFactory,
                                             factory.PutVoid(), __builtin_return_address(0));
    if (FAILED(hr)) {
        return hr;
    }
    if (!factory) {
        return E_NOINTERFACE;
    }
    return factory->CreateInstance(outer, riid, ppv);
}

QVXWIN_EXTERN_C QVXWIN_API void WINAPI CoFreeUnusedLibraries() {
    try {
        qvx::com::Servers().FreeUnused();
    } catch (const std::bad_alloc&) {
        // Nothing freed this time; the libraries stay loaded as they were.
    }
}
