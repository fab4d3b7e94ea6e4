// Character stepping, lead bytes, OEM translation and case in the code pages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qvxwin/codepage.h"

namespace {

struct StepCase {
    const char* text;
    int at;        // offset of the current character
    int expected;  // offset CharNextExA / CharPrevExA gives
};

TEST(CharNext932, StepsOverWholeCharactersAndStopsAtTheEnd) {
    const StepCase cases[] = {
        {"a", 0, 1},
        {"", 0, 0},            // never past the terminator
        {"\x82\xA0x", 0, 2},   // hiragana a
        {"\x83\x5C\\", 0, 2},  // katakana so: its trail byte is "\"
        {"\x83\x5C\\", 2, 3},
        {"a\x82", 1, 2},         // a lead byte before the terminator is one byte
        {"\xB1\x82\xA0", 0, 1},  // half-width katakana is one byte
    };
    for (const StepCase& c : cases) {
        EXPECT_EQ(c.text + c.expected, CharNextExA(932, c.text + c.at, 0))
            << c.text << " at " << c.at;
    }
    EXPECT_EQ(nullptr, CharNextExA(932, nullptr, 0));
}

TEST(CharPrev932, FindsTheStartOfTheCharacterBefore) {
    const StepCase cases[] = {
        {"\x83\x5C\\", 3, 2},    // the real "\" after a character whose trail byte is "\"
        {"\x83\x5C\\", 2, 0},    // the whole double-byte character
        {"\x83\x5C\\", 1, 0},    // from inside a character to its start
        {"\x81\x81\x41", 3, 2},  // a trail byte with the value of a lead byte
        {"a\x82\xA0"
         "b",
         4, 3},
        {"a\x82\xA0"
         "b",
         3, 1},
        {"abc", 0, 0},    // at the start stays at the start
        {"a\x82", 2, 1},  // a lone lead byte at the end
    };
    for (const StepCase& c : cases) {
        EXPECT_EQ(c.text + c.expected, CharPrevExA(932, c.text, c.text + c.at, 0))
            << c.text << " at " << c.at;
    }
    const char* text = "abc";
    EXPECT_EQ(text + 2, CharPrevExA(932, text + 2, text + 1, 0));  // before the start
    EXPECT_EQ(text + 1, CharPrevExA(932, nullptr, text + 1, 0));
}

TEST(LeadBytes, RangesPerCodePage) {
    struct Case {
        UINT cp;
        BYTE byte;
        bool lead;
    };
    const Case cases[] = {
        {932, 0x80, false},   {932, 0x81, true},  {932, 0x9F, true},      {932, 0xA0, false},
        {932, 0xDF, false},   {932, 0xE0, true},  {932, 0xFC, true},      {932, 0xFD, false},
        {936, 0x80, false},   {936, 0x81, true},  {936, 0xFE, true},      {936, 0xFF, false},
        {949, 0x81, true},    {949, 0xFE, true},  {950, 0x81, true},      {950, 0xFF, false},
        {1252, 0x81, false},  {437, 0x81, false}, {CP_UTF8, 0xE3, false}, {932, 0x41, false},
        {12345, 0x81, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.lead ? TRUE : FALSE, IsDBCSLeadByteEx(c.cp, c.byte))
            << c.cp << " " << int{c.byte};
    }
}

TEST(AnsiCodePage1252, HasNoLeadBytesAndOem437) {
    EXPECT_EQ(1252u, GetACP());
    EXPECT_EQ(437u, GetOEMCP());
    for (int b = 0; b < 256; ++b) {
        EXPECT_FALSE(IsDBCSLeadByte(static_cast<BYTE>(b))) << b;
    }
    const char* text = "\x81\x40";
    EXPECT_EQ(text + 1, CharNextA(text));
    EXPECT_EQ(text + 1, CharPrevA(text, text + 2));
}

TEST(OemTranslation, ConvertsBetween437And1252) {
    char buf[16];
    ASSERT_TRUE(OemToCharA("\x80\x81\x82\xE1\xB0", buf));
    EXPECT_STREQ("\xC7\xFC\xE9\xDF?", buf);  // box drawing has no 1252 form

    ASSERT_TRUE(CharToOemA("\xC7\xFC\xE9\x80", buf));
    EXPECT_STREQ("\x80\x81\x82?", buf);  // nor the euro sign a 437 one

    char inPlace[] = "\x9C\x9B";  // pound sign, cent sign in 437
    ASSERT_TRUE(OemToCharA(inPlace, inPlace));
    EXPECT_STREQ("\xA3\xA2", inPlace);

    char counted[4] = {'#', '#', '#', '#'};
    ASSERT_TRUE(OemToCharBuffA("\x80\x81zz", counted, 2));
    EXPECT_EQ(0, std::memcmp(counted, "\xC7\xFC##", 4));

    EXPECT_FALSE(OemToCharA(nullptr, buf));
    EXPECT_FALSE(CharToOemA("a", nullptr));
}

TEST(CaseConversion, Converts1252LettersInPlace) {
    char upper[] =
        "stra\xDF"
        "e \xFF \xE9\xE0 \x9A\x9C\x9E \xF7";
    EXPECT_EQ(upper, CharUpperA(upper));
    EXPECT_STREQ(
        "STRA\xDF"
        "E \x9F \xC9\xC0 \x8A\x8C\x8E \xF7",
        upper);

    char lower[] = "ABC \x9F \xC9\xC0 \x8A\x8C\x8E \xD7";
    EXPECT_EQ(lower, CharLowerA(lower));
    EXPECT_STREQ("abc \xFF \xE9\xE0 \x9A\x9C\x9E \xD7", lower);

    EXPECT_EQ(reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>('A')),
              CharUpperA(reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>('a'))));
    EXPECT_EQ(reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(0xE9)),
              CharLowerA(reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(0xC9))));
    EXPECT_EQ(nullptr, CharUpperA(nullptr));

    char counted[] = "abcd";
    EXPECT_EQ(2u, CharUpperBuffA(counted, 2));
    EXPECT_STREQ("ABcd", counted);
}

}  // namespace
