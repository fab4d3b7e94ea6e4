// The engine's one internal backend interface. A backend knows its storage format and nothing
// of COM: the object model (dao/engine) reaches every database through these classes, in the
// shape bind (a table's schema), cursor (its rows by position and by bookmark), fetch (a row's
// values, one field at a time, when asked).
//
// Text is UTF-16 throughout; values are qvx::Value. Failures are qvx::Status values carrying
// Jet error numbers; nothing here throws on purpose (a std::bad_alloc may escape and is caught
// by the object model).
//
// Ownership: a Database, the Tables it opens and their Cursors share what they need through
// shared_ptr, so each may outlive the object that gave it. One thread at a time per object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "backend/connect_string.h"
#include "base/status.h"
#include "base/value.h"

namespace qvx::dao {

// ---- bind: schema ---------------------------------------------------------------------------

// A property the database stores for a table or a field beyond its schema (Description,
// DefaultValue, ValidationRule, Format, ...), as DAO's Properties collection shows it.
struct PropertySchema {
    std::u16string name;
    Value value;  // text in UTF-16
};

// The property of that name (compared without regard to ASCII case); null when there is none.
inline const PropertySchema* FindProperty(const std::vector<PropertySchema>& properties,
                                          std::u16string_view name) {
    for (const PropertySchema& property : properties) {
        if (EqualsIgnoreAsciiCase(property.name, name)) {
            return &property;
        }
    }
    return nullptr;
}

struct FieldSchema {
    std::u16string name;
    int16_t type = 0;        // DAO field type (dbText, dbLong, ...)
    int32_t size = 0;        // DAO Size: bytes, declared characters for Text, 0 for Memo
    int32_t attributes = 0;  // DAO field attributes (dbFixedField, dbAutoIncrField, ...)
    uint8_t precision = 0;   // Decimal only
    uint8_t scale = 0;       // Decimal only
    bool required = false;         // DAO's Required: a value must be given
    bool allowZeroLength = false;  // DAO's AllowZeroLength (text and memo)
    // What the backend stores beyond the above (DefaultValue, ValidationRule, ValidationText,
    // Description, ...); empty for a backend that keeps none.
    std::vector<PropertySchema> properties{};
};

struct IndexFieldSchema {
    size_t field = 0;  // position in TableSchema::fields
    bool descending = false;
};

struct IndexSchema {
    std::u16string name;
    std::vector<IndexFieldSchema> fields;  // key order
    bool unique = false;
    bool primary = false;
    bool foreign = false;
    bool ignoreNulls = false;
    bool required = false;
};

struct TableSchema {
    std::vector<FieldSchema> fields;   // the order the Fields collection shows
    std::vector<IndexSchema> indexes;  // the order the Indexes collection shows
    std::vector<PropertySchema> properties{};  // the table's own stored properties (Description)
};

// ---- cursor and fetch -----------------------------------------------------------------------

// One field of a read of several fields of the current row at once (Cursor::ReadFields).
struct FieldRead {
    size_t field = 0;           // position in TableSchema::fields
    bool presenceOnly = false;  // only whether it has a value, as HasValue tells
};

// A walk over a table's rows in the backend's own (physical) order. Bookmarks are the
// backend's bytes for a row; they put any cursor of the same table back on that row exactly.
// The object model keeps the bookmarks of some rows and reads on from them, so a cursor never
// has to walk backwards; a cursor's rows must therefore not change while it is open.
class Cursor {
  public:
    virtual ~Cursor() = default;

