// The engine's one way in (RunCall) when memory runs out: an exception never leaves a call, even
// when there is no memory left to describe the failure.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "objects/engine_context.h"

namespace {

// Allocations fail while this is set (operator new is replaced for this test program only).
std::atomic<bool> g_refuse{false};

}  // namespace

void* operator new(size_t size) {
    if (g_refuse.load(std::memory_order_relaxed)) {
        throw std::bad_alloc();
    }
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}
// The replacement's blocks come from malloc: free is their match, whatever GCC infers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
#pragma GCC diagnostic pop

namespace qvx::dao {
namespace {

TEST(CallEntryTest, OutOfMemoryIsRecordedWhenThereIsRoomToRecordIt) {
    EngineContext context;
    const HRESULT hr = RunCall(&context, Call::Field_get_Value,
                               []() -> Status { throw std::bad_alloc(); });
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    ASSERT_EQ(context.Errors().size(), 1u);
    EXPECT_EQ(context.Errors()[0].number, kErrOutOfMemory);
}

TEST(CallEntryTest, NoMemoryEvenForTheErrorStillGivesAnHresult) {
    EngineContext context;
    const auto refuseThenThrow = [](auto error) {
        return [error]() -> Status {
            g_refuse = true;  // from here on nothing can be allocated
            throw error;
        };
    };
    HRESULT hr = RunCall(&context, Call::Field_get_Value, refuseThenThrow(std::bad_alloc()));
    g_refuse = false;
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    hr = RunCall(&context, Call::Field_get_Value, refuseThenThrow(42));
    g_refuse = false;
    EXPECT_EQ(hr, E_UNEXPECTED);
}

}  // namespace
}  // namespace qvx::dao
