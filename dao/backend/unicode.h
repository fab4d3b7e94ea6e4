// UTF-8 and UTF-16 conversions for the backends and the test support, which must not depend
// on the process code page. Invalid sequences become U+FFFD; nothing fails.
#pragma once

#include <string>
#include <string_view>

namespace qvx::dao {

std::u16string Utf16FromUtf8(std::string_view text);

// Overwrites the whole buffer of `text` (its capacity, so that nothing of a longer text it once
// held survives) with zeros and leaves it empty: for secrets, before their memory is given back.
void WipeText(std::u16string* text) noexcept;
void WipeText(std::string* text) noexcept;
std::string Utf8FromUtf16(std::u16string_view text);

}  // namespace qvx::dao
