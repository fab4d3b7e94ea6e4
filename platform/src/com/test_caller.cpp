// A module for the COM tests that asks COM for class objects itself, so that a
// copy of it in another folder is "the calling module" whose folder holds the
// default engine.
#include "qvxwin/com.h"

#define TEST_CALLER_EXPORT QVXWIN_EXTERN_C __attribute__((visibility("default")))

TEST_CALLER_EXPORT HRESULT WINAPI QvxTestCallerGetClassObject(REFCLSID clsid, REFIID riid,
                                                              void** ppv) {
    return CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, riid, ppv);
}

TEST_CALLER_EXPORT HRESULT WINAPI QvxTestCallerCreateInstance(REFCLSID clsid, REFIID riid,
                                                              void** ppv) {
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, riid, ppv);
}
