// Global memory: fixed and moveable blocks, lock counts, sizes, reallocation and failures.
#include <gtest/gtest.h>

#include <cstring>

#include "qvxwin/kernel.h"
#include "qvxwin/modules.h"

namespace {

// Frees a block at the end of a test, whatever the test did with it.
class BlockOwner {
  public:
    explicit BlockOwner(HGLOBAL h) : h_(h) {}
    ~BlockOwner() {
        // A test that has already freed its block sets the owner to null, so the block is not
        // freed twice.
        if (h_ != nullptr) {
            GlobalFree(h_);
        }
    }
    BlockOwner(const BlockOwner&) = delete;
    BlockOwner& operator=(const BlockOwner&) = delete;
    HGLOBAL get() const { return h_; }
    // Does not free the old handle: tests call this when that handle was already freed or replaced
    // by a reallocation.
    void reset(HGLOBAL h) { h_ = h; }

  private:
    HGLOBAL h_;
};

// Restores the allocation hook after a test that sets it.
struct FailAllocationsReset {
    // The hook is process-wide, so a count left behind would make later tests fail. A negative
    // value turns it off, even when an ASSERT ends the test early.
    ~FailAllocationsReset() { QvxGlobalFailAllocations(-1); }
};

TEST(GlobalMemory, MoveableHandleIsNotThePointerAndCountsLocks) {
    BlockOwner block(GlobalAlloc(GMEM_MOVEABLE, 100));
    HGLOBAL h = block.get();
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(0u, GlobalFlags(h) & GMEM_LOCKCOUNT);

    void* p = GlobalLock(h);
    ASSERT_NE(nullptr, p);
    EXPECT_NE(h, p);
    std::memset(p, 0xAB, 100);  // the whole requested size is usable
    EXPECT_EQ(p, GlobalLock(h));
    EXPECT_EQ(2u, GlobalFlags(h) & GMEM_LOCKCOUNT);
    EXPECT_EQ(100u, GlobalSize(h));
    // The data pointer is looked up by its owner, so it answers like the handle.
    EXPECT_EQ(100u, GlobalSize(p));
    EXPECT_EQ(h, GlobalHandle(p));

    EXPECT_TRUE(GlobalUnlock(h));  // still locked
    // A value that is not NO_ERROR, to show that the last unlock really writes the last error.
    SetLastError(12345);
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(NO_ERROR, GetLastError());  // unlocked now: FALSE, but no error
    SetLastError(0);
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(ERROR_NOT_LOCKED, GetLastError());
    EXPECT_EQ(0u, GlobalFlags(h) & GMEM_LOCKCOUNT);

    EXPECT_EQ(nullptr, GlobalFree(h));
    block.reset(nullptr);
    SetLastError(0);
    // The slot is marked unused, and no allocation in between has taken it over, so the handle is
    // unknown.
    EXPECT_EQ(h, GlobalFree(h));  // a second free is refused
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
    EXPECT_EQ(nullptr, GlobalLock(h));
}

TEST(GlobalMemory, FixedBlockIsItsPointer) {
    // GMEM_DDESHARE is accepted but changes nothing about the block.
    BlockOwner block(GlobalAlloc(GMEM_FIXED | GMEM_DDESHARE, 10));
    HGLOBAL p = block.get();
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(p, GlobalLock(p));
    // Still 0 after the GlobalLock above, because fixed blocks count no locks.
    EXPECT_EQ(0u, GlobalFlags(p));
    EXPECT_TRUE(GlobalUnlock(p));
    EXPECT_EQ(10u, GlobalSize(p));
    EXPECT_EQ(p, GlobalHandle(p));
    EXPECT_EQ(nullptr, GlobalFree(p));
    block.reset(nullptr);
    EXPECT_EQ(p, GlobalFree(p));
}

TEST(GlobalMemory, ZeroInitClearsEveryByte) {
    // GPTR asks for a fixed block and GHND for a moveable one, so both allocation paths are
    // checked for zeroing.
    for (UINT flags : {UINT{GPTR}, UINT{GHND}, UINT{GHND | GMEM_SHARE}}) {
        for (SIZE_T size : {SIZE_T{1}, SIZE_T{7}, SIZE_T{4096}}) {
            BlockOwner block(GlobalAlloc(flags, size));
            ASSERT_NE(nullptr, block.get());
            const auto* p = static_cast<const unsigned char*>(GlobalLock(block.get()));
            ASSERT_NE(nullptr, p);
            EXPECT_EQ(size, GlobalSize(block.get()));
            for (SIZE_T i = 0; i < size; ++i) {
                ASSERT_EQ(0, p[i]) << "flags " << flags << " size " << size << " at " << i;
            }
            GlobalUnlock(block.get());
        }
    }
}

TEST(GlobalMemory, EmptyMoveableBlockIsDiscarded) {
    BlockOwner block(GlobalAlloc(GMEM_MOVEABLE, 0));
    HGLOBAL h = block.get();
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(nullptr, GlobalLock(h));
    EXPECT_NE(0u, GlobalFlags(h) & GMEM_DISCARDED);
    EXPECT_EQ(0u, GlobalSize(h));
    // The block gets its first memory here, and the handle given out for the empty block stays
    // valid.
    ASSERT_EQ(h, GlobalReAlloc(h, 16, GMEM_MOVEABLE | GMEM_ZEROINIT));
    const auto* p = static_cast<const unsigned char*>(GlobalLock(h));
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0, p[15]);
    EXPECT_EQ(0u, GlobalFlags(h) & GMEM_DISCARDED);
    // The block must be unlocked first: a locked one refuses to be reallocated to 0 bytes.
    GlobalUnlock(h);
    // Reallocated to nothing while unlocked, it is discarded again.
    EXPECT_EQ(h, GlobalReAlloc(h, 0, GMEM_MOVEABLE));
    EXPECT_NE(0u, GlobalFlags(h) & GMEM_DISCARDED);
}

