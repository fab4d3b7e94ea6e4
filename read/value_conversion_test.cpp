#include "read/value_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qvx/dao_types.h"

namespace {

constexpr uint8_t kUntouched = 0xAB;
constexpr uint16_t kOffset = 3;  // odd, so that no value is written aligned

// An engine value for a case; owns what it holds.
struct Value {
    VARIANT v;
    Value() { VariantInit(&v); }
    ~Value() { VariantClear(&v); }
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
};

using Bytes = std::vector<uint8_t>;

template <typename T>
Bytes BytesOf(T value) {
    Bytes bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

Bytes TextBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

void Set(VARIANT* v, VARTYPE vt) {
    VariantClear(v);
    v->vt = vt;
}

void SetText(VARIANT* v, const char* text) {
    Set(v, VT_BSTR);
    v->bstrVal = SysAllocStringByteLen(text, static_cast<UINT>(std::strlen(text)));
}

struct Case {
    const char* name;
    uint16_t engineType;
    uint16_t engineSize;
    void (*make)(VARIANT*);
    Bytes record;        // written at kOffset in the host record buffer; empty: nothing
    Bytes engineRecord;  // written at kOffset in the engine-form buffer
};

const Case kCases[] = {
    {"Boolean true", dbBoolean, 1, [](VARIANT* v) { Set(v, VT_BOOL); v->boolVal = VARIANT_TRUE; },
     {1, 0}, {0xFF}},
    {"Boolean false", dbBoolean, 1,
     [](VARIANT* v) { Set(v, VT_BOOL); v->boolVal = VARIANT_FALSE; }, {0, 0}, {0}},
    {"Byte through a 16-bit integer", dbByte, 1, [](VARIANT* v) { Set(v, VT_UI1); v->bVal = 200; },
     {200, 0}, {200}},
    {"Integer", dbInteger, 2, [](VARIANT* v) { Set(v, VT_I2); v->iVal = -2; }, {0xFE, 0xFF},
     {0xFE, 0xFF}},
    {"Long", dbLong, 4, [](VARIANT* v) { Set(v, VT_I4); v->lVal = -100000; },
     BytesOf<int32_t>(-100000), BytesOf<int32_t>(-100000)},
    {"Currency of one cent", dbCurrency, 8, [](VARIANT* v) { Set(v, VT_CY); v->cyVal.int64 = 100; },
     BytesOf(1.0), BytesOf<int64_t>(100)},
    // Above 2^53 the byte-wise sum rounds differently from a direct conversion of the count.
    {"Currency through the byte-wise sum", dbCurrency, 8,
     [](VARIANT* v) { Set(v, VT_CY); v->cyVal.int64 = 0x7FFFFFFFFFFFFDFFLL; },
     BytesOf(0x1.47ae147ae147bp+56), BytesOf<int64_t>(0x7FFFFFFFFFFFFDFFLL)},
    {"Negative currency", dbCurrency, 8,
     [](VARIANT* v) { Set(v, VT_CY); v->cyVal.int64 = -0x7FFFFFFFFFFFFDFFLL; },
     BytesOf(-0x1.47ae147ae147bp+56), BytesOf<int64_t>(-0x7FFFFFFFFFFFFDFFLL)},
    {"Currency of the smallest count", dbCurrency, 8,
     [](VARIANT* v) { Set(v, VT_CY); v->cyVal.int64 = INT64_MIN; },
     BytesOf(-9223372036854775808.0 * 0.0001 * 100.0), BytesOf<int64_t>(INT64_MIN)},
    // The single's exact value times 100, not 10.0.
    {"Single 0.1", dbSingle, 4, [](VARIANT* v) { Set(v, VT_R4); v->fltVal = 0.1f; },
     BytesOf(10.000000149011612), BytesOf(0.1f)},
    {"Double", dbDouble, 8, [](VARIANT* v) { Set(v, VT_R8); v->dblVal = 2.5; }, BytesOf(250.0),
     BytesOf(2.5)},
    {"Date with a time", dbDate, 8, [](VARIANT* v) { Set(v, VT_DATE); v->date = 0.75; },
     BytesOf<int32_t>(2415018), BytesOf(0.75)},
    {"Date before 1899-12-30", dbDate, 8, [](VARIANT* v) { Set(v, VT_DATE); v->date = -1.25; },
     BytesOf<int32_t>(2415017), BytesOf(-1.25)},
    {"Text", dbText, 50, [](VARIANT* v) { SetText(v, "abc"); }, TextBytes(std::string("abc", 4)),
     [] {
         Bytes b(50, 0);
         b[0] = 'a', b[1] = 'b', b[2] = 'c';
         return b;
     }()},
    // A text of the full width puts its terminator one byte after the field's engine size.
    {"Text of the full width", dbText, 5, [](VARIANT* v) { SetText(v, "abcde"); },
     TextBytes(std::string("abcde", 6)), TextBytes(std::string("abcde", 6))},
    {"Empty text", dbText, 3, [](VARIANT* v) { SetText(v, ""); }, {0}, {0, 0, 0}},
    // Longer than the field (a query's column, a damaged file): cut, never written beyond.
    {"Text longer than its field", dbText, 4, [](VARIANT* v) { SetText(v, "abcdefgh"); },
     TextBytes(std::string("abcd", 5)), TextBytes(std::string("abcd", 5))},
    // A value of another type than the field's is brought to the field's type.
    {"Number in a text field", dbText, 10, [](VARIANT* v) { Set(v, VT_I4); v->lVal = 42; },
     TextBytes(std::string("42", 3)),
     [] {
         Bytes b(10, 0);
         b[0] = '4', b[1] = '2';
         return b;
     }()},
    {"Integer given as a Long", dbInteger, 2, [](VARIANT* v) { Set(v, VT_I4); v->lVal = 7; },
     {7, 0}, {7, 0}},
    {"Binary", dbBinary, 1,
     [](VARIANT* v) {
         Set(v, VT_ARRAY | VT_UI1);
         v->parray = SafeArrayCreateVector(VT_UI1, 0, 4);
     },
     {}, {0}},
    {"GUID", dbGUID, 1,
     [](VARIANT* v) {
         Set(v, VT_ARRAY | VT_UI1);
         v->parray = SafeArrayCreateVector(VT_UI1, 0, 16);
     },
     {}, {0}},
};

Bytes Written(const Bytes& buffer) {
    size_t end = buffer.size();
    while (end > kOffset && buffer[end - 1] == kUntouched) {
        --end;
    }
    return Bytes(buffer.begin() + kOffset, buffer.begin() + static_cast<long>(end));
}

TEST(ValueConversion, EachTypeIntoBothBuffers) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        FieldSlot slot;
        slot.bufferOffset = kOffset;
        slot.engineType = c.engineType;
        slot.engineSize = c.engineSize;

        Bytes record(kOffset + 300, kUntouched);
        Value recordValue;
        c.make(&recordValue.v);
        EXPECT_TRUE(WriteRecordValue(&recordValue.v, slot, 0, record.data()));
        EXPECT_EQ(Written(record), c.record);
        EXPECT_TRUE(std::all_of(record.begin(), record.begin() + kOffset,
                                [](uint8_t b) { return b == kUntouched; }));

        Bytes engineRecord(kOffset + 300, kUntouched);
        Value engineValue;
        c.make(&engineValue.v);
        EXPECT_TRUE(WriteEngineRecordValue(&engineValue.v, slot, engineRecord.data()));
        EXPECT_EQ(Written(engineRecord), c.engineRecord);
    }
}

