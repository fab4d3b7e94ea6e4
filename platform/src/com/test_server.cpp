// A tiny in-process server for the COM tests: a class factory for counter
// objects that count their references, and the live-object count the tests
// check to see that every reference was given back.
#include <atomic>
#include <new>

#include "test_server.h"

#define TEST_SERVER_EXPORT QVXWIN_EXTERN_C __attribute__((visibility("default")))

namespace {

std::atomic<LONG> liveObjects{0};
std::atomic<LONG> serverLocks{0};

// The reference counting and lifetime that both classes share.
template <class Interface>
class Counted : public Interface {
  public:
    Counted() { ++liveObjects; }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;

    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references_); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG left = --references_;
        if (left == 0) {
            delete this;
        }
        return static_cast<ULONG>(left);
    }

  protected:
    virtual ~Counted() { --liveObjects; }

    HRESULT Answer(REFIID riid, REFIID own, void** ppv) {
        if (ppv == nullptr) {
            return E_POINTER;
        }
        if (riid == IID_IUnknown || riid == own) {
            *ppv = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }

  private:
    std::atomic<LONG> references_{1};
};

class Counter final : public Counted<IQvxTestCounter> {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        return Answer(riid, IID_IQvxTestCounter, ppv);
    }
    LONG STDMETHODCALLTYPE Increment() override { return ++value_; }

  private:
    LONG value_ = 0;
};

class Factory final : public Counted<IClassFactory> {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        return Answer(riid, IID_IClassFactory, ppv);
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (ppv == nullptr) {
            return E_POINTER;
        }
        *ppv = nullptr;
        if (outer != nullptr) {
            return CLASS_E_NOAGGREGATION;
        }
        auto* counter = new (std::nothrow) Counter;
        if (counter == nullptr) {
            return E_OUTOFMEMORY;
        }
        HRESULT hr = counter->QueryInterface(riid, ppv);
        counter->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        serverLocks += lock ? 1 : -1;
        return S_OK;
    }
};

}  // namespace

TEST_SERVER_EXPORT HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    *ppv = nullptr;
    if (clsid != CLSID_QvxTestCounter) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    auto* factory = new (std::nothrow) Factory;
    if (factory == nullptr) {
        return E_OUTOFMEMORY;
    }
    HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
}

TEST_SERVER_EXPORT HRESULT WINAPI DllCanUnloadNow() {
    return liveObjects == 0 && serverLocks == 0 ? S_OK : S_FALSE;
}

TEST_SERVER_EXPORT LONG WINAPI QvxTestServerLiveObjects() {
    return liveObjects;
}

TEST_SERVER_EXPORT LONG WINAPI QvxTestServerLocks() {
    return serverLocks;
}
