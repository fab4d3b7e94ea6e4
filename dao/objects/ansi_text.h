// Text at the object model's edge: the engine hands out 8-bit text in the process ANSI code
// page inside BSTRs made by byte length, and reads its BSTR arguments the same way. Backends
// speak UTF-16; descriptions are UTF-8. Characters the code page cannot hold become "?".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qvxwin/oleauto.h"

namespace qvx::dao {

std::string AnsiFromUtf16(std::u16string_view text);
// The same into `out`, whose buffer is kept from call to call (a row writer's texts).
void AssignAnsiFromUtf16(std::u16string_view text, std::string* out);
// The ANSI text's length in bytes, without making it.
size_t AnsiLength(std::u16string_view text);
// A new BSTR of the text in ANSI bytes, or null when memory runs out. The way values leave.
BSTR NewAnsiBstr(std::u16string_view text);
std::u16string Utf16FromAnsi(std::string_view text);
std::string AnsiFromUtf8(std::string_view text);

// The bytes of a BSTR argument (a null BSTR is the empty text).
std::string_view BstrBytes(BSTR text);
// A new BSTR of these bytes, or null when memory runs out.
BSTR NewBstr(std::string_view bytes);

// Whether a conversion to ANSI has put the default character ("?") for a character the code page
// lacks, since the process began (or a test forgot it).
bool LostCharacters();
void ForgetLostCharacters();
// How many conversions have put the default character since the process began.
uint32_t LostCount();
// The UTF-16 original of a text, converted after the `since`-th lossy conversion, whose ANSI
// copy is `ansi` or begins with it (cut at the same length then), as a new BSTR of UTF-16
// characters; taken, so each original is given once. Only the latest few hundred are kept.
// Null when none is; *outOfMemory tells a BSTR that could not be made.
BSTR TakeLostOriginal(uint32_t since, std::string_view ansi, bool* outOfMemory);
// The same original copied to `out`, room for `capacity` units: its length in units, and
// taken only when it fits (else kept, for a call with more room); nothing when none is kept.
std::optional<size_t> TakeLostOriginalInto(uint32_t since, std::string_view ansi, char16_t* out,
                                           size_t capacity);

// Case-insensitive comparison of ANSI names, as DAO finds collection items by name.
bool SameName(std::string_view a, std::string_view b);

}  // namespace qvx::dao
