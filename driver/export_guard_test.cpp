#include "driver/export_guard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "driver/heap.h"
#include "driver/host_records.h"

namespace {

class ExportGuard : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(errorText_, '#', sizeof errorText_);
        std::memcpy(errorText_, "untouched", 10);
        liveAtStart_ = DriverHeapLiveBlocks();
    }
    void TearDown() override {
        DriverHeapClearFaults();
        EXPECT_EQ(DriverHeapLiveBlocks(), liveAtStart_) << "driver heap blocks leaked";
        for (size_t i = kErrorTextCapacity; i < sizeof errorText_; ++i) {
            EXPECT_EQ(errorText_[i], '#') << "written past ErrorText at " << i;
        }
    }

    char errorText_[kErrorTextCapacity + 8];
    long liveAtStart_ = 0;
};

TEST_F(ExportGuard, WhatTheBodyAnswersPassesThrough) {
    EXPECT_EQ(GuardedExport(errorText_, [] { return kResultNoSuchTable; }), kResultNoSuchTable);
    int target = 0;
    EXPECT_EQ(GuardedExport([&] { return &target; }), &target);
    EXPECT_STREQ(errorText_, "untouched");
}

TEST_F(ExportGuard, EscapingFailuresBecomeResults) {
    struct Case {
        const char* name;
        void (*raise)();
        ResultCode result;
        const char* text;  // what errorText holds afterwards
    };
    const Case cases[] = {
        {"bad_alloc", [] { throw std::bad_alloc(); }, kResultOutOfMemory, "untouched"},
        {"length_error", [] { throw std::length_error("vector"); }, kResultEngineFailure,
         kUnexpectedFailureText},
        {"not a std::exception", [] { throw 42; }, kResultEngineFailure, kUnexpectedFailureText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memcpy(errorText_, "untouched", 10);
        EXPECT_EQ(GuardedExport(errorText_,
                                [&] {
                                    c.raise();
                                    return kResultSuccess;
                                }),
                  c.result);
        EXPECT_STREQ(errorText_, c.text);
        // Without ErrorText (the exports that have none) and for a pointer: result or null only.
        EXPECT_EQ(GuardedExport([&] {
                      c.raise();
                      return kResultSuccess;
                  }),
                  c.result);
        EXPECT_EQ(GuardedExport(errorText_,
                                [&]() -> int* {
                                    c.raise();
                                    return nullptr;
                                }),
                  nullptr);
    }
}

// A body that builds on the driver's heap and runs out: result 2, and unwinding gives back every
// block it held.
TEST_F(ExportGuard, RefusedAllocationsUnwindToResultTwo) {
    for (long nth = 1; nth <= 3; ++nth) {
        SCOPED_TRACE(nth);
        DriverHeapFailAt(nth, false);
        const ResultCode result = GuardedExport(errorText_, [] {
            DriverVector<DriverString> names;
            names.reserve(2);
            names.emplace_back(40, 'a');
            names.emplace_back(40, 'b');
            return kResultSuccess;
        });
        EXPECT_EQ(DriverHeapFaultsFired(), 1);
        EXPECT_EQ(result, kResultOutOfMemory);
        EXPECT_EQ(DriverHeapLiveBlocks(), liveAtStart_);
    }
    DriverHeapClearFaults();
}

}  // namespace
