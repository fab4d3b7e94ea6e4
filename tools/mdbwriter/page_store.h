// The output file as numbered pages: numbers are handed out in order and a
// page may be written (or written again) at any time until Close. Pages
// handed out but never written read as zeros.
#pragma once

#include <cstdint>
#include <fstream>
#include <span>
#include <string>

#include "base/status.h"

namespace qvx::mdbwriter {

class PageStore {
  public:
    PageStore() = default;
    PageStore(const PageStore&) = delete;
    PageStore& operator=(const PageStore&) = delete;

    qvx::Status Open(const std::string& path, uint32_t pageSize);
    uint32_t Allocate() { return next_++; }
    uint32_t pageCount() const { return next_; }
    uint32_t pageSize() const { return pageSize_; }
    // `bytes` must be one page long and `page` handed out already.
    qvx::Status Write(uint32_t page, std::span<const uint8_t> bytes);
    // Extends the file to every page handed out and closes it.
    qvx::Status Close();

  private:
    std::fstream file_;
    uint32_t pageSize_ = 0;
    uint32_t next_ = 0;
};

}  // namespace qvx::mdbwriter
