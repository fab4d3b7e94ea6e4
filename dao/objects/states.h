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

// A TableDef: its catalog entry, and the backend table, opened at the first need.
class TableDefState final : public FieldSource {
  public:
    TableDefState(std::shared_ptr<DatabaseState> database, size_t index, TableEntry entry)
        : database_(std::move(database)), index_(index), entry_(std::move(entry)) {}

    const TableEntry& entry() const { return entry_; }
    Status CheckOpen() const { return database_->CheckOpen(); }
    Status Open(std::shared_ptr<Table>* out);
    const std::shared_ptr<DatabaseState>& database() const { return database_; }

    Status Schema(const TableSchema** out) override;
    bool HasRecords() const override { return false; }
    Status Read(size_t field, Value* out) override;

  private:
    std::shared_ptr<DatabaseState> database_;
    size_t index_;
    TableEntry entry_;
    std::shared_ptr<Table> table_;
};

class QueryDefState final : public FieldSource {
  public:
    QueryDefState(std::shared_ptr<DatabaseState> database, size_t index, QueryEntry entry)
        : database_(std::move(database)), index_(index), entry_(std::move(entry)) {}

    const QueryEntry& entry() const { return entry_; }
    Status CheckOpen() const;
    Status Open(std::shared_ptr<Table>* out);
    void Close() { closed_ = true; }
    const std::shared_ptr<DatabaseState>& database() const { return database_; }

    Status Schema(const TableSchema** out) override;
    bool HasRecords() const override { return false; }
    Status Read(size_t field, Value* out) override;

  private:
    std::shared_ptr<DatabaseState> database_;
    size_t index_;
    QueryEntry entry_;
    std::shared_ptr<Table> table_;
    bool closed_ = false;
};

}  // namespace qvx::dao
