#include "backend/sibling_file.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace qvx::dao {
namespace {

namespace fs = std::filesystem;

bool AsciiEqualIgnoreCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
               return fold(x) == fold(y);
           });
}

}  // namespace

std::string SiblingFile(const std::string& path, const std::string& extension) {
    const fs::path table(path);
    const std::string wanted = table.stem().string() + extension;
    const fs::path exact = table.parent_path() / wanted;
    std::error_code error;
    if (fs::is_regular_file(exact, error)) {
        return exact.string();
    }
    fs::path folder = table.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (AsciiEqualIgnoreCase(it->path().filename().string(), wanted) &&
            it->is_regular_file(error)) {
            return it->path().string();
        }
    }
    return {};
}

}  // namespace qvx::dao
