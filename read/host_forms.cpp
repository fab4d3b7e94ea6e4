#include "qvx/host_forms.h"

#include <cstring>

#include "qvx/dao_types.h"
#include "qvxwin/codepage.h"
#include "read/date_time.h"

namespace {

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

double CurrencyAmount(CY currency) noexcept {
    const bool negative = currency.int64 < 0;
    uint64_t magnitude = static_cast<uint64_t>(currency.int64);
    if (negative) {
        magnitude = 0 - magnitude;
    }
    double sum = 0.0;
    if (magnitude < (uint64_t{1} << 53)) {
        // Every partial sum of the bytes is exact here, so theirs is the magnitude itself:
        // three exact conversions of pieces below 2^31 (one per value, not eight).
        sum = static_cast<double>(static_cast<int32_t>(magnitude >> 32)) * 4294967296.0 +
              static_cast<double>(static_cast<int32_t>((magnitude >> 16) & 0xFFFF)) * 65536.0 +
              static_cast<double>(static_cast<int32_t>(magnitude & 0xFFFF));
        return (negative ? -sum : sum) * 0.0001;
    }
    double power = 1.0;
    for (int i = 0; i < 8; ++i) {
        // Through 32 bits: a 64-bit integer becomes a double only by way of the x87 unit here.
        sum += static_cast<double>(static_cast<int32_t>(magnitude & 0xFF)) * power;
        magnitude >>= 8;
        power *= 256.0;
    }
    return (negative ? -sum : sum) * 0.0001;
}

char* CopyTextBounded(char* destination, const char* source, size_t capacity) noexcept {
    if (destination == nullptr || capacity == 0) {
        return nullptr;
    }
    const char* text = source != nullptr ? source : "";
    // A text that fits whole ends on a character boundary: stepping through it would change
    // nothing, and a read copies one per text value.
    if (const size_t length = std::strlen(text); length < capacity) {
        std::memcpy(destination, text, length + 1);
        return destination;
    }
    size_t room = capacity;
    size_t written = 0;
    for (const char* p = text; *p != '\0';) {
        const size_t size = static_cast<size_t>(CharNextA(p) - p);
        if (room <= size) {
            break;
        }
        std::memcpy(destination + written, p, size);
        written += size;
        room -= size;
        p += size;
    }
    destination[written] = '\0';
    return destination;
}

bool WriteHostForm(const FormValue& value, uint16_t engineType, uint16_t engineSize,
                   bool datesAsText, uint8_t* at) noexcept {
    const VARIANT& number = value.number;
    switch (engineType) {
        case dbBoolean:
            Put<int16_t>(at, number.boolVal != VARIANT_FALSE ? 1 : 0);
            return true;
        case dbByte:
        case dbInteger:
            Put<int16_t>(at, number.iVal);
            return true;
        case dbLong:
            Put<int32_t>(at, number.lVal);
            return true;
        case dbCurrency:
            Put<double>(at, CurrencyAmount(number.cyVal) * 100.0);
            return true;
        case dbSingle:
            Put<double>(at, static_cast<double>(number.fltVal) * 100.0);
            return true;
        case dbDouble:
            Put<double>(at, number.dblVal * 100.0);
            return true;
        case dbDate: {
            if (datesAsText) {
                char text[kDateTimeTextLength + 1];
                if (!AutomationDateToDateTimeText(number.date, text)) {
                    return false;
                }
                std::memcpy(at, text, sizeof text);
                return true;
            }
            int32_t dayNumber = 0;
            if (!DayNumberOfAutomationDate(number.date, &dayNumber)) {
                return false;
            }
            Put<int32_t>(at, dayNumber);
            return true;
        }
        case dbText:
            // The host leaves engineSize + 1 bytes for a text: a longer one is cut at a
            // character boundary rather than written over the next field.
            CopyTextBounded(reinterpret_cast<char*>(at), value.text,
                            static_cast<size_t>(engineSize) + 1);
            return true;
        default:
            return true;  // binary and unknown types: described, never written
    }
}

void WriteEngineForm(const FormValue& value, uint16_t engineType, uint16_t engineSize,
                     uint8_t* at) noexcept {
    if (engineType == dbText || value.number.vt == VT_EMPTY) {
        std::memset(at, 0, engineSize);
        if (engineType == dbText) {
            CopyTextBounded(reinterpret_cast<char*>(at), value.text,
                            static_cast<size_t>(engineSize) + 1);
        }
        return;
    }
    // A number fills its field but for the odd wider field: each size its own fixed copy and
    // only the rest cleared, where a copy and a clear of a size known at run time were two
    // calls into the C library for every value.
    const uint8_t* bytes = nullptr;
    const size_t own = ValueBytes(value.number, &bytes);
    const size_t size = own < engineSize ? own : engineSize;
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
    if (engineSize > size) {
        std::memset(at + size, 0, engineSize - size);
    }
}
