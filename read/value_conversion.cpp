#include "read/value_conversion.h"

#include <algorithm>
#include <cstring>

#include "engine/text.h"
#include "qvx/dao_types.h"
#include "read/date_time.h"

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

// The host leaves engineSize + 1 bytes for a text in either buffer: a longer text is cut at a
// character boundary rather than written over the next field.
void WriteText(const VARIANT& value, const FieldSlot& slot, uint8_t* at) noexcept {
    CopyTextBounded(reinterpret_cast<char*>(at), TextOf(value),
                    static_cast<size_t>(slot.engineSize) + 1);
}

template <typename T>
void Put(uint8_t* at, T value) noexcept {
    std::memcpy(at, &value, sizeof value);
}

}  // namespace

size_t ValueBytes(const VARIANT& value, const uint8_t** bytes) noexcept {
    *bytes = reinterpret_cast<const uint8_t*>(&value.llVal);
    switch (value.vt) {
        case VT_BOOL:
        case VT_I2:
            return sizeof(SHORT);
        case VT_I4:
        case VT_R4:
            return sizeof(LONG);
        default:
            return sizeof(LONGLONG);  // currency, double, date
    }
}

bool IsConvertedType(uint16_t engineType) noexcept { return ReadType(engineType) != VT_EMPTY; }

bool ToReadType(VARIANT* value, uint16_t engineType) noexcept {
    const VARTYPE wanted = ReadType(engineType);
    if (wanted == VT_EMPTY || value->vt == wanted) {
        return true;
    }
    if (value->vt == VT_UI1 && wanted == VT_I2) {
        // Every Byte value of a read comes this way: the widening needs no general conversion.
        const BYTE byte = value->bVal;
        value->vt = VT_I2;
        value->iVal = byte;
        return true;
    }
    // Reading another member of the union would give garbage, and a BSTR that is none a crash.
    return SUCCEEDED(VariantChangeType(value, value, 0, wanted));
}

bool IsNoValue(const VARIANT& value) noexcept {
    return value.vt == VT_EMPTY || value.vt == VT_NULL;
}

double CurrencyAmount(CY currency) noexcept {
    const bool negative = currency.int64 < 0;
    uint64_t magnitude = static_cast<uint64_t>(currency.int64);
    if (negative) {
        magnitude = 0 - magnitude;
    }
    double sum = 0.0;
    double power = 1.0;
    for (int i = 0; i < 8; ++i) {
        // Through 32 bits: a 64-bit integer becomes a double only by way of the x87 unit here.
        sum += static_cast<double>(static_cast<int32_t>(magnitude & 0xFF)) * power;
        magnitude >>= 8;
        power *= 256.0;
    }
    return (negative ? -sum : sum) * 0.0001;
}

bool WriteRecordValue(VARIANT* value, const FieldSlot& slot, uint16_t datesAsText,
                      uint8_t* record) noexcept {
    if (IsNoValue(*value) || !ToReadType(value, slot.engineType)) {
        return false;
    }
    uint8_t* at = record + slot.bufferOffset;
    switch (slot.engineType) {
        case dbBoolean:
            Put<int16_t>(at, value->boolVal != VARIANT_FALSE ? 1 : 0);
            return true;
        case dbByte:
        case dbInteger:
            Put<int16_t>(at, value->iVal);
            return true;
        case dbLong:
            Put<int32_t>(at, value->lVal);
            return true;
        case dbCurrency:
            Put<double>(at, CurrencyAmount(value->cyVal) * 100.0);
            return true;
        case dbSingle:
            Put<double>(at, static_cast<double>(value->fltVal) * 100.0);
            return true;
        case dbDouble:
            Put<double>(at, value->dblVal * 100.0);
            return true;
        case dbDate: {
            if (datesAsText != 0) {
                char text[kDateTimeTextLength + 1];
                if (!AutomationDateToDateTimeText(value->date, text)) {
                    return false;
                }
                std::memcpy(at, text, sizeof text);
                return true;
            }
            int32_t dayNumber = 0;
            if (!DayNumberOfAutomationDate(value->date, &dayNumber)) {
                return false;
            }
            Put<int32_t>(at, dayNumber);
            return true;
        }
        case dbText:
            WriteText(*value, slot, at);
            return true;
        default:
            return true;  // binary and unknown types: described, never written
    }
}

bool WriteEngineRecordValue(VARIANT* value, const FieldSlot& slot, uint8_t* engineRecord) noexcept {
    if (IsNoValue(*value) || !ToReadType(value, slot.engineType)) {
        return false;
    }
    uint8_t* at = engineRecord + slot.bufferOffset;
    if (slot.engineType == dbText || !IsConvertedType(slot.engineType)) {
        std::memset(at, 0, slot.engineSize);
        if (slot.engineType == dbText) {
            WriteText(*value, slot, at);
        }
        return true;
    }
    // A number fills its field but for the odd wider field: each size its own fixed copy and
    // only the rest cleared, where a copy and a clear of a size known at run time were two
    // calls into the C library for every value.
    const uint8_t* bytes = nullptr;
    const size_t size = std::min<size_t>(ValueBytes(*value, &bytes), slot.engineSize);
    switch (size) {
        case 1:
            at[0] = bytes[0];
            break;
        case 2:
            std::memcpy(at, bytes, 2);
            break;
        case 4:
            std::memcpy(at, bytes, 4);
            break;
        case 8:
            std::memcpy(at, bytes, 8);
            break;
        default:
            std::memcpy(at, bytes, size);
            break;
    }
    if (slot.engineSize > size) {
        std::memset(at + size, 0, slot.engineSize - size);
    }
    return true;
}
