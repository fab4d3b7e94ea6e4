// What a client of the engine (a host such as qvx, a tool such as qvxdump) needs around the
// DAO calls it makes itself: an owner of the 8-bit BSTRs the engine takes and returns, and the
// VARIANT arguments its collections and methods take.
#pragma once

#include <string_view>

#include "qvx/dao.h"

namespace qvx::dao {

// A BSTR owned for its scope: 8-bit text made by byte length, as the engine takes it.
class OwnedText {
  public:
    OwnedText() = default;
    explicit OwnedText(std::string_view bytes)
        : text_(SysAllocStringByteLen(bytes.data(), static_cast<UINT>(bytes.size()))) {}
    OwnedText(const OwnedText&) = delete;
    OwnedText& operator=(const OwnedText&) = delete;
    ~OwnedText() { SysFreeString(text_); }

    BSTR get() const { return text_; }
    // For an out-parameter: frees what it held.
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

// A VARIANT owned for its scope: cleared when it goes or is filled again.
class OwnedVariant {
  public:
    OwnedVariant() { VariantInit(&value_); }
    OwnedVariant(const OwnedVariant&) = delete;
    OwnedVariant& operator=(const OwnedVariant&) = delete;
    ~OwnedVariant() { VariantClear(&value_); }

    // For an out-parameter: clears what it held.
    VARIANT* Put() {
        VariantClear(&value_);
        return &value_;
    }
    const VARIANT& get() const { return value_; }

  private:
    VARIANT value_;
};

// A collection position (VT_I2).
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

// Borrows the text: valid while `text` lives.
inline VARIANT TextArgument(const OwnedText& text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = text.get();
    return v;
}

// An optional argument left out.
inline VARIANT OmittedArgument() {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ERROR;
    v.scode = DISP_E_PARAMNOTFOUND;
    return v;
}

}  // namespace qvx::dao
