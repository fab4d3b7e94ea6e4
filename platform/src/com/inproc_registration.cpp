// Per-user registration of an in-process server on Linux: the class's line of the server
// registration file, written whole to a temporary file and renamed over the old one, so that a
// reader never sees half a file.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "qvxwin/modules.h"
#include "qvxwin/qvxext.h"
#include "server_registry.h"

namespace qvx::com {
namespace {

bool ModulePath(HMODULE module, std::string* path) {
    char buffer[4096] = {};
    const DWORD length = GetModuleFileNameA(module, buffer, sizeof buffer);
    if (length == 0 || length >= sizeof buffer) {
        return false;
    }
    path->assign(buffer, length);
    return true;
}

std::string GuidText(REFCLSID clsid) {
    OLECHAR wide[39] = {};
    StringFromGUID2(clsid, wide, 39);
    std::string text;
    for (const OLECHAR* c = wide; *c != 0; ++c) {
        text += static_cast<char>(*c);
    }
    return text;
}

// The file's lines with those of the class left out; `ours` tells whether a left-out line
// named `path`.
std::vector<std::string> OtherLines(const std::string& file, REFCLSID clsid,
                                    const std::string& path, bool* ours) {
    std::vector<std::string> kept;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::optional<std::string> server = ServerOnLine(line, clsid);
        if (!server) {
            kept.push_back(line);
            continue;
        }
        if (ours != nullptr && ResolvedServerPath(file, *server) == path) {
            *ours = true;
        }
    }
    return kept;
}

void MakeFolders(const std::string& file) {
    for (size_t slash = file.find('/', 1); slash != std::string::npos;
         slash = file.find('/', slash + 1)) {
        mkdir(file.substr(0, slash).c_str(), 0700);  // an existing folder is fine
    }
}

HRESULT WriteLines(const std::string& file, const std::vector<std::string>& lines) {
    MakeFolders(file);
    const std::string temporary = file + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        for (const std::string& line : lines) {
            out << line << '\n';
        }
        out.flush();
        if (!out) {
            std::remove(temporary.c_str());
            return E_ACCESSDENIED;
        }
    }
    if (std::rename(temporary.c_str(), file.c_str()) != 0) {
        std::remove(temporary.c_str());
        return E_ACCESSDENIED;
    }
    return S_OK;
}

}  // namespace
}  // namespace qvx::com

QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI QvxRegisterInprocServer(HMODULE module, REFCLSID clsid,
                                                                  LPCSTR /*description*/) {
    using namespace qvx::com;
    std::string path;
    const std::string file = ServerRegistrationFile();
    if (!ModulePath(module, &path) || file.empty()) {
        return E_INVALIDARG;
    }
    std::vector<std::string> lines = OtherLines(file, clsid, path, nullptr);
    lines.push_back(GuidText(clsid) + "=" + path);
    return WriteLines(file, lines);
}

QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI QvxUnregisterInprocServer(HMODULE module,
                                                                    REFCLSID clsid) {
    using namespace qvx::com;
    std::string path;
    const std::string file = ServerRegistrationFile();
    if (!ModulePath(module, &path) || file.empty()) {
        return E_INVALIDARG;
    }
    bool ours = false;
    const std::vector<std::string> lines = OtherLines(file, clsid, path, &ours);
    return ours ? WriteLines(file, lines) : S_OK;
}
