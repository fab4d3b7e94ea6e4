// ComPtr<T>: the owner of one COM reference.
//
// It releases the reference it holds exactly once: when it is destroyed, reset,
// assigned or reused as an out-parameter. Copying is not allowed (a second
// reference is taken explicitly, with Share); moving hands the reference over.
//
//   ComPtr<IClassFactory> factory;
//   HRESULT hr = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr,
//                                 IID_IClassFactory, factory.PutVoid());
//
// Not thread-safe as an object; the reference counts it drives are the object's.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "qvxwin/com.h"

template <class T>
class ComPtr {
  public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : p_(other.Detach()) {}
    template <class U>
    requires std::is_convertible_v<U*, T*> ComPtr(ComPtr<U>&& other)
    noexcept : p_(other.Detach()) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            Attach(other.Detach());
        }
        return *this;
    }
    ComPtr& operator=(std::nullptr_t) noexcept {
        Reset();
        return *this;
    }
    ~ComPtr() { Reset(); }

    // Takes over a reference the caller owns (as a COM call's result is owned).
    [[nodiscard]] static ComPtr Adopt(T* p) noexcept {
        ComPtr owner;
        owner.p_ = p;
        return owner;
    }
    // Takes a reference of its own to an object the caller goes on owning.
    [[nodiscard]] static ComPtr Share(T* p) noexcept {
        if (p != nullptr) {
            p->AddRef();
        }
        return Adopt(p);
    }

    // Releases the held reference and takes over p's.
    void Attach(T* p) noexcept {
        T* old = std::exchange(p_, p);
        if (old != nullptr) {
            old->Release();
        }
    }
    // Gives the reference to the caller, who must release it.
    [[nodiscard]] T* Detach() noexcept { return std::exchange(p_, nullptr); }
    void Reset() noexcept { Attach(nullptr); }

    T* Get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

    // For an out-parameter: releases the held reference and returns the place
    // the callee stores its new one in.
    [[nodiscard]] T** Put() noexcept {
        Reset();
        return &p_;
    }
    // Put() for the void** of QueryInterface, CoGetClassObject and CreateInstance.
    [[nodiscard]] void** PutVoid() noexcept { return reinterpret_cast<void**>(Put()); }

    // QueryInterface of the held object into another owner; E_POINTER when empty.
    template <class U>
    HRESULT QueryInto(REFIID iid, ComPtr<U>* out) const noexcept {
        if (out == nullptr) {
            return E_POINTER;
        }
        if (p_ == nullptr) {
            out->Reset();
            return E_POINTER;
        }
        // Through a local, so that querying an owner into itself releases the old
        // reference only after the new one is taken.
        void* raw = nullptr;
        HRESULT hr = p_->QueryInterface(iid, &raw);
        out->Attach(SUCCEEDED(hr) ? static_cast<U*>(raw) : nullptr);
        return hr;
    }

  private:
    T* p_ = nullptr;
};
