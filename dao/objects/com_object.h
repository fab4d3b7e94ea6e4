// The reference counting, interface answering and live-object accounting that every engine
// object shares. Derived is the final class; Interface one of include/qvx/dao.h's. An object
// answers IUnknown, IDispatch and its own interface, and goes when its count reaches zero.
//
// NewObject<T>(...) makes one with a count of 1, owned by the caller.
#pragma once

#include <memory>
#include <utility>

#include "objects/engine_context.h"
#include "objects/live_objects.h"
#include "qvx/dao.h"

namespace qvx::dao {

template <class Derived, class Interface, const IID& kIid, Call kQueryInterface>
class ComObject : public QvxEarlyBound<Interface> {
  public:
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (ppv != nullptr) {
            *ppv = nullptr;
        }
        return RunCall(context_.get(), kQueryInterface, [&] {
            if (ppv == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            if (riid != kIid && riid != IID_IUnknown && riid != IID_IDispatch) {
                return Status::Hresult(E_NOINTERFACE);
            }
            this->AddRef();
            *ppv = static_cast<Interface*>(this);
            return Status::Ok();
        });
    }
    // Plain counts: an engine's objects are used by one thread at a time, as DAO's are, and a
    // host asks for a field several times a value, where a locked count costs a third of a read.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) {
            delete static_cast<Derived*>(this);
        }
        return left;
    }

  protected:
    explicit ComObject(std::shared_ptr<EngineContext> context) : context_(std::move(context)) {
        LiveObjects::Created();
    }
    ~ComObject() { LiveObjects::Destroyed(); }

    template <class Body>
    HRESULT Run(Call call, Body&& body) noexcept {
        return RunCall(context_.get(), call, std::forward<Body>(body));
    }

    std::shared_ptr<EngineContext> context_;

  private:
    ULONG references_ = 1;
};

template <class T, class... Args>
T* NewObject(Args&&... args) {
    return new T(std::forward<Args>(args)...);
}

// Out-parameters are cleared first, so that a failed call leaves nothing to release.
template <class T>
void ClearOut(T** out) {
    if (out != nullptr) {
        *out = nullptr;
    }
}
inline void ClearOut(short* out) {
    if (out != nullptr) {
        *out = 0;
    }
}
inline void ClearOut(long* out) {
    if (out != nullptr) {
        *out = 0;
    }
}
inline void ClearOut(VARIANT* out) {
    if (out != nullptr) {
        out->vt = VT_EMPTY;  // VariantInit's whole work, without a call into the platform
    }
}

}  // namespace qvx::dao
