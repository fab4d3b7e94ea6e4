// The DataFile: the driver's handle of one open table, which the host gets from an open export,
// passes back to every per-table call and ends with CloseDataFile; and the TableSource it reads
// from.
//
// Ownership: a DataFile owns one reference to each engine object it holds (the workspace only
// when it is not the host's), its names and its ReadContext; destroying it releases them in a
// fixed order. DataFiles live on the driver's heap. Single-threaded: calls on one DataFile must
// not overlap.
#pragma once

#include <cstdint>
#include <memory>

#include "driver/result_code.h"
#include "qvx/dao.h"

// The engine object a table is read from: a TableDef (a native or attached table) or a
// QueryDef (a saved query read like a table). Both offer OpenRecordset with the same
// arguments. Owns one reference; a QueryDef is closed before it is released.
class TableSource {
  public:
    // A source on the driver's heap holding the caller's reference; null when the object is null
    // or the heap refuses, and then the reference is given back as at destruction.
    static TableSource* New(TableDef* tableDef) noexcept;
    static TableSource* New(QueryDef* queryDef) noexcept;
    explicit TableSource(TableDef* tableDef) noexcept : object(tableDef), isTableDef(1) {}
    explicit TableSource(QueryDef* queryDef) noexcept : object(queryDef), isTableDef(0) {}
    ~TableSource();
    TableSource(const TableSource&) = delete;
    TableSource& operator=(const TableSource&) = delete;

    // Null when the source is of the other kind.
    TableDef* AsTableDef() const noexcept;
    QueryDef* AsQueryDef() const noexcept;

    IDispatch* object = nullptr;  // the TableDef or QueryDef
    uint16_t isTableDef = 0;      // 1 for a TableDef, 0 for a QueryDef
};

struct TableSourceDeleter {
    void operator()(TableSource* source) const noexcept;
};
using TableSourcePtr = std::unique_ptr<TableSource, TableSourceDeleter>;

// The current read of a DataFile (built by the read set-up); opaque here. Whoever attaches one
// gives the function that destroys it with everything it owns.
struct ReadContext;
struct ReadContextDeleter {
    void (*destroy)(ReadContext*) noexcept = nullptr;
    void operator()(ReadContext* context) const noexcept {
        if (destroy != nullptr) {
            destroy(context);
        }
    }
};
using ReadContextPtr = std::unique_ptr<ReadContext, ReadContextDeleter>;

struct DataFile {
    DataFile() = default;
    // Releases in this order: the read (its recordset is closed while the table and database are
    // still open), the source, the database (closed first), the workspace unless shared, the
    // names.
    ~DataFile();
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    Workspace* workspace = nullptr;  // released unless sharedWorkspace
    Database* database = nullptr;    // closed, then released
    TableSource* source = nullptr;
    uint16_t isOdbc = 0;           // 1 for an ODBC-attached table
    uint16_t sharedWorkspace = 0;  // 1: the workspace is the host's (SessionLogon); never released
    char* tableName = nullptr;     // the name the table was found under; driver heap
    char* indexName = nullptr;     // the index chosen at open, or null; driver heap
    uint16_t positioned = 0;       // set by the range positioning, never cleared
    uint16_t datesAsText = 0;      // 0, or 2 when the host asked for dates as text
    ReadContextPtr readContext;    // the current read, or null
};

// Stores a new DataFile in *dataFileSlot (null on failure) holding `workspace`, `database` and
// `source`, and a copy of `name`: 0, or 2 when `source` is null (its allocation failed) or an
// allocation fails here (7 for a null slot). `database` and `source` are the DataFile's from the
// call on: on failure the source is destroyed and the database closed and released here.
// `workspace` passes to the DataFile only on success; on failure it stays with the caller.
ResultCode CreateDataFile(const char* name, DataFile** dataFileSlot, Workspace* workspace,
                          Database* database, TableSource* source, uint16_t isOdbc,
                          uint16_t sharedWorkspace) noexcept;

// Destroys the DataFile (null accepted) and frees it.
void DestroyDataFile(DataFile* dataFile) noexcept;

// The operation behind the export CloseDataFile: destroys the DataFile *dataFileSlot designates
// (null accepted) and sets it to null; 0. A null slot is accepted too.
ResultCode CloseDataFileSlot(DataFile** dataFileSlot) noexcept;
