// The sort codes Access writes into text index keys, for the first 256 characters of each
// "General" sort order this reader encodes keys for. Facts of the file format, each
// character's entry one of: a simple code, a code plus an accent code, an unprintable mark,
// ignored, or not known to us.
#pragma once

#include <cstdint>

namespace qvx::jet {

enum class TextOrder {
    kJet3General,  // Jet 3 "General"
    kJet4General,  // Jet 4 and ACE "General", version 0 (Access 2000 to 2007)
    kAceGeneral,   // ACE "General", version 1 (Access 2010 on)
    kOther,        // a sort order whose codes this reader does not have
};

struct CharCode {
    enum Kind : uint8_t {
        kNone,           // not in our tables: a key holding it is found by comparing rows
        kSimple,         // `count` bytes of sort code
        kInternational,  // sort code, and an accent code among the key's extra codes
        kUnprintable,    // no sort code; a mark among the key's unprintable codes
        kIgnored,        // leaves no trace in the key
    };
    Kind kind;
    uint8_t count;  // bytes of sort code
    uint8_t code[2];
    uint8_t extra;  // accent code or unprintable mark
};

// The codes of characters U+0000 to U+00FF in `order`; every entry kNone for kOther.
const CharCode* TextCodes(TextOrder order);

}  // namespace qvx::jet
