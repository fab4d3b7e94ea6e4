// The driver's heap: every block the driver allocates for itself or for the host comes from
// here, so that tests can make the Nth allocation fail and count what is still allocated.
//
// Blocks are C run-time heap blocks; a host releases them only through the driver's Free exports.
// Not thread-safe beyond what malloc is: the driver runs on the host's one thread.
//
// The fault injection and the block count exist only in the test build (QVX_DRIVER_TESTING);
// the shipped driver's heap is malloc and free.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <vector>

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

// A standard allocator over the driver's heap, so that containers an operation builds fail
// like the driver's other allocations: a refused block throws std::bad_alloc, which the export
// guard turns into result 2.
template <typename T>
struct DriverAllocator {
    using value_type = T;

    DriverAllocator() noexcept = default;
    template <typename U>
    DriverAllocator(const DriverAllocator<U>&) noexcept {}

    T* allocate(size_t count) {
        if (count > static_cast<size_t>(-1) / sizeof(T)) {
            throw std::bad_alloc();
        }
        void* block = DriverAlloc(count * sizeof(T));
        if (block == nullptr) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(block);
    }
    void deallocate(T* block, size_t) noexcept { DriverFree(block); }

    template <typename U>
    bool operator==(const DriverAllocator<U>&) const noexcept {
        return true;
    }
};

template <typename T>
using DriverVector = std::vector<T, DriverAllocator<T>>;
using DriverString = std::basic_string<char, std::char_traits<char>, DriverAllocator<char>>;

#if defined(QVX_DRIVER_TESTING)
// Test support: the nth allocation from now (1: the next) is refused, and with `fromThenOn`
// every one after it too. Replaces any fault armed before.
void DriverHeapFailAt(long nth, bool fromThenOn) noexcept;
// Test support: no allocation is refused any more.
void DriverHeapClearFaults() noexcept;
// Test support: allocations refused since the last DriverHeapFailAt.
long DriverHeapFaultsFired() noexcept;
// Test support: blocks allocated and not yet freed.
long DriverHeapLiveBlocks() noexcept;
#endif