TEST(ValueConversion, ByteIsChangedToASixteenBitIntegerInPlace) {
    Value value;
    Set(&value.v, VT_UI1);
    value.v.bVal = 255;
    FieldSlot slot;
    slot.engineType = dbByte;
    slot.engineSize = 1;
    uint8_t record[2] = {};
    ASSERT_TRUE(WriteRecordValue(&value.v, slot, 0, record));
    EXPECT_EQ(value.v.vt, VT_I2);
    EXPECT_EQ(value.v.iVal, 255);
    EXPECT_EQ(record[0], 255);
    EXPECT_EQ(record[1], 0);
}

TEST(ValueConversion, DatesAsText) {
    struct DateCase {
        double date;
        const char* text;
    };
    for (const DateCase c : {DateCase{0.75, "1899/12/30 18:00:00.00"},
                             DateCase{-1.25, "1899/12/29 06:00:00.00"},
                             DateCase{36526.99999999, "2000/01/02 00:00:00.00"}}) {
        Value value;
        Set(&value.v, VT_DATE);
        value.v.date = c.date;
        FieldSlot slot;
        slot.bufferOffset = kOffset;
        slot.engineType = dbDate;
        slot.engineSize = 8;
        Bytes record(kOffset + 40, kUntouched);
        ASSERT_TRUE(WriteRecordValue(&value.v, slot, 2, record.data()));
        EXPECT_EQ(Written(record), TextBytes(std::string(c.text, 23))) << c.date;
    }
}

