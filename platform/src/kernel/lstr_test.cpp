// lstrlenA, lstrcpyA, lstrcpynA and lstrcatA, with their null-pointer answers.
#include <gtest/gtest.h>

#include <cstring>

#include "qvxwin/kernel.h"

namespace {

// Checks results and buffer contents together, since the copying functions return their
// destination. The bounded copy is run over a table of sizes around the length of its source, in a
// buffer filled with a marker that exposes stray writes.
TEST(Lstr, LengthCopyAndConcatenate) {
    EXPECT_EQ(0, lstrlenA(nullptr));
    EXPECT_EQ(0, lstrlenA(""));
    EXPECT_EQ(3, lstrlenA("abc"));

    char buf[16] = "xy";
    EXPECT_EQ(buf, lstrcatA(buf, "z1"));
    EXPECT_STREQ("xyz1", buf);
    EXPECT_EQ(buf, lstrcpyA(buf, "copy"));
    EXPECT_STREQ("copy", buf);
}

TEST(Lstr, NullPointersGiveNull) {
    char buf[8] = "keep";
    EXPECT_EQ(nullptr, lstrcpyA(nullptr, "a"));
    EXPECT_EQ(nullptr, lstrcpyA(buf, nullptr));
    EXPECT_EQ(nullptr, lstrcpynA(nullptr, "a", 4));
    EXPECT_EQ(nullptr, lstrcpynA(buf, nullptr, 4));
    EXPECT_EQ(nullptr, lstrcatA(nullptr, "a"));
    EXPECT_EQ(nullptr, lstrcatA(buf, nullptr));
    // None of the refused calls may have written to the buffer.
    EXPECT_STREQ("keep", buf);
}

TEST(Lstr, CopyNCopiesAtMostSizeMinusOneAndTerminates) {
    struct Case {
        int size;
        const char* expected;  // null: the destination is left as it was
    };
    // The source has 5 characters, so 5 is the largest size that cuts it and 6 the smallest that
    // holds it whole.
    const Case cases[] = {
        {-1, nullptr}, {0, nullptr}, {1, ""}, {3, "he"}, {5, "hell"}, {6, "hello"}, {12, "hello"},
    };
    for (const Case& c : cases) {
        char buf[16];
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(buf, lstrcpynA(buf, "hello", c.size)) << c.size;
        if (c.expected == nullptr) {
            EXPECT_EQ('#', buf[0]) << c.size;
            continue;
        }
        EXPECT_STREQ(c.expected, buf) << c.size;
        // With size 3, "he" and its terminator fill indexes 0 to 2, so index 3 must still hold the
        // marker.
        EXPECT_EQ('#', buf[std::strlen(c.expected) + 1]) << "written past the end, size " << c.size;
    }
    // 1252 has no lead bytes: every byte is a character.
    char buf[4];
    lstrcpynA(buf, "\x81\x40\x41", 3);
    EXPECT_STREQ("\x81\x40", buf);
}

}  // namespace
