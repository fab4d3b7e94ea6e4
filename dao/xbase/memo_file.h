// A memo file: .dbt of dBASE III (memos ended by 0x1A) and dBASE IV (blocks with a length
// header), .fpt of FoxPro (blocks with a type and length header). A memo is found by the block
// number its record field holds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/status.h"
#include "jet/source.h"

namespace qvx::xbase {

class MemoFile {
  public:
    enum class Kind { kDbt3, kDbt4, kFpt };

    // Errors: those of Env::OpenFile, 3343 a header that is no memo file of this kind.
    static Status Open(jet::Env& env, const std::string& path, Kind kind,
                       std::unique_ptr<MemoFile>* out);

    // The bytes of the memo at block `block` (never block 0, the header). 3343 when the block
    // lies outside the file or its length runs past the file's end.
    Status Read(uint32_t block, std::vector<uint8_t>* out);

  private:
    MemoFile(std::unique_ptr<jet::Source> source, Kind kind, uint32_t blockSize)
        : source_(std::move(source)), kind_(kind), blockSize_(blockSize) {}

    std::unique_ptr<jet::Source> source_;
    Kind kind_;
    uint32_t blockSize_;
};

}  // namespace qvx::xbase
