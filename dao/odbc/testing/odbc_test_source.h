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

// The process's temporary folder with the driver manager's set-up in it, removed at exit. The
// driver manager keeps what it read of its files for the process, so they are written once,
// before any connection, with every source a test may use: "Sales" (the SQLite file
// SalesFile(), made on its first connection; a test removes it to start afresh) and "Pg" (the
// server PostgresServer starts). The drivers are "SQLite3" and "PostgreSQL".
class OdbcSetup {
  public:
    static OdbcSetup& Shared();

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path SalesFile() const { return folder_ / "sales.db"; }
    // Where the PostgreSQL server keeps its cluster and socket, and its port.
    std::filesystem::path PostgresFolder() const { return folder_ / "pg"; }
    int PostgresPort() const { return port_; }

  private:
    OdbcSetup();
    ~OdbcSetup();
    OdbcSetup(const OdbcSetup&) = delete;
    OdbcSetup& operator=(const OdbcSetup&) = delete;

    std::filesystem::path folder_;
    int port_ = 0;
};

// A PostgreSQL server of the test's own, for the source "Pg": a cluster made in
// OdbcSetup::PostgresFolder(), run as an unprivileged user (nobody when the test runs as
// root), listening only on a socket there, with password logons (scram-sha-256) for the user
// "qvx". Stopped and removed with the object. Started() is false, with Problem() saying why,
// where the server packages or the PostgreSQL ODBC driver (odbc-postgresql:i386) are absent.
class PostgresServer {
  public:
    explicit PostgresServer(const std::string& password);
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    bool Started() const { return started_; }
    const std::string& Problem() const { return problem_; }

  private:
    std::filesystem::path folder_;
    std::string runAs_;  // "runuser -u nobody -- " or empty
    std::string binaries_;
    bool started_ = false;
    std::string problem_;
};

// Runs SQL statements on a data source through the driver manager, for the test's own set-up.
// Returns the first failure's diagnostic, or the empty text.
std::string ExecuteOnSource(const std::string& connectString,
                            const std::vector<std::string>& statements);

// What a plain C client of the driver manager does to read a result in full, the measure the
// engine's read is compared with: SQLExecDirect of `select`, every column bound (integers,
// doubles and timestamps as such, text as UTF-16), SQLFetch row by row. The rows read, or -1
// with *failure saying why.
long long PlainFetchLoop(const std::string& connectString, const std::string& select,
                         std::string* failure);

}  // namespace qvx::odbctest
