// MultiByteToWideChar / WideCharToMultiByte: round trips per code page, sizes, the default
// character and the errors.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qvxwin/codepage.h"
#include "qvxwin/modules.h"

namespace {

// Converts in two calls: the first, with a null destination and size 0, returns the needed count,
// and the second must return that same count for the real buffer. The length is passed explicitly,
// so no terminator is counted. Any failure of the size call, an empty input included, comes back
// as an empty string.
std::u16string ToWide(UINT cp, const std::string& bytes, DWORD flags = 0) {
    const int n =
        MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::u16string out(static_cast<size_t>(n), u'\0');
    if (n > 0) {
        EXPECT_EQ(n, MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()),
                                         out.data(), n));
    }
    return out;
}

// The reverse of ToWide, with the same two calls. Both calls get usedDefault and defaultChar,
// because a default of two bytes changes the size as well as the content. Leave usedDefault null
// for CP_UTF8: a non-null pointer there makes the call fail with ERROR_INVALID_PARAMETER, which
// would show up here as an empty string.
std::string ToBytes(UINT cp, const std::u16string& text, BOOL* usedDefault = nullptr,
                    LPCSTR defaultChar = nullptr) {
    const int n = WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                      defaultChar, usedDefault);
    std::string out(static_cast<size_t>(n), '\0');
    if (n > 0) {
        EXPECT_EQ(n, WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()),
                                         out.data(), n, defaultChar, usedDefault));
    }
    return out;
}

// One row that must hold in both directions. The bytes become a std::string by way of a C string,
// so a row ends at its first zero byte and cannot contain one.
struct RoundTrip {
    UINT codePage;
    const char* bytes;
    std::u16string text;
};

class RoundTripTest : public testing::TestWithParam<RoundTrip> {};

TEST_P(RoundTripTest, BytesAndTextConvertBothWays) {
    const RoundTrip& c = GetParam();
    EXPECT_EQ(c.text, ToWide(c.codePage, c.bytes));
    // Starts as TRUE so that the EXPECT_FALSE below also proves that the call wrote the flag.
    BOOL used = TRUE;
    // UTF-8 refuses a used-default pointer, so its rows compare the bytes only.
    if (c.codePage == CP_UTF8) {
        EXPECT_EQ(c.bytes, ToBytes(c.codePage, c.text));
    } else {
        EXPECT_EQ(c.bytes, ToBytes(c.codePage, c.text, &used));
        EXPECT_FALSE(used);
    }
}

// Each row picks a form that is easy to get wrong. The five 1252 bytes from 0x81 to 0x9D that hold
// no printable character stand for the C1 controls of the same value. In the first 932 row the
// trail byte 0x5C equals a backslash: 82 A0, 83 5C and 5C must decode to three characters, not
// four. The second 932 row holds single-byte katakana, and the last UTF-8 row becomes a surrogate
// pair.
INSTANTIATE_TEST_SUITE_P(
    CodePages, RoundTripTest,
    testing::Values(RoundTrip{1252, "caf\xE9 \x80", u"caf\u00E9 \u20AC"},
                    RoundTrip{1252, "\x81\x8D\x8F\x90\x9D", u"\u0081\u008D\u008F\u0090\u009D"},
                    RoundTrip{1252, "\x8A\x9F\x96\x85", u"\u0160\u0178\u2013\u2026"},
                    RoundTrip{437, "\x80\xB0\xE1\xFB", u"\u00C7\u2591\u00DF\u221A"},
                    RoundTrip{850, "\x9B\xD0\xE7", u"\u00F8\u00F0\u00FE"},
                    RoundTrip{932, "\x82\xA0\x83\x5C\\", u"\u3042\u30BD\\"},
                    RoundTrip{932, "\xB1\xDF", u"\uFF71\uFF9F"},
                    RoundTrip{932, "\x87\x40\xFA\x40", u"\u2460\u2170"},
                    RoundTrip{936, "\xC4\xE3\x80", u"\u4F60\u20AC"},
                    RoundTrip{949, "\xB0\xA1", u"\uAC00"}, RoundTrip{950, "\xA4\xA4", u"\u4E2D"},
                    RoundTrip{CP_UTF8, "\x41\xC3\xA9\xE2\x82\xAC", u"A\u00E9\u20AC"},
                    RoundTrip{CP_UTF8, "\xF0\x9F\x98\x80", u"\U0001F600"}));

