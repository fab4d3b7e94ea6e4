// The per-thread cache of freed BSTR blocks: a text value read, handed over and freed row after
// row reuses the block of the one before instead of a heap call each way. Bounded (a few
// blocks of each small size), off when OANOCACHE is set in the environment, emptied when its
// thread ends. Blocks it holds are poisoned for AddressSanitizer, so a use after
// SysFreeString is still reported.
#pragma once

#include <cstddef>

namespace qvxwin::oleauto {

// The size of block to ask the heap for a BSTR block of `bytes` bytes, so that a block freed
// into the cache serves any later string of its size class.
size_t BstrBlockCapacity(size_t bytes) noexcept;
// A block of BstrBlockCapacity(bytes) bytes from this thread's cache, or null when it has none.
void* TakeCachedBstrBlock(size_t bytes) noexcept;
// Keeps a block of a BSTR whose block was `bytes` bytes for reuse; false when the cache will not
// (size, bound, OANOCACHE, thread ending), and the caller frees it.
bool KeepBstrBlock(void* block, size_t bytes) noexcept;

}  // namespace qvxwin::oleauto
