// Profile strings: GetProfileStringA and relatives over a win.ini-style file.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../codepage/last_error.h"
#include "../codepage/profile_lookup.h"
#include "qvxwin/kernel.h"

using qvx::platform::RecordLastError;

namespace {

// A key and its value, trimmed, and the value stripped of its quotes. Both are copies, so they
// don't depend on the file's text staying alive.
struct Entry {
    std::string key;
    std::string value;
};

// One header and the entries up to the next. A repeated header makes a second Section of the same
// name, so lookups have to go through all of them.
struct Section {
    std::string name;
    std::vector<Entry> entries;
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The result is a view into the caller's characters and lives no longer than they do.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && IsBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Independent of the locale: bytes outside A to Z stay as they are, so other letters match only in
// the same case.
char FoldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// Takes off one pair of equal quotes. The size check keeps a lone quote, which would otherwise
// count as both ends. Callers trim first, so blanks inside the quotes survive.
std::string_view Unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        return v.substr(1, v.size() - 2);
    }
    return v;
}

std::vector<Section> Parse(std::string_view text) {
    std::vector<Section> sections;
    // Left in place, a UTF-8 byte order mark would hide the bracket of a header on the first line.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    while (!text.empty()) {
        // Without a further newline the line is all the remaining text, which is then removed
        // whole, so an unterminated last line is still parsed and the loop ends.
        const size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        line = Trim(line);
        if (line.empty() || line.front() == ';' || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            line.remove_prefix(1);
            // Text after the bracket is dropped, so "[ Fonts ] x" names the section Fonts. If the
            // closing bracket is missing, the rest of the line is the name.
            line = Trim(line.substr(0, line.find(']')));
            sections.push_back(Section{std::string(line), {}});
            continue;
        }
        if (sections.empty()) {
            continue;  // a key before any section belongs to none
        }
        // Only the first equals sign divides: a=b=c has the key a and the value b=c. A line
        // without one becomes a key with an empty value.
        const size_t eq = line.find('=');
        std::string_view key = Trim(line.substr(0, eq));
        std::string_view value =
            eq == std::string_view::npos ? std::string_view() : Unquote(Trim(line.substr(eq + 1)));
        sections.back().entries.push_back(Entry{std::string(key), std::string(value)});
    }
    return sections;
}

// The first usable variable wins, and an empty one counts as unset. Whether the file exists plays
// no part, so a missing file does not lead on to the next variable.
std::optional<std::string> WinIniPath() {
    if (const char* p = std::getenv("QVX_WIN_INI"); p != nullptr && *p != '\0') {
        return std::string(p);
    }
    // XDG asks that a relative value be ignored.
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x != nullptr && x[0] == '/') {
        return std::string(x) + "/qvx/win.ini";
    }
    if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') {
        return std::string(h) + "/.config/qvx/win.ini";
    }
    return std::nullopt;
}

// Null means win.ini itself, a name with a slash is taken as given, and a plain name lies beside
// win.ini: with /c/qvx/win.ini, app.ini becomes /c/qvx/app.ini.
std::optional<std::string> ProfilePath(LPCSTR fileName) {
    std::optional<std::string> winIni = WinIniPath();
    if (fileName == nullptr) {
        return winIni;
    }
    if (std::strchr(fileName, '/') != nullptr) {
        return std::string(fileName);
    }
    if (!winIni) {
        return std::nullopt;
    }
    // Must come before the folder rule, because QVX_WIN_INI may point to a file with a different
    // name.
    if (EqualNoCase(fileName, "win.ini")) {
        return winIni;
    }
    // If the path has no folder, the prefix is empty and the plain name is used alone.
    const size_t slash = winIni->rfind('/');
    return winIni->substr(0, slash == std::string::npos ? 0 : slash + 1) + fileName;
}