// A few characteristic letters of each single-byte ANSI code page and of its OEM partner,
// checked against the C library's converters.
INSTANTIATE_TEST_SUITE_P(
    SingleBytePages, RoundTripTest,
    testing::Values(
        RoundTrip{1250, "\xC8\xA3\xF3\x64\x9F", u"\u010C\u0141\u00F3d\u017A"},  // ČŁódź
        RoundTrip{1251, "\xC6\xCF\xF0\xE8\xE2\xE5\xF2\xA8\xB3",
                  u"\u0416\u041F\u0440\u0438\u0432\u0435\u0442\u0401\u0456"},  // ЖПриветЁі
        RoundTrip{1253, "\xD9\xCA\xE1\xEB\xE7\xEC\xDD\xF1\xE1",
                  u"\u03A9\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1"},  // ΩΚαλημέρα
        RoundTrip{1254, "\xFE\xDD\xFD\xF0", u"\u015F\u0130\u0131\u011F"},      // şİığ
        RoundTrip{1255, "\xE0\xF9\xEC\xE5\xED\xC9", u"\u05D0\u05E9\u05DC\u05D5\u05DD\u05B9"},
        RoundTrip{1256, "\xDA\xD3\xE1\xC7\xE3\x81", u"\u0639\u0633\u0644\u0627\u0645\u067E"},
        RoundTrip{1257, "\xFE\xD0\xF8\xE0", u"\u017E\u0160\u0173\u0105"},  // žŠųą
        // A letter and its tone mark stay two characters: no composition.
        RoundTrip{1258, "\xFE\xD0\xF4\xCC\x6E", u"\u20AB\u0110\u00F4\u0300n"},
        RoundTrip{874, "\xA1\xCA\xC7\xD1\xB4\xD5", u"\u0E01\u0E2A\u0E27\u0E31\u0E14\u0E35"},
        RoundTrip{852, "\xAC", u"\u010C"}, RoundTrip{866, "\x86\xEF", u"\u0416\u044F"},
        RoundTrip{737, "\x97\xE1", u"\u03A9\u03AC"}, RoundTrip{857, "\x9F", u"\u015F"},
        RoundTrip{862, "\x80", u"\u05D0"}, RoundTrip{720, "\xE3", u"\u0639"},
        RoundTrip{775, "\xD8", u"\u017E"}));

// Every byte of a single-byte code page that is a character converts back to that byte; the
// few that are none are counted.
TEST(SingleByteTables, EveryByteRoundTrips) {
    // The expected number of unassigned bytes per code page. It is an exact count, so a table that
    // gains or loses a character fails even when its other bytes still convert back.
    struct Page {
        UINT cp;
        int unused;  // bytes above 0x9F without a character
    };
    const Page pages[] = {{1252, 0}, {437, 0},  {850, 0},  {720, 0},   {1250, 0},
                          {1251, 0}, {1253, 3}, {1254, 0}, {1255, 11}, {1256, 0},
                          {1257, 2}, {1258, 0}, {874, 8},  {737, 0},   {775, 0},
                          {852, 0},  {857, 3},  {862, 0},  {866, 0}};
    for (const Page& page : pages) {
        const UINT cp = page.cp;
        int unused = 0;
        // Starts at 1, so the zero byte is not covered here.
        for (int b = 1; b < 256; ++b) {
            const char in = static_cast<char>(b);
            WCHAR w = 0;
            // Only bytes above 0x9F may lack a character. A lower byte that is refused skips this
            // branch and stops the test at the ASSERT_EQ below. Without the strict flag the same
            // unassigned byte must decode to a question mark.
            if (b > 0x9F && MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, &in, 1, &w, 1) == 0) {
                ++unused;
                EXPECT_EQ(u"?", ToWide(cp, std::string(1, in))) << cp << " " << b;
                continue;
            }
            ASSERT_EQ(1, MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, &in, 1, &w, 1)) << cp;
            // Applies only to bytes that decode into the C1 range: 0x81 in 1252 must give U+0081.
            // A byte of that range with a real character, such as 0x80 in 1252, which gives
            // U+20AC, has a value of at least 0xA0 and is left to the round trip below.
            if (b >= 0x80 && b <= 0x9F && w < 0xA0) {
                EXPECT_EQ(b, w) << "an unused byte stands for its C1 control, " << cp;
            }
            char back = 0;
            BOOL used = TRUE;
            // The character goes back without a default, so a missing reverse entry shows up both
            // as a different byte and as a set flag.
            ASSERT_EQ(1, WideCharToMultiByte(cp, 0, &w, 1, &back, 1, nullptr, &used));
            EXPECT_EQ(in, back) << "code page " << cp << " byte " << b;
            EXPECT_FALSE(used);
        }
        EXPECT_EQ(page.unused, unused) << "code page " << cp;
    }
}

