// The shared spelling of engine values: exact at the limits of each kind.
#include "tools/value_text.h"

#include <gtest/gtest.h>

namespace {

using namespace qvx::tools;

// Lo64 overlays the Lo32 and Mid32 words that AppendDecimalText divides, so `low` fills the lower
// 64 bits of the magnitude and `hi` the upper 32.
DECIMAL Decimal(uint32_t hi, uint64_t low, uint8_t scale, bool negative) {
    DECIMAL value{};
    value.Hi32 = hi;
    value.Lo64 = low;
    value.scale = scale;
    value.sign = negative ? DECIMAL_NEG : 0;
    return value;
}

TEST(ValueText, DecimalsAreExact) {
    struct Case {
        DECIMAL value;
        const char* text;
    } cases[] = {
        {Decimal(0, 0, 0, false), "0"},
        {Decimal(0, 0, 3, false), "0.000"},
        {Decimal(0, 5, 3, true), "-0.005"},
        {Decimal(0, 123456, 2, false), "1234.56"},
        // 2^96 - 1, the largest magnitude, at scale 0 and 28.
        {Decimal(0xFFFFFFFF, UINT64_MAX, 0, false), "79228162514264337593543950335"},
        {Decimal(0xFFFFFFFF, UINT64_MAX, 28, true), "-7.9228162514264337593543950335"},
    };
    for (const Case& c : cases) {
        std::string text;
        AppendDecimalText(&text, c.value);
        EXPECT_EQ(text, c.text);
    }
}

TEST(ValueText, GuidsInBracesBytesInHexAndExtendedDatesInIso) {
    // The explicit length keeps the zero byte at index 3, which would otherwise end the string.
    // Data1 lies in memory as 33 22 11 00 and must print as 00112233.
    const std::string guid("\x33\x22\x11\x00\x55\x44\x77\x66\x88\x99\xAA\xBB\xCC\xDD\xEE\xFF", 16);
    EXPECT_EQ(GuidText(guid), "{00112233-4455-6677-8899-AABBCCDDEEFF}");
    // Two bytes cannot be a GUID, so the expected text is lowercase hexadecimal without braces.
    EXPECT_EQ(GuidText(std::string("\x01\xAB", 2)), "01ab");
    std::string hex;
    // The length is given because the first byte is zero.
    AppendHex(&hex, std::string("\x00\x0f\xf0\xff", 4));
    EXPECT_EQ(hex, "000ff0ff");
    EXPECT_EQ(IsoFromExtendedDateTime("0001-01-01 00:00:00.0000001"),
              "0001-01-01T00:00:00.0000001");
    EXPECT_EQ(IsoFromExtendedDateTime("9999-12-31 23:59:59.9999999"),
              "9999-12-31T23:59:59.9999999");
}

}  // namespace
