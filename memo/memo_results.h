// What a memo fetch hands the host: a text memo as a NUL-terminated copy on the driver's heap,
// a long-binary (OLE object) value as a global memory block, with an embedded Windows bitmap
// unwrapped to the packed bitmap behind its file header.
//
// The text copies handed out are kept track of until they come back, so that the release can
// tell a text of ours from a global handle (or anything else) and never gives anything but
// such a text to the heap. A global block belongs to its receiver, who frees it with the
// platform's global-memory functions. Single-threaded, as the driver is.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/result_code.h"

// Stores in *result a heap copy of `length` bytes at `text` with a terminator after them: 0, or
// 2 when the heap refuses (*result null).
ResultCode HandOutMemoText(const char* text, size_t length, void** result) noexcept;

// Stores in *result the handle of a new moveable, zero-filled global block of `fieldSize`
// bytes holding the value's bytes (`available` of them at `data`, of which only the first
// `fieldSize` count). When the bitmap file signature "BM" starts at one of the first 100
// positions, the block holds only what follows the 14-byte file header, at its start. 0, or 2
// when the block cannot be allocated or locked (*result null). Nothing is handed out for a
// value without bytes (0, *result null).
ResultCode HandOutLongBinary(const uint8_t* data, size_t available, size_t fieldSize,
                             void** result) noexcept;

// Releases a text of HandOutMemoText that *result holds and sets *result to null. Anything else
// (a global block, which its receiver frees itself; a pointer the driver never handed out, or
// one already released) is left alone. Null arguments are accepted.
void ReleaseMemoResult(void** result) noexcept;

// Texts handed out and not yet released (for tests).
size_t MemoTextsHandedOut() noexcept;
