#include "backend/unicode.h"

#include <cstdint>
#include <type_traits>

#include "qvxwin/kernel.h"

namespace qvx::dao {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf16(char32_t c, std::u16string* out) {
    if (c < 0x10000) {
        out->push_back(static_cast<char16_t>(c));
        return;
    }
    c -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
}

void AppendUtf8(char32_t c, std::string* out) {
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (c >> 6)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (c >> 12)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (c >> 18)));
        out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

// The length of the ASCII run `text` starts with: most text is ASCII, and a run converts
// without a character's checks or an append each.
namespace {
template <typename Char>
size_t AsciiRun(const Char* text, size_t size) {
    size_t i = 0;
    while (i < size && static_cast<uint32_t>(static_cast<std::make_unsigned_t<Char>>(text[i])) < 0x80) ++i;
    return i;
}
}  // namespace

std::u16string Utf16FromUtf8(std::string_view text) {
    const size_t ascii = AsciiRun(text.data(), text.size());
    std::u16string out(ascii, u'\0');
    for (size_t k = 0; k < ascii; ++k) out[k] = static_cast<char16_t>(text[k]);
    if (ascii == text.size()) {
        return out;
    }
    out.reserve(text.size());
    size_t i = ascii;
    while (i < text.size()) {
        const auto lead = static_cast<uint8_t>(text[i]);
        int length = 0;
        char32_t c = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, c = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, c = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, c = lead & 0x07, minimum = 0x10000;
        } else {
            AppendUtf16(kReplacement, &out);
            ++i;
            continue;
        }
        int taken = 1;
        while (taken < length && i + taken < text.size() &&
               (static_cast<uint8_t>(text[i + taken]) & 0xC0) == 0x80) {
            c = (c << 6) | (static_cast<uint8_t>(text[i + taken]) & 0x3F);
            ++taken;
        }
        if (taken < length || c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            c = kReplacement;
        }
        AppendUtf16(c, &out);
        i += taken;
    }
    return out;
}

std::string Utf8FromUtf16(std::u16string_view text) {
    const size_t ascii = AsciiRun(text.data(), text.size());
    std::string out(ascii, '\0');
    for (size_t k = 0; k < ascii; ++k) out[k] = static_cast<char>(text[k]);
    if (ascii == text.size()) {
        return out;
    }
    out.reserve(text.size());
    for (size_t i = ascii; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        AppendUtf8(c, &out);
    }
    return out;
}

}  // namespace qvx::dao
