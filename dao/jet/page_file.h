// Pages of a database by number: reads them from the source, undoes the
// database-key encoding of Jet 4 files or the Office encryption of ACE files
// page by page, and keeps a bounded number in an LRU
// cache. A page handed out stays valid for as long as its holder keeps the
// reference, whatever the cache evicts. Thread-safe: one lock guards the cache,
// another the source; encrypted pages are read and decrypted outside the cache's.
//
// A file that reads ahead owns one worker thread, started by the first Prefetch and
// joined when the file closes: it decrypts the pages a table walk says come next, so that
// they are in the cache when asked for. Its work is only ever a head start: a page it
// could not read is read again on demand, where its error reaches the reader, and a
// reader never waits for it.
// Decrypted pages are wiped when their last holder drops them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/status.h"
#include "jet/format/format.h"
#include "jet/format/office_encryption.h"
#include "jet/source.h"

namespace qvx::jet {

// A lock two threads hold for well under a microsecond at a time: a waiter spins a little
// before it sleeps, since on a loaded machine a sleep can cost the reader its core for far
// longer than the lock was held.
class BriefMutex {
  public:
    void lock();
    bool try_lock() { return mutex_.try_lock(); }
    void unlock() { mutex_.unlock(); }

  private:
    std::mutex mutex_;
};

using Page = std::vector<uint8_t>;
using PageRef = std::shared_ptr<const Page>;

class PageFile {
  public:
    static constexpr size_t kDefaultCachePages = 256;
    // Pages of one Prefetch the worker takes on, and the most it has waiting: a few walks'
    // worth, far under the cache, so that what it decrypts is still there when asked for.
    static constexpr size_t kReadAheadPages = 16;
    static constexpr size_t kReadAheadQueue = 2 * kReadAheadPages;
    // The worker is woken for this many waiting pages, not for each: a wake per page cost
    // the read more than the worker saved it.
    static constexpr size_t kReadAheadBatch = kReadAheadPages / 2;

    // `databaseKey` non-zero: every page but page 0 is RC4-encoded under
    // key ^ page number. `cachePages` of at least 1.
    PageFile(std::unique_ptr<Source> source, const format::Layout& layout, uint32_t databaseKey,
             size_t cachePages = kDefaultCachePages);
    // `cipher` non-null: every page but page 0 is decrypted with it as it is read (the
    // Office encryption of ACE files). The page file owns it and destroys it, wiping its
    // keys, when the file closes. `readAhead` (with a cipher): Prefetch is heeded.
    PageFile(std::unique_ptr<Source> source, const format::Layout& layout,
             std::unique_ptr<const format::PageCipher> cipher,
             size_t cachePages = kDefaultCachePages, bool readAhead = false);
    // Stops and joins the worker; cached pages are dropped (and wiped).
    ~PageFile();
    PageFile(const PageFile&) = delete;
    PageFile& operator=(const PageFile&) = delete;

    const format::Layout& layout() const { return layout_; }
    uint32_t pageSize() const { return layout_.pageSize; }
    // Whole pages in the file; a partial page at the end is not counted.
    uint32_t pageCount() const { return pageCount_; }
    uint64_t fileSize() const { return fileSize_; }

    // Page `number`; 3343 when the number is past the end of the file.
    Status Read(uint32_t number, PageRef* out);
    // The pages a reader will ask for next, soonest first (the first kReadAheadPages count).
    // Only a hint: a file that does not read ahead ignores it at the cost of a test.
    void Prefetch(std::span<const uint32_t> next) {
        if (readAhead_)
            Queue(next);
    }
    bool readsAhead() const { return readAhead_; }
    // Pages the cache holds now (never more than its capacity).
    size_t cachedPages();

  private:
    struct Entry {
        PageRef page;
        std::list<uint32_t>::iterator lru;
    };

    // Both under mutex_.
    bool Known(uint32_t number) const;
    void Insert(uint32_t number, PageRef page);
    // Reads and decrypts a page that is not cached; `lock` is released meanwhile. The page
    // is cached unless the file is closing or another thread's copy landed first.
    Status Load(std::unique_lock<BriefMutex>& lock, uint32_t number, PageRef* out);
    void Queue(std::span<const uint32_t> next);
    // Queues what is not cached, in flight or queued, and wakes the worker when it is due;
    // gives the first page when it is cached.
    PageRef Enqueue(std::span<const uint32_t> next);
    void Work();

    // The cache's lock, then the source's: a page being read keeps no one from the cache.
    BriefMutex mutex_;
    std::mutex sourceMutex_;
    // Signalled when there is work or the file closes.
    std::condition_variable_any work_;
    std::unique_ptr<Source> source_;
    const format::Layout& layout_;
    std::unique_ptr<const format::PageCipher> cipher_;  // null: pages stored as they are
    size_t capacity_;
    uint64_t fileSize_;
    uint32_t pageCount_;
    std::list<uint32_t> lru_;  // most recent first
    std::unordered_map<uint32_t, Entry> entries_;
    // Pages being read and decrypted now (by a reader or the worker): the worker leaves them.
    std::vector<uint32_t> inFlight_;
    const bool readAhead_;
    std::deque<uint32_t> queue_;  // the worker's, soonest first
    bool closing_ = false;
    bool workerFailed_ = false;  // no thread could be had: everything on demand
    std::thread worker_;
};

}  // namespace qvx::jet
