// Text forms of GUIDs.
#include <cstddef>

#include "qvxwin/com.h"

namespace {

// The registry form is 38 characters; a longer text cannot be one, so counting
// stops there rather than running on through a long string.
size_t BoundedLength(LPCOLESTR text) {
    size_t length = 0;
    while (length < 39 && text[length] != 0) {
        ++length;
    }
    return length;
}

}  // namespace

QVXWIN_EXTERN_C QVXWIN_API int WINAPI StringFromGUID2(REFGUID guid, LPOLESTR text, int capacity) {
    constexpr int kLength = 38;
    if (text == nullptr || capacity < kLength + 1) {
        return 0;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    BYTE bytes[16] = {
        static_cast<BYTE>(guid.Data1 >> 24), static_cast<BYTE>(guid.Data1 >> 16),
        static_cast<BYTE>(guid.Data1 >> 8),  static_cast<BYTE>(guid.Data1),
        static_cast<BYTE>(guid.Data2 >> 8),  static_cast<BYTE>(guid.Data2),
        static_cast<BYTE>(guid.Data3 >> 8),  static_cast<BYTE>(guid.Data3),
    };
    for (int i = 0; i < 8; ++i) {
        bytes[8 + i] = guid.Data4[i];
    }
    int at = 0;
    text[at++] = u'{';
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text[at++] = u'-';
        }
        text[at++] = static_cast<OLECHAR>(kHex[bytes[i] >> 4]);
        text[at++] = static_cast<OLECHAR>(kHex[bytes[i] & 0xF]);
    }
    text[at++] = u'}';
    text[at++] = 0;
    return at;
}

QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI CLSIDFromString(LPCOLESTR text, LPCLSID clsid) {
    if (clsid == nullptr) {
        return E_INVALIDARG;
    }
    *clsid = CLSID_NULL;
    if (text == nullptr) {
        return S_OK;
    }
    return QvxParseGuid(text, BoundedLength(text), clsid) ? S_OK : CO_E_CLASSSTRING;
}

QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI IIDFromString(LPCOLESTR text, LPIID iid) {
    if (iid == nullptr) {
        return E_INVALIDARG;
    }
    *iid = IID_NULL;
    if (text == nullptr) {
        return S_OK;
    }
    return QvxParseGuid(text, BoundedLength(text), iid) ? S_OK : E_INVALIDARG;
}
