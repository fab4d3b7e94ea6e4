// VariantHolder: one automation VARIANT owned by the code that declares it, for engine
// arguments and results.
//
// It starts as an omitted argument (VT_ERROR holding DISP_E_PARAMNOTFOUND), so a holder nobody
// set tells an engine method "not given". Every setter first clears what the holder held. The
// destructor clears it exactly once, freeing a text or array it owns. Passing a holder to an
// engine method passes a copy of the 16-byte VARIANT by value; ownership stays with the holder.
// Text is stored as its 8-bit bytes in a BSTR made by byte length, never converted to UTF-16.
#pragma once

#include <cstdint>

#include "qvxwin/oleauto.h"

class VariantHolder {
public:
    VariantHolder() noexcept;
    ~VariantHolder();
    VariantHolder(const VariantHolder&) = delete;
    VariantHolder& operator=(const VariantHolder&) = delete;

    // VARIANT_TRUE when `flag` is nonzero, else VARIANT_FALSE.
    void SetBool(int32_t flag) noexcept;
    // Keeps the low 16 bits of `value`.
    void SetShort(int32_t value) noexcept;
    void SetLong(int32_t value) noexcept;
    void SetSingle(float value) noexcept;
    void SetDouble(double value) noexcept;
    // `value` counts ten-thousandths.
    void SetCurrency(int64_t value) noexcept;
    void SetDate(double automationDate) noexcept;
    // A BSTR holding the text's bytes (null taken as empty). When the BSTR cannot be allocated
    // the holder keeps VT_BSTR with a null string, which the engine takes as empty.
    void SetText(const char* text) noexcept;
    // Takes ownership of `array` (a VT_UI1 SAFEARRAY); it is destroyed when the holder is
    // cleared.
    void SetByteArray(SAFEARRAY* array) noexcept;

    // The VARIANT to pass by value to an engine method.
    VARIANT Value() const noexcept { return variant_; }
    const VARIANT& Get() const noexcept { return variant_; }
    // Clears the holder and hands out the VARIANT for an engine call to fill.
    VARIANT* Receive() noexcept;
    // The holder's text for an engine call that takes a BSTR: its string when it holds VT_BSTR,
    // else a null BSTR, which automation treats as the empty string.
    BSTR TextOrEmpty() const noexcept;

private:
    void Clear() noexcept;

    VARIANT variant_;
};
