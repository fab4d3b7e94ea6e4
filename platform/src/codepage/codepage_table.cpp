#include <iconv.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>

#include "codepage_table.h"
#include "letter_case.h"
#include "profile_lookup.h"
#include "qvxwin/codepage.h"

namespace qvx::codepage {

namespace {

// Upper halves of the single-byte code pages; the lower half of each is ASCII.
// 1252: the five undefined bytes 0x81 0x8D 0x8F 0x90 0x9D stand for U+0081 and so on.
const char16_t kUpper1252[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,  // 0xA0
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,  // 0xA8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // 0xB0
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  // 0xB8
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,  // 0xC0
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,  // 0xC8
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,  // 0xD0
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,  // 0xD8
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,  // 0xE0
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,  // 0xE8
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,  // 0xF0
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,  // 0xF8
};

// 437: the original PC character set (box drawing, Greek, maths).
const char16_t kUpper437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 0x88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 0x98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // 0xA8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // 0xB8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // 0xC8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // 0xD8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 0xE0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // 0xE8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // 0xF8
};

// 850: the multilingual Latin-1 form of the PC character set.
const char16_t kUpper850[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 0x88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,  // 0x98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // 0xA8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,  // 0xB0
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,  // 0xB8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  // 0xC8
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,  // 0xD0
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,  // 0xD8
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,  // 0xE0
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,  // 0xE8
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,  // 0xF0
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,  // 0xF8
};

// 720: the Arabic PC character set, which the C library has no converter for; its unused
// positions stand for the C1 controls, as in 1252.
const char16_t kUpper720[128] = {
    0x0080, 0x0081, 0x00E9, 0x00E2, 0x0084, 0x00E0, 0x0086, 0x00E7,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x008D, 0x008E, 0x008F,  // 0x88
    0x0090, 0x0651, 0x0652, 0x00F4, 0x00A4, 0x0640, 0x00FB, 0x00F9,  // 0x90
    0x0621, 0x0622, 0x0623, 0x0624, 0x00A3, 0x0625, 0x0626, 0x0627,  // 0x98
    0x0628, 0x0629, 0x062A, 0x062B, 0x062C, 0x062D, 0x062E, 0x062F,  // 0xA0
    0x0630, 0x0631, 0x0632, 0x0633, 0x0634, 0x0635, 0x00AB, 0x00BB,  // 0xA8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // 0xB8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // 0xC8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // 0xD8
    0x0636, 0x0637, 0x0638, 0x0639, 0x063A, 0x0641, 0x00B5, 0x0642,  // 0xE0
    0x0643, 0x0644, 0x0645, 0x0646, 0x0647, 0x0648, 0x0649, 0x064A,  // 0xE8
    0x2261, 0x064B, 0x064C, 0x064D, 0x064E, 0x064F, 0x0650, 0x2248,  // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // 0xF8
};

// Lead-byte ranges, as the pairs of bounds GetCPInfo reports.
constexpr BYTE kLead932[] = {0x81, 0x9F, 0xE0, 0xFC, 0, 0};
constexpr BYTE kLeadWide[] = {0x81, 0xFE, 0, 0};
constexpr BYTE kNoLead[] = {0, 0};
// The bytes that can follow a lead byte, in the same form.
constexpr BYTE kTrail932[] = {0x40, 0x7E, 0x80, 0xFC, 0, 0};
constexpr BYTE kTrail936[] = {0x40, 0x7E, 0x80, 0xFE, 0, 0};
constexpr BYTE kTrail949[] = {0x41, 0x5A, 0x61, 0x7A, 0x81, 0xFE, 0, 0};
constexpr BYTE kTrail950[] = {0x40, 0x7E, 0xA1, 0xFE, 0, 0};

void MarkRanges(std::array<bool, 256>& set, const BYTE* ranges) {
    for (const BYTE* r = ranges; r[0] != 0; r += 2) {
        for (unsigned b = r[0]; b <= r[1]; ++b) {
            set[b] = true;
        }
    }
}

// Single bytes that Windows gives a character although the C library's converter has none.
struct SingleOverride {
    UINT codePage;
    BYTE byte;
    char16_t ch;
};
constexpr SingleOverride kOverrides[] = {
    {932, 0x80, 0x0080}, {932, 0xA0, 0xF8F0}, {932, 0xFD, 0xF8F1}, {932, 0xFE, 0xF8F2},
    {932, 0xFF, 0xF8F3}, {936, 0x80, 0x20AC}, {949, 0x80, 0x0080}, {950, 0x80, 0x0080},
};

// A converter of the C library, closed by its owner.
class Iconv {
  public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        if (ok()) {
            iconv_close(cd_);
        }
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts all of [in, in + inLen) into out; the number of output bytes, or -1 when
    // the input is not converted completely and reversibly.
    int Convert(const void* in, size_t inLen, void* out, size_t outCap) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* ip = static_cast<char*>(const_cast<void*>(in));
        char* op = static_cast<char*>(out);
        size_t il = inLen;
        size_t ol = outCap;
        size_t r = iconv(cd_, &ip, &il, &op, &ol);
        if (r != 0 || il != 0) {
            return -1;
        }
        // Converters that combine a letter with a following mark (1255, 1258) hold the
        // letter back until they are flushed.
        if (iconv(cd_, nullptr, nullptr, &op, &ol) != 0) {
            return -1;
        }
        return static_cast<int>(outCap - ol);
    }