TEST(GlobalMemory, BadHandlesAreRefused) {
    // Carries the handle tag, so it passes the first check and is refused because its slot number
    // lies far beyond the table.
    HGLOBAL bad = reinterpret_cast<HGLOBAL>(static_cast<ULONG_PTR>(0x7FFF0004));
    int local = 0;
    // The address of an int may also end in the tag bits; whichever way it is read, it is in no
    // table.
    for (HGLOBAL h : {bad, static_cast<HGLOBAL>(&local)}) {
        SetLastError(0);
        EXPECT_EQ(nullptr, GlobalLock(h));
        EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
        EXPECT_FALSE(GlobalUnlock(h));
        EXPECT_EQ(0u, GlobalSize(h));
        EXPECT_EQ(UINT{GMEM_INVALID_HANDLE}, GlobalFlags(h));
        EXPECT_EQ(nullptr, GlobalHandle(h));
        EXPECT_EQ(h, GlobalFree(h));
        EXPECT_EQ(nullptr, GlobalReAlloc(h, 10, GMEM_MOVEABLE));
    }
    EXPECT_EQ(nullptr, GlobalFree(nullptr));
    SetLastError(0);
    // GMEM_MODIFY has a meaning only for reallocation, so it is not among the flags GlobalAlloc
    // accepts.
    EXPECT_EQ(nullptr, GlobalAlloc(GMEM_MODIFY, 10));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
}

TEST(GlobalMemory, ReAllocKeepsTheDataAndMovesOnlyWhenAllowed) {
    BlockOwner block(GlobalAlloc(GMEM_MOVEABLE, 4));
    HGLOBAL h = block.get();
    std::memcpy(GlobalLock(h), "abcd", 4);
    GlobalUnlock(h);

    ASSERT_EQ(h, GlobalReAlloc(h, 64, GMEM_ZEROINIT));  // unlocked: may move, same handle
    // This lock is held through the steps below, which need a locked block.
    auto* p = static_cast<char*>(GlobalLock(h));
    EXPECT_EQ(0, std::memcmp(p, "abcd", 4));
    for (int i = 4; i < 64; ++i) {
        ASSERT_EQ(0, p[i]) << i;
    }
    EXPECT_EQ(64u, GlobalSize(h));

    // Locked: shrinking stays in place, growing without GMEM_MOVEABLE fails untouched.
    EXPECT_EQ(h, GlobalReAlloc(h, 8, 0));
    EXPECT_EQ(p, GlobalLock(h));
    GlobalUnlock(h);
    EXPECT_EQ(8u, GlobalSize(h));
    SetLastError(0);
    // The capacity is still 64 after the shrink to 8, so this size cannot fit in place.
    EXPECT_EQ(nullptr, GlobalReAlloc(h, 1 << 20, 0));
    EXPECT_EQ(ERROR_NOT_ENOUGH_MEMORY, GetLastError());
    EXPECT_EQ(8u, GlobalSize(h));
    EXPECT_EQ(0, std::memcmp(p, "abcd", 4));
    EXPECT_EQ(h, GlobalReAlloc(h, 1 << 20, GMEM_MOVEABLE));
    p = static_cast<char*>(GlobalLock(h));
    EXPECT_EQ(0, std::memcmp(p, "abcd", 4));
    EXPECT_EQ(h, GlobalHandle(p));
    // One lock from before the move and one from just after it, hence the two unlocks below.
    EXPECT_EQ(2u, GlobalFlags(h) & GMEM_LOCKCOUNT);  // the locks survive the move
    GlobalUnlock(h);
    GlobalUnlock(h);
}

