// What SQLite needs to run Access queries: the engine's values as SQLite values and back, the
// text collation Jet compares with ("JET"), and the functions and aggregates of Access
// expressions under their names with the prefix "qvx_" (qvx_iif, qvx_left, ..., qvx_first,
// qvx_stdev), and the operators Access gives its own meaning (qvx_concat, qvx_plus, qvx_like).
#pragma once

#include <sqlite3.h>

#include <string>

#include "backend/backend.h"
#include "base/value.h"

namespace qvx::dao::query {

// Registers the collation, the functions and the aggregates on `db`; false when SQLite
// refuses one (out of memory).
bool RegisterAccessFunctions(sqlite3* db);

// A value as SQLite holds it: null, integers (Booleans -1 and 0), doubles (Currency as its
// amount, dates as automation dates), UTF-8 text, blobs.
void ResultValue(sqlite3_context* context, const Value& value);
// The same value bound as parameter `number` of `statement`; SQLite's result code.
int BindValue(sqlite3_stmt* statement, int number, const Value& value);

// A column of a result row as a value of DAO type `daoType`.
Value ColumnValue(sqlite3_stmt* statement, int column, int16_t daoType);

// Whether `sql` calls one of our functions whose value changes from call to call (Date, Now,
// Time): two runs of it may give different rows.
bool CallsVolatileFunction(const std::string& sql);

}  // namespace qvx::dao::query
