// Global memory: fixed blocks (the handle is the pointer) and moveable blocks (the handle is
// a tagged table index that GlobalLock turns into the pointer), in one process-wide heap.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "../codepage/last_error.h"
#include "qvxwin/kernel.h"

using qvx::platform::RecordLastError;

namespace {

#ifndef ERROR_DISCARDED
// Needed only when the included headers do not define it; Lock reports it for a block that has no
// bytes to point at.
#define ERROR_DISCARDED 157UL
#endif

// Moveable handles carry this tag in their low bits; no allocation is aligned like that, so a
// handle is never mistaken for a fixed block's pointer.
constexpr ULONG_PTR kHandleTag = 0x4;
constexpr ULONG_PTR kTagMask = 0x7;

// A moveable block's table entry. size never exceeds capacity, and a data pointer that is not null
// is also a key in dataOwner_, so both must change together. The default values describe an empty
// slot, which is what Free writes back.
struct Block {
    void* data = nullptr;  // null while discarded
    SIZE_T size = 0;       // what the caller asked for
    // Kept when the block shrinks, so that a later growth up to it can stay in place.
    SIZE_T capacity = 0;   // what data holds
    // While it is above zero, a reallocation to 0 bytes is refused, and growth past capacity needs
    // GMEM_MOVEABLE.
    UINT lockCount = 0;
    bool discardable = false;
    bool inUse = false;
};

// Has no lock count: the caller holds the pointer itself, so the bytes move only in a
// GlobalReAlloc that passes GMEM_MOVEABLE.
struct FixedBlock {
    SIZE_T size = 0;
    SIZE_T capacity = 0;
};

void* AllocateBytes(SIZE_T bytes, bool zero) {
    // No object may be larger than the difference of two pointers can measure.
    if (bytes > static_cast<SIZE_T>(PTRDIFF_MAX)) {
        return nullptr;
    }
    // malloc(0) may return null, which callers would take for a failure, so an empty request still
    // gets one byte and a pointer of its own. The recorded size stays 0.
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (p != nullptr && zero) {
        std::memset(p, 0, bytes == 0 ? 1 : bytes);
    }
    return p;
}

// Two kinds of handle share one lookup order: Moveable checks the tag and the slot, then fixed_ is
// searched by pointer, and what neither knows is ERROR_INVALID_HANDLE. Handles are only compared
// with the tables, never dereferenced, so a stale or foreign value can be refused.
class GlobalHeap {
  public:
    // The test hook: afterCount more allocations succeed, then all fail; negative: none fail.
    void FailAfter(LONG afterCount) {
        std::lock_guard<std::mutex> lock(mutex_);
        failAfter_ = afterCount;
    }

    HGLOBAL Alloc(UINT flags, SIZE_T bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Asked before the kind of block is known, so even a moveable request for 0 bytes uses up
        // one of the hook's allowed successes.
        if (!AllocationAllowed()) {
            return Fail(ERROR_NOT_ENOUGH_MEMORY);
        }
        const bool zero = (flags & GMEM_ZEROINIT) != 0;
        // Fixed is the absence of GMEM_MOVEABLE rather than a bit of its own.
        if ((flags & GMEM_MOVEABLE) == 0) {
            void* p = AllocateBytes(bytes, zero);
            if (p == nullptr) {
                return Fail(ERROR_NOT_ENOUGH_MEMORY);
            }
            try {
                // The entry is what makes the pointer a valid handle. If it cannot be stored, the
                // memory must be freed here, since no later call would recognise it.
                fixed_.emplace(p, FixedBlock{bytes, bytes});
            } catch (...) {
                std::free(p);
                return Fail(ERROR_NOT_ENOUGH_MEMORY);
            }
            return p;
        }
        // A moveable block of 0 bytes starts out discarded, as on Windows.
        void* data = bytes == 0 ? nullptr : AllocateBytes(bytes, zero);
        if (bytes != 0 && data == nullptr) {
            return Fail(ERROR_NOT_ENOUGH_MEMORY);
        }
        Block block;
        block.data = data;
        block.size = bytes;
        block.capacity = data == nullptr ? 0 : bytes;
        block.discardable = (flags & GMEM_DISCARDABLE) != 0;
        block.inUse = true;
        // Until this succeeds the data belongs to this method, which frees it on failure; for a
        // block of 0 bytes that frees null, which does nothing.
        HGLOBAL h = AddMoveable(block);
        if (h == nullptr) {
            std::free(data);
            return Fail(ERROR_NOT_ENOUGH_MEMORY);
        }
        return h;
    }

