// What the tests of qvx and qvxdump share when they run a program as a user does: its
// outcome, a file's bytes, and a shell word for any text.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qvx::tools::testing {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text as one single-quoted shell word.
inline std::string Quote(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

}  // namespace qvx::tools::testing
