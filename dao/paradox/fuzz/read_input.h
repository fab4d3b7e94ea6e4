// What the fuzz target does with one input, and what the regression test does with every kept
// input: the input is a table file (prefixed by its 4-byte little-endian length) and the blob
// file after it, written into a scratch folder as T.db and T.mb (no T.mb when nothing follows
// the table) and opened through the backend; every record is walked along the block chain,
// every field read, and each record read again after a seek to its bookmark. The walk's own
// work is bounded. The database opens with the password kWalkPassword, so that encrypted
// inputs made with it are read through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/status.h"

namespace qvx::paradox::fuzz {

inline constexpr char kWalkPassword[] = "fuzz";

struct WalkReport {
    Status first;  // the first error met, or OK
    size_t records = 0;
    size_t values = 0;
    std::string mismatch;  // a record that read differently after a seek to its bookmark
};

WalkReport ReadInput(const uint8_t* data, size_t size);

// A table and its blob file as one input.
std::vector<uint8_t> JoinInput(const std::vector<uint8_t>& table, const std::vector<uint8_t>& blobs);

// OK, damage (3343), the parts not read yet (3251), a blob file that is not there (3024) and
// a table encrypted with another password (3031) are what an input may end with.
bool IsInputOutcome(const Status& status);

}  // namespace qvx::paradox::fuzz
