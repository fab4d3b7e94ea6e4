// The text routines in the default code page (1252, single-byte).
#include "engine/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/heap.h"

namespace {

TEST(TextRoutines, NullDestinationsDoNothing) {
    EXPECT_EQ(CopyText(nullptr, "a"), nullptr);
    EXPECT_EQ(CopyTextBounded(nullptr, "a", 4), nullptr);
    EXPECT_EQ(AppendText(nullptr, "a"), nullptr);
    char buffer[4] = "xyz";
    EXPECT_EQ(CopyTextBounded(buffer, "a", 0), nullptr);
    EXPECT_STREQ(buffer, "xyz");
}

TEST(TextRoutines, NullSourcesCountAsEmpty) {
    char buffer[8] = "xyz";
    EXPECT_EQ(CopyText(buffer, nullptr), buffer);
    EXPECT_STREQ(buffer, "");
    std::strcpy(buffer, "ab");
    EXPECT_EQ(AppendText(buffer, nullptr), buffer);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(AppendText(buffer, "cd"), buffer);
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_EQ(CopyTextBounded(buffer, nullptr, 3), buffer);
    EXPECT_STREQ(buffer, "");
}

TEST(TextRoutines, BoundedCopyLeavesRoomForTheTerminator) {
    struct Case {
        const char* source;
        size_t capacity;
        const char* expected;
    };
    const Case cases[] = {
        {"abc", 1, ""}, {"abc", 2, "a"}, {"abc", 3, "ab"}, {"abc", 4, "abc"}, {"abc", 10, "abc"},
        {"", 1, ""},
    };
    for (const Case& c : cases) {
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        ASSERT_EQ(CopyTextBounded(buffer, c.source, c.capacity), buffer);
        EXPECT_STREQ(buffer, c.expected) << c.source << " / " << c.capacity;
        for (size_t i = c.capacity; i < sizeof buffer; ++i) {
            EXPECT_EQ(buffer[i], '#') << "written past the capacity at " << i;
        }
    }
}

TEST(TextRoutines, ComparisonTreatsNullAsEmpty) {
    EXPECT_EQ(CompareTextNoCase(nullptr, ""), 0);
    EXPECT_EQ(CompareText(nullptr, nullptr), 0);
    EXPECT_LT(CompareText(nullptr, "a"), 0);
    EXPECT_EQ(CompareTextNoCase("Table1", "TABLE1"), 0);
    EXPECT_NE(CompareText("Table1", "TABLE1"), 0);
    EXPECT_EQ(CompareTextNoCase("\xC9t\xE9", "\xE9T\xC9"), 0);  // accented 1252 letters fold
}

TEST(TextRoutines, DuplicateCopiesTheWholeText) {
    const long live = DriverHeapLiveBlocks();
    EXPECT_EQ(DuplicateText(nullptr), nullptr);
    const std::string longText(70000, 'q');
    char* copy = DuplicateText(longText.c_str());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::strlen(copy), longText.size());
    DriverFree(copy);

    DriverHeapFailAt(1, false);
    EXPECT_EQ(DuplicateText("a"), nullptr);
    EXPECT_EQ(DriverHeapFaultsFired(), 1);
    DriverHeapClearFaults();
    EXPECT_EQ(DriverHeapLiveBlocks(), live);
}

TEST(TextRoutines, FindSingleByteChar) {
    const char text[] = "ODBC;DSN=x-->T";
    EXPECT_EQ(FindSingleByteChar(text, ';'), text + 4);
    EXPECT_EQ(FindSingleByteChar(text, '>'), text + 12);
    EXPECT_EQ(FindSingleByteChar(text, '!'), nullptr);
    EXPECT_EQ(FindSingleByteChar(nullptr, ';'), nullptr);
}

}  // namespace
