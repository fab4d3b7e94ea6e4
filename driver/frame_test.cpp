#include "driver/frame.h"

#include <gtest/gtest.h>

#include <vector>

#include "driver/heap.h"

namespace {

class DriverHeapGuard : public ::testing::Test {
protected:
    void SetUp() override { liveAtStart_ = DriverHeapLiveBlocks(); }
    void TearDown() override {
        DriverHeapClearFaults();
        EXPECT_EQ(DriverHeapLiveBlocks(), liveAtStart_) << "driver heap blocks leaked";
    }
    long liveAtStart_ = 0;
};

using DatabaseName = DriverHeapGuard;

TEST_F(DatabaseName, OutOfMemoryLeavesTheHostPointerNull) {
    char marker = 'x';
    char* name = &marker;
    DriverHeapFailAt(1, false);
    EXPECT_EQ(CopyDatabaseName(&name), kResultOutOfMemory);
    EXPECT_EQ(DriverHeapFaultsFired(), 1);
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
        long nth;
        bool fromThenOn;
        std::vector<bool> expected;  // allocation i succeeds?
        long fired;
    };
    const Case cases[] = {
        {1, false, {false, true, true}, 1},
        {3, false, {true, true, false, true}, 1},
        {2, true, {true, false, false, false}, 3},
        {0, false, {true, true, true}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "nth " << c.nth << " from then on " << c.fromThenOn);
        DriverHeapFailAt(c.nth, c.fromThenOn);
        for (size_t i = 0; i < c.expected.size(); ++i) {
            void* block = i % 2 == 0 ? DriverAlloc(8) : DriverAllocZeroed(8);
            EXPECT_EQ(block != nullptr, c.expected[i]) << "allocation " << i;
            DriverFree(block);
        }
        EXPECT_EQ(DriverHeapFaultsFired(), c.fired);
    }
    DriverHeapFailAt(1, true);
    DriverHeapClearFaults();
    void* block = DriverAlloc(8);
    EXPECT_NE(block, nullptr) << "a cleared fault still fired";
    DriverFree(block);
}

// Containers on the driver's heap fail as its other allocations do: with std::bad_alloc, and
// what they held is given back.
TEST_F(DriverHeap, ContainersThrowWhenTheHeapRefuses) {
    DriverVector<int> values;
    values.push_back(1);
    EXPECT_EQ(DriverHeapLiveBlocks(), liveAtStart_ + 1);
    DriverHeapFailAt(1, false);
    EXPECT_THROW(values.resize(1000), std::bad_alloc);
    EXPECT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0], 1);
}

}  // namespace