  private:
    iconv_t cd_;
};

// One UTF-16 unit from the bytes, kNoChar when they are not exactly one BMP character.
char16_t DecodeOne(Iconv& dec, const BYTE* bytes, size_t n) {
    char16_t out[4];
    if (dec.Convert(bytes, n, out, sizeof out) != 2 || out[0] == 0) {
        return kNoChar;
    }
    return out[0];
}

void SetEncode(CodePageTable& t, char16_t c, uint16_t bytes) {
    if (c != kNoChar && c != 0 && t.encode[c] == 0) {
        t.encode[c] = bytes;
    }
}

void BuildSingleByte(CodePageTable& t, UINT id, const char16_t* upper) {
    t.id = id;
    for (unsigned b = 0; b < 256; ++b) {
        t.single[b] = b < 0x80 ? static_cast<char16_t>(b) : upper[b - 0x80];
        SetEncode(t, t.single[b], static_cast<uint16_t>(b));
    }
}

// A single-byte code page from the C library's converter. The positions of 0x80-0x9F that
// the code page leaves unused stand for the C1 controls, as in 1252; unused positions above
// stay without a character.
bool BuildConvertedSingleByte(CodePageTable& t, UINT id, const char* name) {
    Iconv dec("UTF-16LE", name);
    if (!dec.ok()) {
        return false;
    }
    t.id = id;
    for (unsigned b = 0; b < 256; ++b) {
        const BYTE byte = static_cast<BYTE>(b);
        char16_t c = b < 0x80 ? static_cast<char16_t>(b) : DecodeOne(dec, &byte, 1);
        if (c == kNoChar && b <= 0x9F) {
            c = static_cast<char16_t>(b);
        }
        t.single[b] = c;
        SetEncode(t, c, static_cast<uint16_t>(b));
    }
    return true;
}

bool BuildDoubleByte(CodePageTable& t, UINT id, const char* name, const BYTE* ranges,
                     const BYTE* trails) {
    Iconv dec("UTF-16LE", name);
    Iconv enc(name, "UTF-16LE");
    if (!dec.ok() || !enc.ok()) {
        return false;
    }
    t.id = id;
    t.doubleByte = true;
    t.invalidChar = id == 932 ? u'\u30FB' : u'?';
    MarkRanges(t.lead, ranges);
    MarkRanges(t.trail, trails);
    for (unsigned b = 0; b < 256; ++b) {
        const BYTE byte = static_cast<BYTE>(b);
        if (t.lead[b]) {
            t.single[b] = kNoChar;
        } else if (b < 0x80) {
            t.single[b] = static_cast<char16_t>(b);
        } else {
            t.single[b] = DecodeOne(dec, &byte, 1);
        }
    }
    for (const SingleOverride& o : kOverrides) {
        if (o.codePage == id && t.single[o.byte] == kNoChar && !t.lead[o.byte]) {
            t.single[o.byte] = o.ch;
            t.encode[o.ch] = o.byte;
        }
    }
    for (unsigned b = 0; b < 256; ++b) {
        SetEncode(t, t.single[b], static_cast<uint16_t>(b));
    }
    for (unsigned l = 0x80; l < 256; ++l) {
        if (!t.lead[l]) {
            continue;
        }
        for (unsigned tr = 1; tr < 256; ++tr) {
            const BYTE bytes[2] = {static_cast<BYTE>(l), static_cast<BYTE>(tr)};
            const char16_t c = DecodeOne(dec, bytes, 2);
            const unsigned index = l << 8 | tr;
            t.pair[index] = c == kNoChar ? 0 : c;
            if (c != kNoChar) {
                t.trail[tr] = true;
            }
            SetEncode(t, c, static_cast<uint16_t>(index));
        }
    }
    // Where a character has several byte forms, the converter's choice is the one Windows
    // makes; take it whenever it leads back to the same character.
    for (unsigned u = 0x80; u < 0x10000; ++u) {
        if (u >= 0xD800 && u < 0xE000) {
            continue;
        }
        const char16_t c = static_cast<char16_t>(u);
        BYTE out[4];
        const int n = enc.Convert(&c, sizeof c, out, sizeof out);
        if (n == 1 && !t.lead[out[0]] && t.single[out[0]] == c) {
            t.encode[u] = out[0];
        } else if (n == 2 && t.lead[out[0]] && t.Pair(out[0], out[1]) == c) {
            t.encode[u] = static_cast<uint16_t>(out[0] << 8 | out[1]);
        }
    }
    for (const SingleOverride& o : kOverrides) {
        if (o.codePage == id && t.single[o.byte] == o.ch) {
            t.encode[o.ch] = o.byte;
        }
    }
    return true;
}

