// A database of the command line opened read-only through the engine that the driver's
// GetDAODBEngine gives, for what qvx asks the engine itself: the catalog (qvx tables), and the
// direction of each key field of an index, of which the driver reports only the first.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "credentials.h"
#include "driver_library.h"
#include "original_text.h"
#include "qvxwin/comptr.h"

namespace qvx::host {

class EngineDatabase {
  public:
    EngineDatabase() = default;
    EngineDatabase(const EngineDatabase&) = delete;
    EngineDatabase& operator=(const EngineDatabase&) = delete;
    ~EngineDatabase();

    // kExitSuccess, or the exit status with the complaint, one line, in *message.
    int Open(const DriverExports& driver, const CommandLine& line,
             const Credentials& credentials, std::string* message);
    // The same, the complaint written as qvx's error line.
    int OpenOrReport(const DriverExports& driver, const CommandLine& line,
                     const Credentials& credentials);

    // The driver's engine, lent; valid while the driver is loaded.
    DBEngine* engine() const { return engine_; }
    ::Database* get() const { return database_.Get(); }

  private:
    DBEngine* engine_ = nullptr;
    ComPtr<::Database> database_;
};

// A TableDef as qvx lists it, its name (UTF-8) with every character the file holds.
struct TableEntry {
    std::string name;
    std::string ansiName;  // as the engine hands it out, "?" for what the code page lacks
    long attributes = 0;
    ComPtr<TableDef> tableDef;
};

// Every TableDef of the database in the collection's order; S_OK, or the failed call's
// HRESULT.
HRESULT ListTableDefs(const EngineDatabase& database, OriginalText* originals,
                      std::vector<TableEntry>* entries);

// The TableDef named `table` (UTF-8) as the file holds the name (so a name the ANSI code page
// cannot hold is found): an exact match first, else one that differs in ASCII case only.
// Nothing when there is none or a call failed (*hr says which: S_OK for none).
std::optional<TableEntry> FindTableDef(const EngineDatabase& database, OriginalText* originals,
                                       const std::string& table, HRESULT* hr);

// The name by which the driver can be handed table `table` (UTF-8) that the ANSI code page
// cannot hold: its ANSI form, when exactly one table of the database has that form (with two,
// the driver could open the other one). Nothing otherwise.
std::optional<std::string> AnsiTableName(const DriverExports& driver, const CommandLine& line,
                                         const Credentials& credentials);

// Whether each key field of index `index` (UTF-8) of table `table` (UTF-8) sorts descending, in
// key order; nothing when the engine cannot tell.
std::optional<std::vector<bool>> DescendingKeyFields(const EngineDatabase& database,
                                                     const std::string& table,
                                                     const std::string& index);

}  // namespace qvx::host
