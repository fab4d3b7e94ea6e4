// The text description the `mdbwriter build` command reads: tables, their
// columns, indexes and rows, saved queries and a database password, one item
// a line. README.md describes the format.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mdb_writer.h"

namespace qvx::mdbwriter {

struct DescribedTable {
    TableDefinition definition;
    std::vector<std::vector<Value>> rows;
};

struct Description {
    DatabaseOptions options;
    std::vector<DescribedTable> tables;
    std::vector<QueryDefinition> queries;
    std::vector<RelationshipDefinition> relationships;
};

// Parses a whole description. Errors (3251) name the line: "line 7: ...".
Status ParseDescription(std::string_view text, Description* out);

// Writes what a description describes to `path`.
Status WriteDescription(const Description& description, const std::string& path);

}  // namespace qvx::mdbwriter
