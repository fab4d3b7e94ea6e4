#include "open/connect_string.h"

#include <cstring>

#include "engine/text.h"
#include "open/table_names.h"
#include "qvxwin/codepage.h"

namespace {

bool IsBlank(char c) noexcept {
    return c == ' ' || c == '\t';
}
char UpperAscii(char c) noexcept {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// Where the value of the item beginning at `item` starts when it is a PWD item (its key "PWD" in
// any case, blanks around it allowed, as the engine reads keys); else null.
const char* PasswordValue(const char* item) noexcept {
    const char* p = item;
    while (IsBlank(*p)) {
        ++p;
    }
    if (UpperAscii(p[0]) != 'P' || UpperAscii(p[1]) != 'W' || UpperAscii(p[2]) != 'D') {
        return nullptr;
    }
    p += 3;
    while (IsBlank(*p)) {
        ++p;
    }
    return *p == '=' ? p + 1 : nullptr;
}

// The end of the item that begins at `item`: its first ";" or the terminator. A braced password
// ("PWD={a;b}") ends only after its closing brace, so no part of it is read as an item of its
// own. ";" is never the trail byte of a double-byte character, so bytes are scanned.
const char* ItemEnd(const char* item) noexcept {
    const char* p = item;
    if (const char* value = PasswordValue(item); value != nullptr && *value == '{') {
        const char* close = std::strchr(value, '}');
        p = close != nullptr ? close : value + std::strlen(value);
    }
    const char* semicolon = std::strchr(p, ';');
    return semicolon != nullptr ? semicolon : p + std::strlen(p);
}

// The next item after the one that begins at `item`, or null after the last.
const char* NextItem(const char* item) noexcept {
    const char* end = ItemEnd(item);
    return *end == ';' ? end + 1 : nullptr;
}

bool InsidePasswordValue(const char* text, const char* position) noexcept {
    for (const char* item = text; item != nullptr && item <= position; item = NextItem(item)) {
        const char* value = PasswordValue(item);
        if (value != nullptr && position >= value && position < ItemEnd(item)) {
            return true;
        }
    }
    return false;
}

// The first occurrence of `key` that is not inside a password.
const char* FindKey(const char* text, const char* key) noexcept {
    for (const char* match = FindText(text, key); match != nullptr;
         match = *match == '\0' ? nullptr : FindText(CharNextA(match), key)) {
        if (!InsidePasswordValue(text, match)) {
            return match;
        }
    }
    return nullptr;
}

// Copies the whole characters of [begin, end) that fit `capacity` with the terminator.
void CopyRange(char* destination, size_t capacity, const char* begin, const char* end) noexcept {
    if (destination == nullptr || capacity == 0) {
        return;
    }
    size_t written = 0;
    for (const char* p = begin; p < end;) {
        const size_t size = static_cast<size_t>(CharNextA(p) - p);
        if (size == 0 || written + size >= capacity) {
            break;
        }
        std::memcpy(destination + written, p, size);
        written += size;
        p += size;
    }
    destination[written] = '\0';
}

// Takes the item [begin, end) out of `text`: the text after its ";" moves up; a last item (or
// one followed only by a lone ";") goes with the ";" before it.
void RemoveItem(char* text, char* begin, const char* end) noexcept {
    if (*end == ';' && end[1] != '\0') {
        std::memmove(begin, end + 1, std::strlen(end + 1) + 1);
        return;
    }
    *begin = '\0';
    for (char* p = begin; p > text;) {
        --p;
        if (*p == ';') {
            *p = '\0';
            return;
        }
    }
}

// Takes every PWD item out of `text`, whatever the case of its key.
void RemovePasswordItems(char* text) noexcept {
    for (char* item = text; item != nullptr;) {
        if (PasswordValue(item) != nullptr) {
            RemoveItem(text, item, ItemEnd(item));
            item = text;  // the items moved: look again from the start
            continue;
        }
        const char* next = NextItem(item);
        item = next != nullptr ? text + (next - text) : nullptr;
    }
}

void ClearLogOnTexts(LogOnInfo* logOnInfo) noexcept {
    logOnInfo->reservedText[0] = '\0';
    logOnInfo->dataSourceName[0] = '\0';
    logOnInfo->databaseName[0] = '\0';
    logOnInfo->userId[0] = '\0';
}

}  // namespace

bool ExtractConnectItem(char* text, const char* key, const char* alternativeKey, char* value,
                        size_t valueCapacity, bool wholeItem, bool remove) noexcept {
    if (value != nullptr && valueCapacity > 0) {
        value[0] = '\0';
    }
    if (text == nullptr || key == nullptr) {
        return false;
    }
    const char* match = FindKey(text, key);
    if (match == nullptr && alternativeKey != nullptr) {
        match = FindKey(text, alternativeKey);
    }
    if (match == nullptr) {
        return false;
    }
    const char* end = ItemEnd(match);
    if (wholeItem) {
        CopyRange(value, valueCapacity, match, end);
    } else {
        const char* equals = FindSingleByteChar(match, '=');
        if (equals != nullptr && equals < end) {
            CopyRange(value, valueCapacity, equals + 1, end);
        }
    }
    if (remove) {
        RemoveItem(text, text + (match - text), end);
    }
    return true;
}

ResultCode ParseLogOn(const char* connectText, LogOnInfo* logOnInfo) noexcept {
    if (logOnInfo == nullptr) {
        return kResultMalformedArgument;
    }
    ClearLogOnTexts(logOnInfo);
    // The connect part of 255 characters at most ends at the separator: the text is read no
    // further than that, whatever follows (or does not end) after it.
    constexpr size_t kScanned = WorkingText::kMaxLength + kNameSeparatorLength;
    FixedText<kScanned + 1> head;
    if (!head.AssignRange(connectText, BoundedTextLength(connectText, kScanned)) ||
        FindText(head.c_str(), kOdbcMarker) == nullptr) {
        return kResultSuccess;
    }
    const char* separator = FindText(head.c_str(), kNameSeparator);
    if (separator == nullptr && head.size() == kScanned) {
        return kResultMalformedArgument;
    }
    const size_t length =
        separator != nullptr ? static_cast<size_t>(separator - head.c_str()) : head.size();
    WorkingText connect;
    if (!connect.AssignRange(head.c_str(), length)) {
        return kResultMalformedArgument;
    }
    connect.EditInPlace([&](char* text) {
        ExtractConnectItem(text, "DSN", nullptr, logOnInfo->dataSourceName,
                           sizeof logOnInfo->dataSourceName, false, false);
        ExtractConnectItem(text, "UID", nullptr, logOnInfo->userId, sizeof logOnInfo->userId, false,
                           false);
        ExtractConnectItem(text, "DATABASE", "DBS", logOnInfo->databaseName,
                           sizeof logOnInfo->databaseName, false, false);
    });
    return kResultSuccess;
}

ResultCode RebuildConnect(const LogOnInfo* logOnInfo, char* connectBuffer,
                          size_t maxLength) noexcept {
    if (logOnInfo == nullptr) {
        return kResultMalformedArgument;
    }
    constexpr size_t kField = sizeof logOnInfo->dataSourceName;
    const size_t dataSourceLength = BoundedTextLength(logOnInfo->dataSourceName, kField);
    const size_t userLength = BoundedTextLength(logOnInfo->userId, kField);
    const size_t databaseLength = BoundedTextLength(logOnInfo->databaseName, kField);
    if (dataSourceLength == kField || userLength == kField || databaseLength == kField) {
        return kResultMalformedArgument;
    }
    if (dataSourceLength == 0 && userLength == 0 && databaseLength == 0) {
        return kResultSuccess;
    }
    // The buffer is read no further than the size the host gave, nor past the 255 characters
    // a connect string holds.
    const size_t scanLimit = maxLength < kWorkingTextCapacity ? maxLength + 1 : kWorkingTextCapacity;
    if (connectBuffer != nullptr && BoundedTextLength(connectBuffer, scanLimit) == scanLimit) {
        return kResultMalformedArgument;
    }
    if (connectBuffer == nullptr || FindText(connectBuffer, kOdbcMarker) == nullptr) {
        return kResultSuccess;
    }
    WorkingText copy;
    if (!copy.Assign(connectBuffer)) {
        return kResultMalformedArgument;
    }
    const char* separator = FindText(copy.c_str(), kNameSeparator);
    if (separator == nullptr) {
        return kResultMalformedArgument;
    }
    WorkingText tableName;
    WorkingText rest;
    if (!tableName.Assign(separator + kNameSeparatorLength) ||
        !rest.AssignRange(copy.c_str(), static_cast<size_t>(separator - copy.c_str()))) {
        return kResultMalformedArgument;
    }
    rest.EditInPlace([](char* text) {
        // Every password item first: a later removal may join what follows it to an earlier
        // item's value, where it would no longer be found as an item of its own.
        RemovePasswordItems(text);
        for (const char* key : {"ODBC", "DSN", "UID"}) {
            ExtractConnectItem(text, key, nullptr, nullptr, 0, true, true);
        }
        ExtractConnectItem(text, "DATABASE", "DBS", nullptr, 0, true, true);
    });
    if (!rest.empty() && !rest.Append(";")) {
        return kResultMalformedArgument;
    }

    const char* parts[] = {"ODBC;DSN=",
                           logOnInfo->dataSourceName,
                           ";UID=",
                           logOnInfo->userId,
                           ";",
                           rest.c_str(),
                           "DATABASE=",
                           logOnInfo->databaseName,
                           kNameSeparator,
                           tableName.c_str()};
    size_t total = 0;
    for (const char* part : parts) {
        total += std::strlen(part);
    }
    if (total > maxLength) {
        return kResultMalformedArgument;
    }
    connectBuffer[0] = '\0';
    for (const char* part : parts) {
        AppendText(connectBuffer, part);
    }
    return kResultSuccess;
}

size_t ConnectBufferLength(int32_t bufferSize) noexcept {
    return bufferSize > 0 ? static_cast<size_t>(bufferSize) - 1 : kWorkingTextCapacity - 1;
}

bool AppendPasswordItem(WorkingText* connect, const char* password) noexcept {
    const char* text = password != nullptr ? password : "";
    const bool braced = std::strchr(text, ';') != nullptr || text[0] == '{';
    if (braced && std::strchr(text, ';') != nullptr && std::strchr(text, '}') != nullptr) {
        return false;
    }
    const size_t needed = 5 + std::strlen(text) + (braced ? 2 : 0);
    if (needed > WorkingText::kMaxLength - connect->size()) {
        return false;
    }
    return connect->Append(";PWD=") && connect->Append(braced ? "{" : "") &&
           connect->Append(text) && connect->Append(braced ? "}" : "");
}
