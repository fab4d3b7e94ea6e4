// The driver's heap: every block the driver allocates for itself or for the host comes from
// here, so that tests can make the Nth allocation fail and count what is still allocated.
//
// Blocks are C run-time heap blocks; a host releases them only through the driver's Free exports.
// Not thread-safe beyond what malloc is: the driver runs on the host's one thread.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

// A block of at least `bytes` bytes, or null when the heap refuses (or a test made it refuse).
void* DriverAlloc(size_t bytes) noexcept;
// The same, filled with zero bytes.
void* DriverAllocZeroed(size_t bytes) noexcept;
// Releases a block of DriverAlloc; null is accepted.
void DriverFree(void* block) noexcept;

struct DriverHeapDeleter {
    void operator()(void* block) const noexcept { DriverFree(block); }
};
// Owner of a driver-heap block.
template <typename T>
using DriverHeapPtr = std::unique_ptr<T, DriverHeapDeleter>;

// A T constructed in a driver-heap block, or null when the heap refuses. T's constructor must
// not throw. Destroyed and freed with DriverDelete.
template <typename T, typename... Args>
T* DriverNew(Args&&... args) noexcept {
    void* block = DriverAlloc(sizeof(T));
    return block == nullptr ? nullptr : new (block) T(static_cast<Args&&>(args)...);
}
// Destroys and frees a T of DriverNew; null is accepted.
template <typename T>
void DriverDelete(T* object) noexcept {
    if (object != nullptr) {
        object->~T();
        DriverFree(object);
    }
}

// Test support: after `successes` more successful allocations, refuse the next one (`once`) or
// every following one. A negative count switches failures off.
void DriverHeapFailAfter(long successes, bool once) noexcept;
// Test support: blocks allocated and not yet freed.
long DriverHeapLiveBlocks() noexcept;
// Test support: whether a failure was injected since the last DriverHeapFailAfter.
bool DriverHeapFailureInjected() noexcept;
