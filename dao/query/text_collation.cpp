#include "query/text_collation.h"

#include <cstring>
#include <string>
#include <vector>

#include "jet/index_key.h"

namespace qvx::dao::query {
namespace {

// Jet 4's "General" codes for every file: the Jet 3 table we hold lacks the accented letters
// and the later version's only the letters and digits, and both orders put Latin-1 text as
// this one does.
constexpr jet::TextOrder kOrder = jet::TextOrder::kJet4General;

// UTF-8 as UTF-16; a byte that does not start a well-formed sequence stands for itself.
void Utf16Of(std::string_view s, std::u16string* out) {
    out->clear();
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        const size_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        bool wellFormed = extra > 0;
        for (size_t k = 1; wellFormed && k <= extra; ++k) {
            wellFormed = i + k < n && (p[i + k] & 0xC0) == 0x80;
        }
        if (!wellFormed) {
            out->push_back(c);
            ++i;
            continue;
        }
        char32_t point = c & (0x3F >> extra);
        for (size_t k = 1; k <= extra; ++k) {
            point = (point << 6) | (p[i + k] & 0x3F);
        }
        i += extra + 1;
        if (point >= 0x10000 && point <= 0x10FFFF) {
            point -= 0x10000;
            out->push_back(static_cast<char16_t>(0xD800 + (point >> 10)));
            out->push_back(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
        } else {
            out->push_back(static_cast<char16_t>(point));
        }
    }
}

// The sort key of `s`, in buffers kept per thread: sorting compares texts millions of times.
const std::vector<uint8_t>& KeyOf(std::string_view s, std::u16string* text,
                                  std::vector<uint8_t>* key) {
    Utf16Of(s, text);
    key->clear();
    jet::AppendTextSortKey(kOrder, *text, key);
    return *key;
}

int Collate(void*, int na, const void* a, int nb, const void* b) {
    return CompareJetText(std::string_view(static_cast<const char*>(a), static_cast<size_t>(na)),
                          std::string_view(static_cast<const char*>(b), static_cast<size_t>(nb)));
}

}  // namespace

int CompareJetText(std::string_view a, std::string_view b) {
    thread_local std::u16string textA;
    thread_local std::u16string textB;
    thread_local std::vector<uint8_t> keyA;
    thread_local std::vector<uint8_t> keyB;
    const std::vector<uint8_t>& x = KeyOf(a, &textA, &keyA);
    const std::vector<uint8_t>& y = KeyOf(b, &textB, &keyB);
    const size_t n = x.size() < y.size() ? x.size() : y.size();
    const int c = std::memcmp(x.data(), y.data(), n);
    if (c != 0) {
        return c < 0 ? -1 : 1;
    }
    return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
}

int RegisterJetCollation(sqlite3* db) {
    return sqlite3_create_collation(db, "JET", SQLITE_UTF8, nullptr, Collate);
}

}  // namespace qvx::dao::query
