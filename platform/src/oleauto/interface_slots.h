// Calls into COM objects without their C++ declarations: the first three vtable slots in COM
// order (QueryInterface, AddRef, Release), stdcall, the object as the first argument. Every COM
// interface, IDispatch included, starts with these, so this area does not depend on the header
// that declares the interfaces.
#pragma once

#include <cstdint>

#include "qvxwin/oleauto.h"

namespace qvxwin::oleauto {

struct InterfaceId {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

// {00000000-0000-0000-C000-000000000046}
inline constexpr InterfaceId kIidUnknown{
    0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// {00020400-0000-0000-C000-000000000046}
inline constexpr InterfaceId kIidDispatch{
    0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
struct UnknownSlots {
    HRESULT(STDMETHODCALLTYPE* queryInterface)(void* self, const InterfaceId* iid, void** out);
    ULONG(STDMETHODCALLTYPE* addRef)(void* self);
    ULONG(STDMETHODCALLTYPE* release)(void* self);
};

inline const UnknownSlots& SlotsOf(void* object) noexcept {
    return **static_cast<const UnknownSlots* const*>(object);
}

inline void AddRefInterface(void* object) noexcept {
    if (object != nullptr) {
        SlotsOf(object).addRef(object);
    }
}

inline void ReleaseInterface(void* object) noexcept {
    if (object != nullptr) {
        SlotsOf(object).release(object);
    }
}

inline HRESULT QueryInterfaceOf(void* object, const InterfaceId& iid, void** out) noexcept {
    *out = nullptr;
    return SlotsOf(object).queryInterface(object, &iid, out);
}

}  // namespace qvxwin::oleauto
