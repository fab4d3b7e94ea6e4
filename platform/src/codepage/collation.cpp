// lstrcmpA and lstrcmpiA: a multi-level collation for the single-byte code pages, bytes for
// the double-byte ones.
#include <cstdint>
#include <span>

#include "codepage_table.h"
#include "letter_case.h"
#include "qvxwin/codepage.h"

namespace {

using qvx::codepage::CodePageTable;

// ---- single-byte code pages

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
    kBreve,
    kOgonek,
    kDotAbove,
    kDoubleAcute,
    kMacron,
    kHorn,
    kDiaeresisAcute,
    kDotless,
    kFinalForm,
    kNativeDigit,
};

// A letter or digit that sorts as another one (or, for a ligature, two) with an accent.
// Capitals are found through their small letter, so only small letters are listed, and
// dotted I, whose small letter is the plain i.
struct Decomposition {
    char16_t ch;
    char16_t base;
    char16_t base2;
    uint8_t accent;
};

constexpr char16_t kDottedCapitalI = 0x0130;

// Ligatures, sharp s, letters with a stroke and the like: letters of their own in some
// languages but sorted with their base letter here, as the general sort orders do.
constexpr Decomposition kVariants[] = {
    {0x00DF, u's', u's', kPlain},    {0x00E6, u'a', u'e', kPlain},
    {0x0153, u'o', u'e', kPlain},    {0x00F0, u'd', 0, kStroke},
    {0x0111, u'd', 0, kStroke},      {0x00F8, u'o', 0, kStroke},
    {0x0142, u'l', 0, kStroke},      {0x0192, u'f', 0, kHook},
    {0x0131, u'i', 0, kDotless},     {0x00AA, u'a', 0, kOrdinal},
    {0x00BA, u'o', 0, kOrdinal},     {0x00B9, u'1', 0, kSuperscript},
    {0x00B2, u'2', 0, kSuperscript}, {0x00B3, u'3', 0, kSuperscript},
    {0x03C2, 0x03C3, 0, kFinalForm}, {0x05DA, 0x05DB, 0, kFinalForm},
    {0x05DD, 0x05DE, 0, kFinalForm}, {0x05DF, 0x05E0, 0, kFinalForm},
    {0x05E3, 0x05E4, 0, kFinalForm}, {0x05E5, 0x05E6, 0, kFinalForm}};

