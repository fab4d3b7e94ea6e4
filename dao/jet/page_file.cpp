#include "jet/page_file.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include "jet/format/rc4.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#endif

namespace qvx::jet {

namespace {

// Jet 4's encoding: RC4 under the database key XOR the page number. One key stream serves
// every page, so the library's context is set up once.
class DatabaseKeyCipher final : public format::PageCipher {
  public:
    explicit DatabaseKeyCipher(uint32_t key) : key_(key) {}
    void Decrypt(uint32_t page, std::span<uint8_t> bytes) const override { Apply(page, bytes); }
    void Encrypt(uint32_t page, std::span<uint8_t> bytes) const override { Apply(page, bytes); }

  private:
    void Apply(uint32_t page, std::span<uint8_t> bytes) const {
        std::lock_guard<std::mutex> lock(mutex_);
        rc4_.Rekey(format::Rc4Key32(key_ ^ page));
        rc4_.Apply(bytes);
    }
    uint32_t key_;
    mutable std::mutex mutex_;
    mutable format::Rc4 rc4_;
};

// A decrypted page is zeroed when its last holder lets go. memset and a barrier the
// compiler cannot see through: a byte loop through volatile costs more than the page's read.
struct WipeOnDelete {
    void operator()(Page* page) const {
        std::memset(page->data(), 0, page->size());
        asm volatile("" : : "r"(page->data()) : "memory");
        std::default_delete<Page>()(page);
    }
};

std::shared_ptr<Page> NewWipedPage(size_t size) {
    return std::unique_ptr<Page, WipeOnDelete>(new Page(size));
}

// The worker only gives the reader a head start: it runs on a core nobody else wants, so that
// on a busy machine it never takes the reader's (which then decrypts on demand, as without it).
void YieldToOtherThreads() {
#if defined(_WIN32)
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST);
#elif defined(SCHED_IDLE)
    sched_param param{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
#endif
}

}  // namespace

void BriefMutex::lock() {
    for (int spin = 0; spin < 4000; ++spin) {
        if (mutex_.try_lock())
            return;
#if defined(__i386__) || defined(__x86_64__)
        __builtin_ia32_pause();
#endif
    }
    mutex_.lock();
}

PageFile::PageFile(std::unique_ptr<Source> source, const format::Layout& layout,
                   uint32_t databaseKey, size_t cachePages)
    : PageFile(std::move(source), layout,
               databaseKey != 0 ? std::make_unique<DatabaseKeyCipher>(databaseKey) : nullptr,
               cachePages) {}

PageFile::PageFile(std::unique_ptr<Source> source, const format::Layout& layout,
                   std::unique_ptr<const format::PageCipher> cipher, size_t cachePages,
                   bool readAhead)
    : source_(std::move(source)),
      layout_(layout),
      cipher_(std::move(cipher)),
      capacity_(std::max<size_t>(cachePages, 1)),
      fileSize_(source_->Size()),
      readAhead_(readAhead && cipher_ != nullptr) {
    const uint64_t pages = fileSize_ / layout_.pageSize;
    // Page numbers are 24-bit in data pointers; a larger count cannot be addressed.
    pageCount_ = static_cast<uint32_t>(std::min<uint64_t>(pages, 0x01000000));
}

PageFile::~PageFile() {
    {
        std::lock_guard<BriefMutex> lock(mutex_);
        closing_ = true;
        queue_.clear();
    }
    work_.notify_all();
    if (worker_.joinable())
        worker_.join();
}

size_t PageFile::cachedPages() {
    std::lock_guard<BriefMutex> lock(mutex_);
    return entries_.size();
}

bool PageFile::Known(uint32_t number) const {
    return entries_.count(number) != 0 ||
           std::find(inFlight_.begin(), inFlight_.end(), number) != inFlight_.end();
}

void PageFile::Insert(uint32_t number, PageRef page) {
    if (entries_.size() >= capacity_) {
        entries_.erase(lru_.back());
        lru_.pop_back();
    }
    lru_.push_front(number);
    entries_.emplace(number, Entry{std::move(page), lru_.begin()});
}

Status PageFile::Load(std::unique_lock<BriefMutex>& lock, uint32_t number, PageRef* out) {
    std::shared_ptr<Page> page = NewWipedPage(layout_.pageSize);
    // Reading and decrypting are most of a page's cost: the cache stays free for the other
    // thread meanwhile.
    inFlight_.push_back(number);
    lock.unlock();
    Status st = Status::Ok();
    {
        std::lock_guard<std::mutex> reading(sourceMutex_);
        st = source_->ReadAt(static_cast<uint64_t>(number) * layout_.pageSize, *page);
    }
    if (st.ok())
        cipher_->Decrypt(number, *page);
    lock.lock();
    inFlight_.erase(std::find(inFlight_.begin(), inFlight_.end(), number));
    QVX_RETURN_IF_ERROR(st);
    // A reader does not wait for the worker's copy (a worker held off its core would hold the
    // reader up): the first copy to land is the one kept.
    if (auto it = entries_.find(number); it != entries_.end()) {
        if (out)
            *out = it->second.page;
        return Status::Ok();
    }
    PageRef ref = std::move(page);
    if (!closing_)
        Insert(number, ref);
    if (out)
        *out = std::move(ref);
    return Status::Ok();
}

Status PageFile::Read(uint32_t number, PageRef* out) {
    if (number >= pageCount_)
        return Status::Damaged("The database refers to page " + std::to_string(number) +
                               ", past the end of the file.");
    const bool decrypt = cipher_ && number != 0;
    std::unique_lock<BriefMutex> lock(mutex_);
    if (auto it = entries_.find(number); it != entries_.end()) {
        lru_.splice(lru_.begin(), lru_, it->second.lru);
        *out = it->second.page;
        return Status::Ok();
    }
    if (decrypt)
        return Load(lock, number, out);
    auto page = std::make_shared<Page>(layout_.pageSize);
    {
        std::lock_guard<std::mutex> reading(sourceMutex_);
        QVX_RETURN_IF_ERROR(
            source_->ReadAt(static_cast<uint64_t>(number) * layout_.pageSize, *page));
    }
    PageRef ref = std::move(page);
    Insert(number, ref);
    *out = std::move(ref);
    return Status::Ok();
}

void PageFile::Queue(std::span<const uint32_t> next) {
    if (next.empty())
        return;
    // The page asked for next was decrypted on the worker's core: pulling it into this one's
    // cache while the current page is read costs the reader nothing, and saves it the wait
    // for each line when it gets there.
    if (PageRef soon = Enqueue(next.first(std::min(next.size(), kReadAheadPages))))
        for (size_t at = 0; at < soon->size(); at += 64) __builtin_prefetch(soon->data() + at);
}

PageRef PageFile::Enqueue(std::span<const uint32_t> next) {
    std::lock_guard<BriefMutex> lock(mutex_);
    PageRef soon;
    if (auto it = entries_.find(next.front()); it != entries_.end())
        soon = it->second.page;
    if (workerFailed_ || closing_)
        return soon;
    bool added = false;
    bool urgent = false;
    for (const uint32_t number : next) {
        // Page 0 is never encrypted; a page past the end is the reader's error to meet.
        if (number == 0 || number >= pageCount_ || Known(number) ||
            std::find(queue_.begin(), queue_.end(), number) != queue_.end())
            continue;
        queue_.push_back(number);
        added = true;
        // The page asked for next is not decrypted yet: the worker is behind (or just
        // starting) and is woken at once.
        urgent = urgent || number == next.front();
    }
    // The oldest wishes are the ones a reader has most likely met on demand by now.
    while (queue_.size() > kReadAheadQueue) queue_.pop_front();
    if (!added || (!urgent && queue_.size() < kReadAheadBatch))
        return soon;
    if (!worker_.joinable()) {
        try {
            worker_ = std::thread([this] { Work(); });
        } catch (const std::system_error&) {
            workerFailed_ = true;
            queue_.clear();
            return soon;
        }
    }
    work_.notify_one();
    return soon;
}

void PageFile::Work() {
    YieldToOtherThreads();
    std::unique_lock<BriefMutex> lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return closing_ || !queue_.empty(); });
        if (closing_)
            return;
        const uint32_t number = queue_.front();
        queue_.pop_front();
        if (Known(number))
            continue;
        try {
            // A page that cannot be read is left to the reader that needs it, which reads it
            // again and meets the error itself.
            Status ignored = Load(lock, number, nullptr);
            (void)ignored;
        } catch (const std::bad_alloc&) {
            workerFailed_ = true;
            queue_.clear();
            return;
        }
    }
}

}  // namespace qvx::jet
