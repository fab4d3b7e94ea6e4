#include "engine/ansi_text.h"

#include <climits>

#include "backend/unicode.h"
#include "qvxwin/codepage.h"

namespace qvx::dao {

std::string AnsiFromUtf16(std::u16string_view text) {
    if (text.empty() || text.size() > INT_MAX / 4) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int needed = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(text.data()),
                                           length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) {
        return {};
    }
    std::string out(static_cast<size_t>(needed), '\0');
    const int written = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(text.data()),
                                            length, out.data(), needed, nullptr, nullptr);
    out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return out;
}

std::u16string Utf16FromAnsi(std::string_view text) {
    if (text.empty() || text.size() > INT_MAX / 2) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int needed = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
    if (needed <= 0) {
        return {};
    }
    std::u16string out(static_cast<size_t>(needed), u'\0');
    const int written = MultiByteToWideChar(CP_ACP, 0, text.data(), length,
                                            reinterpret_cast<LPWSTR>(out.data()), needed);
    out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return out;
}

std::string AnsiFromUtf8(std::string_view text) {
    return AnsiFromUtf16(Utf16FromUtf8(text));
}

std::string_view BstrBytes(BSTR text) {
    if (text == nullptr) {
        return {};
    }
    return std::string_view(reinterpret_cast<const char*>(text), SysStringByteLen(text));
}

BSTR NewBstr(std::string_view bytes) {
    return SysAllocStringByteLen(bytes.data(), static_cast<UINT>(bytes.size()));
}

bool SameName(std::string_view a, std::string_view b) {
    // lstrcmpiA stops at a NUL; names with one inside compare by their bytes.
    if (a.find('\0') != std::string_view::npos || b.find('\0') != std::string_view::npos) {
        return a == b;
    }
    return lstrcmpiA(std::string(a).c_str(), std::string(b).c_str()) == 0;
}

}  // namespace qvx::dao
