// Test helpers shared by the reader's tests: where the shared Access files are,
// and UTF-8 output of UTF-16 text for messages and comparisons.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qvx::jet::testing {

// The folder of real Access files: $QVX_SHARED_DIR/data/access, else the
// shared folder beside the source tree. Empty when it does not exist.
inline std::filesystem::path AccessDataDir() {
    const char* env = std::getenv("QVX_SHARED_DIR");
    std::filesystem::path base = env && *env ? env : QVX_JET_DEFAULT_SHARED_DIR;
    std::filesystem::path dir = base / "data" / "access";
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec))
        return {};
    return dir;
}

// Every .mdb and .accdb file of the folder, by name.
inline std::vector<std::string> AccessFiles() {
    std::vector<std::string> out;
    const auto dir = AccessDataDir();
    if (dir.empty())
        return out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const auto ext = e.path().extension().string();
        if (ext == ".mdb" || ext == ".accdb")
            out.push_back(e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Shared files whose pages an Office encryption scheme hides (MANIFEST.md): libmdb cannot read
// them as they are.
inline bool OfficeEncrypted(const std::string& file) {
    return file == "encryptedAgileV2010.accdb";
}

// The database passwords of the shared files that have one (MANIFEST.md).
inline std::optional<std::u16string> SharedFilePassword(const std::string& file) {
    static const char* const kProtected[] = {"passwordV2003.mdb", "encryptedAgileV2010.accdb"};
    for (const char* name : kProtected)
        if (file == name)
            return u"password";
    return std::nullopt;
}

inline std::string Utf8(const std::u16string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

inline std::u16string U16(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

}  // namespace qvx::jet::testing
