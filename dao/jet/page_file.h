// Pages of a database by number: reads them from the source, undoes the
// database-key encoding of Jet 4 files or the Office encryption of ACE files
// page by page, and keeps a bounded number in an LRU
// cache. A page handed out stays valid for as long as its holder keeps the
// reference, whatever the cache evicts. Thread-safe: one lock guards the
// source and the cache.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "jet/format/format.h"
#include "jet/format/office_encryption.h"
#include "jet/source.h"
#include "base/status.h"

namespace qvx::jet {

using Page = std::vector<uint8_t>;
using PageRef = std::shared_ptr<const Page>;

class PageFile {
  public:
    static constexpr size_t kDefaultCachePages = 256;

    // `databaseKey` non-zero: every page but page 0 is RC4-encoded under
    // key ^ page number. `cachePages` of at least 1.
    PageFile(std::unique_ptr<Source> source, const format::Layout& layout, uint32_t databaseKey,
             size_t cachePages = kDefaultCachePages);
    // `cipher` non-null: every page but page 0 is decrypted with it as it is read (the
    // Office encryption of ACE files). The page file owns it and destroys it, wiping its
    // keys, when the file closes.
    PageFile(std::unique_ptr<Source> source, const format::Layout& layout,
             std::unique_ptr<const format::PageCipher> cipher,
             size_t cachePages = kDefaultCachePages);

    const format::Layout& layout() const { return layout_; }
    uint32_t pageSize() const { return layout_.pageSize; }
    // Whole pages in the file; a partial page at the end is not counted.
    uint32_t pageCount() const { return pageCount_; }
    uint64_t fileSize() const { return fileSize_; }

    // Page `number`; 3343 when the number is past the end of the file.
    Status Read(uint32_t number, PageRef* out);
    // Pages the cache holds now (never more than its capacity).
    size_t cachedPages();

  private:
    struct Entry {
        PageRef page;
        std::list<uint32_t>::iterator lru;
    };

    std::mutex mutex_;
    std::unique_ptr<Source> source_;
    const format::Layout& layout_;
    std::unique_ptr<const format::PageCipher> cipher_;  // null: pages stored as they are
    size_t capacity_;
    uint64_t fileSize_;
    uint32_t pageCount_;
    std::list<uint32_t> lru_;  // most recent first
    std::unordered_map<uint32_t, Entry> entries_;
};

}  // namespace qvx::jet
