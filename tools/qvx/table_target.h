// Where the command line's DB and TABLE point, in the two forms qvx hands on: the driver's
// TableLocation (a native table by its database path, or a qualified name
// "TYPE-->FOLDER-->TABLE" / "ODBC;...-->TABLE") and the engine's OpenDatabase name and connect
// string (for qvx tables).
#pragma once

#include <optional>
#include <string>

#include "command_line.h"
#include "credentials.h"
#include "driver/host_records.h"

namespace qvx::host {

struct DatabaseTarget {
    std::string name;     // ANSI: a file, a folder, or empty for ODBC
    std::string connect;  // ANSI: "", ";PWD=...", "Paradox 4.X;PWD=...", "ODBC;...;PWD=..."
    ~DatabaseTarget() { Wipe(&connect); }
};

// For the engine. Nothing, with the complaint in *error, when a text cannot be written in
// the ANSI code page, a connect string names a password, or a password cannot be carried.
std::optional<DatabaseTarget> EngineTarget(const CommandLine& line,
                                           const Credentials& credentials, std::string* error);

// For the driver: fills *location and *tableName (ANSI). A database password moves the native
// form to the attached form "MS Access-->DB-->TABLE", the one through which the driver hands a
// password to the engine; so does a path too long for databasePath.
bool DriverTarget(const CommandLine& line, const Credentials& credentials,
                  TableLocation* location, std::string* tableName, std::string* error);

// Whether a connect string holds a PWD item (any case).
bool HasPasswordItem(const std::string& connect);

}  // namespace qvx::host
