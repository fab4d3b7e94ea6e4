// Test support: SQLite databases made in a test and reached through the SQLite ODBC driver,
// with the driver manager's odbcinst.ini and odbc.ini written into a temporary folder
// (ODBCSYSINI, ODBCINI), never the machine's own. Shared by the engine's, the driver's and the
// benchmarks' ODBC tests; it does not bring in the driver manager's headers.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qvx::odbctest {

// The driver library of the SQLite ODBC driver (libsqliteodbc:i386), or empty when it is not
// installed; tests skip, saying so, without it.
std::string SqliteDriverPath();

// A temporary folder with the driver manager's set-up in it, removed with the object. Data
// sources are added with AddSource; the environment points at the folder while it lives.
class OdbcSetup {
  public:
    OdbcSetup();
    ~OdbcSetup();
    OdbcSetup(const OdbcSetup&) = delete;
    OdbcSetup& operator=(const OdbcSetup&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    // Adds the DSN `name` for the SQLite file `file` (created on first connection); the driver
    // is registered as "SQLite3".
    void AddSource(const std::string& name, const std::filesystem::path& file);

  private:
    void WriteFiles() const;

    std::filesystem::path folder_;
    std::vector<std::pair<std::string, std::filesystem::path>> sources_;
};

// Runs SQL statements on a data source through the driver manager, for the test's own set-up.
// Returns the first failure's diagnostic, or the empty text.
std::string ExecuteOnSource(const std::string& connectString,
                            const std::vector<std::string>& statements);

}  // namespace qvx::odbctest
