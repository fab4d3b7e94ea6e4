// The companion files of a table file (memo, index and blob files beside it, named after it):
// found in whatever ASCII case they exist, since the files come from systems that ignore case.
#pragma once

#include <string>

namespace qvx::dao {

// The path of the file beside `path` with its base name and `extension` (".dbt"); empty when
// there is none.
std::string SiblingFile(const std::string& path, const std::string& extension);

}  // namespace qvx::dao
