// The in-process server: DllGetClassObject hands out the class factory of CLSID_DBEngine,
// which makes one DBEngine per CreateInstance; DllCanUnloadNow allows unloading once no
// engine object, factory reference or server lock is left. These two are, with the test
// support, all the library exports.
#include <atomic>

#include "objects/com_object.h"
#include "objects/engine_exports.h"
#include "objects/objects.h"
#include "objects/unload.h"
#include "qvxwin/qvxext.h"
#if QVX_ENGINE_TESTING
#include "memory/memory_backend.h"
#include "objects/fault_injection.h"
#endif

namespace qvx::dao {
namespace {

// Counted apart from LiveObjects, so a client that holds just the factory keeps the server loaded
// without being counted as a live object.
std::atomic<long> factoryReferences{0};

// One factory for the process; its references keep the server loaded, not an object alive.
class DBEngineFactory final : public IClassFactory {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        // Cleared before RunCall, so a refused call leaves the caller a null pointer. The null
        // test comes again inside, so that E_POINTER also goes back through RunCall.
        if (ppv != nullptr) {
            *ppv = nullptr;
        }
        return RunCall(nullptr, Call::ClassFactory_QueryInterface, [&] {
            if (ppv == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            if (riid != IID_IUnknown && riid != IID_IClassFactory) {
                return Status::Hresult(E_NOINTERFACE);
            }
            // This reference belongs to the caller, who gives it back with Release.
            AddRef();
            *ppv = static_cast<IClassFactory*>(this);
            return Status::Ok();
        });
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++factoryReferences; }
    // Reaching zero destroys nothing, because the factory is a static object. It only meets one of
    // the conditions of DllCanUnloadNow, and the factory can be handed out again afterwards.
    ULONG STDMETHODCALLTYPE Release() override { return --factoryReferences; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (ppv != nullptr) {
            *ppv = nullptr;
        }
        return RunCall(nullptr, Call::ClassFactory_CreateInstance, [&] {
            if (ppv == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            if (outer != nullptr) {
                return Status::Hresult(CLASS_E_NOAGGREGATION);
            }
            // QueryInterface adds the caller's reference and Release then drops the one from
            // creation. If riid is refused, that Release is the last one and the engine goes at
            // once, so the failing path needs no cleanup of its own.
            DBEngine* engine = NewDBEngine();
            const HRESULT hr = engine->QueryInterface(riid, ppv);
            engine->Release();
            return SUCCEEDED(hr) ? Status::Ok() : Status::Hresult(hr);
        });
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        return RunCall(nullptr, Call::ClassFactory_LockServer, [&] {
            // A lock outlives the factory reference it was taken through: a client may release the
            // factory, fetch it again later and unlock then.
            if (lock) {
                LiveObjects::Lock();
            } else {
                LiveObjects::Unlock();
            }
            return Status::Ok();
        });
    }
};

DBEngineFactory factory;

}  // namespace
}  // namespace qvx::dao

QVX_ENGINE_EXPORT HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* ppv) {
    using namespace qvx;
    using namespace qvx::dao;
    if (ppv != nullptr) {
        *ppv = nullptr;
    }
    return RunCall(nullptr, Call::Server_DllGetClassObject, [&] {
        if (ppv == nullptr) {
            return Status::Hresult(E_INVALIDARG);
        }
        if (clsid != CLSID_DBEngine) {
            return Status::Hresult(CLASS_E_CLASSNOTAVAILABLE);
        }
        // The factory takes the caller's reference itself; an unknown riid comes back as
        // E_NOINTERFACE and adds none.
        const HRESULT hr = factory.QueryInterface(riid, ppv);
        return SUCCEEDED(hr) ? Status::Ok() : Status::Hresult(hr);
    });
}

QVX_ENGINE_EXPORT HRESULT WINAPI DllCanUnloadNow() {
    using namespace qvx;
    using namespace qvx::dao;
    // The lock count passes at zero or below, while the other two counts must be exactly zero.
    return LiveObjects::Count() == 0 && LiveObjects::Locks() <= 0 && factoryReferences == 0
               ? S_OK
               : S_FALSE;
}

namespace {

HMODULE EngineModule() {
    static const char anchor = 0;
    return QvxModuleFromAddress(&anchor);
}

}  // namespace

// Per user only: an engine that another product registered for the whole machine stays the
// one every other user gets.
QVX_ENGINE_EXPORT HRESULT WINAPI DllRegisterServer() {
    return QvxRegisterInprocServer(EngineModule(), CLSID_DBEngine, "DAO.DBEngine");
}

QVX_ENGINE_EXPORT HRESULT WINAPI DllUnregisterServer() {
    return QvxUnregisterInprocServer(EngineModule(), CLSID_DBEngine);
}

namespace qvx::dao {

void FreeProcessStateIfUnused() {
    // The backends are process state shared by the engines, so they may go only when no client can
    // still call in; otherwise this does nothing.
    if (DllCanUnloadNow() != S_OK) {
        return;
    }
    FreeBackends();
#if QVX_ENGINE_TESTING
    FaultInjector::FreeInstance();
    memory::MemoryStore::FreeInstance();
#endif
}

}  // namespace qvx::dao