    // Back to before the first row.
    virtual void Reset() = 0;
    // The next row; *onRow false once past the last one (Next then stays there).
    virtual Status Next(bool* onRow) = 0;
    // Onto the row of `bookmark` (3159 when it names no row of this table).
    virtual Status Seek(const std::vector<uint8_t>& bookmark) = 0;
    // The current row's bookmark; only on a row.
    virtual std::vector<uint8_t> Bookmark() const = 0;
    // The same bytes appended to *out: what the object model calls on every row it finds.
    virtual void AppendBookmark(std::vector<uint8_t>* out) const {
        const std::vector<uint8_t> bookmark = Bookmark();
        out->insert(out->end(), bookmark.begin(), bookmark.end());
    }
    // The current row's value of schema field `field`. 3021 when not on a row.
    virtual Status Read(size_t field, Value* out) = 0;
    // Whether the current row has a value of schema field `field` (false: Read gives null),
    // decoding no more of it than that takes: the Access backend looks only at a long value's
    // length, so damage further in its pages shows when the value itself is read.
    virtual Status HasValue(size_t field, bool* has) {
        Value value;
        QVX_RETURN_IF_ERROR(Read(field, &value));
        *has = !IsNull(value);
        return Status::Ok();
    }
    // Several fields of the current row in one call, as Read and HasValue give each: reads[k]
    // into values[k] (a value kept by the caller from row to row, so that its storage is reused)
    // and present[k]; a presence-only field's values[k] may or may not be given its value. The
    // first failure ends the read.
    virtual Status ReadFields(const FieldRead* reads, size_t count, Value* values,
                              bool* present) {
        for (size_t k = 0; k < count; ++k) {
            // A presence-only field too is read into the caller's kept value: no value made
            // and dropped for each record.
            QVX_RETURN_IF_ERROR(Read(reads[k].field, &values[k]));
            present[k] = !IsNull(values[k]);
        }
        return Status::Ok();
    }
};

// A walk over a table's rows in the order of one of its indexes, as the backend stores that
// index (an Access file's B-tree): it seeks by key without reading the table, and moves both
// ways. Its rows are the table's: Bookmark() gives the bytes the table's Cursor gives for the
// same row. Key values are those of the index's leading fields, in the fields' value kinds or
// a number for a numeric field (a value the field cannot hold, 2.5 for a Long, sits between
// the values around it and equals none); text in UTF-16; null as std::monostate.
class IndexCursor {
  public:
    virtual ~IndexCursor() = default;

    // Before the first entry; after the last one (Previous then gives it).
    virtual void Reset() = 0;
    virtual void ToEnd() = 0;
    // The next (previous) entry; *onRow false past the last (before the first) one. A failed
    // move leaves the cursor before the first entry.
    virtual Status Next(bool* onRow) = 0;
    virtual Status Previous(bool* onRow) = 0;
    // Onto the first entry whose leading fields (as many as `key` has values) come at or after
    // `key` in the index's order, or after it with `after`; *onRow false when there is none.
    // 3464 for a key value of a kind its field cannot take.
    virtual Status Seek(const std::vector<Value>& key, bool after, bool* onRow) = 0;
    // Whether the current entry's leading fields equal `key` as the index compares them.
    virtual Status Matches(const std::vector<Value>& key, bool* equal) = 0;
    // The current entry's row: its bookmark, and its value of schema field `field`.
    virtual std::vector<uint8_t> Bookmark() const = 0;
    virtual Status Read(size_t field, Value* out) = 0;
    // As Cursor::HasValue.
    virtual Status HasValue(size_t field, bool* has) {
        Value value;
        QVX_RETURN_IF_ERROR(Read(field, &value));
        *has = !IsNull(value);
        return Status::Ok();
    }
};

// A table or a saved query's result, opened: its schema, its record count and its rows.
class Table {
  public:
    virtual ~Table() = default;