// The bytes of the capital and the small form of each single byte: a letter changes only
// when the code page holds its other case as a single byte, and lead bytes never change.
void BuildCase(CodePageTable& t) {
    for (unsigned b = 0; b < 256; ++b) {
        const BYTE byte = static_cast<BYTE>(b);
        t.upper[b] = t.lower[b] = byte;
        const char16_t c = t.single[b];
        if (t.lead[b] || c == kNoChar) {
            continue;
        }
        const uint16_t up = t.encode[UpperLetter(c)];
        const uint16_t down = t.encode[LowerLetter(c)];
        if (up != 0 && up <= 0xFF) {
            t.upper[b] = static_cast<BYTE>(up);
        }
        if (down != 0 && down <= 0xFF) {
            t.lower[b] = static_cast<BYTE>(down);
        }
    }
}

// Where the table of a code page comes from: its upper half written here, or the C
// library's converter of that name (with the lead and trail bytes of a double-byte one).
struct Source {
    UINT id;
    // For an ANSI code page, its OEM code page; 0 for a code page that is only an OEM one.
    UINT oem;
    const char16_t* upper;
    const char* converter;
    const BYTE* leads;
    const BYTE* trails;
};

constexpr Source kSources[] = {
    {1252, 437, kUpper1252, nullptr, nullptr, nullptr},
    {1250, 852, nullptr, "CP1250", nullptr, nullptr},
    {1251, 866, nullptr, "CP1251", nullptr, nullptr},
    {1253, 737, nullptr, "CP1253", nullptr, nullptr},
    {1254, 857, nullptr, "CP1254", nullptr, nullptr},
    {1255, 862, nullptr, "CP1255", nullptr, nullptr},
    {1256, 720, nullptr, "CP1256", nullptr, nullptr},
    {1257, 775, nullptr, "CP1257", nullptr, nullptr},
    {1258, 1258, nullptr, "CP1258", nullptr, nullptr},
    {874, 874, nullptr, "CP874", nullptr, nullptr},
    {932, 932, nullptr, "CP932", kLead932, kTrail932},
    {936, 936, nullptr, "CP936", kLeadWide, kTrail936},
    {949, 949, nullptr, "CP949", kLeadWide, kTrail949},
    {950, 950, nullptr, "BIG5", kLeadWide, kTrail950},
    {437, 0, kUpper437, nullptr, nullptr, nullptr},
    {850, 0, kUpper850, nullptr, nullptr, nullptr},
    {720, 0, kUpper720, nullptr, nullptr, nullptr},
    {737, 0, nullptr, "CP737", nullptr, nullptr},
    {775, 0, nullptr, "CP775", nullptr, nullptr},
    {852, 0, nullptr, "CP852", nullptr, nullptr},
    {857, 0, nullptr, "CP857", nullptr, nullptr},
    {862, 0, nullptr, "CP862", nullptr, nullptr},
    {866, 0, nullptr, "CP866", nullptr, nullptr},
};

const Source* SourceOf(UINT id) {
    for (const Source& s : kSources) {
        if (s.id == id) {
            return &s;
        }
    }
    return nullptr;
}

bool Build(CodePageTable& t, const Source& s) {
    bool ok = true;
    if (s.upper != nullptr) {
        BuildSingleByte(t, s.id, s.upper);
    } else if (s.leads == nullptr) {
        ok = BuildConvertedSingleByte(t, s.id, s.converter);
    } else {
        ok = BuildDoubleByte(t, s.id, s.converter, s.leads, s.trails);
    }
    if (ok) {
        BuildCase(t);
    }
    return ok;
}

