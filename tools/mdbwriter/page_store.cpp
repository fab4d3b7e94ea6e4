/*
 * Keeps one output file as an array of equal pages, addressed by a counter that only grows. Open
 * sets the page size and empties the file, so it has to come before Write, which accepts just the
 * numbers below the counter. Close then brings the file length into line with the counter.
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
    // Widening page first keeps the product from wrapping at 32 bits: page 1048576 of 4096 bytes
    // starts at 4294967296.
    file_.seekp(static_cast<std::streamoff>(page) * pageSize_);
    file_.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
    if (!file_)
        return Status::Error(qvx::kErrIoError, "Writing the output file failed.");
    return Status::Ok();
}

Status PageStore::Close() {
    // A second Close does nothing and succeeds.
    if (!file_.is_open())
        return Status::Ok();
    // The file must hold every page handed out, even one never written.
    file_.seekp(0, std::ios::end);
    const std::streamoff end = file_.tellp();
    const std::streamoff want = static_cast<std::streamoff>(next_) * pageSize_;
    if (end < want) {
        // With 5 pages of 4096 bytes handed out and the file ending after the third, want is
        // 20480, end is 12288 and 8192 zeros are added.
        const std::vector<char> zeros(static_cast<size_t>(want - end), 0);
        file_.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    file_.close();
    if (file_.fail())
        return Status::Error(qvx::kErrIoError, "Closing the output file failed.");
    return Status::Ok();
}

}  // namespace qvx::mdbwriter
