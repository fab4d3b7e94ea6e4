#include "jet/page_file.h"

#include <algorithm>

#include "jet/format/rc4.h"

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

}  // namespace

PageFile::PageFile(std::unique_ptr<Source> source, const format::Layout& layout,
                   uint32_t databaseKey, size_t cachePages)
    : PageFile(std::move(source), layout,
               databaseKey != 0 ? std::make_unique<DatabaseKeyCipher>(databaseKey) : nullptr,
               cachePages) {}

PageFile::PageFile(std::unique_ptr<Source> source, const format::Layout& layout,
                   std::unique_ptr<const format::PageCipher> cipher, size_t cachePages)
    : source_(std::move(source)),
      layout_(layout),
      cipher_(std::move(cipher)),
      capacity_(std::max<size_t>(cachePages, 1)),
      fileSize_(source_->Size()) {
    const uint64_t pages = fileSize_ / layout_.pageSize;
    // Page numbers are 24-bit in data pointers; a larger count cannot be addressed.
    pageCount_ = static_cast<uint32_t>(std::min<uint64_t>(pages, 0x01000000));
}

size_t PageFile::cachedPages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

Status PageFile::Read(uint32_t number, PageRef* out) {
    if (number >= pageCount_)
        return Status::Damaged("The database refers to page " + std::to_string(number) +
                               ", past the end of the file.");
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(number);
    if (it != entries_.end()) {
        lru_.splice(lru_.begin(), lru_, it->second.lru);
        *out = it->second.page;
        return Status::Ok();
    }
    auto page = std::make_shared<Page>(layout_.pageSize);
    QVX_RETURN_IF_ERROR(
        source_->ReadAt(static_cast<uint64_t>(number) * layout_.pageSize, *page));
    if (cipher_ && number != 0)
        cipher_->Decrypt(number, *page);

    if (entries_.size() >= capacity_) {
        entries_.erase(lru_.back());
        lru_.pop_back();
    }
    lru_.push_front(number);
    PageRef ref = std::move(page);
    entries_.emplace(number, Entry{ref, lru_.begin()});
    *out = std::move(ref);
    return Status::Ok();
}

}  // namespace qvx::jet
