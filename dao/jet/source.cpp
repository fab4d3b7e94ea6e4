/*
 * Supplies whole byte ranges from a file or a memory buffer, and opens files behind a replaceable
 * interface. Both sources test the range against a known size before touching any data, so a range
 * past the end is damage, while a short read inside the file is an I/O error.
 */
#include "jet/source.h"

#include <cstring>
#include <filesystem>
#include <system_error>

namespace qvx::jet {

Status FileSource::Open(const std::string& path, std::unique_ptr<Source>* out) {
    namespace fs = std::filesystem;
    if (path.empty())
        return Status::Error(kErrNotValidPath, "The database path is empty.");
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    // Tested before ec, because a missing path may set ec as well and would then be reported as an
    // invalid path.
    if (st.type() == fs::file_type::not_found)
        return Status::Error(kErrFileNotFound, "Could not find the database file '" + path + "'.");
    if (ec)
        return Status::Error(kErrNotValidPath, "'" + path + "' is not a valid path.");
    if (st.type() != fs::file_type::regular)
        return Status::Error(kErrNotValidPath, "'" + path + "' is not a database file.");
    const uintmax_t size = fs::file_size(path, ec);
    if (ec)
        return Status::Error(kErrFileInUse, "Cannot read the size of '" + path + "'.");

    std::ifstream stream(path, std::ios::binary | std::ios::in);
    if (!stream.is_open())
        return Status::Error(kErrFileInUse,
                             "Cannot open '" + path + "': it is locked or access is denied.");
    out->reset(new FileSource(std::move(stream), static_cast<uint64_t>(size)));
    return Status::Ok();
}

Status FileSource::ReadAt(uint64_t offset, std::span<uint8_t> out) {
    // Subtracting only after the offset test keeps the unsigned result from wrapping: with size
    // 100 and offset 96, 4 bytes pass and 5 fail.
    if (offset > size_ || out.size() > size_ - offset)
        return Status::Damaged("The database file ends before the data it refers to.");
    // Failure bits left by an earlier short read would make the seek and this read fail too.
    stream_.clear();
    stream_.seekg(static_cast<std::streamoff>(offset));
    stream_.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (static_cast<size_t>(stream_.gcount()) != out.size())
        return Status::Error(kErrIoError, "Reading the database file failed.");
    return Status::Ok();
}

namespace {

class FileEnv final : public Env {
  public:
    Status OpenFile(const std::string& path, std::unique_ptr<Source>* out) override {
        return FileSource::Open(path, out);
    }
};

}  // namespace

Env& DefaultEnv() {
    static FileEnv env;
    return env;
}

Status MemorySource::ReadAt(uint64_t offset, std::span<uint8_t> out) {
    if (offset > bytes_.size() || out.size() > bytes_.size() - offset)
        return Status::Damaged("The database image ends before the data it refers to.");
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!out.empty())
        std::memcpy(out.data(), bytes_.data() + offset, out.size());
    return Status::Ok();
}

}  // namespace qvx::jet
