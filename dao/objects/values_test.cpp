// Field values as VARIANTs, at the limits of each type, and text in the ANSI code page 1252.
#include <cfloat>
#include <climits>
#include <cstring>

#include "testing/engine_fixture.h"

namespace qvx::enginetest {
namespace {

class ValuesTest : public EngineTest {
  protected:
    // Opens a one-row table of the given field and value and reads the value back.
    void ReadBack(short type, const TestValue& value, VARIANT* out, long size = -1) {
        Register(MemoryDatabase("C:\\values.mdb")
                     .Table(MemoryTable("V").Field("F", type, size).Row({value})));
        ComPtr<::Database> database = Open("C:\\values.mdb");
        ASSERT_TRUE(database);
        ComPtr<Recordset> recordset = OpenTable(TableDefNamed(database.Get(), "V").Get());
        ASSERT_TRUE(recordset);
        ReadValue(recordset.Get(), 0, out);
    }
    static std::string Bytes(const VARIANT& value) {
        if (value.vt == VT_BSTR) {
            return std::string(reinterpret_cast<const char*>(value.bstrVal),
                               SysStringByteLen(value.bstrVal));
        }
        if (value.vt == (VT_ARRAY | VT_UI1)) {
            LONG lower = 0;
            LONG upper = -1;
            SafeArrayGetLBound(value.parray, 1, &lower);
            SafeArrayGetUBound(value.parray, 1, &upper);
            void* data = nullptr;
            SafeArrayAccessData(value.parray, &data);
            std::string bytes(static_cast<const char*>(data),
                              static_cast<size_t>(upper - lower + 1));
            SafeArrayUnaccessData(value.parray);
            EXPECT_EQ(lower, 0);
            return bytes;
        }
        ADD_FAILURE() << "not bytes: vt " << value.vt;
        return {};
    }
};

TEST_F(ValuesTest, NumbersAndDatesKeepTheirTypeAndValueAtTheLimits) {
    struct Case {
        short type;
        TestValue value;
        VARTYPE vt;
        double expected;  // the VARIANT's value as a double (currency: its count)
    } cases[] = {
        {dbBoolean, true, VT_BOOL, -1},
        {dbBoolean, false, VT_BOOL, 0},
        {dbByte, 255, VT_UI1, 255},
        {dbByte, TestValue::Byte(0), VT_UI1, 0},
        {dbInteger, -32768, VT_I2, -32768},
        {dbInteger, TestValue::Integer(32767), VT_I2, 32767},
        {dbLong, INT_MIN, VT_I4, INT_MIN},
        {dbLong, TestValue::Long(INT_MAX), VT_I4, INT_MAX},
        {dbCurrency, TestValue::Currency(100), VT_CY, 100},  // 0.01
        {dbCurrency, 12, VT_CY, 120000},
        {dbCurrency, -0.0001, VT_CY, -1},
        {dbSingle, 0.1, VT_R4, static_cast<double>(0.1f)},
        {dbSingle, TestValue::Single(FLT_MAX), VT_R4, FLT_MAX},
        {dbDouble, 2.5, VT_R8, 2.5},
        {dbDouble, TestValue::Double(DBL_MIN), VT_R8, DBL_MIN},
        {dbDate, -1.25, VT_DATE, -1.25},  // 1899-12-29 06:00
        {dbDate, TestValue::Date(0.75), VT_DATE, 0.75},
    };
    for (const Case& c : cases) {
        Var value;
        ReadBack(c.type, c.value, &value);
        ASSERT_EQ(value->vt, c.vt) << "type " << c.type;
        double got = 0;
        switch (value->vt) {
            case VT_BOOL:
                got = value->boolVal;
                break;
            case VT_UI1:
                got = value->bVal;
                break;
            case VT_I2:
                got = value->iVal;
                break;
            case VT_I4:
                got = value->lVal;
                break;
            case VT_CY:
                got = static_cast<double>(value->cyVal.int64);
                break;
            case VT_R4:
                got = value->fltVal;
                break;
            case VT_R8:
                got = value->dblVal;
                break;
            case VT_DATE:
                got = value->date;
                break;
        }
        EXPECT_EQ(got, c.expected) << "type " << c.type;
    }
    Var single;
    ReadBack(dbSingle, 0.1, &single);
    // The single itself, not a double 0.1: the driver's 10.000000149011612 comes from it.
    EXPECT_EQ(static_cast<double>(single->fltVal) * 100.0, 10.000000149011612);
    Var money;
    ReadBack(dbCurrency, TestValue::Currency(INT64_MAX), &money);
    EXPECT_EQ(money->cyVal.int64, INT64_MAX);
}

TEST_F(ValuesTest, TextIsAnsiByByteLengthWithUnmappableCharactersAsQuestionMarks) {
    struct Case {
        short type;
        const char* utf8;
        std::string ansi;
        bool lost;  // the engine tells a "?" that stands for another character
    } cases[] = {
        {dbText, "caf\xC3\xA9?", "caf\xE9?", false},  // é is 0xE9 in 1252; a real "?"
        {dbText,
         "\xE2\x82\xAC"
         "5",
         "\x80"
         "5",
         false},                                   // the euro sign is 0x80
        {dbText, "", "", false},
        {dbMemo, "\xCE\xA9mega", "?mega", true},  // 1252 has no Greek capital omega
        {dbMemo, "\xF0\x9F\x98\x80!", "?!", true},  // a character beyond the BMP: one "?"
    };
    for (const Case& c : cases) {
        Reset();
        Var value;
        ReadBack(c.type, c.utf8, &value);
        ASSERT_EQ(value->vt, VT_BSTR);
        EXPECT_EQ(Bytes(value.get()), c.ansi) << c.utf8;
        ComPtr<TextConversion> conversion;
        ASSERT_EQ(engine_->QueryInterface(IID_TextConversion, conversion.PutVoid()), S_OK);
        VARIANT_BOOL lost = VARIANT_FALSE;
        ASSERT_EQ(conversion->get_LostCharacters(&lost), S_OK);
        EXPECT_EQ(lost != VARIANT_FALSE, c.lost) << c.utf8;
        // One object: its IUnknown is the engine's.
        ComPtr<IUnknown> fromConversion;
        ComPtr<IUnknown> fromEngine;
        ASSERT_EQ(conversion->QueryInterface(IID_IUnknown, fromConversion.PutVoid()), S_OK);
        ASSERT_EQ(engine_->QueryInterface(IID_IUnknown, fromEngine.PutVoid()), S_OK);
        EXPECT_EQ(fromConversion.Get(), fromEngine.Get());
    }
}

// The originals of texts that lost characters come back once each, by their ANSI copy, in
// the order they were handed out; a copy cut at its end gives the original cut there.
TEST_F(ValuesTest, TheOriginalOfATextThatLostCharactersIsGivenBackOnce) {
    ComPtr<TextConversion> conversion;
    ASSERT_EQ(engine_->QueryInterface(IID_TextConversion, conversion.PutVoid()), S_OK);
    long before = -1;
    ASSERT_EQ(conversion->get_LostCount(&before), S_OK);
    for (const char* utf8 : {"\xCE\xA9mega", "\xCE\xB1\xCE\xB2", "plain", "\xCE\xB3\xCE\xB4"}) {
        Var value;
        ReadBack(dbMemo, utf8, &value);
    }
    long after = -1;
    ASSERT_EQ(conversion->get_LostCount(&after), S_OK);
    EXPECT_EQ(after - before, 3);
    const auto take = [&](long since, const std::string& ansi, std::u16string* original) {
        BSTR copy = SysAllocStringByteLen(ansi.data(), static_cast<UINT>(ansi.size()));
        BSTR out = nullptr;
        const HRESULT hr = conversion->TakeOriginal(since, copy, &out);
        *original = out == nullptr ? u"" : std::u16string(reinterpret_cast<const char16_t*>(out),
                                                          SysStringLen(out));
        SysFreeString(copy);
        SysFreeString(out);
        return hr;
    };
    struct Case {
        long since;
        std::string ansi;
        HRESULT hr;
        std::u16string original;
    } cases[] = {
        {after, "?mega", S_FALSE, u""},  // converted before the span
        {before, "??", S_OK, u"\u03B1\u03B2"},
        {before, "??", S_OK, u"\u03B3\u03B4"},
        {before, "??", S_FALSE, u""},  // each once
        {before, "plain", S_FALSE, u""},
        {before, "?me", S_OK, u"\u03A9me"},
        {before, "?mega", S_FALSE, u""},
    };
    for (const Case& c : cases) {
        std::u16string original;
        EXPECT_EQ(take(c.since, c.ansi, &original), c.hr) << c.ansi;
        EXPECT_EQ(original, c.original) << c.ansi;
    }
    EXPECT_EQ(conversion->TakeOriginal(before, nullptr, nullptr), E_POINTER);

    // A memo longer than the room an entry keeps comes back whole, once.
    std::string longUtf8;
    for (int i = 0; i < 5000; ++i) {
        longUtf8 += "\xCE\xA9";
    }
    long mark = 0;
    ASSERT_EQ(conversion->get_LostCount(&mark), S_OK);
    Var memo;
    ReadBack(dbMemo, longUtf8.c_str(), &memo);
    std::u16string original;
    EXPECT_EQ(take(mark, std::string(5000, '?'), &original), S_OK);
    EXPECT_EQ(original, std::u16string(5000, u'\u03A9'));
    EXPECT_EQ(take(mark, std::string(5000, '?'), &original), S_FALSE);
}

// The same originals into the caller's room: a room too small tells the length and keeps the
// original for a call with more room; a copy cut at its end gives the original cut there.
TEST_F(ValuesTest, TheOriginalOfATextIsCopiedIntoTheCallersRoom) {
    ComPtr<TextConversion> conversion;
    ASSERT_EQ(engine_->QueryInterface(IID_TextConversion, conversion.PutVoid()), S_OK);
    long before = -1;
    ASSERT_EQ(conversion->get_LostCount(&before), S_OK);
    for (const char* utf8 : {"\xCE\xB1\xCE\xB2\xCE\xB3", "\xCE\xA9mega"}) {
        Var value;
        ReadBack(dbMemo, utf8, &value);
    }
    struct Case {
        std::string ansi;
        long capacity;
        HRESULT hr;
        long units;
        std::u16string original;  // what the room holds after a copy
    } cases[] = {
        {"???", 2, S_OK, 3, u""},  // too small: told, not taken
        {"???", 3, S_OK, 3, u"\u03B1\u03B2\u03B3"},
        {"???", 3, S_FALSE, 0, u""},  // each once
        {"?me", 8, S_OK, 3, u"\u03A9me"},
        {"plain", 8, S_FALSE, 0, u""},
    };
    for (const Case& c : cases) {
        std::u16string room(8, u'-');
        long units = -1;
        EXPECT_EQ(conversion->TakeOriginalInto(before, c.ansi.data(),
                                               static_cast<long>(c.ansi.size()),
                                               reinterpret_cast<OLECHAR*>(room.data()),
                                               c.capacity, &units),
                  c.hr)
            << c.ansi << " in " << c.capacity;
        EXPECT_EQ(units, c.units) << c.ansi << " in " << c.capacity;
        if (!c.original.empty()) {
            EXPECT_EQ(room.substr(0, static_cast<size_t>(units)), c.original) << c.ansi;
        } else {
            EXPECT_EQ(room, std::u16string(8, u'-')) << c.ansi << ": nothing written";
        }
    }
    long units = 0;
    OLECHAR unit = 0;
    EXPECT_EQ(conversion->TakeOriginalInto(before, "?", 1, &unit, 1, nullptr), E_POINTER);
    EXPECT_EQ(conversion->TakeOriginalInto(before, nullptr, 1, &unit, 1, &units), E_POINTER);
    EXPECT_EQ(conversion->TakeOriginalInto(before, "?", 1, nullptr, 1, &units), E_POINTER);
    EXPECT_EQ(conversion->TakeOriginalInto(before, "?", -1, &unit, 1, &units), E_INVALIDARG);
}

TEST_F(ValuesTest, BinaryGuidAndNullValues) {
    Var raw;
    ReadBack(dbBinary, TestValue::Bytes({0, 1, 0xFF, 0}), &raw, 4);
    EXPECT_EQ(Bytes(raw.get()), std::string("\0\x01\xFF\0", 4));
    Var picture;
    ReadBack(dbLongBinary, TestValue::Bytes({}), &picture);
    EXPECT_EQ(Bytes(picture.get()), "");

    const GUID guid = QvxGuid("{00112233-4455-6677-8899-AABBCCDDEEFF}");
    Var id;
    ReadBack(dbGUID, TestValue::Guid(guid), &id);
    const std::string bytes = Bytes(id.get());
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_EQ(std::memcmp(bytes.data(), &guid, 16), 0);  // memory order, as DAO gives it

    for (short type : {dbBoolean, dbLong, dbText, dbMemo, dbLongBinary, dbGUID, dbDate}) {
        Var value;
        ReadBack(type, nullptr, &value);
        EXPECT_EQ(value->vt, VT_NULL) << "type " << type;
    }
}

TEST_F(ValuesTest, AceTypesHaveTheirOwnVariants) {
    Var big;
    ReadBack(dbBigInt, TestValue::BigInt(INT64_MIN), &big);
    ASSERT_EQ(big->vt, VT_I8);
    EXPECT_EQ(big->llVal, INT64_MIN);

    Register(MemoryDatabase("C:\\ace.accdb")
                 .Table(MemoryTable("D")
                            .DecimalField("Amount", 18, 2)
                            .Row({TestValue::Decimal(true, 123456, 2)})));
    ComPtr<::Database> database = Open("C:\\ace.accdb");
    ComPtr<Recordset> recordset = OpenTable(TableDefNamed(database.Get(), "D").Get());
    Var amount;
    ReadValue(recordset.Get(), 0, &amount);
    ASSERT_EQ(amount->vt, VT_DECIMAL);
    EXPECT_EQ(amount->decVal.scale, 2);
    EXPECT_EQ(amount->decVal.sign, DECIMAL_NEG);
    EXPECT_EQ(amount->decVal.Lo64, 123456u);
    Var asDouble;
    ASSERT_EQ(VariantChangeType(&asDouble, &amount, 0, VT_R8), S_OK);
    EXPECT_DOUBLE_EQ(asDouble->dblVal, -1234.56);
}

TEST_F(ValuesTest, FieldSizeIsTheValuesLengthInBytes) {
    Register(MemoryDatabase("C:\\sizes.mdb")
                 .Table(MemoryTable("S")
                            .Field("Notes", dbMemo)
                            .Field("Blob", dbLongBinary)
                            .Field("N", dbLong)
                            .Row({"d\xC3\xA9j\xC3\xA0",
                                  TestValue::Bytes(std::vector<uint8_t>(300, 7)), 5})
                            .Row({nullptr, nullptr, nullptr})));
    ComPtr<::Database> database = Open("C:\\sizes.mdb");
    ComPtr<Recordset> recordset = OpenTable(TableDefNamed(database.Get(), "S").Get());
    const long expected[2][3] = {{4, 300, 4}, {0, 0, 0}};
    for (const auto& row : expected) {
        for (short i = 0; i < 3; ++i) {
            long size = -1;
            ASSERT_EQ(FieldOf(recordset.Get(), i)->FieldSize(&size), S_OK);
            EXPECT_EQ(size, row[i]) << "field " << i;
        }
        ASSERT_EQ(recordset->MoveNext(), S_OK);
    }
}

TEST_F(ValuesTest, RowsThatDoNotFitTheirFieldsAreRefusedAtRegistration) {
    struct Case {
        short type;
        TestValue value;
    } cases[] = {
        {dbByte, 256},
        {dbInteger, 40000},
        {dbLong, "text"},
        {dbText, 5},
        {dbGUID, TestValue::Bytes({1, 2})},
        {dbBoolean, 2.5},
        {dbLong, TestValue::Integer(1)},
    };
    for (const Case& c : cases) {
        std::string problem;
        EXPECT_FALSE(RegisterDatabase(
            MemoryDatabase("C:\\bad.mdb").Table(MemoryTable("B").Field("F", c.type).Row({c.value})),
            &problem))
            << "type " << c.type;
        EXPECT_NE(problem.find("'F'"), std::string::npos) << problem;
    }
    std::string problem;
    EXPECT_FALSE(RegisterDatabase(
        MemoryDatabase("C:\\bad.mdb").Table(MemoryTable("B").Field("F", dbLong).Row({1, 2})),
        &problem));
    EXPECT_FALSE(
        RegisterDatabase(MemoryDatabase("C:\\bad.mdb")
                             .Table(MemoryTable("B").Field("F", dbLong).Index("I", {{"G"}})),
                         &problem));
    EXPECT_NE(problem.find("'G'"), std::string::npos) << problem;
}

}  // namespace
}  // namespace qvx::enginetest
