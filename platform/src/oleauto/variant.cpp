#include <cstring>

#include "bstr_internal.h"
#include "interface_slots.h"
#include "variant_internal.h"

namespace qvxwin::oleauto {

bool IsValidVariantType(VARTYPE vt) noexcept {
    if ((vt & (VT_VECTOR | VT_RESERVED)) != 0) {
        return false;
    }
    const bool indirect = (vt & (VT_ARRAY | VT_BYREF)) != 0;
    switch (vt & VT_TYPEMASK) {
        case VT_EMPTY:
        case VT_NULL:
            return !indirect;
        case VT_VARIANT:
            // A VARIANT holds another only through a pointer or an array.
            return indirect;
        case VT_I2:
        case VT_I4:
        case VT_R4:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
        case VT_BSTR:
        case VT_DISPATCH:
        case VT_ERROR:
        case VT_BOOL:
        case VT_UNKNOWN:
        case VT_DECIMAL:
        case VT_I1:
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_I8:
        case VT_UI8:
        case VT_INT:
        case VT_UINT:
            return true;
        default:
            return false;
    }
}

size_t ValueSize(VARTYPE vt) noexcept {
    switch (vt) {
        case VT_I1:
        case VT_UI1:
            return 1;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            return 2;
        case VT_I4:
        case VT_UI4:
        case VT_R4:
        case VT_INT:
        case VT_UINT:
        case VT_ERROR:
            return 4;
        case VT_R8:
        case VT_CY:
        case VT_DATE:
        case VT_I8:
        case VT_UI8:
            return 8;
        case VT_BSTR:
        case VT_UNKNOWN:
        case VT_DISPATCH:
            return sizeof(void*);
        case VT_VARIANT:
        case VT_DECIMAL:
            return sizeof(VARIANT);
        default:
            return 0;
    }
}

HRESULT DuplicateVariant(const VARIANT& source, VARIANT* target) noexcept {
    if (!IsValidVariantType(source.vt)) {
        VariantInit(target);
        return DISP_E_BADVARTYPE;
    }
    *target = source;
    if ((source.vt & VT_BYREF) != 0) {
        return S_OK;
    }
    if ((source.vt & VT_ARRAY) != 0) {
        SAFEARRAY* copy = nullptr;
        const HRESULT hr = SafeArrayCopy(source.parray, &copy);
        if (FAILED(hr)) {
            VariantInit(target);
            return hr;
        }
        target->parray = copy;
        return S_OK;
    }
    switch (source.vt) {
        case VT_BSTR: {
            bool ok = false;
            target->bstrVal = CopyByteString(source.bstrVal, &ok);
            if (!ok) {
                VariantInit(target);
                return E_OUTOFMEMORY;
            }
            return S_OK;
        }
        case VT_UNKNOWN:
        case VT_DISPATCH:
            AddRefInterface(source.punkVal);
            return S_OK;
        default:
            return S_OK;
    }
}

HRESULT DereferenceVariant(const VARIANT& source, VARIANT* target) noexcept {
    VariantInit(target);
    const auto base = static_cast<VARTYPE>(source.vt & ~VT_BYREF);
    if (source.byref == nullptr) {
        return E_INVALIDARG;
    }
    if (base == VT_VARIANT) {
        const VARIANT& inner = *source.pvarVal;
        if (inner.vt == (VT_BYREF | VT_VARIANT)) {
            return E_INVALIDARG;
        }
        if ((inner.vt & VT_BYREF) != 0) {
            return DereferenceVariant(inner, target);
        }
        return DuplicateVariant(inner, target);
    }
    VARIANT value;
    std::memset(&value, 0, sizeof(value));
    value.vt = base;
    if ((base & VT_ARRAY) != 0) {
        value.parray = *source.pparray;
    } else if (base == VT_DECIMAL) {
        value.decVal = *source.pdecVal;
        value.vt = VT_DECIMAL;
    } else {
        std::memcpy(&value.llVal, source.byref, ValueSize(base));
    }
    // `value` borrows what the pointer refers to; the duplicate owns its own copy.
    return DuplicateVariant(value, target);
}

HRESULT ReplaceVariant(VARIANT* target, VARIANT* value) noexcept {
    const HRESULT hr = VariantClear(target);
    if (FAILED(hr)) {
        (void)VariantClear(value);
        return hr;
    }
    *target = *value;
    return S_OK;
}

}  // namespace qvxwin::oleauto

