#include "memo/memo_bookmark_list.h"

#include <gtest/gtest.h>

#include <cstring>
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

// The number `i` as a 4-byte bookmark: in an array as get_Bookmark gives, or as bytes.
SAFEARRAY* NumberBookmark(uint32_t i) {
    SAFEARRAY* bookmark = SafeArrayCreateVector(VT_UI1, 0, sizeof i);
    void* data = nullptr;
    EXPECT_EQ(SafeArrayAccessData(bookmark, &data), S_OK);
    std::memcpy(data, &i, sizeof i);
    SafeArrayUnaccessData(bookmark);
    return bookmark;
}

uint32_t NumberOf(SAFEARRAY* bookmark) {
    uint32_t i = 0xFFFFFFFFu;
    void* data = nullptr;
    EXPECT_EQ(bookmark->rgsabound[0].cElements, sizeof i);
    if (SafeArrayAccessData(bookmark, &data) == S_OK) {
        std::memcpy(&i, data, sizeof i);
        SafeArrayUnaccessData(bookmark);
    }
    return i;
}

TEST(MemoBookmarkList, GrowthKeepsEveryBookmarkWhereItWas) {
    // Sized for one record and handed a hundred thousand, as a saved query or a table whose
    // stored record count is wrong: the array doubles a few times and each entry still gives
    // the very bookmark appended under its index.
    constexpr uint32_t kEntries = 100000;
    MemoBookmarkList list(1);
    std::vector<ULONG> sizes{list.ArraySize()};
    for (uint32_t i = 0; i < kEntries; ++i) {
        uint32_t index = 0;
        if (i % 2 == 0) {
            ASSERT_TRUE(list.Append(NumberBookmark(i), &index));
        } else {
            ASSERT_TRUE(list.AppendBytes(reinterpret_cast<const uint8_t*>(&i), sizeof i, &index));
        }
        ASSERT_EQ(index, i);
        if (list.ArraySize() != sizes.back()) {
            sizes.push_back(list.ArraySize());
        }
    }
    EXPECT_EQ(sizes, (std::vector<ULONG>{1, 1024, 2048, 4096, 8192, 16384, 32768, 65536, 131072}));
    // Entries consumed before a growth stay empty after it.
    SAFEARRAY* bookmark = nullptr;
    ASSERT_TRUE(list.Take(7, &bookmark));
    EXPECT_EQ(NumberOf(bookmark), 7u);
    SafeArrayDestroy(bookmark);
    AppendUpTo(&list, 131072);
    EXPECT_EQ(list.ArraySize(), 262144u);
    for (uint32_t i = 0; i < kEntries; ++i) {
        ASSERT_TRUE(list.Take(i, &bookmark));
        if (i == 7) {
            EXPECT_EQ(bookmark, nullptr);
            continue;
        }
        ASSERT_NE(bookmark, nullptr) << i;
        ASSERT_EQ(NumberOf(bookmark), i);
        SafeArrayDestroy(bookmark);
    }
    // The destructor frees the entries still held (the leak checker counts them).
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

    // Taken out: the caller owns a new array of the same bytes, and the entry is empty after.
    SAFEARRAY* bookmark = nullptr;
    ASSERT_TRUE(list.Take(second, &bookmark));
    ASSERT_NE(bookmark, nullptr);
    EXPECT_EQ(TagOf(bookmark), 20);
    EXPECT_EQ(bookmark->rgsabound[0].cElements, 4u);
    SafeArrayDestroy(bookmark);
    ASSERT_TRUE(list.Take(second, &bookmark));
    EXPECT_EQ(bookmark, nullptr);

    // Never stored, inside the array: empty.
    ASSERT_TRUE(list.Take(5, &bookmark));
    EXPECT_EQ(bookmark, nullptr);
    // Outside the array, also for indexes a host may pass that do not fit a LONG.
    for (const uint32_t index : {8u, 1000u, 0x80000000u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(list.Take(index, &bookmark)) << index;
        EXPECT_EQ(bookmark, nullptr);
    }
    // The first entry is still there, and the list frees its bytes (the sanitizer build sees a
    // leak or a double free).
    ASSERT_TRUE(list.Take(first, &bookmark));
    ASSERT_NE(bookmark, nullptr);
    EXPECT_EQ(TagOf(bookmark), 10);
    SafeArrayDestroy(bookmark);
}

TEST(MemoBookmarkList, BytesComeBackAsTheyWereStored) {
    // Bookmarks of the lengths a backend may give, among other entries, across a growth.
    const std::vector<std::vector<uint8_t>> cases = {{},
                                                     {0},
                                                     {1, 2, 3, 4, 5, 6, 7, 8},
                                                     std::vector<uint8_t>(64, 0xA5),
                                                     std::vector<uint8_t>(300, 0x5A)};
    MemoBookmarkList list(2);
    std::vector<uint32_t> indexes;
    for (size_t round = 0; round < 3; ++round) {
        for (const auto& bytes : cases) {
            uint32_t index = 0;
            ASSERT_TRUE(
                list.AppendBytes(bytes.data(), static_cast<uint32_t>(bytes.size()), &index));
            indexes.push_back(index);
        }
    }
    EXPECT_EQ(list.ArraySize(), 1025u);
    for (size_t k = indexes.size(); k-- > 0;) {
        const auto& bytes = cases[k % cases.size()];
        SAFEARRAY* bookmark = nullptr;
        ASSERT_TRUE(list.Take(indexes[k], &bookmark)) << k;
        ASSERT_NE(bookmark, nullptr) << k;
        ASSERT_EQ(bookmark->rgsabound[0].cElements, bytes.size()) << k;
        void* data = nullptr;
        ASSERT_EQ(SafeArrayAccessData(bookmark, &data), S_OK);
        EXPECT_TRUE(bytes.empty() || std::memcmp(data, bytes.data(), bytes.size()) == 0) << k;
        SafeArrayUnaccessData(bookmark);
        SafeArrayDestroy(bookmark);
    }
    uint32_t index = 0;
    EXPECT_FALSE(list.AppendBytes(nullptr, 4, &index)) << "no bytes behind a length";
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
    EXPECT_FALSE(list.Take(0, &got));
    const uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_FALSE(list.AppendBytes(bytes, 4, &index));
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
    ASSERT_TRUE(list.Take(0, &kept));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(TagOf(kept), 0);
    SafeArrayDestroy(kept);
    // The next append grows as if nothing had happened.
    AppendUpTo(&list, 2);
    EXPECT_EQ(list.ArraySize(), 1025u);
}

}  // namespace
