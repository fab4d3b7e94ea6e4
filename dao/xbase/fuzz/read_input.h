// What the fuzz target does with one input, and what the regression test does with every kept
// input: the input holds a table file, a memo file and an index file (each prefixed by its
// 4-byte little-endian length, the last taking the rest), written into a scratch folder as
// T.dbf with T.fpt and T.cdx when its version byte is FoxPro's, else with T.dbt and T.mdx;
// then the table is opened, every record read and every field of it decoded, the index file
// read as that dialect's open reads it, and each index's tree walked and sought. The walk's own work is bounded by a step count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/status.h"

namespace qvx::xbase::fuzz {

struct WalkReport {
    Status first;  // the first error met, or OK
    size_t records = 0;
    size_t values = 0;
    size_t indexes = 0;
    size_t trees = 0;  // indexes walked through their trees
};

WalkReport ReadInput(const uint8_t* data, size_t size);

// The statuses an input may end with: OK and damage (3343). Anything else is a fault.
bool IsInputOutcome(const Status& status);

// The three parts as one input.
std::vector<uint8_t> JoinInput(const std::vector<uint8_t>& table, const std::vector<uint8_t>& memo,
                               const std::vector<uint8_t>& index);

}  // namespace qvx::xbase::fuzz
