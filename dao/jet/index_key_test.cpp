// Search keys encoded as Access encodes index keys: the bytes of each type and direction as the
// format describes them (the text cases are keys Access itself stored in the shared files),
// numbers a column cannot hold, characters our tables lack, and type mismatches.
#include "jet/index_key.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace qvx::jet {
namespace {

using format::ColumnType;
using Kind = EncodedKey::Kind;

std::string Hex(const std::vector<uint8_t>& b) {
    std::string s;
    char buf[4];
    for (uint8_t x : b) {
        std::snprintf(buf, sizeof buf, "%02x", x);
        s += buf;
    }
    return s;
}

KeyColumn Col(ColumnType type, bool ascending = true, TextOrder order = TextOrder::kOther) {
    return KeyColumn{type, ascending, order};
}

struct Case {
    const char* what;
    std::vector<KeyColumn> columns;
    std::vector<Value> key;
    Kind kind;
    const char* hex;
};

TEST(IndexKeyTest, EncodesEveryTypeAsTheStoredKeysDo) {
    const TextOrder jet4 = TextOrder::kJet4General, jet3 = TextOrder::kJet3General,
                    ace = TextOrder::kAceGeneral;
    const Case cases[] = {
        {"Long 1", {Col(ColumnType::kLong)}, {int32_t{1}}, Kind::kExact, "7f80000001"},
        {"Long -1", {Col(ColumnType::kLong)}, {int32_t{-1}}, Kind::kExact, "7f7fffffff"},
        {"Long 1 descending",
         {Col(ColumnType::kLong, false)},
         {int32_t{1}},
         Kind::kExact,
         "807ffffffe"},
        {"Integer 258", {Col(ColumnType::kInteger)}, {int16_t{258}}, Kind::kExact, "7f8102"},
        {"Byte 5", {Col(ColumnType::kByte)}, {uint8_t{5}}, Kind::kExact, "7f05"},
        {"Byte 5 descending", {Col(ColumnType::kByte, false)}, {uint8_t{5}}, Kind::kExact, "80fa"},
        {"Currency 1.5",
         {Col(ColumnType::kCurrency)},
         {Currency{15000}},
         Kind::kExact,
         "7f8000000000003a98"},
        {"BigInt -2", {Col(ColumnType::kBigInt)}, {BigInt{-2}}, Kind::kExact, "7f7ffffffffffffffe"},
        {"Double 1", {Col(ColumnType::kDouble)}, {1.0}, Kind::kExact, "7fbff0000000000000"},
        {"Double -1", {Col(ColumnType::kDouble)}, {-1.0}, Kind::kExact, "7f400fffffffffffff"},
        {"Double -1 descending",
         {Col(ColumnType::kDouble, false)},
         {-1.0},
         Kind::kExact,
         "80bff0000000000000"},
        {"Single 2", {Col(ColumnType::kSingle)}, {2.0f}, Kind::kExact, "7fc0000000"},
        {"Date 0", {Col(ColumnType::kDateTime)}, {Date{0.0}}, Kind::kExact, "7f8000000000000000"},
        {"Boolean true", {Col(ColumnType::kBoolean)}, {true}, Kind::kExact, "7f00"},
        {"Boolean false", {Col(ColumnType::kBoolean)}, {false}, Kind::kExact, "7fff"},
        {"Boolean true descending",
         {Col(ColumnType::kBoolean, false)},
         {true},
         Kind::kExact,
         "80ff"},
        {"null", {Col(ColumnType::kLong)}, {Value{}}, Kind::kExact, "00"},
        {"null descending", {Col(ColumnType::kText, false, jet4)}, {Value{}}, Kind::kExact, "ff"},
        {"GUID",
         {Col(ColumnType::kGuid)},
         {Guid{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}}},
         Kind::kExact,
         "7f03020100050407060908090a0b0c0d0e0f08"},
        {"Binary",
         {Col(ColumnType::kBinary)},
         {Binary{{1, 2, 3}}},
         Kind::kExact,
         "7f010203000000000003"},
        {"Binary of two groups descending",
         {Col(ColumnType::kBinary, false)},
         {Binary{{1, 2, 3, 4, 5, 6, 7, 8, 9}}},
         Kind::kExact,
         "80fefdfcfbfaf9f8f709f6fffffffffffffffe"},
        // Text keys Access stored in the shared files.
        {"Jet 4 text",
         {Col(ColumnType::kText, true, jet4)},
         {std::u16string(u"hijklmnop")},
         Kind::kExact,
         "7f57595b5c5e606264660100"},
        {"Jet 4 text, an unprintable first",
         {Col(ColumnType::kText, true, jet4)},
         {std::u16string(u"\u0003DirData")},
         Kind::kExact,
         "7f4f59694f4a6d4a010101018007060500"},
        {"Jet 3 text",
         {Col(ColumnType::kText, true, jet3)},
         {std::u16string(u"hijklmnop")},
         Kind::kExact,
         "7f696a6b6c6d6f70727300"},
        {"ACE text",
         {Col(ColumnType::kText, true, ace)},
         {std::u16string(u"Table1")},
         Kind::kExact,
         "7f0e990e020e090e480e210d190100"},
        {"Long and text",
         {Col(ColumnType::kLong), Col(ColumnType::kText, true, jet4)},
         {int32_t{1}, std::u16string(u"B")},
         Kind::kExact,
         "7f800000017f4c0100"},
        // Accents and unprintables as the format description gives them.
        {"Jet 4 accented",
         {Col(ColumnType::kText, true, jet4)},
         {std::u16string(u"a\u00e9")},
         Kind::kExact,
         "7f4a5101020e00"},
        {"Jet 4 apostrophe",
         {Col(ColumnType::kText, true, jet4)},
         {std::u16string(u"a'b")},
         Kind::kExact,
         "7f4a4c01010101800b068000"},
        {"Jet 4 text descending",
         {Col(ColumnType::kText, false, jet4)},
         {std::u16string(u"b")},
         Kind::kExact,
         "80b3feff00"},
        {"Jet 3 text descending",
         {Col(ColumnType::kText, false, jet3)},
         {std::u16string(u"b")},
         Kind::kExact,
         "809eff"},
        // Characters our tables lack: the codes of those before them.
        {"ACE z",
         {Col(ColumnType::kText, true, ace)},
         {std::u16string(u"bz")},
         Kind::kPartial,
         "7f0e09"},
        {"Jet 4 euro",
         {Col(ColumnType::kText, true, jet4)},
         {std::u16string(u"a\u20ac")},
         Kind::kPartial,
         "7f4a"},
        {"Jet 3 accented",
         {Col(ColumnType::kText, false, jet3)},
         {std::u16string(u"\u00e9")},
         Kind::kPartial,
         "80"},
        {"another sort order",
         {Col(ColumnType::kText, true, TextOrder::kOther)},
         {std::u16string(u"a")},
         Kind::kPartial,
         "7f"},
        {"Decimal",
         {Col(ColumnType::kLong), Col(ColumnType::kNumeric)},
         {int32_t{2}, 1.0},
         Kind::kPartial,
         "7f80000002"},
        // Numbers the column cannot hold sit between the values around them.
        {"Long 2.5", {Col(ColumnType::kLong)}, {2.5}, Kind::kAfter, "7f80000002"},
        {"Long 2.5 descending", {Col(ColumnType::kLong, false)}, {2.5}, Kind::kAfter, "807ffffffc"},
        {"Byte 300", {Col(ColumnType::kByte)}, {int32_t{300}}, Kind::kAfter, "7fff"},
        {"Byte -1", {Col(ColumnType::kByte)}, {int32_t{-1}}, Kind::kBefore, "7f00"},
        {"Byte -1 descending",
         {Col(ColumnType::kByte, false)},
         {int32_t{-1}},
         Kind::kAfter,
         "80ff"},
        {"Single 0.1", {Col(ColumnType::kSingle)}, {0.1}, Kind::kAfter, "7fbdcccccc"},
        {"later columns after a between",
         {Col(ColumnType::kLong), Col(ColumnType::kLong)},
         {2.5, int32_t{7}},
         Kind::kAfter,
         "7f80000002"},
    };
    for (const Case& c : cases) {
        EncodedKey k;
        ASSERT_TRUE(EncodeKey(c.columns, c.key, &k).ok()) << c.what;
        EXPECT_EQ(k.kind, c.kind) << c.what;
        EXPECT_EQ(Hex(k.bytes), c.hex) << c.what;
    }
}

