// VariantChangeTypeEx with 8-bit text in BSTRs (qvxwin/oleauto.h): the system converts UTF-16.
#include <string>

#include "qvxwin/oleauto.h"

// Here the names are the system's own functions.
#undef VariantChangeType
#undef VariantChangeTypeEx

namespace {

// A wide BSTR of the ANSI bytes of `ansi`; null when out of memory.
BSTR Widened(BSTR ansi) {
    const UINT bytes = SysStringByteLen(ansi);
    if (bytes == 0) {
        return SysAllocStringLen(L"", 0);
    }
    const char* text = reinterpret_cast<const char*>(ansi);
    const int units = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(bytes), nullptr, 0);
    BSTR wide = SysAllocStringLen(nullptr, static_cast<UINT>(units));
    if (wide != nullptr && units > 0) {
        MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(bytes), wide, units);
    }
    return wide;
}

// An ANSI BSTR (made by byte length) of the wide `wide`; null when out of memory.
BSTR Narrowed(BSTR wide) {
    const UINT units = SysStringLen(wide);
    if (units == 0) {
        return SysAllocStringByteLen("", 0);
    }
    const int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide,
                                          static_cast<int>(units), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) {
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, static_cast<int>(units),
                            text.data(), bytes, nullptr, nullptr);
    }
    return SysAllocStringByteLen(text.data(), static_cast<UINT>(text.size()));
}

}  // namespace

HRESULT WINAPI QvxVariantChangeTypeEx(VARIANTARG* dest, const VARIANTARG* src, LCID lcid,
                                      USHORT flags, VARTYPE type) {
    if (dest == nullptr || src == nullptr) {
        return E_INVALIDARG;
    }
    VARIANT source;
    VariantInit(&source);
    HRESULT hr = ::VariantCopyInd(&source, const_cast<VARIANTARG*>(src));
    if (FAILED(hr)) {
        return hr;
    }
    const bool fromText = source.vt == VT_BSTR;
    const bool toText = type == VT_BSTR;
    if (fromText && toText) {
        VariantClear(dest);  // a copy of itself when dest is src: source holds it already
        *dest = source;
        return S_OK;
    }
    if (fromText) {
        BSTR wide = Widened(source.bstrVal);
        VariantClear(&source);
        if (wide == nullptr) {
            return E_OUTOFMEMORY;
        }
        source.vt = VT_BSTR;
        source.bstrVal = wide;
    }
    VARIANT result;
    VariantInit(&result);
    hr = ::VariantChangeTypeEx(&result, &source, lcid, flags, type);
    VariantClear(&source);
    if (FAILED(hr)) {
        return hr;  // dest unchanged, as the system leaves it on failure
    }
    if (toText && result.vt == VT_BSTR) {
        BSTR narrow = Narrowed(result.bstrVal);
        VariantClear(&result);
        if (narrow == nullptr) {
            return E_OUTOFMEMORY;
        }
        result.vt = VT_BSTR;
        result.bstrVal = narrow;
    }
    VariantClear(dest);
    *dest = result;
    return S_OK;
}