    virtual const TableSchema& Schema() const = 0;
    // DAO's TableDef RecordCount: the rows the table holds, -1 when unknown (linked tables).
    virtual int32_t RecordCount() const = 0;
    // Whether table-type recordsets (current index, Seek) can be opened on it; false for the
    // tables of ODBC sources and for saved queries, which give snapshots only.
    virtual bool SupportsTableType() const = 0;
    // Whether the rows cannot change while the table is open (a file opened read-only, a
    // database built in code): a snapshot then reads them as it moves, since the rows it would
    // have fixed when it opened are the rows it finds.
    virtual bool RowsFixed() const = 0;
    virtual Status OpenCursor(std::unique_ptr<Cursor>* out) const = 0;
    // A walk in the stored order of index `index` of Schema().indexes, before its first entry;
    // *out stays null when the backend keeps no such order (the object model then orders the
    // rows itself).
    virtual Status OpenIndexCursor(size_t index, std::unique_ptr<IndexCursor>* out) const {
        (void)index;
        out->reset();
        return Status::Ok();
    }
};

// ---- catalog --------------------------------------------------------------------------------

struct TableEntry {
    std::u16string name;
    int32_t attributes = 0;          // DAO TableDef attributes (dbSystemObject, dbAttachedTable...)
    std::u16string connect;          // linked tables: the link's connect string; else empty
    std::u16string sourceTableName;  // linked tables: the name in the linked database
};

// A relationship between two tables (DAO's Relation): the foreign table's fields refer to the
// table's, field by field.
struct RelationFieldEntry {
    std::u16string name;         // of the table (the referenced, "one" side)
    std::u16string foreignName;  // of the foreign table
};

struct RelationEntry {
    std::u16string name;
    std::u16string table;         // the referenced table
    std::u16string foreignTable;  // the table whose fields refer to it
    int32_t attributes = 0;       // DAO relation attributes (dbRelationUnique, ...)
    std::vector<RelationFieldEntry> fields;
};

struct QueryEntry {
    std::u16string name;
    std::u16string sql;
};

// A parameter of a saved query: declared (PARAMETERS, with its DAO type; 0 for Jet's Value
// type), or a name that no table of the query has (type 0: its value keeps its own type).
struct QueryParameterInfo {
    std::u16string name;
    int16_t type = 0;
    bool declared = false;
};

// The value given for a query's parameter, already of the parameter's type.
struct QueryArgument {
    std::u16string name;
    Value value;
};

// One open database.
class Database {
  public:
    virtual ~Database() = default;

    // DAO's Database.Connect: what the database is connected with, without a PWD item.
    virtual std::u16string Connect() const = 0;
    virtual const std::vector<TableEntry>& Tables() const = 0;
    virtual const std::vector<QueryEntry>& Queries() const = 0;
    // Opens entry `index` of Tables(). This is where a linked table's source is reached, so
    // it is where a refused table password shows (3031, 3161, 3244).
    virtual Status OpenTable(size_t index, std::shared_ptr<Table>* out) = 0;
    // The result of saved query `index` of Queries(): its fields and rows.
    virtual Status OpenQuery(size_t index, std::shared_ptr<Table>* out) = 0;
    // The parameters saved query `index` needs (QueryDef.Parameters); none by default.
    virtual Status QueryParameters(size_t index, std::vector<QueryParameterInfo>* out) {
        (void)index;
        out->clear();
        return Status::Ok();
    }
    // A table whose schema is saved query `index`'s result, with or without its rows: what
    // QueryDef.Fields shows; a backend that cannot tell without running the query opens it.
    virtual Status DescribeQueryFields(size_t index, std::shared_ptr<Table>* out) {
        return OpenQuery(index, out);
    }
    // The result of saved query `index` run with `arguments` for its parameters; a backend
    // whose queries take none runs it as OpenQuery does.
    virtual Status OpenQueryWith(size_t index, const std::vector<QueryArgument>& arguments,
                                 std::shared_ptr<Table>* out) {
        (void)arguments;
        return OpenQuery(index, out);
    }
    // Saved query `index`'s SQL text and DAO type (dbQSelect, ...) as its QueryDef shows them.
    // A definition the backend cannot read fails here, for that query alone.
    virtual Status QueryText(size_t index, std::u16string* sql, int16_t* type) {
        *sql = Queries().at(index).sql;
        *type = 0;
        return Status::Ok();
    }
    // The relationships the database stores (DAO's Relations), read when first asked; none for
    // a backend that keeps none. A damaged store fails here, and nowhere else.
    virtual Status Relations(std::vector<RelationEntry>* out) {
        out->clear();
        return Status::Ok();
    }
};

// ---- open -----------------------------------------------------------------------------------

struct OpenRequest {
    std::u16string name;    // file path (Access), directory (ISAM), empty (ODBC)
    ConnectString connect;  // parsed connect argument
    bool exclusive = false;
    bool readOnly = true;
};

// A kind of database (Access files, one ISAM, ODBC sources), registered by connect type.
class Backend {
  public:
    virtual ~Backend() = default;
    virtual Status Open(const OpenRequest& request, std::shared_ptr<Database>* out) = 0;
};

}  // namespace qvx::dao