// Letters with accents, by their canonical decomposition.
constexpr Decomposition kAccentedLatin[] = {
    {0x00E0, u'a', 0, kGrave},       {0x00E1, u'a', 0, kAcute},
    {0x00E2, u'a', 0, kCircumflex},  {0x00E3, u'a', 0, kTilde},
    {0x00E4, u'a', 0, kDiaeresis},   {0x00E5, u'a', 0, kRing},
    {0x00E7, u'c', 0, kCedilla},     {0x00E8, u'e', 0, kGrave},
    {0x00E9, u'e', 0, kAcute},       {0x00EA, u'e', 0, kCircumflex},
    {0x00EB, u'e', 0, kDiaeresis},   {0x00EC, u'i', 0, kGrave},
    {0x00ED, u'i', 0, kAcute},       {0x00EE, u'i', 0, kCircumflex},
    {0x00EF, u'i', 0, kDiaeresis},   {0x00F1, u'n', 0, kTilde},
    {0x00F2, u'o', 0, kGrave},       {0x00F3, u'o', 0, kAcute},
    {0x00F4, u'o', 0, kCircumflex},  {0x00F5, u'o', 0, kTilde},
    {0x00F6, u'o', 0, kDiaeresis},   {0x00F9, u'u', 0, kGrave},
    {0x00FA, u'u', 0, kAcute},       {0x00FB, u'u', 0, kCircumflex},
    {0x00FC, u'u', 0, kDiaeresis},   {0x00FD, u'y', 0, kAcute},
    {0x00FF, u'y', 0, kDiaeresis},   {0x0101, u'a', 0, kMacron},
    {0x0103, u'a', 0, kBreve},       {0x0105, u'a', 0, kOgonek},
    {0x0107, u'c', 0, kAcute},       {0x010D, u'c', 0, kCaron},
    {0x010F, u'd', 0, kCaron},       {0x0113, u'e', 0, kMacron},
    {0x0117, u'e', 0, kDotAbove},    {0x0119, u'e', 0, kOgonek},
    {0x011B, u'e', 0, kCaron},       {0x011F, u'g', 0, kBreve},
    {0x0123, u'g', 0, kCedilla},     {0x012B, u'i', 0, kMacron},
    {0x012F, u'i', 0, kOgonek},      {0x0130, u'i', 0, kDotAbove},
    {0x0137, u'k', 0, kCedilla},     {0x013A, u'l', 0, kAcute},
    {0x013C, u'l', 0, kCedilla},     {0x013E, u'l', 0, kCaron},
    {0x0144, u'n', 0, kAcute},       {0x0146, u'n', 0, kCedilla},
    {0x0148, u'n', 0, kCaron},       {0x014D, u'o', 0, kMacron},
    {0x0151, u'o', 0, kDoubleAcute}, {0x0155, u'r', 0, kAcute},
    {0x0157, u'r', 0, kCedilla},     {0x0159, u'r', 0, kCaron},
    {0x015B, u's', 0, kAcute},       {0x015F, u's', 0, kCedilla},
    {0x0161, u's', 0, kCaron},       {0x0163, u't', 0, kCedilla},
    {0x0165, u't', 0, kCaron},       {0x016B, u'u', 0, kMacron},
    {0x016F, u'u', 0, kRing},        {0x0171, u'u', 0, kDoubleAcute},
    {0x0173, u'u', 0, kOgonek},      {0x017A, u'z', 0, kAcute},
    {0x017C, u'z', 0, kDotAbove},    {0x017E, u'z', 0, kCaron},
    {0x01A1, u'o', 0, kHorn},        {0x01B0, u'u', 0, kHorn}};

constexpr Decomposition kAccentedGreekCyrillic[] = {
    {0x0390, 0x03B9, 0, kDiaeresisAcute}, {0x03AC, 0x03B1, 0, kAcute},
    {0x03AD, 0x03B5, 0, kAcute},          {0x03AE, 0x03B7, 0, kAcute},
    {0x03AF, 0x03B9, 0, kAcute},          {0x03B0, 0x03C5, 0, kDiaeresisAcute},
    {0x03CA, 0x03B9, 0, kDiaeresis},      {0x03CB, 0x03C5, 0, kDiaeresis},
    {0x03CC, 0x03BF, 0, kAcute},          {0x03CD, 0x03C5, 0, kAcute},
    {0x03CE, 0x03C9, 0, kAcute},          {0x0451, 0x0435, 0, kDiaeresis},
    {0x0453, 0x0433, 0, kAcute},          {0x045C, 0x043A, 0, kAcute}};

// The Cyrillic letters of 1251 in alphabetical order; the short letters (short i, short u,
// yi) are letters of their own, io and the Macedonian gje and kje their base with an accent.
constexpr char16_t kCyrillic[] =
    u"\u0430\u0431\u0432\u0433\u0491\u0434\u0452\u0435\u0454\u0436\u0437\u0455\u0438"
    u"\u0456\u0457\u0439\u0458\u043A\u043B\u0459\u043C\u043D\u045A\u043E\u043F\u0440"
    u"\u0441\u0442\u045B\u0443\u045E\u0444\u0445\u0446\u0447\u045F\u0448\u0449\u044A"
    u"\u044B\u044C\u044D\u044E\u044F";

// Primary weights: symbols, then digits, then letters (Latin, Greek, Cyrillic, then the
// letters of the other scripts in character order).
constexpr uint16_t kSymbolWeight = 0x100;
constexpr uint16_t kDigitWeight = 0x300;
constexpr uint16_t kLatinWeight = 0x400;
constexpr uint16_t kGreekWeight = 0x500;
constexpr uint16_t kCyrillicWeight = 0x600;
constexpr uint16_t kOtherLetterWeight = 0x1000;

