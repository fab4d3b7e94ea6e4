// Text as the format stores it: UTF-16, the compressed form, code page text.
#include "jet/text.h"

#include <gtest/gtest.h>

namespace qvx::jet {
namespace {

struct UnicodeCase {
    const char* what;
    std::vector<uint8_t> bytes;
    std::u16string expect;
};

TEST(UnicodeTextTest, DecodesPlainAndCompressedForms) {
    const UnicodeCase cases[] = {
        {"empty", {}, u""},
        {"UTF-16LE", {'H', 0, 'i', 0}, u"Hi"},
        {"compressed ASCII", {0xFF, 0xFE, 'a', 'b', 'c'}, u"abc"},
        {"compressed Latin-1", {0xFF, 0xFE, 0xE9, 0xFC}, u"\u00e9\u00fc"},
        {"marker only", {0xFF, 0xFE}, u""},
        {"toggle to UTF-16 and back",
         {0xFF, 0xFE, 'a', 0x00, 0xB1, 0x03, 0xB2, 0x03, 0x00, 'z'},
         u"a\u03b1\u03b2z"},
        {"ends in UTF-16 mode", {0xFF, 0xFE, 'x', 0x00, 0x3A, 0x04}, u"x\u043a"},
        {"surrogate pair in UTF-16", {0x3D, 0xD8, 0x00, 0xDE, '!', 0}, u"\U0001F600!"},
        {"surrogate pair in a compressed run",
         {0xFF, 0xFE, 'o', 'k', 0x00, 0x3D, 0xD8, 0x01, 0xDE},
         u"ok\U0001F601"},
    };
    for (const UnicodeCase& c : cases) {
        std::u16string out = u"stale";
        Status st = DecodeUnicodeText(c.bytes, &out);
        ASSERT_TRUE(st.ok()) << c.what << ": " << st.message();
        EXPECT_EQ(out, c.expect) << c.what;
    }
}

// A reader keeps one string for a field from row to row: longer, shorter and compressed values
// after each other leave nothing of the one before.
TEST(UnicodeTextTest, AStringKeptFromValueToValueHoldsOnlyTheLast) {
    const UnicodeCase cases[] = {
        {"long", {'l', 0, 'o', 0, 'n', 0, 'g', 0, 'e', 0, 'r', 0}, u"longer"},
        {"short", {'a', 0}, u"a"},
        {"compressed, longer", {0xFF, 0xFE, 'w', 'x', 'y', 'z', 'q'}, u"wxyzq"},
        {"compressed with UTF-16", {0xFF, 0xFE, 'a', 0x00, 0xB1, 0x03}, u"a\u03b1"},
        {"empty", {}, u""},
        {"UTF-16 again", {'H', 0, 'i', 0, '!', 0}, u"Hi!"},
    };
    std::u16string out;
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t k = 0; k < std::size(cases); ++k) {
            const UnicodeCase& c = cases[pass == 0 ? k : std::size(cases) - 1 - k];
            ASSERT_TRUE(DecodeUnicodeText(c.bytes, &out).ok()) << c.what;
            EXPECT_EQ(out, c.expect) << c.what;
        }
    }
}

TEST(UnicodeTextTest, HalfACharacterIsDamage) {
    const std::vector<uint8_t> cases[] = {
        {'H', 0, 'i'},                  // odd UTF-16
        {0xFF, 0xFE, 'a', 0x00, 0x41},  // UTF-16 run cut in half
    };
    for (const auto& bytes : cases) {
        std::u16string out = u"kept from the row before";
        EXPECT_EQ(DecodeUnicodeText(bytes, &out).number(), kErrUnrecognizedFormat);
        EXPECT_EQ(out, u"");
    }
}

TEST(CodePageTextTest, ConvertsWindows1252) {
    const std::vector<uint8_t> bytes = {'C', 'a', 'f', 0xE9, ' ', 0x80, 0x99};
    std::u16string out;
    ASSERT_TRUE(DecodeCodePageText(1252, bytes, &out).ok());
    EXPECT_EQ(out, u"Caf\u00e9 \u20ac\u2122");
}

}  // namespace
}  // namespace qvx::jet
