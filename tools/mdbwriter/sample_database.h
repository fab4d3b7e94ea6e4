// Databases the build and the benchmarks need, written from code: the sample
// database the README's main command reads, and the benchmark tables.
#pragma once

#include <cstdint>
#include <string>

#include "mdb_writer.h"

namespace qvx::mdbwriter {

// Customers, Products, Orders and OrderLines with a memo, an OLE bitmap,
// dates, currency, indexes (one descending, one on two columns) and the saved
// queries "CustomerOrders" (a join in the WHERE clause) and "ActiveCustomerNotes" (a memo).
Status WriteSampleDatabase(const std::string& path);

// The small bitmap the sample's Products.Picture holds (a complete BMP file).
qvx::Binary SampleBitmap();

// Table "Bench" of `rows` rows of mixed types (Long key, Text, Integer,
// Double, Currency, Date, Boolean, Memo of varying length, nulls in every
// seventh row), streamed: memory does not grow with `rows`.
// Row i's values are a pure function of i, so readers can check them. Jet 4 unless
// `version` says otherwise (Jet 3 for the tests of Access 97 trees).
Status WriteBenchmarkDatabase(const std::string& path, uint64_t rows,
                              jet::format::Version version = jet::format::Version::kJet4);

// The values of row `i` of the benchmark table, in column order.
std::vector<Value> BenchmarkRow(uint64_t i);

}  // namespace qvx::mdbwriter
