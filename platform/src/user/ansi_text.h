// Conversions between the process ANSI code page, UTF-16 and other code pages, and the
// cutting of ANSI text into a caller's buffer, shared by the user functions.
#pragma once

#include <string>

#include "qvxwin/base.h"

namespace qvx::user {

// UTF-16 to the process ANSI code page; "?" for what it cannot hold. Throws bad_alloc.
std::string WideToAnsi(const char16_t* text, size_t length);
inline std::string WideToAnsi(const std::u16string& text) {
    return WideToAnsi(text.data(), text.size());
}

// Terminated ANSI text to UTF-16. Throws bad_alloc.
std::u16string AnsiToWide(const char* text);
std::u16string AnsiToWide(const std::string& text);

// Text of `codePage` to UTF-16 (invalid bytes become the code page's default) and back
// ("?" for what it cannot hold). Throw bad_alloc.
std::u16string ToWide(UINT codePage, const std::string& text);
std::string FromWide(UINT codePage, const std::u16string& text);

// Copies as much of `text` as fits in bufferMax-1 bytes without splitting a double-byte
// character of the ANSI code page, and a terminator; returns the bytes copied. Nothing is
// written for a null buffer or a bufferMax below 1.
int CopyAnsiTruncated(const std::string& text, LPSTR buffer, int bufferMax) noexcept;

}  // namespace qvx::user
