// A library for the COM tests that loads but is no server: it lacks
// DllGetClassObject.
#include "qvxwin/base.h"

QVXWIN_EXTERN_C __attribute__((visibility("default"))) HRESULT WINAPI DllCanUnloadNow() {
    return S_OK;
}
