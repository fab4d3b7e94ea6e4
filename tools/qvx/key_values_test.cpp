// Key values from the command line in the two forms a host hands the driver: range bounds in
// the host encoding, checked against the driver's own arithmetic on them, and lookup key
// parts in the engine form.
#include "key_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "driver/host_records.h"
#include "qvx/dao_types.h"

namespace qvx::host {
namespace {

const KeyField kBoolean{"Flag", dbBoolean, 1, BooleanField};
const KeyField kByte{"Small", dbByte, 1, Int16Field};
const KeyField kInteger{"Count", dbInteger, 2, Int16Field};
const KeyField kLong{"Id", dbLong, 4, Int32Field};
const KeyField kCurrency{"Price", dbCurrency, 8, CurrencyField};
const KeyField kSingle{"Ratio", dbSingle, 4, NumberField};
const KeyField kDouble{"Amount", dbDouble, 8, NumberField};
const KeyField kDate{"When", dbDate, 8, DateField};
const KeyField kText{"Name", dbText, 6, StringField};
const KeyField kBinary{"Raw", dbBinary, 16, StringField};

std::string Hex(const KeyBytes& bytes) {
    std::string text;
    char digits[3];
    for (const uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

template <typename T>
T As(const KeyBytes& bytes) {
    T value{};
    EXPECT_EQ(bytes.size(), sizeof value);
    std::memcpy(&value, bytes.data(), std::min(bytes.size(), sizeof value));
    return value;
}

struct Case {
    const KeyField* field;
    const char* text;
    bool datesAsText;
    const char* hex;  // null: refused
};

TEST(KeyValuesTest, RangeBoundsInTheHostEncoding) {
    const Case cases[] = {
        {&kBoolean, "TRUE", false, "0100"},
        {&kBoolean, "no", false, "0000"},
        {&kBoolean, "maybe", false, nullptr},
        {&kByte, "255", false, "ff00"},
        {&kByte, "256", false, nullptr},
        {&kByte, "-1", false, nullptr},
        {&kInteger, "-2", false, "feff"},
        {&kInteger, "32768", false, nullptr},
        {&kLong, "-2147483648", false, "00000080"},
        {&kLong, "1x", false, nullptr},
        {&kLong, "", false, nullptr},
        {&kDate, "1899-12-30", false, "aad92400"},  // the day number 2415018
        {&kDate, "2000-01-01", false, "58682500"},  // 2451544
        {&kDate, "1582-10-15", false, "18152300"},  // 2299160
        {&kDate, "1582-10-14", false, "17152300"},  // the day before: dates are Gregorian
        {&kDate, "1582-10-10", false, "13152300"},  // throughout, as the engine names them
        {&kDate, "1500-02-29", false, nullptr},     // not a leap year in that calendar
        {&kDate, "1900-02-29", false, nullptr},
        {&kDate, "2000-01-01T12:00", false, nullptr},  // a time needs the text form
        {&kDate, "2000-01-01T00:00:00", false, nullptr},  // an instant, midnight too
        {&kDate, "2000-01-01T12:30:05", true,
         "323030302f30312f30312031323a33303a30352e303000"},
        {&kDate, "2000-1-01", false, nullptr},
        {&kDate, "2000-01-01T24:00", true, nullptr},
        {&kText, "ab\xc3\xa9", false, "6162e900"},  // UTF-8 in, the code page's bytes out
        {&kText, "\xe2\x82\xac", false, "8000"},     // the euro sign of 1252
        {&kText, "\xc5\x82", false, nullptr},        // a letter 1252 has not
        {&kBinary, "00", false, nullptr},
    };
    for (const Case& c : cases) {
        std::string error;
        const std::optional<KeyBytes> value =
            HostBoundValue(*c.field, c.text, BoundEnd::kLower, c.datesAsText, &error);
        if (c.hex == nullptr) {
            EXPECT_FALSE(value) << c.text;
            EXPECT_NE(error.find(c.field->name), std::string::npos) << error;
        } else {
            ASSERT_TRUE(value) << c.text << ": " << error;
            EXPECT_EQ(Hex(*value), c.hex) << c.text;
        }
    }
}

// What the driver makes of a currency bound: the lower bound / 100 times 10 four times, cut;
// the upper bound / 100 against the record's count times 0.0001.
int64_t DriverSeekCount(double host) {
    double x = host / 100.0;
    for (int i = 0; i < 4; ++i) {
        x *= 10;
    }
    return static_cast<int64_t>(std::trunc(x));
}

TEST(KeyValuesTest, NumberBoundsComeBackExactlyThroughTheDriversArithmetic) {
    const char* amounts[] = {"0",    "0.0001", "12.3456", "1.1",    "0.29",     "21.35",
                             "999.99", "4.35", "0.57",    "1e0x",   "-0.0001",  "-12.3456",
                             "-5.5", "1234567.8901"};
    for (const char* amount : amounts) {
        std::string error;
        const std::optional<KeyBytes> lower =
            HostBoundValue(kCurrency, amount, BoundEnd::kLower, false, &error);
        const std::optional<KeyBytes> upper =
            HostBoundValue(kCurrency, amount, BoundEnd::kUpper, false, &error);
        if (std::strcmp(amount, "1e0x") == 0) {
            EXPECT_FALSE(lower);
            continue;
        }
        ASSERT_TRUE(lower && upper) << amount << ": " << error;
        const std::optional<KeyBytes> count = EngineKeyPart(kCurrency, amount, &error);
        ASSERT_TRUE(count);
        EXPECT_EQ(DriverSeekCount(As<double>(*lower)), As<int64_t>(*count)) << amount;
        EXPECT_EQ(As<double>(*upper) / 100.0, static_cast<double>(As<int64_t>(*count)) * 0.0001)
            << amount;
    }
    for (const char* number : {"0.1", "2.5", "1e10", "0.3", "-7.77", "3.4e38"}) {
        std::string error;
        const std::optional<KeyBytes> single =
            HostBoundValue(kSingle, number, BoundEnd::kLower, false, &error);
        const std::optional<KeyBytes> real =
            HostBoundValue(kDouble, number, BoundEnd::kUpper, false, &error);
        ASSERT_TRUE(single && real) << number << ": " << error;
        EXPECT_EQ(static_cast<float>(As<double>(*single) / 100.0), std::strtof(number, nullptr))
            << number;
        EXPECT_EQ(As<double>(*real) / 100.0, std::strtod(number, nullptr)) << number;
    }
}

TEST(KeyValuesTest, LookupKeyPartsInTheEngineForm) {
    const Case cases[] = {
        {&kBoolean, "true", false, "ff"},
        {&kBoolean, "false", false, "00"},
        {&kByte, "200", false, "c8"},
        {&kInteger, "-2", false, "feff"},
        {&kLong, "258", false, "02010000"},
        {&kCurrency, "-0.0001", false, "ffffffffffffffff"},
        {&kCurrency, "12.3456", false, "40e2010000000000"},
        {&kCurrency, "1.00001", false, nullptr},  // finer than a currency holds
        {&kCurrency, "1.00000", false, "1027000000000000"},
        {&kCurrency, "922337203685477.5807", false, "ffffffffffffff7f"},
        {&kCurrency, "922337203685477.5808", false, nullptr},
        {&kCurrency, "-922337203685477.5808", false, "0000000000000080"},
        {&kSingle, "0.1", false, "cdcccc3d"},
        {&kDouble, "2.5", false, "0000000000000440"},
        {&kDouble, "inf", false, nullptr},
        {&kDate, "2000-01-01T12:00", false, "00000000d0d5e140"},  // 36526.5
        {&kDate, "1899-12-29T06:00:00", false, "000000000000f4bf"},  // -1.25
        {&kText, "abc", false, "616263000000"},
        {&kText, "abcdef", false, "616263646566"},
        {&kText, "abcdefg", false, nullptr},  // longer than the field
        {&kText, "", false, "000000000000"},
    };
    for (const Case& c : cases) {
        std::string error;
        const std::optional<KeyBytes> part = EngineKeyPart(*c.field, c.text, &error);
        if (c.hex == nullptr) {
            EXPECT_FALSE(part) << c.text;
            EXPECT_FALSE(error.empty());
        } else {
            ASSERT_TRUE(part) << c.text << ": " << error;
            EXPECT_EQ(Hex(*part), c.hex) << c.text;
        }
    }
}

TEST(KeyValuesTest, DatesOrderAsTimeGoesAlsoBeforeDayZero) {
    std::string error;
    const std::optional<OrderedKey> morning = OrderedKeyValue(kDate, "1899-12-29T06:00", &error);
    const std::optional<OrderedKey> midnight = OrderedKeyValue(kDate, "1899-12-29", &error);
    const std::optional<OrderedKey> dayZero = OrderedKeyValue(kDate, "1899-12-30", &error);
    ASSERT_TRUE(morning && midnight && dayZero);
    EXPECT_LT(midnight->real, morning->real);
    EXPECT_LT(morning->real, dayZero->real);
    EXPECT_EQ(ContinuousDate(-1.25), morning->real);
}

TEST(KeyValuesTest, TheDayAfterADateAlone) {
    EXPECT_EQ(NextDay("2024-01-31"), "2024-02-01");
    EXPECT_EQ(NextDay("2000-02-28"), "2000-02-29");
    EXPECT_EQ(NextDay("1999-12-31"), "2000-01-01");
    EXPECT_EQ(NextDay("1582-10-04"), "1582-10-05");  // no seam at the reform
    EXPECT_EQ(NextDay("2024-01-31T00:00"), std::nullopt);
    EXPECT_EQ(NextDay("2024-02-30"), std::nullopt);
}

TEST(KeyValuesTest, ValuesSplitAtCommasThatAreNotEscaped) {
    EXPECT_EQ(SplitKeyValues("5,abc"), (std::vector<std::string>{"5", "abc"}));
    EXPECT_EQ(SplitKeyValues(",5"), (std::vector<std::string>{"", "5"}));
    EXPECT_EQ(SplitKeyValues("a\\,b,c\\\\"), (std::vector<std::string>{"a,b", "c\\"}));
    EXPECT_EQ(SplitKeyValues("a\\b"), (std::vector<std::string>{"a\\b"}));
    EXPECT_EQ(SplitKeyValues(""), (std::vector<std::string>{""}));
}

}  // namespace
}  // namespace qvx::host
