// The one heap of BSTRs and SAFEARRAYs, with the test hook that makes allocations fail.
// Safe to call from any thread.
#pragma once

#include <cstddef>

namespace qvxwin::oleauto {

// A block of `bytes` bytes (at least one), or null when the heap or the test hook refuses.
void* Allocate(size_t bytes) noexcept;
// The same, zero-filled: the heap can hand out fresh pages without writing them.
void* AllocateZeroed(size_t bytes) noexcept;
// Releases a block of Allocate or AllocateZeroed; null accepted.
void Release(void* block) noexcept;

}  // namespace qvxwin::oleauto