// Every defined double-byte character converts to bytes that decode to the same character
// (a character with two byte forms goes to one of them).
TEST(DoubleByteTables, EveryPairConvertsBackToItsCharacter) {
    // All four double-byte pages run through the same loops. The lead and trail ranges are wide
    // enough for each of them, and the calls below drop whatever a page does not define.
    for (UINT cp : {932u, 936u, 949u, 950u}) {
        int defined = 0;
        for (int lead = 0x81; lead <= 0xFE; ++lead) {
            // Skips values that start no pair on this page: for 932 the lead bytes are 0x81 to
            // 0x9F and 0xE0 to 0xFC, so 0xA0 to 0xDF are passed over.
            if (!IsDBCSLeadByteEx(cp, static_cast<BYTE>(lead))) {
                continue;
            }
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                WCHAR w = 0;
                // The strict flag makes undefined pairs fail, such as 85 40 in 932, and these are
                // skipped rather than reported. With room for one unit, only pairs that give
                // exactly one UTF-16 unit go on.
                if (MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, in, 2, &w, 1) != 1) {
                    continue;
                }
                ++defined;
                char back[2] = {};
                BOOL used = TRUE;
                // A character that came from a pair must go back to two bytes, never to a single
                // byte or the default character.
                ASSERT_EQ(2, WideCharToMultiByte(cp, 0, &w, 1, back, 2, nullptr, &used))
                    << cp << " " << lead << " " << trail;
                EXPECT_FALSE(used);
                WCHAR again = 0;
                // Compares characters instead of bytes, because a character with two byte forms
                // may come back as the other pair, which still has to decode to the same
                // character.
                ASSERT_EQ(1, MultiByteToWideChar(cp, 0, back, 2, &again, 1));
                EXPECT_EQ(w, again) << "code page " << cp << " " << lead << " " << trail;
            }
        }
        // Undefined pairs are skipped silently, so a page with an empty table would pass all the
        // checks above. This lower bound makes it fail.
        EXPECT_GT(defined, 7000) << "code page " << cp;
    }
}

// A length of -1 means that the input ends at its terminator, which is then converted and counted:
// "abc" gives 4. With the explicit length 3 the result is 3 and no terminator is written. In 932
// one double-byte character and its terminator give 2 + 1 = 3 bytes.
TEST(Conversion, TerminatedInputCountsTheTerminator) {
    EXPECT_EQ(4, MultiByteToWideChar(1252, 0, "abc", -1, nullptr, 0));
    WCHAR w[8];
    ASSERT_EQ(4, MultiByteToWideChar(1252, 0, "abc", -1, w, 8));
    EXPECT_EQ(u'\0', w[3]);
    EXPECT_EQ(3, MultiByteToWideChar(1252, 0, "abc", 3, w, 8));

    EXPECT_EQ(3, WideCharToMultiByte(932, 0, u"\u3042", -1, nullptr, 0, nullptr, nullptr));
    char b[8];
    ASSERT_EQ(3, WideCharToMultiByte(932, 0, u"\u3042", -1, b, 8, nullptr, nullptr));
    EXPECT_STREQ("\x82\xA0", b);
}