TEST(IndexKeyTest, TheColumnOfAPartialKeyIsTheOneWithTheUnknownCharacter) {
    EncodedKey k;
    const std::vector<KeyColumn> cols = {Col(ColumnType::kLong),
                                         Col(ColumnType::kText, true, TextOrder::kAceGeneral)};
    ASSERT_TRUE(EncodeKey(cols, {int32_t{1}, std::u16string(u"zz")}, &k).ok());
    EXPECT_EQ(k.kind, Kind::kPartial);
    EXPECT_EQ(k.partialColumn, 1u);
}

TEST(IndexKeyTest, ValuesOfAnotherKindThanTheirColumnAreAMismatch) {
    const struct {
        KeyColumn column;
        Value key;
    } cases[] = {
        {Col(ColumnType::kLong), std::u16string(u"1")},
        {Col(ColumnType::kText, true, TextOrder::kJet4General), int32_t{1}},
        {Col(ColumnType::kGuid), Binary{{1, 2, 3}}},
        {Col(ColumnType::kBinary), 1.0},
    };
    for (const auto& c : cases) {
        EncodedKey k;
        EXPECT_EQ(EncodeKey({c.column}, {c.key}, &k).number(), kErrTypeMismatchInKey)
            << c.key.index();
    }
    EncodedKey k;
    EXPECT_EQ(EncodeKey({Col(ColumnType::kLong)}, {int32_t{1}, int32_t{2}}, &k).number(),
              kErrInvalidArgument);
}

