// lstrcmpA and lstrcmpiA: a multi-level collation for 1252, bytes for the double-byte code
// pages.
#include <cstdint>

#include "codepage_table.h"
#include "qvxwin/codepage.h"

namespace {

// ---- 1252

// Accent marks, in the order in which they sort after the plain letter.
enum Accent : uint8_t {
    kPlain,
    kAcute,
    kGrave,
    kCircumflex,
    kDiaeresis,
    kTilde,
    kRing,
    kCedilla,
    kStroke,
    kCaron,
    kHook,
    kOrdinal,
    kSuperscript,
};

// What a byte of 1252 is made of for sorting: up to two base characters (a ligature or sharp
// s expands to two letters), an accent and its case.
struct Collation {
    char base = 0;   // 'a'-'z', '0'-'9', or 0 for a symbol or a letter of its own
    char base2 = 0;  // the second letter of an expansion
    uint8_t accent = kPlain;
    bool upper = false;
    uint8_t own = 0;  // 1 thorn, 2 micro sign: letters sorted after z
};

struct Decomposition {
    BYTE byte;
    Collation c;
};

// The letters and digits of the upper half of 1252; everything else there is a symbol.
constexpr Decomposition kUpperHalf[] = {
    {0x83, {'f', 0, kHook, false, 0}},        {0x8A, {'s', 0, kCaron, true, 0}},
    {0x8C, {'o', 'e', kPlain, true, 0}},      {0x8E, {'z', 0, kCaron, true, 0}},
    {0x9A, {'s', 0, kCaron, false, 0}},       {0x9C, {'o', 'e', kPlain, false, 0}},
    {0x9E, {'z', 0, kCaron, false, 0}},       {0x9F, {'y', 0, kDiaeresis, true, 0}},
    {0xAA, {'a', 0, kOrdinal, false, 0}},     {0xB2, {'2', 0, kSuperscript, false, 0}},
    {0xB3, {'3', 0, kSuperscript, false, 0}}, {0xB5, {0, 0, kPlain, false, 2}},
    {0xB9, {'1', 0, kSuperscript, false, 0}}, {0xBA, {'o', 0, kOrdinal, false, 0}},
    {0xC0, {'a', 0, kGrave, true, 0}},        {0xC1, {'a', 0, kAcute, true, 0}},
    {0xC2, {'a', 0, kCircumflex, true, 0}},   {0xC3, {'a', 0, kTilde, true, 0}},
    {0xC4, {'a', 0, kDiaeresis, true, 0}},    {0xC5, {'a', 0, kRing, true, 0}},
    {0xC6, {'a', 'e', kPlain, true, 0}},      {0xC7, {'c', 0, kCedilla, true, 0}},
    {0xC8, {'e', 0, kGrave, true, 0}},        {0xC9, {'e', 0, kAcute, true, 0}},
    {0xCA, {'e', 0, kCircumflex, true, 0}},   {0xCB, {'e', 0, kDiaeresis, true, 0}},
    {0xCC, {'i', 0, kGrave, true, 0}},        {0xCD, {'i', 0, kAcute, true, 0}},
    {0xCE, {'i', 0, kCircumflex, true, 0}},   {0xCF, {'i', 0, kDiaeresis, true, 0}},
    {0xD0, {'d', 0, kStroke, true, 0}},       {0xD1, {'n', 0, kTilde, true, 0}},
    {0xD2, {'o', 0, kGrave, true, 0}},        {0xD3, {'o', 0, kAcute, true, 0}},
    {0xD4, {'o', 0, kCircumflex, true, 0}},   {0xD5, {'o', 0, kTilde, true, 0}},
    {0xD6, {'o', 0, kDiaeresis, true, 0}},    {0xD8, {'o', 0, kStroke, true, 0}},
    {0xD9, {'u', 0, kGrave, true, 0}},        {0xDA, {'u', 0, kAcute, true, 0}},
    {0xDB, {'u', 0, kCircumflex, true, 0}},   {0xDC, {'u', 0, kDiaeresis, true, 0}},
    {0xDD, {'y', 0, kAcute, true, 0}},        {0xDE, {0, 0, kPlain, true, 1}},
    {0xDF, {'s', 's', kPlain, false, 0}},
};

// A byte's sort weights: one or two elements of (primary, accent, case).
struct Weights {
    uint16_t primary[2] = {0, 0};
    uint8_t accent[2] = {0, 0};
    uint8_t upper[2] = {0, 0};
    uint8_t count = 0;  // 0: ignored by the first three levels
};

uint16_t LetterWeight(char base) {
    return static_cast<uint16_t>(0x400 + (base - 'a'));
}

class Table1252 {
  public:
    Table1252() {
        for (unsigned b = 0; b < 256; ++b) {
            Collation c;
            if (b >= 'a' && b <= 'z') {
                c.base = static_cast<char>(b);
            } else if (b >= 'A' && b <= 'Z') {
                c.base = static_cast<char>(b - 'A' + 'a');
                c.upper = true;
            } else if (b >= '0' && b <= '9') {
                c.base = static_cast<char>(b);
            } else if (b >= 0xE0) {
                // Small letters of the upper half mirror the capitals 0x20 below them.
                c = Find(b - 0x20);
                c.upper = false;
                if (b == 0xF7) {
                    c = Collation{};
                } else if (b == 0xFF) {
                    c = Collation{'y', 0, kDiaeresis, false, 0};
                }
            } else if (b >= 0x80) {
                c = Find(b);
            }
            weights_[b] = Make(static_cast<BYTE>(b), c);
        }
    }