TEST(ValueConversion, NoValueLeavesBothBuffersUntouched) {
    struct NoValueCase {
        uint16_t engineType;
        uint16_t engineSize;
        void (*make)(VARIANT*);
    };
    const NoValueCase cases[] = {
        {dbText, 10, [](VARIANT* v) { Set(v, VT_NULL); }},
        {dbLong, 4, [](VARIANT* v) { Set(v, VT_EMPTY); }},
        {dbMemo, 6, [](VARIANT* v) { Set(v, VT_NULL); }},
        // Values that cannot be brought to the field's type count as no value.
        {dbLong, 4, [](VARIANT* v) { SetText(v, "not a number"); }},
        {dbInteger, 2, [](VARIANT* v) { Set(v, VT_I4); v->lVal = 100000; }},
    };
    for (const NoValueCase& c : cases) {
        FieldSlot slot;
        slot.engineType = c.engineType;
        slot.engineSize = c.engineSize;
        Bytes record(40, kUntouched);
        Bytes engineRecord(40, kUntouched);
        Value value;
        c.make(&value.v);
        EXPECT_FALSE(WriteRecordValue(&value.v, slot, 0, record.data())) << c.engineType;
        EXPECT_FALSE(WriteRecordValue(&value.v, slot, 2, record.data())) << c.engineType;
        EXPECT_FALSE(WriteEngineRecordValue(&value.v, slot, engineRecord.data())) << c.engineType;
        EXPECT_EQ(record, Bytes(40, kUntouched));
        EXPECT_EQ(engineRecord, Bytes(40, kUntouched));
    }
}

TEST(ValueConversion, DateBeyondEveryDayNumberIsNoValueForTheHostOnly) {
    Value value;
    Set(&value.v, VT_DATE);
    value.v.date = 1.0e300;
    FieldSlot slot;
    slot.engineType = dbDate;
    slot.engineSize = 8;
    Bytes record(30, kUntouched);
    EXPECT_FALSE(WriteRecordValue(&value.v, slot, 0, record.data()));
    EXPECT_FALSE(WriteRecordValue(&value.v, slot, 2, record.data()));
    EXPECT_EQ(record, Bytes(30, kUntouched));
    // The engine form carries the engine's bytes as they are.
    Bytes engineRecord(8);
    EXPECT_TRUE(WriteEngineRecordValue(&value.v, slot, engineRecord.data()));
    EXPECT_EQ(engineRecord, BytesOf(1.0e300));
}

TEST(ValueConversion, MemoKeepsItsZeroedBytesInTheEngineForm) {
    Value value;
    SetText(&value.v, "a long text");
    FieldSlot slot;
    slot.engineType = dbMemo;
    slot.engineSize = 6;
    Bytes engineRecord(8, kUntouched);
    EXPECT_TRUE(WriteEngineRecordValue(&value.v, slot, engineRecord.data()));
    EXPECT_EQ(engineRecord, (Bytes{0, 0, 0, 0, 0, 0, kUntouched, kUntouched}));
}

TEST(ValueConversion, CurrencyAmountIsExactBelowTwoToTheFiftyThird) {
    for (const int64_t count : {0LL, 1LL, -1LL, 123456789LL, (1LL << 53) - 1, -(1LL << 53) + 1}) {
        CY currency;
        currency.int64 = count;
        EXPECT_EQ(CurrencyAmount(currency), static_cast<double>(count) * 0.0001) << count;
    }
}

// Above 2^53 the host's byte-by-byte sum rounds as it goes; the amount keeps its rounding, on
// both sides of the bound.
TEST(ValueConversion, CurrencyAmountIsTheHostsByteWiseSum) {
    const auto byteWise = [](int64_t count) {
        uint64_t magnitude = count < 0 ? 0 - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
        double sum = 0.0;
        double power = 1.0;
        for (int i = 0; i < 8; ++i, magnitude >>= 8, power *= 256.0) {
            sum += static_cast<double>(magnitude & 0xFF) * power;
        }
        return (count < 0 ? -sum : sum) * 0.0001;
    };
    for (const int64_t count :
         {(1LL << 53) - 1, 1LL << 53, (1LL << 53) + 1, (1LL << 53) + 3, 0x7FFFFFFFFFFFFFFFLL,
          0x0123456789ABCDEFLL, -(1LL << 53) - 1, INT64_MIN, 0x00FFFFFFFFFFFFFFLL, 0xFFFF0000LL,
          0x1FFFFFFFFFFFFFLL}) {
        CY currency;
        currency.int64 = count;
        EXPECT_EQ(CurrencyAmount(currency), byteWise(count)) << count;
    }
}

}  // namespace
