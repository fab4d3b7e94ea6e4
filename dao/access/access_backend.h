// The Access file backend: Access databases (.mdb of Jet 3 and Jet 4, .accdb) read by our own
// reader (dao/jet), in the shape of the engine's backend interface (backend/backend.h).
//
// What it adds to the reader: the DAO view of the catalog (TableDefs in name order, DAO
// attributes, a linked table's connect string and source name), DAO field attributes, the
// reader's values as the engine's values, and bookmarks as bytes. It opens every file
// read-only; an exclusive open is accepted and changes nothing. The database password is the
// connect string's PWD item.
//
// Saved queries: their SQL text rebuilt from MSysQueries (QueryText), select queries run on
// SQLite over the tables (and queries) they name (OpenQuery, dao/query).
//
// A linked table is followed to its own database through the engine's backends
// (backend/linked_table.h).
//
// Thread safety: one thread at a time per object, as the backend interface says; the reader
// serialises its page reads, so objects of one database may be used from different threads.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "access/access_values.h"
#include "backend/backend.h"
#include "backend/backend_registry.h"
#include "jet/database.h"
#include "query/stored_query.h"

namespace qvx::dao::access {

// One row of MSysQueries, the stored definition of a saved query: its values in the order of
// MSysQueries' own columns (queryColumns).
struct QueryRow {
    std::vector<Value> values;
};

class AccessDatabase final : public Database {
  public:
    // `path`: the file, where links to files beside it are looked for; `links`: the backends
    // that open linked tables' databases (null: links are refused with 3251); not owned.
    AccessDatabase(std::unique_ptr<jet::Database> reader, ConnectString connect,
                   std::u16string path = {}, const BackendRegistry* links = nullptr);

    std::u16string Connect() const override { return connect_.WithoutPassword(); }
    const std::vector<TableEntry>& Tables() const override { return tables_; }
    const std::vector<QueryEntry>& Queries() const override { return queries_; }
    Status OpenTable(size_t index, std::shared_ptr<Table>* out) override;
    Status OpenQuery(size_t index, std::shared_ptr<Table>* out) override;
    Status QueryParameters(size_t index, std::vector<QueryParameterInfo>* out) override;
    Status DescribeQueryFields(size_t index, std::shared_ptr<Table>* out) override;
    Status OpenQueryWith(size_t index, const std::vector<QueryArgument>& arguments,
                         std::shared_ptr<Table>* out) override;
    Status QueryText(size_t index, std::u16string* sql, int16_t* type) override;
    // From MSysRelationships: one relation per szRelationship, its fields in icolumn order; its
    // Attributes the stored grbit, which holds DAO's bits. None when the file has no such table.
    Status Relations(std::vector<RelationEntry>* out) override;

    // Saved query `index`'s definition, from its MSysQueries rows (3343 when they are damaged).
    Status ReadQueryDefinition(size_t index, query::QueryDefinition* out) const;

    // The rows of MSysQueries that define saved query `index` of Queries(), in the table's
    // physical order, and the names of MSysQueries' columns. 3265 for an index out of range.
    Status ReadQueryRows(size_t index, std::vector<std::u16string>* queryColumns,
                         std::vector<QueryRow>* rows) const;

    const jet::Database& reader() const { return *reader_; }

  private:
    class Resolver;
    class RemoteResolver;
    // Runs `work(definition, resolver)` for saved query `index`, guarded against queries that
    // reach themselves.
    template <class Work>
    Status WithQuery(size_t index, const std::vector<QueryArgument>& arguments,
                     std::vector<QueryParameterInfo>* listing, Work work);
    // Saved query `index`'s fields (a table without rows, where `out` is given) and the
    // parameters it and the queries it reads name, added to `parameters` once each.
    Status DescribeQuery(size_t index, std::vector<QueryParameterInfo>* parameters,
                         std::shared_ptr<Table>* out);

    std::unique_ptr<jet::Database> reader_;
    ConnectString connect_;
    std::u16string path_;
    const BackendRegistry* links_;
    std::vector<TableEntry> tables_;
    std::vector<const jet::TableEntry*> readerTables_;  // parallel to tables_
    std::vector<QueryEntry> queries_;
    std::vector<const jet::QueryEntry*> readerQueries_;  // parallel to queries_
    int queryDepth_ = 0;  // queries over queries being opened, against a cycle
};

class AccessBackend final : public Backend {
  public:
    // `env`: how files are opened and read (null: the real files); `links`: the registry that
    // opens linked tables' databases (null: links are refused). Neither is owned; both outlive
    // the backend.
    explicit AccessBackend(jet::Env* env = nullptr, const BackendRegistry* links = nullptr)
        : env_(env), links_(links) {}

    // Errors: 3024 no such file, 3044 a path that is no file, 3051 a file that cannot be
    // opened, 3343 not an Access file (or damaged), 3031 a database password that does not
    // match (or an encrypted .accdb got none), 3251 an .accdb encrypted with a scheme the reader
    // does not decrypt.
    Status Open(const OpenRequest& request, std::shared_ptr<Database>* out) override;

  private:
    jet::Env* env_;
    const BackendRegistry* links_;
};

}  // namespace qvx::dao::access
