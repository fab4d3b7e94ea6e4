// The text routines in code page 932, where a trail byte can look like "\" or "|". This
// executable runs with QVX_ACP=932.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/text.h"
#include "qvxwin/codepage.h"

namespace {

// "表" in code page 932 is 0x95 0x5C: its trail byte is a backslash.
constexpr char kHyou[] = "\x95\x5C";

TEST(TextRoutinesDbcs, RunsInCodePage932) { ASSERT_EQ(GetACP(), 932u); }

TEST(TextRoutinesDbcs, BoundedCopyNeverSplitsACharacter) {
    const char source[] = "a\x95\x5C" "b";
    struct Case {
        size_t capacity;
        const char* expected;
    };
    const Case cases[] = {
        {1, ""}, {2, "a"}, {3, "a"}, {4, "a\x95\x5C"}, {5, "a\x95\x5C" "b"},
    };
    for (const Case& c : cases) {
        char buffer[8];
        std::memset(buffer, '#', sizeof buffer);
        CopyTextBounded(buffer, source, c.capacity);
        EXPECT_STREQ(buffer, c.expected) << "capacity " << c.capacity;
    }
}

TEST(TextRoutinesDbcs, TrailBytesAreNotSeparators) {
    char path[32];
    std::strcpy(path, "C:");
    std::strcat(path, kHyou);
    std::strcat(path, "\\x");
    const char* found = FindSingleByteChar(path, '\\');
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, path + 4);  // the real separator, not the trail byte at 3
    EXPECT_EQ(FindSingleByteChar(kHyou, '\\'), nullptr);
}

TEST(TextRoutinesDbcs, LeadByteAtTheEndIsOneCharacter) {
    const char text[] = "ab\x95";
    char buffer[8];
    CopyTextBounded(buffer, text, sizeof buffer);
    EXPECT_STREQ(buffer, text);
}

}  // namespace
