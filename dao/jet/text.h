// Text as the format stores it, to UTF-16: Jet 4/ACE text (UTF-16LE, or the
// compressed form that starts with FF FE and toggles between one-byte Latin-1
// runs and two-byte runs at each 00 byte), and Jet 3 text in a code page,
// converted with the platform's MultiByteToWideChar.
#pragma once

#include <cstdint>
#include <string>

#include "base/status.h"
#include "jet/format/bytes.h"
#include "jet/format/format.h"

namespace qvx::jet {

// Replaces `out`. A two-byte run that ends in half a character is damage (3343).
Status DecodeUnicodeText(format::Bytes bytes, std::u16string* out);

// Converts code page bytes (0 = the process ANSI code page). 3343 when the
// code page cannot be converted.
Status DecodeCodePageText(uint16_t codePage, format::Bytes bytes, std::u16string* out);

// The code page of a Jet 3 database's text, from its header: the code page the header names,
// else (0 there) the ANSI code page of the language its sort order names, else 0. General and
// the other sort orders of 1252's languages name none.
uint16_t Jet3TextCodePage(uint16_t headerCodePage, uint16_t sortOrder);

// A character folded for comparisons without regard to case: ASCII and Latin-1 capitals to
// their small letters.
inline char16_t FoldCase(char16_t c) {
    if (c >= u'A' && c <= u'Z')
        return static_cast<char16_t>(c + 32);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return static_cast<char16_t>(c + 32);
    return c;
}

}  // namespace qvx::jet