TEST(GlobalMemory, FixedReAllocAndConversionToMoveable) {
    BlockOwner block(GlobalAlloc(GMEM_FIXED, 4));
    HGLOBAL p = block.get();
    std::memcpy(p, "wxyz", 4);
    // The failed call leaves p valid, which the next call relies on.
    EXPECT_EQ(nullptr, GlobalReAlloc(p, 1 << 20, 0));  // a fixed block cannot move
    HGLOBAL q = GlobalReAlloc(p, 1 << 20, GMEM_MOVEABLE);
    ASSERT_NE(nullptr, q);
    // The move freed p, so the owner has to follow the new pointer.
    block.reset(q);
    EXPECT_EQ(0, std::memcmp(q, "wxyz", 4));
    EXPECT_EQ(SIZE_T{1 << 20}, GlobalSize(q));

    // The size of 0 is ignored with GMEM_MODIFY; the block is converted, not emptied.
    HGLOBAL h = GlobalReAlloc(q, 0, GMEM_MODIFY | GMEM_MOVEABLE);
    ASSERT_NE(nullptr, h);
    block.reset(h);
    EXPECT_NE(q, h);
    EXPECT_EQ(q, GlobalLock(h));  // the data stayed where it was
    GlobalUnlock(h);
    EXPECT_EQ(h, GlobalHandle(q));
    // Getting q back means nothing was freed; the memory now belongs to h, which the owner frees.
    EXPECT_EQ(q, GlobalFree(q));  // the pointer is no longer a handle of its own
}

TEST(GlobalMemory, FailureHookFailsAfterTheGivenCount) {
    FailAllocationsReset reset;
    // Allocated before the hook is set, so it does not count towards the two successes.
    BlockOwner grown(GlobalAlloc(GMEM_MOVEABLE, 4));
    QvxGlobalFailAllocations(2);
    BlockOwner a(GlobalAlloc(GMEM_FIXED, 8));
    BlockOwner b(GlobalAlloc(GMEM_MOVEABLE, 8));
    EXPECT_NE(nullptr, a.get());
    EXPECT_NE(nullptr, b.get());
    // Repeated to show that the failures go on rather than happening once.
    for (UINT flags : {UINT{GMEM_FIXED}, UINT{GMEM_MOVEABLE}, UINT{GMEM_MOVEABLE}}) {
        SetLastError(0);
        EXPECT_EQ(nullptr, GlobalAlloc(flags, 8));
        EXPECT_EQ(ERROR_NOT_ENOUGH_MEMORY, GetLastError());
    }
    // Growth beyond the 4 bytes of capacity needs new memory, so the hook applies here too, and
    // the old block must survive.
    EXPECT_EQ(nullptr, GlobalReAlloc(grown.get(), 1 << 16, GMEM_MOVEABLE));
    EXPECT_EQ(4u, GlobalSize(grown.get()));
    QvxGlobalFailAllocations(-1);
    BlockOwner c(GlobalAlloc(GMEM_FIXED, 8));
    EXPECT_NE(nullptr, c.get());
}

TEST(GlobalMemory, TooLargeRequestFails) {
    SetLastError(0);
    // The largest SIZE_T is above PTRDIFF_MAX, so it is refused before malloc is asked.
    EXPECT_EQ(nullptr, GlobalAlloc(GMEM_MOVEABLE, ~SIZE_T{0}));
    EXPECT_EQ(ERROR_NOT_ENOUGH_MEMORY, GetLastError());
}

}  // namespace
