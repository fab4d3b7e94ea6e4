#include "query/text_collation.h"

#include <cstring>
#include <string>
#include <vector>

#include "jet/format/format.h"
#include "jet/index_key.h"

namespace qvx::dao::query {
namespace {

// Jet 4's "General" codes for every file: the Jet 3 table we hold lacks the accented letters
// and the later version's only the letters and digits, and both orders put Latin-1 text as
// this one does.
constexpr jet::TextOrder kOrder = jet::TextOrder::kJet4General;

// The next code point of UTF-8 text. A byte that starts no well-formed sequence (a surrogate's
// or one past U+10FFFF among them) stands for itself, so that texts that differ stay apart.
char32_t NextPoint(const unsigned char* s, size_t n, size_t* at) {
    const unsigned char c = s[*at];
    const size_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra > 0 && *at + extra < n) {
        char32_t point = c & (0x3F >> extra);
        bool wellFormed = true;
        for (size_t k = 1; wellFormed && k <= extra; ++k) {
            wellFormed = (s[*at + k] & 0xC0) == 0x80;
            point = (point << 6) | (s[*at + k] & 0x3F);
        }
        if (wellFormed && point <= 0x10FFFF && (point < 0xD800 || point > 0xDFFF)) {
            *at += extra + 1;
            return point;
        }
    }
    ++*at;
    return c;
}

void Utf16Of(std::string_view text, std::u16string* out) {
    out->clear();
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t at = 0; at < text.size();) {
        char32_t point = NextPoint(s, text.size(), &at);
        if (point < 0x10000) {
            out->push_back(static_cast<char16_t>(point));
            continue;
        }
        point -= 0x10000;
        out->push_back(static_cast<char16_t>(0xD800 + (point >> 10)));
        out->push_back(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
    }
}

// The primary codes of a text one by one, read as they are needed: most texts a sort compares
// differ within their first characters.
class PrimaryCodes {
  public:
    PrimaryCodes(std::string_view text, size_t from)
        : text_(reinterpret_cast<const unsigned char*>(text.data())),
          size_(text.size()),
          at_(from) {}

    // The next code; false at the end of the text.
    bool Next(uint8_t* code) {
        while (next_ == count_) {
            if (at_ == size_) {
                return false;
            }
            const char32_t point = NextPoint(text_, size_, &at_);
            if (point < 256) {
                count_ = table_.count[point];
                std::memcpy(codes_, table_.codes[point], sizeof codes_);
            } else {
                count_ = jet::PrimaryTextCodes(kOrder, point, codes_);
            }
            next_ = 0;
        }
        *code = codes_[next_++];
        return true;
    }

  private:
    const jet::PrimaryTextCodeTable& table_ = jet::PrimaryTextCodesOf(kOrder);
    const unsigned char* text_;
    size_t size_;
    size_t at_;
    uint8_t codes_[jet::kMaxPrimaryTextCodes] = {};
    size_t count_ = 0;
    size_t next_ = 0;
};

// Compares the whole keys, in buffers kept per thread.
int CompareKeys(std::string_view a, std::string_view b) {
    thread_local std::u16string text;
    thread_local std::vector<uint8_t> keyA;
    thread_local std::vector<uint8_t> keyB;
    keyA.clear();
    keyB.clear();
    Utf16Of(a, &text);
    jet::AppendTextSortKey(kOrder, text, &keyA);
    Utf16Of(b, &text);
    jet::AppendTextSortKey(kOrder, text, &keyB);
    const size_t n = keyA.size() < keyB.size() ? keyA.size() : keyB.size();
    const int c = std::memcmp(keyA.data(), keyB.data(), n);
    if (c != 0) {
        return c < 0 ? -1 : 1;
    }
    return keyA.size() < keyB.size() ? -1 : (keyA.size() > keyB.size() ? 1 : 0);
}

int Collate(void*, int na, const void* a, int nb, const void* b) {
    return CompareJetText(std::string_view(static_cast<const char*>(a), static_cast<size_t>(na)),
                          std::string_view(static_cast<const char*>(b), static_cast<size_t>(nb)));
}

}  // namespace

int CompareJetText(std::string_view a, std::string_view b) {
    if (a == b) {
        return 0;
    }
    // The keys start with the primary codes then the end mark: where those differ they decide,
    // and the accent codes and marks after them are needed only for texts equal so far. Each
    // character's codes are its own, so the characters both texts start with tell nothing:
    // the codes are read from the first character that differs.
    const size_t shorter = a.size() < b.size() ? a.size() : b.size();
    size_t from = 0;
    while (from < shorter && a[from] == b[from]) {
        ++from;
    }
    // Back to the start of that character: a byte that continues a sequence starts none.
    auto continues = [](std::string_view s, size_t i) {
        return i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
    };
    while (from > 0 && (continues(a, from) || continues(b, from))) {
        --from;
    }
    PrimaryCodes x(a, from);
    PrimaryCodes y(b, from);
    for (;;) {
        uint8_t p = jet::format::kKeyTextEnd;
        uint8_t q = jet::format::kKeyTextEnd;
        const bool moreA = x.Next(&p);
        const bool moreB = y.Next(&q);
        if (p != q) {
            return p < q ? -1 : 1;
        }
        if (!moreA || !moreB) {
            break;
        }
    }
    return CompareKeys(a, b);
}

int RegisterJetCollation(sqlite3* db) {
    return sqlite3_create_collation(db, "JET", SQLITE_UTF8, nullptr, Collate);
}

}  // namespace qvx::dao::query
