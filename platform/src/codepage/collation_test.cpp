// lstrcmpA and lstrcmpiA in code page 1252.
#include <gtest/gtest.h>

#include <vector>

#include "qvxwin/codepage.h"

namespace {

// Each entry sorts before the next one.
TEST(Collation1252, OrdersLettersAccentsAndCase) {
    const std::vector<const char*> sorted = {
        "",        "!",      "0",
        "9",       "a",      "A",
        "\xE1",  // a acute
        "\xC1",  // A acute
        "ab",      "b",      "B",
        "coop",
        "co-op",  // a hyphen does not separate the word
        "cop",     "resume", "r\xE9sum\xE9",
        "resumes", "Zebra",  "zoo",
        "zz",
        "\xFE",  // thorn after z
    };
    for (size_t i = 0; i + 1 < sorted.size(); ++i) {
        EXPECT_EQ(-1, lstrcmpA(sorted[i], sorted[i + 1])) << sorted[i] << " < " << sorted[i + 1];
        EXPECT_EQ(1, lstrcmpA(sorted[i + 1], sorted[i])) << sorted[i + 1] << " > " << sorted[i];
        EXPECT_EQ(0, lstrcmpA(sorted[i], sorted[i])) << sorted[i];
    }
}

TEST(Collation1252, ExpansionsSortAsTheirLetters) {
    EXPECT_EQ(0, lstrcmpA("stra\xDF"
                          "e",
                          "strasse"));
    EXPECT_EQ(-1, lstrcmpA("stra\xDF"
                           "e",
                           "strat"));
    EXPECT_EQ(-1, lstrcmpA("aeble",
                           "\xC6"
                           "ble"));  // the ligature is upper case
    EXPECT_EQ(-1, lstrcmpA("\x9C"
                           "uvre",
                           "ouvrez"));
}

TEST(Collation1252, IgnoringCaseFoldsEveryLetter) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"\xE1", "\xC1", 0},  // a acute
        {"\xFF", "\x9F", 0},  // y diaeresis, its capital at 0x9F
        {"\x9A", "\x8A", 0},  // s caron
        {"\x9C"
         "uvre",
         "\x8C"
         "UVRE",
         0},                                  // oe
        {"\xE6", "\xC6", 0},                  // ae
        {"\xF0\xFE\xF8", "\xD0\xDE\xD8", 0},  // eth, thorn, o stroke
        {"stra\xDF"
         "e",
         "STRASSE", 0},
        {"Abc", "aBC", 0},
        {"a", "\xE1", -1},  // accents still count
        {"\xE9", "e", 1},
        {"a", "B", -1},
        {"B", "a", 1},
        {"a-b", "AB", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, lstrcmpiA(c.a, c.b)) << c.a << " vs " << c.b;
        EXPECT_EQ(-c.expected, lstrcmpiA(c.b, c.a)) << c.b << " vs " << c.a;
    }
}

TEST(Collation1252, NullComparesAsEmpty) {
    EXPECT_EQ(0, lstrcmpA(nullptr, ""));
    EXPECT_EQ(0, lstrcmpA(nullptr, nullptr));
    EXPECT_EQ(-1, lstrcmpA(nullptr, "a"));
    EXPECT_EQ(1, lstrcmpiA("a", nullptr));
    EXPECT_EQ(-1, lstrcmpA("a", "z"));  // a sign, not a distance
}

}  // namespace
