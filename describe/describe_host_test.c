/* A plain C host of the description exports: it loads the shipped driver (QVX_OUT_DIR/
 * libqvxdao.so) by its path with no setting of ours, declares the exports as a host of the
 * interface does (32-bit slots, stdcall; the records of driver/testing/c_host.h), and describes
 * real Access files of the shared data folder. Exit 0 when every check holds, 1 when one fails, 77
 * (skipped) when the shared files are absent. */
#include <dlfcn.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "driver/testing/c_host.h"

typedef void* DataFile;
typedef int32_t(STDCALL* InitFn)(int32_t);
typedef int32_t(STDCALL* OpenFn)(const char*, int32_t, uint16_t*, DataFile*, int32_t, int32_t*,
                                 uint32_t, HostTableLocation*, const char*, void*, const char*,
                                 char*);
typedef int32_t(STDCALL* OpenWithIndexFn)(const char*, int32_t, HostDataFileIndexInfo*, DataFile*,
                                          uint32_t, HostTableLocation*, const char*, void*,
                                          const char*, char*);
typedef int32_t(STDCALL* CloseFn)(DataFile*, int32_t);
typedef int32_t(STDCALL* FetchInfoFn)(DataFile, int32_t, HostDataFileInfo**, char*);
typedef int32_t(STDCALL* FreeInfoFn)(HostDataFileInfo**, int32_t);
typedef int32_t(STDCALL* FetchIndexInfoFn)(DataFile, HostDataFileInfo*, HostDataFileIndexInfo**,
                                           char*);
typedef int32_t(STDCALL* FreeIndexInfoFn)(HostDataFileIndexInfo**, int32_t);

static void* Export(void* driver, const char* name) {
    void* address = dlsym(driver, name);
    if (address == NULL) {
        fprintf(stderr, "the driver does not export %s\n", name);
        exit(1);
    }
    return address;
}

struct Exports {
    InitFn init, term, termSession;
    OpenFn open;
    OpenWithIndexFn openWithIndex;
    CloseFn close;
    FetchInfoFn fetchInfo;
    FreeInfoFn freeInfo;
    FetchIndexInfoFn fetchIndexInfo;
    FreeIndexInfoFn freeIndexInfo;
};

static char errorText[256];

/* Table `table` of the shared file `file`, opened without prompting; `location` is filled. */
static DataFile OpenTable(const struct Exports* x, const char* folder, const char* file,
                          const char* table, HostTableLocation* location) {
    memset(location, 0, sizeof *location);
    snprintf(location->databasePath, sizeof location->databasePath, "%s/%s", folder, file);
    DataFile dataFile = NULL;
    uint16_t recognized = 7;
    int32_t reserved = 7;
    int32_t result = x->open(table, 0, &recognized, &dataFile, 0, &reserved, 1, location, NULL,
                             NULL, NULL, errorText);
    CHECK(result == 0);
    CHECK(recognized == 1);
    CHECK(dataFile != NULL);
    if (result != 0) {
        fprintf(stderr, "open %s %s: %d %s\n", file, table, result, errorText);
    }
    return dataFile;
}

/* compIndexTestV2003.mdb: Long, Text (55), Text (55) and a descending index. */
static void DescribeCompIndex(const struct Exports* x, const char* folder) {
    HostTableLocation location;
    DataFile dataFile = OpenTable(x, folder, "compIndexTestV2003.mdb", "Table1", &location);
    if (dataFile == NULL) {
        return;
    }
    HostDataFileInfo* info = (HostDataFileInfo*)0x1234;
    CHECK(x->fetchInfo(dataFile, 0, &info, errorText) == 0);
    if (info == NULL || info->fieldCount != 3) {
        fprintf(stderr, "Table1: no description of its three fields\n");
        ++failures;
        return;
    }
    CHECK(info->reservedA == 1 && info->reservedB == 0);
    CHECK(info->engineRecordLength == 114);
    CHECK(strcmp(info->fields[0].name, "CD_AGENTE") == 0);
    CHECK(info->fields[0].hostType == 4 && info->fields[0].hostLength == 4);
    CHECK(strcmp(info->fields[2].name, "DC_AGENTE") == 0);
    CHECK(info->fields[2].hostType == 11 && info->fields[2].hostLength == 56);
    CHECK(info->fields[2].engineType == 10 && info->fields[2].engineOffset == 59);
    CHECK(info->fields[2].engineSize == 55 && info->fields[2].reservedE == 1);

    HostDataFileIndexInfo* indexInfo = NULL;
    CHECK(x->fetchIndexInfo(dataFile, info, &indexInfo, errorText) == 0);
    if (indexInfo == NULL || indexInfo->indexCount != 1) {
        fprintf(stderr, "Table1: no description of its one index\n");
        ++failures;
        return;
    }
    const HostIndexInfo* index = &indexInfo->indexes[0];
    CHECK(strcmp(index->name, "CD_AGENTE") == 0);
    CHECK(index->ascending == 0);
    CHECK(index->isUnique == 0);
    CHECK(index->keyFieldCount == 1 && index->keyFields[0] == 0);
    CHECK(index->reservedK == 1 && index->reservedL == NULL && index->caseSensitive == 0);

    /* The open with the index chosen, asking for dates as text through the slot. */
    DataFile chosen = (DataFile)(uintptr_t)2;
    indexInfo->chosenIndex = 0;
    CHECK(x->openWithIndex("Table1", 0, indexInfo, &chosen, 1, &location, NULL, NULL, NULL,
                           errorText) == 0);
    CHECK(chosen != NULL);
    HostDataFileInfo* chosenInfo = NULL;
    CHECK(x->fetchInfo(chosen, 0, &chosenInfo, errorText) == 0);
    CHECK(chosenInfo != NULL && chosenInfo->fieldCount == 3);
    CHECK(x->freeInfo(&chosenInfo, 0) == 0 && chosenInfo == NULL);
    CHECK(x->close(&chosen, 0) == 0 && chosen == NULL);

    /* A choice past the description's entries is refused before anything is opened. */
    indexInfo->chosenIndex = 1;
    chosen = (DataFile)(uintptr_t)2;
    CHECK(x->openWithIndex("Table1", 0, indexInfo, &chosen, 1, &location, NULL, NULL, NULL,
                           errorText) == 7);
    CHECK(chosen == NULL);

    CHECK(x->freeIndexInfo(&indexInfo, 0) == 0 && indexInfo == NULL);
    CHECK(x->freeIndexInfo(&indexInfo, 0) == 0);
    CHECK(x->freeInfo(&info, 0) == 0 && info == NULL);
    CHECK(x->freeInfo(&info, 0) == 0);
    CHECK(x->close(&dataFile, 0) == 0 && dataFile == NULL);
}

