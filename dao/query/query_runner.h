// Runs a saved select query on SQLite: each table the query reads is offered to SQLite as a
// virtual table over the backend's cursors (index cursors for an equality on a stored index's
// first field), the statement is built from the parsed expressions with our own names for
// every table and column and every text literal bound as a parameter, and the result rows are
// kept as a read-only snapshot.
#pragma once

#include <memory>
#include <string>

#include "backend/backend.h"
#include "query/stored_query.h"

namespace qvx::dao::query {

// Finds the tables (and saved queries) a query names, as the database resolves them.
class TableResolver {
  public:
    virtual ~TableResolver() = default;
    // 3078 when nothing has the name.
    virtual Status Resolve(const std::u16string& name, std::shared_ptr<Table>* out) = 0;
};

// The rows of select query `query` (named `queryName`), read-only, with Fields named and
// typed as Access types result columns. `arguments` are the values of its parameters (declared
// ones and names no table has), each bound to the statement, never put in its text. Errors:
// 3219 for an action, pass-through or data-definition query, 3061 while a parameter has no
// value, 3085 for a function we do not provide, 3096 for an aggregate in WHERE, 3251 for a
// construct we do not run, 3075 for an expression that does not parse. The tables of a query
// over another database (IN) are the resolver's to find there. A crosstab gives its row headings and a column for each value of its column heading.
Status RunSelectQuery(const std::u16string& queryName, const QueryDefinition& query,
                      TableResolver* resolver, const std::vector<QueryArgument>& arguments,
                      std::shared_ptr<Table>* out);

// The parameters `query` names, as QueryDef.Parameters lists them: the declared ones in their
// order with their types, then the names no table of the query has (type 0); and, where `out`
// is given, a table of the query's fields without rows. The tables are opened, no row of them
// is read (but a crosstab's headings, when it has no parameters).
Status DescribeSelectQuery(const std::u16string& queryName, const QueryDefinition& query,
                           TableResolver* resolver, std::vector<QueryParameterInfo>* parameters,
                           std::shared_ptr<Table>* out);

}  // namespace qvx::dao::query
