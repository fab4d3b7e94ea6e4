// Long values (Memo, OLE Object): the 12-byte reference a row holds, and the
// bytes it names, inline in the row, in one row of a long value page, or in a
// chain of such rows. The whole value is returned; a chain that repeats a row,
// runs past the stated length or ends early is damage.
#pragma once

#include <cstdint>
#include <vector>

#include "jet/format/bytes.h"
#include "jet/page_file.h"
#include "base/status.h"

namespace qvx::jet {

// Replaces `out` with the value that `reference` (the column's bytes in the
// row) names. A reference shorter than 12 bytes is damage.
Status ReadLongValue(PageFile& file, format::Bytes reference, std::vector<uint8_t>* out);

// What the reference's own 12 bytes can tell without reading a page: 3343 when
// ReadLongValue would refuse them (cut short, an inline value past its row, a
// length beyond the file, an unknown kind); the pages it names are not read.
Status CheckLongValueReference(const PageFile& file, format::Bytes reference);

}  // namespace qvx::jet
