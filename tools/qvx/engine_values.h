// Small owners and argument makers for the engine calls qvx makes itself (qvx tables, through
// GetDAODBEngine and the DAO interfaces).
#pragma once

#include <string>
#include <string_view>

#include "qvx/dao.h"

namespace qvx::host {

// A BSTR owned for its scope (8-bit text made by byte length, as the engine takes it).
class Bstr {
  public:
    Bstr() = default;
    explicit Bstr(std::string_view bytes)
        : text_(SysAllocStringByteLen(bytes.data(), static_cast<UINT>(bytes.size()))) {}
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { SysFreeString(text_); }

    BSTR get() const { return text_; }
    BSTR* Put() {
        SysFreeString(text_);
        text_ = nullptr;
        return &text_;
    }
    std::string_view bytes() const {
        return {reinterpret_cast<const char*>(text_), SysStringByteLen(text_)};
    }

  private:
    BSTR text_ = nullptr;
};

inline VARIANT PositionArgument(short position) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I2;
    v.iVal = position;
    return v;
}

inline VARIANT BoolArgument(bool value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

// Borrows the BSTR.
inline VARIANT TextArgument(const Bstr& text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = text.get();
    return v;
}

// The engine's first error description as UTF-8, or the HRESULT in hexadecimal.
std::string EngineErrorText(DBEngine* engine, HRESULT hr);

}  // namespace qvx::host