    LPVOID Lock(HGLOBAL h) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (Block* b = Moveable(h)) {
            // The size test matters for a fixed block of 0 bytes that was turned moveable: its
            // data pointer is not null, yet there is nothing to use.
            if (b->data == nullptr || b->size == 0) {
                RecordLastError(ERROR_DISCARDED);
                return nullptr;
            }
            ++b->lockCount;
            return b->data;
        }
        // A fixed block is its own pointer and no lock is counted, so Unlock has nothing to undo
        // for it.
        if (fixed_.count(h) != 0) {
            return h;
        }
        RecordLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }

    // FALSE has two meanings that only the last error tells apart. From a count of 2, the first
    // call returns TRUE, the second returns FALSE with NO_ERROR because the block is now unlocked,
    // and a third returns FALSE with ERROR_NOT_LOCKED.
    BOOL Unlock(HGLOBAL h) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (Block* b = Moveable(h)) {
            if (b->lockCount == 0) {
                RecordLastError(ERROR_NOT_LOCKED);
                return FALSE;
            }
            if (--b->lockCount == 0) {
                RecordLastError(NO_ERROR);
                return FALSE;
            }
            return TRUE;
        }
        if (fixed_.count(h) != 0) {
            return TRUE;
        }
        RecordLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }

    // Null means success, and the handle itself comes back on failure. A null handle also gives
    // null, without touching the last error.
    HGLOBAL Free(HGLOBAL h) {
        if (h == nullptr) {
            return nullptr;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (Block* b = Moveable(h)) {
            if (b->data != nullptr) {
                // malloc may hand out this address again, and a leftover key would then tie the
                // new block to the old slot.
                dataOwner_.erase(b->data);
                std::free(b->data);
            }
            *b = Block{};
            try {
                // The slot goes back for reuse, so the same handle value can later name a
                // different block. Until then inUse is false and the old handle is refused.
                freeSlots_.push_back(SlotOf(h));
            } catch (...) {
                // The slot stays unused; nothing is lost but its reuse.
            }
            return nullptr;
        }
        if (auto it = fixed_.find(h); it != fixed_.end()) {
            fixed_.erase(it);
            std::free(h);
            return nullptr;
        }
        RecordLastError(ERROR_INVALID_HANDLE);
        return h;
    }

    SIZE_T Size(HGLOBAL h) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Accepts the pointer from Lock as well as the handle. Only the start of the data is a
        // key, so a pointer into the middle of a block is not found.
        if (Block* b = MoveableOrData(h)) {
            return b->data == nullptr ? 0 : b->size;
        }
        if (auto it = fixed_.find(h); it != fixed_.end()) {
            return it->second.size;
        }
        RecordLastError(ERROR_INVALID_HANDLE);
        return 0;
    }

    // Maps a data pointer back to its handle. A value that is already a handle, moveable or fixed,
    // is returned as it is.
    HGLOBAL Handle(LPCVOID p) {
        std::lock_guard<std::mutex> lock(mutex_);
        void* key = const_cast<void*>(p);
        if (Moveable(key) != nullptr || fixed_.count(key) != 0) {
            return key;
        }
        if (auto it = dataOwner_.find(key); it != dataOwner_.end()) {
            return HandleOf(it->second);
        }
        RecordLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }

    UINT Flags(HGLOBAL h) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (Block* b = Moveable(h)) {
            // The count shares the result with the flag bits, so it is capped at its mask; a
            // larger count would spill into them.
            UINT flags = b->lockCount > GMEM_LOCKCOUNT ? GMEM_LOCKCOUNT : b->lockCount;
            if (b->discardable) {
                flags |= GMEM_DISCARDABLE;
            }
            if (b->data == nullptr) {
                flags |= GMEM_DISCARDED;
            }
            return flags;
        }
        if (fixed_.count(h) != 0) {
            return 0;
        }
        RecordLastError(ERROR_INVALID_HANDLE);
        // Zero is a valid answer for a fixed block, so failure needs this separate value.
        return GMEM_INVALID_HANDLE;
    }

    // With GMEM_MODIFY the size is ignored and only attributes change. Otherwise a null result
    // means the old block is still there with its contents and size, so the caller must keep the
    // old handle.
    HGLOBAL ReAlloc(HGLOBAL h, SIZE_T bytes, UINT flags) {
        std::lock_guard<std::mutex> lock(mutex_);
        const bool zero = (flags & GMEM_ZEROINIT) != 0;
        const bool mayMove = (flags & GMEM_MOVEABLE) != 0;
        if (Block* b = Moveable(h)) {
            if ((flags & GMEM_MODIFY) != 0) {
                b->discardable = (flags & GMEM_DISCARDABLE) != 0;
                return h;
            }
            return ReAllocMoveable(h, *b, bytes, zero, mayMove);
        }
        auto it = fixed_.find(h);
        if (it == fixed_.end()) {
            return Fail(ERROR_INVALID_HANDLE);
        }
        if ((flags & GMEM_MODIFY) != 0) {
            // Only the change from fixed to moveable does anything here; without GMEM_MOVEABLE the
            // block is returned unchanged.
            return mayMove ? MakeMoveable(h, it->second) : h;
        }
        FixedBlock& f = it->second;
        // Judged by capacity, not size: a block of 100 bytes cut to 10 can grow to 50 in place,
        // and with GMEM_ZEROINIT bytes 10 to 49 are cleared because they may still hold old data.
        if (bytes <= f.capacity) {
            ZeroGrowth(h, f.size, bytes, zero);
            f.size = bytes;
            return h;
        }
        // Moving a fixed block changes its handle, so the caller has to agree to it.
        if (!mayMove) {
            return Fail(ERROR_NOT_ENOUGH_MEMORY);
        }
        try {
            fixed_.reserve(fixed_.size() + 1);  // so that moving the entry cannot fail
        } catch (...) {
            return Fail(ERROR_NOT_ENOUGH_MEMORY);
        }
        void* p = Grow(h, f.size, bytes, zero);
        if (p == nullptr) {
            return Fail(ERROR_NOT_ENOUGH_MEMORY);
        }
        auto node = fixed_.extract(it);
        node.key() = p;
        node.mapped() = FixedBlock{bytes, bytes};
        fixed_.insert(std::move(node));
        // Released only after the table knows the new pointer. From here the old handle is dead
        // and the caller must use the returned one.
        std::free(h);
        return p;
    }

  private:
    // Undoes HandleOf: slot 0 becomes (1 << 3) | 4 = 12, and 12 >> 3 is 1, less one is 0. The
    // shift drops the tag. Values below 8 would wrap around, so Moveable rejects them first.
    static SIZE_T SlotOf(HGLOBAL h) { return (reinterpret_cast<ULONG_PTR>(h) >> 3) - 1; }
    static HGLOBAL HandleOf(SIZE_T slot) {
        return reinterpret_cast<HGLOBAL>(static_cast<ULONG_PTR>((slot + 1) << 3) | kHandleTag);
    }

    static HGLOBAL Fail(DWORD error) {
        RecordLastError(error);
        return nullptr;
    }

    // Counts down the test hook. With failAfter_ at 2, two calls pass and leave it at 0, where it
    // stays, so each later call fails until FailAfter sets a new value.
    bool AllocationAllowed() {
        if (failAfter_ < 0) {
            return true;
        }
        if (failAfter_ == 0) {
            return false;
        }
        --failAfter_;
        return true;
    }

    // The result points into blocks_, so it must not be kept across AddMoveable, which may grow
    // the vector and move its entries.
    Block* Moveable(HGLOBAL h) {
        const ULONG_PTR v = reinterpret_cast<ULONG_PTR>(h);
        if ((v & kTagMask) != kHandleTag || v < 8) {
            return nullptr;
        }
        const SIZE_T slot = SlotOf(h);
        // The range test stops forged handles and the inUse test stops freed ones.
        if (slot >= blocks_.size() || !blocks_[slot].inUse) {
            return nullptr;
        }
        return &blocks_[slot];
    }

    Block* MoveableOrData(HGLOBAL h) {
        if (Block* b = Moveable(h)) {
            return b;
        }
        auto it = dataOwner_.find(h);
        return it == dataOwner_.end() ? nullptr : &blocks_[it->second];
    }

    // Registers a block; null when the tables cannot grow.
    HGLOBAL AddMoveable(const Block& block) {
        try {
            SIZE_T slot = 0;
            if (!freeSlots_.empty()) {
                // Only read here and popped further down, once nothing more can throw, so a
                // failure leaves the slot on the free list.
                slot = freeSlots_.back();
            } else {
                // Handles must stay below the top of the address space once tagged.
                if (blocks_.size() >= (~ULONG_PTR{0} >> 4)) {
                    return nullptr;
                }
                blocks_.emplace_back();
                slot = blocks_.size() - 1;
            }
            if (block.data != nullptr) {
                dataOwner_.emplace(block.data, slot);
            }
            // A newly appended slot is used only when the free list is empty, so this pops exactly
            // when the slot came from the list.
            if (!freeSlots_.empty() && freeSlots_.back() == slot) {
                freeSlots_.pop_back();
            }
            // Written last: the slot becomes a valid handle only after its data pointer is
            // registered.
            blocks_[slot] = block;
            return HandleOf(slot);
        } catch (...) {
            return nullptr;
        }
    }

    static void ZeroGrowth(void* data, SIZE_T oldSize, SIZE_T newSize, bool zero) {
        if (zero && newSize > oldSize) {
            std::memset(static_cast<char*>(data) + oldSize, 0, newSize - oldSize);
        }
    }

    // A new allocation of bytes holding the first oldSize bytes of data, which the caller
    // frees once nothing refers to it; null when there is no memory.
    void* Grow(void* data, SIZE_T oldSize, SIZE_T bytes, bool zero) {
        if (!AllocationAllowed()) {
            return nullptr;
        }
        // Not zeroed as a whole, because the front is overwritten by the copy. Going from 4 to 64
        // bytes copies 4 and, if asked, clears the remaining 60.
        void* p = AllocateBytes(bytes, false);
        if (p == nullptr) {
            return nullptr;
        }
        const SIZE_T keep = oldSize < bytes ? oldSize : bytes;
        if (keep != 0) {
            std::memcpy(p, data, keep);
        }
        ZeroGrowth(p, keep, bytes, zero);
        return p;
    }

    // The handle stays the same in each successful case; only the data pointer behind it may
    // change. Checks and allocations come before the old data is given up, so a failure leaves the
    // block as it was.
    HGLOBAL ReAllocMoveable(HGLOBAL h, Block& b, SIZE_T bytes, bool zero, bool mayMove) {
        if (bytes == 0) {
            // Discarding would pull the memory from under a pointer that a caller still holds.
            if (b.lockCount != 0) {
                return Fail(ERROR_NOT_ENOUGH_MEMORY);
            }
            if (b.data != nullptr) {
                dataOwner_.erase(b.data);
                std::free(b.data);
            }
            b.data = nullptr;
            b.size = 0;
            b.capacity = 0;
            return h;
        }
        if (b.data != nullptr && bytes <= b.capacity) {
            ZeroGrowth(b.data, b.size, bytes, zero);
            b.size = bytes;
            return h;
        }
        // An unlocked block may move even without GMEM_MOVEABLE, since its callers hold only the
        // handle.
        if (b.data != nullptr && b.lockCount != 0 && !mayMove) {
            return Fail(ERROR_NOT_ENOUGH_MEMORY);  // a locked block stays where it is
        }
        try {
            dataOwner_.reserve(dataOwner_.size() + 1);  // so that re-keying cannot fail
        } catch (...) {
            return Fail(ERROR_NOT_ENOUGH_MEMORY);
        }
        if (b.data == nullptr) {
            // A discarded block has no old bytes to copy, so the allocation itself does the
            // zeroing.
            void* p = AllocationAllowed() ? AllocateBytes(bytes, zero) : nullptr;
            if (p == nullptr) {
                return Fail(ERROR_NOT_ENOUGH_MEMORY);
            }
            try {
                // The reserve above spares a rehash, but a new entry still needs memory of its
                // own, unlike the re-keying below.
                dataOwner_.emplace(p, SlotOf(h));
            } catch (...) {
                std::free(p);
                return Fail(ERROR_NOT_ENOUGH_MEMORY);
            }
            b.data = p;
        } else {
            void* old = b.data;
            void* p = Grow(old, b.size, bytes, zero);
            if (p == nullptr) {
                return Fail(ERROR_NOT_ENOUGH_MEMORY);
            }
            // Reuses the existing entry under the new key, so nothing is allocated and the slot
            // number carries over.
            auto node = dataOwner_.extract(old);
            node.key() = p;
            dataOwner_.insert(std::move(node));
            std::free(old);
            // The lock count is left alone, so locks survive the move, but pointers from earlier
            // Lock calls are no longer valid.
            b.data = p;
        }
        b.size = bytes;
        b.capacity = bytes;
        return h;
    }

    // Hands the memory of a fixed block to a moveable entry without copying it, so the old pointer
    // is still where the data is. The allocation hook is not consulted.
    HGLOBAL MakeMoveable(HGLOBAL p, const FixedBlock& f) {
        Block block;
        block.data = p;
        block.size = f.size;
        block.capacity = f.capacity;
        block.inUse = true;
        HGLOBAL h = AddMoveable(block);
        if (h == nullptr) {
            return Fail(ERROR_NOT_ENOUGH_MEMORY);
        }
        // Only after the new handle exists, so a failure leaves the fixed block usable. f refers
        // to this entry and must not be read afterwards.
        fixed_.erase(p);
        return h;
    }

    // Taken by the public methods and assumed held by the private ones. It is not recursive, so no
    // method may call a public one while holding it.
    std::mutex mutex_;
    std::vector<Block> blocks_;
    std::vector<SIZE_T> freeSlots_;
    std::unordered_map<void*, SIZE_T> dataOwner_;  // moveable data pointer -> slot
    std::unordered_map<void*, FixedBlock> fixed_;
    LONG failAfter_ = -1;
};

