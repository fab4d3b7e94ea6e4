// Null-tolerant text routines on 8-bit text in the process ANSI code page, which may hold
// double-byte characters. A null source text counts as the empty string; a null destination
// makes a routine do nothing and return null. Texts are stepped character by character, so the
// trail byte of a double-byte character is never taken for a separator and never split.
#pragma once

#include <cstddef>

#include "qvx/host_forms.h"  // CopyTextBounded, shared with the engine's row writer

// Copies `source` with its terminator; returns `destination`.
char* CopyText(char* destination, const char* source) noexcept;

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

// The first position of `text` where `part` starts at a character boundary, so that a match
// never begins on the trail byte of a double-byte character; null when there is none, or when
// either text is null. An empty `part` is found at the start.
const char* FindText(const char* text, const char* part) noexcept;

// Overwrites `bytes` bytes at `block` with zeros in a way the compiler may not leave out, for a
// buffer that held a password. A null block is accepted.
void WipeBytes(void* block, size_t bytes) noexcept;

// The next character of a file path. A path's bytes are the file system's, not always text of
// the process code page (UTF-8 under 932, say); no double-byte code page has a trail byte below
// 0x40, so a lead byte before such a byte (a "/" or a ".") is a character of its own.
const char* NextPathCharacter(const char* p) noexcept;

// Where the parts of a file path begin, stepping with NextPathCharacter: the drive (a letter
// and a colon at the start, "C:") runs from the path's start to `directory`; the directory, up
// to and including its last single-byte "/" or "\", to `baseName`; the base name to
// `extension`, which is the last single-byte "." after the directory (the terminator when
// there is none); the extension, dot included, to `end`. Nothing is copied.
struct PathParts {
    const char* directory;
    const char* baseName;
    const char* extension;
    const char* end;
};
// A null path is taken as the empty text.
PathParts SplitPath(const char* path) noexcept;
