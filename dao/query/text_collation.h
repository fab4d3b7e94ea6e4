// The order and equality of text in queries ("JET" collation): as a text index of Access's
// "General" sort order holds it. Case does not count, an accent does (it is a secondary
// difference: "e" < "é" < "f"), some marks are ignored but for ties ("coop" < "co-op" < "cop"),
// and characters the sort codes do not cover come after every covered one, by code point.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>

namespace qvx::dao::query {

// Jet's comparison of two UTF-8 texts (malformed bytes stand for themselves): <0, 0 or >0.
// A total order, so SQLite may sort, group and compare with it.
int CompareJetText(std::string_view a, std::string_view b);

// `sql`, an expression, to be grouped or told apart (GROUP BY, DISTINCT) as Jet does: SQLite
// takes a column's collation but gives an expression its binary one.
inline std::string JetGrouped(const std::string& sql) { return "(" + sql + ") COLLATE JET"; }

// Registers CompareJetText as the collation "JET" on `db`.
int RegisterJetCollation(sqlite3* db);

}  // namespace qvx::dao::query
