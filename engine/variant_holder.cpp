#include "engine/variant_holder.h"

#include <cstring>

#include "engine/text.h"

namespace {

// The types whose VARIANTs own nothing. A read clears a holder or two for every value, and
// these need no call into the platform.
bool OwnsNothing(VARTYPE type) noexcept {
    switch (type) {
        case VT_EMPTY:
        case VT_NULL:
        case VT_ERROR:
        case VT_BOOL:
        case VT_I2:
        case VT_I4:
        case VT_R4:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
            return true;
        default:
            return false;
    }
}

}  // namespace

VariantHolder::VariantHolder() noexcept {
    variant_.vt = VT_ERROR;  // an omitted argument
    variant_.scode = DISP_E_PARAMNOTFOUND;
}

VariantHolder::~VariantHolder() { Clear(); }

void VariantHolder::Clear() noexcept {
    if (OwnsNothing(variant_.vt)) {
        variant_.vt = VT_EMPTY;
        return;
    }
    // The driver's texts for the engine are connect strings, passwords and user names among
    // others: none is left in freed memory.
    if (variant_.vt == VT_BSTR && variant_.bstrVal != nullptr) {
        WipeBytes(variant_.bstrVal, SysStringByteLen(variant_.bstrVal));
    }
    (void)VariantClear(&variant_);
}

void VariantHolder::SetBool(int32_t flag) noexcept {
    Clear();
    variant_.vt = VT_BOOL;
    variant_.boolVal = flag != 0 ? VARIANT_TRUE : VARIANT_FALSE;
}

void VariantHolder::SetShort(int32_t value) noexcept {
    Clear();
    variant_.vt = VT_I2;
    variant_.iVal = static_cast<SHORT>(static_cast<uint16_t>(static_cast<uint32_t>(value)));
}

void VariantHolder::SetLong(int32_t value) noexcept {
    Clear();
    variant_.vt = VT_I4;
    variant_.lVal = value;
}

void VariantHolder::SetSingle(float value) noexcept {
    Clear();
    variant_.vt = VT_R4;
    variant_.fltVal = value;
}

void VariantHolder::SetDouble(double value) noexcept {
    Clear();
    variant_.vt = VT_R8;
    variant_.dblVal = value;
}

void VariantHolder::SetCurrency(int64_t value) noexcept {
    Clear();
    variant_.vt = VT_CY;
    variant_.cyVal.int64 = value;
}

void VariantHolder::SetDate(double automationDate) noexcept {
    Clear();
    variant_.vt = VT_DATE;
    variant_.date = automationDate;
}

void VariantHolder::SetText(const char* text) noexcept {
    Clear();
    const char* bytes = text != nullptr ? text : "";
    variant_.vt = VT_BSTR;
    variant_.bstrVal = SysAllocStringByteLen(bytes, static_cast<UINT>(std::strlen(bytes)));
}

void VariantHolder::SetByteArray(SAFEARRAY* array) noexcept {
    Clear();
    variant_.vt = VT_ARRAY | VT_UI1;
    variant_.parray = array;
}

VARIANT* VariantHolder::Receive() noexcept {
    Clear();
    return &variant_;
}

BSTR VariantHolder::TextOrEmpty() const noexcept {
    return variant_.vt == VT_BSTR ? variant_.bstrVal : nullptr;
}
