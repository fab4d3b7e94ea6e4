// UTF-8 and UTF-16 conversions for the backends and the test support, which must not depend
// on the process code page. Invalid sequences become U+FFFD; nothing fails.
#pragma once

#include <string>
#include <string_view>

namespace qvx::dao {

std::u16string Utf16FromUtf8(std::string_view text);

std::string Utf8FromUtf16(std::u16string_view text);

}  // namespace qvx::dao
