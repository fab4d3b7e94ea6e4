// The rows a select query gives, as a read-only snapshot table: held in memory, or streamed
// from the SQLite statement as a cursor moves forward. A streamed cursor that is moved back
// runs the statement again and steps to the row; after kRerunsBeforeHolding such runs it takes
// every row once and holds them, shared by the table's cursors. Bookmarks are row numbers in
// both forms, so they stay valid across the switch.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <vector>

#include "backend/backend.h"

namespace qvx::dao::query {

struct DatabaseCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using DatabaseHandle = std::unique_ptr<sqlite3, DatabaseCloser>;
using StatementHandle = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// What a streamed result runs: the query's statement prepared anew with its values bound, and
// the engine's error for a step that failed. Its owner keeps the connection (and whatever the
// connection's virtual tables read) alive for as long as the result lives.
class QueryStatements {
  public:
    virtual ~QueryStatements() = default;
    virtual Status Prepare(StatementHandle* out) = 0;
    virtual Status StepFailure() = 0;
};

struct ResultRows {
    TableSchema schema;
    std::vector<std::vector<Value>> rows;
};

// The moves back a streamed cursor answers by running its statement again before it holds
// every row: a second read from the first row costs one run, a walk back and forth no more
// than two.
constexpr int kRerunsBeforeHolding = 2;

// A snapshot of `rows`.
std::shared_ptr<Table> HeldResult(std::shared_ptr<const ResultRows> rows);

// Steps `statement` (prepared by `statements`) to its end into *out.
Status HoldRows(QueryStatements* statements, sqlite3_stmt* statement, ResultRows* out);

// A snapshot streamed from `statements`. `first`, when given, is the statement already stepped
// once (`firstOnRow` its outcome), which the first cursor opened takes over: the work of that
// step (for a GROUP BY, all of it) is not done twice.
std::shared_ptr<Table> StreamedResult(TableSchema schema, std::shared_ptr<QueryStatements> statements,
                                      StatementHandle first, bool firstOnRow);

}  // namespace qvx::dao::query
