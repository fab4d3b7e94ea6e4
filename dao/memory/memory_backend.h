// The memory backend: databases built in code (by the test support, dao/testing) and kept in a
// process-wide store under a name. It answers for every database name in the store, whatever
// the connect type of the open, so that the driver's ISAM and ODBC strategies can be tested
// before those backends exist.
//
// Finding a database: by the name OpenDatabase is given (without regard to ASCII case); an ODBC
// open, whose name is empty, by the DSN item of its connect string. A database registered with
// a connect type answers only opens of that type ("" and "MS Access" are the same type); one
// registered without answers every open, after those with a matching type.
//
// Thread safety: the store locks; registered databases are immutable and shared, so a database
// replaced or removed stays whole for whoever has it open.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backend/backend_registry.h"

namespace qvx::dao::memory {

struct TableData {
    TableEntry entry;
    TableSchema schema;
    std::vector<std::vector<Value>> rows;  // each row holds one value per schema field
    int32_t recordCount = 0;               // what TableDef.RecordCount reports
    bool snapshotOnly = false;             // no table-type recordsets even outside ODBC
    // The table refuses to open (its fields to be counted) with this error number unless the
    // database was opened with the accepted password as its PWD item.
    std::optional<int32_t> refusal;
    std::optional<std::u16string> acceptedPassword;
};

struct QueryData {
    QueryEntry entry;
    TableSchema schema;  // fields only
    std::vector<std::vector<Value>> rows;
};

struct DatabaseData {
    std::u16string name;
    std::u16string connectType;  // empty: any
    bool anyType = true;
    std::optional<std::u16string> password;     // the database password (PWD item)
    std::optional<std::u16string> connectText;  // Database.Connect; default: the open's, no PWD
    std::vector<std::shared_ptr<const TableData>> tables;
    std::vector<std::shared_ptr<const QueryData>> queries;
};

class MemoryStore {
  public:
    static MemoryStore& Instance();
    // Only when the library goes and nothing can call the engine any more.
    static void FreeInstance();

    // Adds the database, replacing one of the same name and connect type.
    void Register(std::shared_ptr<const DatabaseData> database);
    // Removes every database of that name.
    void Unregister(const std::u16string& name);
    void Clear();
    // The database an open request names, or null.
    std::shared_ptr<const DatabaseData> Find(const OpenRequest& request) const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<const DatabaseData>> databases_;
};

class MemoryBackend final : public ClaimingBackend {
  public:
    bool Claims(const OpenRequest& request) const override;
    Status Open(const OpenRequest& request, std::shared_ptr<Database>* out) override;
};

}  // namespace qvx::dao::memory
