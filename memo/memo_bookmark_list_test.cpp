#include "memo/memo_bookmark_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

SAFEARRAY* NewBookmark(BYTE tag) {
    SAFEARRAY* bookmark = SafeArrayCreateVector(VT_UI1, 0, 4);
    LONG at = 0;
    EXPECT_EQ(SafeArrayPutElement(bookmark, &at, &tag), S_OK);
    return bookmark;
}

BYTE TagOf(SAFEARRAY* bookmark) {
    BYTE tag = 0;
    LONG at = 0;
    EXPECT_EQ(SafeArrayGetElement(bookmark, &at, &tag), S_OK);
    return tag;
}

// Appends until the list holds `count` entries; every append must succeed.
void AppendUpTo(MemoBookmarkList* list, int32_t count) {
    while (list->EntryCount() < count) {
        uint32_t index = 0;
        SAFEARRAY* bookmark = NewBookmark(static_cast<BYTE>(list->EntryCount()));
        ASSERT_TRUE(list->Append(bookmark, &index));
        ASSERT_EQ(index, static_cast<uint32_t>(list->EntryCount() - 1));
    }
}

TEST(MemoBookmarkList, GrowsWhenOneElementShortOfFull) {
    // The size after each append that fills the array to one element short of full: the
    // host's step of 1024 while that is more, twice the size after.
    struct Step {
        int32_t entries;
        ULONG size;
    };
    MemoBookmarkList list(1024);
    EXPECT_EQ(list.ArraySize(), 1024u);
    for (const Step step : {Step{1023, 1024}, Step{1024, 2048}, Step{2047, 2048}, Step{2048, 4096},
                            Step{4095, 4096}, Step{4096, 8192}}) {
        AppendUpTo(&list, step.entries);
        EXPECT_EQ(list.ArraySize(), step.size) << step.entries;
    }
}

TEST(MemoBookmarkList, GrowthKeepsEveryBookmarkWhereItWas) {
    // Sized for one record and handed a hundred thousand, as a saved query or a table whose
    // stored record count is wrong: the array doubles a few times and each entry still names
    // the very bookmark appended under its index.
    constexpr int32_t kEntries = 100000;
    MemoBookmarkList list(1);
    std::vector<SAFEARRAY*> appended;
    std::vector<ULONG> sizes{list.ArraySize()};
    for (int32_t i = 0; i < kEntries; ++i) {
        SAFEARRAY* bookmark = NewBookmark(static_cast<BYTE>(i));
        uint32_t index = 0;
        ASSERT_TRUE(list.Append(bookmark, &index));
        ASSERT_EQ(index, static_cast<uint32_t>(i));
        appended.push_back(bookmark);
        if (list.ArraySize() != sizes.back()) {
            sizes.push_back(list.ArraySize());
        }
    }
    EXPECT_EQ(sizes, (std::vector<ULONG>{1, 1024, 2048, 4096, 8192, 16384, 32768, 65536, 131072}));
    for (int32_t i = 0; i < kEntries; ++i) {
        SAFEARRAY* bookmark = nullptr;
        ASSERT_TRUE(list.Get(static_cast<uint32_t>(i), &bookmark));
        ASSERT_EQ(bookmark, appended[static_cast<size_t>(i)]) << i;
        ASSERT_EQ(TagOf(bookmark), static_cast<BYTE>(i));
    }
    // Entries consumed before a growth stay empty after it.
    ASSERT_TRUE(list.Clear(7));
    SafeArrayDestroy(appended[7]);
    AppendUpTo(&list, 131072);
    SAFEARRAY* consumed = nullptr;
    ASSERT_TRUE(list.Get(7, &consumed));
    EXPECT_EQ(consumed, nullptr);
    EXPECT_EQ(list.ArraySize(), 262144u);
    // The destructor destroys every bookmark still held (the leak checker counts them).
}

TEST(MemoBookmarkList, OneElementListGrowsAtTheFirstAppend) {
    // A saved query counts as one record.
    MemoBookmarkList list(1);
    EXPECT_EQ(list.ArraySize(), 1u);
    AppendUpTo(&list, 1);
    EXPECT_EQ(list.ArraySize(), 1024u);
}

TEST(MemoBookmarkList, EntriesAreEmptyHeldOrConsumed) {
    MemoBookmarkList list(8);
    uint32_t first = 99;
    uint32_t second = 99;
    ASSERT_TRUE(list.Append(NewBookmark(10), &first));
    ASSERT_TRUE(list.Append(NewBookmark(20), &second));
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(second, 1u);

    SAFEARRAY* bookmark = nullptr;
    ASSERT_TRUE(list.Get(second, &bookmark));
    EXPECT_EQ(TagOf(bookmark), 20);

    // Taken out: the caller owns it, and the entry reads 0 from then on.
    ASSERT_TRUE(list.Clear(second));
    SafeArrayDestroy(bookmark);
    ASSERT_TRUE(list.Get(second, &bookmark));
    EXPECT_EQ(bookmark, nullptr);

    // Never stored, inside the array: empty.
    ASSERT_TRUE(list.Get(5, &bookmark));
    EXPECT_EQ(bookmark, nullptr);
    // Outside the array, also for indexes a host may pass that do not fit a LONG.
    for (const uint32_t index : {8u, 1000u, 0x80000000u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(list.Get(index, &bookmark)) << index;
        EXPECT_EQ(bookmark, nullptr);
        EXPECT_FALSE(list.Clear(index)) << index;
    }
    // The destructor destroys the first bookmark only (a second destroy would be caught by the
    // sanitizer build).
}

TEST(MemoBookmarkList, WithoutAnArrayEveryCallFails) {
    QvxOleAutoFailAllocations(0);
    MemoBookmarkList list(16);
    QvxOleAutoFailAllocations(-1);
    EXPECT_EQ(list.ArraySize(), 0u);
    SAFEARRAY* bookmark = NewBookmark(1);
    uint32_t index = 7;
    EXPECT_FALSE(list.Append(bookmark, &index));
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(list.EntryCount(), 0);
    SAFEARRAY* got = nullptr;
    EXPECT_FALSE(list.Get(0, &got));
    EXPECT_FALSE(list.Clear(0));
    SafeArrayDestroy(bookmark);  // a failed append leaves it with the caller
}

TEST(MemoBookmarkList, FailedGrowthKeepsTheEarlierEntries) {
    MemoBookmarkList list(2);
    AppendUpTo(&list, 1);
    SAFEARRAY* bookmark = NewBookmark(1);
    uint32_t index = 0;
    QvxOleAutoFailAllocations(0);
    const bool appended = list.Append(bookmark, &index);
    QvxOleAutoFailAllocations(-1);
    EXPECT_FALSE(appended);
    EXPECT_EQ(list.EntryCount(), 1);
    EXPECT_EQ(list.ArraySize(), 2u);
    SafeArrayDestroy(bookmark);

    SAFEARRAY* kept = nullptr;
    ASSERT_TRUE(list.Get(0, &kept));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(TagOf(kept), 0);
    // The next append grows as if nothing had happened.
    AppendUpTo(&list, 2);
    EXPECT_EQ(list.ArraySize(), 1025u);
}

}  // namespace
