// Engine values as text, one spelling shared by qvx and qvxdump: exact decimals, byte arrays,
// GUIDs in braces, extended dates in ISO 8601.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "qvxwin/oleauto.h"

namespace qvx::tools {

// The 96-bit magnitude over 10^scale, exactly, with "-" when negative.
void AppendDecimalText(std::string* out, const DECIMAL& value);
// Lowercase hexadecimal, two digits a byte.
void AppendHex(std::string* out, std::string_view bytes);
// The bytes of a one-dimensional VT_UI1 array; false when it cannot be read.
bool ArrayBytes(SAFEARRAY* array, std::string* out);
// 16 bytes in the GUID's memory order as {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}; other sizes
// in hexadecimal.
std::string GuidText(std::string_view bytes);
// The engine's text of an extended date/time ("YYYY-MM-DD HH:MM:SS.fffffff") in ISO 8601, its
// seven fractional digits kept.
std::string IsoFromExtendedDateTime(std::string_view text);

}  // namespace qvx::tools
