// MemoBookmarkList: the bookmarks behind the memo references of one read. Reading delivers a
// memo or long-binary field as its field number and an index into this list, where the engine's
// bookmark of the record is kept, so that the contents can be fetched after the cursor has
// moved on. Each stored bookmark serves one fetch.
//
// The entries are an automation array of 32-bit integers (VT_I4, lower bound 0), each holding a
// bookmark (a VT_UI1 SAFEARRAY pointer: the host interface is 32-bit) or 0 for an entry that is
// empty or consumed. The array grows when it is one element short of full, as the host's does,
// but geometrically (by 1024 elements at least, else to twice its size), so that appends stay
// linear when the record count the list was sized by is unknown or wrong.
//
// Ownership: the list owns every nonzero bookmark in its entries; a fetch takes one out with Get
// and Clear. The list itself belongs to its read. Single-threaded.
#pragma once

#include <cstdint>

#include "qvxwin/oleauto.h"

static_assert(sizeof(SAFEARRAY*) == sizeof(LONG), "bookmarks are kept in 32-bit elements");

class MemoBookmarkList {
public:
    // A list of `capacity` entries; without entries (every append fails) when the array cannot
    // be created.
    explicit MemoBookmarkList(ULONG capacity) noexcept;
    // Destroys the bookmarks the list still owns, then the array.
    ~MemoBookmarkList();
    MemoBookmarkList(const MemoBookmarkList&) = delete;
    MemoBookmarkList& operator=(const MemoBookmarkList&) = delete;

    // Stores `bookmark` at the next index, growing the array first when it is one element short
    // of full. True when it was stored: the list owns it and *index names it. False when there
    // is no array, it cannot grow or the store fails: the bookmark stays the caller's (earlier
    // entries stay valid). The entry count advances whenever the array could take the entry.
    bool Append(SAFEARRAY* bookmark, uint32_t* index) noexcept;
    // The bookmark at `index`, still the list's (null for an empty or consumed entry). False
    // when there is no array or the index lies outside it.
    bool Get(uint32_t index, SAFEARRAY** bookmark) const noexcept;
    // Empties the entry at `index` without destroying what it held. False when there is no
    // array or the index lies outside it.
    bool Clear(uint32_t index) noexcept;

    // Entries appended so far (the index the next one receives).
    int32_t EntryCount() const noexcept { return entryCount_; }
    // Elements of the array (0 without one).
    ULONG ArraySize() const noexcept;

private:
    int32_t entryCount_ = 0;
    SAFEARRAY* entries_ = nullptr;  // VT_I4, lower bound 0; null when it could not be created
};
