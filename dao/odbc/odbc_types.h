// How a column of an ODBC source appears in DAO, and how its values are fetched: the ODBC SQL
// type, size, precision and scale a catalog gives, mapped to the DAO field type the Access
// engine gives such a column, and the C type the value is bound as. Numbers are fetched as
// numbers; only values DAO shows as text (BIGINT, wide DECIMALs) and Currency, whose exact form
// ODBC gives portably only as digits, come as text.
#pragma once

#include <cstdint>
#include <string>

#include "backend/backend.h"

namespace qvx::dao::odbc {

// A column as SQLColumns (and SQLGetTypeInfo for the sign) describes it.
struct ColumnInfo {
    std::u16string name;
    int16_t sqlType = 0;        // SQL_INTEGER, SQL_WVARCHAR, ...
    int32_t columnSize = 0;     // characters, bytes or digits; 0 or less when unknown
    int16_t decimalDigits = 0;  // scale of exact numbers
    bool isUnsigned = false;
};

// How a mapped column's values travel from the driver into the row store.
enum class FetchKind : uint8_t {
    kBit,        // SQL_C_BIT -> bool
    kUTinyInt,   // SQL_C_UTINYINT -> Byte
    kSShort,     // SQL_C_SSHORT -> Integer
    kSLong,      // SQL_C_SLONG -> Long
    kFloat,      // SQL_C_FLOAT -> Single
    kDouble,     // SQL_C_DOUBLE -> Double
    kBigIntText, // SQL_C_SBIGINT -> its decimal digits as Text
    kCurrency,   // SQL_C_CHAR digits -> ten-thousandths
    kTimestamp,  // SQL_C_TYPE_TIMESTAMP -> Date
    kTime,       // SQL_C_TYPE_TIME -> Date on 1899-12-30
    kGuid,       // SQL_C_GUID -> GUID
    kText,       // SQL_C_WCHAR, bound (Text)
    kLongText,   // SQL_C_WCHAR, in parts by SQLGetData (Memo)
    kBinary,     // SQL_C_BINARY, bound (Binary)
    kLongBinary, // SQL_C_BINARY, in parts by SQLGetData (LongBinary)
};

struct MappedColumn {
    FieldSchema field;
    FetchKind fetch = FetchKind::kLongText;
};

// The DAO field of a column: BIT Boolean; TINYINT Byte (Integer when signed); SMALLINT Integer
// (Long when unsigned); INTEGER Long (Double when unsigned); BIGINT Text(20); REAL Single;
// FLOAT and DOUBLE Double; DECIMAL and NUMERIC Currency at (19,4) and (10,4), Integer, Long or
// Double at scale 0 up to 4, 9 and 15 digits, Double up to 15 digits, else Text of the digits,
// sign and point; the character types Text of their length up to 255, else Memo; the binary
// types Binary up to 255 bytes, else LongBinary; dates, times and timestamps Date; GUID GUID;
// anything else Memo of its text.
MappedColumn MapColumn(const ColumnInfo& column);

}  // namespace qvx::dao::odbc
