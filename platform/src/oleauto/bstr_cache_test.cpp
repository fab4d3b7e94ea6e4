#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "qvxwin/oleauto.h"

#if defined(__SANITIZE_ADDRESS__)
#define BSTR_CACHE_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BSTR_CACHE_TEST_ASAN 1
#endif
#endif
#if defined(BSTR_CACHE_TEST_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace {

LONG HeldHere() {
    LONG held = -1;
    QvxOleAutoBstrCacheState(&held, nullptr);
    return held;
}

LONG ActiveCaches() {
    LONG active = -1;
    QvxOleAutoBstrCacheState(nullptr, &active);
    return active;
}

// Each case starts from an empty cache: a thread of its own.
template <typename Body>
void OnNewThread(Body body) {
    std::thread worker(body);
    worker.join();
}

BSTR Filled(size_t byteLength, char fill) {
    const std::string data(byteLength, fill);
    return SysAllocStringByteLen(data.data(), static_cast<UINT>(byteLength));
}

// The byte length before the data, the data, two NUL bytes after it and a third after odd
// lengths: what a reused block must hold, whatever its last string left in it.
void ExpectString(BSTR value, std::string_view data) {
    ASSERT_NE(value, nullptr);
    DWORD prefix = 0;
    std::memcpy(&prefix, reinterpret_cast<const unsigned char*>(value) - 4, sizeof(prefix));
    EXPECT_EQ(prefix, data.size());
    EXPECT_EQ(SysStringByteLen(value), data.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(value);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(bytes), data.size()), data);
    const size_t zeros = 2 + (data.size() & 1);
    for (size_t i = 0; i < zeros; ++i) {
        EXPECT_EQ(bytes[data.size() + i], 0) << "terminator byte " << i;
    }
}

class UnsetNoCache : public testing::Test {
  protected:
    void SetUp() override { unsetenv("OANOCACHE"); }
    void TearDown() override { unsetenv("OANOCACHE"); }
};

using BstrCache = UnsetNoCache;

TEST_F(BstrCache, AFreedBlockServesTheNextStringOfItsSizeClass) {
    // Blocks are the 4-byte prefix, the data and 2 or 3 NUL bytes, in classes of 16 up to 512.
    struct Case {
        size_t freed;
        size_t next;
        bool kept;
        bool reused;
    };
    const Case cases[] = {
        {0, 0, true, true},        // 6 bytes
        {10, 10, true, true},      // 16
        {10, 1, true, true},       // 16 and 8: one class
        {10, 11, true, false},     // 16 and 18
        {11, 10, true, false},     // 18 and 16
        {200, 200, true, true},    // a Text 100 column in UTF-16
        {506, 500, true, true},    // 512: the largest class
        {507, 507, false, false},  // 514: left to the heap
        {4000, 4000, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.freed << " then " << c.next);
        OnNewThread([&] {
            BSTR first = Filled(c.freed, 'x');
            ASSERT_NE(first, nullptr);
            const void* block = first;
            SysFreeString(first);
            EXPECT_EQ(HeldHere(), c.kept ? 1 : 0);
            BSTR second = Filled(c.next, 'y');
            // The heap may hand out the same address again; the cache's count tells.
            EXPECT_EQ(HeldHere(), c.kept && !c.reused ? 1 : 0);
            if (c.reused) {
                EXPECT_EQ(second, block);
            }
            ExpectString(second, std::string(c.next, 'y'));
            SysFreeString(second);
            // Without a source the data is zeroed, not what the block held before.
            BSTR zeroed = SysAllocStringByteLen(nullptr, static_cast<UINT>(c.next));
            ExpectString(zeroed, std::string(c.next, '\0'));
            SysFreeString(zeroed);
        });
    }
}

TEST_F(BstrCache, KeepsAFewBlocksAClassAndHandsEachOutOnce) {
    OnNewThread([] {
        std::vector<BSTR> strings;
        for (int i = 0; i < 10; ++i) {
            strings.push_back(Filled(20, static_cast<char>('a' + i)));
        }
        for (BSTR value : strings) {
            SysFreeString(value);
        }
        EXPECT_EQ(HeldHere(), 6);
        std::vector<BSTR> again;
        for (int i = 0; i < 8; ++i) {
            again.push_back(Filled(20, static_cast<char>('k' + i)));
            ExpectString(again.back(), std::string(20, static_cast<char>('k' + i)));
        }
        EXPECT_EQ(HeldHere(), 0);
        for (size_t i = 0; i < again.size(); ++i) {
            for (size_t j = i + 1; j < again.size(); ++j) {
                EXPECT_NE(again[i], again[j]);
            }
        }
        for (BSTR value : again) {
            SysFreeString(value);
        }
    });
}