using namespace qvxwin::oleauto;

QVXWIN_EXTERN_C QVXWIN_API void WINAPI VariantInit(VARIANTARG* pvarg) {
    if (pvarg != nullptr) {
        pvarg->vt = VT_EMPTY;
    }
}

// The types whose VARIANTs own nothing, as bits below 32: a host clears one after every value
// it reads, so these need no further look.
constexpr uint32_t kPlainTypes =
    (1u << VT_EMPTY) | (1u << VT_NULL) | (1u << VT_I2) | (1u << VT_I4) | (1u << VT_R4) |
    (1u << VT_R8) | (1u << VT_CY) | (1u << VT_DATE) | (1u << VT_ERROR) | (1u << VT_BOOL) |
    (1u << VT_DECIMAL) | (1u << VT_I1) | (1u << VT_UI1) | (1u << VT_UI2) | (1u << VT_UI4) |
    (1u << VT_I8) | (1u << VT_UI8) | (1u << VT_INT) | (1u << VT_UINT);

QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI VariantClear(VARIANTARG* pvarg) {
    if (pvarg == nullptr) {
        return E_INVALIDARG;
    }
    if (pvarg->vt < 32 && ((kPlainTypes >> pvarg->vt) & 1) != 0) {
        pvarg->vt = VT_EMPTY;
        return S_OK;
    }
    // A text is what a reader clears most after the numbers: no type check for it either.
    if (pvarg->vt == VT_BSTR) {
        SysFreeString(pvarg->bstrVal);
        pvarg->vt = VT_EMPTY;
        return S_OK;
    }
    if (!IsValidVariantType(pvarg->vt)) {
        return DISP_E_BADVARTYPE;
    }
    if ((pvarg->vt & VT_BYREF) == 0) {
        if ((pvarg->vt & VT_ARRAY) != 0) {
            const HRESULT hr = SafeArrayDestroy(pvarg->parray);
            if (FAILED(hr)) {
                return hr;
            }
        } else if (pvarg->vt == VT_BSTR) {
            SysFreeString(pvarg->bstrVal);
        } else if (pvarg->vt == VT_UNKNOWN || pvarg->vt == VT_DISPATCH) {
            // Empty first: a Release that reaches this VARIANT again finds nothing to free.
            void* object = pvarg->punkVal;
            pvarg->vt = VT_EMPTY;
            ReleaseInterface(object);
        }
    }
    pvarg->vt = VT_EMPTY;
    return S_OK;
}

QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI VariantCopy(VARIANTARG* pvargDest,
                                                      const VARIANTARG* pvargSrc) {
    if (pvargDest == nullptr || pvargSrc == nullptr) {
        return E_INVALIDARG;
    }
    if (!IsValidVariantType(pvargSrc->vt)) {
        return DISP_E_BADVARTYPE;
    }
    if (pvargDest == pvargSrc) {
        return S_OK;
    }
    // Copy before clearing: the source may live inside what the destination owns.
    VARIANT copy;
    const HRESULT hr = DuplicateVariant(*pvargSrc, &copy);
    if (FAILED(hr)) {
        return hr;
    }
    return ReplaceVariant(pvargDest, &copy);
}

QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI VariantCopyInd(VARIANT* pvarDest,
                                                         const VARIANTARG* pvargSrc) {
    if (pvarDest == nullptr || pvargSrc == nullptr) {
        return E_INVALIDARG;
    }
    if (!IsValidVariantType(pvargSrc->vt)) {
        return DISP_E_BADVARTYPE;
    }
    if ((pvargSrc->vt & VT_BYREF) == 0) {
        return VariantCopy(pvarDest, pvargSrc);
    }
    VARIANT value;
    const HRESULT hr = DereferenceVariant(*pvargSrc, &value);
    if (FAILED(hr)) {
        return hr;
    }
    return ReplaceVariant(pvarDest, &value);
}