// Sizes are counted in units of the destination, not in characters. U+1F600 takes two UTF-16 units
// and four UTF-8 bytes, and the 932 text takes 1 + 2 + 2 = 5 bytes.
TEST(Conversion, SizeZeroAsksForTheNeededSize) {
    EXPECT_EQ(2, MultiByteToWideChar(CP_UTF8, 0, "\xF0\x9F\x98\x80", 4, nullptr, 0));
    EXPECT_EQ(4, WideCharToMultiByte(CP_UTF8, 0, u"\U0001F600", 2, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(5, WideCharToMultiByte(932, 0, u"a\u3042\u30BD", 3, nullptr, 0, nullptr, nullptr));
}

// A too-small destination fails, is not written past its end, and never gets half of a
// character that takes two units.
TEST(Conversion, TooSmallDestinationFailsWithoutOverrun) {
    // Each text needs at least one byte more than the capacity, and written is the part that fits
    // in whole characters. In the second row "a" takes 1 byte and the next character 2, so with a
    // capacity of 2 only "a" may appear.
    struct Case {
        UINT cp;
        std::u16string text;
        int capacity;
        const char* written;  // what the destination holds before its canary
    };
    const Case cases[] = {
        {1252, u"abcd", 3, "abc"},
        {932, u"a\u3042", 2, "a"},        // the double-byte character does not fit whole
        {CP_UTF8, u"a\u20AC", 3, "a"},    // nor a 3-byte sequence
        {CP_UTF8, u"\U0001F600", 3, ""},  // nor a 4-byte one
    };
    for (const Case& c : cases) {
        // The buffer is one byte longer than the capacity given to the call. That last byte keeps
        // its '#' unless the conversion writes too far.
        std::vector<char> buf(static_cast<size_t>(c.capacity) + 1, '#');
        SetLastError(0);
        EXPECT_EQ(0, WideCharToMultiByte(c.cp, 0, c.text.data(), static_cast<int>(c.text.size()),
                                         buf.data(), c.capacity, nullptr, nullptr));
        EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
        EXPECT_EQ('#', buf[static_cast<size_t>(c.capacity)]) << "written past the end";
        // Compares just the characters that fit whole. In the last row none does, so that row
        // rests on the result, the error and the canary.
        EXPECT_EQ(0, std::memcmp(buf.data(), c.written, std::strlen(c.written)));
    }

    // The call is told of two units although the array has three. 'a' takes the first and the
    // surrogate pair needs two more, so the second must stay untouched even though one half would
    // fit there.
    WCHAR w[3] = {u'#', u'#', u'#'};
    SetLastError(0);
    EXPECT_EQ(0, MultiByteToWideChar(CP_UTF8, 0, "a\xF0\x9F\x98\x80", 5, w, 2));
    EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
    EXPECT_EQ(u'a', w[0]);
    EXPECT_EQ(u'#', w[1]) << "half of a surrogate pair written";
    EXPECT_EQ(u'#', w[2]);

    SetLastError(0);
    EXPECT_EQ(0, MultiByteToWideChar(1252, 0, "abc", -1, w, 3));  // no room for the terminator
    EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
}

TEST(Conversion, UnrepresentableCharactersBecomeTheDefault) {
    // Every row holds at least one character that its code page lacks, since the loop expects the
    // used-default flag to be set for each of them.
    struct Case {
        UINT cp;
        std::u16string text;
        const char* defaultChar;
        std::string expected;
    };
    const Case cases[] = {
        {1252, u"a\u4E2Db", nullptr, "a?b"},
        {1252, u"a\u4E2Db", "*", "a*b"},
        {1252, u"\U0001F600", nullptr, "?"},         // one character, one default
        {1252, u"x\xD800y\xDC00", nullptr, "x?y?"},  // unpaired surrogates
        {437, u"\u20AC", nullptr, "?"},
        {932, u"\u00E9\u3042", nullptr, "?\x82\xA0"},
        {932, u"\u00E9", "\x81\x45", "\x81\x45"},  // a double-byte default character
        {936, u"\uAC00", nullptr, "?"},
        {1251, u"\u0416\u03A9", nullptr, "\xC6?"},
        {1253, u"\u03A9\u0416", nullptr, "\xD9?"},
        {1250, u"\u010C\u00C5", nullptr, "\xC8?"},
        {1255, u"\u05D0\uFB2A", nullptr, "\xE0?"},  // shin with its dot, precomposed
        {1258, u"Vi\u1EC7t", nullptr, "Vi?t"},      // held only as letter and mark
        {874, u"\u0E01\u0416", nullptr, "\xA1?"},
        {866, u"\u0416\u20AC", nullptr, "\x86?"},
    };
    for (const Case& c : cases) {
        // Starts as FALSE, the opposite of the round-trip tests, so a TRUE afterwards can only
        // come from the call.
        BOOL used = FALSE;
        // Goes through ToBytes, so the size query must already allow for the default character:
        // with the default 81 45 a single unrepresentable character needs two bytes.
        EXPECT_EQ(c.expected, ToBytes(c.cp, c.text, &used, c.defaultChar)) << c.cp;
        EXPECT_TRUE(used) << c.cp;
    }
    EXPECT_EQ("?", ToBytes(1252, u"\u0100"));  // no best fit to "A"
}

TEST(Conversion, InvalidInputIsReplacedOrRefused) {
    // The lenient text is the result without flags. Under MB_ERR_INVALID_CHARS the same bytes must
    // fail altogether.
    struct Case {
        UINT cp;
        std::string bytes;
        std::u16string lenient;
    };
    // The number of replacements matters as much as the character. E2 82 is a valid beginning of a
    // sequence and gives one U+FFFD, while in C0 AF neither byte can begin or continue anything
    // valid, so each gives its own. The replacement depends on the code page: U+FFFD for UTF-8,
    // U+30FB for 932 and a question mark for 936. A byte that cannot be a trail byte, like the
    // line feed after 82, is kept as a character.
    const Case cases[] = {
        {CP_UTF8, "a\xC3", u"a\uFFFD"},                              // sequence cut short
        {CP_UTF8, "\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong form
        {CP_UTF8, "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
        {CP_UTF8, "\xE2\x82z", u"\uFFFDz"},                          // maximal start replaced once
        {CP_UTF8, "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
        {932, "\x82", u"\u30FB"},                                    // lead byte at the end
        {932, std::string("\x82\n", 2), u"\u30FB\n"},  // lead byte before a non-trail byte
        {932, "\x85\x40", u"\u30FB"},                  // undefined pair: one character
        {936, "\x81", u"?"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.lenient, ToWide(c.cp, c.bytes)) << c.cp << " " << c.bytes;
        SetLastError(0);
        // Asks only for the size, so the strict check has to find invalid input even when nothing
        // is written.
        EXPECT_EQ(0, MultiByteToWideChar(c.cp, MB_ERR_INVALID_CHARS, c.bytes.data(),
                                         static_cast<int>(c.bytes.size()), nullptr, 0));
        EXPECT_EQ(ERROR_NO_UNICODE_TRANSLATION, GetLastError());
    }

    char b[8];
    // Without the strict flag a lone surrogate is encoded as U+FFFD, the bytes EF BF BD, so the
    // result is 1 + 3 = 4 bytes. WC_ERR_INVALID_CHARS turns the same kind of input into an error.
    ASSERT_EQ(4, WideCharToMultiByte(CP_UTF8, 0, u"a\xDC00", 2, b, 8, nullptr, nullptr));
    EXPECT_EQ(0, std::memcmp(b, "a\xEF\xBF\xBD", 4));
    SetLastError(0);
    EXPECT_EQ(0, WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, u"a\xD800", 2, b, 8, nullptr,
                                     nullptr));
    EXPECT_EQ(ERROR_NO_UNICODE_TRANSLATION, GetLastError());
}

TEST(Conversion, BadArgumentsFail) {
    WCHAR w[4];
    char b[4];
    // Serves as source and destination at once in the "same buffer" row. Its 8 bytes are room for
    // the 4 wide characters that the call is told of.
    char same[8] = "abc";
    BOOL used = FALSE;
    // The calls are stored as lambdas and run later in the loop. They capture the buffers above by
    // reference, so those must stay declared before the table. Apart from the one argument named
    // by what, the arguments are meant to be valid, so the error can be tied to that argument.
    struct Case {
        const char* what;
        std::function<int()> call;
        DWORD error;
    };
    const Case cases[] = {
        {"null source", [&] { return MultiByteToWideChar(1252, 0, nullptr, 3, w, 4); },
         ERROR_INVALID_PARAMETER},
        {"empty source", [&] { return MultiByteToWideChar(1252, 0, "a", 0, w, 4); },
         ERROR_INVALID_PARAMETER},
        {"length -2", [&] { return MultiByteToWideChar(1252, 0, "a", -2, w, 4); },
         ERROR_INVALID_PARAMETER},
        {"negative size", [&] { return MultiByteToWideChar(1252, 0, "a", 1, w, -1); },
         ERROR_INVALID_PARAMETER},
        {"null destination", [&] { return MultiByteToWideChar(1252, 0, "a", 1, nullptr, 4); },
         ERROR_INVALID_PARAMETER},
        {"same buffer",
         [&] { return MultiByteToWideChar(1252, 0, same, 3, reinterpret_cast<LPWSTR>(same), 4); },
         ERROR_INVALID_PARAMETER},
        {"unknown code page", [&] { return MultiByteToWideChar(12345, 0, "a", 1, w, 4); },
         ERROR_INVALID_PARAMETER},
        {"unknown flag", [&] { return MultiByteToWideChar(1252, 0x100, "a", 1, w, 4); },
         ERROR_INVALID_FLAGS},
        {"flag not for UTF-8",
         [&] { return MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "a", 1, w, 4); },
         ERROR_INVALID_FLAGS},
        {"wide null source",
         [&] { return WideCharToMultiByte(1252, 0, nullptr, 1, b, 4, nullptr, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"wide empty source",
         [&] { return WideCharToMultiByte(1252, 0, u"a", 0, b, 4, nullptr, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"wide null destination",
         [&] { return WideCharToMultiByte(1252, 0, u"a", 1, nullptr, 4, nullptr, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"wide unknown code page",
         [&] { return WideCharToMultiByte(12345, 0, u"a", 1, b, 4, nullptr, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"default char with UTF-8",
         [&] { return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, b, 4, nullptr, &used); },
         ERROR_INVALID_PARAMETER},
        {"strict flag without UTF-8",
         [&] {
             return WideCharToMultiByte(1252, WC_ERR_INVALID_CHARS, u"a", 1, b, 4, nullptr,
                                        nullptr);
         },
         ERROR_INVALID_FLAGS},
    };
    for (const Case& c : cases) {
        // Cleared before each call, so that an error left by the previous row cannot pass for this
        // one.
        SetLastError(0);
        EXPECT_EQ(0, c.call()) << c.what;
        EXPECT_EQ(c.error, GetLastError()) << c.what;
    }
}

TEST(CodePageInfo, ReportsSizesAndLeadBytes) {
    CPINFO info{};
    ASSERT_TRUE(GetCPInfo(932, &info));
    EXPECT_EQ(2u, info.MaxCharSize);
    EXPECT_EQ('?', info.DefaultChar[0]);
    // LeadByte holds pairs of first and last lead byte, closed by two zeros: here 0x81 to 0x9F and
    // 0xE0 to 0xFC.
    const BYTE lead932[] = {0x81, 0x9F, 0xE0, 0xFC, 0, 0};
    EXPECT_EQ(0, std::memcmp(info.LeadByte, lead932, sizeof lead932));
    ASSERT_TRUE(GetCPInfo(1252, &info));
    EXPECT_EQ(1u, info.MaxCharSize);
    // A zero in the first place means that there is no lead byte range at all.
    EXPECT_EQ(0, info.LeadByte[0]);
    ASSERT_TRUE(GetCPInfo(CP_UTF8, &info));
    EXPECT_EQ(4u, info.MaxCharSize);
    // An unknown code page and a null result pointer are both reported as failure.
    EXPECT_FALSE(GetCPInfo(12345, &info));
    EXPECT_FALSE(GetCPInfo(1252, nullptr));
    EXPECT_TRUE(IsValidCodePage(950));
    EXPECT_FALSE(IsValidCodePage(12345));
    // The remaining single-byte pages must agree in both queries: no range in LeadByte, and no
    // value from 0 to 255 accepted by IsDBCSLeadByteEx.
    for (UINT cp : {874u, 1250u, 1251u, 1253u, 1254u, 1255u, 1256u, 1257u, 1258u, 720u, 737u, 775u,
                    852u, 857u, 862u, 866u}) {
        EXPECT_TRUE(IsValidCodePage(cp)) << cp;
        ASSERT_TRUE(GetCPInfo(cp, &info)) << cp;
        EXPECT_EQ(1u, info.MaxCharSize) << cp;
        EXPECT_EQ(0, info.LeadByte[0]) << cp;
        for (int b = 0; b < 256; ++b) {
            EXPECT_FALSE(IsDBCSLeadByteEx(cp, static_cast<BYTE>(b))) << cp << " " << b;
        }
    }
}

}  // namespace
