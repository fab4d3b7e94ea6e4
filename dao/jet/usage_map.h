// A usage map: the set of pages a table (or index) owns, stored inline as a
// start page and a bitmap, or as references to bitmap pages (type 0x05).
#pragma once

#include <cstdint>
#include <vector>

#include "jet/format/bytes.h"
#include "jet/page_file.h"
#include "base/status.h"

namespace qvx::jet {

// The pages the map at data pointer `pointer` marks, ascending, each checked
// to be inside the file. Memory is bounded by the file's page count.
Status ReadUsageMap(PageFile& file, uint32_t pointer, std::vector<uint32_t>* pages);

// The same from the bytes of a map record (for tests of hand-made maps).
Status DecodeUsageMap(PageFile& file, format::Bytes record, std::vector<uint32_t>* pages);

}  // namespace qvx::jet
