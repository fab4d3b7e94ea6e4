// Writes Jet 4 (Access 2000-2003) .mdb and ACE .accdb files, encrypted ones too, and Jet 3
// (Access 97) .mdb files, whose every value the caller chooses: test fixtures, benchmark tables and
// the sample database. Test and sample tooling, not part of the driver or the engine.
//
// The writer streams: rows go to data pages as they come, and each open table
// keeps one data page in memory; long values (Memo, OLE) are written to their
// pages at once. What grows with a table is one bit per page of the file (its
// usage map). Definitions, the catalog and the header are written by Finish.
//
// One thread at a time per Writer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jet/format/format.h"
#include "jet/format/office_encryption.h"
#include "base/status.h"
#include "base/value.h"

namespace qvx::mdbwriter {

using qvx::Status;
using qvx::Value;

struct ColumnDef {
    std::u16string name;
    jet::format::ColumnType type = jet::format::ColumnType::kLong;
    // Text: characters (1-255); Binary: bytes (1-255). Other types ignore it.
    uint16_t size = 0;
    bool required = false;  // stored as the column's Required property
    // Stored properties, each left out when empty (false): expression texts as Access keeps
    // them ("0", "Now()", ">0"), a description, whether text may be "".
    std::u16string defaultValue{};
    std::u16string validationRule{};
    std::u16string validationText{};
    std::u16string description{};
    bool allowZeroLength = false;
};

struct IndexColumnDef {
    std::u16string column;
    bool descending = false;
};

struct IndexDef {
    std::u16string name;
    std::vector<IndexColumnDef> columns;  // 1 to 10
    bool primary = false;                 // implies unique and required
    bool unique = false;
    bool ignoreNulls = false;
};

struct TableDefinition {
    std::u16string name;
    std::vector<ColumnDef> columns;  // 1 to 255, names unique
    std::vector<IndexDef> indexes;
    std::u16string description{};  // the table's Description property; empty: none
};

// A relationship as MSysRelationships stores it: `foreignTable`'s columns refer to `table`'s.
struct RelationshipDefinition {
    std::u16string name;
    std::u16string table;
    std::u16string foreignTable;
    std::vector<std::u16string> columns;         // of `table`
    std::vector<std::u16string> foreignColumns;  // of `foreignTable`, as many
    int32_t attributes = 0;                      // DAO's relation attributes (grbit)
};

// A saved query, stored as Access stores it (MSysQueries rows): a select query
// [PARAMETERS] SELECT [DISTINCT] columns FROM tables and joins [WHERE] [GROUP BY] [HAVING]
// [ORDER BY], a crosstab (the same with the columns' crosstab roles), or a union of two texts.
struct QueryColumn {
    std::u16string expression;  // e.g. u"Customers.Name"
    std::u16string alias;       // empty: none
    int16_t flag = 0;           // crosstab: 0 the value, 1 the column heading, 2 a row heading
};
struct QueryOrder {
    std::u16string expression;
    bool descending = false;
};
struct QueryJoin {
    std::u16string left;  // tables of `tables`
    std::u16string right;
    std::u16string condition;
    int16_t kind = 1;  // 1 INNER, 2 LEFT, 3 RIGHT
};
struct QueryGroup {
    std::u16string expression;
    int16_t flag = 0;  // crosstab: 1 the column heading's, 2 a row heading's
};
struct QueryParameter {
    std::u16string name;
    int16_t type = 10;  // Jet column type code: 10 Text, 4 Long, 8 DateTime, ...
};
struct QueryDefinition {
    std::u16string name;
    std::vector<std::u16string> tables;  // FROM, in order
    std::vector<QueryColumn> columns;    // empty: *
    std::u16string where;
    std::vector<QueryOrder> orderBy;
    bool distinct = false;
    std::vector<QueryJoin> joins;
    std::vector<QueryGroup> groupBy;
    std::u16string having;
    std::vector<QueryParameter> parameters;
    int16_t type = 1;  // 1 select, 6 crosstab, 9 union
    // A union: its two parts' SQL text (tables, columns and clauses unused but ORDER BY).
    std::u16string unionFirst;
    std::u16string unionSecond;
    bool unionAll = false;
    int32_t top = 0;  // TOP n (0: none)
    bool topPercent = false;
    // FROM ... IN: the other database's path and its connect string (both empty: none).
    std::u16string remoteDatabase;
    std::u16string remoteConnect;
};

struct DatabaseOptions {
    // Jet 4 (.mdb) or an ACE version (.accdb, 12 to 17): the pages are the same. Jet 3 (.mdb):
    // 2048-byte pages, and names, password and text in code page 1252 (a character it lacks
    // is refused); never encrypted.
    jet::format::Version version = jet::format::Version::kJet4;
    // Up to 20 characters, kept in the header; empty: none. With `encryption`, the password the
    // pages are encrypted under, up to 255 characters.
    std::u16string password;
    double creationDate = 45000.5;  // header creation date (automation date)
    // ACE with a password only: every page but the header encrypted with this Office scheme,
    // as Access encrypts a database with a password.
    std::optional<jet::format::OfficeEncryptionParams> encryption;
};

// A table being written; rows go in with Writer::AddRow.
using TableHandle = size_t;

class Writer {
  public:
    // Creates (or truncates) `path`. Errors: 3044 when it cannot be created.
    static Status Create(const std::string& path, const DatabaseOptions& options,
                         std::unique_ptr<Writer>* out);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Declares a table. Fails on an empty or repeated name, a column type the
    // writer does not write, a bad size, or an index naming no column.
    Status AddTable(const TableDefinition& def, TableHandle* out);

    // One row: a value per column in declaration order. Null (std::monostate)
    // is allowed everywhere but Boolean (stored false) and required columns.
    // A value must have its column's type: bool, uint8_t, int16_t, int32_t,
    // Currency, float, double, Date, u16string (Text, Memo), Binary (Binary,
    // OLE), Guid. Text longer than its column, or a row longer than a page
    // holds, is refused and nothing of the row is written.
    Status AddRow(TableHandle table, const std::vector<Value>& row);

    Status AddQuery(const QueryDefinition& def);

    // Fails unless both tables were added and have the columns named (as many each, 1 to 10).
    Status AddRelationship(const RelationshipDefinition& def);

    // Writes the definitions, the catalog, the usage maps and the header and
    // closes the file. Nothing may be added afterwards. A Writer destroyed
    // without Finish leaves a file no reader opens (its header is missing).
    Status Finish();

    uint64_t rowCount(TableHandle table) const;

  private:
    class Impl;
    explicit Writer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace qvx::mdbwriter
