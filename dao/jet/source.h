// Where the bytes of a database come from: a file (through the C++ standard
// library) or a buffer in memory (tests and the fuzz target). A source reads
// whole ranges or reports why it cannot; it is not thread-safe by itself.
// Files are opened only through an Env, the one seam between the reader and
// the file system: a test gives an Env of its own to make reads fail or come
// back short on demand.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/status.h"

namespace qvx::jet {

class Source {
  public:
    virtual ~Source() = default;
    virtual uint64_t Size() const = 0;
    // Fills `out` from `offset`; a range past the end is damage (3343).
    virtual Status ReadAt(uint64_t offset, std::span<uint8_t> out) = 0;
};

class FileSource final : public Source {
  public:
    // Opens `path` for reading. Errors: 3024 nothing there, 3044 not a regular
    // file, 3051 present but cannot be opened.
    static Status Open(const std::string& path, std::unique_ptr<Source>* out);

    uint64_t Size() const override { return size_; }
    Status ReadAt(uint64_t offset, std::span<uint8_t> out) override;

  private:
    FileSource(std::ifstream stream, uint64_t size) : stream_(std::move(stream)), size_(size) {}
    std::ifstream stream_;
    uint64_t size_;
};

// How the reader opens a database file.
class Env {
  public:
    virtual ~Env() = default;
    // Errors as FileSource::Open.
    virtual Status OpenFile(const std::string& path, std::unique_ptr<Source>* out) = 0;
};

// Files through FileSource. Stateless; lives for the whole process.
Env& DefaultEnv();

class MemorySource final : public Source {
  public:
    explicit MemorySource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    uint64_t Size() const override { return bytes_.size(); }
    Status ReadAt(uint64_t offset, std::span<uint8_t> out) override;

  private:
    std::vector<uint8_t> bytes_;
};

}  // namespace qvx::jet
