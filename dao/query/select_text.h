// The SELECT statements a union query stores as text, taken apart into the definition the
// stored rows would give (tables, joins, columns, clauses), so that they run as other
// queries do: through the parsed expressions, never as text handed to SQLite.
#pragma once

#include <string>
#include <vector>

#include "base/status.h"
#include "query/stored_query.h"

namespace qvx::dao::query {

// `text` split at its top-level UNION and UNION ALL: the SELECT statements, and for each but
// the first whether ALL joins it to the ones before. 3075 for text that is no such list.
Status SplitUnion(const std::u16string& queryName, const std::u16string& text,
                  std::vector<std::u16string>* parts, std::vector<bool>* all);

// One SELECT statement: SELECT [DISTINCT|DISTINCTROW] [TOP n [PERCENT]] list [FROM tables and
// joins] [WHERE] [GROUP BY] [HAVING] [ORDER BY]. 3075 for what it cannot take apart.
Status ParseSelectText(const std::u16string& queryName, const std::u16string& text,
                       QueryDefinition* out);

}  // namespace qvx::dao::query
