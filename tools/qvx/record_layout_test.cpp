// The host side of the record buffers: where each chosen field goes in which buffer, and the
// decoding of the driver's encodings back to exact values (numbers from the engine form,
// not from the host form's value times 100).
#include "record_layout.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qvx/dao_types.h"

namespace qvx::host {
namespace {

struct FieldSpec {
    const char* name;
    uint16_t engineType;
    uint16_t hostType;
    uint16_t hostLength;
};

// A DataFileInfo as the driver would describe these fields.
class Description {
  public:
    explicit Description(const std::vector<FieldSpec>& specs) : names_(specs.size()) {
        fields_.resize(specs.size());
        for (size_t i = 0; i < specs.size(); ++i) {
            names_[i] = specs[i].name;
            FieldInfo field{};
            field.name = names_[i].data();
            field.engineType = specs[i].engineType;
            field.hostType = specs[i].hostType;
            field.hostLength = specs[i].hostLength;
            field.inRecord = 7;  // stale host values must not survive the plan
            fields_[i] = field;
        }
        info_.fieldCount = static_cast<uint16_t>(specs.size());
        info_.fields = fields_.data();
    }
    DataFileInfo* info() { return &info_; }
    const FieldInfo& field(size_t i) const { return fields_[i]; }

  private:
    std::vector<std::string> names_;
    std::vector<FieldInfo> fields_;
    DataFileInfo info_{};
};

const std::vector<FieldSpec> kFields = {
    {"Id", dbLong, Int32Field, 4},           {"Name", dbText, StringField, 11},
    {"Price", dbCurrency, CurrencyField, 8}, {"When", dbDate, DateField, 4},
    {"Raw", dbBinary, StringField, 1},       {"Note", dbMemo, MemoField, 6},
    {"Ratio", dbSingle, NumberField, 8},
};

TEST(RecordLayoutTest, ChosenFieldsInOutputOrderWithNullSlotsInFieldOrder) {
    Description description(kFields);
    std::string error;
    const std::optional<RecordLayout> layout =
        RecordLayout::Plan(description.info(), {6, 1, 0, 4, 2}, false, &error);
    ASSERT_TRUE(layout) << error;
    const std::vector<ColumnLayout>& columns = layout->columns();
    ASSERT_EQ(columns.size(), 5u);
    EXPECT_EQ(columns[0].name, "Ratio");
    // Exact forms (the single, 4 bytes, and the currency, 8) only in the engine-form buffer,
    // the rest only in the host buffer, each in output order.
    EXPECT_FALSE(columns[0].inRecord);
    EXPECT_TRUE(columns[0].inEngineRecord);
    EXPECT_EQ(columns[0].engineOffset, 0);
    EXPECT_EQ(columns[4].engineOffset, 4);
    EXPECT_FALSE(columns[4].inRecord);
    EXPECT_TRUE(columns[1].inRecord);
    EXPECT_FALSE(columns[1].inEngineRecord);
    EXPECT_EQ(columns[1].recordOffset, 0);
    EXPECT_EQ(columns[2].recordOffset, 11);
    // The driver fills each buffer's list by field number: Id, Name there; Price, Ratio here.
    EXPECT_EQ(columns[2].recordSlot, 0u);
    EXPECT_EQ(columns[1].recordSlot, 1u);
    EXPECT_EQ(columns[4].engineSlot, 0u);
    EXPECT_EQ(columns[0].engineSlot, 1u);
    EXPECT_FALSE(columns[3].delivered);
    EXPECT_EQ(description.field(4).inRecord, 0);
    EXPECT_EQ(description.field(3).inRecord, 0);  // not chosen: the stale 7 is gone
    EXPECT_EQ(description.field(6).inRecord, 0);
    EXPECT_EQ(description.field(6).inEngineRecord, 1);
    EXPECT_EQ(layout->recordSize(), 15u);
    EXPECT_EQ(layout->engineRecordSize(), 12u);
    EXPECT_EQ(description.info()->recordFieldCount, 2);
    EXPECT_EQ(description.info()->engineRecordFieldCount, 2);
    // Null flags come from each column's own buffer.
    const uint16_t recordNulls[] = {0, 1};
    const uint16_t engineNulls[] = {1, 0};
    EXPECT_TRUE(columns[1].IsNull(recordNulls, engineNulls));   // Name
    EXPECT_FALSE(columns[2].IsNull(recordNulls, engineNulls));  // Id
    EXPECT_TRUE(columns[4].IsNull(recordNulls, engineNulls));   // Price
    EXPECT_FALSE(columns[0].IsNull(recordNulls, engineNulls));  // Ratio
    EXPECT_TRUE(columns[3].IsNull(recordNulls, engineNulls));   // Raw, never delivered
}

TEST(RecordLayoutTest, DatesAsTextNeedNoEngineForm) {
    Description description({{"When", dbDate, StringField, 23}});
    std::string error;
    const std::optional<RecordLayout> layout =
        RecordLayout::Plan(description.info(), {0}, true, &error);
    ASSERT_TRUE(layout);
    EXPECT_FALSE(layout->columns()[0].inEngineRecord);
    EXPECT_EQ(layout->recordSize(), 23u);
}

TEST(RecordLayoutTest, BuffersWiderThanTheOffsetsReachAreRefused) {
    std::vector<FieldSpec> wide(300, FieldSpec{"T", dbText, StringField, 256});
    Description description(wide);
    std::vector<uint16_t> all;
    for (uint16_t i = 0; i < 300; ++i) {
        all.push_back(i);
    }
    std::string error;
    EXPECT_FALSE(RecordLayout::Plan(description.info(), all, false, &error));
    EXPECT_NE(error.find("--fields"), std::string::npos);
}

template <typename T>
void Put(std::vector<uint8_t>* buffer, size_t offset, T value) {
    std::memcpy(buffer->data() + offset, &value, sizeof value);
}

TEST(RecordLayoutTest, ValuesDecodeExactlyFromTheDriversEncodings) {
    Description description({{"B", dbBoolean, BooleanField, 2},
                             {"I", dbInteger, Int16Field, 2},
                             {"L", dbLong, Int32Field, 4},
                             {"C", dbCurrency, CurrencyField, 8},
                             {"S", dbSingle, NumberField, 8},
                             {"D", dbDouble, NumberField, 8},
                             {"W", dbDate, DateField, 4},
                             {"T", dbText, StringField, 6}});
    std::string error;
    const std::optional<RecordLayout> layout =
        RecordLayout::Plan(description.info(), {0, 1, 2, 3, 4, 5, 6, 7}, false, &error);
    ASSERT_TRUE(layout);
    const std::vector<ColumnLayout>& c = layout->columns();
    std::vector<uint8_t> record(layout->recordSize());
    std::vector<uint8_t> engine(layout->engineRecordSize());
    Put<uint16_t>(&record, c[0].recordOffset, 1);
    Put<int16_t>(&record, c[1].recordOffset, -32768);
    Put<int32_t>(&record, c[2].recordOffset, 2147483647);
    // The engine form holds the stored value, which the host form's value times 100 does not.
    Put<int64_t>(&engine, c[3].engineOffset, 100);
    Put<float>(&engine, c[4].engineOffset, 0.1f);
    Put<double>(&engine, c[5].engineOffset, 2.5);
    Put<double>(&engine, c[6].engineOffset, 0.75);
    std::memcpy(record.data() + c[7].recordOffset, "caf\xe9\0", 5);

    const char* expected[] = {"true", "-32768", "2147483647",          "0.01",
                              "0.1",  "2.5",    "1899-12-30T18:00:00", "caf\xc3\xa9"};
    for (size_t i = 0; i < c.size(); ++i) {
        Cell cell;
        DecodeValue(c[i], record.data(), engine.data(), false, &cell);
        const std::string shown =
            cell.kind == Cell::Kind::kBoolean ? (cell.boolean ? "true" : "false") : cell.text;
        EXPECT_EQ(shown, expected[i]) << c[i].name;
    }
}

// A date comes from its engine form alone: its day as the driver counts it (whole days toward
// zero), its time from the fraction, counted away from zero before 1899-12-30.
TEST(RecordLayoutTest, DatesDecodeFromTheEngineFormAlone) {
    Description description({{"W", dbDate, DateField, 4}});
    std::string error;
    const std::optional<RecordLayout> layout =
        RecordLayout::Plan(description.info(), {0}, false, &error);
    ASSERT_TRUE(layout);
    const ColumnLayout& column = layout->columns()[0];
    const struct {
        double date;
        const char* shown;
    } cases[] = {
        {0.0, "1899-12-30T00:00:00"},       {2.5, "1900-01-01T12:00:00"},
        {-1.25, "1899-12-29T06:00:00"},     {-0.5, "1899-12-30T12:00:00"},
        {36526.75, "2000-01-01T18:00:00"},  {2958465.0, "9999-12-31T00:00:00"},
        {-657434.0, "0100-01-01T00:00:00"},  // the engine's first day, named as it names it
    };
    std::vector<uint8_t> record(1);
    std::vector<uint8_t> engine(layout->engineRecordSize());
    for (const auto& c : cases) {
        Put<double>(&engine, column.engineOffset, c.date);
        Cell cell;
        DecodeValue(column, record.data(), engine.data(), false, &cell);
        EXPECT_EQ(cell.text, c.shown) << c.date;
    }
    Put<double>(&engine, column.engineOffset, 1e300);
    Cell cell;
    DecodeValue(column, record.data(), engine.data(), false, &cell);
    EXPECT_EQ(cell.kind, Cell::Kind::kNull);
}

TEST(RecordLayoutTest, CurrencyAndFloatingPointTextIsExact) {
    EXPECT_EQ(CurrencyText(0), "0");
    EXPECT_EQ(CurrencyText(123450), "12.345");
    EXPECT_EQ(CurrencyText(-5), "-0.0005");
    EXPECT_EQ(CurrencyText(4294967295), "429496.7295");  // the last count of 32 bits
    EXPECT_EQ(CurrencyText(4294967296), "429496.7296");
    EXPECT_EQ(CurrencyText(-42949672960000), "-4294967296");
    EXPECT_EQ(CurrencyText(INT64_MIN), "-922337203685477.5808");
    EXPECT_EQ(CurrencyText(INT64_MAX), "922337203685477.5807");
    EXPECT_EQ(ShortestText(0.1), "0.1");
    EXPECT_EQ(ShortestText(1e300), "1e+300");
    EXPECT_EQ(ShortestText(0.1f), "0.1");
    EXPECT_EQ(ShortestText(16777217.0), "16777217");
    EXPECT_EQ(ShortestText(-0.0), "-0");
    EXPECT_EQ(ShortestText(std::nan("")), "NaN");
    EXPECT_EQ(ShortestText(-HUGE_VAL), "-Infinity");
    EXPECT_EQ(ShortestText(HUGE_VALF), "Infinity");
    EXPECT_EQ(ShortestText(-1.7976931348623157e308), "-1.7976931348623157e+308");  // the longest
}

// The quick form for amounts of few decimals must print what the general shortest form prints.
TEST(RecordLayoutTest, FewDecimalAmountsPrintAsTheShortestForm) {
    const auto general = [](double value) {
        char text[64];
        const auto [end, error] = std::to_chars(text, text + sizeof text, value);
        return std::string(text, end);
    };
    std::vector<double> values = {0.001,     0.0015,  0.005,      0.0001,       0.0005,    0.3,
                                  0.1 + 0.2, 1.0 / 3, 99999.9999, 100000.0,     10000.0,   12300.0,
                                  0.25,      -0.25,   -99999.5,   1e-3 - 1e-19, 16777217.0};
    // Whole numbers whose exponent form is shorter, and the edges of 32 bits of units.
    for (const double edge : {100000.0, 120000.0, 1234500000.0, 999999999.0, 4e9, 429496.7295}) {
        values.push_back(edge);
        values.push_back(-edge);
    }
    std::mt19937 random(7);
    for (int i = 0; i < 200000; ++i) {
        // Amounts of zero to six decimals around the quick form's range, and any bits at all.
        const int places = static_cast<int>(random() % 7);
        const double units = static_cast<double>(random() % 2000000001) * 10 +
                             (random() % 2 != 0 ? random() % 10 : 0) - 1e10;
        values.push_back(units / std::pow(10.0, places));
        values.push_back(units / std::pow(10.0, places + 3));
        uint64_t bits = (static_cast<uint64_t>(random()) << 32) | random();
        double any = 0;
        std::memcpy(&any, &bits, sizeof any);
        values.push_back(any);
    }
    for (const double value : values) {
        if (!std::isfinite(value)) {
            continue;
        }
        ASSERT_EQ(ShortestText(value), general(value)) << std::hexfloat << value;
    }
}

}  // namespace
}  // namespace qvx::host
