// The blocks the driver hands the host and takes back: DataFiles, field and index descriptions,
// database names and memo texts, one set each. A call or a release through a pointer the driver
// does not hold (one it never handed out, or one given back already, as a host's stale copy is)
// is refused without touching the memory behind it, so that no block is read after its release
// or released twice. Single-threaded, as the driver is.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <unordered_set>

#include "driver/heap.h"

class HandedOut {
  public:
    // False when the set has no room (the heap refused); the caller keeps the block.
    bool Insert(const void* block) noexcept;
    // False when `block` is not held; it stays unheld either way.
    bool Erase(const void* block) noexcept;
    bool Holds(const void* block) const noexcept;
    size_t size() const noexcept { return nearCount_ + more_.size(); }

  private:
    using Set = std::unordered_set<const void*, std::hash<const void*>,
                                   std::equal_to<const void*>, DriverAllocator<const void*>>;
    // A host mostly gives each block back before it asks for the next, so the first few are kept
    // in place, with no heap work; the rest go into a set on the driver's heap, released when it
    // empties, so that nothing of the driver's stays allocated.
    std::array<const void*, 16> near_{};
    size_t nearCount_ = 0;
    Set more_;
};

HandedOut& HandedOutDataFiles() noexcept;
HandedOut& HandedOutFieldDescriptions() noexcept;
HandedOut& HandedOutIndexDescriptions() noexcept;
HandedOut& HandedOutDatabaseNames() noexcept;
HandedOut& HandedOutMemoTexts() noexcept;
