// Following a linked table to its source: the link's connect string names the database
// (";DATABASE=path" for Access files, "dBASE IV;DATABASE=dir" for an ISAM, "ODBC;DSN=..."), its
// password (PWD) and, through its connect type, the backend that opens it. Shared by every
// backend whose catalog can hold links.
#pragma once

#include <memory>
#include <string>

#include "backend/backend.h"

namespace qvx::dao {

class BackendRegistry;

// Where the link's database is: its DATABASE path when that exists here (a relative one taken
// from the linking database's folder), else the path's last component (a Windows path cut at
// "\" or "/") beside the linking database; empty when neither exists. `linkingPath` is the file or directory of the database that holds the link.
std::u16string ResolveLinkedDatabase(const std::u16string& database,
                                     const std::u16string& linkingPath);

// Opens the source of linked table `entry` of the database at `linkingPath`: the database
// through `registry`, then its table named entry.sourceTableName (ASCII case ignored). A link
// to a link is followed; a link back into a table on the way is 3078. Errors: 3024 naming the
// link's path when the database is found nowhere, 3078 no such table there, whatever the
// source's backend gives (3031 for a password it refuses).
//
// The table keeps its database alive. It reports RecordCount -1 (unknown, as DAO reports a
// linked table) and takes table-type recordsets whenever its source does.
Status OpenLinkedTable(const BackendRegistry& registry, const std::u16string& linkingPath,
                       const TableEntry& entry, std::shared_ptr<Table>* out);

}  // namespace qvx::dao
