#include "field_types.h"

#include "driver/host_records.h"
#include "qvx/dao_types.h"

namespace qvx::host {

std::string EngineTypeName(uint16_t engineType) {
    switch (engineType) {
        case dbBoolean:
            return "Boolean";
        case dbByte:
            return "Byte";
        case dbInteger:
            return "Integer";
        case dbLong:
            return "Long";
        case dbCurrency:
            return "Currency";
        case dbSingle:
            return "Single";
        case dbDouble:
            return "Double";
        case dbDate:
            return "Date";
        case dbBinary:
            return "Binary";
        case dbText:
            return "Text";
        case dbLongBinary:
            return "LongBinary";
        case dbMemo:
            return "Memo";
        case dbGUID:
            return "GUID";
        case dbBigInt:
            return "BigInt";
        case dbDecimal:
            return "Decimal";
        case dbDateTimeExtended:
            return "DateTimeExtended";
        default:
            return std::to_string(engineType);
    }
}

std::string HostTypeName(uint16_t hostType) {
    switch (hostType) {
        case Int16Field:
            return "Int16Field";
        case Int32Field:
            return "Int32Field";
        case NumberField:
            return "NumberField";
        case CurrencyField:
            return "CurrencyField";
        case BooleanField:
            return "BooleanField";
        case DateField:
            return "DateField";
        case StringField:
            return "StringField";
        case MemoField:
            return "MemoField";
        case BlobField:
            return "BlobField";
        default:
            return std::to_string(hostType);
    }
}

}  // namespace qvx::host
