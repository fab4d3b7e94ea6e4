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

std::string SafeFileName(std::string_view fileName) {
    constexpr size_t kLongest = 200;
    std::string safe;
    for (const char c : fileName) {
        const auto byte = static_cast<unsigned char>(c);
        const bool refused = byte < 0x20 || byte == 0x7F || c == '/' || c == '\\' || c == ':' ||
                             c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|';
        safe.push_back(refused ? '_' : c);
    }
    if (safe.size() > kLongest) {
        size_t cut = kLongest;
        while (cut > 0 && (static_cast<unsigned char>(safe[cut]) & 0xC0) == 0x80) {
            --cut;  // not inside a character
        }
        safe.resize(cut);
    }
    for (size_t i = safe.size(); i > 0 && (safe[i - 1] == '.' || safe[i - 1] == ' '); --i) {
        safe[i - 1] = '_';  // Windows drops them, so "a." would be written as "a"
    }
    return safe.empty() ? "file" : safe;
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
    return WriteFile(std::to_string(recordNumber) + "-" + std::to_string(fieldNumber) + "-" +
                         FileNamePart(fieldName) + ".bin",
                     bytes, error);
}

std::optional<std::string> BlobFolder::WriteAttached(uint64_t recordNumber, uint16_t fieldNumber,
                                                     std::string_view fileName,
                                                     std::string_view bytes,
                                                     std::string* error) const {
    return WriteFile(std::to_string(recordNumber) + "-" + std::to_string(fieldNumber) + "-" +
                         SafeFileName(fileName),
                     bytes, error);
}

std::optional<std::string> BlobFolder::WriteFile(const std::string& name, std::string_view bytes,
                                                 std::string* error) const {
    const std::string file = path_ + "/" + name;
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
