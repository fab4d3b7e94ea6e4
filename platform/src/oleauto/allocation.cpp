#include "allocation.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "bstr_cache.h"
#include "qvxwin/oleauto.h"

namespace qvxwin::oleauto {
namespace {

// Successful allocations left before the hook refuses; negative means never refuse.
std::atomic<int32_t> g_allocationsLeft{-1};

bool HookAllowsAllocation() noexcept {
    int32_t left = g_allocationsLeft.load(std::memory_order_relaxed);
    while (left >= 0) {
        if (left == 0) {
            return false;
        }
        if (g_allocationsLeft.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
            return true;
        }
    }
    return true;
}

}  // namespace

void* Allocate(size_t bytes) noexcept {
    if (!HookAllowsAllocation()) {
        return nullptr;
    }
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void* AllocateZeroed(size_t bytes) noexcept {
    if (!HookAllowsAllocation()) {
        return nullptr;
    }
    return std::calloc(bytes == 0 ? 1 : bytes, 1);
}

void Release(void* block) noexcept {
    std::free(block);
}

void* AllocateBstrBlock(size_t bytes) noexcept {
    if (!HookAllowsAllocation()) {
        return nullptr;
    }
    if (void* cached = TakeCachedBstrBlock(bytes)) {
        return cached;
    }
    return std::malloc(BstrBlockCapacity(bytes));
}

void ReleaseBstrBlock(void* block, size_t bytes) noexcept {
    if (!KeepBstrBlock(block, bytes)) {
        std::free(block);
    }
}

}  // namespace qvxwin::oleauto

QVXWIN_EXTERN_C QVXWIN_API void WINAPI QvxOleAutoFailAllocations(LONG afterCount) {
    qvxwin::oleauto::g_allocationsLeft.store(afterCount < 0 ? -1 : afterCount,
                                             std::memory_order_relaxed);
}