    const Weights& operator[](BYTE b) const { return weights_[b]; }

  private:
    static Collation Find(unsigned b) {
        for (const Decomposition& d : kUpperHalf) {
            if (d.byte == b) {
                return d.c;
            }
        }
        return Collation{};
    }

    static Weights Make(BYTE b, const Collation& c) {
        Weights w;
        // Hyphens and apostrophes do not separate words: "co-op" sorts with "coop".
        if (b == '-' || b == '\'' || b == 0xAD) {
            return w;
        }
        w.count = 1;
        w.upper[0] = w.upper[1] = c.upper ? 1 : 0;
        w.accent[0] = c.accent;
        if (c.own != 0) {
            w.primary[0] = static_cast<uint16_t>(LetterWeight('z') + c.own);
        } else if (c.base >= '0' && c.base <= '9') {
            w.primary[0] = static_cast<uint16_t>(0x300 + (c.base - '0'));
        } else if (c.base != 0) {
            w.primary[0] = LetterWeight(c.base);
            if (c.base2 != 0) {
                w.primary[1] = LetterWeight(c.base2);
                w.count = 2;
            }
        } else {
            w.primary[0] = static_cast<uint16_t>(0x100 + b);  // symbols in byte order
        }
        return w;
    }

    Weights weights_[256];
};

const Table1252& Weights1252() {
    static const Table1252 table;
    return table;
}

enum Level { kPrimary, kAccents, kCase };

// The sort elements of one string at one level, one at a time.
class ElementReader {
  public:
    ElementReader(const Table1252& t, const BYTE* s, Level level) : t_(t), s_(s), level_(level) {}

    // The next element, or -1 at the end of the string.
    int Next() {
        for (;;) {
            if (part_ == 0) {
                if (*s_ == 0) {
                    return -1;
                }
                current_ = &t_[*s_++];
                if (current_->count == 0) {
                    continue;
                }
            }
            const uint8_t i = part_;
            part_ = static_cast<uint8_t>(part_ + 1 == current_->count ? 0 : part_ + 1);
            switch (level_) {
                case kPrimary:
                    return current_->primary[i];
                case kAccents:
                    return current_->accent[i];
                case kCase:
                    return current_->upper[i];
            }
        }
    }

