// One page of an index B-tree (a node or a leaf) taken apart into its entries: the entry mask
// says where each entry ends, the first entry carries the prefix every later entry on the page
// shares, and each entry ends with the row it stands for (and, on a node, its child page).
// Every length, offset and page number is checked; entries must be in strictly increasing
// order on the page, so a page that lies about its order is damage, not a wrong walk.
//
// Entries are not copied out: each is the shared prefix followed by its own bytes on the page,
// so what a parsed page holds is bounded by the page, however many entries share a long
// prefix. A parsed page keeps its page alive.
#pragma once

#include <cstdint>
#include <vector>

#include "base/status.h"
#include "jet/cursor.h"
#include "jet/format/bytes.h"
#include "jet/format/format.h"
#include "jet/page_file.h"

namespace qvx::jet {

// Bytes held in two pieces (a shared prefix, then an entry's own bytes).
struct SplitBytes {
    format::Bytes head;
    format::Bytes tail;

    size_t size() const { return head.size() + tail.size(); }
    uint8_t operator[](size_t i) const { return i < head.size() ? head[i] : tail[i - head.size()]; }
    // The first `n` bytes (n <= size()).
    SplitBytes First(size_t n) const;
    void AppendTo(std::vector<uint8_t>* out) const;
};

// Lexicographic order of key bytes, a proper prefix first.
int CompareKeys(const SplitBytes& a, format::Bytes b);
int CompareKeys(const SplitBytes& a, const SplitBytes& b);
bool StartsWith(const SplitBytes& key, format::Bytes prefix);

// Entries order by their key bytes, then by their row (page, then row number).
int CompareRows(const Bookmark& a, const Bookmark& b);

class IndexPage {
  public:
    // Takes page `number` apart. It must be an index page of the table whose definition starts
    // at `tableDefPage`; linked and child pages must lie inside a file of `pageCount` pages.
    Status Parse(const format::Layout& layout, PageRef page, uint32_t number, uint32_t tableDefPage,
                 uint32_t pageCount);

    uint32_t number() const { return number_; }
    bool leaf() const { return leaf_; }
    uint32_t previous() const { return previous_; }  // 0: none
    uint32_t next() const { return next_; }          // 0: none
    uint32_t tail() const { return tail_; }  // nodes: the child after the last entry; 0 none
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    // Entry `i`'s key (valid while this object lives), row and, on nodes, child page.
    SplitBytes key(size_t i) const;
    Bookmark row(size_t i) const { return entries_[i].row; }
    uint32_t child(size_t i) const { return entries_[i].child; }

    // The first entry whose key is at or after `key` (bytes only), or size().
    size_t LowerBound(format::Bytes key) const;

  private:
    struct Entry {
        uint16_t start = 0;   // its own bytes on the page
        uint16_t length = 0;  // of them
        uint16_t keyLength = 0;
        bool prefixed = false;  // the shared prefix comes first
        Bookmark row;
        uint32_t child = 0;
    };
    SplitBytes Whole(const Entry& e) const;

    PageRef page_;
    uint32_t number_ = 0;
    bool leaf_ = true;
    uint32_t previous_ = 0;
    uint32_t next_ = 0;
    uint32_t tail_ = 0;
    format::Bytes prefix_;
    std::vector<Entry> entries_;
};

}  // namespace qvx::jet