// ELF destructors of the modules that use this run after the static objects of this library
// are destroyed (a driver frees its blocks and atoms when it is detached), so the table is
// never destroyed.
GlobalHeap& Heap() {
    alignas(GlobalHeap) static unsigned char storage[sizeof(GlobalHeap)];
    // Placement new into static storage registers no destructor, and the language makes the first
    // call's initialisation thread-safe.
    static GlobalHeap* heap = new (storage) GlobalHeap;
    return *heap;
}

}  // namespace

QVXWIN_EXTERN_C QVXWIN_API HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
    // Refused before the heap is reached, so a bad flag does not use up a success of the
    // allocation hook.
    if ((uFlags & ~static_cast<UINT>(GMEM_VALID_FLAGS)) != 0) {
        RecordLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return Heap().Alloc(uFlags, dwBytes);
}

QVXWIN_EXTERN_C QVXWIN_API LPVOID WINAPI GlobalLock(HGLOBAL hMem) {
    return Heap().Lock(hMem);
}

QVXWIN_EXTERN_C QVXWIN_API BOOL WINAPI GlobalUnlock(HGLOBAL hMem) {
    return Heap().Unlock(hMem);
}

QVXWIN_EXTERN_C QVXWIN_API HGLOBAL WINAPI GlobalFree(HGLOBAL hMem) {
    return Heap().Free(hMem);
}

QVXWIN_EXTERN_C QVXWIN_API SIZE_T WINAPI GlobalSize(HGLOBAL hMem) {
    return Heap().Size(hMem);
}

QVXWIN_EXTERN_C QVXWIN_API HGLOBAL WINAPI GlobalHandle(LPCVOID pMem) {
    return Heap().Handle(pMem);
}

QVXWIN_EXTERN_C QVXWIN_API HGLOBAL WINAPI GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags) {
    return Heap().ReAlloc(hMem, dwBytes, uFlags);
}

QVXWIN_EXTERN_C QVXWIN_API UINT WINAPI GlobalFlags(HGLOBAL hMem) {
    return Heap().Flags(hMem);
}

QVXWIN_EXTERN_C QVXWIN_API void WINAPI QvxGlobalFailAllocations(LONG afterCount) {
    Heap().FailAfter(afterCount);
}
