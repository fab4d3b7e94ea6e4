// Reads the server registration file. It is small and read at each lookup, so a
// change takes effect without restarting the process.
#include "server_registry.h"

#include <cstdlib>
#include <fstream>
#include <string_view>

namespace qvx::com {

namespace {

constexpr std::string_view kSpaces = " \t\r\n";

std::string_view Trim(std::string_view text) {
    size_t first = text.find_first_not_of(kSpaces);
    if (first == std::string_view::npos) {
        return {};
    }
    size_t last = text.find_last_not_of(kSpaces);
    return text.substr(first, last - first + 1);
}

std::string NonEmptyEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

std::optional<std::string> ServerOnLine(std::string_view line, REFCLSID clsid) {
    line = Trim(line);
    if (line.empty() || line.front() == ';' || line.front() == '#' || line.front() == '[') {
        return std::nullopt;
    }
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view key = Trim(line.substr(0, equals));
    CLSID registered{};
    if (!QvxParseGuid(key.data(), key.size(), &registered) || registered != clsid) {
        return std::nullopt;
    }
    std::string_view path = Trim(line.substr(equals + 1));
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"') {
        path = path.substr(1, path.size() - 2);
    }
    if (path.empty()) {
        return std::nullopt;
    }
    return std::string(path);
}

std::string ServerRegistrationFile() {
    std::string named = NonEmptyEnvironment("QVX_COM_SERVERS");
    if (!named.empty()) {
        return named;
    }
    // A relative XDG_CONFIG_HOME is invalid by the XDG rules and is ignored.
    std::string config = NonEmptyEnvironment("XDG_CONFIG_HOME");
    if (config.empty() || config.front() != '/') {
        std::string home = NonEmptyEnvironment("HOME");
        if (home.empty()) {
            return {};
        }
        config = home + "/.config";
    }
    return config + "/qvx/com-servers.ini";
}

std::string ResolvedServerPath(const std::string& file, const std::string& path) {
    if (path.front() == '/') {
        return path;
    }
    size_t slash = file.rfind('/');
    // "./" keeps a slash in the path, so that it is not looked up as a plain name.
    std::string folder = slash == std::string::npos ? std::string("./") : file.substr(0, slash + 1);
    return folder + path;
}

std::optional<std::string> RegisteredServerPath(REFCLSID clsid) {
    std::string file = ServerRegistrationFile();
    if (file.empty()) {
        return std::nullopt;
    }
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::optional<std::string> path = ServerOnLine(line, clsid);
        if (!path) {
            continue;
        }
        return ResolvedServerPath(file, *path);
    }
    return std::nullopt;
}

}  // namespace qvx::com
