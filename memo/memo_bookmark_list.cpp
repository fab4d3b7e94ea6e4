#include "memo/memo_bookmark_list.h"

#include <algorithm>
#include <cstring>

namespace {

SAFEARRAY* NewEntries(ULONG elements) noexcept { return SafeArrayCreateVector(VT_I4, 0, elements); }

bool ReadEntry(SAFEARRAY* entries, LONG index, SAFEARRAY** bookmark) noexcept {
    LONG element = 0;
    if (FAILED(SafeArrayGetElement(entries, &index, &element))) {
        return false;
    }
    *bookmark = reinterpret_cast<SAFEARRAY*>(element);
    return true;
}

bool WriteEntry(SAFEARRAY* entries, LONG index, SAFEARRAY* bookmark) noexcept {
    LONG element = reinterpret_cast<LONG>(bookmark);
    return SUCCEEDED(SafeArrayPutElement(entries, &index, &element));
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
    if (entries_ == nullptr) {
        return;
    }
    for (LONG index = 0; index < entryCount_; ++index) {
        SAFEARRAY* bookmark = nullptr;
        if (ReadEntry(entries_, index, &bookmark) && bookmark != nullptr) {
            (void)SafeArrayDestroy(bookmark);
        }
    }
    (void)SafeArrayDestroy(entries_);
}

bool MemoBookmarkList::Append(SAFEARRAY* bookmark, uint32_t* index) noexcept {
    *index = 0;
    if (entries_ == nullptr) {
        return false;
    }
    LONG upperBound = 0;
    if (FAILED(SafeArrayGetUBound(entries_, 1, &upperBound))) {
        upperBound = 0;
    }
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
        (void)SafeArrayDestroy(entries_);  // the array only: the bookmarks live in the new one
        entries_ = grown;
    }
    const LONG at = entryCount_;
    const bool stored = WriteEntry(entries_, at, bookmark);
    ++entryCount_;
    *index = static_cast<uint32_t>(at);
    return stored;
}

bool MemoBookmarkList::Get(uint32_t index, SAFEARRAY** bookmark) const noexcept {
    *bookmark = nullptr;
    if (entries_ == nullptr || index > static_cast<uint32_t>(INT32_MAX)) {
        return false;
    }
    return ReadEntry(entries_, static_cast<LONG>(index), bookmark);
}

bool MemoBookmarkList::Clear(uint32_t index) noexcept {
    if (entries_ == nullptr || index > static_cast<uint32_t>(INT32_MAX)) {
        return false;
    }
    return WriteEntry(entries_, static_cast<LONG>(index), nullptr);
}

ULONG MemoBookmarkList::ArraySize() const noexcept {
    return entries_ != nullptr ? entries_->rgsabound[0].cElements : 0;
}