  private:
    const Table1252& t_;
    const BYTE* s_;
    Level level_;
    const Weights* current_ = nullptr;
    uint8_t part_ = 0;
};

int Sign(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

int CompareLevel(const Table1252& t, const BYTE* a, const BYTE* b, Level level) {
    ElementReader ra(t, a, level);
    ElementReader rb(t, b, level);
    for (;;) {
        const int ea = ra.Next();
        const int eb = rb.Next();
        if (ea != eb) {
            return Sign(ea - eb);
        }
        if (ea < 0) {
            return 0;
        }
    }
}

// Strings equal on every level but for hyphens and apostrophes: the one whose first such
// mark comes earlier, or that has more of them, sorts after.
int CompareIgnored(const Table1252& t, const BYTE* a, const BYTE* b) {
    size_t i = 0;
    size_t j = 0;
    for (;;) {
        while (a[i] != 0 && t[a[i]].count != 0) {
            ++i;
        }
        while (b[j] != 0 && t[b[j]].count != 0) {
            ++j;
        }
        if (a[i] == 0 || b[j] == 0) {
            return a[i] == 0 && b[j] == 0 ? 0 : (a[i] == 0 ? -1 : 1);
        }
        if (i != j) {
            return i < j ? 1 : -1;
        }
        if (a[i] != b[j]) {
            return a[i] < b[j] ? -1 : 1;
        }
        ++i;
        ++j;
    }
}

int Compare1252(const BYTE* a, const BYTE* b, bool ignoreCase) {
    const Table1252& t = Weights1252();
    for (Level level : {kPrimary, kAccents, kCase}) {
        if (level == kCase && ignoreCase) {
            continue;
        }
        if (int r = CompareLevel(t, a, b, level); r != 0) {
            return r;
        }
    }
    return CompareIgnored(t, a, b);
}

// ---- double-byte code pages

// The next byte to compare: a trail byte as it is, any other byte folded when asked.
class ByteReader {
  public:
    ByteReader(const qvx::codepage::CodePageTable& t, const BYTE* s, bool fold)
        : t_(t), s_(s), fold_(fold) {}

    int Next() {
        const BYTE b = *s_;
        if (b == 0) {
            return -1;
        }
        ++s_;
        if (inTrail_) {
            inTrail_ = false;
            return b;
        }
        if (t_.IsLead(b) && *s_ != 0) {
            inTrail_ = true;
            return b;
        }
        return fold_ && b >= 'A' && b <= 'Z' ? b + 0x20 : b;
    }

  private:
    const qvx::codepage::CodePageTable& t_;
    const BYTE* s_;
    bool fold_;
    bool inTrail_ = false;
};

int CompareBytes(const BYTE* a, const BYTE* b, bool ignoreCase) {
    const qvx::codepage::CodePageTable& t = qvx::codepage::AnsiTable();
    ByteReader ra(t, a, ignoreCase);
    ByteReader rb(t, b, ignoreCase);
    for (;;) {
        const int ea = ra.Next();
        const int eb = rb.Next();
        if (ea != eb) {
            return ea < eb ? -1 : 1;
        }
        if (ea < 0) {
            return 0;
        }
    }
}

int CompareAnsi(LPCSTR s1, LPCSTR s2, bool ignoreCase) {
    const BYTE* a = reinterpret_cast<const BYTE*>(s1 == nullptr ? "" : s1);
    const BYTE* b = reinterpret_cast<const BYTE*>(s2 == nullptr ? "" : s2);
    if (qvx::codepage::AnsiTable().doubleByte) {
        return CompareBytes(a, b, ignoreCase);
    }
    return Compare1252(a, b, ignoreCase);
}

}  // namespace

QVXWIN_EXTERN_C QVXWIN_API int WINAPI lstrcmpA(LPCSTR lpString1, LPCSTR lpString2) {
    return CompareAnsi(lpString1, lpString2, false);
}

QVXWIN_EXTERN_C QVXWIN_API int WINAPI lstrcmpiA(LPCSTR lpString1, LPCSTR lpString2) {
    return CompareAnsi(lpString1, lpString2, true);
}
