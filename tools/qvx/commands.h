// The commands of qvx. Each prints its records through the writer of the command line's
// format and its failures as one error line, and returns the exit status.
#pragma once

#include "command_line.h"
#include "credentials.h"
#include "driver_library.h"

namespace qvx::host {

// The tables and saved queries, through GetDAODBEngine and the DAO interfaces.
int RunTables(const CommandLine& line, const DriverExports& driver,
              const Credentials& credentials);
// The fields and the indexes, through the driver's description exports.
int RunFields(const CommandLine& line, const DriverExports& driver,
              const Credentials& credentials);
int RunIndexes(const CommandLine& line, const DriverExports& driver,
               const Credentials& credentials);
// The records (all, or a range by index), through the driver's read exports.
int RunRead(const CommandLine& line, const DriverExports& driver,
            const Credentials& credentials);
// The records of one key of an index, through the driver's lookup export.
int RunLookup(const CommandLine& line, const DriverExports& driver,
              const Credentials& credentials);

// The number of records of a table, through GetDAODBEngine.
int RunCount(const CommandLine& line, const DriverExports& driver,
             const Credentials& credentials);
// A saved query's SQL, through GetDAODBEngine.
int RunSql(const CommandLine& line, const DriverExports& driver, const Credentials& credentials);
// The format and encryption of an Access file, from its first page; no engine.
int RunVersion(const CommandLine& line);
// The file's facts (no TABLE: from its first page) or a table's (through GetDAODBEngine).
int RunProperties(const CommandLine& line, const DriverExports& driver,
                  const Credentials& credentials);
// The tables as SQL statements of another database, through GetDAODBEngine.
int RunSchema(const CommandLine& line, const DriverExports& driver,
              const Credentials& credentials);

}  // namespace qvx::host
