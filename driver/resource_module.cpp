#include "driver/resource_module.h"

#include <cstring>
#include <utility>
#include <vector>

#include "driver/driver_module.h"
#include "engine/text.h"
#include "qvxwin/codepage.h"
#include "qvxwin/kernel.h"
#include "qvxwin/modules.h"

namespace {

HMODULE resourceLibrary = nullptr;
uint16_t resourceLibraryUses = 0;

struct LanguageRow {
    const char* atom;
    const char* code;
};
// In this order: the first atom present decides.
constexpr LanguageRow kLanguages[] = {
    {"ZKTLCID7", "de"}, {"ZKTLCID9", "en"}, {"ZKTLCID12", "fr"},
    {"ZKTLCID16", "it"}, {"ZKTLCID17", "jp"},
};

constexpr size_t kMaxComponent = 255;
constexpr DWORD kModuleNameCapacity = 771;
constexpr UINT kQuietErrorMode = 0x8001;  // SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX

size_t CharacterCount(const std::string& text) noexcept {
    size_t count = 0;
    for (const char* p = text.c_str(); *p != '\0'; p = NextPathCharacter(p)) {
        ++count;
    }
    return count;
}

bool IsAsciiLetter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

using GetResDllVersionProc = DWORD(WINAPI*)();

// Loads the library at `path` with system error boxes suppressed and keeps it only when it
// answers the version check.
HMODULE LoadCheckedLibrary(const std::string& path) noexcept {
    const UINT previousMode = SetErrorMode(kQuietErrorMode);
    HMODULE library = LoadLibraryA(path.c_str());
    SetErrorMode(previousMode);
    if (library == nullptr) {
        return nullptr;
    }
    auto version = reinterpret_cast<GetResDllVersionProc>(
        reinterpret_cast<void*>(GetProcAddress(library, "GetResDllVersion")));
    if (version == nullptr || version() != kResourceLibraryVersion) {
        FreeLibrary(library);
        return nullptr;
    }
    return library;
}

// The code as written, then every other spelling of its case: Windows finds a file whatever the
// case of its name, a Linux file system only under the spelling the file has. The code is ASCII
// letters, at most two, so there are at most four.
std::vector<std::string> CaseSpellings(const std::string& code) {
    std::vector<std::string> spellings;
    for (unsigned flips = 0; flips < (1u << code.size()); ++flips) {
        std::string spelling = code;
        for (size_t i = 0; i < code.size(); ++i) {
            if ((flips & (1u << i)) != 0) {
                spelling[i] = static_cast<char>(spelling[i] ^ 0x20);  // the other case
            }
        }
        spellings.push_back(std::move(spelling));
    }
    return spellings;
}

}  // namespace

HMODULE* ResourceLibrarySlot() noexcept { return &resourceLibrary; }
uint16_t ResourceLibraryUses() noexcept { return resourceLibraryUses; }

std::string SelectLanguageCode() {
    std::string code;
    for (const LanguageRow& row : kLanguages) {
        if (GlobalFindAtomA(row.atom) != 0) {
            code = row.code;
            break;
        }
    }
    if (code.empty()) {
        char value[257] = "";
        GetProfileStringA("intl", "sLanguage", "", value, sizeof value);
        code = value;
    }
    // The first two characters; Windows keeps a three-letter abbreviation in the profile.
    const char* end = code.c_str();
    for (int i = 0; i < 2 && *end != '\0'; ++i) {
        end = CharNextA(end);
    }
    code.resize(static_cast<size_t>(end - code.c_str()));
    for (char c : code) {
        if (!IsAsciiLetter(c)) {
            return {};
        }
    }
    return code;
}

ModulePathParts SplitModulePath(const char* path) {
    ModulePathParts parts;
    if (path == nullptr) {
        return parts;
    }
    const PathParts at = SplitPath(path);
    parts.drive.assign(path, at.directory);
    parts.directory.assign(at.directory, at.baseName);
    parts.baseName.assign(at.baseName, at.extension);
    parts.extension.assign(at.extension, at.end);
    return parts;
}

std::string BuildResourceLibraryPath(const char* modulePath, const char* baseName,
                                     const std::string& code) {
    const ModulePathParts parts = SplitModulePath(modulePath);
    for (const std::string* component :
         {&parts.drive, &parts.directory, &parts.baseName, &parts.extension}) {
        if (CharacterCount(*component) > kMaxComponent) {
            return {};
        }
    }
    return parts.drive + parts.directory + baseName + code + ".dll";
}

HMODULE AcquireResourceModule(HMODULE driverModule, const char* baseName,
                              HMODULE* library) noexcept {
    if (library == nullptr) {
        return driverModule;
    }
    if (*library != nullptr) {
        ++resourceLibraryUses;
        return *library;
    }
    resourceLibraryUses = 0;
    try {
        const std::string code = SelectLanguageCode();
        if (code.empty()) {
            return driverModule;
        }
        char modulePath[kModuleNameCapacity] = "";
        const DWORD length = GetModuleFileNameA(driverModule, modulePath, kModuleNameCapacity);
        // A path that did not fit would name another folder once cut.
        if (length == 0 || length >= kModuleNameCapacity) {
            return driverModule;
        }
        // The name goes to the file system as the loader gave it: converting its bytes as OEM
        // text would name a folder that does not exist once it holds a non-ASCII character.
        HMODULE loaded = nullptr;
        for (const std::string& spelling : CaseSpellings(code)) {
            const std::string path = BuildResourceLibraryPath(modulePath, baseName, spelling);
            if (path.empty()) {
                return driverModule;
            }
            loaded = LoadCheckedLibrary(path);
            if (loaded != nullptr) {
                break;
            }
        }
        if (loaded == nullptr) {
            return driverModule;
        }
        *library = loaded;
        ++resourceLibraryUses;
        return loaded;
    } catch (...) {
        // Out of memory while building the path: the driver's own resources still work.
        return driverModule;
    }
}

void ReleaseResourceModule(HMODULE* library) noexcept {
    if (library == nullptr || *library == nullptr) {
        return;
    }
    if (resourceLibraryUses > 0) {
        --resourceLibraryUses;
    }
    if (resourceLibraryUses == 0) {
        FreeLibrary(*library);
        *library = nullptr;
        SetResourceModule(DriverModule());
    }
}
