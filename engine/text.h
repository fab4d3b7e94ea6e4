// Null-tolerant text routines on 8-bit text in the process ANSI code page, which may hold
// double-byte characters. A null source text counts as the empty string; a null destination
// makes a routine do nothing and return null. Texts are stepped character by character, so the
// trail byte of a double-byte character is never taken for a separator and never split.
#pragma once

#include <cstddef>

// Copies `source` with its terminator; returns `destination`.
char* CopyText(char* destination, const char* source) noexcept;

// Copies whole characters of `source` while each is shorter than the room left, then the
// terminator, so at most capacity - 1 bytes and the terminator are written and no double-byte
// character is cut. Null when `destination` is null or `capacity` is 0.
char* CopyTextBounded(char* destination, const char* source, size_t capacity) noexcept;

// Appends `source` to `destination`; a null source leaves it unchanged.
char* AppendText(char* destination, const char* source) noexcept;

// The process locale's comparison (negative, 0, positive), exact and without regard to case.
int CompareText(const char* a, const char* b) noexcept;
int CompareTextNoCase(const char* a, const char* b) noexcept;

// A copy on the driver's heap (released with DriverFree), or null when `text` is null or the
// heap refuses.
char* DuplicateText(const char* text) noexcept;

// The first position holding the single-byte character `character`, or null.
const char* FindSingleByteChar(const char* text, char character) noexcept;