// A table with its one-time construction. The tables live in static storage so that
// building one never allocates.
struct LazyTable {
    std::once_flag once;
    std::atomic<bool> built{false};  // set once `ok` and `table` stand
    bool ok = false;
    CodePageTable table;
};

LazyTable gTables[std::size(kSources)];

const CodePageTable* TableOf(UINT id) noexcept {
    const Source* s = SourceOf(id);
    if (s == nullptr) {
        return nullptr;
    }
    LazyTable& lazy = gTables[s - kSources];
    // Text is converted a value at a time: once built, a table costs one load, not call_once's
    // thread-local set-up.
    if (!lazy.built.load(std::memory_order_acquire)) {
        std::call_once(lazy.once, [&] {
            lazy.ok = Build(lazy.table, *s);
            lazy.built.store(true, std::memory_order_release);
        });
    }
    return lazy.ok ? &lazy.table : nullptr;
}

// A code page setting: a decimal number naming one of the ANSI code pages we offer, whose
// converter is present; 0 otherwise.
UINT ParseAnsiSetting(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    while (*text == ' ' || *text == '\t') {
        ++text;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (end == text || errno != 0) {
        return 0;
    }
    while (*end == ' ' || *end == '\t') {
        ++end;
    }
    if (*end != '\0') {
        return 0;
    }
    if (value > 0xFFFF) {
        return 0;
    }
    const UINT cp = static_cast<UINT>(value);
    const Source* s = SourceOf(cp);
    return s != nullptr && s->oem != 0 && TableOf(cp) != nullptr ? cp : 0;
}

// Unset or only blanks: not chosen there.
bool Blank(const char* text) {
    if (text == nullptr) {
        return true;
    }
    while (*text == ' ' || *text == '\t') {
        ++text;
    }
    return *text == '\0';
}

UINT ChooseAnsiCodePage() noexcept {
    if (UINT cp = ParseAnsiSetting(std::getenv("QVX_ACP")); cp != 0) {
        return cp;
    }
    if (const std::optional<std::string> value = qvx::platform::WinIniValue("qvx", "ACP")) {
        if (UINT cp = ParseAnsiSetting(value->c_str()); cp != 0) {
            return cp;
        }
    }
    return 1252;
}

}  // namespace

std::string AnsiCodePageProblem() {
    std::string where;
    std::string value;
    if (const char* env = std::getenv("QVX_ACP"); !Blank(env)) {
        if (ParseAnsiSetting(env) != 0) {
            return {};
        }
        where = "QVX_ACP";
        value = env;
    } else if (const std::optional<std::string> entry = qvx::platform::WinIniValue("qvx", "ACP");
               entry && !Blank(entry->c_str())) {
        if (ParseAnsiSetting(entry->c_str()) != 0) {
            return {};
        }
        where = "the entry ACP of section [qvx] in win.ini";
        value = *entry;
    } else {
        return {};
    }
    return where + " is \"" + value +
           "\", which names no ANSI code page here; the code pages are 1252 (Western), 1250 "
           "(Central European), 1251 (Cyrillic), 1253 (Greek), 1254 (Turkish), 1255 (Hebrew), "
           "1256 (Arabic), 1257 (Baltic), 1258 (Vietnamese), 874 (Thai), 932 (Japanese), 936 "
           "(Simplified Chinese), 949 (Korean) and 950 (Traditional Chinese)";
}

UINT AnsiCodePage() noexcept {
    static const UINT acp = ChooseAnsiCodePage();
    return acp;
}

UINT OemCodePage() noexcept {
    return SourceOf(AnsiCodePage())->oem;
}

UINT ResolveCodePage(UINT codePage) noexcept {
    switch (codePage) {
        case CP_ACP:
        case CP_THREAD_ACP:
            return AnsiCodePage();
        case CP_OEMCP:
            return OemCodePage();
        default:
            return codePage;
    }
}

const CodePageTable* FindTable(UINT codePage) noexcept {
    if (codePage == CP_ACP || codePage == CP_THREAD_ACP) {
        static const CodePageTable* const acp = TableOf(AnsiCodePage());
        return acp;
    }
    return TableOf(ResolveCodePage(codePage));
}

const CodePageTable& AnsiTable() noexcept {
    return *FindTable(CP_ACP);
}

const BYTE* LeadByteRanges(UINT codePage) noexcept {
    const Source* s = SourceOf(ResolveCodePage(codePage));
    return s != nullptr && s->leads != nullptr ? s->leads : kNoLead;
}

}  // namespace qvx::codepage
