/*
 * Stores a database file as fixed-size pages, each at its number times the page size. Open comes
 * first, Allocate hands out numbers, Write checks a page and encrypts it if a cipher is set,
 * WriteRaw puts it in place, and Close fills what was never written. A cipher has to be set before
 * any page but 0 is written, because Close overwrites pages not marked in written_ with encrypted
 * zeros.
 */
#include "page_store.h"

#include <vector>

namespace qvx::mdbwriter {

using qvx::Status;

Status PageStore::Open(const std::string& path, uint32_t pageSize) {
    pageSize_ = pageSize;
    file_.open(path, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
    if (!file_.is_open())
        return Status::Error(qvx::kErrNotValidPath, "The output file cannot be created.");
    return Status::Ok();
}

Status PageStore::Write(uint32_t page, std::span<const uint8_t> bytes) {
    if (page >= next_ || bytes.size() != pageSize_)
        return Status::Error(qvx::kErrIoError, "A page was written out of turn.");
    if (!cipher_ || page == 0)
        return WriteRaw(page, bytes);
    if (written_.size() <= page)
        written_.resize(page + 1, false);
    written_[page] = true;
    std::vector<uint8_t> encrypted(bytes.begin(), bytes.end());
    cipher_->Encrypt(page, encrypted);
    return WriteRaw(page, encrypted);
}

Status PageStore::WriteRaw(uint32_t page, std::span<const uint8_t> bytes) {
    // Widening before the multiplication keeps large offsets right: for page 1048576 of 4096 bytes
    // the product would wrap to 0 in 32 bits.
    file_.seekp(static_cast<std::streamoff>(page) * pageSize_);
    file_.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
    if (!file_)
        return Status::Error(qvx::kErrIoError, "Writing the output file failed.");
    return Status::Ok();
}

Status PageStore::Close() {
    if (!file_.is_open())
        return Status::Ok();
    if (cipher_) {
        const std::vector<uint8_t> zeros(pageSize_, 0);
        for (uint32_t n = 1; n < next_; ++n)
            if (n >= written_.size() || !written_[n])
                QVX_RETURN_IF_ERROR(Write(n, zeros));
        cipher_.reset();
    }
    // The file must hold every page handed out, even one never written.
    file_.seekp(0, std::ios::end);
    const std::streamoff end = file_.tellp();
    const std::streamoff want = static_cast<std::streamoff>(next_) * pageSize_;
    // With 4096-byte pages, 5 handed out and page 2 the last in the file, `end` is 12288, `want`
    // is 20480 and 8192 zeros follow.
    if (end < want) {
        const std::vector<char> zeros(static_cast<size_t>(want - end), 0);
        file_.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    file_.close();
    // Closing flushes the buffer, and the fail state also keeps an earlier failed write, so this
    // one test covers both.
    if (file_.fail())
        return Status::Error(qvx::kErrIoError, "Closing the output file failed.");
    return Status::Ok();
}

}  // namespace qvx::mdbwriter
