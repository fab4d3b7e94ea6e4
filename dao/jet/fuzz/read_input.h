// What the fuzz target does with one input, and what the regression test does
// with every kept input: open the bytes as a database, then read the catalog,
// every local table (system tables included) with its definition and stored
// properties, every row and every value of it, long values included. Each row
// is read twice, the second time after going back to it by its bookmark, and
// the two reads must agree, and no row may come twice. Then every index with a
// stored tree is walked forward, each entry's key read from its row and sought
// from the root, and walked back from its end; every entry and every seek must
// land on a row the table's walk delivered, so no index makes up a record.
//
// The walk's own work is bounded by WalkLimits so that one input cannot keep
// the fuzzer for long; whatever happens inside a single reader call is the
// reader's to bound, and the fuzzer's timeout catches it when it does not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/status.h"

namespace qvx::jet::fuzz {

// Given to every open: the password of the shared password-protected file and
// of our own seeds. A file without a password ignores it.
inline constexpr char16_t kPassword[] = u"password";

struct WalkLimits {
    uint64_t steps = 100'000;         // table opens, row moves, bookmark seeks, value reads,
                                      // index moves and seeks
    uint64_t valueBytes = 64u << 20;  // bytes of text and binary values handed out
};

struct WalkReport {
    Status first;       // the first error met, or OK; errors of a table or row do not end the walk
    size_t tables = 0;  // local tables opened
    size_t propertyBlocks = 0;  // property blocks of catalog objects
    size_t rows = 0;
    size_t values = 0;        // values read without an error
    size_t longValues = 0;    // of them, Memo and Long Binary values of a byte or more
    size_t indexes = 0;       // index trees opened
    size_t indexEntries = 0;  // entries walked forward
    size_t seeks = 0;         // seeks for an entry's key that found an entry
    uint64_t steps = 0;
    uint64_t valueBytes = 0;
    bool stopped = false;  // a limit ended the walk early
    std::string mismatch;  // empty, or how a second read of a row differed from the first
};

WalkReport ReadInput(const uint8_t* data, size_t size, const WalkLimits& limits = {});

// Whether an input may end with this status: OK, damage or an unknown format
// (3343), a refused password (3031), something the reader does not read (3251).
bool IsInputOutcome(const Status& status);

}  // namespace qvx::jet::fuzz
