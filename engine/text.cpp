#include "engine/text.h"

#include <cstring>

#include "driver/heap.h"
#include "qvxwin/codepage.h"

namespace {

const char* OrEmpty(const char* text) noexcept { return text != nullptr ? text : ""; }

// Bytes of the character at `p` (not at the terminator), as the code page steps it.
size_t CharacterSize(const char* p) noexcept { return static_cast<size_t>(CharNextA(p) - p); }

}  // namespace

char* CopyText(char* destination, const char* source) noexcept {
    if (destination == nullptr) {
        return nullptr;
    }
    const char* text = OrEmpty(source);
    std::memmove(destination, text, std::strlen(text) + 1);
    return destination;
}

char* AppendText(char* destination, const char* source) noexcept {
    if (destination == nullptr) {
        return nullptr;
    }
    if (source != nullptr) {
        std::memmove(destination + std::strlen(destination), source, std::strlen(source) + 1);
    }
    return destination;
}

int CompareText(const char* a, const char* b) noexcept { return lstrcmpA(OrEmpty(a), OrEmpty(b)); }

int CompareTextNoCase(const char* a, const char* b) noexcept {
    return lstrcmpiA(OrEmpty(a), OrEmpty(b));
}

char* DuplicateText(const char* text) noexcept {
    if (text == nullptr) {
        return nullptr;
    }
    const size_t bytes = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(DriverAlloc(bytes));
    if (copy != nullptr) {
        std::memcpy(copy, text, bytes);
    }
    return copy;
}

const char* FindSingleByteChar(const char* text, char character) noexcept {
    if (text == nullptr) {
        return nullptr;
    }
    for (const char* p = text; *p != '\0'; p += CharacterSize(p)) {
        if (CharacterSize(p) == 1 && *p == character) {
            return p;
        }
    }
    return nullptr;
}

const char* FindText(const char* text, const char* part) noexcept {
    if (text == nullptr || part == nullptr) {
        return nullptr;
    }
    const size_t length = std::strlen(part);
    for (const char* p = text;; p += CharacterSize(p)) {
        if (std::strncmp(p, part, length) == 0) {
            return p;
        }
        if (*p == '\0') {
            return nullptr;
        }
    }
}

void WipeBytes(void* block, size_t bytes) noexcept {
    // Through a volatile pointer: a plain memset of a buffer about to die may be removed.
    volatile unsigned char* p = static_cast<volatile unsigned char*>(block);
    for (size_t i = 0; p != nullptr && i < bytes; ++i) {
        p[i] = 0;
    }
}

const char* NextPathCharacter(const char* p) noexcept {
    const char* next = CharNextA(p);
    if (next == p + 2 && static_cast<unsigned char>(p[1]) < 0x40) {
        return p + 1;
    }
    return next;
}

PathParts SplitPath(const char* path) noexcept {
    const char* p = OrEmpty(path);
    const auto isSingleByte = [](const char* q) { return NextPathCharacter(q) == q + 1; };
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    PathParts parts{};
    parts.directory = isLetter(p[0]) && p[1] == ':' ? p + 2 : p;
    parts.baseName = parts.directory;
    const char* q = parts.directory;
    for (; *q != '\0'; q = NextPathCharacter(q)) {
        if ((*q == '/' || *q == '\\') && isSingleByte(q)) {
            parts.baseName = q + 1;
        }
    }
    parts.end = q;
    parts.extension = parts.end;
    for (q = parts.baseName; *q != '\0'; q = NextPathCharacter(q)) {
        if (*q == '.' && isSingleByte(q)) {
            parts.extension = q;
        }
    }
    return parts;
}
