#include "utf8_text.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "qvxwin/codepage.h"

namespace qvx::host {

namespace {

bool IsAscii(std::string_view text) {
    for (const char c : text) {
        // Where char is signed, a byte such as 0xE9 is negative and would pass for ASCII without
        // the cast.
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

// The code point at `text[*at]`, moving `*at` past it; well-formed input assumed (ours).
uint32_t NextCodePoint(std::string_view text, size_t* at) {
    const auto lead = static_cast<unsigned char>(text[*at]);
    size_t length = 1;
    uint32_t value = lead;
    // The lead byte gives the length and the top bits, and each following byte adds six more. For
    // E6 97 A5 the value goes from 0x6 to 0x197 to 0x65E5.
    if (lead >= 0xF0) {
        length = 4;
        value = lead & 0x07u;
    } else if (lead >= 0xE0) {
        length = 3;
        value = lead & 0x0Fu;
    } else if (lead >= 0xC0) {
        length = 2;
        value = lead & 0x1Fu;
    }
    size_t i = 1;
    // Stops at the end of the text if the sequence is cut short. `i` is then the number of bytes
    // used, at least 1, so a caller's loop moves forward.
    for (; i < length && *at + i < text.size(); ++i) {
        value = (value << 6) | (static_cast<unsigned char>(text[*at + i]) & 0x3Fu);
    }
    *at += i;
    return value;
}

// Halfwidth forms from U+FF61 on lie outside these ranges and count as one column.
bool IsWide(uint32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Also covers zero-width characters such as U+200B. U+0E32 and U+0E33 are left out of the Thai
// range because they take a column of their own.
bool IsCombining(uint32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x0483 && c <= 0x0489) ||
           (c >= 0x0591 && c <= 0x05BD) || (c >= 0x0E31 && c <= 0x0E3A && c != 0x0E32 &&
                                            c != 0x0E33) ||
           (c >= 0x0E47 && c <= 0x0E4E) || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0xFE20 && c <= 0xFE2F);
}

}  // namespace

// The UTF-8 of each byte of a single-byte ANSI code page, made once: text that is not ASCII
// is then written a byte at a time, without the two conversions through UTF-16.
class SingleByteUtf8 {
  public:
    static const SingleByteUtf8& Instance() {
        static const SingleByteUtf8 table;
        return table;
    }
    bool usable() const { return usable_; }
    // Into room for the longest form, then cut: appending a byte's UTF-8 at a time cost more
    // than the rest of a text's way to the output.
    void Append(std::string* out, std::string_view ansi) const {
        const size_t start = out->size();
        out->resize(start + ansi.size() * sizeof(Entry::bytes));
        char* p = out->data() + start;
        for (const char c : ansi) {
            const Entry& entry = entries_[static_cast<uint8_t>(c)];
            std::memcpy(p, entry.bytes, sizeof entry.bytes);
            p += entry.length;
        }
        out->resize(static_cast<size_t>(p - out->data()));
    }

  private:
    struct Entry {
        char bytes[4];
        uint8_t length;
    };
    SingleByteUtf8() {
        CPINFO info{};
        if (GetCPInfo(CP_ACP, &info) == FALSE || info.MaxCharSize != 1) {
            return;
        }
        for (int byte = 0; byte < 256; ++byte) {
            const char c = static_cast<char>(byte);
            WCHAR unit = 0;
            // A byte that is no character converts as the slow path does: to U+FFFD.
            if (MultiByteToWideChar(CP_ACP, 0, &c, 1, &unit, 1) != 1) {
                unit = 0xFFFD;
            }
            const int length = WideCharToMultiByte(CP_UTF8, 0, &unit, 1, entries_[byte].bytes,
                                                   sizeof entries_[byte].bytes, nullptr, nullptr);
            if (length <= 0) {
                return;
            }
            entries_[byte].length = static_cast<uint8_t>(length);
        }
        usable_ = true;
    }
    Entry entries_[256] = {};
    bool usable_ = false;
};

void AppendUtf8FromAnsi(std::string* out, std::string_view ansi) {
    // Most text of most files is ASCII, which every code page here keeps as it is.
    if (IsAscii(ansi)) {
        out->append(ansi);
        return;
    }
    if (const SingleByteUtf8& table = SingleByteUtf8::Instance(); table.usable()) {
        table.Append(out, ansi);
        return;
    }
    const int size = static_cast<int>(ansi.size());
    const int units = MultiByteToWideChar(CP_ACP, 0, ansi.data(), size, nullptr, 0);
    if (units <= 0) {
        return;
    }
    std::u16string wide(static_cast<size_t>(units), u'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), size, reinterpret_cast<LPWSTR>(wide.data()),
                        units);
    const auto* source = reinterpret_cast<LPCWSTR>(wide.data());
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, source, units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) {
        return;
    }
    const size_t start = out->size();
    out->resize(start + static_cast<size_t>(bytes));
    WideCharToMultiByte(CP_UTF8, 0, source, units, out->data() + start, bytes, nullptr, nullptr);
}

std::string Utf8FromAnsi(std::string_view ansi) {
    std::string out;
    AppendUtf8FromAnsi(&out, ansi);
    return out;
}

namespace {

// The UTF-8 of every unit below U+0800 (one or two bytes), made once: text that mixes ASCII
// with Greek, Cyrillic, Hebrew or Arabic letters then costs no branch on each unit's length.
class TwoByteUtf8 {
  public:
    struct Entry {
        char bytes[2];
        uint8_t length;
    };
    static const TwoByteUtf8& Instance() {
        static const TwoByteUtf8 table;
        return table;
    }
    const Entry& operator[](uint32_t unit) const { return entries_[unit]; }
    static constexpr uint32_t kEnd = 0x800;

