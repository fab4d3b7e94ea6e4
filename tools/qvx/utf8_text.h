// Text between the driver's 8-bit ANSI code page and qvx's UTF-8 (the command line and the
// output), and the width UTF-8 text takes on a terminal.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qvxwin/base.h"

namespace qvx::host {

// ANSI text of the process code page as UTF-8, appended to `out`. Bytes that form no
// character of the code page become U+FFFD; nothing is dropped.
void AppendUtf8FromAnsi(std::string* out, std::string_view ansi);
std::string Utf8FromAnsi(std::string_view ansi);
// UTF-16 text (a BSTR of characters) as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8FromUtf16(const WCHAR* text, size_t units);
// The same into *out, which keeps its room.
void AssignUtf8FromUtf16(std::string* out, const WCHAR* text, size_t units);

// UTF-8 text (from the command line) in the process ANSI code page; nothing when the text is
// not UTF-8 or holds a character the code page cannot hold, so that a name is never changed
// into another one.
std::optional<std::string> AnsiFromUtf8(std::string_view utf8);

// The position of `wanted` among `names`: the first that is the same, else the first that
// differs in the case of ASCII letters only; nothing when none is.
std::optional<size_t> FindName(const std::vector<std::string>& names, std::string_view wanted);

// Columns the text takes on a terminal: one per character, two for the wide characters of
// East Asian scripts, none for combining marks.
size_t DisplayWidth(std::string_view utf8);

}  // namespace qvx::host
