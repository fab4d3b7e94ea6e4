// The output file as numbered pages: numbers are handed out in order and a
// page may be written (or written again) at any time until Close. Pages
// handed out but never written read as zeros (encrypted zeros in an encrypted
// file, so that every page decrypts).
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <vector>
#include <span>
#include <string>

#include "jet/format/office_encryption.h"
#include "base/status.h"

namespace qvx::mdbwriter {

class PageStore {
  public:
    PageStore() = default;
    PageStore(const PageStore&) = delete;
    PageStore& operator=(const PageStore&) = delete;

    qvx::Status Open(const std::string& path, uint32_t pageSize);
    // From now on every page but page 0 is encrypted with `cipher` as it is written (and a
    // page never written is stored as encrypted zeros).
    void SetCipher(std::unique_ptr<jet::format::PageCipher> cipher) { cipher_ = std::move(cipher); }
    uint32_t Allocate() { return next_++; }
    uint32_t pageCount() const { return next_; }
    uint32_t pageSize() const { return pageSize_; }
    // `bytes` must be one page long and `page` handed out already.
    qvx::Status Write(uint32_t page, std::span<const uint8_t> bytes);
    // Extends the file to every page handed out and closes it.
    qvx::Status Close();

  private:
    qvx::Status WriteRaw(uint32_t page, std::span<const uint8_t> bytes);

    std::fstream file_;
    std::unique_ptr<jet::format::PageCipher> cipher_;
    std::vector<bool> written_;  // with a cipher: the pages written so far
    uint32_t pageSize_ = 0;
    uint32_t next_ = 0;
};

}  // namespace qvx::mdbwriter
