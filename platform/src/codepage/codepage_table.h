// Code pages as lookup tables, shared by the conversions, the character stepping and the
// comparisons of the platform. A table is built once, at its first use, and is read-only
// from then on, so any thread may use it.
#pragma once

#include <string>

#include <array>
#include <cstdint>

#include "qvxwin/base.h"

namespace qvx::codepage {

inline constexpr UINT kUtf8 = 65001;
// Marks a byte or byte pair that stands for no character.
inline constexpr char16_t kNoChar = 0xFFFF;

// One 8-bit code page: single bytes, double-byte pairs when it has lead bytes, and the way
// back from UTF-16.
struct CodePageTable {
    UINT id = 0;
    bool doubleByte = false;
    // What an invalid sequence decodes to when the caller does not ask for an error.
    char16_t invalidChar = u'?';
    std::array<bool, 256> lead{};
    // Bytes that may follow a lead byte as its second byte.
    std::array<bool, 256> trail{};
    std::array<char16_t, 256> single{};
    // Indexed by lead << 8 | trail; 0 where the pair is no character.
    std::array<char16_t, 65536> pair{};
    // Indexed by the UTF-16 unit: 0 where the code page has no such character (U+0000 is
    // handled by the caller), a value up to 0xFF for a single byte, else lead << 8 | trail.
    std::array<uint16_t, 65536> encode{};
    // Each single byte's capital and small form (the byte itself where it has none).
    std::array<BYTE, 256> upper{};
    std::array<BYTE, 256> lower{};

    bool IsLead(BYTE b) const { return lead[b]; }
    bool IsTrail(BYTE b) const { return trail[b]; }
    // The character of a lead byte and the byte after it, kNoChar when there is none.
    char16_t Pair(BYTE leadByte, BYTE trailByte) const {
        char16_t c = pair[static_cast<unsigned>(leadByte) << 8 | trailByte];
        return c == 0 ? kNoChar : c;
    }
};

// The table of a code page (CP_ACP, CP_OEMCP and CP_THREAD_ACP resolved), or null for
// UTF-8, for a code page we do not know, or when its converter is missing.
const CodePageTable* FindTable(UINT codePage) noexcept;

// CP_ACP, CP_THREAD_ACP and CP_OEMCP to the process code pages; other values unchanged.
UINT ResolveCodePage(UINT codePage) noexcept;

// The process ANSI and OEM code pages, chosen at first use.
UINT AnsiCodePage() noexcept;
UINT OemCodePage() noexcept;
// Why the setting that decides the ANSI code page names none we offer, naming those we do;
// empty when it is unset or valid.
std::string AnsiCodePageProblem();

// The table of the process ANSI code page; never null (a code page whose converter is
// missing is never chosen, and 1252 needs none).
const CodePageTable& AnsiTable() noexcept;

// Lead-byte ranges of a double-byte code page as pairs of bounds, ended by 0, 0.
const BYTE* LeadByteRanges(UINT codePage) noexcept;

}  // namespace qvx::codepage
