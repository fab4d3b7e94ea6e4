// A saved query of an Access file as its MSysQueries rows define it, and the SQL text Access's
// SQL view shows for it. Plain C++ over UTF-16 text: no engine, no COM, no SQLite.
//
// A query is stored as rows of (Attribute, Name1, Name2, Expression, Flag): one row gives its
// type, others its tables, columns, joins and clauses. Expressions are kept as the file holds
// them (Access expression text); the SQL text puts them where Access does.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/status.h"

namespace qvx::dao::query {

// The query types of the type row's Flag.
enum class QueryKind : int32_t {
    kSelect = 1,
    kMakeTable = 2,
    kAppend = 3,
    kUpdate = 4,
    kDelete = 5,
    kCrosstab = 6,
    kDataDefinition = 7,
    kPassThrough = 8,
    kUnion = 9,
};

// One row of MSysQueries, its text columns empty where null.
struct StoredRow {
    int32_t attribute = -1;  // -1 when null
    std::u16string name1;
    std::u16string name2;
    std::u16string expression;
    std::optional<int32_t> flag;
};

struct QueryTable {
    std::u16string name;      // table or query name (Name1)
    std::u16string alias;     // Name2; empty when none
    std::u16string subquery;  // Expression: the text of a table given as a query, else empty
    const std::u16string& Reference() const { return alias.empty() ? name : alias; }
};

struct QueryColumn {
    std::u16string expression;
    std::u16string alias;   // AS name; empty when none
    std::u16string target;  // append: the target column; update: the column set
    int32_t flag = 0;       // crosstab: 0 the value, 1 the column heading, 2 a row heading
};

enum class JoinKind { kInner = 1, kLeft = 2, kRight = 3 };

struct QueryJoin {
    std::u16string left;   // table reference (name or alias)
    std::u16string right;
    std::u16string condition;
    JoinKind kind = JoinKind::kInner;
};

struct QueryOrder {
    std::u16string expression;
    bool descending = false;
};

struct QueryGroup {
    std::u16string expression;
    int32_t flag = 0;  // crosstab: 1 the column heading's group, 2 a row heading's
};

struct QueryParameter {
    std::u16string name;
    int32_t type = 0;  // Jet column type code (10 Text, 4 Long, ...; 0 Value)
};

// Bits of the flag row's Flag.
inline constexpr int32_t kSelectStar = 0x01;
inline constexpr int32_t kDistinct = 0x02;  // also: a union without ALL
inline constexpr int32_t kOwnerAccess = 0x04;
inline constexpr int32_t kDistinctRow = 0x08;
inline constexpr int32_t kTop = 0x10;
inline constexpr int32_t kTopPercent = 0x20;

struct QueryDefinition {
    QueryKind kind = QueryKind::kSelect;
    std::u16string target;          // make-table and append: the target table
    std::u16string targetDatabase;  // its database, when another
    std::u16string text;            // pass-through and data definition: the statement
    std::u16string connect;         // pass-through: the connect string
    int32_t flags = 0;
    std::u16string top;  // TOP n
    std::u16string remoteDatabase;
    std::u16string remoteConnect;
    std::vector<QueryParameter> parameters;
    std::vector<QueryTable> tables;
    std::vector<QueryColumn> columns;
    std::vector<QueryJoin> joins;
    std::u16string where;
    std::vector<QueryGroup> groups;
    std::u16string having;
    std::vector<QueryOrder> orders;
    std::u16string unionFirst;  // union: the two parts' text
    std::u16string unionSecond;

    bool ReturnsRows() const {
        return kind == QueryKind::kSelect || kind == QueryKind::kCrosstab ||
               kind == QueryKind::kUnion;
    }
    // 3219 for a query that gives no records (an action, pass-through or data-definition
    // query), whether or not this build runs queries; Ok for the others.
    Status RefuseIfNoRows(const std::u16string& queryName) const;
};

// The definition the rows of one query give. 3343 naming `queryName` for rows that define no
// query (no type row, two of them, an unknown type or attribute, a join without its tables).
Status ParseStoredQuery(const std::u16string& queryName, const std::vector<StoredRow>& rows,
                        QueryDefinition* out);

// The SQL text of Access's SQL view: clauses on lines of their own separated by CR LF, ending
// in ";" (pass-through and data-definition text as stored). 3343 for joins that do not nest.
Status AccessSqlText(const std::u16string& queryName, const QueryDefinition& query,
                     std::u16string* out);

// The FROM list of `query` as the SQL view nests it, each table's text given by `table` (its
// position in query.tables) and each join condition's by `condition`: tables no join names
// first, then the joins, each over the items its two tables are in; several join rows between
// the same two tables are one join whose conditions are joined with AND. 3343 for joins that
// name a table the query lacks or join one item with itself.
using FromTableText = std::function<Status(size_t table, std::u16string* out)>;
using FromConditionText = std::function<Status(const QueryJoin& join, std::u16string* out)>;
Status BuildFromList(const std::u16string& queryName, const QueryDefinition& query,
                     const FromTableText& table, const FromConditionText& condition,
                     std::u16string* out);

// QueryDef.Type: dbQSelect 0, dbQCrosstab 16, ... dbQSetOperation 128.
int16_t DaoQueryType(QueryKind kind);

// A name as Access writes it in SQL: in brackets unless it is a plain identifier.
std::u16string SqlName(const std::u16string& name);

// Text compared as Jet compares object names: without regard to ASCII case.
bool SameName(const std::u16string& a, const std::u16string& b);

}  // namespace qvx::dao::query
