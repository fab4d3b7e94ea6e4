#include "backend/unicode.h"

#include <gtest/gtest.h>

namespace qvx::dao {
namespace {

// Texts that start with ASCII and go on with other characters, both ways.
TEST(UnicodeTest, Utf8AndUtf16ConvertAroundTheirAsciiStart) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"", u""},
        {"Name 1234", u"Name 1234"},
        {"abc\xC3\xA9", u"abc\u00E9"},
        {"\xD0\x96x", u"\u0416x"},
        {"ab\xE2\x82\xAC" "cd", u"ab\u20ACcd"},
        {"a\xF0\x9F\x98\x80", u"a\U0001F600"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf16FromUtf8(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(Utf8FromUtf16(c.utf16), c.utf8) << c.utf8;
    }
}

TEST(UnicodeTest, BrokenSequencesAfterAsciiBecomeTheReplacementCharacter) {
    EXPECT_EQ(Utf16FromUtf8("ab\xC3"), u"ab\uFFFD");
    EXPECT_EQ(Utf16FromUtf8("ab\xFFz"), u"ab\uFFFDz");
    EXPECT_EQ(Utf8FromUtf16(u"ab\xD800z"), "ab\xEF\xBF\xBDz");
}

}  // namespace
}  // namespace qvx::dao