TEST(IndexKeyTest, TextIsIndexedUpToItsFirst255Characters) {
    const std::vector<KeyColumn> cols = {Col(ColumnType::kText, true, TextOrder::kJet4General)};
    EncodedKey a, b;
    ASSERT_TRUE(EncodeKey(cols, {std::u16string(255, u'a')}, &a).ok());
    ASSERT_TRUE(EncodeKey(cols, {std::u16string(255, u'a') + u"bcd"}, &b).ok());
    EXPECT_EQ(a.kind, Kind::kExact);
    EXPECT_EQ(a.bytes.size(), 1u + 255u + 2u);
    // A longer text shares the stored key of its first 255 characters with others: it is
    // found by those characters' codes and then by value.
    EXPECT_EQ(b.kind, Kind::kPartial);
    EXPECT_EQ(b.bytes, std::vector<uint8_t>(a.bytes.begin(), a.bytes.end() - 2));
}

TEST(IndexKeyTest, PrefixSuccessorsAndValueComparison) {
    std::vector<uint8_t> out;
    ASSERT_TRUE(PrefixSuccessor({0x01, 0xFF}, &out));
    EXPECT_EQ(out, (std::vector<uint8_t>{0x02}));
    EXPECT_FALSE(PrefixSuccessor({0xFF, 0xFF}, &out));
    EXPECT_FALSE(PrefixSuccessor({}, &out));

    EXPECT_LT(CompareKeyValues(Value{}, int32_t{0}), 0);
    EXPECT_EQ(CompareKeyValues(std::u16string(u"ABC\u00c9"), std::u16string(u"abc\u00e9")), 0);
    EXPECT_LT(CompareKeyValues(std::u16string(u"ab"), std::u16string(u"abc")), 0);
    EXPECT_GT(CompareKeyValues(int32_t{3}, 2.5), 0);
    EXPECT_EQ(CompareKeyValues(Currency{25000}, 2.5), 0);
    EXPECT_LT(CompareKeyValues(Binary{{1, 2}}, Binary{{1, 3}}), 0);
}

}  // namespace
}  // namespace qvx::jet
