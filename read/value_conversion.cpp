#include "read/value_conversion.h"

#include "qvx/dao_types.h"

namespace {

// The VARIANT type each engine type's encodings read; VT_EMPTY for the types of which nothing
// is read. A Byte is read as VT_I2, as the host's conversion takes it.
VARTYPE ReadType(uint16_t engineType) noexcept {
    switch (engineType) {
        case dbBoolean:
            return VT_BOOL;
        case dbByte:
        case dbInteger:
            return VT_I2;
        case dbLong:
            return VT_I4;
        case dbCurrency:
            return VT_CY;
        case dbSingle:
            return VT_R4;
        case dbDouble:
            return VT_R8;
        case dbDate:
            return VT_DATE;
        case dbText:
            return VT_BSTR;
        default:
            return VT_EMPTY;
    }
}

const char* TextOf(const VARIANT& value) noexcept {
    return value.bstrVal != nullptr ? reinterpret_cast<const char*>(value.bstrVal) : "";
}

}  // namespace

bool IsConvertedType(uint16_t engineType) noexcept { return ReadType(engineType) != VT_EMPTY; }

bool ToReadType(VARIANT* value, uint16_t engineType) noexcept {
    const VARTYPE wanted = ReadType(engineType);
    if (wanted == VT_EMPTY || value->vt == wanted) {
        return true;
    }
    if (value->vt == VT_UI1 && wanted == VT_I2) {
        // Every Byte value of a read comes this way: the widening needs no general conversion.
        const BYTE narrow = value->bVal;
        value->vt = VT_I2;
        value->iVal = narrow;
        return true;
    }
    // Reading another member of the union would give garbage, and a BSTR that is none a crash.
    return SUCCEEDED(VariantChangeType(value, value, 0, wanted));
}

bool IsNoValue(const VARIANT& value) noexcept {
    return value.vt == VT_EMPTY || value.vt == VT_NULL;
}

bool WriteRecordValue(VARIANT* value, const FieldSlot& slot, uint16_t datesAsText,
                      uint8_t* record) noexcept {
    if (IsNoValue(*value) || !ToReadType(value, slot.engineType)) {
        return false;
    }
    return WriteHostForm(FormValue{*value, TextOf(*value)}, slot.engineType, slot.engineSize,
                         datesAsText != 0, record + slot.bufferOffset);
}

bool WriteEngineRecordValue(VARIANT* value, const FieldSlot& slot, uint8_t* engineRecord) noexcept {
    if (IsNoValue(*value) || !ToReadType(value, slot.engineType)) {
        return false;
    }
    FormValue form{*value, TextOf(*value)};
    if (!IsConvertedType(slot.engineType)) {
        form.number.vt = VT_EMPTY;  // binary and unknown types: described, cleared
    }
    WriteEngineForm(form, slot.engineType, slot.engineSize, engineRecord + slot.bufferOffset);
    return true;
}
