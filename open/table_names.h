// How the host names a table: a TableLocation (host_records.h) holds a database path and, for
// an attached table, a qualified name in one of three forms, told apart here:
//   native         qualifiedName empty: the table of the Access database at databasePath;
//   ODBC           qualifiedName contains "ODBC": connect string "-->" table name;
//   attached ISAM  anything else: connect type "-->" database "-->" table name, for example
//                  "Paradox 4.X-->" + directory + "-->" + table.
// "-->" and "ODBC" are found by plain, case-sensitive search at character boundaries. The
// driver also derives such a name from the path of a table file (BuildTableLocation).
#pragma once

#include <cstddef>

#include "driver/heap.h"
#include "driver/host_records.h"
#include "driver/result_code.h"
#include "open/fixed_text.h"

inline constexpr char kNameSeparator[] = "-->";
inline constexpr size_t kNameSeparatorLength = sizeof kNameSeparator - 1;
inline constexpr char kOdbcMarker[] = "ODBC";

// The connect types the driver writes into the names it builds.
inline constexpr char kParadoxConnect[] = "Paradox 4.X";
inline constexpr char kFoxProConnect[] = "FoxPro 2.5";
inline constexpr char kDBaseConnect[] = "dBASE IV";
inline constexpr char kBtrieveConnect[] = "Btrieve";

// The texts of a TableLocation, which the host may have left unterminated: the longest
// databasePath and qualifiedName the driver accepts.
inline constexpr size_t kMaxDatabasePath = sizeof(TableLocation::databasePath) - 1;
inline constexpr size_t kMaxQualifiedName = sizeof(TableLocation::qualifiedName) - 1;

// Whether the qualified name is of the ODBC form (null: no).
bool IsOdbcName(const char* qualifiedName) noexcept;

// Whether a table file's extension (the text after its last single-byte dot, without the dot)
// is of the Paradox family: DB, PX, SET, VAL in any case, or any extension whose first byte is
// one of the capitals F, G, R, X, Y.
bool IsParadoxExtension(const char* extension) noexcept;

// A TableLocation on the driver's heap for the table file at `tablePath`: databasePath is the
// file's drive and directory (one trailing separator removed, unless it is the root), localName
// becomes the file name without its extension, and qualifiedName names the table as a Paradox
// table when the extension is of the Paradox family, else as a FoxPro table (*isFoxProKind set).
// 0; 2 when the record cannot be allocated; 7 when the directory is longer than databasePath
// holds or the file name longer than localName does (nothing is cut).
ResultCode BuildTableLocation(const char* tablePath, DriverHeapPtr<TableLocation>* tableLocation,
                              WorkingText* localName, bool* isFoxProKind) noexcept;

// Writes `connectType` "-->" `databasePath` "-->" `tableName` into the qualifiedName of a
// record the driver built; false when it would not fit (nothing is then written).
bool WriteQualifiedName(TableLocation* tableLocation, const char* connectType,
                        const char* databasePath, const char* tableName) noexcept;
