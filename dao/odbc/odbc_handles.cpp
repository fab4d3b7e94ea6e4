/*
 * Reads diagnostic records and allocates the environment, connection and statement handles. A new
 * handle goes straight into a Handle, so a later failure still frees it. Connection::Allocate has
 * to succeed before a Statement can be allocated on the connection.
 */
#include "odbc/odbc_handles.h"

namespace qvx::dao::odbc {

std::vector<Diagnostic> ReadDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
    std::vector<Diagnostic> diagnostics;
    if (handle == SQL_NULL_HANDLE) {
        return diagnostics;
    }
    // A handful is plenty: a driver that repeats itself does not fill the Errors collection.
    for (SQLSMALLINT record = 1; record <= 8; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR message[1024] = {};
        SQLSMALLINT length = 0;
        const SQLRETURN got = SQLGetDiagRecW(handleType, handle, record, state, &native, message,
                                             static_cast<SQLSMALLINT>(std::size(message)),
                                             &length);
        if (!SQL_SUCCEEDED(got)) {
            break;
        }
        Diagnostic d;
        for (SQLWCHAR unit : state) {
            if (unit == 0) {
                break;
            }
            d.sqlState += static_cast<char>(unit < 0x80 ? unit : '?');
        }
        d.nativeError = native;
        d.message = Utf16(message);
        diagnostics.push_back(std::move(d));
    }
    return diagnostics;
}

Connection::~Connection() {
    // Disconnecting has to come before the handle is freed. The members go after this body in
    // reverse order, the connection handle and then its environment.
    if (connected_) {
        SQLDisconnect(dbc_.get());
    }
}

bool Connection::Allocate() {
    SQLHANDLE env = SQL_NULL_HANDLE;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
        return false;
    }
    env_ = Handle(SQL_HANDLE_ENV, env);
    // The version must be set before a connection handle is allocated on the environment.
    if (!SQL_SUCCEEDED(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION,
                                     reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))) {
        return false;
    }
    SQLHANDLE dbc = SQL_NULL_HANDLE;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
        return false;
    }
    dbc_ = Handle(SQL_HANDLE_DBC, dbc);
    return true;
}

bool Statement::Allocate() {
    SQLHANDLE stmt = SQL_NULL_HANDLE;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection_->get(), &stmt))) {
        return false;
    }
    stmt_ = Handle(SQL_HANDLE_STMT, stmt);
    return true;
}

}  // namespace qvx::dao::odbc