/* indexTestV2003.mdb: relationship indexes beside the primary key, key fields by number. */
static void DescribeRelationships(const struct Exports* x, const char* folder) {
    HostTableLocation location;
    DataFile dataFile = OpenTable(x, folder, "indexTestV2003.mdb", "Table1", &location);
    if (dataFile == NULL) {
        return;
    }
    HostDataFileInfo* info = NULL;
    HostDataFileIndexInfo* indexInfo = NULL;
    CHECK(x->fetchInfo(dataFile, 0, &info, errorText) == 0);
    CHECK(x->fetchIndexInfo(dataFile, info, &indexInfo, errorText) == 0);
    static const char* const names[] = {"id", "PrimaryKey", "Table2Table1", "Table3Table1"};
    static const uint16_t keys[] = {0, 0, 1, 2};
    static const uint16_t unique[] = {0, 0xFFFF, 0, 0};
    if (indexInfo == NULL || indexInfo->indexCount != 4) {
        fprintf(stderr, "indexTestV2003.mdb Table1: not four indexes\n");
        ++failures;
    } else {
        for (int i = 0; i < 4; ++i) {
            const HostIndexInfo* index = &indexInfo->indexes[i];
            CHECK(strcmp(index->name, names[i]) == 0);
            CHECK(index->keyFieldCount == 1 && index->keyFields[0] == keys[i]);
            CHECK(index->isUnique == unique[i]);
            CHECK(index->ascending == 1);
        }
    }
    CHECK(x->freeIndexInfo(&indexInfo, 0) == 0);
    CHECK(x->freeInfo(&info, 0) == 0);
    CHECK(x->close(&dataFile, 0) == 0);
}

int main(void) {
    const char* out = getenv("QVX_OUT_DIR");
    const char* shared = getenv("QVX_SHARED_DIR");
    if (shared == NULL) {
        shared = getenv("QVX_SHARED_DEFAULT");
    }
    char driverPath[512];
    char folder[512];
    snprintf(driverPath, sizeof driverPath, "%s/libqvxdao.so", out != NULL ? out : "build/out");
    snprintf(folder, sizeof folder, "%s/data/access", shared != NULL ? shared : "../shared");
    char resolved[4096];
    if (realpath(folder, resolved) == NULL) {
        printf("skipped: the shared Access files (%s) are absent\n", folder);
        return C_HOST_SKIPPED;
    }

    void* driver = dlopen(driverPath, RTLD_NOW | RTLD_LOCAL);
    if (driver == NULL) {
        fprintf(stderr, "cannot load %s: %s\n", driverPath, dlerror());
        return 1;
    }
    struct Exports x;
    x.init = (InitFn)Export(driver, "InitPhysicalDatabase");
    x.term = (InitFn)Export(driver, "TermPhysicalDatabase");
    x.termSession = (InitFn)Export(driver, "TermSession");
    x.open = (OpenFn)Export(driver, "OpenDataFileIfRecognizedVer113");
    x.openWithIndex = (OpenWithIndexFn)Export(driver, "OpenDataFileAndIndexChoiceVer113");
    x.close = (CloseFn)Export(driver, "CloseDataFile");
    x.fetchInfo = (FetchInfoFn)Export(driver, "FetchDataFileInfo");
    x.freeInfo = (FreeInfoFn)Export(driver, "FreeDataFileInfo");
    x.fetchIndexInfo = (FetchIndexInfoFn)Export(driver, "FetchDataFileIndexInfo");
    x.freeIndexInfo = (FreeIndexInfoFn)Export(driver, "FreeDataFileIndexInfo");

    CHECK(x.init(0) == 0);
    DescribeCompIndex(&x, resolved);
    DescribeRelationships(&x, resolved);

    /* A null DataFile is refused, and the host's pointer is null afterwards. */
    HostDataFileInfo* info = (HostDataFileInfo*)0x1234;
    CHECK(x.fetchInfo(NULL, 0, &info, errorText) == 7 && info == NULL);
    HostDataFileIndexInfo* indexInfo = (HostDataFileIndexInfo*)0x1234;
    CHECK(x.fetchIndexInfo(NULL, NULL, &indexInfo, errorText) == 7 && indexInfo == NULL);

    CHECK(x.termSession(0) == 0);
    CHECK(x.term(0) == 0);
    dlclose(driver);
    if (failures == 0) {
        printf("the C host's checks all hold\n");
    }
    return failures == 0 ? 0 : 1;
}
