/*
 * Builds and tears down the handle of one open table. A TableSource takes over the caller's
 * reference to a table or query, CreateDataFile joins it to a database and a workspace, and
 * closing the slot runs ~DataFile, which releases from the innermost object outwards. Database and
 * source count as handed over from the call on, so the failure paths close and release them. The
 * workspace changes hands only on success.
 */
#include "open/data_file.h"

#include "driver/heap.h"
#include "engine/text.h"

namespace {

void CloseAndRelease(Database* database) noexcept {
    if (database != nullptr) {
        (void)database->Close();
        database->Release();
    }
}

void CloseAndRelease(QueryDef* queryDef) noexcept {
    if (queryDef != nullptr) {
        (void)queryDef->Close();
        queryDef->Release();
    }
}

}  // namespace

TableSource* TableSource::New(TableDef* tableDef) noexcept {
    if (tableDef == nullptr) {
        return nullptr;
    }
    auto* source = DriverNew<TableSource>(tableDef);
    if (source == nullptr) {
        tableDef->Release();
    }
    return source;
}

TableSource* TableSource::New(QueryDef* queryDef) noexcept {
    if (queryDef == nullptr) {
        return nullptr;
    }
    auto* source = DriverNew<TableSource>(queryDef);
    if (source == nullptr) {
        // A failed allocation leaves no destructor to run, so the query is closed here as
        // ~TableSource would have done.
        CloseAndRelease(queryDef);
    }
    return source;
}

TableSource::~TableSource() {
    if (object == nullptr) {
        return;
    }
    if (isTableDef == 0) {
        (void)AsQueryDef()->Close();
    }
    object->Release();
}

TableDef* TableSource::AsTableDef() const noexcept {
    return isTableDef != 0 ? static_cast<TableDef*>(object) : nullptr;
}

QueryDef* TableSource::AsQueryDef() const noexcept {
    return isTableDef == 0 ? static_cast<QueryDef*>(object) : nullptr;
}

void TableSourceDeleter::operator()(TableSource* source) const noexcept {
    DriverDelete(source);
}

DataFile::~DataFile() {
    // Member destructors run only after this body, when the database would already be closed, so
    // the read is ended by hand first.
    readContext.reset();
    DriverDelete(source);
    CloseAndRelease(database);
    if (workspace != nullptr && sharedWorkspace == 0) {
        workspace->Release();
    }
    DriverFree(tableName);
    DriverFree(indexName);
}

ResultCode CreateDataFile(const char* name, DataFile** dataFileSlot, Workspace* workspace,
                          Database* database, TableSource* source, uint16_t isOdbc,
                          uint16_t sharedWorkspace) noexcept {
    TableSourcePtr ownedSource(source);
    // Destroys the source before closing the database, the same order as in ~DataFile.
    const auto fail = [&](ResultCode result) {
        ownedSource.reset();
        CloseAndRelease(database);
        return result;
    };
    if (dataFileSlot == nullptr) {
        return fail(kResultMalformedArgument);
    }
    *dataFileSlot = nullptr;
    if (source == nullptr) {
        return fail(kResultOutOfMemory);
    }
    DriverHeapPtr<char> tableName(DuplicateText(name != nullptr ? name : ""));
    // A failed name copy skips this allocation, so one null check covers both; when only the
    // DataFile fails, tableName frees the copy.
    DataFile* dataFile = tableName ? DriverNew<DataFile>() : nullptr;
    if (dataFile == nullptr) {
        return fail(kResultOutOfMemory);
    }
    dataFile->workspace = workspace;
    dataFile->database = database;
    dataFile->source = ownedSource.release();
    dataFile->isOdbc = isOdbc;
    dataFile->sharedWorkspace = sharedWorkspace;
    dataFile->tableName = tableName.release();
    *dataFileSlot = dataFile;
    return kResultSuccess;
}

void DestroyDataFile(DataFile* dataFile) noexcept {
    DriverDelete(dataFile);
}

ResultCode CloseDataFileSlot(DataFile** dataFileSlot) noexcept {
    if (dataFileSlot == nullptr) {
        return kResultSuccess;
    }
    DestroyDataFile(*dataFileSlot);
    *dataFileSlot = nullptr;
    return kResultSuccess;
}
