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
// A block for a BSTR of `bytes` bytes, length prefix and terminator included: from the calling
// thread's cache of freed BSTR blocks when it holds one of that size, else from the heap (the
// test hook refuses either alike).
void* AllocateBstrBlock(size_t bytes) noexcept;
// Releases a block of AllocateBstrBlock made for `bytes` bytes, into the cache when it keeps it.
void ReleaseBstrBlock(void* block, size_t bytes) noexcept;

}  // namespace qvxwin::oleauto
