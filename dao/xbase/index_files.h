// The index files of a dBASE or FoxPro table, as the engine reports them: FoxPro's structural
// compound index (.cdx of the table's name, one index a tag) and single indexes (.idx), dBASE's
// production index (.mdx, one index a tag) and single indexes (.ndx); single indexes of the
// table's own name or listed in its .inf file (NDX1=NAME.NDX, CDX1=..., one a line). What is
// read is each index's name, key expression, FOR condition, uniqueness, direction and
// where its tree lies.
#pragma once

#include <string>
#include <vector>

#include "base/status.h"
#include "jet/source.h"
#include "xbase/index_tree.h"

namespace qvx::xbase {

struct IndexFileEntry {
    std::string name;        // the tag's name, or the single index file's name without extension
    std::string expression;  // the key expression as stored
    bool unique = false;
    bool descending = false;
    std::string forExpression;  // a filtered index's condition; empty when it holds every record
    TreeLocation tree;          // where its keys are
};

// The indexes of the table file at `tablePath` that a FoxPro open (`foxPro`) or a dBASE open
// sees. 3343 for an index file that is damaged; the errors of Env::OpenFile.
Status ReadIndexFiles(jet::Env& env, const std::string& tablePath, bool foxPro,
                      std::vector<IndexFileEntry>* out);

// The field names a key expression reads ("UPPER(NAME)+DTOS(BORN)" reads NAME and BORN), in
// their order, each matched without regard to ASCII case against `fields`; positions in
// `fields`. Function names (a name before "(") are no fields.
std::vector<size_t> ExpressionFields(const std::string& expression,
                                     const std::vector<std::string>& fields);

}  // namespace qvx::xbase
