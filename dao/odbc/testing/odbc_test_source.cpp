#include "odbc/testing/odbc_test_source.h"

#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <fstream>

namespace qvx::odbctest {
namespace {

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

OdbcSetup::OdbcSetup() {
    static std::atomic<int> serial{0};
    folder_ = std::filesystem::temp_directory_path() /
              ("qvx-odbc-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    WriteFiles();
    setenv("ODBCSYSINI", folder_.c_str(), 1);
    setenv("ODBCINI", (folder_ / "odbc.ini").c_str(), 1);
}

OdbcSetup::~OdbcSetup() {
    unsetenv("ODBCSYSINI");
    unsetenv("ODBCINI");
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void OdbcSetup::AddSource(const std::string& name, const std::filesystem::path& file) {
    sources_.emplace_back(name, file);
    WriteFiles();
}

void OdbcSetup::WriteFiles() const {
    std::ofstream(folder_ / "odbcinst.ini")
        << "[SQLite3]\nDescription=SQLite 3\nDriver=" << SqliteDriverPath() << "\n";
    std::ofstream ini(folder_ / "odbc.ini");
    for (const auto& [name, file] : sources_) {
        ini << "[" << name << "]\nDriver=SQLite3\nDatabase=" << file.string() << "\n\n";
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

}  // namespace qvx::odbctest
