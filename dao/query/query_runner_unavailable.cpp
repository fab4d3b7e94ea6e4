// The query runner of a build without SQLite (QVX_SAVED_QUERIES=OFF, the Windows build): saved
// queries keep their SQL text and type, but opening one is refused, plainly.
#include "query/query_runner.h"

#include "backend/unicode.h"

namespace qvx::dao::query {

Status RunSelectQuery(const std::u16string& queryName, const QueryDefinition& query,
                      TableResolver* /*resolver*/, std::shared_ptr<Table>* out) {
    out->reset();
    QVX_RETURN_IF_ERROR(query.RefuseIfNoRows(queryName));
    return Status::Error(kErrNotSupported, "Query '" + Utf8FromUtf16(queryName) +
                                               "' cannot be run: this build does not run saved "
                                               "queries.");
}

}  // namespace qvx::dao::query
