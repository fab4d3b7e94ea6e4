// Text conversion under the 1252 code page this test runs in: what the code page holds comes
// through both ways, what it cannot hold is refused on the way in instead of turned into "?".
#include "utf8_text.h"

#include <gtest/gtest.h>

namespace qvx::host {
namespace {

TEST(Utf8TextTest, AnsiTextBecomesUtf8) {
    EXPECT_EQ(Utf8FromAnsi("plain"), "plain");
    EXPECT_EQ(Utf8FromAnsi("caf\xe9 \x80"), "caf\xc3\xa9 \xe2\x82\xac");  // é and the euro
    EXPECT_EQ(Utf8FromAnsi(""), "");
    std::string out = "kept:";
    AppendUtf8FromAnsi(&out, "\xfc");
    EXPECT_EQ(out, "kept:\xc3\xbc");
}

TEST(Utf8TextTest, CommandLineTextReachesTheCodePageOnlyWhole) {
    EXPECT_EQ(AnsiFromUtf8("Stra\xc3\x9f" "e"), std::optional<std::string>("Stra\xdf" "e"));
    EXPECT_EQ(AnsiFromUtf8(""), std::optional<std::string>(""));
    EXPECT_EQ(AnsiFromUtf8("\xd0\x96"), std::nullopt);  // Cyrillic Zhe: not in 1252
    EXPECT_EQ(AnsiFromUtf8("bad \xc3"), std::nullopt);  // not UTF-8
}

TEST(Utf8TextTest, Utf16TextTakenBackBecomesUtf8) {
    const WCHAR text[] = {u'a', 0x00E9, 0x65E5, 0xD83D, 0xDE00, 0xDC00, 0xD800, u'z'};
    // One, two, three and four bytes; a lone low and a lone high surrogate as U+FFFD.
    EXPECT_EQ(Utf8FromUtf16(text, 8),
              "a\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80\xef\xbf\xbd\xef\xbf\xbdz");
    EXPECT_EQ(Utf8FromUtf16(text, 4), "a\xc3\xa9\xe6\x97\xa5\xef\xbf\xbd");  // a pair cut
    std::string reused = "old text";
    AssignUtf8FromUtf16(&reused, text, 1);
    EXPECT_EQ(reused, "a");
    EXPECT_EQ(Utf8FromUtf16(nullptr, 3), "");
    // Longer than a Text field, as a memo: the same encoding, a pair at the very end.
    std::u16string memo(300, u'\x65E5');
    memo += u"\xD83D\xDE00";
    std::string expected;
    for (int i = 0; i < 300; ++i) expected += "\xe6\x97\xa5";
    EXPECT_EQ(Utf8FromUtf16(reinterpret_cast<const WCHAR*>(memo.data()), memo.size()),
              expected + "\xf0\x9f\x98\x80");
}

TEST(Utf8TextTest, DisplayWidthCountsWideAndCombiningCharacters) {
    EXPECT_EQ(DisplayWidth("abc"), 3u);
    EXPECT_EQ(DisplayWidth("\xc3\xa9"), 1u);                    // é
    EXPECT_EQ(DisplayWidth("e\xcc\x81"), 1u);                   // e and a combining acute
    EXPECT_EQ(DisplayWidth("\xe6\x97\xa5\xe6\x9c\xac"), 4u);    // two CJK ideographs
    EXPECT_EQ(DisplayWidth("\xef\xbd\xb1"), 1u);                // halfwidth katakana
}

}  // namespace
}  // namespace qvx::host