// Gives nullopt when the file can't be opened. An empty file gives an empty string and so counts
// as read, with no sections in it.
std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Copies a value with Windows' rule for a single string: at most size - 1 bytes and a
// terminator; the bytes copied.
DWORD CopyValue(std::string_view value, LPSTR out, DWORD size) {
    // Size must be at least 1, because size - 1 would wrap at 0; the exported function turns 0
    // away.
    size_t n = 0;
    // Whole characters only: a value cut inside a double-byte character would end in a
    // stray lead byte.
    while (n < value.size()) {
        // A lead byte at the very end of the value has no partner and counts as one byte, which
        // keeps the copy inside the value.
        const size_t width =
            IsDBCSLeadByte(static_cast<BYTE>(value[n])) && n + 1 < value.size() ? 2 : 1;
        // With size 4 and the value "ab" plus a double-byte character, the third step would need 4
        // bytes of the 3 available, so the copy stops at 2.
        if (n + width > size - 1) {
            break;
        }
        n += width;
    }
    // An empty view may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (n != 0) {
        std::memcpy(out, value.data(), n);
    }
    out[n] = '\0';
    return static_cast<DWORD>(n);
}

// Copies a list of names, each terminated, with a final terminator; a list that does not
// fit is cut to size - 2 bytes and ended by two terminators, and the result is size - 2.
DWORD CopyList(const std::vector<std::string_view>& names, LPSTR out, DWORD size) {
    std::string list;
    for (std::string_view n : names) {
        list.append(n);
        list.push_back('\0');
    }
    if (list.empty()) {
        // Two terminators, so that a reader looking for the double one stops here.
        out[0] = '\0';
        if (size > 1) {
            out[1] = '\0';
        }
        return 0;
    }
    // The names a and bc make a list of 5 bytes and need size 6, returning 5. At size 5 the first
    // 3 bytes are kept, two terminators follow and the result is 3.
    if (list.size() + 1 <= size) {
        std::memcpy(out, list.data(), list.size());
        out[list.size()] = '\0';
        return static_cast<DWORD>(list.size());
    }
    // A single byte has room for one terminator only, and size - 2 below would wrap.
    if (size < 2) {
        out[0] = '\0';
        return 0;
    }
    if (size > 2) {
        std::memcpy(out, list.data(), size - 2);
    }
    out[size - 2] = '\0';
    out[size - 1] = '\0';
    return size - 2;
}

// Trailing blanks of the default are dropped and leading ones kept; a null default acts as an
// empty one.
DWORD CopyDefault(LPCSTR lpDefault, LPSTR out, DWORD size) {
    std::string_view d = lpDefault == nullptr ? std::string_view() : std::string_view(lpDefault);
    while (!d.empty() && IsBlank(d.back())) {
        d.remove_suffix(1);
    }
    return CopyValue(d, out, size);
}

// The distinct names, first spelling kept, in file order.
void AddName(std::vector<std::string_view>& names, std::string_view name) {
    for (std::string_view n : names) {
        if (EqualNoCase(n, name)) {
            return;
        }
    }
    names.push_back(name);
}

// The first match in file order wins, and a section without the key doesn't end the search if its
// name comes up again. The pointer leads into sections and is valid only as long as they are.
// Neither name may be null.
const std::string* FindValue(const std::vector<Section>& sections, LPCSTR app, LPCSTR key) {
    for (const Section& s : sections) {
        if (!EqualNoCase(s.name, Trim(app))) {
            continue;
        }
        for (const Entry& e : s.entries) {
            if (EqualNoCase(e.key, Trim(key))) {
                return &e.value;
            }
        }
    }
    return nullptr;
}

// No known path and a file that can't be opened look the same to the caller.
std::optional<std::string> ReadProfile(LPCSTR file) {
    if (std::optional<std::string> path = ProfilePath(file)) {
        return ReadFile(*path);
    }
    return std::nullopt;
}

// With both names given this fetches one value. A null app lists the sections, whatever the key
// is; a null key alone lists the keys of that section.
DWORD GetString(LPCSTR app, LPCSTR key, LPCSTR dflt, LPSTR out, DWORD size, LPCSTR file) {
    const bool listing = app == nullptr || key == nullptr;
    const std::optional<std::string> text = ReadProfile(file);
    if (!text) {
        // Recorded only when the file can't be read; a missing section or key gives the default
        // and leaves the last error as it was.
        RecordLastError(ERROR_FILE_NOT_FOUND);
        return listing ? CopyList({}, out, size) : CopyDefault(dflt, out, size);
    }
    const std::vector<Section> sections = Parse(*text);
    if (!listing) {
        const std::string* value = FindValue(sections, app, key);
        // Tests the pointer and not the text, so an entry with an empty value gives an empty
        // string instead of the default.
        return value != nullptr ? CopyValue(*value, out, size) : CopyDefault(dflt, out, size);
    }
    // These views point into sections, which must stay unchanged until the list has been copied.
    std::vector<std::string_view> names;
    for (const Section& s : sections) {
        if (app == nullptr) {
            AddName(names, s.name);
        } else if (EqualNoCase(s.name, Trim(app))) {
            // Sections of the same name are merged into one list of keys.
            for (const Entry& e : s.entries) {
                AddName(names, e.key);
            }
        }
    }
    return CopyList(names, out, size);
}

