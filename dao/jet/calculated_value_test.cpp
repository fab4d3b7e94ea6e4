// Calculated Decimal results from hand-made byte images of the bytes after the
// calculated header. Each image is spelled out as it lies in the file:
//   count (2 bytes LE: bytes after it) | scale | sign | magnitude words
// where the magnitude is a 32-bit word (if the size is not a multiple of 8) and
// then 64-bit words, each little-endian, the most significant word first.
#include "jet/calculated_value.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace qvx::jet {
namespace {

// A case's name as GoogleTest accepts it.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

struct Good {
    const char* name;
    std::vector<uint8_t> image;
    bool negative;
    uint8_t scale;
    uint64_t high;
    uint64_t low;
};

const Good kGood[] = {
    // 1234.5678 = 12345678 / 10^4, 12345678 = 0xBC614E.
    {"positive",
     {0x0E, 0x00,                                       // 14 bytes follow
      0x04,                                             // scale 4
      0x00,                                             // positive
      0x00, 0x00, 0x00, 0x00,                           // bits 64..95
      0x4E, 0x61, 0xBC, 0x00, 0x00, 0x00, 0x00, 0x00},  // bits 0..63
     false,
     4,
     0,
     0xBC614E},
    // -0.0234 = -234 / 10^4; Access marks the sign with 0x80.
    {"negative",
     {0x0E, 0x00, 0x04, 0x80,  //
      0x00, 0x00, 0x00, 0x00,  //
      0xEA, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
     true,
     4,
     0,
     234},
    // Zero keeps its own scale (0E-8).
    {"zero",
     {0x0E, 0x00, 0x08, 0x00,  //
      0x00, 0x00, 0x00, 0x00,  //
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
     false,
     8,
     0,
     0},
    // 2^64 + 1 at scale 0: the 32-bit word is the most significant one.
    {"scale 0, both words",
     {0x0E, 0x00, 0x00, 0x00,  //
      0x01, 0x00, 0x00, 0x00,  //
      0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
     false,
     0,
     1,
     1},
    // -0.0784734499180612994241100748: 28 places, magnitude 0x2891DFE'71199FD05A3B7BCC.
    {"scale 28",
     {0x0E, 0x00, 0x1C, 0x80,  //
      0xFE, 0x1D, 0x89, 0x02,  //
      0xCC, 0x7B, 0x3B, 0x5A, 0xD0, 0x9F, 0x19, 0x71},
     true,
     28,
     0x2891DFE,
     0x71199FD05A3B7BCCull},
    // 56505085819.424791296572280180: 29 digits, magnitude 0xB693E958'1852AAF7C8EA4D74.
    {"29 digits",
     {0x0E, 0x00, 0x12, 0x00,  //
      0x58, 0xE9, 0x93, 0xB6,  //
      0x74, 0x4D, 0xEA, 0xC8, 0xF7, 0xAA, 0x52, 0x18},
     false,
     18,
     0xB693E958,
     0x1852AAF7C8EA4D74ull},
    // -(2^96 - 1), the largest magnitude.
    {"largest magnitude",
     {0x0E, 0x00, 0x00, 0x80,  //
      0xFF, 0xFF, 0xFF, 0xFF,  //
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
     true,
     0,
     0xFFFFFFFF,
     UINT64_MAX},
    // A count of 0 stands for all the remaining bytes.
    {"count 0",
     {0x00, 0x00, 0x04, 0x00,  //
      0x00, 0x00, 0x00, 0x00,  //
      0x4E, 0x61, 0xBC, 0x00, 0x00, 0x00, 0x00, 0x00},
     false,
     4,
     0,
     0xBC614E},
    // Any non-zero sign byte is negative.
    {"sign byte 1",
     {0x0E, 0x00, 0x00, 0x01,  //
      0x00, 0x00, 0x00, 0x00,  //
      0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
     true,
     0,
     0,
     7},
    // 16 magnitude bytes: two 64-bit words, high 0x12345678, low 0x9ABCDEF011223344.
    {"16-byte magnitude",
     {0x12, 0x00, 0x02, 0x00,                           // 18 bytes follow
      0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x00, 0x00,   // bits 64..127
      0x44, 0x33, 0x22, 0x11, 0xF0, 0xDE, 0xBC, 0x9A},  // bits 0..63
     false,
     2,
     0x12345678,
     0x9ABCDEF011223344ull},
    // 8 magnitude bytes: one 64-bit word.
    {"8-byte magnitude",
     {0x0A, 0x00, 0x03, 0x80,  //
      0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08},
     true,
     3,
     0,
     0x0807060504030201ull},
    // 4 magnitude bytes: 1234.5 = 12345 / 10.
    {"4-byte magnitude", {0x06, 0x00, 0x01, 0x00, 0x39, 0x30, 0x00, 0x00}, false, 1, 0, 12345},
};

class CalculatedDecimalGood : public ::testing::TestWithParam<Good> {};

TEST_P(CalculatedDecimalGood, DecodesEveryField) {
    const Good& c = GetParam();
    // The column's own precision and scale must not leak into the value.
    ColumnInfo info;
    info.precision = 10;
    info.scale = 2;
    Value out = std::u16string(u"left over");
    Status st = DecodeCalculatedDecimal(format::Bytes(c.image), info, &out);
    ASSERT_TRUE(st.ok()) << st.message();
    const Decimal* d = std::get_if<Decimal>(&out);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->negative, c.negative);
    EXPECT_EQ(d->precision, kDecimalMaxPrecision);
    EXPECT_EQ(d->scale, c.scale);
    EXPECT_EQ(d->high, c.high);
    EXPECT_EQ(d->low, c.low);
}

INSTANTIATE_TEST_SUITE_P(Images, CalculatedDecimalGood, ::testing::ValuesIn(kGood), CaseName<Good>);

TEST(CalculatedDecimalTest, NoBytesIsNull) {
    Value out = Decimal{true, 28, 2, 0, 5};
    Status st = DecodeCalculatedDecimal(format::Bytes(), ColumnInfo{}, &out);
    ASSERT_TRUE(st.ok()) << st.message();
    EXPECT_TRUE(IsNull(out));
}

struct Bad {
    const char* name;
    std::vector<uint8_t> image;
};

// Each image sits in a buffer of exactly its size, so a read past it shows under ASan.
const Bad kBad[] = {
    {"one byte", {0x0E}},
    {"no sign byte", {0x0E, 0x00, 0x04}},
    // Nothing after the sign: a count of 2 leaves no magnitude.
    {"no magnitude", {0x02, 0x00, 0x00, 0x00}},
    // The count says 14 bytes follow; only 10 do.
    {"count past the end",
     {0x0E, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}},
    // The count says 13 bytes follow; 14 do.
    {"count short of the end",
     {0x0D, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00}},
    // 11 magnitude bytes: not whole 32-bit words.
    {"magnitude not in words",
     {0x0D, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    // 20 magnitude bytes: more than any Decimal holds.
    {"magnitude of 20 bytes",
     {0x16, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    // Scale 29.
    {"scale beyond 28",
     {0x0E, 0x00, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00}},
    {"scale 255",
     {0x0E, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00}},
    // 16 magnitude bytes whose high word has bit 96 set: 2^96.
    {"magnitude beyond 96 bits", {0x12, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
                                  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
};

class CalculatedDecimalBad : public ::testing::TestWithParam<Bad> {};

TEST_P(CalculatedDecimalBad, IsDamaged) {
    const Bad& c = GetParam();
    Value out;
    Status st = DecodeCalculatedDecimal(format::Bytes(c.image), ColumnInfo{}, &out);
    EXPECT_EQ(st.number(), kErrUnrecognizedFormat) << st.message();
}

INSTANTIATE_TEST_SUITE_P(Images, CalculatedDecimalBad, ::testing::ValuesIn(kBad), CaseName<Bad>);

}  // namespace
}  // namespace qvx::jet
