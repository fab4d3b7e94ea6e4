// The reader's row positions and values as the engine's backend interface carries them:
// bookmarks as bytes, values as dao::Value. No COM, no file access.
#pragma once

#include <cstdint>
#include <vector>

#include "backend/value.h"
#include "jet/cursor.h"
#include "jet/value.h"

namespace qvx::dao::access {

// A bookmark of the reader (page and slot) as the bytes the engine keeps for a row: four bytes
// when the page number fits 21 bits and the slot 11 (every file of the format's size limits),
// six otherwise. The same row always gives the same bytes.
std::vector<uint8_t> EncodeBookmark(const jet::Bookmark& bookmark);
// The same bytes appended to *out.
void AppendBookmark(const jet::Bookmark& bookmark, std::vector<uint8_t>* out);
// False when the bytes are no bookmark this backend made.
bool DecodeBookmark(const std::vector<uint8_t>& bytes, jet::Bookmark* out);

// The reader's value as the engine's (the same kinds; text stays UTF-16).
Value ToEngineValue(jet::Value&& value);
// The same into *out, replacing what it held.
void MoveToEngineValue(jet::Value&& value, Value* out);
// The same, but text and bytes trade buffers with *out when it holds the same kind: *value is
// left holding an unspecified value of its kind, whose buffer the reader can fill again.
void ExchangeIntoEngineValue(jet::Value* value, Value* out);

}  // namespace qvx::dao::access
