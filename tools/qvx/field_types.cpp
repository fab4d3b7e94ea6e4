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
        case dbAttachment:
            return "Attachment";
        case dbComplexByte:
            return "Complex Byte";
        case dbComplexInteger:
            return "Complex Integer";
        case dbComplexLong:
            return "Complex Long";
        case dbComplexSingle:
            return "Complex Single";
        case dbComplexDouble:
            return "Complex Double";
        case dbComplexGUID:
            return "Complex GUID";
        case dbComplexDecimal:
            return "Complex Decimal";
        case dbComplexText:
            return "Complex Text";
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
