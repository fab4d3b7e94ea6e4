// Test helpers of the Access backend's tests: text in the process ANSI code page as the engine
// hands it out, and the bytes of BSTRs and byte arrays.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "qvxwin/codepage.h"
#include "qvxwin/oleauto.h"

namespace qvx::access_test {

// UTF-16 text as the engine gives it: ANSI bytes, "?" for what the code page lacks.
inline std::string AnsiText(const std::u16string& text) {
    if (text.empty()) {
        return {};
    }
    const auto* wide = reinterpret_cast<LPCWSTR>(text.data());
    const int size = static_cast<int>(text.size());
    const int length = WideCharToMultiByte(CP_ACP, 0, wide, size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(length > 0 ? length : 0), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide, size, out.data(), length, nullptr, nullptr);
    return out;
}

inline std::u16string Utf16FromAnsi(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
    std::u16string out(static_cast<size_t>(length > 0 ? length : 0), u'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), size, reinterpret_cast<LPWSTR>(out.data()), length);
    return out;
}

inline std::string BstrText(BSTR text) {
    return std::string(reinterpret_cast<const char*>(text), SysStringByteLen(text));
}

// The bytes of a one-dimensional VT_UI1 array.
inline std::vector<uint8_t> ArrayBytes(SAFEARRAY* array) {
    LONG lower = 0;
    LONG upper = -1;
    if (array == nullptr || FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(array, 1, &upper))) {
        return {};
    }
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) {
        return {};
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::vector<uint8_t> out(bytes, bytes + (upper - lower + 1));
    SafeArrayUnaccessData(array);
    return out;
}

// The order TableDefs come in: by name, without regard to ASCII case.
inline bool NameBefore(const std::string& a, const std::string& b) {
    auto fold = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [&](unsigned char x, unsigned char y) { return fold(x) < fold(y); });
}

}  // namespace qvx::access_test
