#include "driver/heap.h"

#include <cstdlib>

namespace {

long failCountdown = -1;  // successes left before the injected failure; negative: none
bool failOnce = true;
bool failureInjected = false;
long liveBlocks = 0;

bool ShouldFail() noexcept {
    if (failCountdown < 0) {
        return false;
    }
    if (failCountdown > 0) {
        --failCountdown;
        return false;
    }
    failureInjected = true;
    if (failOnce) {
        failCountdown = -1;
    }
    return true;
}

}  // namespace

void* DriverAlloc(size_t bytes) noexcept {
    if (ShouldFail()) {
        return nullptr;
    }
    // malloc(0) may return null; a successful zero-byte request must not look like a failure.
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block != nullptr) {
        ++liveBlocks;
    }
    return block;
}

void* DriverAllocZeroed(size_t bytes) noexcept {
    if (ShouldFail()) {
        return nullptr;
    }
    void* block = std::calloc(bytes == 0 ? 1 : bytes, 1);
    if (block != nullptr) {
        ++liveBlocks;
    }
    return block;
}

void DriverFree(void* block) noexcept {
    if (block == nullptr) {
        return;
    }
    --liveBlocks;
    std::free(block);
}

void DriverHeapFailAfter(long successes, bool once) noexcept {
    failCountdown = successes;
    failOnce = once;
    failureInjected = false;
}

long DriverHeapLiveBlocks() noexcept { return liveBlocks; }

bool DriverHeapFailureInjected() noexcept { return failureInjected; }
