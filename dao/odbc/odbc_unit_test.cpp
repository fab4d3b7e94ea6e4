// The ODBC backend's pieces that need no driver: ODBC types as DAO fields, the engine errors
// made of diagnostics (a refused logon, an unknown source, a lost connection, no password in
// any text), exact currency from digits and automation dates.
#include <gtest/gtest.h>

#include "odbc/odbc_errors.h"
#include "odbc/odbc_handles.h"
#include "odbc/odbc_rows.h"
#include "odbc/odbc_types.h"
#include "qvx/dao_types.h"

namespace qvx::dao::odbc {
namespace {

// Cases stand on both sides of the limits where the DAO type changes: 255 and 256 characters,
// signed and unsigned, and 4, 9 and 15 digits.
TEST(OdbcTypesTest, ColumnsMapToTheFieldsDaoShows) {
    // The first four members are what the catalog says of a column, the last three what MapColumn
    // has to make of it. size and daoSize differ often: a BIGINT of 19 digits is a Text of 20.
    struct Case {
        int16_t sqlType;
        int32_t size;
        int16_t digits;
        bool isUnsigned;
        int16_t type;
        int32_t daoSize;
        FetchKind fetch;
    };
    // DECIMAL(28,6) gives 28 digits plus a sign and a point, so 30. A length of 0 is an unknown
    // one and gives Memo. The interval type has no case of its own in MapColumn and shows what its
    // default does.
    const Case cases[] = {
        {SQL_BIT, 1, 0, false, dbBoolean, 1, FetchKind::kBit},
        {SQL_TINYINT, 3, 0, true, dbByte, 1, FetchKind::kUTinyInt},
        {SQL_TINYINT, 3, 0, false, dbInteger, 2, FetchKind::kSShort},
        {SQL_SMALLINT, 5, 0, false, dbInteger, 2, FetchKind::kSShort},
        {SQL_SMALLINT, 5, 0, true, dbLong, 4, FetchKind::kSLong},
        {SQL_INTEGER, 10, 0, false, dbLong, 4, FetchKind::kSLong},
        {SQL_INTEGER, 10, 0, true, dbDouble, 8, FetchKind::kDouble},
        {SQL_BIGINT, 19, 0, false, dbText, 20, FetchKind::kBigIntText},
        {SQL_REAL, 7, 0, false, dbSingle, 4, FetchKind::kFloat},
        {SQL_FLOAT, 15, 0, false, dbDouble, 8, FetchKind::kDouble},
        {SQL_DOUBLE, 15, 0, false, dbDouble, 8, FetchKind::kDouble},
        {SQL_DECIMAL, 19, 4, false, dbCurrency, 8, FetchKind::kCurrency},
        {SQL_NUMERIC, 10, 4, false, dbCurrency, 8, FetchKind::kCurrency},
        {SQL_NUMERIC, 4, 0, false, dbInteger, 2, FetchKind::kSShort},
        {SQL_NUMERIC, 9, 0, false, dbLong, 4, FetchKind::kSLong},
        {SQL_NUMERIC, 15, 0, false, dbDouble, 8, FetchKind::kDouble},
        {SQL_DECIMAL, 12, 2, false, dbDouble, 8, FetchKind::kDouble},
        {SQL_DECIMAL, 28, 6, false, dbText, 30, FetchKind::kText},
        {SQL_VARCHAR, 40, 0, false, dbText, 40, FetchKind::kText},
        {SQL_WCHAR, 255, 0, false, dbText, 255, FetchKind::kText},
        {SQL_WVARCHAR, 256, 0, false, dbMemo, 0, FetchKind::kLongText},
        {SQL_VARCHAR, 0, 0, false, dbMemo, 0, FetchKind::kLongText},
        {SQL_WLONGVARCHAR, 1 << 30, 0, false, dbMemo, 0, FetchKind::kLongText},
        {SQL_VARBINARY, 16, 0, false, dbBinary, 16, FetchKind::kBinary},
        {SQL_BINARY, 4000, 0, false, dbLongBinary, 0, FetchKind::kLongBinary},
        {SQL_LONGVARBINARY, 0, 0, false, dbLongBinary, 0, FetchKind::kLongBinary},
        {SQL_TYPE_TIMESTAMP, 23, 3, false, dbDate, 8, FetchKind::kTimestamp},
        {SQL_TYPE_DATE, 10, 0, false, dbDate, 8, FetchKind::kTimestamp},
        {SQL_TYPE_TIME, 8, 0, false, dbDate, 8, FetchKind::kTime},
        {SQL_GUID, 36, 0, false, dbGUID, 16, FetchKind::kGuid},
        {SQL_INTERVAL_DAY, 5, 0, false, dbMemo, 0, FetchKind::kLongText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "SQL type " << c.sqlType << " size " << c.size
                                        << " scale " << c.digits);
        ColumnInfo column;
        // Not assigned from a literal: GCC 12 warns of a false overlap under the sanitizers.
        column.name = std::u16string(1, u'C');
        column.sqlType = c.sqlType;
        column.columnSize = c.size;
        column.decimalDigits = c.digits;
        column.isUnsigned = c.isUnsigned;
        const MappedColumn mapped = MapColumn(column);
        EXPECT_EQ(mapped.field.type, c.type);
        EXPECT_EQ(mapped.field.size, c.daoSize);
        EXPECT_EQ(mapped.fetch, c.fetch);
        EXPECT_EQ(mapped.field.name, u"C");
    }
}

Diagnostic Diag(const char* state, const char16_t* message) {
    return Diagnostic{state, 0, message};
}

TEST(OdbcErrorsTest, ARefusedLogonIsDaosLogonErrorAndNoTextHoldsThePassword) {
    // The driver's message repeats the password here, so passing it on unchanged would fail the
    // test.
    const std::vector<Diagnostic> refused = {
        Diag("28000", u"[Driver] password authentication failed for user ann (pwd Tr0ub4dor)")};
    const Status status = ConnectFailure(refused, u"Sales", u"Tr0ub4dor");
    EXPECT_EQ(status.number(), kErrAccountRefused);
    // Two records are expected: the engine's own text first, then the driver's diagnostic with its
    // words and its SQLSTATE. Both carry the logon error's number.
    ASSERT_EQ(status.errors().size(), 2u);
    EXPECT_NE(status.errors()[1].description.find("password authentication failed"),
              std::string::npos);
    EXPECT_NE(status.errors()[1].description.find("28000"), std::string::npos);
    for (const ErrorRecord& error : status.errors()) {
        EXPECT_EQ(error.number, kErrAccountRefused);
        EXPECT_EQ(error.description.find("Tr0ub4dor"), std::string::npos) << error.description;
    }
}

TEST(OdbcErrorsTest, OtherFailuresNameTheSourceAndSayWhatHappened) {
    struct Case {
        const char* state;
        int32_t number;
        const char* says;
    };
    // IM002 is the driver manager's state for a source name it does not know, so the text names
    // the source as missing. Other states keep the general wording, while the two server refusals
    // change the error number as well.
    const Case cases[] = {
        {"IM002", kErrOdbcConnectionFailed, "no data source or driver named 'Sales'"},
        {"IM003", kErrOdbcConnectionFailed, "connection to 'Sales' failed"},
        {"HY000", kErrOdbcConnectionFailed, "connection to 'Sales' failed"},
        // Drivers that report a wrong password as a connection the server refused.
        {"08001", kErrAccountRefused, "refused the connection"},
        {"08004", kErrAccountRefused, "refused the connection"},
    };
    for (const Case& c : cases) {
        const Status status = ConnectFailure({Diag(c.state, u"m")}, u"Sales", u"");
        EXPECT_EQ(status.number(), c.number) << c.state;
        EXPECT_NE(status.message().find(c.says), std::string::npos) << status.message();
    }
    // 08S01 is ODBC's state for a broken communication link. The number stays that of any failed
    // call, and only the text tells that the connection was lost.
    const Status lost = CallFailure({Diag("08S01", u"gone")}, "reading the table's rows", u"");
    EXPECT_EQ(lost.number(), kErrOdbcCallFailed);
    EXPECT_NE(lost.message().find("connection to the data source was lost"), std::string::npos);
    const Status failed = CallFailure({Diag("42S02", u"no such table")}, "opening the table",
                                      u"");
    EXPECT_EQ(failed.number(), kErrOdbcCallFailed);
    // A missing table must not be reported as a lost connection, though both failures have the
    // same number.
    EXPECT_EQ(failed.message().find("lost"), std::string::npos);
}

TEST(OdbcValuesTest, CurrencyDigitsAreCountedExactly) {
    struct Case {
        const char* text;
        bool ok;
        int64_t count;
    };
    // Counts are ten-thousandths: 12.3456 gives 123456, and 7 gives 70000. A fifth decimal of 5
    // rounds away from zero on both sides, so 1.23455 gives 12346. The negative range reaches one
    // count further than the positive, so 922337203685477.5808 fits only with a minus sign. An
    // exponent is refused, and so is a point without digits.
    const Case cases[] = {
        {"12.3456", true, 123456},
        {"-0.0001", true, -1},
        {"7", true, 70000},
        {"1.23455", true, 12346},   // rounded half away from zero
        {"-1.23455", true, -12346},
        {"922337203685477.5807", true, INT64_MAX},
        {"-922337203685477.5808", true, INT64_MIN},
        {"922337203685477.5808", false, 0},
        {"1e5", false, 0},
        {"", false, 0},
        {".", false, 0},
    };
    for (const Case& c : cases) {
        int64_t count = 0;
        EXPECT_EQ(ParseCurrency(c.text, &count), c.ok) << c.text;
        // The count is compared only after a success; what a refused text leaves in it is not part
        // of the test.
        if (c.ok) {
            EXPECT_EQ(count, c.count) << c.text;
        }
    }
}

TEST(OdbcValuesTest, AutomationDatesCountTimeAwayFromZeroBeforeTheirEpoch) {
    EXPECT_DOUBLE_EQ(AutomationDate(1899, 12, 30, 0, 0, 0, 0), 0.0);
    // The day is -1, and 06:00 adds its quarter away from zero: -1.25, where plain addition would
    // give -0.75.
    EXPECT_DOUBLE_EQ(AutomationDate(1899, 12, 29, 6, 0, 0, 0), -1.25);
    // 1900 had no 29 February, so 1 March is day 61, and noon adds a half.
    EXPECT_DOUBLE_EQ(AutomationDate(1900, 3, 1, 12, 0, 0, 0), 61.5);
    EXPECT_DOUBLE_EQ(AutomationDate(2000, 2, 29, 0, 0, 0, 0), 36585.0);
    // The last day and, on the next line, the first day of the range of automation dates, years
    // 100 to 9999.
    EXPECT_DOUBLE_EQ(AutomationDate(9999, 12, 31, 0, 0, 0, 0), 2958465.0);
    EXPECT_DOUBLE_EQ(AutomationDate(100, 1, 1, 0, 0, 0, 0), -657434.0);
    // 500000000 nanoseconds are half a second, a fraction that must not be dropped.
    EXPECT_NEAR(AutomationDate(2020, 1, 1, 0, 0, 0, 500000000), 43831 + 0.5 / 86400, 1e-12);
}

}  // namespace
}  // namespace qvx::dao::odbc
