#include "memo/memo_bookmark_list.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

SAFEARRAY* NewEntries(ULONG elements) noexcept { return SafeArrayCreateVector(VT_I4, 0, elements); }

// The list's own array, never locked: its elements are read and written in place rather than
// through a platform call each.
bool ReadEntry(SAFEARRAY* entries, LONG index, LONG* location) noexcept {
    if (index < 0 || static_cast<ULONG>(index) >= entries->rgsabound[0].cElements) {
        return false;
    }
    *location = static_cast<const LONG*>(entries->pvData)[index];
    return true;
}

bool WriteEntry(SAFEARRAY* entries, LONG index, LONG location) noexcept {
    if (index < 0 || static_cast<ULONG>(index) >= entries->rgsabound[0].cElements) {
        return false;
    }
    static_cast<LONG*>(entries->pvData)[index] = location;
    return true;
}

// The host's upper bound + 1024 elements, or twice the size once that is more: a list of 1024
// grows to 2048, then 4096. No more than 32-bit sizes can address.
ULONG GrownSize(ULONG elements) noexcept {
    constexpr uint64_t kMost = static_cast<uint64_t>(INT32_MAX) / sizeof(LONG);
    const uint64_t stepped = static_cast<uint64_t>(elements) + 1023;
    const uint64_t doubled = static_cast<uint64_t>(elements) * 2;
    return static_cast<ULONG>(std::min(std::max(stepped, doubled), kMost));
}

// The first `count` elements of `from` into `to`, which is at least as large.
bool CopyEntries(SAFEARRAY* from, SAFEARRAY* to, LONG count) noexcept {
    void* source = nullptr;
    if (FAILED(SafeArrayAccessData(from, &source))) {
        return false;
    }
    void* target = nullptr;
    if (FAILED(SafeArrayAccessData(to, &target))) {
        (void)SafeArrayUnaccessData(from);
        return false;
    }
    std::memcpy(target, source, static_cast<size_t>(count) * sizeof(LONG));
    (void)SafeArrayUnaccessData(to);
    (void)SafeArrayUnaccessData(from);
    return true;
}

}  // namespace

MemoBookmarkList::MemoBookmarkList(ULONG capacity) noexcept : entries_(NewEntries(capacity)) {}

MemoBookmarkList::~MemoBookmarkList() {
    if (entries_ != nullptr) {
        (void)SafeArrayDestroy(entries_);
    }
}

bool MemoBookmarkList::AppendEntry(LONG location, uint32_t* index) noexcept {
    *index = 0;
    if (entries_ == nullptr) {
        return false;
    }
    const LONG upperBound = static_cast<LONG>(ArraySize()) - 1;
    if (entryCount_ >= upperBound) {
        // One element short of full, as the host grows it, but to twice the size: growing by
        // a fixed step copied the whole list each time, quadratic in the records whenever the
        // record count the list was sized by was unknown or wrong.
        const ULONG size = GrownSize(ArraySize());
        SAFEARRAY* grown = size > ArraySize() ? NewEntries(size) : nullptr;
        if (grown == nullptr) {
            return false;
        }
        if (!CopyEntries(entries_, grown, entryCount_)) {
            (void)SafeArrayDestroy(grown);
            return false;
        }
        (void)SafeArrayDestroy(entries_);
        entries_ = grown;
    }
    const LONG at = entryCount_;
    const bool stored = WriteEntry(entries_, at, location);
    ++entryCount_;
    *index = static_cast<uint32_t>(at);
    return stored;
}

bool MemoBookmarkList::AppendBytes(const uint8_t* bytes, uint32_t size, uint32_t* index) noexcept {
    *index = 0;
    const size_t at = store_.size();
    if (entries_ == nullptr || at + sizeof(size) + size >= static_cast<size_t>(INT32_MAX) ||
        (bytes == nullptr && size > 0)) {
        return false;
    }
    try {
        const auto* length = reinterpret_cast<const uint8_t*>(&size);
        store_.insert(store_.end(), length, length + sizeof(size));
        if (size > 0) {
            store_.insert(store_.end(), bytes, bytes + size);
        }
    } catch (const std::bad_alloc&) {
        store_.resize(at);
        return false;
    }
    if (!AppendEntry(static_cast<LONG>(at) + 1, index)) {
        store_.resize(at);
        return false;
    }
    return true;
}

bool MemoBookmarkList::Append(SAFEARRAY* bookmark, uint32_t* index) noexcept {
    *index = 0;
    void* data = nullptr;
    if (bookmark == nullptr || SafeArrayGetDim(bookmark) != 1 ||
        FAILED(SafeArrayAccessData(bookmark, &data))) {
        return false;
    }
    const bool stored = AppendBytes(static_cast<const uint8_t*>(data),
                                    bookmark->rgsabound[0].cElements * bookmark->cbElements, index);
    (void)SafeArrayUnaccessData(bookmark);
    if (stored) {
        (void)SafeArrayDestroy(bookmark);
    }
    return stored;
}

bool MemoBookmarkList::Take(uint32_t index, SAFEARRAY** bookmark) noexcept {
    *bookmark = nullptr;
    if (entries_ == nullptr || index > static_cast<uint32_t>(INT32_MAX)) {
        return false;
    }
    LONG location = 0;
    if (!ReadEntry(entries_, static_cast<LONG>(index), &location)) {
        return false;
    }
    if (location <= 0 || static_cast<size_t>(location) > store_.size()) {
        return true;  // empty or consumed
    }
    (void)WriteEntry(entries_, static_cast<LONG>(index), 0);
    const size_t at = static_cast<size_t>(location) - 1;
    uint32_t size = 0;
    std::memcpy(&size, store_.data() + at, sizeof(size));
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, size);
    void* data = nullptr;
    if (array == nullptr || FAILED(SafeArrayAccessData(array, &data))) {
        if (array != nullptr) {
            (void)SafeArrayDestroy(array);
        }
        return false;
    }
    if (size > 0) {
        std::memcpy(data, store_.data() + at + sizeof(size), size);
    }
    (void)SafeArrayUnaccessData(array);
    *bookmark = array;
    return true;
}

ULONG MemoBookmarkList::ArraySize() const noexcept {
    return entries_ != nullptr ? entries_->rgsabound[0].cElements : 0;
}
