#include "open/table_names.h"

#include <cstring>

#include "engine/text.h"

namespace {

char UpperAscii(char c) noexcept {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// Extensions are compared as file-system names: ASCII letters without regard to case, nothing
// else folded (the locale's comparison would also ignore hyphens).
bool EqualsIgnoreAsciiCase(const char* a, const char* b) noexcept {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (UpperAscii(*a) != UpperAscii(*b)) {
            return false;
        }
    }
    return *a == *b;
}

bool IsSeparator(const char* p) noexcept {
    return (*p == '/' || *p == '\\') && NextPathCharacter(p) == p + 1;
}

}  // namespace

bool IsOdbcName(const char* qualifiedName) noexcept {
    return FindText(qualifiedName, kOdbcMarker) != nullptr;
}

bool IsParadoxExtension(const char* extension) noexcept {
    if (extension == nullptr || *extension == '\0') {
        return false;
    }
    for (const char* family : {"DB", "PX", "SET", "VAL"}) {
        if (EqualsIgnoreAsciiCase(extension, family)) {
            return true;
        }
    }
    return std::strchr("FGRXY", extension[0]) != nullptr;
}

bool WriteQualifiedName(TableLocation* tableLocation, const char* connectType,
                        const char* databasePath, const char* tableName) noexcept {
    FixedText<sizeof(TableLocation::qualifiedName)> name;
    if (!name.Assign(connectType) || !name.Append(kNameSeparator) || !name.Append(databasePath) ||
        !name.Append(kNameSeparator) || !name.Append(tableName)) {
        return false;
    }
    CopyText(tableLocation->qualifiedName, name.c_str());
    return true;
}

ResultCode BuildTableLocation(const char* tablePath, DriverHeapPtr<TableLocation>* tableLocation,
                              WorkingText* localName, bool* isFoxProKind) noexcept {
    *isFoxProKind = false;
    tableLocation->reset(static_cast<TableLocation*>(DriverAllocZeroed(sizeof(TableLocation))));
    if (!*tableLocation) {
        return kResultOutOfMemory;
    }
    TableLocation* location = tableLocation->get();
    const char* path = tablePath != nullptr ? tablePath : "";
    const PathParts parts = SplitPath(path);

    // The directory without its trailing separator, except a root ("/", "C:\"), which would
    // otherwise become the current directory.
    const char* directoryEnd = parts.baseName;
    if (directoryEnd > parts.directory + 1) {
        const char* last = parts.directory;
        for (const char* p = parts.directory; p < directoryEnd; p = NextPathCharacter(p)) {
            last = p;
        }
        if (IsSeparator(last)) {
            directoryEnd = last;
        }
    }
    FixedText<sizeof(TableLocation::databasePath)> directory;
    if (!directory.AssignRange(path, static_cast<size_t>(directoryEnd - path)) ||
        !localName->AssignRange(parts.baseName,
                                static_cast<size_t>(parts.extension - parts.baseName))) {
        return kResultMalformedArgument;
    }
    CopyText(location->databasePath, directory.c_str());

    const char* extension = *parts.extension == '.' ? parts.extension + 1 : parts.extension;
    const bool paradox = IsParadoxExtension(extension);
    if (!WriteQualifiedName(location, paradox ? kParadoxConnect : kFoxProConnect, directory.c_str(),
                            localName->c_str())) {
        return kResultMalformedArgument;
    }
    *isFoxProKind = !paradox;
    return kResultSuccess;
}