UINT GetInt(LPCSTR app, LPCSTR key, INT dflt, LPCSTR file) {
    if (app == nullptr || key == nullptr) {
        return static_cast<UINT>(dflt);
    }
    // Longer values arrive cut to 63 bytes.
    char value[64];
    // A value is told from the default by a marker no number can start with.
    const DWORD n = GetPrivateProfileStringA(app, key, "\x01", value, sizeof value, file);
    // Covers a missing file, section or key and also running out of memory, since all of them hand
    // back the marker.
    if (n == 1 && value[0] == '\x01') {
        return static_cast<UINT>(dflt);
    }
    const char* p = value;
    if (*p == '-') {
        return 0;  // a negative value gives zero, as Windows documents
    }
    if (*p == '+') {
        ++p;
    }
    // Reading stops at the first character that isn't a digit: 12ab gives 12, while abc or an
    // empty value gives 0 and not the default. Large numbers wrap as unsigned arithmetic does.
    UINT result = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        result = result * 10 + static_cast<UINT>(*p - '0');
    }
    return result;
}

}  // namespace

namespace qvx::platform {

// For use inside the platform code: the same win.ini lookup, but without recording a last error.
// Both names must be non-null.
std::optional<std::string> WinIniValue(const char* section, const char* key) noexcept {
    try {
        const std::optional<std::string> text = ReadProfile(nullptr);
        if (!text) {
            return std::nullopt;
        }
        const std::vector<Section> sections = Parse(*text);
        if (const std::string* value = FindValue(sections, section, key)) {
            // Returned as a copy, because the parsed sections end with this block.
            return *value;
        }
    } catch (...) {
        // Out of memory: as if the entry were not there.
    }
    return std::nullopt;
}

}  // namespace qvx::platform

QVXWIN_EXTERN_C QVXWIN_API DWORD WINAPI GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName,
                                                                 LPCSTR lpDefault,
                                                                 LPSTR lpReturnedString,
                                                                 DWORD nSize, LPCSTR lpFileName) {
    // The helpers below rely on this: they write at least one byte and subtract from the size.
    if (lpReturnedString == nullptr || nSize == 0) {
        return 0;
    }
    try {
        return GetString(lpAppName, lpKeyName, lpDefault, lpReturnedString, nSize, lpFileName);
    } catch (...) {
        // Out of memory while reading the file: the caller gets its default.
        RecordLastError(ERROR_NOT_ENOUGH_MEMORY);
        // Mirrors an empty list: two terminators where there is room, one otherwise.
        if (lpAppName == nullptr || lpKeyName == nullptr) {
            lpReturnedString[0] = '\0';
            if (nSize > 1) {
                lpReturnedString[1] = '\0';
            }
            return 0;
        }
        // Works on views and builds no strings, so it can still run when memory is short.
        return CopyDefault(lpDefault, lpReturnedString, nSize);
    }
}

QVXWIN_EXTERN_C QVXWIN_API DWORD WINAPI GetProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName,
                                                          LPCSTR lpDefault, LPSTR lpReturnedString,
                                                          DWORD nSize) {
    // The null file name selects win.ini.
    return GetPrivateProfileStringA(lpAppName, lpKeyName, lpDefault, lpReturnedString, nSize,
                                    nullptr);
}

QVXWIN_EXTERN_C QVXWIN_API UINT WINAPI GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName,
                                                             INT nDefault, LPCSTR lpFileName) {
    return GetInt(lpAppName, lpKeyName, nDefault, lpFileName);
}

QVXWIN_EXTERN_C QVXWIN_API UINT WINAPI GetProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName,
                                                      INT nDefault) {
    return GetInt(lpAppName, lpKeyName, nDefault, nullptr);
}
