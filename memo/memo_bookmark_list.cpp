#include "memo/memo_bookmark_list.h"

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
        // One element short of full: the host's rule, which adds 1023 elements each time.
        SAFEARRAY* grown = NewEntries(static_cast<ULONG>(upperBound) + 1024);
        if (grown == nullptr) {
            return false;
        }
        for (LONG i = 0; i < entryCount_; ++i) {
            SAFEARRAY* held = nullptr;
            if (ReadEntry(entries_, i, &held)) {
                (void)WriteEntry(grown, i, held);
            }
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
