#include "ansi_text.h"

#include <cstring>

#include "qvxwin/codepage.h"

namespace qvx::user {

std::u16string ToWide(UINT codePage, const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    int n = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
    if (n <= 0) {
        return {};
    }
    std::u16string wide(static_cast<size_t>(n), u'\0');
    n = MultiByteToWideChar(codePage, 0, text.data(), size,
                            reinterpret_cast<WCHAR*>(wide.data()), n);
    wide.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return wide;
}

std::string FromWide(UINT codePage, const std::u16string& text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    // WCHAR is char16_t here and wchar_t on Windows, the same UTF-16 units.
    const auto* units = reinterpret_cast<const WCHAR*>(text.data());
    int n = WideCharToMultiByte(codePage, 0, units, size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) {
        return {};
    }
    std::string bytes(static_cast<size_t>(n), '\0');
    n = WideCharToMultiByte(codePage, 0, units, size, bytes.data(), n, nullptr, nullptr);
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return bytes;
}

std::string WideToAnsi(const char16_t* text, size_t length) {
    return FromWide(CP_ACP, std::u16string(text, length));
}

std::u16string AnsiToWide(const char* text) {
    return text == nullptr ? std::u16string() : ToWide(CP_ACP, std::string(text));
}

std::u16string AnsiToWide(const std::string& text) {
    return ToWide(CP_ACP, text);
}

int CopyAnsiTruncated(const std::string& text, LPSTR buffer, int bufferMax) noexcept {
    if (buffer == nullptr || bufferMax < 1) {
        return 0;
    }
    const size_t room = static_cast<size_t>(bufferMax) - 1;
    size_t end = 0;
    while (end < text.size()) {
        size_t step =
            (IsDBCSLeadByte(static_cast<BYTE>(text[end])) && end + 1 < text.size()) ? 2 : 1;
        if (end + step > room) {
            break;
        }
        end += step;
    }
    std::memcpy(buffer, text.data(), end);
    buffer[end] = '\0';
    return static_cast<int>(end);
}

}  // namespace qvx::user
