// The reader's row positions as the engine's backend interface carries them: bookmarks as
// bytes. (Values need no translation: the reader's are the engine's type.) No COM, no file access.
#pragma once

#include <cstdint>
#include <vector>

#include "jet/cursor.h"

namespace qvx::dao::access {

// A bookmark of the reader (page and slot) as the bytes the engine keeps for a row: four bytes
// when the page number fits 21 bits and the slot 11 (every file of the format's size limits),
// six otherwise. The same row always gives the same bytes.
std::vector<uint8_t> EncodeBookmark(const jet::Bookmark& bookmark);
// The same bytes appended to *out.
void AppendBookmark(const jet::Bookmark& bookmark, std::vector<uint8_t>* out);
// False when the bytes are no bookmark this backend made.
bool DecodeBookmark(const std::vector<uint8_t>& bytes, jet::Bookmark* out);

}  // namespace qvx::dao::access
