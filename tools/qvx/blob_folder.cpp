#include "blob_folder.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace qvx::host {

std::string FileNamePart(std::string_view fieldName) {
    std::string part;
    for (const char c : fieldName) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '_';
        part.push_back(kept ? c : '_');
    }
    return part.empty() ? "field" : part;
}

std::optional<BlobFolder> BlobFolder::Open(const std::string& path, std::string* error) {
    std::error_code code;
    std::filesystem::create_directories(path, code);
    if (code || !std::filesystem::is_directory(path, code)) {
        *error = "cannot make the folder " + path + " for --blobs";
        return std::nullopt;
    }
    return BlobFolder(path);
}

std::optional<std::string> BlobFolder::Write(uint64_t recordNumber, uint16_t fieldNumber,
                                             std::string_view fieldName,
                                             std::string_view bytes, std::string* error) const {
    const std::string file =
        path_ + "/" + std::to_string(recordNumber) + "-" + std::to_string(fieldNumber) + "-" +
        FileNamePart(fieldName) + ".bin";
    // "x": the file must not exist yet, so that a run never replaces what is there.
    std::FILE* out = std::fopen(file.c_str(), "wbx");
    if (out == nullptr) {
        *error = "cannot create " + file + " (it may exist already)";
        return std::nullopt;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (std::fclose(out) != 0 || !written) {
        *error = "cannot write " + file;
        return std::nullopt;
    }
    return file;
}

}  // namespace qvx::host
