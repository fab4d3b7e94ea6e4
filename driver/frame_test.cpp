#include "driver/frame.h"

#include <gtest/gtest.h>

#include <vector>

#include "driver/heap.h"

namespace {

class DriverHeapGuard : public ::testing::Test {
protected:
    void SetUp() override { liveAtStart_ = DriverHeapLiveBlocks(); }
    void TearDown() override {
        DriverHeapFailAfter(-1, true);
        EXPECT_EQ(DriverHeapLiveBlocks(), liveAtStart_) << "driver heap blocks leaked";
    }
    long liveAtStart_ = 0;
};

using DatabaseName = DriverHeapGuard;

TEST_F(DatabaseName, OutOfMemoryLeavesTheHostPointerNull) {
    char marker = 'x';
    char* name = &marker;
    DriverHeapFailAfter(0, true);
    EXPECT_EQ(CopyDatabaseName(&name), kResultOutOfMemory);
    EXPECT_TRUE(DriverHeapFailureInjected());
    EXPECT_EQ(name, nullptr);
}

TEST_F(DatabaseName, CopyIsReleasedByTheFreePair) {
    char* name = nullptr;
    ASSERT_EQ(CopyDatabaseName(&name), kResultSuccess);
    EXPECT_STREQ(name, kDatabaseName);
    EXPECT_EQ(DriverHeapLiveBlocks(), liveAtStart_ + 1);
    EXPECT_EQ(ReleaseDatabaseName(&name), kResultSuccess);
    EXPECT_EQ(ReleaseDatabaseName(nullptr), kResultSuccess);
    EXPECT_EQ(CopyDatabaseName(nullptr), kResultSuccess);
}

using DriverHeap = DriverHeapGuard;

TEST_F(DriverHeap, FailsTheNthAllocationOnceOrFromThenOn) {
    struct Case {
        long successes;
        bool once;
        std::vector<bool> expected;  // allocation i succeeds?
    };
    const Case cases[] = {
        {0, true, {false, true, true}},
        {2, true, {true, true, false, true}},
        {1, false, {true, false, false, false}},
        {-1, true, {true, true, true}},
    };
    for (const Case& c : cases) {
        DriverHeapFailAfter(c.successes, c.once);
        for (size_t i = 0; i < c.expected.size(); ++i) {
            void* block = DriverAlloc(8);
            EXPECT_EQ(block != nullptr, c.expected[i]) << "case " << c.successes << " #" << i;
            DriverFree(block);
        }
    }
}

}  // namespace
