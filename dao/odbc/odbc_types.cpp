/*
 * Turns a catalog's description of a column into a DAO field and the way its values are fetched.
 * MapColumn switches on the SQL type; where length, precision or scale decides, it hands over to
 * Characters, Bytes or ExactNumber. Each path ends in Fixed or Variable, which fill in the result.
 * DAO type, size and fetch kind are chosen together and have to be changed together, since the
 * fetch kind sets the C type a value is read as.
 */
#include "odbc/odbc_types.h"

#include "odbc/odbc_handles.h"
#include "qvx/dao_types.h"

namespace qvx::dao::odbc {
namespace {

// Attribute bits of a DAO field; a mapped column has exactly one of the two.
constexpr int32_t kFixedField = 0x1;
constexpr int32_t kVariableField = 0x2;
// The longest Text field DAO has; longer character columns are Memo.
constexpr int32_t kMaxText = 255;

MappedColumn Fixed(const ColumnInfo& column, int16_t type, int32_t size, FetchKind fetch) {
    MappedColumn mapped;
    mapped.field.name = column.name;
    mapped.field.type = type;
    mapped.field.size = size;
    mapped.field.attributes = kFixedField;
    mapped.fetch = fetch;
    return mapped;
}

MappedColumn Variable(const ColumnInfo& column, int16_t type, int32_t size, FetchKind fetch) {
    MappedColumn mapped = Fixed(column, type, size, fetch);
    // Assigned and not added, so the fixed bit set by Fixed is gone.
    mapped.field.attributes = kVariableField;
    return mapped;
}

MappedColumn Characters(const ColumnInfo& column) {
    // An unknown length, 0 or less, also becomes Memo, as no Text size could be given for it.
    if (column.columnSize > 0 && column.columnSize <= kMaxText) {
        return Variable(column, dbText, column.columnSize, FetchKind::kText);
    }
    return Variable(column, dbMemo, 0, FetchKind::kLongText);
}

MappedColumn Bytes(const ColumnInfo& column) {
    if (column.columnSize > 0 && column.columnSize <= kMaxText) {
        return Variable(column, dbBinary, column.columnSize, FetchKind::kBinary);
    }
    return Variable(column, dbLongBinary, 0, FetchKind::kLongBinary);
}

MappedColumn ExactNumber(const ColumnInfo& column) {
    const int32_t precision = column.columnSize;
    const int16_t scale = column.decimalDigits;
    // Tested first: the rules below would make (10,4) a Double and (19,4) a Text.
    if (scale == 4 && (precision == 19 || precision == 10)) {
        return Fixed(column, dbCurrency, 8, FetchKind::kCurrency);
    }
    if (precision > 0 && scale <= 0) {
        // Four digits reach 9999 and fit 16 bits, five might not; in the same way nine digits fit
        // 32 bits.
        if (precision <= 4) {
            return Fixed(column, dbInteger, 2, FetchKind::kSShort);
        }
        if (precision <= 9) {
            return Fixed(column, dbLong, 4, FetchKind::kSLong);
        }
    }
    // A double keeps any 15 decimal digits, so (12,2) comes back as it was.
    if (precision > 0 && precision <= 15) {
        return Fixed(column, dbDouble, 8, FetchKind::kDouble);
    }
    // The digits, a sign and a point: kept exact as text, as DAO shows such a column.
    const int32_t digits = precision > 0 ? precision : 38;
    return Variable(column, dbText, digits + 2 > kMaxText ? kMaxText : digits + 2,
                    FetchKind::kText);
}

}  // namespace

MappedColumn MapColumn(const ColumnInfo& column) {
    switch (column.sqlType) {
        case SQL_BIT:
            return Fixed(column, dbBoolean, 1, FetchKind::kBit);
        case SQL_TINYINT:
            return column.isUnsigned ? Fixed(column, dbByte, 1, FetchKind::kUTinyInt)
                                     : Fixed(column, dbInteger, 2, FetchKind::kSShort);
        case SQL_SMALLINT:
            // An unsigned value reaches 65535, beyond Integer's 32767.
            return column.isUnsigned ? Fixed(column, dbLong, 4, FetchKind::kSLong)
                                     : Fixed(column, dbInteger, 2, FetchKind::kSShort);
        case SQL_INTEGER:
            // An unsigned value can exceed Long, but a double holds each one exactly.
            return column.isUnsigned ? Fixed(column, dbDouble, 8, FetchKind::kDouble)
                                     : Fixed(column, dbLong, 4, FetchKind::kSLong);
        case SQL_BIGINT:
            return Variable(column, dbText, 20, FetchKind::kBigIntText);
        case SQL_REAL:
            return Fixed(column, dbSingle, 4, FetchKind::kFloat);
        case SQL_FLOAT:
        case SQL_DOUBLE:
            return Fixed(column, dbDouble, 8, FetchKind::kDouble);
        case SQL_DECIMAL:
        case SQL_NUMERIC:
            return ExactNumber(column);
        case SQL_CHAR:
        case SQL_VARCHAR:
        case SQL_WCHAR:
        case SQL_WVARCHAR:
            return Characters(column);
        case SQL_LONGVARCHAR:
        case SQL_WLONGVARCHAR:
            return Variable(column, dbMemo, 0, FetchKind::kLongText);
        case SQL_BINARY:
        case SQL_VARBINARY:
            return Bytes(column);
        case SQL_LONGVARBINARY:
            return Variable(column, dbLongBinary, 0, FetchKind::kLongBinary);
        case SQL_TYPE_DATE:
        case SQL_TYPE_TIMESTAMP:
        // The older ODBC 2 codes, which some drivers still report.
        case SQL_DATE:
        case SQL_TIMESTAMP:
            return Fixed(column, dbDate, 8, FetchKind::kTimestamp);
        case SQL_TYPE_TIME:
        case SQL_TIME:
            return Fixed(column, dbDate, 8, FetchKind::kTime);
        case SQL_GUID:
            return Fixed(column, dbGUID, 16, FetchKind::kGuid);
        default:
            return Variable(column, dbMemo, 0, FetchKind::kLongText);
    }
}

}  // namespace qvx::dao::odbc