TEST_F(BstrCache, OanocacheTurnsItOffForThreadsThatStartWithIt) {
    struct Case {
        const char* value;
        bool cached;
    };
    const Case cases[] = {{"1", false}, {"yes", false}, {"0", true}, {"", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        setenv("OANOCACHE", c.value, 1);
        const LONG activeBefore = ActiveCaches();
        OnNewThread([&] {
            for (int i = 0; i < 3; ++i) {
                SysFreeString(SysAllocString(u"no cache"));
            }
            EXPECT_EQ(HeldHere(), c.cached ? 1 : 0);
            EXPECT_EQ(ActiveCaches(), activeBefore + (c.cached ? 1 : 0));
        });
    }
}

TEST_F(BstrCache, AThreadsExitEmptiesItsCache) {
    const LONG before = ActiveCaches();
    OnNewThread([&] {
        std::vector<BSTR> strings;
        for (size_t length = 0; length < 400; length += 7) {
            strings.push_back(Filled(length, 'z'));
        }
        for (BSTR value : strings) {
            SysFreeString(value);
        }
        EXPECT_GT(HeldHere(), 20);
        EXPECT_EQ(ActiveCaches(), before + 1);
    });
    // The blocks themselves are freed: the leak checker of a sanitizer build sees any left.
    EXPECT_EQ(ActiveCaches(), before);
}

TEST_F(BstrCache, ReallocationOfACachedBlock) {
    OnNewThread([] {
        SysFreeString(SysAllocString(u"abcd"));
        BSTR value = SysAllocString(u"xyz");
        ASSERT_EQ(HeldHere(), 0);
        // The source inside the string being replaced: copied before its block is kept.
        ASSERT_EQ(SysReAllocString(&value, value + 1), TRUE);
        EXPECT_EQ(HeldHere(), 1);
        ExpectString(value, std::string_view(reinterpret_cast<const char*>(u"yz"), 4));
        const std::u16string longer(150, u'L');
        ASSERT_EQ(SysReAllocStringLen(&value, longer.data(), 150), TRUE);
        ExpectString(value, std::string_view(reinterpret_cast<const char*>(longer.data()), 300));
        ASSERT_EQ(SysReAllocStringLen(&value, u"ab", 2), TRUE);
        ExpectString(value, std::string_view(reinterpret_cast<const char*>(u"ab"), 4));
        SysFreeString(value);
    });
}

TEST_F(BstrCache, TheFailureHookRefusesCachedBlocksToo) {
    OnNewThread([] {
        SysFreeString(SysAllocString(u"kept"));
        ASSERT_EQ(HeldHere(), 1);
        QvxOleAutoFailAllocations(0);
        EXPECT_EQ(SysAllocString(u"kept"), nullptr);
        QvxOleAutoFailAllocations(-1);
        EXPECT_EQ(HeldHere(), 1);
    });
}

#if defined(BSTR_CACHE_TEST_ASAN)
TEST_F(BstrCache, AKeptBlockIsPoisonedUntilHandedOutAgain) {
    OnNewThread([] {
        BSTR value = SysAllocString(u"poison");
        const void* data = value;
        SysFreeString(value);
        ASSERT_EQ(HeldHere(), 1);
        EXPECT_TRUE(__asan_address_is_poisoned(data));
        BSTR again = SysAllocString(u"poison");
        ASSERT_EQ(static_cast<const void*>(again), data);
        EXPECT_FALSE(__asan_address_is_poisoned(data));
        SysFreeString(again);
    });
}

TEST_F(BstrCache, AReadAfterFreeIsStillReported) {
    EXPECT_DEATH(
        {
            BSTR value = SysAllocString(u"freed");
            SysFreeString(value);
            volatile OLECHAR first = value[0];
            (void)first;
        },
        "use-after-poison|heap-use-after-free");
}
#endif

}  // namespace
