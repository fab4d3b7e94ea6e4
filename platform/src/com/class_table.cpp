// CoRegisterClassObject, CoRevokeClassObject, CoResumeClassObjects.
#include "class_table.h"

#include <algorithm>
#include <new>

#include "apartment.h"

namespace qvx::com {

DWORD ClassTable::NextCookie() {
    // Skips 0, which callers keep for "not registered", and any cookie still in
    // use after the counter wraps.
    for (;;) {
        DWORD cookie = ++lastCookie_;
        if (cookie == 0) {
            continue;
        }
        bool taken = std::any_of(registrations_.begin(), registrations_.end(),
                                 [cookie](const Registration& r) { return r.cookie == cookie; });
        if (!taken) {
            return cookie;
        }
    }
}

HRESULT ClassTable::Register(REFCLSID clsid, IUnknown* object, DWORD clsContext, DWORD flags,
                             DWORD* cookie) {
    Registration registration;
    registration.clsid = clsid;
    registration.object = object;
    registration.clsContext = clsContext;
    // A multiple-use local server is also an in-process one.
    if ((flags & REGCLS_MULTIPLEUSE) != 0 && (clsContext & CLSCTX_LOCAL_SERVER) != 0) {
        registration.clsContext |= CLSCTX_INPROC_SERVER;
    }
    registration.singleUse = (flags & (REGCLS_MULTIPLEUSE | REGCLS_MULTI_SEPARATE)) == 0;
    registration.suspended = (flags & REGCLS_SUSPENDED) != 0;
    {
        std::lock_guard lock(mutex_);
        registration.cookie = NextCookie();
        registrations_.push_back(registration);
    }
    object->AddRef();
    *cookie = registration.cookie;
    return S_OK;
}

HRESULT ClassTable::Revoke(DWORD cookie) {
    IUnknown* object = nullptr;
    {
        std::lock_guard lock(mutex_);
        auto found = std::find_if(registrations_.begin(), registrations_.end(),
                                  [cookie](const Registration& r) { return r.cookie == cookie; });
        if (found == registrations_.end()) {
            return CO_E_OBJNOTREG;
        }
        object = found->object;
        registrations_.erase(found);
    }
    // Outside the lock: the object's last Release may call back into COM.
    object->Release();
    return S_OK;
}

void ClassTable::Resume() {
    std::lock_guard lock(mutex_);
    for (Registration& registration : registrations_) {
        registration.suspended = false;
    }
}

ComPtr<IUnknown> ClassTable::Find(REFCLSID clsid, DWORD clsContext) {
    std::lock_guard lock(mutex_);
    for (auto it = registrations_.rbegin(); it != registrations_.rend(); ++it) {
        if (it->clsid != clsid || (it->clsContext & clsContext) == 0 || it->suspended ||
            (it->singleUse && it->used)) {
            continue;
        }
        it->used = true;
        return ComPtr<IUnknown>::Share(it->object);
    }
    return nullptr;
}

void ClassTable::RevokeAll() {
    std::vector<Registration> ended;
    {
        std::lock_guard lock(mutex_);
        ended.swap(registrations_);
    }
    for (Registration& registration : ended) {
        registration.object->Release();
    }
}

ClassTable& Classes() {
    // Never destroyed: registrations may be revoked from other modules' destructors.
    static auto* table = new ClassTable;
    return *table;
}

}  // namespace qvx::com

QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI CoRegisterClassObject(REFCLSID clsid, LPUNKNOWN object,
                                                                DWORD clsContext, DWORD flags,
                                                                LPDWORD cookie) {
    if (cookie != nullptr) {
        *cookie = 0;
    }
    if (object == nullptr || cookie == nullptr) {
        return E_INVALIDARG;
    }
    if (!qvx::com::IsComUsable()) {
        return CO_E_NOTINITIALIZED;
    }
    try {
        return qvx::com::Classes().Register(clsid, object, clsContext, flags, cookie);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI CoRevokeClassObject(DWORD cookie) {
    if (!qvx::com::IsComUsable()) {
        return CO_E_NOTINITIALIZED;
    }
    return qvx::com::Classes().Revoke(cookie);
}

QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI CoResumeClassObjects() {
    if (!qvx::com::IsComUsable()) {
        return CO_E_NOTINITIALIZED;
    }
    qvx::com::Classes().Resume();
    return S_OK;
}
