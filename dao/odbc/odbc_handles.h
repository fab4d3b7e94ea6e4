// Owners of the driver manager's handles and the diagnostics a failed call leaves on them.
// Only dao/odbc includes this header: it brings in the driver manager's own headers.
//
// Text crosses the driver manager as UTF-16 (the W functions; SQLWCHAR is 16 bits here), the
// form every layer behind the object model uses.
#pragma once

#if defined(_WIN32)
// The system's ODBC headers (odbc32) take their types from the Windows headers.
#include "qvxwin/base.h"
#endif
#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <string>
#include <vector>

namespace qvx::dao::odbc {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the W functions must take UTF-16");

inline SQLWCHAR* Wide(std::u16string& text) {
    return reinterpret_cast<SQLWCHAR*>(text.data());
}
inline const char16_t* Utf16(const SQLWCHAR* text) {
    return reinterpret_cast<const char16_t*>(text);
}

// One diagnostic record of a handle.
struct Diagnostic {
    std::string sqlState;  // five characters, "28000"
    int32_t nativeError = 0;
    std::u16string message;
};

// The diagnostic records of a handle after a failed call, in the driver manager's order.
std::vector<Diagnostic> ReadDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

// Frees the handle it owns; a null handle is nothing.
class Handle {
  public:
    Handle() = default;
    Handle(SQLSMALLINT type, SQLHANDLE handle) : type_(type), handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : type_(other.type_), handle_(other.handle_) {
        other.handle_ = SQL_NULL_HANDLE;
    }
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            Free();
            type_ = other.type_;
            handle_ = other.handle_;
            other.handle_ = SQL_NULL_HANDLE;
        }
        return *this;
    }
    ~Handle() { Free(); }

    SQLHANDLE get() const { return handle_; }
    SQLSMALLINT type() const { return type_; }
    explicit operator bool() const { return handle_ != SQL_NULL_HANDLE; }
    std::vector<Diagnostic> Diagnostics() const { return ReadDiagnostics(type_, handle_); }

  private:
    void Free() {
        if (handle_ != SQL_NULL_HANDLE) {
            SQLFreeHandle(type_, handle_);
            handle_ = SQL_NULL_HANDLE;
        }
    }

    SQLSMALLINT type_ = SQL_HANDLE_ENV;
    SQLHANDLE handle_ = SQL_NULL_HANDLE;
};

// A connection and the environment it was made in. Statements keep it alive through the
// shared_ptr, so a table or cursor may outlive the database that opened it.
class Connection {
  public:
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Allocates an ODBC 3 environment and a connection handle; false when the driver manager
    // gives neither (out of memory).
    bool Allocate();
    SQLHDBC get() const { return dbc_.get(); }
    const Handle& handle() const { return dbc_; }
    void MarkConnected() { connected_ = true; }

  private:
    Handle env_;
    Handle dbc_;
    bool connected_ = false;
};

// A statement handle on a connection it keeps alive.
class Statement {
  public:
    explicit Statement(std::shared_ptr<Connection> connection)
        : connection_(std::move(connection)) {}

    // False when no handle can be had; Diagnostics() then say why.
    bool Allocate();
    SQLHSTMT get() const { return stmt_.get(); }
    std::vector<Diagnostic> Diagnostics() const {
        return stmt_ ? stmt_.Diagnostics() : connection_->handle().Diagnostics();
    }
    const std::shared_ptr<Connection>& connection() const { return connection_; }

  private:
    std::shared_ptr<Connection> connection_;  // before stmt_: freed after it
    Handle stmt_;
};

}  // namespace qvx::dao::odbc
