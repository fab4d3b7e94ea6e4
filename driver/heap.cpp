#include "driver/heap.h"

#include <cstdlib>

namespace {

#if defined(QVX_DRIVER_TESTING)
struct HeapFaults {
    long countdown = 0;  // allocations left before the refused one; 0: none armed
    bool fromThenOn = false;
    bool failing = false;  // a fault armed from then on has fired
    long fired = 0;
};
HeapFaults faults;
long liveBlocks = 0;

bool ShouldFail() noexcept {
    if (faults.failing) {
        ++faults.fired;
        return true;
    }
    if (faults.countdown == 0 || --faults.countdown > 0) {
        return false;
    }
    ++faults.fired;
    faults.failing = faults.fromThenOn;
    return true;
}

void* Counted(void* block) noexcept {
    if (block != nullptr) {
        ++liveBlocks;
    }
    return block;
}

void Uncounted(void* block) noexcept {
    if (block != nullptr) {
        --liveBlocks;
    }
}
#else
constexpr bool ShouldFail() noexcept { return false; }
void* Counted(void* block) noexcept { return block; }
void Uncounted(void*) noexcept {}
#endif

}  // namespace

void* DriverAlloc(size_t bytes) noexcept {
    if (ShouldFail()) {
        return nullptr;
    }
    // malloc(0) may return null; a successful zero-byte request must not look like a failure.
    return Counted(std::malloc(bytes == 0 ? 1 : bytes));
}

void* DriverAllocZeroed(size_t bytes) noexcept {
    if (ShouldFail()) {
        return nullptr;
    }
    return Counted(std::calloc(bytes == 0 ? 1 : bytes, 1));
}

void DriverFree(void* block) noexcept {
    Uncounted(block);
    std::free(block);
}

#if defined(QVX_DRIVER_TESTING)
void DriverHeapFailAt(long nth, bool fromThenOn) noexcept {
    faults = HeapFaults{};
    if (nth > 0) {
        faults.countdown = nth;
        faults.fromThenOn = fromThenOn;
    }
}

void DriverHeapClearFaults() noexcept {
    const long fired = faults.fired;
    faults = HeapFaults{};
    faults.fired = fired;
}

long DriverHeapFaultsFired() noexcept { return faults.fired; }

long DriverHeapLiveBlocks() noexcept { return liveBlocks; }
#endif
