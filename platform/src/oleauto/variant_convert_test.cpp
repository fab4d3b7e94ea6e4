/*
 * Checks VARIANT type conversion by running VariantChangeType over tables of source value, target
 * type, expected HRESULT and expected textual form. The tables go through one shared runner, which
 * also verifies that a source is left alone and that a failed call keeps the destination intact.
 * Later tests call the API directly where a table cannot express the point: byte arrays, bad
 * arguments, in-place conversion, VT_BYREF sources and interface reference counts. Values are
 * compared mostly through their Describe() text, so a row fixes both the resulting type and the
 * exact value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "oleauto_test_support.h"
#include "qvxwin/oleauto.h"

namespace {

using namespace oleauto_test;

// One table row. Rows that expect a failure set expected to nullptr, which is acceptable because
// the runner reads that field only when hr is a success code.
struct Case {
    VARIANT source;  // owned by the case
    VARTYPE target;
    HRESULT hr;
    const char* expected;  // Describe() of the result when hr is S_OK
};

// Converts each case into a fresh destination; on failure the destination must stay as it was.
void RunCases(std::vector<Case> cases, USHORT flags = 0) {
    // Iterate by reference, so that VariantClear at the end of the loop acts on the element that
    // owns the string or other resource and not on a temporary copy.
    for (Case& c : cases) {
        // Taken before the call for two uses: it labels failures in the trace, and it is the
        // baseline for detecting a conversion that modifies its source.
        const std::string from = Describe(c.source);
        SCOPED_TRACE(testing::Message() << from << " -> " << c.target);
        // A sentinel with a recognisable type and value. If a failing conversion cleared, retyped
        // or partly wrote the destination, its description would no longer be "I4:-12345".
        VARIANT result = I4(-12345);
        const HRESULT hr = VariantChangeType(&result, &c.source, flags, c.target);
        // The checks in this loop are EXPECT rather than ASSERT, so a mismatch still lets the
        // clean-up below run and the remaining rows be tested.
        EXPECT_EQ(hr, c.hr) << std::hex << hr;
        // Branches on the expected code, not the returned one. Otherwise a conversion that
        // unexpectedly succeeded would compare against a null expected string.
        if (SUCCEEDED(c.hr)) {
            EXPECT_EQ(Describe(result), c.expected);
        } else {
            EXPECT_EQ(Describe(result), "I4:-12345");
        }
        EXPECT_EQ(Describe(c.source), from) << "the source changed";
        // The result may own a BSTR, so it is released separately from the source, whichever way
        // the conversion went.
        VariantClear(&result);
        VariantClear(&c.source);
    }
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The range check applies after rounding, which makes the limits asymmetric. 32767.5 rounds to the
// even 32768 and overflows, while -32768.5 rounds to the even -32768 and fits. The smallest double
// above 2.5 already gives 3, so a tie has to be exact.
TEST(ChangeTypeToInteger, RoundsHalfToEvenAndChecksTheRange) {
    // Cy takes the raw count of ten-thousandths: 25000 is 2.5 and becomes 2, -25001 is -2.5001 and
    // becomes -3. Dec takes sign, high part, low part and scale, so 25 with scale 1 is 2.5. The
    // last row, 2.500000000000000001, must give 3; going through a double would lose the final
    // digit and give 2. Empty counts as zero, but Null is a type mismatch.
    RunCases({
        {R8(2.5), VT_I2, S_OK, "I2:2"},
        {R8(3.5), VT_I2, S_OK, "I2:4"},
        {R8(-2.5), VT_I2, S_OK, "I2:-2"},
        {R8(0.5), VT_I2, S_OK, "I2:0"},
        {R8(1.5), VT_I2, S_OK, "I2:2"},
        {R8(2.5000000000000004), VT_I2, S_OK, "I2:3"},
        {R8(32767.0), VT_I2, S_OK, "I2:32767"},
        {R8(32767.4), VT_I2, S_OK, "I2:32767"},
        {R8(32767.5), VT_I2, DISP_E_OVERFLOW, nullptr},
        {R8(-32768.0), VT_I2, S_OK, "I2:-32768"},
        {R8(-32768.5), VT_I2, S_OK, "I2:-32768"},
        {R8(-32769.0), VT_I2, DISP_E_OVERFLOW, nullptr},
        {I4(32767), VT_I2, S_OK, "I2:32767"},
        {I4(32768), VT_I2, DISP_E_OVERFLOW, nullptr},
        {I4(-32768), VT_I2, S_OK, "I2:-32768"},
        {I4(-32769), VT_I2, DISP_E_OVERFLOW, nullptr},
        {R4(2.5f), VT_I2, S_OK, "I2:2"},
        {Date(1.5), VT_I2, S_OK, "I2:2"},
        {Cy(25000), VT_I2, S_OK, "I2:2"},
        {Cy(35000), VT_I2, S_OK, "I2:4"},
        {Cy(-25001), VT_I2, S_OK, "I2:-3"},
        {Cy(327675000), VT_I2, DISP_E_OVERFLOW, nullptr},
        {Ui1(200), VT_I2, S_OK, "I2:200"},
        {Bool(VARIANT_TRUE), VT_I2, S_OK, "I2:-1"},
        {Empty(), VT_I2, S_OK, "I2:0"},
        {Null(), VT_I2, DISP_E_TYPEMISMATCH, nullptr},
        {Error(DISP_E_PARAMNOTFOUND), VT_I4, DISP_E_TYPEMISMATCH, nullptr},
        {Dec(false, 0, 25, 1), VT_I2, S_OK, "I2:2"},
        {Dec(true, 0, 35, 1), VT_I2, S_OK, "I2:-4"},
        {Dec(false, 0, 2500000000000000001ULL, 18), VT_I2, S_OK, "I2:3"},
    });
}

// Covers signed and unsigned targets at their edges. A negative fraction can still fit an unsigned
// type: -0.5 rounds to 0. Bool is a special case, because True is -1 and is reinterpreted as 255
// for VT_UI1, whereas an ordinary I2 of -1 overflows.
TEST(ChangeTypeToInteger, EveryWidthHasItsLimits) {
    // The 64-bit rows need care with doubles. 9223372036854775808.0 is exactly 2^63, one past the
    // largest VT_I8, yet that largest value itself converts to the same double, so a simple "not
    // greater than max" comparison would let it through. NaN fails ordinary comparisons and must
    // still be reported as overflow. The smallest currency, -922337203685477.5808, rounds to
    // -922337203685478.
    RunCases({
        {I2(255), VT_UI1, S_OK, "UI1:255"},
        {I2(256), VT_UI1, DISP_E_OVERFLOW, nullptr},
        {I2(-1), VT_UI1, DISP_E_OVERFLOW, nullptr},
        {R8(-0.4), VT_UI1, S_OK, "UI1:0"},
        {R8(-0.5), VT_UI1, S_OK, "UI1:0"},
        {R8(254.5), VT_UI1, S_OK, "UI1:254"},
        {R8(255.5), VT_UI1, DISP_E_OVERFLOW, nullptr},
        {Bool(VARIANT_TRUE), VT_UI1, S_OK, "UI1:255"},
        {I4(-128), VT_I1, S_OK, "I1:-128"},
        {I4(-129), VT_I1, DISP_E_OVERFLOW, nullptr},
        {I4(65535), VT_UI2, S_OK, "UI2:65535"},
        {I4(65536), VT_UI2, DISP_E_OVERFLOW, nullptr},
        {R8(2147483647.0), VT_I4, S_OK, "I4:2147483647"},
        {R8(2147483647.5), VT_I4, DISP_E_OVERFLOW, nullptr},
        {R8(-2147483648.5), VT_I4, S_OK, "I4:-2147483648"},
        {R8(-2147483649.0), VT_I4, DISP_E_OVERFLOW, nullptr},
        {R8(kNaN), VT_I4, DISP_E_OVERFLOW, nullptr},
        {R8(kInfinity), VT_I4, DISP_E_OVERFLOW, nullptr},
        {R8(4294967295.0), VT_UI4, S_OK, "UI4:4294967295"},
        {I4(-1), VT_UI4, DISP_E_OVERFLOW, nullptr},
        {Ui4(2147483648u), VT_I4, DISP_E_OVERFLOW, nullptr},
        {Ui4(7), VT_INT, S_OK, "INT:7"},
        {I8(9223372036854775807LL), VT_I8, S_OK, "I8:9223372036854775807"},
        {R8(9223372036854775808.0), VT_I8, DISP_E_OVERFLOW, nullptr},
        {R8(-9223372036854775808.0), VT_I8, S_OK, "I8:-9223372036854775808"},
        {I8(-1), VT_UI8, DISP_E_OVERFLOW, nullptr},
        {Ui8(18446744073709551615ULL), VT_I8, DISP_E_OVERFLOW, nullptr},
        {Cy(std::numeric_limits<LONGLONG>::min()), VT_I8, S_OK, "I8:-922337203685478"},
    });
}

// Text is trimmed, may carry a sign, comma separators, a fraction or an exponent, and then follows
// the same rounding and range rules as numbers. Malformed text is a type mismatch; well-formed
// text that is too large is an overflow. A tiny value such as 1e-400 is neither and becomes 0.
TEST(ChangeTypeToInteger, ReadsText) {
    // The 64-bit limits must be read exactly: a double cannot tell 9223372036854775807 from
    // 9223372036854775808, yet the first is accepted and the second overflows. The row with an
    // embedded NUL passes its length of 5 explicitly, because a string_view built from the bare
    // literal would stop after "42" and leave nothing to test.
    RunCases({
        {Text("32767"), VT_I2, S_OK, "I2:32767"},
        {Text("32768"), VT_I2, DISP_E_OVERFLOW, nullptr},
        {Text("-32768"), VT_I2, S_OK, "I2:-32768"},
        {Text(" -12 "), VT_I2, S_OK, "I2:-12"},
        {Text("+7"), VT_I2, S_OK, "I2:7"},
        {Text("2.5"), VT_I2, S_OK, "I2:2"},
        {Text("3.5"), VT_I2, S_OK, "I2:4"},
        {Text("2.50001"), VT_I2, S_OK, "I2:3"},
        {Text("1,000"), VT_I2, S_OK, "I2:1000"},
        {Text("1e3"), VT_I2, S_OK, "I2:1000"},
        {Text("255"), VT_UI1, S_OK, "UI1:255"},
        {Text("256"), VT_UI1, DISP_E_OVERFLOW, nullptr},
        {Text("-1"), VT_UI1, DISP_E_OVERFLOW, nullptr},
        {Text("9223372036854775807"), VT_I8, S_OK, "I8:9223372036854775807"},
        {Text("9223372036854775808"), VT_I8, DISP_E_OVERFLOW, nullptr},
        {Text("-9223372036854775808"), VT_I8, S_OK, "I8:-9223372036854775808"},
        {Text("18446744073709551615"), VT_UI8, S_OK, "UI8:18446744073709551615"},
        {Text("1e400"), VT_I4, DISP_E_OVERFLOW, nullptr},
        {Text("1e-400"), VT_I4, S_OK, "I4:0"},
        {Text(""), VT_I4, DISP_E_TYPEMISMATCH, nullptr},
        {Text("  "), VT_I4, DISP_E_TYPEMISMATCH, nullptr},
        {Text("12abc"), VT_I4, DISP_E_TYPEMISMATCH, nullptr},
        {Text("1,,000"), VT_I4, DISP_E_TYPEMISMATCH, nullptr},
        {Text(",5"), VT_I4, DISP_E_TYPEMISMATCH, nullptr},
        {Text("1e"), VT_I4, DISP_E_TYPEMISMATCH, nullptr},
        {Text("."), VT_I4, DISP_E_TYPEMISMATCH, nullptr},
        {Text("True"), VT_I4, DISP_E_TYPEMISMATCH, nullptr},
        // The text ends at its first NUL byte.
        {Text(std::string_view("42\0"
                               "99",
                               5)),
         VT_I4, S_OK, "I4:42"},
        {Make(VT_BSTR, [](VARIANT&) {}), VT_I4, DISP_E_TYPEMISMATCH, nullptr},
    });
}

// Rounding happens after scaling, on the fifth decimal place. 0.00015 scales to 1.5 and becomes 2,
// 0.00025 scales to 2.5 and also becomes 2, and -0.00035 scales to -3.5 and becomes -4.
TEST(ChangeTypeToCurrency, ScalesByTenThousandWithBankersRounding) {
    // The limits are those of a signed 64-bit integer divided by 10000. For integers the
    // multiplication itself can overflow: 922337203685477 gives 9223372036854770000, which fits,
    // but 922337203685478 would give 9223372036854780000, above the maximum of
    // 9223372036854775807. The text rows reach the last digit on both sides, which a double could
    // not hold.
    RunCases({
        {R8(1.5), VT_CY, S_OK, "CY:15000"},
        {R8(-0.00005), VT_CY, S_OK, "CY:0"},
        {R8(-1234.5678), VT_CY, S_OK, "CY:-12345678"},
        {R8(9e14), VT_CY, S_OK, "CY:9000000000000000000"},
        {R8(1e15), VT_CY, DISP_E_OVERFLOW, nullptr},
        {R8(kNaN), VT_CY, DISP_E_OVERFLOW, nullptr},
        {Text("0.00005"), VT_CY, S_OK, "CY:0"},
        {Text("0.00015"), VT_CY, S_OK, "CY:2"},
        {Text("0.00025"), VT_CY, S_OK, "CY:2"},
        {Text("-0.00035"), VT_CY, S_OK, "CY:-4"},
        {Text("922337203685477.5807"), VT_CY, S_OK, "CY:9223372036854775807"},
        {Text("922337203685477.5808"), VT_CY, DISP_E_OVERFLOW, nullptr},
        {Text("-922337203685477.5808"), VT_CY, S_OK, "CY:-9223372036854775808"},
        {Text("-922337203685477.5809"), VT_CY, DISP_E_OVERFLOW, nullptr},
        {I8(922337203685477LL), VT_CY, S_OK, "CY:9223372036854770000"},
        {I8(922337203685478LL), VT_CY, DISP_E_OVERFLOW, nullptr},
        {I8(-922337203685477LL), VT_CY, S_OK, "CY:-9223372036854770000"},
        {I8(-922337203685478LL), VT_CY, DISP_E_OVERFLOW, nullptr},
        {I2(-3), VT_CY, S_OK, "CY:-30000"},
        {Bool(VARIANT_TRUE), VT_CY, S_OK, "CY:-10000"},
        {Dec(false, 0, 123456, 5), VT_CY, S_OK, "CY:12346"},
        {Empty(), VT_CY, S_OK, "CY:0"},
        {Null(), VT_CY, DISP_E_TYPEMISMATCH, nullptr},
    });
}

// Text must come from the integer, not from a double, to keep all nineteen digits. The minimum is
// a separate case because its magnitude has no positive LONGLONG counterpart. Trailing zeros are
// dropped in text, so -15000 prints as -1.5, while a decimal keeps the raw integer with scale 4.
TEST(ChangeTypeFromCurrency, KeepsEveryDigit) {
    RunCases({
        {Cy(std::numeric_limits<LONGLONG>::max()), VT_BSTR, S_OK, "BSTR:'922337203685477.5807'"},
        {Cy(std::numeric_limits<LONGLONG>::min()), VT_BSTR, S_OK, "BSTR:'-922337203685477.5808'"},
        {Cy(-15000), VT_BSTR, S_OK, "BSTR:'-1.5'"},
        {Cy(10000), VT_BSTR, S_OK, "BSTR:'1'"},
        {Cy(5), VT_BSTR, S_OK, "BSTR:'0.0005'"},
        {Cy(0), VT_BSTR, S_OK, "BSTR:'0'"},
        {Cy(15000), VT_R8, S_OK, "R8:1.5"},
        {Cy(-1), VT_BOOL, S_OK, "BOOL:-1"},
        {Cy(123456), VT_DECIMAL, S_OK, "DEC:123456/4"},
    });
}

// The accepted interval is open at both ends, from -657435 to 2958466. In a negative date the
// fraction is still a time of day counted forward, so -657434.99 lies late on the first valid day,
// 1 January 100, and is accepted although it is numerically below -657434.
TEST(ChangeTypeToDate, AcceptsOnlyTheAutomationRange) {
    RunCases({
        {R8(-657434.0), VT_DATE, S_OK, "DATE:-657434"},
        {R8(-657434.99), VT_DATE, S_OK, "DATE:-657434.98999999999"},
        {R8(-657435.0), VT_DATE, DISP_E_OVERFLOW, nullptr},
        {R8(2958465.999), VT_DATE, S_OK, "DATE:2958465.9989999998"},
        {R8(2958466.0), VT_DATE, DISP_E_OVERFLOW, nullptr},
        {R8(kNaN), VT_DATE, DISP_E_OVERFLOW, nullptr},
        {I4(2958465), VT_DATE, S_OK, "DATE:2958465"},
        {I4(2958466), VT_DATE, DISP_E_OVERFLOW, nullptr},
        {Bool(VARIANT_TRUE), VT_DATE, S_OK, "DATE:-1"},
        {Cy(15000), VT_DATE, S_OK, "DATE:1.5"},
        {Empty(), VT_DATE, S_OK, "DATE:0"},
        {Null(), VT_DATE, DISP_E_TYPEMISMATCH, nullptr},
    });
}

// Day 0 is 30 December 1899 and the fraction is the time of day, so 1/1/2000 at 6 PM is 36526.75.
// Before day 0 the fraction's magnitude is added to the day's: 12/29/1899 is -1 and 6 AM makes it
// -1.25, not -0.75.
TEST(ChangeTypeToDate, ReadsEnglishDates) {
    // Two-digit years split at 30: 29 means 2029 (47120) and 30 means 1930 (10960). A year written
    // as 0099 is taken literally and overflows, since the range starts at year 100. Dates that do
    // not exist, such as 2/29/2001, are type mismatches instead. Order is month first with no
    // fallback, so 13/1/2000 is rejected, as are a missing year, mixed separators and a bare
    // serial number.
    RunCases({
        {Text("1/1/100"), VT_DATE, S_OK, "DATE:-657434"},
        {Text("12/31/9999"), VT_DATE, S_OK, "DATE:2958465"},
        {Text("12/31/9999 11:59:59 PM"), VT_DATE, S_OK, "DATE:2958465.999988426"},
        {Text("1/1/10000"), VT_DATE, DISP_E_OVERFLOW, nullptr},
        {Text("12/31/0099"), VT_DATE, DISP_E_OVERFLOW, nullptr},
        {Text("12/30/1899"), VT_DATE, S_OK, "DATE:0"},
        {Text("1/1/2000"), VT_DATE, S_OK, "DATE:36526"},
        {Text(" 1/1/2000 6:00:00 PM "), VT_DATE, S_OK, "DATE:36526.75"},
        {Text("1/1/2000 18:00"), VT_DATE, S_OK, "DATE:36526.75"},
        {Text("2000-01-01 6:00 pm"), VT_DATE, S_OK, "DATE:36526.75"},
        {Text("6:00 AM"), VT_DATE, S_OK, "DATE:0.25"},
        {Text("12:00:00 AM"), VT_DATE, S_OK, "DATE:0"},
        {Text("12:00 PM"), VT_DATE, S_OK, "DATE:0.5"},
        {Text("3 PM"), VT_DATE, S_OK, "DATE:0.625"},
        {Text("12/29/1899 6:00 AM"), VT_DATE, S_OK, "DATE:-1.25"},
        {Text("2/29/2000"), VT_DATE, S_OK, "DATE:36585"},
        {Text("2/29/2001"), VT_DATE, DISP_E_TYPEMISMATCH, nullptr},
        {Text("1/2/29"), VT_DATE, S_OK, "DATE:47120"},
        {Text("1/2/30"), VT_DATE, S_OK, "DATE:10960"},
        {Text("13/1/2000"), VT_DATE, DISP_E_TYPEMISMATCH, nullptr},
        {Text("0/1/2000"), VT_DATE, DISP_E_TYPEMISMATCH, nullptr},
        {Text("1/1/2000 25:00"), VT_DATE, DISP_E_TYPEMISMATCH, nullptr},
        {Text("1/1/2000 13:00 PM"), VT_DATE, DISP_E_TYPEMISMATCH, nullptr},
        {Text("10:60"), VT_DATE, DISP_E_TYPEMISMATCH, nullptr},
        {Text("36526"), VT_DATE, DISP_E_TYPEMISMATCH, nullptr},
        {Text("1/2"), VT_DATE, DISP_E_TYPEMISMATCH, nullptr},
        {Text("1/2-2000"), VT_DATE, DISP_E_TYPEMISMATCH, nullptr},
        {Text("yesterday"), VT_DATE, DISP_E_TYPEMISMATCH, nullptr},
        {Text(""), VT_DATE, DISP_E_TYPEMISMATCH, nullptr},
    });
}

// A part that carries no information is omitted: day 0 prints just the time, and midnight on
// another day prints just the date. The fraction's magnitude gives the time, so -0.5 is noon, the
// same as 0.5.
TEST(ChangeTypeFromDate, WritesEnglishDates) {
    // Times round to whole seconds: 1.5 seconds prints as 12:00:02 AM. Rounding can carry into the
    // next day, so 36526.99999999 becomes 1/2/2000. On the last valid day that carry would leave
    // the range, so 2958465.9999999 stays at 11:59:59 PM. In the row with 45296 seconds, 12*3600 +
    // 34*60 + 56 gives 12:34:56.
    RunCases({
        {Date(0.0), VT_BSTR, S_OK, "BSTR:'12:00:00 AM'"},
        {Date(0.5), VT_BSTR, S_OK, "BSTR:'12:00:00 PM'"},
        {Date(-0.5), VT_BSTR, S_OK, "BSTR:'12:00:00 PM'"},
        {Date(1.5 / 86400), VT_BSTR, S_OK, "BSTR:'12:00:02 AM'"},
        {Date(36526.0), VT_BSTR, S_OK, "BSTR:'1/1/2000'"},
        {Date(36526.75), VT_BSTR, S_OK, "BSTR:'1/1/2000 6:00:00 PM'"},
        {Date(36526.0 + 45296.0 / 86400), VT_BSTR, S_OK, "BSTR:'1/1/2000 12:34:56 PM'"},
        {Date(-1.25), VT_BSTR, S_OK, "BSTR:'12/29/1899 6:00:00 AM'"},
        {Date(1.0), VT_BSTR, S_OK, "BSTR:'12/31/1899'"},
        {Date(-657434.0), VT_BSTR, S_OK, "BSTR:'1/1/0100'"},
        {Date(2958465.0), VT_BSTR, S_OK, "BSTR:'12/31/9999'"},
        {Date(2958465.9999999), VT_BSTR, S_OK, "BSTR:'12/31/9999 11:59:59 PM'"},
        {Date(36526.99999999), VT_BSTR, S_OK, "BSTR:'1/2/2000'"},
        {Date(3e6), VT_BSTR, DISP_E_OVERFLOW, nullptr},
        {Date(kNaN), VT_BSTR, DISP_E_OVERFLOW, nullptr},
        {Date(36526.75), VT_R8, S_OK, "R8:36526.75"},
    });
}

TEST(ChangeTypeDate, TextRoundTrips) {
    // The values cover time only, date only, both together, a negative date with a fraction, and
    // days at both ends of the range.
    for (const double date : {0.25, 1.0, 36526.5, -1.25, -657434.0, 2958465.5, 45000.0 + 1.0 / 3}) {
        VARIANT value = Date(date);
        ASSERT_EQ(VariantChangeType(&value, &value, 0, VT_BSTR), S_OK);
        // Copies the characters out, because the next conversion replaces the BSTR in place and
        // the text is still needed for the failure messages.
        const std::string text(TextOf(value.bstrVal));
        ASSERT_EQ(VariantChangeType(&value, &value, 0, VT_DATE), S_OK) << text;
        // Text carries whole seconds, so half a second, expressed as a fraction of a day, is the
        // largest error that rounding may introduce.
        EXPECT_NEAR(value.date, date, 0.5 / 86400) << text;
    }
}

// The test is against zero without rounding first, so 1e-300 and a currency of 0.0001 are true.
// NaN is not equal to zero and is therefore true; negative zero is false, both as a double and as
// a decimal with a scale. Text may be the words true or false in any of the tried letter cases, or
// a number; other words are a type mismatch.
TEST(ChangeTypeToBool, AnyNonzeroIsTrue) {
    RunCases({
        {I2(2), VT_BOOL, S_OK, "BOOL:-1"},
        {I2(0), VT_BOOL, S_OK, "BOOL:0"},
        {R8(0.0), VT_BOOL, S_OK, "BOOL:0"},
        {R8(-0.0), VT_BOOL, S_OK, "BOOL:0"},
        {R8(1e-300), VT_BOOL, S_OK, "BOOL:-1"},
        {R8(kNaN), VT_BOOL, S_OK, "BOOL:-1"},
        {Cy(1), VT_BOOL, S_OK, "BOOL:-1"},
        {Dec(true, 0, 0, 3), VT_BOOL, S_OK, "BOOL:0"},
        {Text("True"), VT_BOOL, S_OK, "BOOL:-1"},
        {Text(" TRUE "), VT_BOOL, S_OK, "BOOL:-1"},
        {Text("false"), VT_BOOL, S_OK, "BOOL:0"},
        {Text("-1"), VT_BOOL, S_OK, "BOOL:-1"},
        {Text("0"), VT_BOOL, S_OK, "BOOL:0"},
        {Text("0.0"), VT_BOOL, S_OK, "BOOL:0"},
        {Text("2.5"), VT_BOOL, S_OK, "BOOL:-1"},
        {Text("yes"), VT_BOOL, DISP_E_TYPEMISMATCH, nullptr},
        {Text("Truest"), VT_BOOL, DISP_E_TYPEMISMATCH, nullptr},
        {Empty(), VT_BOOL, S_OK, "BOOL:0"},
        {Null(), VT_BOOL, DISP_E_TYPEMISMATCH, nullptr},
    });
}

// VARIANT_TRUE is -1 and keeps that value in signed, floating and decimal targets. For VT_UI2 its
// sixteen set bits read as 65535 instead of causing an overflow.
TEST(ChangeTypeFromBool, TrueIsMinusOne) {
    RunCases({
        {Bool(VARIANT_TRUE), VT_I4, S_OK, "I4:-1"},
        {Bool(VARIANT_FALSE), VT_I4, S_OK, "I4:0"},
        {Bool(VARIANT_TRUE), VT_UI2, S_OK, "UI2:65535"},
        {Bool(VARIANT_TRUE), VT_R8, S_OK, "R8:-1"},
        {Bool(VARIANT_TRUE), VT_DECIMAL, S_OK, "DEC:-1/0"},
        {Bool(VARIANT_TRUE), VT_BSTR, S_OK, "BSTR:'-1'"},
        {Bool(VARIANT_FALSE), VT_BSTR, S_OK, "BSTR:'0'"},
    });
    // Without flags a Bool turns into the digits -1 or 0; these flags select words instead.
    RunCases({{Bool(VARIANT_TRUE), VT_BSTR, S_OK, "BSTR:'True'"},
              {Bool(VARIANT_FALSE), VT_BSTR, S_OK, "BSTR:'False'"}},
             VARIANT_ALPHABOOL);
    // The localised form is expected to give the same English word as the alphabetic one.
    RunCases({{Bool(VARIANT_TRUE), VT_BSTR, S_OK, "BSTR:'True'"}}, VARIANT_LOCALBOOL);
}

// Doubles are written with up to 15 significant digits and singles with up to 7, which is why
// 16777216 as a single prints as 1.677722E+07. Fixed notation runs from 0.0001 up to
// 100000000000000; 1e15 and 0.00001 switch to an exponent of at least two digits. The sign of
// negative zero is dropped.
TEST(ChangeTypeToText, WritesNumbersInTheirShortestForm) {
    // Integers and decimals bypass the digit limit and print in full, up to 2^96 - 1 for a decimal
    // whose three 32-bit parts are all ones. A decimal's trailing zeros are removed: 1500 with
    // scale 3 prints as 1.5.
    RunCases({
        {I4(-123), VT_BSTR, S_OK, "BSTR:'-123'"},
        {Ui1(255), VT_BSTR, S_OK, "BSTR:'255'"},
        {I8(std::numeric_limits<LONGLONG>::min()), VT_BSTR, S_OK, "BSTR:'-9223372036854775808'"},
        {Ui8(18446744073709551615ULL), VT_BSTR, S_OK, "BSTR:'18446744073709551615'"},
        {R8(1.5), VT_BSTR, S_OK, "BSTR:'1.5'"},
        {R8(0.1), VT_BSTR, S_OK, "BSTR:'0.1'"},
        {R8(-0.0), VT_BSTR, S_OK, "BSTR:'0'"},
        {R8(1.0 / 3), VT_BSTR, S_OK, "BSTR:'0.333333333333333'"},
        {R8(100000000000000.0), VT_BSTR, S_OK, "BSTR:'100000000000000'"},
        {R8(1e15), VT_BSTR, S_OK, "BSTR:'1E+15'"},
        {R8(1e20), VT_BSTR, S_OK, "BSTR:'1E+20'"},
        {R8(123456789012345678.0), VT_BSTR, S_OK, "BSTR:'1.23456789012346E+17'"},
        {R8(0.0001), VT_BSTR, S_OK, "BSTR:'0.0001'"},
        {R8(0.00001), VT_BSTR, S_OK, "BSTR:'1E-05'"},
        {R4(0.1f), VT_BSTR, S_OK, "BSTR:'0.1'"},
        {R4(16777216.0f), VT_BSTR, S_OK, "BSTR:'1.677722E+07'"},
        {Dec(true, 0, 125, 2), VT_BSTR, S_OK, "BSTR:'-1.25'"},
        {Dec(false, 0, 5, 3), VT_BSTR, S_OK, "BSTR:'0.005'"},
        {Dec(false, 0, 1500, 3), VT_BSTR, S_OK, "BSTR:'1.5'"},
        {Dec(false, 0xFFFFFFFFu, 0xFFFFFFFFFFFFFFFFULL, 0), VT_BSTR, S_OK,
         "BSTR:'79228162514264337593543950335'"},
        {Dec(false, 0, 1, 28), VT_BSTR, S_OK, "BSTR:'0.0000000000000000000000000001'"},
        {Empty(), VT_BSTR, S_OK, "BSTR:''"},
        {Null(), VT_BSTR, DISP_E_TYPEMISMATCH, nullptr},
        {Error(DISP_E_PARAMNOTFOUND), VT_BSTR, DISP_E_TYPEMISMATCH, nullptr},
    });
}

// Overflow and underflow differ: 1e400 is an error, 1e-400 becomes 0. The letter d is accepted as
// an exponent mark, so 1d2 is 100. Narrowing to a single rejects 3.5e38, which exceeds the largest
// float of about 3.4e38, and also rejects infinity.
TEST(ChangeTypeToFloating, ReadsTextAndChecksSingleRange) {
    // Expected strings show enough digits to expose the stored binary value, hence
    // 0.10000000000000001 for 0.1. 9007199254740993 is 2^53 + 1, which a double cannot hold, so it
    // ties to the even neighbour 9007199254740992.
    RunCases({
        {Text("1.5"), VT_R8, S_OK, "R8:1.5"},
        {Text("  -2.5E+2 "), VT_R8, S_OK, "R8:-250"},
        {Text("+.5"), VT_R8, S_OK, "R8:0.5"},
        {Text("1d2"), VT_R8, S_OK, "R8:100"},
        {Text("0.1"), VT_R8, S_OK, "R8:0.10000000000000001"},
        {Text("1e400"), VT_R8, DISP_E_OVERFLOW, nullptr},
        {Text("-1e400"), VT_R8, DISP_E_OVERFLOW, nullptr},
        {Text("1e-400"), VT_R8, S_OK, "R8:0"},
        {Text("1.5x"), VT_R8, DISP_E_TYPEMISMATCH, nullptr},
        {Text("3.5e38"), VT_R4, DISP_E_OVERFLOW, nullptr},
        {Text("1e38"), VT_R4, S_OK, "R4:9.99999968e+37"},
        {R8(3.5e38), VT_R4, DISP_E_OVERFLOW, nullptr},
        {R8(-3.5e38), VT_R4, DISP_E_OVERFLOW, nullptr},
        {R8(kInfinity), VT_R4, DISP_E_OVERFLOW, nullptr},
        {R8(0.1), VT_R4, S_OK, "R4:0.100000001"},
        {R4(0.1f), VT_R8, S_OK, "R8:0.10000000149011612"},
        {I8(9007199254740993LL), VT_R8, S_OK, "R8:9007199254740992"},
        {Dec(false, 0, 125, 2), VT_R8, S_OK, "R8:1.25"},
        {Null(), VT_R8, DISP_E_TYPEMISMATCH, nullptr},
    });
}

TEST(ChangeTypeToDecimal, IsExact) {
    // A double converts by its short decimal form, so 0.1 becomes 1 with scale 1 and not the long
    // binary expansion. A source with scale 29 is malformed and gives E_INVALIDARG, not an
    // overflow or a type mismatch.
    RunCases({
        {I4(-125), VT_DECIMAL, S_OK, "DEC:-125/0"},
        {Text("1.25"), VT_DECIMAL, S_OK, "DEC:125/2"},
        {Text("-0.0010"), VT_DECIMAL, S_OK, "DEC:-1/3"},
        {Text("79228162514264337593543950335"), VT_DECIMAL, S_OK,
         "DEC:4294967295:18446744073709551615/0"},
        {Text("79228162514264337593543950336"), VT_DECIMAL, DISP_E_OVERFLOW, nullptr},
        {Text("0.00000000000000000000000000015"), VT_DECIMAL, S_OK, "DEC:2/28"},
        {Text("0.00000000000000000000000000025"), VT_DECIMAL, S_OK, "DEC:2/28"},
        {R8(0.1), VT_DECIMAL, S_OK, "DEC:1/1"},
        {R8(1e29), VT_DECIMAL, DISP_E_OVERFLOW, nullptr},
        {R4(2.5f), VT_DECIMAL, S_OK, "DEC:25/1"},
        {Cy(-15000), VT_DECIMAL, S_OK, "DEC:-15000/4"},
        {Dec(false, 0, 1, 29), VT_I4, E_INVALIDARG, nullptr},
        {Dec(false, 0, 1, 3), VT_I4, S_OK, "I4:0"},
    });
}

// The rules are not symmetric. An integer can be changed to VT_EMPTY, which discards the value,
// but not to VT_NULL or VT_ERROR. An error value can keep its own type, although it is refused for
// numbers and text elsewhere.
TEST(ChangeTypeSpecialTypes, NullEmptyErrorAndArrays) {
    RunCases({
        {Empty(), VT_NULL, S_OK, "NULL"},
        {Null(), VT_EMPTY, S_OK, "EMPTY"},
        {I4(3), VT_EMPTY, S_OK, "EMPTY"},
        {I4(3), VT_NULL, DISP_E_TYPEMISMATCH, nullptr},
        {I4(3), VT_ERROR, DISP_E_TYPEMISMATCH, nullptr},
        {Error(DISP_E_PARAMNOTFOUND), VT_ERROR, S_OK, "ERROR:80020004"},
        {Null(), VT_NULL, S_OK, "NULL"},
    });
}

TEST(ChangeTypeSpecialTypes, BytesMoveBetweenTextAndByteArrays) {
    // The explicit length keeps the NUL inside the string. Unlike the numeric conversions, which
    // stop at a NUL, this path must carry all four bytes.
    VARIANT text = Text(std::string_view("ab\0c", 4));
    VARIANT bytes = Empty();
    ASSERT_EQ(VariantChangeType(&bytes, &text, 0, VT_ARRAY | VT_UI1), S_OK);
    ASSERT_EQ(bytes.vt, VT_ARRAY | VT_UI1);
    LONG upper = 0;
    ASSERT_EQ(SafeArrayGetUBound(bytes.parray, 1, &upper), S_OK);
    // An upper bound is the last index, not a count: four bytes indexed from 0 end at 3.
    EXPECT_EQ(upper, 3);
    EXPECT_EQ(std::memcmp(bytes.parray->pvData, "ab\0c", 4), 0);
    VARIANT back = Empty();
    ASSERT_EQ(VariantChangeType(&back, &bytes, 0, VT_BSTR), S_OK);
    EXPECT_EQ(TextOf(back.bstrVal), std::string_view("ab\0c", 4));
    // Stays empty, since both conversions into it are expected to fail, and so needs no clean-up.
    // Byte arrays pair with text alone here: neither bytes to a number nor text to an array of
    // VT_I4 is allowed.
    VARIANT number = Empty();
    EXPECT_EQ(VariantChangeType(&number, &bytes, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(VariantChangeType(&number, &text, 0, VT_ARRAY | VT_I4), DISP_E_TYPEMISMATCH);
    VariantClear(&text);
    VariantClear(&bytes);
    VariantClear(&back);
}

TEST(ChangeTypeArguments, RejectsBadPointersAndTypes) {
    VARIANT value = I4(1);
    EXPECT_EQ(VariantChangeType(nullptr, &value, 0, VT_I2), E_INVALIDARG);
    EXPECT_EQ(VariantChangeType(&value, nullptr, 0, VT_I2), E_INVALIDARG);
    // These targets are unusable in different ways: a by-reference type, VT_VARIANT itself, a
    // number with no type assigned, a type that cannot be stored in a VARIANT, and a vector
    // modifier. They give DISP_E_BADVARTYPE, which is distinct from the type mismatch reported for
    // a valid but unreachable target.
    for (const VARTYPE target : {VARTYPE(VT_I4 | VT_BYREF), VARTYPE(VT_VARIANT), VARTYPE(15),
                                 VARTYPE(VT_VOID), VARTYPE(VT_I2 | VT_VECTOR)}) {
        EXPECT_EQ(VariantChangeType(&value, &value, 0, target), DISP_E_BADVARTYPE) << target;
    }
    // Only the tag is set, so the failure must come from checking the source's type and not from
    // reading its contents.
    VARIANT bad = Empty();
    bad.vt = VT_VARIANT;
    EXPECT_EQ(VariantChangeType(&value, &bad, 0, VT_I4), DISP_E_BADVARTYPE);
    // The same value served as source or destination in the calls above, so one check at the end
    // shows that none of the rejections altered it.
    EXPECT_EQ(Describe(value), "I4:1");
}

TEST(ChangeTypeInPlace, ConvertsAndFreesTheOldValue) {
    // With one VARIANT as both source and destination, the text has to be read before its BSTR is
    // released and the slot overwritten.
    VARIANT value = Text("42");
    ASSERT_EQ(VariantChangeType(&value, &value, 0, VT_I2), S_OK);
    EXPECT_EQ(Describe(value), "I2:42");
    // The driver's Byte delivery: VT_UI1 changed in place to VT_I2.
    value = Ui1(200);
    ASSERT_EQ(VariantChangeType(&value, &value, 0, VT_I2), S_OK);
    EXPECT_EQ(Describe(value), "I2:200");
    ASSERT_EQ(VariantChangeTypeEx(&value, &value, 0x0409, 0, VT_BSTR), S_OK);
    EXPECT_EQ(Describe(value), "BSTR:'200'");
    // Converting a string to its own type in place must not free the buffer it is about to keep.
    ASSERT_EQ(VariantChangeType(&value, &value, 0, VT_BSTR), S_OK);
    EXPECT_EQ(Describe(value), "BSTR:'200'");
    VariantClear(&value);

    // A failed conversion leaves the value as it was.
    VARIANT text = Text("abc");
    EXPECT_EQ(VariantChangeType(&text, &text, 0, VT_I2), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(Describe(text), "BSTR:'abc'");
    VariantClear(&text);

    // The same type in place is a no-op even for a locked array.
    VARIANT array = Empty();
    array.vt = VT_ARRAY | VT_I4;
    array.parray = SafeArrayCreateVector(VT_I4, 0, 1);
    // A locked array cannot be destroyed, so an implementation that cleared the destination before
    // storing the result would fail here.
    SafeArrayLock(array.parray);
    SAFEARRAY* before = array.parray;
    EXPECT_EQ(VariantChangeType(&array, &array, 0, VT_ARRAY | VT_I4), S_OK);
    // Pointer equality shows that the array was kept and not replaced by a copy with equal
    // contents.
    EXPECT_EQ(array.parray, before);
    // The lock has to be released first, or VariantClear could not destroy the array.
    SafeArrayUnlock(array.parray);
    VariantClear(&array);
}

TEST(ChangeTypeReferences, ConvertsThePointedValue) {
    LONG number = 7;
    // The VARIANT borrows the address of a local variable and owns nothing, so it needs no
    // clearing while it is a reference.
    VARIANT reference = Make(VT_BYREF | VT_I4, [&](VARIANT& x) { x.plVal = &number; });
    VARIANT result = Empty();
    ASSERT_EQ(VariantChangeType(&result, &reference, 0, VT_BSTR), S_OK);
    EXPECT_EQ(Describe(result), "BSTR:'7'");
    // The destination still holds the string from the previous call, which this conversion
    // replaces. Asking for the same base type yields a plain VT_I4 copy, not another reference.
    ASSERT_EQ(VariantChangeType(&result, &reference, 0, VT_I4), S_OK);
    EXPECT_EQ(Describe(result), "I4:7");
    // In place, the reference itself turns into an ordinary double. The number it pointed to must
    // not be written through, which the check of 7 below confirms.
    ASSERT_EQ(VariantChangeType(&reference, &reference, 0, VT_R8), S_OK);
    EXPECT_EQ(Describe(reference), "R8:7");
    EXPECT_EQ(number, 7);
    // A null target pointer is reported as a bad argument instead of being dereferenced.
    VARIANT broken = Make(VT_BYREF | VT_I4, [](VARIANT& x) { x.plVal = nullptr; });
    EXPECT_EQ(VariantChangeType(&result, &broken, 0, VT_I2), E_INVALIDARG);
}

TEST(ChangeTypeObjects, ConvertOnlyBetweenInterfaces) {
    // This object answers a request for IDispatch and the next one does not. Each starts with one
    // reference of its own, and the test has to bring both counts back to 1.
    TestObject object(/*answersDispatch=*/true);
    TestObject plain;
    VARIANT unknown = Make(VT_UNKNOWN, [&](VARIANT& x) { x.punkVal = object.unknown(); });
    // Storing the pointer adds no reference, so this call gives the VARIANT the one that a later
    // clear or in-place conversion will release. The count is now 2.
    object.AddRef();
    VARIANT result = Empty();
    ASSERT_EQ(VariantChangeType(&result, &unknown, 0, VT_DISPATCH), S_OK);
    EXPECT_EQ(result.vt, VT_DISPATCH);
    // Three holders: the object itself, the source VARIANT and the new IDispatch pointer in the
    // result.
    EXPECT_EQ(object.references(), 3u);
    VariantClear(&result);
    EXPECT_EQ(object.references(), 2u);

    for (const VARTYPE target : {VARTYPE(VT_I4), VARTYPE(VT_BSTR), VARTYPE(VT_BOOL)}) {
        EXPECT_EQ(VariantChangeType(&result, &unknown, 0, target), DISP_E_TYPEMISMATCH);
    }
    // A refused conversion must not leave behind a reference taken while it was trying.
    EXPECT_EQ(object.references(), 2u);

    VARIANT other = Make(VT_UNKNOWN, [&](VARIANT& x) { x.punkVal = plain.unknown(); });
    plain.AddRef();
    // The types are compatible in principle, so the failure is the object's own answer,
    // E_NOINTERFACE, and not a type mismatch.
    EXPECT_EQ(VariantChangeType(&result, &other, 0, VT_DISPATCH), E_NOINTERFACE);
    EXPECT_EQ(plain.references(), 2u);

    // Changed in place to nothing, the reference is released.
    ASSERT_EQ(VariantChangeType(&unknown, &unknown, 0, VT_EMPTY), S_OK);
    EXPECT_EQ(object.references(), 1u);
    VariantClear(&other);
    EXPECT_EQ(plain.references(), 1u);

    // Empty converts to an interface type as a null pointer, which leaves the result with nothing
    // to release.
    VARIANT empty = Empty();
    ASSERT_EQ(VariantChangeType(&result, &empty, 0, VT_UNKNOWN), S_OK);
    EXPECT_EQ(result.vt, VT_UNKNOWN);
    EXPECT_EQ(result.punkVal, nullptr);
}

}  // namespace
