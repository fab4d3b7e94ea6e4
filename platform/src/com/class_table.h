// The class objects registered with CoRegisterClassObject: process-wide.
#pragma once

#include <mutex>
#include <vector>

#include "qvxwin/com.h"
#include "qvxwin/comptr.h"

namespace qvx::com {

class ClassTable {
  public:
    // Holds one reference to object until the registration ends; *cookie gets
    // the non-zero key.
    HRESULT Register(REFCLSID clsid, IUnknown* object, DWORD clsContext, DWORD flags,
                     DWORD* cookie);
    // Ends the registration and releases its reference; CO_E_OBJNOTREG when the
    // cookie names none.
    HRESULT Revoke(DWORD cookie);
    // Makes the suspended registrations visible.
    void Resume();
    // A new reference to the latest visible object registered for the class in
    // one of the contexts, or null. A single-use registration is hidden after it.
    ComPtr<IUnknown> Find(REFCLSID clsid, DWORD clsContext);
    // Ends every registration (the process's last CoUninitialize).
    void RevokeAll();

  private:
    struct Registration {
        DWORD cookie = 0;
        CLSID clsid{};
        IUnknown* object = nullptr;  // the registration's own reference
        DWORD clsContext = 0;        // as served, with the contexts REGCLS implies
        bool singleUse = false;
        bool suspended = false;
        bool used = false;
    };

    DWORD NextCookie();  // with mutex_ held

    std::mutex mutex_;
    std::vector<Registration> registrations_;  // in order of registration
    DWORD lastCookie_ = 0;
};

ClassTable& Classes();

}  // namespace qvx::com