bool InRange(char16_t c, char16_t first, char16_t last) {
    return c >= first && c <= last;
}

// The weight of a small letter (or a letter without case), 0 for anything else.
uint16_t LetterWeight(char16_t c) {
    if (InRange(c, u'a', u'z')) {
        return static_cast<uint16_t>(kLatinWeight + (c - u'a'));
    }
    if (c == 0x00FE || c == 0x00B5) {  // thorn, micro sign: after z
        return static_cast<uint16_t>(kLatinWeight + 26 + (c == 0x00B5 ? 1 : 0));
    }
    if (InRange(c, 0x03B1, 0x03C9) && c != 0x03C2) {
        return static_cast<uint16_t>(kGreekWeight + (c - 0x03B1));
    }
    for (size_t i = 0; kCyrillic[i] != 0; ++i) {
        if (kCyrillic[i] == c) {
            return static_cast<uint16_t>(kCyrillicWeight + i);
        }
    }
    // Hebrew, Arabic and Thai letters; Thai vowels that are written before their consonant
    // are not moved after it.
    if (InRange(c, 0x05D0, 0x05EA) || InRange(c, 0x05F0, 0x05F2) || InRange(c, 0x0621, 0x063A) ||
        InRange(c, 0x0641, 0x064A) || InRange(c, 0x0671, 0x06D3) || InRange(c, 0x0E01, 0x0E30) ||
        InRange(c, 0x0E32, 0x0E33) || InRange(c, 0x0E40, 0x0E45)) {
        return static_cast<uint16_t>(kOtherLetterWeight + c);
    }
    return 0;
}

// Marks that combine with the letter before them: the tone marks of 1258, Hebrew points,
// Arabic vowel signs and Thai vowel and tone marks.
bool IsCombiningMark(char16_t c) {
    return InRange(c, 0x0300, 0x036F) || InRange(c, 0x05B0, 0x05BD) || c == 0x05BF ||
           InRange(c, 0x05C1, 0x05C2) || InRange(c, 0x064B, 0x0652) || c == 0x0E31 ||
           InRange(c, 0x0E34, 0x0E3A) || InRange(c, 0x0E47, 0x0E4E);
}

// Hyphens, apostrophes and invisible formatting characters do not separate words:
// "co-op" sorts with "coop".
bool IsIgnorable(char16_t c) {
    return c == u'-' || c == u'\'' || c == 0x00AD || InRange(c, 0x200C, 0x200F);
}

const Decomposition* FindDecomposition(char16_t c) {
    using Table = std::span<const Decomposition>;
    for (const Table table :
         {Table(kVariants), Table(kAccentedLatin), Table(kAccentedGreekCyrillic)}) {
        for (const Decomposition& d : table) {
            if (d.ch == c) {
                return &d;
            }
        }
    }
    return nullptr;
}

// A byte's sort weights: up to two elements of (primary, accent, case), or a combining mark
// that only has an accent weight, or nothing for the first three levels.
struct Weights {
    uint16_t primary[2] = {0, 0};
    uint8_t accent[2] = {0, 0};
    uint8_t upper[2] = {0, 0};
    uint8_t count = 0;
    uint16_t mark = 0;  // a combining mark's accent weight (its character)
    bool ignorable = false;
};

uint16_t BaseWeight(char16_t base) {
    if (InRange(base, u'0', u'9')) {
        return static_cast<uint16_t>(kDigitWeight + (base - u'0'));
    }
    return LetterWeight(base);
}

