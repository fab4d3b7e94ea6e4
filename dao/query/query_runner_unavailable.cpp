// The query runner of a build without SQLite (QVX_SAVED_QUERIES=OFF, the Windows build): saved
// queries keep their SQL text and type, but opening one is refused, plainly.
#include "query/query_runner.h"

#include "backend/unicode.h"

namespace qvx::dao::query {

namespace {

Status NotRunHere(const std::u16string& queryName, const QueryDefinition& query) {
    QVX_RETURN_IF_ERROR(query.RefuseIfNoRows(queryName));
    return Status::Error(kErrNotSupported, "Query '" + Utf8FromUtf16(queryName) +
                                               "' cannot be run: this build does not run saved "
                                               "queries.");
}

}  // namespace

Status RunSelectQuery(const std::u16string& queryName, const QueryDefinition& query,
                      TableResolver* /*resolver*/, const std::vector<QueryArgument>& /*arguments*/,
                      std::shared_ptr<Table>* out) {
    out->reset();
    return NotRunHere(queryName, query);
}

Status DescribeSelectQuery(const std::u16string& queryName, const QueryDefinition& query,
                           TableResolver* /*resolver*/, std::vector<QueryParameterInfo>* parameters,
                           std::shared_ptr<Table>* out) {
    parameters->clear();
    if (out != nullptr) {
        out->reset();
    }
    return NotRunHere(queryName, query);
}

}  // namespace qvx::dao::query
