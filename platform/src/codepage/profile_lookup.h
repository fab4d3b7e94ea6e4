// The win.ini lookup without the code page, for choosing the code page itself: the
// profile functions cut values at double-byte characters of the ANSI code page, which is
// not known yet while the code page is being chosen.
#pragma once

#include <optional>
#include <string>

namespace qvx::platform {

// The value of key in section of the win.ini file (see GetProfileStringA); nothing when the
// file, the section or the key is missing or the file cannot be read.
std::optional<std::string> WinIniValue(const char* section, const char* key) noexcept;

}  // namespace qvx::platform