Weights Make(BYTE b, char16_t c) {
    Weights w;
    if (c != qvx::codepage::kNoChar && IsIgnorable(c)) {
        w.ignorable = true;
        return w;
    }
    if (c != qvx::codepage::kNoChar && IsCombiningMark(c)) {
        w.mark = c;
        return w;
    }
    w.count = 1;
    const char16_t small = qvx::codepage::LowerLetter(c);
    const Decomposition* d = FindDecomposition(small);
    w.upper[0] = w.upper[1] = (small != c || c == kDottedCapitalI) ? 1 : 0;
    if (d != nullptr) {
        w.primary[0] = BaseWeight(d->base);
        w.accent[0] = d->accent;
        if (d->base2 != 0) {
            w.primary[1] = BaseWeight(d->base2);
            w.count = 2;
        }
    } else if (InRange(c, 0x0E50, 0x0E59)) {  // Thai digits
        w.primary[0] = static_cast<uint16_t>(kDigitWeight + (c - 0x0E50));
        w.accent[0] = kNativeDigit;
    } else if (const uint16_t weight = BaseWeight(small); weight != 0) {
        w.primary[0] = weight;
    } else {
        w.primary[0] = static_cast<uint16_t>(kSymbolWeight + b);  // symbols in byte order
    }
    return w;
}

// The weights of every byte of one code page.
class CollationTable {
  public:
    explicit CollationTable(const CodePageTable& t) {
        for (unsigned b = 0; b < 256; ++b) {
            weights_[b] = Make(static_cast<BYTE>(b), t.single[b]);
        }
    }

    const Weights& operator[](BYTE b) const { return weights_[b]; }

  private:
    Weights weights_[256];
};

const CollationTable& AnsiWeights() {
    static const CollationTable table(qvx::codepage::AnsiTable());
    return table;
}

enum Level { kPrimary, kAccents, kCase };

// The sort elements of one string at one level, one at a time.
class ElementReader {
  public:
    ElementReader(const CollationTable& t, const BYTE* s, Level level)
        : t_(t), s_(s), level_(level) {}

    // The next element, or -1 at the end of the string.
    int Next() {
        for (;;) {
            if (part_ == 0) {
                if (*s_ == 0) {
                    return -1;
                }
                current_ = &t_[*s_++];
                if (current_->mark != 0) {
                    if (level_ == kAccents) {
                        return current_->mark;
                    }
                    continue;
                }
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
    const CollationTable& t_;
    const BYTE* s_;
    Level level_;
    const Weights* current_ = nullptr;
    uint8_t part_ = 0;
};

int Sign(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

int CompareLevel(const CollationTable& t, const BYTE* a, const BYTE* b, Level level) {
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

// Strings equal on every level but for the ignorable characters: the one whose first such
// character comes earlier, or that has more of them, sorts after.
int CompareIgnored(const CollationTable& t, const BYTE* a, const BYTE* b) {
    size_t i = 0;
    size_t j = 0;
    for (;;) {
        while (a[i] != 0 && !t[a[i]].ignorable) {
            ++i;
        }
        while (b[j] != 0 && !t[b[j]].ignorable) {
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

int CompareSingleByte(const BYTE* a, const BYTE* b, bool ignoreCase) {
    const CollationTable& t = AnsiWeights();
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
    ByteReader(const CodePageTable& t, const BYTE* s, bool fold) : t_(t), s_(s), fold_(fold) {}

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
    const CodePageTable& t_;
    const BYTE* s_;
    bool fold_;
    bool inTrail_ = false;
};

int CompareBytes(const BYTE* a, const BYTE* b, bool ignoreCase) {
    const CodePageTable& t = qvx::codepage::AnsiTable();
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
    return CompareSingleByte(a, b, ignoreCase);
}

}  // namespace

QVXWIN_EXTERN_C QVXWIN_API int WINAPI lstrcmpA(LPCSTR lpString1, LPCSTR lpString2) {
    return CompareAnsi(lpString1, lpString2, false);
}

QVXWIN_EXTERN_C QVXWIN_API int WINAPI lstrcmpiA(LPCSTR lpString1, LPCSTR lpString2) {
    return CompareAnsi(lpString1, lpString2, true);
}
