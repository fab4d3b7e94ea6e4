#include "letter_case.h"

namespace qvx::codepage {

namespace {

// Pairs that follow no pattern of their block.
struct Pair {
    char16_t upper;
    char16_t lower;
};
constexpr Pair kPairs[] = {
    {0x0178, 0x00FF},  // y with diaeresis
    {0x0191, 0x0192},  // f with hook
    {0x01A0, 0x01A1},  // o with horn
    {0x01AF, 0x01B0},  // u with horn
    {0x0386, 0x03AC},  // Greek letters with tonos
    {0x038C, 0x03CC}, {0x038E, 0x03CD}, {0x038F, 0x03CE}, {0x0490, 0x0491},  // ghe with upturn
};

// Latin Extended-A alternates capital and small letter; which of the two comes first
// changes twice, and the dotless and dotted i, kra, n preceded by apostrophe and long s
// (0x0130, 0x0131, 0x0138, 0x0149, 0x017F) pair with no letter of the block.
bool IsExtendedAUpper(char16_t c) {
    if (c < 0x0100 || c > 0x017E || c == 0x0130 || c == 0x0131 || c == 0x0138 || c == 0x0149 ||
        c == 0x0178) {
        return false;
    }
    const bool oddCapitals = (c >= 0x0139 && c <= 0x0148) || c >= 0x0179;
    return (c % 2 == 1) == oddCapitals;
}

}  // namespace

char16_t UpperLetter(char16_t c) noexcept {
    if ((c >= u'a' && c <= u'z') || (c >= 0x00E0 && c <= 0x00FE && c != 0x00F7)) {
        return static_cast<char16_t>(c - 0x20);
    }
    if (c > 0x0100 && c <= 0x017F && IsExtendedAUpper(static_cast<char16_t>(c - 1))) {
        return static_cast<char16_t>(c - 1);
    }
    if ((c >= 0x03B1 && c <= 0x03CB && c != 0x03C2) || (c >= 0x0430 && c <= 0x044F)) {
        return static_cast<char16_t>(c - 0x20);
    }
    if (c >= 0x03AD && c <= 0x03AF) {
        return static_cast<char16_t>(c - 0x25);
    }
    if (c >= 0x0450 && c <= 0x045F) {
        return static_cast<char16_t>(c - 0x50);
    }
    for (const Pair& p : kPairs) {
        if (p.lower == c) {
            return p.upper;
        }
    }
    return c;
}

char16_t LowerLetter(char16_t c) noexcept {
    if ((c >= u'A' && c <= u'Z') || (c >= 0x00C0 && c <= 0x00DE && c != 0x00D7)) {
        return static_cast<char16_t>(c + 0x20);
    }
    if (IsExtendedAUpper(c)) {
        return static_cast<char16_t>(c + 1);
    }
    if ((c >= 0x0391 && c <= 0x03AB && c != 0x03A2) || (c >= 0x0410 && c <= 0x042F)) {
        return static_cast<char16_t>(c + 0x20);
    }
    if (c >= 0x0388 && c <= 0x038A) {
        return static_cast<char16_t>(c + 0x25);
    }
    if (c >= 0x0400 && c <= 0x040F) {
        return static_cast<char16_t>(c + 0x50);
    }
    for (const Pair& p : kPairs) {
        if (p.upper == c) {
            return p.lower;
        }
    }
    return c;
}

}  // namespace qvx::codepage