  private:
    TwoByteUtf8() {
        for (uint32_t c = 0; c < kEnd; ++c) {
            Entry& entry = entries_[c];
            if (c < 0x80) {
                entry.bytes[0] = static_cast<char>(c);
                entry.length = 1;
            } else {
                entry.bytes[0] = static_cast<char>(0xC0 | (c >> 6));
                entry.bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
                entry.length = 2;
            }
        }
    }
    Entry entries_[kEnd] = {};
};

}  // namespace

void AssignUtf8FromUtf16(std::string* out, const WCHAR* text, size_t units) {
    out->clear();
    if (text == nullptr || units > SIZE_MAX / 3) {
        return;
    }
    // Encoded here, a unit at a time, into room for the longest form (three bytes a unit; a
    // pair's four bytes are two units' six; a unit below U+0800 writes two bytes and keeps
    // one or both): this runs for every text taken back.
    out->resize(units * 3);
    const TwoByteUtf8& table = TwoByteUtf8::Instance();
    char* p = out->data();
    size_t i = 0;
    while (i < units) {
        uint32_t c = text[i++];
        if (c < TwoByteUtf8::kEnd) {
            const TwoByteUtf8::Entry& entry = table[c];
            std::memcpy(p, entry.bytes, sizeof entry.bytes);
            p += entry.length;
            continue;
        }
        if (c >= 0xD800 && c < 0xE000) {
            if (c < 0xDC00 && i < units && text[i] >= 0xDC00 && text[i] < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(text[i++]) - 0xDC00);
                p[0] = static_cast<char>(0xF0 | (c >> 18));
                p[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                p[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                p[3] = static_cast<char>(0x80 | (c & 0x3F));
                p += 4;
                continue;
            }
            c = 0xFFFD;  // an unpaired surrogate
        }
        p[0] = static_cast<char>(0xE0 | (c >> 12));
        p[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        p[2] = static_cast<char>(0x80 | (c & 0x3F));
        p += 3;
    }
    out->resize(static_cast<size_t>(p - out->data()));
}

std::string Utf8FromUtf16(const WCHAR* text, size_t units) {
    std::string out;
    AssignUtf8FromUtf16(&out, text, units);
    return out;
}

std::optional<std::string> AnsiFromUtf8(std::string_view utf8) {
    if (utf8.empty()) {
        return std::string();
    }
    if (IsAscii(utf8)) {
        return std::string(utf8);
    }
    const int size = static_cast<int>(utf8.size());
    const int units =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (units <= 0) {
        return std::nullopt;
    }
    std::u16string wide(static_cast<size_t>(units), u'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size,
                        reinterpret_cast<LPWSTR>(wide.data()), units);
    const auto* source = reinterpret_cast<LPCWSTR>(wide.data());
    BOOL lost = FALSE;
    // No look-alike for a character the code page cannot hold: it must count as lost.
    const int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, source, units, nullptr, 0,
                                          nullptr, &lost);
    if (bytes <= 0 || lost) {
        return std::nullopt;
    }
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, source, units, out.data(), bytes, nullptr,
                        &lost);
    if (lost) {
        return std::nullopt;
    }
    return out;
}

namespace {

// Bytes outside A to Z are compared exactly, so accented letters that differ in case don't match.
bool SameNameIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<char>(y - 'A' + 'a');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The exact pass must finish before the looser one starts. Among "Orders" and "orders", the wanted
// name "orders" gives 1, though a single loose pass would stop at 0; "ORDERS" gives 0.
std::optional<size_t> FindName(const std::vector<std::string>& names, std::string_view wanted) {
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == wanted) {
            return i;
        }
    }
    for (size_t i = 0; i < names.size(); ++i) {
        if (SameNameIgnoringAsciiCase(names[i], wanted)) {
            return i;
        }
    }
    return std::nullopt;
}

size_t DisplayWidth(std::string_view utf8) {
    size_t width = 0;
    size_t at = 0;
    while (at < utf8.size()) {
        // NextCodePoint moves `at`, so the loop has no step of its own. For "e" followed by U+0301
        // the width is 1 + 0 = 1.
        const uint32_t c = NextCodePoint(utf8, &at);
        if (IsCombining(c)) {
            continue;
        }
        width += IsWide(c) ? 2 : 1;
    }
    return width;
}

}  // namespace qvx::host
