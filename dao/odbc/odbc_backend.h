// The engine's backend for ODBC data sources ("ODBC;..." connect strings), over the driver
// manager. A database is one connection: its TableDefs are the source's tables and views
// (SQLTables), a table's fields and indexes come from the catalog functions, and its rows are
// read as a snapshot (odbc/odbc_rows.h). Nothing is written to a source.
//
// The connect string's items, but for the leading "ODBC", go to SQLDriverConnect as they are
// (DSN or DRIVER, UID, PWD, DATABASE and any item of the driver's own); the driver manager
// never prompts. Database Connect is "ODBC;" and the completed connection string's items
// without the password.
#pragma once

#include <memory>

#include "backend/backend.h"

namespace qvx::dao::odbc {

class OdbcBackend final : public Backend {
  public:
    Status Open(const OpenRequest& request, std::shared_ptr<Database>* out) override;
};

}  // namespace qvx::dao::odbc
