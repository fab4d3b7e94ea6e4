#include "odbc/testing/odbc_test_source.h"

#include <sql.h>
#include <odbcinst.h>
#include <sqlext.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace qvx::odbctest {
namespace {

constexpr const char* kPostgresDriver = "/usr/lib/i386-linux-gnu/odbc/psqlodbcw.so";

std::string Diagnostic(SQLSMALLINT type, SQLHANDLE handle) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[512] = {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message,
                                     &length))) {
        return "failed without a diagnostic";
    }
    return std::string(reinterpret_cast<char*>(state)) + " " +
           reinterpret_cast<char*>(message);
}

}  // namespace

std::string SqliteDriverPath() {
    for (const char* path : {"/usr/lib/i386-linux-gnu/odbc/libsqlite3odbc.so"}) {
        if (std::filesystem::exists(path)) {
            return path;
        }
    }
    return {};
}

OdbcSetup& OdbcSetup::Shared() {
    static OdbcSetup setup;
    return setup;
}

OdbcSetup::OdbcSetup() {
    // A call into the configuration library makes it a dependency of the test, loaded for good.
    UWORD mode = 0;
    SQLGetConfigMode(&mode);
    folder_ = std::filesystem::temp_directory_path() / ("qvx-odbc-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    port_ = 20000 + static_cast<int>(getpid() % 30000);
    std::ofstream drivers(folder_ / "odbcinst.ini");
    drivers << "[SQLite3]\nDescription=SQLite 3\nDriver=" << SqliteDriverPath() << "\n\n"
            << "[PostgreSQL]\nDriver=" << kPostgresDriver << "\n";
    std::ofstream(folder_ / "odbc.ini")
        << "[Sales]\nDriver=SQLite3\nDatabase=" << SalesFile().string() << "\n\n"
        << "[Pg]\nDriver=PostgreSQL\nServername=" << PostgresFolder().string()
        << "\nPort=" << port_ << "\nDatabase=postgres\n";
    setenv("ODBCSYSINI", folder_.c_str(), 1);
    setenv("ODBCINI", (folder_ / "odbc.ini").c_str(), 1);
}

OdbcSetup::~OdbcSetup() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

PostgresServer::PostgresServer(const std::string& password) {
    for (const char* version : {"17", "16", "15", "14", "13"}) {
        const std::string bin = std::string("/usr/lib/postgresql/") + version + "/bin/";
        if (std::filesystem::exists(bin + "initdb") && std::filesystem::exists(bin + "pg_ctl")) {
            binaries_ = bin;
            break;
        }
    }
    if (binaries_.empty()) {
        problem_ = "the PostgreSQL server (package postgresql) is not installed";
        return;
    }
    if (!std::filesystem::exists(kPostgresDriver)) {
        problem_ = "the PostgreSQL ODBC driver (odbc-postgresql:i386) is not installed";
        return;
    }
    const OdbcSetup& setup = OdbcSetup::Shared();
    folder_ = setup.PostgresFolder();
    const int port = setup.PostgresPort();
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    std::ofstream(folder_ / "pw") << password << "\n";
    if (geteuid() == 0) {
        // The server refuses to run as root.
        runAs_ = "runuser -u nobody -- ";
        if (std::system(("chown -R nobody " + folder_.string()).c_str()) != 0) {
            problem_ = "the server's folder cannot be given to the user nobody";
            return;
        }
    }
    const std::string dir = folder_.string();
    const std::string init = runAs_ + binaries_ + "initdb -D " + dir + "/data -U qvx " +
                             "--auth=scram-sha-256 --pwfile=" + dir + "/pw -E UTF8 --locale=C " +
                             "--no-sync > " + dir + "/initdb.log 2>&1";
    if (std::system(init.c_str()) != 0) {
        problem_ = "initdb failed (see " + dir + "/initdb.log)";
        return;
    }
    const std::string start = runAs_ + binaries_ + "pg_ctl -D " + dir + "/data -w -l " + dir +
                              "/server.log -o \"-c listen_addresses= -k " + dir + " -p " +
                              std::to_string(port) + "\" start > /dev/null 2>&1";
    if (std::system(start.c_str()) != 0) {
        problem_ = "the server did not start (see " + dir + "/server.log)";
        return;
    }
    started_ = true;
}

PostgresServer::~PostgresServer() {
    if (started_) {
        const std::string stop = runAs_ + binaries_ + "pg_ctl -D " + folder_.string() +
                                 "/data -m immediate -w stop > /dev/null 2>&1";
        (void)std::system(stop.c_str());
    }
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

std::string ExecuteOnSource(const std::string& connectString,
                            const std::vector<std::string>& statements) {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    std::string failure;
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr,
                                        reinterpret_cast<SQLCHAR*>(
                                            const_cast<char*>(connectString.c_str())),
                                        SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT))) {
        failure = Diagnostic(SQL_HANDLE_DBC, dbc);
    } else {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
        for (const std::string& sql : statements) {
            const SQLRETURN done = SQLExecDirect(
                stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
            if (!SQL_SUCCEEDED(done) && done != SQL_NO_DATA) {
                failure = Diagnostic(SQL_HANDLE_STMT, stmt) + " in: " + sql.substr(0, 200);
                break;
            }
            SQLFreeStmt(stmt, SQL_CLOSE);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        SQLDisconnect(dbc);
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return failure;
}

long long PlainFetchLoop(const std::string& connectString, const std::string& select,
                         std::string* failure) {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    long long rows = -1;
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr,
                                        reinterpret_cast<SQLCHAR*>(
                                            const_cast<char*>(connectString.c_str())),
                                        SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT))) {
        *failure = Diagnostic(SQL_HANDLE_DBC, dbc);
    } else {
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
        if (!SQL_SUCCEEDED(SQLExecDirect(
                stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(select.c_str())), SQL_NTS))) {
            *failure = Diagnostic(SQL_HANDLE_STMT, stmt);
        } else {
            SQLSMALLINT columns = 0;
            SQLNumResultCols(stmt, &columns);
            struct Bound {
                SQLSMALLINT cType = SQL_C_WCHAR;
                std::vector<unsigned char> data;
                SQLLEN length = 0;
            };
            std::vector<Bound> bound(static_cast<size_t>(columns));
            for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
                SQLSMALLINT type = 0;
                SQLULEN size = 0;
                SQLSMALLINT digits = 0;
                SQLSMALLINT nullable = 0;
                SQLDescribeCol(stmt, c, nullptr, 0, nullptr, &type, &size, &digits, &nullable);
                Bound& b = bound[c - 1];
                switch (type) {
                    case SQL_INTEGER:
                    case SQL_SMALLINT:
                    case SQL_TINYINT:
                    case SQL_BIT:
                        b.cType = SQL_C_SLONG;
                        b.data.resize(4);
                        break;
                    case SQL_DOUBLE:
                    case SQL_FLOAT:
                    case SQL_REAL:
                        b.cType = SQL_C_DOUBLE;
                        b.data.resize(8);
                        break;
                    case SQL_TYPE_TIMESTAMP:
                        b.cType = SQL_C_TYPE_TIMESTAMP;
                        b.data.resize(sizeof(SQL_TIMESTAMP_STRUCT));
                        break;
                    default:
                        b.cType = SQL_C_WCHAR;
                        b.data.resize((size > 0 && size < 4096 ? size + 1 : 4096) * 2);
                        break;
                }
                SQLBindCol(stmt, c, b.cType, b.data.data(), static_cast<SQLLEN>(b.data.size()),
                           &b.length);
            }
            rows = 0;
            while (SQL_SUCCEEDED(SQLFetch(stmt))) {
                ++rows;
            }
        }
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        SQLDisconnect(dbc);
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return rows;
}

}  // namespace qvx::odbctest
