// MemoBookmarkList: the bookmarks behind the memo references of one read. Reading delivers a
// memo or long-binary field as its field number and an index into this list, where the engine's
// bookmark of the record is kept, so that the contents can be fetched after the cursor has
// moved on. Each stored bookmark serves one fetch.
//
// The entries are an automation array of 32-bit integers (VT_I4, lower bound 0), each holding
// where the list keeps a bookmark's bytes (its offset in the list's store, plus one) or 0 for an
// entry that is empty or consumed: a bookmark is its record's bytes, a few a memo value, not an
// automation array of its own; the fetch makes one. The array grows when it is one element short
// of full, as the host's does, but geometrically (by 1024 elements at least, else to twice its
// size), so that appends stay linear when the record count the list was sized by is unknown or
// wrong.
//
// Ownership: the list owns the bytes it stores; Take hands out a new array the caller owns. The
// list itself belongs to its read. Single-threaded.
#pragma once

#include <cstdint>
#include <vector>

#include "qvxwin/oleauto.h"

class MemoBookmarkList {
public:
    // A list of `capacity` entries; without entries (every append fails) when the array cannot
    // be created.
    explicit MemoBookmarkList(ULONG capacity) noexcept;
    // Destroys the bookmarks the list still owns, then the array.
    ~MemoBookmarkList();
    MemoBookmarkList(const MemoBookmarkList&) = delete;
    MemoBookmarkList& operator=(const MemoBookmarkList&) = delete;

    // Stores the bytes of `bookmark` (a VT_UI1 array, as get_Bookmark gives) at the next
    // index and destroys it, growing the array first when it is one element short of full.
    // True when it was stored, *index naming it. False when there is no array, it cannot grow
    // or the store fails: the bookmark stays the caller's (earlier entries stay valid). The
    // entry count advances whenever the array could take the entry.
    bool Append(SAFEARRAY* bookmark, uint32_t* index) noexcept;
    // The same for a bookmark's bytes (RowWriter::CopyBookmark's); the list keeps a copy.
    bool AppendBytes(const uint8_t* bytes, uint32_t size, uint32_t* index) noexcept;
    // Consumes the entry at `index`: *bookmark a new VT_UI1 array of its bytes, the caller's, or
    // null for an empty or consumed entry. False when there is no array, the index lies outside
    // it or the array cannot be made (the entry is consumed then too).
    bool Take(uint32_t index, SAFEARRAY** bookmark) noexcept;

    // Entries appended so far (the index the next one receives).
    int32_t EntryCount() const noexcept { return entryCount_; }
    // Elements of the array (0 without one).
    ULONG ArraySize() const noexcept;

private:
    int32_t entryCount_ = 0;
    // Appends an entry at the next index holding `location` (0 for none).
    bool AppendEntry(LONG location, uint32_t* index) noexcept;

    SAFEARRAY* entries_ = nullptr;  // VT_I4, lower bound 0; null when it could not be created
    // Each stored bookmark: its length (4 bytes), then its bytes.
    std::vector<uint8_t> store_;
};
