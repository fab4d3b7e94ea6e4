// The state behind the engine's COM objects. COM objects are thin shells: each holds a
// shared_ptr to one of these, so a collection or an item may outlive the object it came from,
// and no object holds its parent's COM reference (no cycles; exact counts).
//
// Closing: Workspace.Close closes its databases, Database.Close closes the database (its
// TableDefs, QueryDefs and recordsets then answer 3420), QueryDef.Close and Recordset.Close
// their own object.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "backend/backend.h"
#include "objects/engine_context.h"

namespace qvx::dao {

class DatabaseState;

class WorkspaceState {
  public:
    explicit WorkspaceState(std::string user) : user_(std::move(user)) {}

    const std::string& user() const { return user_; }  // ANSI
    bool closed() const { return closed_; }
    Status CheckOpen() const;
    void Adopt(const std::shared_ptr<DatabaseState>& database);
    void Close();

  private:
    std::string user_;
    bool closed_ = false;
    std::vector<std::weak_ptr<DatabaseState>> databases_;
};

class DatabaseState {
  public:
    DatabaseState(std::string name, std::shared_ptr<Database> backend)
        : name_(std::move(name)), backend_(std::move(backend)) {}

    const std::string& name() const { return name_; }  // ANSI, as OpenDatabase was given it
    bool closed() const { return closed_; }
    Status CheckOpen() const;
    // Only after CheckOpen succeeded.
    Database& backend() { return *backend_; }
    void Close();

  private:
    std::string name_;
    std::shared_ptr<Database> backend_;
    bool closed_ = false;
};

// What a Fields collection and its Field objects read: a definition's schema (TableDef,
// QueryDef: no current record) or a recordset's (with the current record's values).
class FieldSource {
  public:
    virtual ~FieldSource() = default;
    // The schema, opening the table when needed (refusals and 3420 show here).
    virtual Status Schema(const TableSchema** out) = 0;
    virtual bool HasRecords() const = 0;  // fixed for the life of the source
    // The current record's value of `field`; only where HasRecords().
    virtual Status Read(size_t field, Value* out) = 0;
};

// What a TableDef and a QueryDef share: the backend table behind a catalog entry (a table, or
// a saved query's result), opened at the first need and kept.
class DefinitionState : public FieldSource {
  public:
    virtual Status CheckOpen() const { return database_->CheckOpen(); }
    Status Open(std::shared_ptr<Table>* out);
    const std::shared_ptr<DatabaseState>& database() const { return database_; }

    Status Schema(const TableSchema** out) override;
    bool HasRecords() const override { return false; }
    Status Read(size_t field, Value* out) override;

  protected:
    DefinitionState(std::shared_ptr<DatabaseState> database, size_t index)
        : database_(std::move(database)), index_(index) {}
    size_t index() const { return index_; }

  private:
    // The backend's table for catalog entry index(): OpenTable or OpenQuery.
    virtual Status OpenBackendTable(std::shared_ptr<Table>* out) = 0;
    // A table whose schema is the entry's, for Fields: the table Open gives, unless the
    // backend can describe it without opening it (a saved query, which would run).
    virtual Status DescribeBackendTable(std::shared_ptr<Table>* out) { return Open(out); }

    std::shared_ptr<DatabaseState> database_;
    size_t index_;
    std::shared_ptr<Table> table_;
    std::shared_ptr<Table> described_;  // what Schema reads when nothing was opened
};

class TableDefState final : public DefinitionState {
  public:
    TableDefState(std::shared_ptr<DatabaseState> database, size_t index, TableEntry entry)
        : DefinitionState(std::move(database), index), entry_(std::move(entry)) {}

    const TableEntry& entry() const { return entry_; }

  private:
    Status OpenBackendTable(std::shared_ptr<Table>* out) override {
        return database()->backend().OpenTable(index(), out);
    }

    TableEntry entry_;
};

class QueryDefState final : public DefinitionState {
  public:
    QueryDefState(std::shared_ptr<DatabaseState> database, size_t index, QueryEntry entry)
        : DefinitionState(std::move(database), index), entry_(std::move(entry)) {}

    const QueryEntry& entry() const { return entry_; }
    Status CheckOpen() const override;
    void Close() { closed_ = true; }
    // The SQL text and DAO type, asked of the backend once.
    Status Text(const std::u16string** sql, int16_t* type);

    // One entry of QueryDef.Parameters and the value set for it (none until Value is set).
    struct ParameterSlot {
        QueryParameterInfo info;
        Value value;
        bool set = false;
    };
    // The parameters, asked of the backend once.
    Status Parameters(std::vector<ParameterSlot>** out);
    // The query's result for OpenRecordset: run afresh with the values set when any is (so a
    // value set later gives its own rows), else the table opened once.
    Status OpenForRecordset(std::shared_ptr<Table>* out);

  private:
    Status OpenBackendTable(std::shared_ptr<Table>* out) override {
        return database()->backend().OpenQuery(index(), out);
    }
    // QueryDef.Fields as DAO gives them: without running the query, so a parameter query
    // lists its fields before its values are set.
    Status DescribeBackendTable(std::shared_ptr<Table>* out) override {
        return database()->backend().DescribeQueryFields(index(), out);
    }

    QueryEntry entry_;
    bool closed_ = false;
    bool textRead_ = false;
    std::u16string sql_;
    int16_t type_ = 0;
    bool parametersRead_ = false;
    std::vector<ParameterSlot> parameters_;
};

}  // namespace qvx::dao
